// The setpoint table and its two conversions: the stored rows, the rounding
// to each row's decimals (halves to even), the option values' floor and the
// errors of rows and results outside their ranges.
#include <gtest/gtest.h>

#include <stdexcept>

#include "setpointTable.h"

namespace {

SetpointTable built() {
    SetpointTable t;
    t.build();
    return t;
}

TEST(SetpointTableTest, ReversedRangesAreSwappedAndDefaultsStored) {
    const SetpointTable t = built();
    for (int row : {56, 59}) {
        EXPECT_EQ(t.minimum(row), 0) << row;
        EXPECT_EQ(t.maximum(row), 210) << row;
    }
    for (int row = 19; row <= 22; ++row) {
        EXPECT_EQ(t.minimum(row), 0);
        EXPECT_EQ(t.maximum(row), 4095);
        EXPECT_EQ(t.step(row), 1);
        EXPECT_EQ(t.defaultValue(row), 2048);
    }
    EXPECT_EQ(t.defaultValue(12), -100);
    EXPECT_EQ(t.names[12], "Ion Focus");
    EXPECT_EQ(t.decimals(23), -1);
    EXPECT_EQ(t.boxMap[62], 62);
    EXPECT_EQ(t.boxMap[63], 0);
    // Offset groups: Fragmentor in both, Ion Focus only in the TOF group.
    EXPECT_EQ(t.offsetGroups[4][0] + t.offsetGroups[4][1], 2);
    EXPECT_EQ(t.offsetGroups[12][0], 1);
    EXPECT_EQ(t.offsetGroups[12][1], 0);
    EXPECT_EQ(t.range[65][kScale], 1);
    EXPECT_EQ(t.range[66][kScale], 0);
}

TEST(SetpointTableTest, ConversionsRoundToTheRowsDecimals) {
    const SetpointTable t = built();
    struct Case {
        int row;
        float value;
        float toUser;
        float toMachine;
    };
    const Case cases[] = {
        {2, 20.04f, 20.0f, 20.0f},   // Nebulizer, one decimal
        {2, 20.06f, 20.1f, 20.1f},
        {4, 214.5f, 214.0f, 214.0f}, // Fragmentor, none: halves to even
        {4, 215.5f, 216.0f, 216.0f},
        {23, 37.26f, 37.3f, 37.3f},  // QuadDC, decimals -1
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(convertMachineToUser(t, c.row, c.value), c.toUser) << c.row << " " << c.value;
        EXPECT_FLOAT_EQ(convertUserToMachine(t, c.row, c.value), c.toMachine)
            << c.row << " " << c.value;
    }
}

TEST(SetpointTableTest, OptionValuesTakeTheirFloorWithoutTheTable) {
    const SetpointTable empty; // never built: the options need no row
    for (int16_t row : {kCdsIndex, kStreamIndex, kCellGasIndex, kBinWidthIndex}) {
        EXPECT_EQ(convertUserToMachine(empty, row, 2.9f), 2.0f);
        EXPECT_EQ(convertUserToMachine(empty, row, -0.5f), -1.0f);
    }
}

TEST(SetpointTableTest, ScaledRowsAndErrors) {
    SetpointTable t = built();
    t.range[5][kScale] = 2; // display = 2 x instrument + 10
    t.range[5][kOffset] = 10;
    EXPECT_FLOAT_EQ(convertMachineToUser(t, 5, 3.04f), 16.1f);
    EXPECT_FLOAT_EQ(convertUserToMachine(t, 5, 16.1f), 3.05f); // one decimal more
    t.range[4][kScale] = 0.001; // decimals 0: an integer result
    EXPECT_EQ(convertUserToMachine(t, 4, 30.0f), 30000.0f);
    EXPECT_THROW(convertUserToMachine(t, 4, 40.0f), std::overflow_error);
    EXPECT_THROW(convertMachineToUser(t, 69, 1.0f), std::out_of_range);
    EXPECT_THROW(convertUserToMachine(t, -1, 1.0f), std::out_of_range);
}

TEST(SetpointTableTest, RoundHalfEven) {
    EXPECT_EQ(roundHalfEven(2.5, 0), 2);
    EXPECT_EQ(roundHalfEven(3.5, 0), 4);
    EXPECT_EQ(roundHalfEven(-2.5, 0), -2);
    EXPECT_DOUBLE_EQ(roundHalfEven(0.125, 2), 0.12);
}

} // namespace
