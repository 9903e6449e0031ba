// Stamping a cycle container with its experiment's values: the row-to-word
// mapping, the four blocks written, and the entries that write nothing.
#include <gtest/gtest.h>

#include "conversions.h"
#include "cycleTestSupport.h"
#include "parmEngine.h"
#include "trace.h"
#include "tuneCycle.h"

namespace cycleStampingTest {

class CycleStampingTest : public CycleTest {
  protected:
    void SetUp() override {
        CycleTest::SetUp();
        container.assign(kParmAtomWords, 0);
        g_tuneList = static_cast<tuneType*>(bMalloc(2 * sizeof(tuneType)));
        *g_tuneList = tuneType{};
        g_tuneList[1] = tuneType{};
        g_Experiment_tag = 2;
    }
    void entries(int experiment, const std::vector<std::pair<int, float>>& list) {
        for (size_t j = 0; j < list.size(); ++j) {
            g_tuneList[experiment].parmIndex[j] = list[j].first;
            g_tuneList[experiment].value[j] = list[j].second;
        }
    }
    void stamp(int n, int experiment = 0) {
        tuneParmsUpdate(container.data() + kParmSetpointWord, container.data() + kParmReadbackWord,
                        n, experiment);
    }
    // The word at a block index in the four blocks (container setpoint and
    // readback, current setpoint and readback).
    std::vector<uint32_t> fourWords(int index) const {
        return {container[kParmSetpointWord + index], container[kParmReadbackWord + index],
                g_parmAtomSetpoint[kParmSetpointWord + index],
                g_parmAtomReadback[kParmSetpointWord + index]};
    }
    bool blocksUntouched() const {
        for (int i = 0; i < kBlockWords; ++i)
            for (uint32_t w : fourWords(i))
                if (w != 0)
                    return false;
        return true;
    }
    Atom container;
};

TEST_F(CycleStampingTest, EachRowWritesItsWordIntoTheFourBlocks) {
    struct Case {
        int row;
        float value;
        int index;
        uint32_t word;
    };
    const Case cases[] = {
        {22, 512.25f, 22, floatToWord(512.25f)}, // a float word
        {57, 3.9f, 57, intToWord(3)},            // an integer field, truncated
        {55, -2.7f, 55, intToWord(-2)},
        {18, 30'000.0f, 18, floatToWord(32'000.0f)},  // mirrored about 31,000
        {18, -40'000.0f, 18, floatToWord(65'535.0f)}, // and held to the row's limits
        {66, 12.5f, 73, floatToWord(12.5f)},          // segment 0 of an eight-entry field
        {80, -70.0f, 185, floatToWord(-70.0f)},
        {85, 4.0f, 225, floatToWord(4.0f)},
        {97, 1.5f, 321, floatToWord(1.5f)},
        {99, 0.5f, 337, floatToWord(0.5f)},
    };
    for (const Case& c : cases) {
        entries(0, {{c.row, c.value}});
        stamp(1);
        for (uint32_t w : fourWords(c.index))
            EXPECT_EQ(w, c.word) << c.row;
    }
    // Only segment 0 of a field is written.
    for (int s = 1; s < 8; ++s)
        EXPECT_EQ(container[kParmSetpointWord + e_esCap + s], 0u);
}

TEST_F(CycleStampingTest, InvalidRowsAreTracedAndSkippedTheOthersWritten) {
    entries(0, {{10, 1.0f}, {100, 2.0f}, {-1, 3.0f}, {63, 4.0f}, {50, 5.0f}, {0, 6.0f}});
    TraceMark mark;
    stamp(6);
    for (const char* row : {"ParmID[10] Invalid!", "ParmID[100] Invalid!", "ParmID[-1] Invalid!",
                            "ParmID[63] Invalid!"})
        EXPECT_TRUE(mark.saw(row)) << row;
    EXPECT_FALSE(mark.saw("ParmID[0]"));
    for (uint32_t w : fourWords(e_valve_3))
        EXPECT_EQ(w, floatToWord(5.0f));
    for (int index : {10, 14, 30, 63, 64})
        for (uint32_t w : fourWords(index))
            EXPECT_EQ(w, 0u) << index;
    EXPECT_EQ(container[kParmSetpointWord + 0], 0u); // row 0 writes nothing
}

TEST_F(CycleStampingTest, TheLaterEntryOfARowWinsAndOnlyTheCountedEntriesAreWritten) {
    entries(1, {{22, 100.0f}, {22, 200.0f}, {24, 7.0f}});
    stamp(2, 1);
    EXPECT_EQ(fourWords(22)[0], floatToWord(200.0f));
    EXPECT_EQ(fourWords(24)[0], 0u);
}

TEST_F(CycleStampingTest, NothingIsWrittenWithoutEntriesARowOfTheCycleOrTheCurrentBlocks) {
    entries(0, {{22, 100.0f}});
    entries(1, {{22, 100.0f}});
    stamp(0);
    stamp(1, 2); // past the cycle's experiments
    stamp(1, -1);
    stamp(kMaxTuneParms + 1);
    EXPECT_TRUE(blocksUntouched());
    bFree(g_parmAtomReadback);
    g_parmAtomReadback = nullptr;
    TraceMark mark;
    stamp(1);
    EXPECT_TRUE(mark.saw("tuneParmsUpdate(): ERROR: No g_parmAtomReadback Atom."));
    EXPECT_EQ(container[kParmSetpointWord + 22], 0u);
}

} // namespace cycleStampingTest
