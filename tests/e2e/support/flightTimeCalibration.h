// The flight-time axis calibrated as an operator has it before a quad tune:
// the tunable instrument's defaults shift its flight times (the timescale
// lines of the emulated response), so the stored law misplaces the heavier
// calibrants by about a m/z, and a profile's summed flight-time range would
// take an isotope for the ion. One calibration of the calibration library
// against the real driver over the default list puts the law in the driver.
#pragma once

#include <string>
#include <vector>

#include "Vemmacor.h"
#include "classRegistry.h"
#include "shell/TuneGlobals.h"
#include "shell/variantArrays.h"
#include "support/tuningInstrument.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"

namespace flightTimeCalibration {

class CalibratorStatus : public ComObjectRoot, public __TofCalibrator {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__TofCalibrator>, ComInterface<IDispatch, __TofCalibrator>>;
    HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) override {
        text += std::to_string(*lStatus) + ": " + strMessage->str() + "\n";
        return S_OK;
    }
    std::string text;
};

// Calibrates over the default list from m/z 100 (the method's range) with the
// search for the law started at the board's; empty on success, else why not.
inline std::string calibrate(TuningInstrument& instrument, double t0Ns, double nsPerSqrtMz) {
    const ComPtr<clsTunePrefsXML> prefs = makeComObject<clsTunePrefsXML>();
    const ComPtr<clsTuneParamsXML> params = makeComObject<clsTuneParamsXML>();
    prefs->writeTunePreference("Calibration_t0ToUseToStartLookingforA_usec", CStr(t0Ns / 1000.0));
    params->writeTuneParamValue("Calibration", "DefaultCalibACoef_4807", CStr(1.0 / nsPerSqrtMz));
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    std::vector<double> masses;
    for (const double m : tune->getDefaultMassList(
             tune->getMassListTypeFromSourceTypeString(tune->getSourceTypeStr()),
             tune->getPolarityStr()))
        if (m >= 100.0)
            masses.push_back(m);
    ComPtr<_TofCalibrator> calibrator;
    if (createInstance(CLSID_TofCalibrator, calibrator) != S_OK)
        return "no calibrator";
    const ComPtr<CalibratorStatus> sink = makeComObject<CalibratorStatus>();
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    uint32_t cookie = 0;
    if (calibrator.queryInterface(container) != S_OK ||
        container->FindConnectionPoint(__TofCalibrator::iid, point.put()) != S_OK ||
        point->Advise(static_cast<__TofCalibrator*>(sink.get()), &cookie) != S_OK)
        return "no calibrator events";
    int16_t spectra = 5;
    Variant averaged;
    bool suppress = true;
    bool okToFail = false;
    bool manual = false;
    double weighting = kCalibratorValueNotGiven;
    double window = kCalibratorValueNotGiven;
    ComPtr<IQvlTskMTCalc> fit;
    const HRESULT hr = calibrator->calibrateTOFMassAxis(&spectra, Variant(doubleVector(masses)),
                                                        &averaged, &suppress, &okToFail, &manual,
                                                        &weighting, &window, fit.put());
    point->Unadvise(cookie);
    if (hr != S_OK || !fit)
        return "the calibration failed: " + sink->text + instrument.driverLog();
    return {};
}

} // namespace flightTimeCalibration
