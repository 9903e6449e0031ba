// The tick count and its injectable clock (see tickCount.h).
#include "tickCount.h"

#include <chrono>

namespace {

class SteadyClock final : public Clock {
  public:
    uint64_t milliseconds() const override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
};

const SteadyClock g_steadyClock;
std::atomic<const Clock*> g_clock{&g_steadyClock};

} // namespace

uint64_t GetTickCount64() {
    return g_clock.load()->milliseconds();
}

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

ScopedClock::ScopedClock(const Clock& clock) : previous_(g_clock.exchange(&clock)) {}

ScopedClock::~ScopedClock() {
    g_clock.store(previous_);
}
