// The library's settings from its environment: each usable value taken, each
// unusable one named and its default kept.
#include <gtest/gtest.h>

#include <string>

#include "sarnwickSettings.h"
#include "scopedSetting.h"

namespace {

struct NumberCase {
    const char* value;
    bool usable;
    double expected; // when usable
};

TEST(SarnwickSettingsTest, WaitScaleAndPullAgeTakeOnlyPositiveFiniteNumbersInTheirRange) {
    const NumberCase scales[] = {
        {"10", true, 10.0}, {"0.5", true, 0.5}, {"100", true, 100.0}, {"0", false, 0},
        {"-2", false, 0},   {"101", false, 0},  {"nan", false, 0},    {"1e400", false, 0},
        {"3x", false, 0},   {" ", false, 0},
    };
    for (const auto& c : scales) {
        ScopedSetting scale(kSarnwickWaitScaleVariable, c.value);
        std::string problems;
        const SarnwickSettings s = sarnwickSettingsFromEnvironment(&problems);
        EXPECT_EQ(s.waitScale, c.usable ? c.expected : 1.0) << c.value;
        EXPECT_EQ(problems.find(kSarnwickWaitScaleVariable) != std::string::npos, !c.usable)
            << c.value << ": " << problems;
    }
    const NumberCase ages[] = {
        {"0.25", true, 0.25}, {"3600", true, 3600.0}, {"3601", false, 0},
        {"0", false, 0},      {"inf", false, 0},
    };
    for (const auto& c : ages) {
        ScopedSetting age(kSarnwickPullAgeVariable, c.value);
        std::string problems;
        const SarnwickSettings s = sarnwickSettingsFromEnvironment(&problems);
        EXPECT_EQ(s.pullAgeSeconds, c.usable ? c.expected : kSarnwickDefaultPullAgeSeconds)
            << c.value;
        EXPECT_EQ(problems.empty(), c.usable) << c.value << ": " << problems;
    }
    ScopedSetting unset(kSarnwickWaitScaleVariable, nullptr);
    std::string problems;
    EXPECT_EQ(sarnwickSettingsFromEnvironment(&problems).waitScale, 1.0);
    EXPECT_EQ(problems, "");
}

} // namespace
