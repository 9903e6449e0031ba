// Event: a manual-reset event stays signalled until reset and releases every
// waiter; an auto-reset event releases exactly one waiter per set and then
// resets itself. A set with nobody waiting is kept until a wait takes it (an
// auto-reset event keeps at most one). wait answers WAIT_OBJECT_0 or
// WAIT_TIMEOUT after timeoutMs (INFINITE waits for ever; 0 only polls).
// Timed waits run on the monotonic clock. Thread-safe: one mutex and one
// condition variable per event.
#pragma once

#include <condition_variable>
#include <mutex>

#include "win32Types.h"

class Event {
  public:
    Event(bool manualReset, bool initiallySignalled);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    DWORD wait(DWORD timeoutMs);
    bool isSignalled() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool signalled_;
};
