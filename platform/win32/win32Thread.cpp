// Threads with names, priorities and timed joins (see win32Thread.h).
#include "win32Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Nice values for the priority levels: each level above normal is 5 steps.
int niceOf(ThreadPriority priority) {
    switch (priority) {
    case ThreadPriority::Idle:
        return 19;
    case ThreadPriority::Lowest:
        return 10;
    case ThreadPriority::BelowNormal:
        return 5;
    case ThreadPriority::Normal:
        return 0;
    case ThreadPriority::AboveNormal:
        return -5;
    case ThreadPriority::Highest:
        return -10;
    case ThreadPriority::TimeCritical:
        return -20;
    }
    return 0;
}

} // namespace

Thread::~Thread() {
    if (thread_.joinable()) {
        shared_->ended.wait(INFINITE);
        thread_.join();
    }
}

bool Thread::start(const std::string& name, std::function<void()> body, ThreadPriority priority) {
    if (thread_.joinable())
        return false;
    shared_ = std::make_shared<Shared>();
    shared_->priority = priority;
    thread_ = std::thread([shared = shared_, body = std::move(body)] {
        // A setPriority that came before the id was known is applied here.
        {
            std::lock_guard locked(shared->lock);
            shared->systemId = static_cast<int>(gettid());
            apply(shared->systemId, shared->priority.load());
        }
        body();
        shared->ended.set();
    });
    id_ = thread_.get_id();
    pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
    return true;
}

bool Thread::join(DWORD timeoutMs) {
    if (!thread_.joinable())
        return true;
    if (shared_->ended.wait(timeoutMs) != WAIT_OBJECT_0)
        return false;
    thread_.join();
    return true;
}

bool Thread::running() const {
    return shared_ && !shared_->ended.isSignalled();
}

bool Thread::setPriority(ThreadPriority priority) {
    if (!shared_)
        return false;
    std::lock_guard locked(shared_->lock);
    shared_->priority = priority;
    return shared_->systemId == 0 || apply(shared_->systemId, priority);
}

ThreadPriority Thread::priority() const {
    return shared_ ? shared_->priority.load() : ThreadPriority::Normal;
}

bool Thread::apply(int systemId, ThreadPriority priority) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(systemId), niceOf(priority)) == 0;
}
