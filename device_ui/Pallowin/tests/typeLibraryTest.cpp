// The enumerations of the type library TOFGlobals through their member tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>

#include "TOFGlobals.h"

namespace {

int32_t valueOf(std::span<const TypeLibMember> members, std::string_view name) {
    const auto it = std::find_if(members.begin(), members.end(),
                                 [&](const TypeLibMember& m) { return m.name == name; });
    EXPECT_NE(it, members.end()) << name;
    return it == members.end() ? INT32_MIN : it->value;
}

TEST(TOFGlobalsTypeLibrary, AliasesAndRepeatedNamesResolveWithinTheirEnumeration) {
    const struct {
        std::span<const TypeLibMember> members;
        const char* name;
        int32_t value;
    } cases[] = {
        {SetpointIndexes::members, "eHexDC", 50},
        {SetpointIndexes::members, "eLens0Skim2", 50},
        {SetpointIndexes::members, "ePusher", 63},
        {SetpointIndexes::members, "eVPulse", 63},
        {SetpointIndexes::members, "eGasTemp", 11},
        {SetpointIndexes::members, "MaxSetpointIdx", 201},
        {SetpointIndexes::members, "ePusherOffset", 201},
        {SetpointIndexes::members, "ePreAmpOffset4GHzHighRes", 184},
        {SetpointIndexes::members, "eFunnelDC", 187},
        {ActualIndexes::members, "eSheathGasTemp", 1},
        {ActualIndexes::members, "eVapor", 1},
        {ActualIndexes::members, "eGasTemp", 0},
        {ActualIndexes::members, "MaxSetpointIdx", 40},
        {MSOptionsEnum::members, "Count", 15},
        {MSOptionsEnum::members, "MSOption_IonBeamCompressor", 15},
        {MSOptionsEnum::members, "MSOption_IonFunnel", 13},
        {PeakCalculationtype::members, "abund", 5},
        {SamplingRateSetpoint::members, "SamplingRateSetpoint_1GHz", 1},
        {enumSlicerPositions::members, "NarrowSlicer_LastPos", 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueOf(c.members, c.name), c.value) << c.name;
    static_assert(SetpointIndexes::eHexDC == SetpointIndexes::eLens0Skim2);
    static_assert(ActualIndexes::eGasTemp == 0 && SetpointIndexes::eGasTemp == 11);
}

TEST(TOFGlobalsTypeLibrary, IndexEnumerationsHaveTheirMemberCountsAndNoHoles) {
    EXPECT_EQ(std::size(SetpointIndexes::members), 211u);
    EXPECT_EQ(std::size(ActualIndexes::members), 43u);
    std::set<int32_t> setpoints;
    for (const TypeLibMember& m : SetpointIndexes::members)
        setpoints.insert(m.value);
    EXPECT_EQ(setpoints.size(), 202u); // 0 to 201, each at least once
    EXPECT_EQ(*setpoints.rbegin(), 201);
}

TEST(TOFGlobalsTypeLibrary, RampStatusHasNoMemberFromMinus13ToMinus20) {
    std::set<int32_t> values;
    for (const TypeLibMember& m : RampStatusEnum::members)
        values.insert(m.value);
    for (int32_t v = -20; v <= -13; ++v)
        EXPECT_EQ(values.count(v), 0u) << v;
    EXPECT_EQ(values, (std::set<int32_t>{-23, -22, -21, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3,
                                         -2, -1, 0, 1, 2}));
}

} // namespace
