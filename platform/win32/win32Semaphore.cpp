// Counting semaphores (see win32Semaphore.h).
#include "win32Semaphore.h"

#include <algorithm>
#include <chrono>

#include "lastError.h"

Semaphore::Semaphore(LONG initialCount, LONG maximumCount)
    : maximum_(std::max<LONG>(maximumCount, 1)),
      count_(std::clamp<LONG>(initialCount, 0, std::max<LONG>(maximumCount, 1))) {}

DWORD Semaphore::wait(DWORD timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto available = [&] { return count_ > 0; };
    if (timeoutMs == INFINITE)
        released_.wait(lock, available);
    else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMs), available))
        return WAIT_TIMEOUT;
    --count_;
    return WAIT_OBJECT_0;
}

bool Semaphore::release(LONG count, LONG* previousCount) {
    {
        std::lock_guard lock(mutex_);
        if (count <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (count > maximum_ - count_) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return false;
        }
        if (previousCount)
            *previousCount = count_;
        count_ += count;
    }
    released_.notify_all();
    return true;
}

LONG Semaphore::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}
