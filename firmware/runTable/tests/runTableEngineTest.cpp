// The run-table engine one pass at a time: activations while RUNNING, the
// baseline after a run or a recovery, and the shutdown sets on falling to
// NOT READY, each handed to the main task through the run-table queue.
#include <gtest/gtest.h>

#include <cstring>

#include "atomMakers.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "runTable.h"
#include "runTableTestSupport.h"
#include "systemEngine.h"
#include "trace.h"
#include "waitScale.h"

namespace runTableEngineTest {

class RunTableEngineTest : public ::testing::Test {
  protected:
    // Entry times and waits are the server's seconds, held to windows.
    const ScopedWaitScale waits_{kMeasuredWaits};
    void SetUp() override {
        if (parmSem < 0)
            parmSem = semCCreate(0, 1);
        resetRunTable();
        queue = freshRunTableQueue();
        publish(kRunStateNotReady);
        // The current setpoints that shutdown sets are made of.
        bFree(g_parmAtomSetpoint);
        g_parmAtomSetpoint = newParameterAtom();
        uint32_t* block = g_parmAtomSetpoint + kParmSetpointWord;
        setBlockFloat(block, e_vLiner, -1000.0f);
        setBlockFloat(block, e_vaporizer, 300.0f);
        setBlockFloat(block, e_esCap, 3500.0f);
    }
    void TearDown() override {
        for (uint32_t* a : handedOver(queue))
            bFree(a);
        publish(kRunStateNotReady);
        resetRunTable();
    }
    static void publish(int state, std::initializer_list<int> faults = {}) {
        g_InstrumentState.publishedRunState = state;
        std::memset(g_InstrumentState.publishedFaultRegs, 0,
                    sizeof g_InstrumentState.publishedFaultRegs);
        for (int f : faults)
            g_InstrumentState.publishedFaultRegs[f / 32] |= 1u << (f % 32);
    }
    // One pass at each state, returning what was handed over.
    std::vector<uint32_t*> passAt(int state, std::initializer_list<int> faults = {}) {
        publish(state, faults);
        runTableEnginePass(&engine, queue);
        return handedOver(queue);
    }
    static void release(std::vector<uint32_t*>& atoms) {
        for (uint32_t* a : atoms)
            bFree(a);
        atoms.clear();
    }
    atomQStruct* queue = nullptr;
    runTableEngineState engine;
};

TEST_F(RunTableEngineTest, OnlyTheLastDueEntryIsSentAndAFilingWhileRunningResendsIt) {
    addToRunTable(timedAtom(0.0f, 1));
    for (const auto& [t, tag] : {std::pair{0.5f, 2}, {1.0f, 3}, {1.5f, 4}, {100.0f, 5}})
        addToRunTable(timedAtom(t, tag));
    resetRunTime();
    prepareRunTable(); // two seconds: the first three entries are due
    engine.previousState = kRunStateArmed;

    std::vector<uint32_t*> sent = passAt(kRunStateRunning);
    EXPECT_TRUE(sent.empty()) << "the baseline is in force and is dropped";
    const int stale = traceLinesWith("Stale parm atom in run table!");
    sent = passAt(kRunStateRunning);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(traceLinesWith("Stale parm atom in run table!") - stale, 2);
    EXPECT_EQ(blockInt(sent[0] + kParmSetpointWord, e_period_tag), 4);
    EXPECT_EQ(sent[0][CAtom::ulSrc], static_cast<uint32_t>(kSrcRunTable));
    EXPECT_EQ(parmAtomRunTime(sent[0]), 0.0f);
    EXPECT_EQ(engine.wait, 0.0f);
    release(sent);

    sent = passAt(kRunStateRunning);
    EXPECT_TRUE(sent.empty());
    EXPECT_GT(engine.wait, 90.0f); // seconds to go, taken as ticks
    EXPECT_LT(engine.wait, 99.0f);

    // The copy is rebuilt from the whole list: the last due entry goes again.
    addToRunTable(timedAtom(50.0f, 6));
    EXPECT_TRUE(passAt(kRunStateRunning).empty());
    sent = passAt(kRunStateRunning);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(blockInt(sent[0] + kParmSetpointWord, e_period_tag), 4);
    release(sent);
}

TEST_F(RunTableEngineTest, BaselineGoesOutAfterARunAndARecoveryButNotAfterAnArmedRun) {
    addToRunTable(timedAtom(0.0f, 7));
    struct Step {
        const char* name;
        int state;
        bool baseline;
    };
    const Step steps[] = {
        {"first READY after start-up (recovery)", kRunStateReady, true},
        {"still READY", kRunStateReady, false},
        {"armed", kRunStateArmed, false},
        {"READY after ARMED", kRunStateReady, false},
        {"running", kRunStateRunning, false},
        {"run complete", kRunStateReady, true},
    };
    for (const Step& s : steps) {
        std::vector<uint32_t*> sent = passAt(s.state);
        ASSERT_EQ(sent.size(), s.baseline ? 1u : 0u) << s.name;
        if (s.baseline) {
            EXPECT_EQ(sent[0][CAtom::ulSrc], static_cast<uint32_t>(kSrcRunTable)) << s.name;
            EXPECT_EQ(blockInt(sent[0] + kParmSetpointWord, e_period_tag), 7) << s.name;
            EXPECT_EQ(g_runTableCopy, nullptr) << s.name;
        }
        release(sent);
    }
    EXPECT_EQ(entriesOf(g_runTableList).size(), 1u) << "the baseline stays filed";

    resetRunTable();
    std::vector<uint32_t*> shutdown = passAt(kRunStateNotReady);
    EXPECT_EQ(shutdown.size(), 1u);
    release(shutdown);
    const int empty = traceLinesWith("Run table is empty!");
    EXPECT_TRUE(passAt(kRunStateReady).empty());
    EXPECT_EQ(traceLinesWith("Run table is empty!") - empty, 1);
}

TEST_F(RunTableEngineTest, FallingToNotReadySendsTheShutdownSetOfItsFaults) {
    struct Case {
        const char* name;
        std::vector<int> faults;
        bool sourceOnly;
    };
    const Case cases[] = {
        {"source door alone", {kSourceDoorFault}, true},
        {"source door and another fault", {kSourceDoorFault, 64}, false},
        {"another fault alone", {64}, false},
        {"no fault bit", {}, false},
    };
    for (const Case& c : cases) {
        engine = runTableEngineState{};
        passAt(kRunStateReady);
        publish(kRunStateNotReady);
        for (int f : c.faults)
            g_InstrumentState.publishedFaultRegs[f / 32] |= 1u << (f % 32);
        runTableEnginePass(&engine, queue);
        std::vector<uint32_t*> sent = handedOver(queue);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        const uint32_t* block = sent[0] + kParmSetpointWord;
        EXPECT_EQ(sent[0][CAtom::ulSrc], static_cast<uint32_t>(kSrcShutdown)) << c.name;
        EXPECT_EQ(blockFloat(block, e_vaporizer), 0.0f) << c.name;
        EXPECT_EQ(blockFloat(block, e_esCap), 0.0f) << c.name;
        EXPECT_EQ(blockFloat(block, e_vLiner), c.sourceOnly ? -1000.0f : 0.0f) << c.name;
        EXPECT_EQ(engine.sourceDoorMode, c.sourceOnly ? 1 : 0) << c.name;
        release(sent);
        std::vector<uint32_t*> again = passAt(kRunStateNotReady);
        EXPECT_TRUE(again.empty()) << c.name << ": sent once on the fall";
        release(again);
    }
}

TEST_F(RunTableEngineTest, ASecondFaultAfterADoorShutdownSendsTheFullSet) {
    passAt(kRunStateReady);
    std::vector<uint32_t*> sent = passAt(kRunStateNotReady, {kSourceDoorFault});
    ASSERT_EQ(sent.size(), 1u);
    release(sent);
    EXPECT_TRUE(passAt(kRunStateNotReady, {kSourceDoorFault}).empty()) << "still the door alone";
    sent = passAt(kRunStateNotReady, {kSourceDoorFault, 120});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(blockFloat(sent[0] + kParmSetpointWord, e_vLiner), 0.0f);
    EXPECT_EQ(engine.sourceDoorMode, 0);
    release(sent);
    EXPECT_TRUE(passAt(kRunStateNotReady, {kSourceDoorFault, 120}).empty());
}

TEST(FaultBits, NumbersOutsideTheWordsAreNeverSet) {
    uint32_t words[kFaultWords];
    std::memset(words, 0xFF, sizeof words);
    const std::pair<int, int> cases[] = {{-1, 0}, {0, 1}, {145, 1}, {255, 1}, {256, 0}};
    for (const auto& [fault, set] : cases)
        EXPECT_EQ(faultBitSet(fault, words), set) << fault;
    EXPECT_EQ(numFaultBits(words), 256);
    std::memset(words, 0, sizeof words);
    words[4] = 1u << 17;
    EXPECT_EQ(faultBitSet(kSourceDoorFault, words), 1);
    EXPECT_EQ(numFaultBits(words), 1);
}

} // namespace runTableEngineTest
