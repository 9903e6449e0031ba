// Timers of the form runtime. ITimer is what editor logic holds: an
// interval in milliseconds, an enabled switch and the Tick event, raised on
// the owner's thread. The view supplies a timer that ticks from its event loop
// (platform/ui/qt); tests use ManualTimer, which ticks only when told to.
#pragma once

#include "modelSignal.h"

inline constexpr int kDefaultTimerIntervalMs = 0;

class ITimer {
  public:
    virtual ~ITimer() = default;
    // The interval in ms; 0 stops the timer as well (as a disabled one).
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool enabled() const = 0;
    // True when the timer ticks: enabled with an interval above 0.
    bool running() const { return enabled() && interval() > 0; }

    Signal<> Tick;
};

// A timer that ticks on demand. tick() raises Tick when the timer is running
// and answers whether it did; a tick asked for from inside a Tick handler (a
// handler that waits in a message box while time passes) is held back and
// not raised, so that handlers never nest.
class ManualTimer : public ITimer {
  public:
    explicit ManualTimer(int intervalMs = kDefaultTimerIntervalMs, bool enabled = true)
        : interval_(intervalMs), enabled_(enabled) {}

    void setInterval(int ms) override { interval_ = ms < 0 ? 0 : ms; }
    int interval() const override { return interval_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool enabled() const override { return enabled_; }

    bool tick();
    // Ticks for elapsedMs of time at the interval: floor(elapsed/interval)
    // ticks (none when not running); answers how many were raised.
    int advance(int elapsedMs);
    int ticks() const { return ticks_; }

  private:
    int interval_;
    bool enabled_;
    bool inTick_ = false;
    int ticks_ = 0;
    int carryMs_ = 0;
};
