// The worker: owns the firmware link, the shared segment and the decision
// state; takes atoms from the link one at a time and dispatches them until
// the control state becomes DDE_EXIT or the link is lost. Runs on the worker
// thread only.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Runs the worker at command-line level 0 to 2; returns 0 when it ends.
int shMemProc(int level);

// The segment in force: the latest grant's attachment, none before the first.
struct SharedSegment {
    void* base = nullptr;
    key_t key = 0;
    uint32_t size = 0;
};
const SharedSegment& sharedSegment();

enum EDispatchResult {
    kKeepGoing = 1,
    kStopWorker = 0, // the segment could not be attached
};

// Handles one atom taken from the link.
int dispatchAtom(const uint32_t* atom, int socket);

// Detaches the segment in force (the worker's end, and tests).
void detachSharedSegment();
