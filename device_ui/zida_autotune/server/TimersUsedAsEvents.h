// TimersUsedAsEvents: the hidden dispatcher form of one server context. It
// holds AutotuneCOMInterface, the object of the running tune through which
// every status goes, and the one-shot 1000 ms timer (scaled, on the tune
// clock) that TriggerEvent arms; the timer's task runs on the context's
// loop and is the tune dispatcher: it runs the requested tune on a fresh
// tuning object and reports one final status. A timer that fires while a
// run is in progress (from a wait of that run) waits for the run to end and
// never runs inside it. The context's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "tuning/CTuningAlgorithms.h"
#include "vbcompat.h"

class AutotuneContext;
class AutotuneServerState;

using TuningAlgorithmsFactory = std::function<std::unique_ptr<CTuningAlgorithms>(TuningHost&)>;

inline constexpr uint32_t kEventTimerIntervalMs = 1000;

// The first `count of masses below maximum` entries of the list.
std::vector<double> massesBelowMaximum(const std::vector<double>& masses, double maximum);

class TimersUsedAsEvents {
  public:
    TimersUsedAsEvents(AutotuneServerState& server, AutotuneContext& context,
                       TuningAlgorithmsFactory tuning);
    ~TimersUsedAsEvents();
    TimersUsedAsEvents(const TimersUsedAsEvents&) = delete;
    TimersUsedAsEvents& operator=(const TimersUsedAsEvents&) = delete;

    ComPtr<_IAutotune> AutotuneCOMInterface;
    int32_t EventID = 0;

    void TriggerEvent(int32_t eventId);
    // The timer's handler: the dispatcher. Raises nothing.
    void EventTimer_Timer();
    bool timerEnabled() const { return timer_ != 0; }
    bool running() const { return running_; }

  private:
    void armTimer();
    void releaseObjectUnlessTriggered();
    void errorTrap(const VbError& e, std::unique_ptr<CTuningAlgorithms>& tuning);
    void runRequestedTune(CTuningAlgorithms& tuning, Variant& masses);
    Variant autotuneMasses();

    AutotuneServerState& server_;
    AutotuneContext& context_;
    TuningAlgorithmsFactory tuning_;
    ComPtr<_clsTOFGlobals> globals_;
    ComPtr<IQvlMSSetpoints> setpoints_;
    ComPtr<_TuneGlobals> tuneGlobals_;
    ComPtr<_clsTunePrefsXML> prefs_;
    ComPtr<_clsTuneParamsXML> params_;
    ComPtr<_SpectrumParser> parser_;
    uint64_t timer_ = 0; // the armed timer, 0 while disabled
    bool running_ = false;
    bool deferred_ = false;                                 // the timer fired during the run
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // for the tasks left queued
};
