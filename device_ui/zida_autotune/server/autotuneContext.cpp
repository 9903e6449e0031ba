// The server contexts' threads, calls and timers (see autotuneContext.h).
#include "server/autotuneContext.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "server/autotuneServerState.h"
#include "tuneErrors.h"

namespace {

constexpr unsigned kLoopPollMs = 100;

std::mutex g_mutex; // guards g_running
std::condition_variable g_ended;
int g_running = 0;

void contextEnded() {
    std::lock_guard lock(g_mutex);
    --g_running;
    g_ended.notify_all();
}

} // namespace

std::shared_ptr<AutotuneContext> AutotuneContext::start(
    std::function<std::unique_ptr<AutotuneServerState>(AutotuneContext&)> makeState) {
    std::shared_ptr<AutotuneContext> context(new AutotuneContext);
    {
        std::lock_guard lock(g_mutex);
        ++g_running;
    }
    context->executor_ = ThreadExecutor::start("Kestrune");
    const std::weak_ptr<ThreadExecutor> executor = context->executor_;
    context->timers_ = std::make_unique<TuneTimers>([executor](TuneTimers::Task task) {
        if (const auto e = executor.lock())
            e->post(std::move(task));
    });
    std::promise<void> built;
    AutotuneContext* raw = context.get();
    context->executor_->post([raw, &makeState, &built] {
        try {
            raw->state_ = makeState(*raw);
        } catch (const VbError& e) {
            raw->failure_ = e;
        } catch (const std::bad_alloc&) {
            raw->failure_ = VbError(7, "Out of memory");
        }
        built.set_value();
    });
    built.get_future().wait();
    if (context->failure_.number() != 0) {
        // The construction unwound on the thread: nothing is left to serve.
        context->timers_.reset();
        context->executor_->stop(); // runs the task in progress, drops the rest, joins
        contextEnded();
        context->ended_.set_value();
        return context;
    }
    context->executor_->post([context] { context->loop(); });
    return context;
}

AutotuneContext::~AutotuneContext() = default;

void AutotuneContext::loop() {
    while (!ending_)
        executor_->runPending(kLoopPollMs);
    state_.reset(); // the object's destruction: window and form unloaded here
    timers_.reset();
    {
        std::lock_guard lock(noticeMutex_);
        if (endedNotice_)
            endedNotice_();
        endedNotice_ = nullptr;
    }
    executor_->stop(); // from the thread itself: the loop ends after this task
    contextEnded();
    ended_.set_value();
}

HRESULT AutotuneContext::call(const std::function<void(AutotuneServerState&)>& work) {
    if (onThread()) {
        if (!state_)
            return RPC_E_DISCONNECTED;
        return vbCall([&] { work(*state_); });
    }
    // The error travels in the promise: the error info is per thread.
    auto answer = std::make_shared<std::promise<VbError>>();
    std::future<VbError> result = answer->get_future();
    const bool queued = post([this, answer, &work] {
        VbError error;
        if (!state_) {
            error = VbError(vbErrorNumber(RPC_E_DISCONNECTED), "The object is gone");
        } else {
            try {
                work(*state_);
            } catch (const VbError& e) {
                error = e;
            } catch (const std::bad_alloc&) {
                error = VbError(7, "Out of memory");
            }
        }
        answer->set_value(std::move(error));
    });
    if (!queued)
        return RPC_E_DISCONNECTED;
    answer.reset(); // only the task holds it now: dropped unrun, it breaks the promise
    try {
        const VbError error = result.get();
        return error.number() == 0 ? S_OK : raiseVbError(error);
    } catch (const std::future_error&) {
        return RPC_E_DISCONNECTED;
    }
}

bool AutotuneContext::post(std::function<void()> task) {
    return executor_ && executor_->post(std::move(task));
}

uint64_t AutotuneContext::after(uint32_t milliseconds, std::function<void()> task) {
    return timers_ ? timers_->after(milliseconds, std::move(task)) : 0;
}

void AutotuneContext::cancel(uint64_t timer) {
    if (timers_)
        timers_->cancel(timer);
}

bool AutotuneContext::onThread() const {
    return executor_ && executor_->isCurrent();
}

void AutotuneContext::end() {
    ending_ = true;
    post([] {}); // wakes the loop
}

void AutotuneContext::setEndedNotice(std::function<void()> notice) {
    std::lock_guard lock(noticeMutex_);
    endedNotice_ = std::move(notice);
}

void AutotuneContext::endAndWait() {
    end();
    if (!onThread())
        endedFuture_.wait();
}

int AutotuneContext::running() {
    std::lock_guard lock(g_mutex);
    return g_running;
}

bool AutotuneContext::waitUntilAllEnded(unsigned timeoutMs) {
    std::unique_lock lock(g_mutex);
    return g_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [] { return g_running == 0; });
}
