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

// Waits in the event loop up to waitMs for the calling thread's next task
// (no spinning), runs what arrived, then the thread's wait hook, or its
// pump hook when no wait hook is installed. The pumped waits of the tune
// panel loop on it until their flag is set.
void tuneWaitForMessage(unsigned waitMs);

// Installs, for the calling thread while it lives, a hook that waits up to
// the given time for the toolkit's next event and handles it (a host whose
// loop is not the executor's: its executor answers at once).
class ScopedTuneEventWait {
  public:
    explicit ScopedTuneEventWait(std::function<void(unsigned waitMs)> wait);
    ~ScopedTuneEventWait();
    ScopedTuneEventWait(const ScopedTuneEventWait&) = delete;
    ScopedTuneEventWait& operator=(const ScopedTuneEventWait&) = delete;

  private:
    std::function<void(unsigned)> previous_;
};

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
