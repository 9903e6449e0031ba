#include <gtest/gtest.h>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "trace.h"
#include "velmond.h"

namespace mainLoopTest {

class MainLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (GlobalEventSem < 0)
            GlobalEventSem = semCCreate(0, 0);
        while (semTake(GlobalEventSem, NO_WAIT) == 1) {
        }
        networkQ = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
        dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
        runTableQ = initAtomQueue(atomPush, atomPop, dataAvail, "RUNTABLE");
        systemQ = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
    }
    void TearDown() override {
        for (atomQStruct* q : {networkQ, dspQ, runTableQ, systemQ}) {
            while (uint32_t* a = atomPop(q))
                bFree(a);
            bFree(q);
        }
    }
    atomQStruct* pass() {
        return velmondPass(networkQ, dspQ, runTableQ, systemQ, &lastClientParmTime);
    }
    int waitTicks() { return velmondWaitTicks(networkQ, dspQ, runTableQ, systemQ); }
    atomQStruct* step() {
        return velmondStep(networkQ, dspQ, runTableQ, systemQ, &lastClientParmTime);
    }
    // As a client's reader hands an atom over: on the pop ring, then one give.
    void fromReader(uint32_t* atom) {
        dispatchAtom(networkQ, atom);
        semGive(GlobalEventSem);
    }
    void fillBoardRingHalfway() {
        for (int i = 0; i < kAtomRingSlots / 2; ++i)
            dspQAtomPush(dspQ, makeMSEWriteAtom(0, nullptr));
    }
    void boardTakes(int atoms) {
        for (int i = 0; i < atoms; ++i)
            bFree(getAtom(dspQ));
    }
    // An atom that its dispatcher only frees.
    static uint32_t* atomOfType(uint32_t type) {
        uint32_t* atom = makePingAtom();
        atom[CAtom::ulType] = type;
        return atom;
    }
    atomQStruct *networkQ = nullptr, *dspQ = nullptr, *runTableQ = nullptr, *systemQ = nullptr;
    float lastClientParmTime = 0.0f;
};

TEST_F(MainLoopTest, EachPassServesOneAtomOfTheHighestQueueThatHoldsOne) {
    dispatchAtom(runTableQ, atomOfType(eTypeCommand));
    dispatchAtom(dspQ, atomOfType(replyType(ePing)));
    dispatchAtom(networkQ, atomOfType(replyType(ePing)));
    dispatchAtom(networkQ, atomOfType(replyType(ePing)));
    dispatchAtom(systemQ, atomOfType(replyType(eSystemEngineResume)));
    EXPECT_EQ(pass(), systemQ);
    EXPECT_EQ(pass(), networkQ);
    EXPECT_EQ(pass(), networkQ);
    EXPECT_EQ(pass(), dspQ);
    EXPECT_EQ(pass(), runTableQ);
    EXPECT_EQ(pass(), nullptr);
}

TEST_F(MainLoopTest, SystemEngineAtomsOfOtherTypesGoToTheBoard) {
    uint32_t* busWrite = makeMSEWriteAtom(0, nullptr);
    dispatchAtom(systemQ, busWrite);
    EXPECT_EQ(pass(), systemQ);
    uint32_t* forwarded = getAtom(dspQ);
    EXPECT_EQ(forwarded, busWrite);
    bFree(forwarded);
}

TEST_F(MainLoopTest, ADeepBoardRingHoldsBackWhatWouldPushMoreButNotTheReplies) {
    // Half the ring towards the board waits: the main task must keep reading
    // the board's replies and leave what would push more atoms to the board.
    fillBoardRingHalfway();
    uint32_t* busWrite = makeMSEWriteAtom(0, nullptr);
    dispatchAtom(systemQ, busWrite);
    dispatchAtom(networkQ, atomOfType(replyType(ePing)));
    dispatchAtom(runTableQ, atomOfType(eTypeCommand));
    dispatchAtom(dspQ, atomOfType(replyType(ePing)));
    EXPECT_EQ(pass(), dspQ);
    EXPECT_EQ(pass(), nullptr);
    EXPECT_TRUE(dataAvail(systemQ));
    EXPECT_TRUE(dataAvail(networkQ));
    EXPECT_TRUE(dataAvail(runTableQ));
    const int retry = waitTicks();
    EXPECT_GT(retry, 0) << "held-back atoms are looked at again without a give";
    EXPECT_LT(retry, kTicksPerSecond);

    boardTakes(2);
    EXPECT_EQ(pass(), systemQ);
    EXPECT_EQ(pass(), networkQ);
    EXPECT_EQ(pass(), runTableQ);
    EXPECT_EQ(waitTicks(), WAIT_FOREVER);
    boardTakes(pushDepth(dspQ));
}

TEST_F(MainLoopTest, AtomsQueuedByReadersAreServedInAsManyPassesWithoutAnotherEvent) {
    // The readers' gives were taken by passes that could serve nothing while
    // the board's ring was deep; when it drains, nothing gives again.
    constexpr int kAtoms = 5;
    fillBoardRingHalfway();
    for (int i = 0; i < kAtoms; ++i)
        fromReader(atomOfType(replyType(ePing)));
    for (int i = 0; i < kAtoms; ++i)
        EXPECT_EQ(step(), nullptr);
    EXPECT_EQ(semTake(GlobalEventSem, NO_WAIT), -1) << "every give was spent";
    boardTakes(pushDepth(dspQ));

    for (int i = 0; i < kAtoms; ++i) {
        ASSERT_EQ(waitTicks(), NO_WAIT) << "the main task would sleep with atom " << i << " queued";
        EXPECT_EQ(step(), networkQ);
    }
    EXPECT_FALSE(dataAvail(networkQ));
    EXPECT_EQ(waitTicks(), WAIT_FOREVER);
}

} // namespace mainLoopTest
