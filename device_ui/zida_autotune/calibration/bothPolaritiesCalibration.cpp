// IAutotune.CalibrateTOFMassAxisInBothPolarities on the server's side: inside
// the client's call, the instrument in the tune view with calibrant B and
// the tune mass range at its default, a calibration of ten averaged spectra
// in the tune polarity, then in the other one; polarity, tune transients,
// calibrant and view put back. Its waits for a ready instrument sleep
// without serving the queue and give up after the ready-wait bound; any
// error makes the result False (the starting polarity written back too).
#include <optional>

#include "Vemmacor.h"
#include "calibration/autotuneCalibration.h"
#include "classRegistry.h"
#include "server/autotuneServerState.h"
#include "trace.h"
#include "tuneTime.h"
#include "tuning/autotuneSupport.h"
#include "tuning/tuneCalibrants.h"

using namespace kestrune;

namespace {

constexpr const char* kCalibrationNotReadyLocation = "ACTUAL.NDR[NRDYSTATE]";
constexpr int32_t kCalibrationReadyState = 2;
constexpr uint32_t kReadySleepMs = 1000;
constexpr int32_t kTransientLength = 128;
constexpr int32_t kTuneMinRange = 135;
constexpr int32_t kTuneMaxRange = 136;
constexpr int16_t kSpectraToAverage = 10;

int32_t locationValue(const ComPtr<IBrolDataAccess>& cda, const char* location) {
    Variant value;
    vbCheck(required(cda).Get(Bstr(location), 0, &value));
    const VbResult<int32_t> number = CLng(value);
    if (!number)
        throw number.error();
    return number.value();
}

// Sleeps 1000 ms at a time while `ready` is false, calling `after` after
// each sleep; past the bound an error.
template <class Ready, class After>
void sleepUntilReady(Ready&& ready, After&& after) {
    const uint64_t start = tuneMilliseconds();
    const uint64_t limit = readyWaitLimitMs();
    while (!ready()) {
        if (tuneMilliseconds() - start >= limit)
            throw VbError(-1, "The instrument did not become ready within " +
                                  num(static_cast<double>(limit) / 1000.0) + " s");
        tunePause(kReadySleepMs);
        after();
    }
}

// Element `i` of a setpoint's array value replaced by that of its default.
Variant withDefaultElement(const ComPtr<IQvlMSSetpoints>& setpoints,
                           const ComPtr<_TuneGlobals>& tune, int32_t index, int32_t i) {
    Variant value = setpointValue(setpoints, tune, index);
    Variant defaults;
    vbCheck(required(setpoints).SetpointDefaultValue(index, &defaults));
    const SafeArray* from = defaults.parray();
    SafeArray* to = value.parray();
    if (!from || !to)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    Variant element;
    const int32_t at[] = {i};
    vbCheck(from->getElement(at, element));
    vbCheck(to->putElement(at, element));
    return value;
}

} // namespace

bool AutotuneServerState::CalibrateTOFMassAxisInBothPolarities() {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalibrateTOFMassAxisInBothPolarities");
    bool result = false;
    std::optional<MSCalibrateSolution> savedSolution;
    std::optional<::ViewContext> savedView;
    std::optional<double> savedTransients;
    std::optional<int32_t> switchedFrom; // the starting polarity while the other is in force
    ComPtr<IMSControl> control;
    const auto transientsIndex = [&] {
        int32_t index = 0;
        vbCheck(required(tuneGlobals_).GetNumTransTuneSPForCurrentSamplingRate(&index));
        return index;
    };
    const auto calibrate = [&] {
        ComPtr<_TofCalibrator> calibrator;
        calibrateOverTuneRange(calibrator, tuneGlobals_, kSpectraToAverage,
                               doubleArray(tuneCalibrantList(globals_, setpoints_, tuneGlobals_)),
                               false);
    };
    try {
        vbCheck(required(globals_).get_IControl(control.put()));
        ComPtr<IBrolDataAccess> cda;
        vbCheck(required(globals_).get_ICDA(cda.put()));
        MSCalibrateSolution solution = Calibrate_None;
        vbCheck(required(control).get_CalibrateSolution(&solution));
        savedSolution = solution;
        ::ViewContext view = ViewContext_Acquisition;
        vbCheck(control->get_ViewContext(&view));
        savedView = view;
        trace.TR_PRINT("Setting TimersUsedAsEvents.AutotuneCOMInterface = Me");
        form().AutotuneCOMInterface = ComPtr<_IAutotune>(&object_);
        if (view != ViewContext_Tune) {
            trace.TR_PRINT("Switching to Tune Context");
            vbCheck(control->put_ViewContext(ViewContext_Tune));
        }
        vbCheck(control->get_ViewContext(&view));
        trace.TR_PRINT("Current Context: " + num(static_cast<int32_t>(view)));
        trace.TR_PRINT("Current Polarity: " +
                       num(setpointDouble(setpoints_, tuneGlobals_, kTunePolarity)));

        // Waits A and B: not-ready at 0 and the run state ready.
        const auto waitForReadyRun = [&](const std::string& inLoop) {
            const auto line = [&](const std::string& head) {
                trace.TR_PRINT(head + "NReady[" +
                               num(locationValue(cda, kCalibrationNotReadyLocation)) +
                               "], RunState[" + num(locationValue(cda, kRunStateLocation)) + "]");
            };
            line("Before While: ");
            sleepUntilReady(
                [&] {
                    return locationValue(cda, kCalibrationNotReadyLocation) >= 0 &&
                           locationValue(cda, kRunStateLocation) == kCalibrationReadyState;
                },
                [&] { line(inLoop); });
        };
        waitForReadyRun("In While: ");

        const int32_t transients = transientsIndex();
        savedTransients = setpointDouble(setpoints_, tuneGlobals_, transients);
        double perSecond = 0.0;
        vbCheck(required(globals_).CalcNumTransientsForScanRate(1.0, &perSecond));
        putSetpoint(setpoints_, tuneGlobals_, transients, Variant(perSecond));

        if (setpointDouble(setpoints_, tuneGlobals_, kScint) != 0.0) {
            trace.TR_PRINT("Scint NOT not TTI mode; setting scint=0");
            putSetpoint(setpoints_, tuneGlobals_, kScint, Variant(0.0));
        }
        if (solution != Calibrate_B) {
            vbCheck(control->put_LCStreamToMS(0));
            vbCheck(control->put_CalibrateSolution(Calibrate_B));
            waitForReadyRun("");
        }

        const VbResult<int16_t> length =
            CInt(setpointValue(setpoints_, tuneGlobals_, kTransientLength));
        if (!length)
            throw length.error();
        const Variant minRange =
            withDefaultElement(setpoints_, tuneGlobals_, kTuneMinRange, length.value());
        const Variant maxRange =
            withDefaultElement(setpoints_, tuneGlobals_, kTuneMaxRange, length.value());
        putSetpoint(setpoints_, tuneGlobals_, kTuneMinRange, minRange);
        putSetpoint(setpoints_, tuneGlobals_, kTuneMaxRange, maxRange);

        calibrate();

        trace.TR_PRINT("Switching polarities to tune other polarity");
        const VbResult<int32_t> p0 = CLng(setpointValue(setpoints_, tuneGlobals_, kTunePolarity));
        if (!p0)
            throw p0.error();
        if (p0.value() == 0 || p0.value() == 1) {
            trace.TR_PRINT(p0.value() == 0 ? "Switching to Negative" : "Switching to Positive");
            switchedFrom = p0.value();
            putSetpoint(setpoints_, tuneGlobals_, kTunePolarity,
                        Variant(static_cast<int16_t>(p0.value() == 0 ? 1 : 0)));
        }
        trace.TR_PRINT("Waiting for Instrument Ready");
        sleepUntilReady([&] { return locationValue(cda, kCalibrationNotReadyLocation) >= 0; },
                        [] {});

        calibrate();

        putSetpoint(setpoints_, tuneGlobals_, kTunePolarity,
                    Variant(static_cast<int16_t>(p0.value())));
        switchedFrom.reset();
        result = true;
    } catch (const VbError&) {
        result = false;
    }
    // The error path puts the starting polarity back first, then the rest.
    const auto restore = [&](auto&& step) {
        try {
            step();
        } catch (const VbError&) {
            result = false;
        }
    };
    if (switchedFrom)
        restore([&] {
            putSetpoint(setpoints_, tuneGlobals_, kTunePolarity,
                        Variant(static_cast<int16_t>(*switchedFrom)));
        });
    if (savedTransients)
        restore([&] {
            putSetpoint(setpoints_, tuneGlobals_, transientsIndex(), Variant(*savedTransients));
        });
    if (savedSolution)
        restore([&] { vbCheck(required(control).put_CalibrateSolution(*savedSolution)); });
    if (savedView)
        restore([&] {
            ::ViewContext now = ViewContext_Acquisition;
            vbCheck(required(control).get_ViewContext(&now));
            if (now != *savedView)
                vbCheck(control->put_ViewContext(*savedView));
        });
    try {
        if (!collapsed() && preferenceIsYes(prefs_, "ShowSpectralFeedInAutotune"))
            window().EndSpectrumFeed();
    } catch (const VbError&) {
    }
    trace.TR_PRINT("Setting TimersUsedAsEvents.AutotuneCOMInterface = Nothing");
    // A tune armed or running keeps the form's reference.
    if (!form().timerEnabled() && !form().running())
        form().AutotuneCOMInterface.reset();
    return result;
}
