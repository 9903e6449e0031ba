// Pumping the caller's message queue during the long waits of the tuning
// side (settling wait, pause, spectrum fetch): the tasks queued for the
// calling thread's executor (a queue or a thread of its own) run once, so
// that the caller's own handlers (its abort button, change notifications)
// run meanwhile. A user-interface host adds its toolkit's pending events
// with a hook installed on its thread.
#pragma once

#include <functional>

// Runs the calling thread's pending executor tasks once, then the thread's hook.
void tunePumpMessageQueue();

// Installs a hook for the calling thread while it lives (the previous one after).
class ScopedTuneEventPump {
  public:
    explicit ScopedTuneEventPump(std::function<void()> pump);
    ~ScopedTuneEventPump();
    ScopedTuneEventPump(const ScopedTuneEventPump&) = delete;
    ScopedTuneEventPump& operator=(const ScopedTuneEventPump&) = delete;

  private:
    std::function<void()> previous_;
};
