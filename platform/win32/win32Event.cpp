// Events (see win32Event.h).
#include "win32Event.h"

#include <chrono>

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

void Event::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    if (manualReset_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

DWORD Event::wait(DWORD timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto signalled = [&] { return signalled_; };
    if (timeoutMs == INFINITE)
        changed_.wait(lock, signalled);
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled))
        return WAIT_TIMEOUT;
    if (!manualReset_)
        signalled_ = false; // this waiter takes the signal
    return WAIT_OBJECT_0;
}

bool Event::isSignalled() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}
