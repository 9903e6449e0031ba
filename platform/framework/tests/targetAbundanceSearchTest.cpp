// The direct library's abundance bisection on made-up instruments: where the
// band is reachable it ends in it, either direction of the setting; where it
// is not it answers the best setting under the maximum, or NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "targetAbundanceSearch.h"

namespace {

struct Case {
    const char* name;
    bool lowerToReduce;
    double (*abundance)(float setting);
    bool inBand; // the answer's abundance lies in [40000, 60000]
    bool none;   // NaN
};

double rising(float s) {
    return 1000.0 * s;
}
double falling(float s) {
    return 1000.0 * (180.0 - s);
}
double alwaysAbove(float) {
    return 1e9;
}
double alwaysBelow(float s) {
    return 10.0 * s;
}

TEST(TargetAbundanceSearch, EndsInTheBandOrAnswersTheBestUnderTheMaximum) {
    const Case cases[] = {
        {"rising, lower reduces", true, rising, true, false},
        {"falling, higher reduces", false, falling, true, false},
        {"never under the maximum", true, alwaysAbove, false, true},
        {"never up to the minimum", true, alwaysBelow, false, false},
    };
    for (const Case& c : cases) {
        std::vector<float> settings;
        const float found = bisectForTargetAbundance(
            [&](float s) -> std::optional<double> {
                settings.push_back(s);
                EXPECT_GE(s, 20.0f) << c.name;
                EXPECT_LE(s, 160.0f) << c.name;
                return c.abundance(s);
            },
            40000.0f, 60000.0f, 0.1f, 20.0f, 160.0f, c.lowerToReduce);
        EXPECT_LE(settings.size(), 12u) << c.name; // log2(140 / 0.1) steps at most
        if (c.none) {
            EXPECT_TRUE(std::isnan(found)) << c.name;
            continue;
        }
        ASSERT_FALSE(std::isnan(found)) << c.name;
        const double ab = c.abundance(found);
        EXPECT_LE(ab, 60000.0) << c.name;
        if (c.inBand)
            EXPECT_GE(ab, 40000.0) << c.name;
        else // the highest abundance measured under the maximum: the top of the range
            EXPECT_GT(found, 159.0f) << c.name;
    }
}

TEST(TargetAbundanceSearch, AFailedMeasurementOrBadRangeAnswersNaN) {
    int calls = 0;
    const float failed = bisectForTargetAbundance(
        [&](float) -> std::optional<double> {
            ++calls;
            return std::nullopt;
        },
        1.0f, 2.0f, 0.1f, 20.0f, 160.0f, true);
    EXPECT_TRUE(std::isnan(failed));
    EXPECT_EQ(calls, 1);
    const auto never = [](float) -> std::optional<double> {
        ADD_FAILURE() << "measured";
        return 0.0;
    };
    EXPECT_TRUE(std::isnan(bisectForTargetAbundance(never, 1.0f, 2.0f, 0.0f, 20.0f, 160.0f, true)));
    EXPECT_TRUE(std::isnan(bisectForTargetAbundance(never, 1.0f, 2.0f, 0.1f, NAN, 160.0f, true)));
}

} // namespace
