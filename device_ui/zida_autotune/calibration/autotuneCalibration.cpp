// The tunes' calibrations (see autotuneCalibration.h).
#include "calibration/autotuneCalibration.h"

#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "trace.h"
#include "tuning/autotuneSupport.h"

namespace kestrune {

namespace {

// The calibrator's status event: its failure, as it reports it.
class CalibrationStatusSink : public ComObjectRoot, public __TofCalibrator {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__TofCalibrator>, ComInterface<IDispatch, __TofCalibrator>>;
    HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) override {
        reported = true;
        number = lStatus ? *lStatus : 0;
        text = strMessage ? strMessage->str() : std::string();
        return S_OK;
    }
    bool reported = false;
    int32_t number = 0;
    std::string text;
};

// The sink advised on the calibrator while the object lives.
class AdvisedSink {
  public:
    explicit AdvisedSink(const ComPtr<_TofCalibrator>& calibrator)
        : sink(makeComObject<CalibrationStatusSink>()) {
        ComPtr<IConnectionPointContainer> container;
        if (FAILED(calibrator.queryInterface(container)) ||
            FAILED(container->FindConnectionPoint(__TofCalibrator::iid, point_.put())) ||
            FAILED(point_->Advise(static_cast<__TofCalibrator*>(sink.get()), &cookie_)))
            point_.reset();
    }
    ~AdvisedSink() {
        if (point_)
            point_->Unadvise(cookie_);
    }
    AdvisedSink(const AdvisedSink&) = delete;
    AdvisedSink& operator=(const AdvisedSink&) = delete;
    const ComPtr<CalibrationStatusSink> sink;

  private:
    ComPtr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

} // namespace

std::vector<double> calibrantsInTuneRange(const ComPtr<_TuneGlobals>& tune, const Variant& masses) {
    std::vector<double> inside;
    for (const double mz : doublesOf(masses)) {
        bool inRange = false;
        vbCheck(required(tune).IsThisMassInCurrentMassRange(mz, &inRange));
        if (inRange)
            inside.push_back(mz);
    }
    return inside;
}

void calibrateOverTuneRange(ComPtr<_TofCalibrator>& calibrator, const ComPtr<_TuneGlobals>& tune,
                            int16_t nAvgSpectra, const Variant& masses, bool suppressAbImmuneCalib,
                            double tradWeighting) {
    TraceObj trace;
    trace.TR_ENTRY(9, "calibrateOverTuneRange");
    const std::vector<double> inside = calibrantsInTuneRange(tune, masses);
    if (inside.size() != doublesOf(masses).size())
        trace.TR_PRINT("Calibrating over the " + num(static_cast<int32_t>(inside.size())) +
                       " calibrants inside the mass range");
    if (!calibrator)
        vbCheck(createInstance(CLSID_TofCalibrator, calibrator));
    const AdvisedSink advised(calibrator);
    Variant times;
    bool okToFail = false;
    bool manual = false;
    double peakFindWindow = -1.0;
    ComPtr<IQvlTskMTCalc> calibration;
    vbCheck(calibrator->calibrateTOFMassAxis(&nAvgSpectra, doubleArray(inside), &times,
                                             &suppressAbImmuneCalib, &okToFail, &manual,
                                             &tradWeighting, &peakFindWindow, calibration.put()));
    if (!calibration && advised.sink->reported) {
        trace.TR_PRINT("The calibration failed: " + num(advised.sink->number) + " " +
                       advised.sink->text);
        const int32_t number = advised.sink->number != 0
                                   ? advised.sink->number
                                   : AUTOTUNE_STATUS::Autotune_unexpected_error;
        throw VbError(number, advised.sink->text, "calibrateTOFMassAxis");
    }
}

} // namespace kestrune
