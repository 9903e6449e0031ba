// System V key ranges of test processes (unit tests, fuzz replays, the servers
// the end-to-end tests start), in regions away from the instrument's
// 0x12340000: 4,096 keys for a unit-test process (its whole program may run
// in it, each test making its own queues), 256 for a server. A range is held
// by a marker semaphore at its last key, created exclusively: a range whose
// marker exists belongs to a live test process (of this run or of another run
// at the same time) or to one killed before it cleaned up, and is passed over,
// as is a range holding any other object. So no two test processes ever share
// a range, whatever their process ids.
#pragma once

// A server's range; keys a range's holder may use: all but the marker at the last key.
inline constexpr unsigned kTestKeysPerRange = 256;
inline constexpr unsigned kTestKeysUsable = kTestKeysPerRange - 1;
// A unit-test or fuzz process's range.
inline constexpr unsigned kUnitTestKeysPerRange = 4096;
inline constexpr unsigned kUnitTestKeysUsable = kUnitTestKeysPerRange - 1;

enum class TestKeyRegion : unsigned {
    unitTests = 0x40000000u, // one range per unit-test or fuzz process
    servers = 0x60000000u,   // one range per server an end-to-end test starts
};

// Keys of each range of the region, and of the range that begins at firstKey.
unsigned testKeysPerRange(TestKeyRegion region);
unsigned testKeysPerRangeAt(unsigned firstKey);

// Claims a free range of the region and returns its first key; 0 when none
// was free. `hint` picks the first range tried (the process id, say), so that
// a process usually holds the first one it tries.
unsigned claimTestKeyRange(TestKeyRegion region, unsigned hint);

// Removes every semaphore and message queue of the range, the marker last.
void releaseTestKeyRange(unsigned firstKey);

// The unit-test range of this process, claimed on first use (the pid as the
// hint) and released when the process exits normally; 0 when none was free.
// For test programs without a test entry of their own (testIpc.h has one).
unsigned processTestKeyRange();
