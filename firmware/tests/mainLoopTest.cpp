#include <gtest/gtest.h>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "trace.h"
#include "velmond.h"

namespace {

class MainLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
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

TEST_F(MainLoopTest, ADeepBoardRingHoldsClientAndRunTableAtomsBackButNotTheReplies) {
    // Half the ring towards the board waits: the main task must keep reading
    // the board's replies and leave what would push more DSP sets.
    for (int i = 0; i < kAtomRingSlots / 2; ++i)
        dspQAtomPush(dspQ, makeMSEWriteAtom(0, nullptr));
    dispatchAtom(networkQ, atomOfType(replyType(ePing)));
    dispatchAtom(runTableQ, atomOfType(eTypeCommand));
    dispatchAtom(dspQ, atomOfType(replyType(ePing)));
    EXPECT_EQ(pass(), dspQ);
    EXPECT_EQ(pass(), nullptr);
    EXPECT_TRUE(dataAvail(networkQ));
    EXPECT_TRUE(dataAvail(runTableQ));

    bFree(getAtom(dspQ)); // the board took one set
    EXPECT_EQ(pass(), networkQ);
    EXPECT_EQ(pass(), runTableQ);
    while (pushDepth(dspQ) > 0)
        bFree(getAtom(dspQ));
}

} // namespace
