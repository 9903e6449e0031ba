// The run table's lists: filing by run time, the baseline at the head,
// deleting, arming, and the saved states with their bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "atomMakers.h"
#include "parameterBlock.h"
#include "runTable.h"
#include "runTableTestSupport.h"
#include "systemEngine.h"
#include "trace.h"
#include "waitScale.h"

namespace runTableTest {

class RunTableTest : public ::testing::Test {
  protected:
    // The copy's pauses are the server's seconds.
    const ScopedWaitScale waits_{kFastWaits};
    void SetUp() override {
        resetRunTable();
        g_InstrumentState.publishedRunState = kRunStateReady;
    }
    void TearDown() override {
        g_InstrumentState.publishedRunState = kRunStateNotReady;
        resetRunTable();
    }
    static std::vector<Entry> waiting() { return entriesOf(g_runTableList); }
};

TEST_F(RunTableTest, TimedAtomsAreFiledInRunTimeOrderAndAnEqualTimeReplacesItsEntry) {
    addToRunTable(timedAtom(0.0f, 1));
    for (const auto& [t, tag] : {std::pair{5.0f, 2}, {2.0f, 3}, {8.0f, 4}})
        addToRunTable(timedAtom(t, tag));
    const int replacements = traceLinesWith("Parm atom replacement.");
    addToRunTable(timedAtom(2.0f, 99));
    EXPECT_EQ(traceLinesWith("Parm atom replacement.") - replacements, 1);
    const std::vector<Entry> expected = {{0.0f, 1}, {2.0f, 99}, {5.0f, 2}, {8.0f, 4}};
    EXPECT_EQ(waiting(), expected);
    EXPECT_EQ(g_nodeCount, 4);
    EXPECT_EQ(g_runTableCopy, nullptr) << "the copy is rebuilt only while running";
}

TEST_F(RunTableTest, ImmediateAtomReplacesTheBaselineOrGoesInFrontOfATimedHead) {
    addToRunTable(timedAtom(0.0f, 1));
    addToRunTable(timedAtom(3.0f, 2));
    addToRunTable(timedAtom(0.0f, 5));
    std::vector<Entry> expected = {{0.0f, 5}, {3.0f, 2}};
    EXPECT_EQ(waiting(), expected);

    resetRunTable();
    addToRunTable(timedAtom(3.0f, 2));
    const int errors = traceLinesWith("First parm atom in run table is not immediate!");
    addToRunTable(timedAtom(0.0f, 6));
    EXPECT_EQ(traceLinesWith("First parm atom in run table is not immediate!") - errors, 1);
    expected = {{0.0f, 6}, {3.0f, 2}};
    EXPECT_EQ(waiting(), expected);
}

TEST_F(RunTableTest, NegativeRunTimeNeverPassesTheBaseline) {
    addToRunTable(timedAtom(0.0f, 1));
    addToRunTable(timedAtom(4.0f, 2));
    addToRunTable(timedAtom(-3.0f, 3));
    const std::vector<Entry> expected = {{0.0f, 1}, {-3.0f, 3}, {4.0f, 2}};
    EXPECT_EQ(waiting(), expected);
}

TEST_F(RunTableTest, DeleteKeepsOnlyTheBaselineAndDropsTheArmedCopy) {
    g_InstrumentState.publishedRunState = kRunStateRunning;
    addToRunTable(timedAtom(0.0f, 1));
    addToRunTable(timedAtom(4.0f, 2));
    ASSERT_EQ(entriesOf(g_runTableCopy).size(), 2u);
    deleteRunTable();
    const std::vector<Entry> expected = {{0.0f, 1}};
    EXPECT_EQ(waiting(), expected);
    EXPECT_EQ(g_runTableCopy, nullptr);
    EXPECT_EQ(g_nodeCount, 1);
}

TEST_F(RunTableTest, FilingWhileRunningRebuildsTheArmedCopyAsADeepCopy) {
    addToRunTable(timedAtom(0.0f, 1));
    addToRunTable(timedAtom(4.0f, 2));
    g_InstrumentState.publishedRunState = kRunStateRunning;
    addToRunTable(timedAtom(6.0f, 3));
    EXPECT_EQ(entriesOf(g_runTableCopy), waiting());
    EXPECT_NE(g_runTableCopy->item, g_runTableList->item);
    EXPECT_EQ(g_nodeCount, 6);
}

TEST_F(RunTableTest, ArmingReplacesTheCopyWithTheWaitingList) {
    addToRunTable(timedAtom(0.0f, 1));
    addToRunTable(timedAtom(4.0f, 2));
    const double started = linuxTime();
    prepareRunTable();
    EXPECT_GE(linuxTime() - started, 1.9); // two pauses of a second around the copy
    EXPECT_EQ(entriesOf(g_runTableCopy), waiting());
    addToRunTable(timedAtom(9.0f, 3));
    EXPECT_EQ(entriesOf(g_runTableCopy).size(), 2u) << "not running: the copy stays";
}

TEST_F(RunTableTest, SavedStatesAreIndexedFoundAndClearedUpToAnIndex) {
    for (int tag : {10, 11, 12})
        saveOldParmAtom(timedAtom(0.0f, tag));
    EXPECT_EQ(getNextParmIndex(), 3);
    ASSERT_NE(findOldParmByIndex(1), nullptr);
    EXPECT_EQ(blockInt(findOldParmByIndex(1) + kParmSetpointWord, e_period_tag), 11);
    EXPECT_EQ(findOldParmByIndex(7), nullptr);
    clearOldParmsToIndex(7); // not saved: nothing changes
    EXPECT_EQ(savedParmStateCount(), 3);
    clearOldParmsToIndex(2);
    EXPECT_EQ(savedParmStateCount(), 1);
    EXPECT_EQ(findOldParmByIndex(1), nullptr);
    EXPECT_NE(findOldParmByIndex(2), nullptr);
    EXPECT_EQ(g_nodeCount, 1);

    std::vector<uint32_t> readbacks(kBlockWords, 0);
    setBlockFloat(readbacks.data(), e_roughVac, 1.5f);
    updateReadbacks(readbacks.data());
    EXPECT_EQ(blockFloat(findOldParmByIndex(2) + kParmReadbackWord, e_roughVac), 1.5f);
}

TEST_F(RunTableTest, SavedStatesStayBoundedWhileNoDataClearsThem) {
    const int saves = kMaxSavedParmStates + 5;
    for (int i = 0; i < saves; ++i)
        saveOldParmAtom(timedAtom(0.0f, i));
    EXPECT_EQ(savedParmStateCount(), kMaxSavedParmStates);
    EXPECT_EQ(g_nodeCount, kMaxSavedParmStates);
    EXPECT_EQ(findOldParmByIndex(4), nullptr);
    EXPECT_NE(findOldParmByIndex(5), nullptr);
    EXPECT_NE(findOldParmByIndex(saves - 1), nullptr);
    EXPECT_EQ(getNextParmIndex(), saves);
}

// The saved states' blocks are reused in turn: through three rounds of the
// bound, with clears between, every state found holds its own words, and a
// state of another length is kept as it came.
TEST_F(RunTableTest, SavedStatesKeepTheirOwnWordsThroughRoundsOfTheBound) {
    const auto tagOf = [](int index) { return 7 * index + 3; };
    const auto check = [&](int newest) {
        int found = 0;
        for (int index = 0; index <= newest; ++index)
            if (const uint32_t* state = findOldParmByIndex(index)) {
                ++found;
                ASSERT_EQ(blockInt(state + kParmSetpointWord, e_period_tag), tagOf(index)) << index;
            }
        EXPECT_EQ(found, savedParmStateCount());
    };
    const int saves = 3 * kMaxSavedParmStates + 17;
    int lastClear = 0;
    for (int index = 0; index < saves; ++index) {
        uint32_t* state = timedAtom(0.0f, tagOf(index));
        if (index % 101 == 5) {
            uint32_t header[kAtomHeaderWords] = {};
            header[CAtom::ulLen] = kParmAtomWords + 8;
            uint32_t* longer = allocateAtom(header);
            std::memcpy(longer + kAtomHeaderWords, state + kAtomHeaderWords,
                        (kParmAtomWords - kAtomHeaderWords) * 4);
            longer[CAtom::ulLen] = kParmAtomWords + 8;
            bFree(state);
            state = longer;
        }
        saveOldParmAtom(state);
        if (index % 613 == 600) {
            clearOldParmsToIndex(index - 3); // data came: all but the newest four go
            lastClear = index;
        }
        if (index % 997 == 0)
            check(index);
    }
    check(saves - 1);
    EXPECT_EQ(savedParmStateCount(), 4 + (saves - 1) - lastClear);
    EXPECT_EQ(g_nodeCount, savedParmStateCount());
    resetRunTable();
    saveOldParmAtom(timedAtom(0.0f, tagOf(0)));
    check(0);
}

TEST(RunTimeOrder, ComparesAsFloatsAndANaNComesLast) {
    struct Case {
        float a, b;
        int expected;
    };
    const Case cases[] = {{1.0f, 2.0f, -1},
                          {2.0f, 2.0f, 0},
                          {3.0f, 2.0f, 1},
                          {std::nanf(""), 2.0f, 1},
                          {2.0f, std::nanf(""), 1}};
    for (const Case& c : cases) {
        uint32_t* a = timedAtom(c.a, 0);
        uint32_t* b = timedAtom(c.b, 0);
        EXPECT_EQ(compareByRunTime(a, b), c.expected) << c.a << " vs " << c.b;
        bFree(a);
        bFree(b);
    }
}

} // namespace runTableTest
