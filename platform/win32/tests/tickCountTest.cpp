#include <gtest/gtest.h>

#include "tickCount.h"

namespace {

TEST(TickCount, WrapsAt32BitsAndElapsedSpansTheWrap) {
    ManualClock clock((uint64_t{1} << 32) - 10);
    ScopedClock installed(clock);
    const DWORD before = GetTickCount();
    EXPECT_EQ(before, 0xFFFFFFF6u);
    clock.advance(25);
    const DWORD after = GetTickCount();
    EXPECT_EQ(after, 15u);
    EXPECT_EQ(tickElapsed(before, after), 25u);
    EXPECT_EQ(GetTickCount64(), (uint64_t{1} << 32) + 15);
}

TEST(TickCount, TheSteadyClockComesBackWhenTheTestClockGoes) {
    {
        ManualClock clock(5);
        ScopedClock installed(clock);
        EXPECT_EQ(GetTickCount64(), 5u);
    }
    const uint64_t a = GetTickCount64();
    const uint64_t b = GetTickCount64();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 5u);
}

} // namespace
