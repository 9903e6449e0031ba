// The manual timer's ticks (timer.h).
#include "timer.h"

bool ManualTimer::tick() {
    if (!running() || inTick_)
        return false;
    inTick_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inTick_};
    ++ticks_;
    Tick();
    return true;
}

int ManualTimer::advance(int elapsedMs) {
    if (!running() || elapsedMs <= 0)
        return 0;
    carryMs_ += elapsedMs;
    int raised = 0;
    while (running() && carryMs_ >= interval_) {
        carryMs_ -= interval_;
        raised += tick() ? 1 : 0;
    }
    if (!running())
        carryMs_ = 0;
    return raised;
}
