// CriticalSection: a recursive lock, as the system's code expects of its
// critical sections (a thread that holds it may enter again). Lockable, so
// std::lock_guard and std::unique_lock work; CriticalSectionLock holds one
// for a scope.
#pragma once

#include <mutex>

class CriticalSection {
  public:
    void enter() { mutex_.lock(); }
    void leave() { mutex_.unlock(); }
    bool tryEnter() { return mutex_.try_lock(); }

    void lock() { enter(); }
    void unlock() { leave(); }
    bool try_lock() { return tryEnter(); }

    // For code that takes a std::recursive_mutex (connection points).
    std::recursive_mutex& native() { return mutex_; }

  private:
    std::recursive_mutex mutex_;
};

using CriticalSectionLock = std::lock_guard<CriticalSection>;
