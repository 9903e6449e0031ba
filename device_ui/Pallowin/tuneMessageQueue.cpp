// Pumping the caller's message queue (see tuneMessageQueue.h).
#include "tuneMessageQueue.h"

#include <memory>
#include <utility>

#include "executor.h"

namespace {

thread_local std::function<void()> t_eventPump;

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
