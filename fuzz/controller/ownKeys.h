// System V keys of this fuzz process's own: a range of the test processes'
// region claimed as every unit-test process claims one (testKeys.h), so that
// targets replaying in parallel, and the unit tests beside them, never share
// a semaphore. The range is given back at exit (libFuzzer may end a process
// without running exit handlers; the range is then passed over by later runs).
#pragma once

#include <cstdlib>
#include <string>

#include "osMap.h"
#include "settings.h"
#include "testKeys.h"
#include "trace.h"

inline void useOwnIpcKeys() {
    const unsigned first = processTestKeyRange();
    if (first == 0)
        std::abort();
    setSetting(Setting::ipcKeyBase, std::to_string(first));
    initKey();
}

// For targets that keep no semaphore: the allocator makes its table semaphore
// on first use, so it is made now under the process's own keys and removed at
// once. The target never turns the table on.
inline void leaveNoIpcObjects() {
    static bool done = false;
    if (done)
        return;
    done = true;
    useOwnIpcKeys();
    bFree(bMalloc(1));
    removeIpcObjects();
}
