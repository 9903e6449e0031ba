// GetTickCount: milliseconds since an arbitrary start as a 32-bit count that
// wraps after about 49.7 days; compare two ticks only by their unsigned
// difference (tickElapsed). The count comes from the process's clock, the
// monotonic clock unless a test installs its own (ManualClock, ScopedClock).
#pragma once

#include <atomic>
#include <cstdint>

#include "win32Types.h"

class Clock {
  public:
    virtual ~Clock() = default;
    virtual uint64_t milliseconds() const = 0;
};

DWORD GetTickCount();
uint64_t GetTickCount64();

// Milliseconds from `earlier` to `later`, across a wrap of the count.
inline DWORD tickElapsed(DWORD earlier, DWORD later) {
    return later - earlier;
}

// Whether the count `now` has reached or passed `deadline`, across a wrap.
inline bool tickReached(DWORD now, DWORD deadline) {
    return static_cast<int32_t>(now - deadline) >= 0;
}

// A clock that moves only when told to. Thread-safe.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(uint64_t startMs = 0) : now_(startMs) {}
    uint64_t milliseconds() const override { return now_.load(); }
    void set(uint64_t ms) { now_.store(ms); }
    void advance(uint64_t ms) { now_.fetch_add(ms); }

  private:
    std::atomic<uint64_t> now_;
};

// Installs a clock for the process while it lives (the previous one after).
class ScopedClock {
  public:
    explicit ScopedClock(const Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    const Clock* previous_;
};
