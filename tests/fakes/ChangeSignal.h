// ChangeSignal: lets a test wait until a recording fake has seen what it
// expects. The fake calls changed() after each record; waitFor evaluates the
// predicate (outside the signal's lock, so it may call the fake's own
// locked readers) and waits for the next change, up to the time-out. No
// change is lost between a check and the wait: a counter tells them apart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class ChangeSignal {
  public:
    void changed() {
        {
            std::lock_guard lock(mutex_);
            ++changes_;
        }
        changed_.notify_all();
    }

    template <class Predicate>
    bool waitFor(Predicate predicate, unsigned timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard lock(mutex_);
                seen = changes_;
            }
            if (predicate())
                return true;
            std::unique_lock lock(mutex_);
            if (!changed_.wait_until(lock, until, [&] { return changes_ != seen; })) {
                lock.unlock();
                return predicate();
            }
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t changes_ = 0;
};
