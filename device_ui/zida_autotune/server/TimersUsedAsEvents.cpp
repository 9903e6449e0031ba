// The dispatcher form and the tune dispatcher (see TimersUsedAsEvents.h).
#include "server/TimersUsedAsEvents.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "classRegistry.h"
#include "server/autotuneContext.h"
#include "server/autotuneServer.h"
#include "server/autotuneServerState.h"
#include "trace.h"
#include "tuneTime.h"
#include "tuning/autotuneSupport.h"
#include "tuning/tuneCalibrants.h"

using namespace kestrune;

namespace {

constexpr int32_t kHeight = 0; // PeakFeatureToOptimizeEnum::Height

// The tunes that ramp on and measure the calibrant list: all that change
// setpoints but the Lens 2 tune, which runs on masses of its own.
bool rampsOnCalibrants(int32_t type) {
    return AutotuneServer::changesSetpoints(type) && type != AUTOTUNE_TYPES::AUTO_OPTIMIZE_LENS2RF;
}

} // namespace

bool AutotuneServer::changesSetpoints(int32_t type) {
    using namespace AUTOTUNE_TYPES;
    switch (type) {
    case AUTO_FULL:
    case AUTO_STANDARD:
    case AUTO_QUICK:
    case AUTO_SET_DETECTOR_GAIN:
    case AUTO_OPTIMIZE_LENS2RF:
    case AUTO_OPTIMIZE_QUADAMU:
    case AUTO_FASTPOLARITYSWITCHING:
    case AUTO_MAX_RESOLUTION:
    case AUTO_SMALLMOLECULETUNE:
        return true;
    default:
        return false;
    }
}

std::vector<double> massesBelowMaximum(const std::vector<double>& masses, double maximum) {
    size_t below = 0;
    for (const double m : masses)
        below += m < maximum;
    return std::vector<double>(masses.begin(), masses.begin() + static_cast<ptrdiff_t>(below));
}

TimersUsedAsEvents::TimersUsedAsEvents(AutotuneServerState& server, AutotuneContext& context,
                                       TuningAlgorithmsFactory tuning)
    : server_(server), context_(context), tuning_(std::move(tuning)) {
    TraceObj trace;
    trace.TR_ENTRY(4, "Form_Initialize");
    vbCheck(createInstance(CLSID_clsTOFGlobals, globals_));
    vbCheck(globals_->Init());
    vbCheck(globals_->get_ISetpoints(setpoints_.put()));
    vbCheck(createInstance(CLSID_TuneGlobals, tuneGlobals_));
    vbCheck(createInstance(CLSID_clsTunePrefsXML, prefs_));
    vbCheck(createInstance(CLSID_clsTuneParamsXML, params_));
    vbCheck(createInstance(CLSID_SpectrumParser, parser_));
}

TimersUsedAsEvents::~TimersUsedAsEvents() {
    if (timer_)
        context_.cancel(timer_);
}

void TimersUsedAsEvents::TriggerEvent(int32_t eventId) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetEventByEventID");
    EventID = eventId;
    armTimer();
}

void TimersUsedAsEvents::armTimer() {
    if (timer_)
        context_.cancel(timer_); // enabling an enabled timer restarts its interval
    const std::weak_ptr<int> alive = alive_;
    timer_ = context_.after(tuneScaled(kEventTimerIntervalMs), [this, alive, &context = context_] {
        // Delivered by the timers' thread: the handler runs on the context's loop.
        context.post([this, alive] {
            if (alive.lock())
                EventTimer_Timer();
        });
    });
}

Variant TimersUsedAsEvents::autotuneMasses() {
    const std::vector<double> list = tuneCalibrantList(globals_, setpoints_, tuneGlobals_);
    double maximum = 0.0;
    vbCheck(tuneGlobals_->GetMaxMassForCurrentMassRange(&maximum));
    const std::vector<double> masses = massesBelowMaximum(list, maximum);
    if (rampsOnCalibrants(EventID))
        refuseCalibrantsBelowTuneRange(setpoints_, tuneGlobals_, masses);
    return doubleArray(masses);
}

void TimersUsedAsEvents::runRequestedTune(CTuningAlgorithms& tuning, Variant& masses) {
    using namespace AUTOTUNE_TYPES;
    TraceObj trace;
    trace.TR_ENTRY(9, "EventTimer_Timer.run");
    switch (EventID) {
    case AUTO_FULL: {
        tuning.runFullAutotune(masses);
        double marn = 0.0;
        vbCheck(params_->GetTuneParamByXMLPath(Bstr("/ZIDATuneParams/Misc"), Bstr("MarnTune"),
                                               false, &marn));
        if (marn != 1.0)
            break;
        AutotuneWindow& window = server_.window();
        window.put_m_RequestedAutotuneMode(AUTO_STANDARD);
        window.ShowAppropriateAutotuneStatusPane(true);
        const std::vector<double> all = doublesOf(masses);
        if (all.empty())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        Variant rampMasses = doubleArray({all.back()});
        const bool positive = setpointDouble(setpoints_, tuneGlobals_, kTunePolarity) == 0.0;
        const double v = setpointDouble(setpoints_, tuneGlobals_, kOctDC1);
        const double low = v - 1.0;
        const double high = v + 1.0;
        tuning.Ramp_Parameter(kOctDC1, rampMasses, kHeight, 250.0,
                              static_cast<float>(positive ? low : high),
                              static_cast<float>(positive ? high : low), 0.1f, 1, 1, 0, false);
        tuning.RampGroupParameter(rampMasses, "TOF Energy Offset", kHeight, 10.0, -5.0f, 5.0f, 0.5f,
                                  2000, 1, 0);
        tuning.runStandardtune(masses);
        break;
    }
    case AUTO_STANDARD:
        tuning.runStandardtune(masses);
        break;
    case AUTO_QUICK:
        tuning.runQuicktune(masses);
        break;
    case AUTO_SET_DETECTOR_GAIN:
        trace.TR_PRINT("Running Set Detector Gain");
        server_.reportStatus(AUTOTUNE_STATUS::DET_GAIN_START, "");
        tuning.SetDetectorGain(masses, 0);
        trace.TR_PRINT("pTuneAlgorithms.SetDetectorGain() returned ");
        server_.reportStatus(AUTOTUNE_STATUS::DET_GAIN_END, "");
        break;
    case AUTO_TEST:
        vbCheck(parser_->VerifyInstrumentIsShowingValidCalibrantSpectrum());
        break;
    case AUTO_OPTIMIZE_LENS2RF:
        tuning.OptimizeLens2();
        break;
    case AUTO_OPTIMIZE_QUADAMU:
        tuning.OptimizeQuadAMU(masses);
        break;
    case AUTO_FASTPOLARITYSWITCHING:
        trace.TR_PRINT("BEFORE FPS");
        tuning.runFastPolaritySwitchingAutotune(masses);
        trace.TR_PRINT("AFTER FPS");
        break;
    case AUTO_MAX_RESOLUTION: {
        bool longTube = false;
        vbCheck(globals_->ThisIsA160cmFlightTube(&longTube));
        if (longTube) {
            trace.TR_PRINT("Calling runMaxResolutionTune(vAutotuneMasses)");
            tuning.runMaxResolutionTune(masses);
        } else {
            trace.TR_PRINT(
                "This doesn't appear to be an instrument that can run Max Resolution Autotunes");
        }
        break;
    }
    case AUTO_SMALLMOLECULETUNE:
        trace.TR_PRINT("Calling runSmallMoleculeTune(vAutotuneMasses)");
        tuning.runSmallMoleculeTune(masses);
        break;
    default:
        trace.TR_PRINT("Unrecognized Autotune type requested");
        break;
    }
}

void TimersUsedAsEvents::EventTimer_Timer() {
    timer_ = 0; // one trigger, one run
    if (running_) {
        // Fired from a wait of the run in progress: the run comes first.
        deferred_ = true;
        return;
    }
    running_ = true;
    struct RunEnd {
        TimersUsedAsEvents& form;
        ~RunEnd() {
            form.running_ = false;
            if (!form.deferred_)
                return;
            form.deferred_ = false;
            const std::weak_ptr<int> alive = form.alive_;
            TimersUsedAsEvents* self = &form;
            form.context_.post([self, alive] {
                if (alive.lock())
                    self->EventTimer_Timer();
            });
        }
    } runEnd{*this};

    TraceObj trace;
    trace.TR_ENTRY(4, "EventTimer_Timer");
    trace.TR_PRINT("EventID = " + num(EventID));
    std::unique_ptr<CTuningAlgorithms> tuning;
    try {
        tuning = tuning_ ? tuning_(server_) : std::make_unique<CTuningAlgorithms>(server_);
        tuning->InitializeAutotuneLogFiles();
        Variant masses = autotuneMasses();
        const double collisionEnergy = setpointDouble(setpoints_, tuneGlobals_, kCollisionEnergy);
        putSetpoint(setpoints_, tuneGlobals_, kCollisionEnergy, Variant(0.0));
        runRequestedTune(*tuning, masses);
        putSetpoint(setpoints_, tuneGlobals_, kCollisionEnergy, Variant(collisionEnergy));
        tuning->CloseAutotuneLogFiles();
        tuning.reset(); // closes the autotune log
        server_.reportStatus(AUTOTUNE_STATUS::AUTOTUNE_DONE, "");
        if (preferenceIsYes(prefs_, "ShowSpectralFeedInAutotune"))
            server_.window().EndSpectrumFeed();
        releaseObjectUnlessTriggered();
    } catch (const VbError& e) {
        errorTrap(e, tuning);
    } catch (const std::bad_alloc&) {
        errorTrap(VbError(7, "Out of memory"), tuning);
    } catch (const std::exception& e) {
        // A failure of the language's run time (the file system, a container).
        errorTrap(VbError(51, std::string("Internal error: ") + e.what()), tuning);
    }
}

void TimersUsedAsEvents::errorTrap(const VbError& e, std::unique_ptr<CTuningAlgorithms>& tuning) {
    TraceObj trace;
    trace.TR_ENTRY(9, "EventTimer_Timer.trap");
    trace.TR_PRINT("Autotunes's Timer() error trap");
    if (tuning) {
        try {
            tuning->CloseAutotuneLogFiles();
        } catch (const VbError& closing) {
            trace.TR_PRINT(errorLine(closing));
        }
    }
    // Released before the final status, so that a client reading the logs
    // on that status finds them whole.
    tuning.reset();
    int32_t n = e.number();
    std::string description = e.description();
    trace.TR_PRINT("Error in timerUsedForAutotuneStartEvent(" + num(n) + "): " + description);
    // An abort that the instrument's fault raised (a tune that met the flag
    // before the ramp's own report) ends with that fault.
    if (n == AUTOTUNE_STATUS::AUTOTUNE_ABORTED)
        if (const std::optional<VbError> cause = faultBehindAbort(globals_)) {
            trace.TR_PRINT("The abort was the instrument's: " + cause->description());
            n = cause->number();
            description = cause->description();
        }
    n = tuneStatusOfRampFailure(n);
    trace.TR_PRINT("Report new autotune status: " + num(n));
    try {
        server_.reportStatus(n, description);
    } catch (const VbError& reporting) {
        trace.TR_PRINT(errorLine(reporting));
    }
    releaseObjectUnlessTriggered();
}

void TimersUsedAsEvents::releaseObjectUnlessTriggered() {
    TraceObj trace;
    trace.TR_ENTRY(9, "EventTimer_Timer.end");
    // A trigger that came during the run still needs the object for its statuses.
    if (deferred_ || timer_)
        return;
    trace.TR_PRINT("Setting AutotuneCOMInterface = Nothing");
    AutotuneCOMInterface.reset();
}
