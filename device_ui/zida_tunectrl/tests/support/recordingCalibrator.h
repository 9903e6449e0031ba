// A calibrator in place of the calibration library's, registered under its
// class id: every call recorded, and one scripted outcome per call. By
// default it measures the calibrants on the flight-time law t = t0 + k
// sqrt(m/z) (ns), fits a new calculator to the found ones, writes it into
// the driver as the library does and returns it; a script may leave masses
// unfound (time 0), fail with a status event (and no calibration), return
// nothing without a word, or run something in the middle of the call (an
// abort, a second event).
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TOFTuneLib.h"
#include "Vemmacor.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "tunePanelTestSupport.h"

struct CalibratorCall {
    int16_t spectra = 0;
    std::vector<double> masses;
    bool suppressAbImmune = false;
    bool okToFail = false;
    bool manual = false;
    double weighting = 0.0;
    double peakWindow = 0.0;
};

class RecordingCalibrator : public ComObjectRoot,
                            public _TofCalibrator,
                            public IConnectionPointContainer {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_TofCalibrator>, ComInterface<IDispatch, _TofCalibrator>,
                      ComInterface<IConnectionPointContainer>>;

    // The law of the measured times (ns).
    double t0Ns = 150.0;
    double nsPerSqrtMz = 1460.0;
    // Indexes of the masses whose peak is not found (time 0).
    std::set<size_t> missing;
    // A failure told by the status event, with no calibration returned.
    std::optional<std::pair<int32_t, std::string>> failure;
    // No calibration and no event (a skipped calibration).
    bool silent = false;
    // A new calculator returned without a fit (and not written), whatever
    // was found.
    bool unfitted = false;
    // Run in the middle of each call, before the outcome.
    std::function<void()> during;
    // A departure of the measured times from the law (ns, by mass), and the
    // correction terms the fit uses (the calculator's use flags).
    std::function<double(double)> deviationNs;
    int32_t fitFlags = 0;
    std::vector<CalibratorCall> calls;

    double timeOf(double mass) const {
        return t0Ns + nsPerSqrtMz * std::sqrt(mass) + (deviationNs ? deviationNs(mass) : 0.0);
    }

    HRESULT WriteDataToSpotFireLog() override { return S_OK; }
    HRESULT TestNewStuff() override { return S_OK; }
    HRESULT GetAveragedTimesForCalibration(const Variant&, int16_t*, bool*, double*,
                                           Variant*) override {
        return E_NOTIMPL;
    }
    HRESULT calibrateTOFMassAxis(int16_t* nAvgSpectra, const Variant& varExpectedMasses,
                                 Variant* varAveragedMeasuredTimes, bool* bSuppressAbImmuneCalib,
                                 bool* bOKtoFail, bool* bThisIsAManualCalibration,
                                 double* dTradWeighting, double* dPeakFindTimeWindow,
                                 IQvlTskMTCalc** result) override {
        CalibratorCall call;
        call.spectra = *nAvgSpectra;
        call.masses = doubles(varExpectedMasses);
        call.suppressAbImmune = *bSuppressAbImmuneCalib;
        call.okToFail = *bOKtoFail;
        call.manual = *bThisIsAManualCalibration;
        call.weighting = *dTradWeighting;
        call.peakWindow = *dPeakFindTimeWindow;
        calls.push_back(call);
        *result = nullptr;
        if (during)
            during();
        if (silent)
            return S_OK;
        if (failure) {
            raiseStatus(failure->first, failure->second);
            return S_OK;
        }
        std::vector<double> times, foundTimes, foundMasses;
        for (size_t i = 0; i < call.masses.size(); ++i) {
            const bool found = !missing.count(i);
            times.push_back(found ? timeOf(call.masses[i]) : 0.0);
            if (found) {
                foundTimes.push_back(times.back());
                foundMasses.push_back(call.masses[i]);
            }
        }
        *varAveragedMeasuredTimes = array(times);
        if (unfitted) {
            ComPtr<IQvlTskMTCalc> plain;
            const HRESULT made = createInstance(CLSID_QvlTskMTCalc, plain);
            *result = SUCCEEDED(made) ? plain.detach() : nullptr;
            return made;
        }
        ComPtr<IQvlTskMTCalc> fitted;
        ComPtr<_TuneGlobals> globals;
        HRESULT hr = createInstance(CLSID_QvlTskMTCalc, fitted);
        if (SUCCEEDED(hr))
            hr = createInstance(CLSID_TuneGlobals, globals);
        if (SUCCEEDED(hr) && fitFlags) {
            MassTimeParameters parameters{};
            hr = fitted->GetCalibrationParameters(&parameters);
            parameters.PolyTermPowerUseFlag = fitFlags;
            if (SUCCEEDED(hr))
                hr = fitted->PutCalibrationParameters(parameters);
        }
        if (SUCCEEDED(hr)) {
            const Variant t = array(foundTimes);
            const Variant m = array(foundMasses);
            hr = fitted->Calibrate(t.parray(), m.parray());
        }
        if (SUCCEEDED(hr))
            hr = globals->WriteThisCalibrationObjToDD(fitted.get());
        if (FAILED(hr)) {
            raiseStatus(hr, "the test calibrator could not fit");
            return S_OK;
        }
        *result = fitted.detach();
        return S_OK;
    }

    void raiseStatus(int32_t status, const std::string& message) {
        events_.raise([status, message](__TofCalibrator& sink) {
            int32_t code = status;
            Bstr text(message);
            return sink.evtNewStatus(&code, &text);
        });
    }

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_);
    }
    HRESULT EnumConnectionPoints(void**) { return E_NOTIMPL; }
    size_t advised() const { return events_.slotCount(); }

    static Variant array(const std::vector<double>& values) {
        SafeArray out = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
        std::copy(values.begin(), values.end(), out.data<double>().begin());
        return Variant(std::move(out));
    }
    static std::vector<double> doubles(const Variant& value) {
        std::vector<double> out;
        if (!(value.vt() & VT_ARRAY) || !value.parray())
            return out;
        const auto data = value.parray()->data<double>();
        return {data.begin(), data.end()};
    }

  private:
    ConnectionPoint<__TofCalibrator> events_{static_cast<_TofCalibrator&>(*this), objectLock()};
};

// The calibrator registered for the test's lifetime: every creation hands
// out the same recording object.
struct RegisteredCalibrator {
    // The calibration library's class is loaded before the recording one
    // covers it: a class id registered in the process is never loaded from
    // its library afterwards, so a later test of the same program would
    // find no calibrator once this registration is revoked.
    bool realClassLoaded = [] {
        ComPtr<_TofCalibrator> real;
        return createInstance(CLSID_TofCalibrator, real) == S_OK;
    }();
    ComPtr<RecordingCalibrator> calibrator = makeComObject<RecordingCalibrator>();
    ScopedClassRegistration registration{
        ClassInfo{CLSID_TofCalibrator, kProgId_TofCalibrator, "", "recording calibrator",
                  "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(ComPtr<IUnknown>(
            static_cast<IUnknown*>(static_cast<_TofCalibrator*>(calibrator.get())))))};
    RecordingCalibrator* operator->() { return calibrator.get(); }
};
