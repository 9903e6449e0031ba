// Pumping the caller's message queue (see tuneMessageQueue.h).
#include "tuneMessageQueue.h"

#include <memory>
#include <utility>

#include "executor.h"

namespace {

thread_local std::function<void()> t_eventPump;
thread_local std::function<void(unsigned)> t_eventWait;

} // namespace

void tunePumpMessageQueue() {
    if (const std::shared_ptr<Executor> current = Executor::current())
        current->runPending(0);
    if (t_eventPump)
        t_eventPump();
}

ScopedTuneEventPump::ScopedTuneEventPump(std::function<void()> pump)
    : previous_(std::exchange(t_eventPump, std::move(pump))) {}

ScopedTuneEventPump::~ScopedTuneEventPump() {
    t_eventPump = std::move(previous_);
}

void tuneWaitForMessage(unsigned waitMs) {
    if (const std::shared_ptr<Executor> current = Executor::current())
        current->runPending(t_eventWait ? 0 : waitMs);
    if (t_eventWait)
        t_eventWait(waitMs);
    else if (t_eventPump)
        t_eventPump();
}

ScopedTuneEventWait::ScopedTuneEventWait(std::function<void(unsigned)> wait)
    : previous_(std::exchange(t_eventWait, std::move(wait))) {}

ScopedTuneEventWait::~ScopedTuneEventWait() {
    t_eventWait = std::move(previous_);
}
