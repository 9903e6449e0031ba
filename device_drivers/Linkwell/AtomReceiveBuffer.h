// AtomReceiveBuffer: the link's bounded queue of received atoms, between the
// reader thread (Push) and the one consumer (Pop). It keeps at most 50 atoms
// and drops the oldest beyond that, raising the overflow flag. The buffer owns
// the atoms it holds; a pop hands one to the caller. One critical section
// guards the queue, the flag and the intake; the count semaphore only wakes
// the consumer, which never trusts its count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "atomMemory.h"
#include "criticalSection.h"
#include "win32Semaphore.h"

class AtomReceiveBuffer {
  public:
    static constexpr uint32_t kLimit = 50;
    static constexpr DWORD kPopWaitMs = 1000;

    AtomReceiveBuffer() = default;
    AtomReceiveBuffer(const AtomReceiveBuffer&) = delete;
    AtomReceiveBuffer& operator=(const AtomReceiveBuffer&) = delete;

    // Puts the atom in as the newest, freeing the oldest beyond the limit.
    // While the intake is closed the atom is freed instead; answers whether
    // it was kept.
    bool Push(AtomPtr atom);
    // Waits at most 1000 ms for a push, then takes the oldest atom, if any.
    AtomPtr Pop();
    // Frees every atom and wakes a waiting consumer.
    void Clear();
    // Clear, and refuse every push until OpenIntake: no atom of a closed
    // connection reaches the consumer after its close.
    void CloseIntake();
    void OpenIntake();

    int32_t OverflowFlag() const;
    size_t Size() const;

  private:
    void clearLocked();

    mutable CriticalSection lock_;
    std::deque<AtomPtr> atoms_; // newest at the front, oldest at the back
    int32_t overflow_ = 0;
    bool intakeOpen_ = true;
    Semaphore count_{0, static_cast<LONG>(kLimit)};
};
