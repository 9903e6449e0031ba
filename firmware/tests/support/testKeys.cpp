// Claimed key ranges of test processes (see testKeys.h).
#include "testKeys.h"

#include <cstdlib>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>

#include <unistd.h>

#include "ipcKeyRange.h"

namespace {

constexpr unsigned kRegionKeys = 0x20000000u; // each region's size
constexpr unsigned kClaimTries = 4096;        // ranges tried before giving up
constexpr int kMarkerMode = 0600;

key_t markerKey(unsigned firstKey) {
    return static_cast<key_t>(firstKey + testKeysPerRangeAt(firstKey) - 1);
}

bool objectAt(unsigned key) {
    return semget(static_cast<key_t>(key), 0, 0) >= 0 || msgget(static_cast<key_t>(key), 0) >= 0;
}

// True when a key of the range holds an object: one of a process that claimed
// no range (a server started by hand with a key base of its own, say).
bool rangeInUse(unsigned firstKey) {
    for (unsigned k = firstKey; k < static_cast<unsigned>(markerKey(firstKey)); ++k)
        if (objectAt(k))
            return true;
    return false;
}

} // namespace

unsigned testKeysPerRange(TestKeyRegion region) {
    return region == TestKeyRegion::unitTests ? kUnitTestKeysPerRange : kTestKeysPerRange;
}

unsigned testKeysPerRangeAt(unsigned firstKey) {
    const unsigned unitFirst = static_cast<unsigned>(TestKeyRegion::unitTests);
    const bool unit = firstKey >= unitFirst && firstKey - unitFirst < kRegionKeys;
    return testKeysPerRange(unit ? TestKeyRegion::unitTests : TestKeyRegion::servers);
}

unsigned claimTestKeyRange(TestKeyRegion region, unsigned hint) {
    const unsigned regionFirst = static_cast<unsigned>(region);
    const unsigned rangeKeys = testKeysPerRange(region);
    const unsigned ranges = kRegionKeys / rangeKeys;
    for (unsigned i = 0; i < kClaimTries; ++i) {
        const unsigned first = regionFirst + ((hint + i) % ranges) * rangeKeys;
        const int marker = semget(markerKey(first), 1, IPC_CREAT | IPC_EXCL | kMarkerMode);
        if (marker < 0)
            continue;
        if (!rangeInUse(first))
            return first;
        semctl(marker, 0, IPC_RMID);
    }
    return 0;
}

void releaseTestKeyRange(unsigned firstKey) {
    if (firstKey == 0)
        return;
    removeIpcKeyRange(firstKey, testKeysPerRangeAt(firstKey) - 1);
    removeIpcKeyRange(static_cast<unsigned>(markerKey(firstKey)), 1);
}

unsigned processTestKeyRange() {
    static const unsigned first = [] {
        const unsigned claimed =
            claimTestKeyRange(TestKeyRegion::unitTests, static_cast<unsigned>(getpid()));
        if (claimed != 0)
            std::atexit([] { releaseTestKeyRange(processTestKeyRange()); });
        return claimed;
    }();
    return first;
}
