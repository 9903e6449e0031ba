// tunebench's calibrate command (see tunebenchCommands.h): a TofCalibrator
// made through the class registry, its status event sunk on this thread.
#include <cmath>
#include <cstdio>

#include "Vemmacor.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "shell/TuneGlobals.h"
#include "shell/variantArrays.h"
#include "tuneErrors.h"
#include "tunebenchCommands.h"

namespace {

constexpr const char* kCoefficientNames = "ABCDEFGH";

class StatusSink : public ComObjectRoot, public __TofCalibrator {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__TofCalibrator>, ComInterface<IDispatch, __TofCalibrator>>;
    HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) override {
        text = std::to_string(lStatus ? *lStatus : 0) + ": " + (strMessage ? strMessage->str() : "");
        raised = true;
        return S_OK;
    }
    bool raised = false;
    std::string text;
};

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

} // namespace

std::vector<double> calibrantsInTuneRange(TuneGlobals& tune) {
    std::vector<double> masses;
    for (const double mz : tune.getDefaultMassList(
             tune.getMassListTypeFromSourceTypeString(tune.getSourceTypeStr()),
             tune.getPolarityStr()))
        if (tune.isThisMassInCurrentMassRange(mz))
            masses.push_back(mz);
    return masses;
}

CalibrationReport calibrateThroughCalibrator(int16_t spectra) {
    CalibrationReport report;
    try {
        ComPtr<_TofCalibrator> calibrator;
        vbCheck(createInstance(CLSID_TofCalibrator, calibrator));
        const ComPtr<StatusSink> sink = makeComObject<StatusSink>();
        ComPtr<IConnectionPointContainer> container;
        vbCheck(calibrator.queryInterface(container));
        ComPtr<IConnectionPoint> point;
        vbCheck(container->FindConnectionPoint(__TofCalibrator::iid, point.put()));
        uint32_t cookie = 0;
        vbCheck(point->Advise(static_cast<__TofCalibrator*>(sink.get()), &cookie));

        const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
        report.masses = calibrantsInTuneRange(*tune);
        Variant averaged;
        bool suppress = true;
        bool okToFail = false;
        bool manual = true;
        double weighting = kCalibratorValueNotGiven;
        double window = kCalibratorValueNotGiven;
        ComPtr<IQvlTskMTCalc> calculator;
        vbCheck(calibrator->calibrateTOFMassAxis(&spectra, Variant(doubleVector(report.masses)),
                                                 &averaged, &suppress, &okToFail, &manual,
                                                 &weighting, &window, calculator.put()));
        point->Unadvise(cookie);
        if (!calculator) {
            report.error = sink->raised ? sink->text : "the calibration was skipped";
            return report;
        }
        MassTimeCoefficients ns{};
        vbCheck(calculator->GetCoefficients(&ns));
        report.coefficientsNs = ns.values;
        report.coefficientsUs = tune->convertCoefficientsNsecToUsec(ns, false).values;
        report.timesNs = doublesOf(arrayIn(averaged));
        double sum = 0.0;
        for (size_t i = 0; i < report.masses.size() && i < report.timesNs.size(); ++i) {
            double mz = 0.0;
            vbCheck(calculator->ConvertTimeToMass(report.timesNs[i], &mz));
            const double ppm = (mz - report.masses[i]) / report.masses[i] * 1e6;
            report.residualsPpm.push_back(ppm);
            sum += ppm * ppm;
        }
        if (!report.residualsPpm.empty())
            report.rmsPpm = std::sqrt(sum / static_cast<double>(report.residualsPpm.size()));
        report.ok = true;
    } catch (const VbError& e) {
        report.error = std::to_string(e.number()) + ": " + e.description();
    }
    return report;
}

std::string formatCalibration(const CalibrationReport& report) {
    std::string text;
    if (report.ok) {
        for (size_t k = 0; k < report.coefficientsNs.size(); ++k)
            text += std::string(1, kCoefficientNames[k]) + ": " +
                    number(report.coefficientsNs[k]) + " (ns), " +
                    number(report.coefficientsUs[k]) + " (us)\n";
        for (size_t i = 0; i < report.residualsPpm.size(); ++i)
            text += "calibrant " + number(report.masses[i]) + " m/z: time " +
                    number(report.timesNs[i]) + " ns, residual " +
                    number(report.residualsPpm[i]) + " ppm\n";
        text += "rms: " + number(report.rmsPpm) + " ppm\n";
    }
    if (!report.error.empty())
        text += "error: " + report.error + "\n";
    return text;
}
