// Claimed key ranges of test processes: a range held by one process (its
// marker exists) or holding another program's object is passed over, whoever
// asks with the same hint, and a released range leaves no object behind.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <unistd.h>

#include "testIpc.h"
#include "testKeys.h"

namespace testKeysTest {

bool objectAt(unsigned key) {
    return semget(static_cast<key_t>(key), 0, 0) >= 0 || msgget(static_cast<key_t>(key), 0) >= 0;
}

TEST(TestKeyRanges, AHeldRangeIsPassedOverAndAReleasedOneLeavesNothing) {
    const unsigned pid = static_cast<unsigned>(getpid());
    const unsigned own = testKeyBase(); // claimed with the pid as its hint
    ASSERT_NE(own, 0u);
    const unsigned a = claimTestKeyRange(TestKeyRegion::unitTests, pid);
    const unsigned b = claimTestKeyRange(TestKeyRegion::unitTests, pid);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, own);
    EXPECT_NE(b, own);
    EXPECT_NE(a, b);
    for (unsigned first : {own, a, b}) {
        EXPECT_EQ(first % kUnitTestKeysPerRange, 0u);
        EXPECT_TRUE(objectAt(first + kUnitTestKeysUsable)) << "the marker holds the range";
    }

    // What a holder made in its range goes with the range, the marker too.
    ASSERT_GE(semget(static_cast<key_t>(a + 3), 1, IPC_CREAT | 0600), 0);
    ASSERT_GE(msgget(static_cast<key_t>(a + 4), IPC_CREAT | 0600), 0);
    ASSERT_GE(semget(static_cast<key_t>(a + kUnitTestKeysUsable - 1), 1, IPC_CREAT | 0600), 0);
    releaseTestKeyRange(a);
    for (unsigned key : {a + 3, a + 4, a + kUnitTestKeysUsable - 1, a + kUnitTestKeysUsable})
        EXPECT_FALSE(objectAt(key)) << std::hex << key;
    releaseTestKeyRange(b);
    EXPECT_FALSE(objectAt(b + kUnitTestKeysUsable));
    EXPECT_TRUE(objectAt(own + kUnitTestKeysUsable)) << "another range's release leaves this one";
}

TEST(TestKeyRanges, ARangeHoldingAnObjectOfAnotherProgramIsPassedOver) {
    // A range with an object in it but no marker, as a server started by hand
    // with a key base of its own leaves it.
    const unsigned taken = claimTestKeyRange(TestKeyRegion::unitTests, 0);
    ASSERT_NE(taken, 0u);
    const int foreign = semget(static_cast<key_t>(taken + 7), 1, IPC_CREAT | 0600);
    ASSERT_GE(foreign, 0);
    semctl(semget(static_cast<key_t>(taken + kUnitTestKeysUsable), 0, 0), 0, IPC_RMID);
    const unsigned hint =
        (taken - static_cast<unsigned>(TestKeyRegion::unitTests)) / kUnitTestKeysPerRange;

    const unsigned next = claimTestKeyRange(TestKeyRegion::unitTests, hint);
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, taken);
    EXPECT_FALSE(objectAt(taken + kUnitTestKeysUsable)) << "no marker is left on the foreign range";
    EXPECT_TRUE(objectAt(taken + 7)) << "the foreign object is left alone";
    semctl(foreign, 0, IPC_RMID);
    releaseTestKeyRange(next);
}

} // namespace testKeysTest
