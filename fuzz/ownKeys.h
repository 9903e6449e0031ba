// System V keys of this fuzz process's own, so that targets replaying in
// parallel (and the unit tests, under 0x40) never share a semaphore. The
// prefix is the key's top byte; the pid's low 16 bits take the next two, and
// the process has the 256 keys of the low byte.
#pragma once

#include <string>
#include <unistd.h>

#include "osMap.h"
#include "settings.h"
#include "trace.h"

inline void useOwnIpcKeys(unsigned keyPrefix) {
    const unsigned base =
        ((keyPrefix & 0xFFu) << 24) | ((static_cast<unsigned>(getpid()) & 0xFFFFu) << 8);
    setSetting(Setting::ipcKeyBase, std::to_string(base));
    initKey();
}

// For targets that keep no semaphore: the allocator makes its table semaphore
// on first use, so it is made now under the process's own keys and removed at
// once. The target never turns the table on, and libFuzzer may end the process
// without running exit handlers.
inline void leaveNoIpcObjects(unsigned keyPrefix) {
    static bool done = false;
    if (done)
        return;
    done = true;
    useOwnIpcKeys(keyPrefix);
    bFree(bMalloc(1));
    removeIpcObjects();
}
