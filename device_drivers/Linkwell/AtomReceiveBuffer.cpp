// The link's bounded receive buffer (see AtomReceiveBuffer.h).
#include "AtomReceiveBuffer.h"

bool AtomReceiveBuffer::Push(AtomPtr atom) {
    {
        CriticalSectionLock lock(lock_);
        if (!intakeOpen_)
            return false;
        atoms_.push_front(std::move(atom));
        overflow_ = 0;
        while (atoms_.size() > kLimit) {
            atoms_.pop_back();
            overflow_ = 1;
        }
    }
    // A release past the maximum is lost; the consumer only wakes early then.
    count_.release();
    return true;
}

AtomPtr AtomReceiveBuffer::Pop() {
    count_.wait(kPopWaitMs);
    CriticalSectionLock lock(lock_);
    if (atoms_.empty())
        return nullptr;
    AtomPtr oldest = std::move(atoms_.back());
    atoms_.pop_back();
    return oldest;
}

void AtomReceiveBuffer::clearLocked() {
    atoms_.clear();
    atoms_.shrink_to_fit();
}

void AtomReceiveBuffer::Clear() {
    {
        CriticalSectionLock lock(lock_);
        clearLocked();
    }
    count_.release();
}

void AtomReceiveBuffer::CloseIntake() {
    {
        CriticalSectionLock lock(lock_);
        intakeOpen_ = false;
        clearLocked();
    }
    count_.release();
}

void AtomReceiveBuffer::OpenIntake() {
    CriticalSectionLock lock(lock_);
    intakeOpen_ = true;
}

int32_t AtomReceiveBuffer::OverflowFlag() const {
    CriticalSectionLock lock(lock_);
    return overflow_;
}

size_t AtomReceiveBuffer::Size() const {
    CriticalSectionLock lock(lock_);
    return atoms_.size();
}
