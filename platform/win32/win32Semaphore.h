// Semaphore: a count between 0 and a maximum. wait takes one (WAIT_OBJECT_0)
// or times out (WAIT_TIMEOUT); release adds n and answers false, with the
// count unchanged and the last error ERROR_TOO_MANY_POSTS, when that would
// pass the maximum: releases beyond the maximum are lost. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

#include "win32Types.h"

class Semaphore {
  public:
    // maximum at least 1; the initial count is kept within 0 and maximum.
    Semaphore(LONG initialCount, LONG maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    DWORD wait(DWORD timeoutMs);
    bool release(LONG count = 1, LONG* previousCount = nullptr);
    LONG count() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    const LONG maximum_;
    LONG count_;
};
