// The spectrum parser's window arithmetic: the nearest point of a mass axis
// against a brute-force search, sample index to flight time, percent windows
// and the abundance copy the peak finder takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "spectra/peakWindows.h"

namespace {

// The nearest point by looking at every point: the first of the closest.
int32_t bruteForceNearest(const std::vector<double>& axis, double mass) {
    if (axis.empty() || !(mass >= axis.front() && mass <= axis.back()))
        return kNoMassIndex;
    int32_t best = 0;
    for (size_t i = 1; i < axis.size(); ++i)
        if (std::abs(axis[i] - mass) < std::abs(axis[best] - mass))
            best = static_cast<int32_t>(i);
    return best;
}

std::vector<double> randomAscendingAxis(std::mt19937& random, size_t points, bool duplicates) {
    std::uniform_real_distribution<double> step(0.0, 2.0);
    std::bernoulli_distribution repeat(0.2);
    std::vector<double> axis;
    double mass = std::uniform_real_distribution<double>(10.0, 100.0)(random);
    for (size_t i = 0; i < points; ++i) {
        axis.push_back(mass);
        if (!(duplicates && repeat(random)))
            mass += step(random) + 1e-6;
    }
    return axis;
}

} // namespace

TEST(NearestMassIndex, EqualsBruteForceOnRandomAscendingAxes) {
    std::mt19937 random(20121);
    for (int round = 0; round < 200; ++round) {
        const bool duplicates = round % 2 == 1;
        const std::vector<double> axis = randomAscendingAxis(random, 1 + round % 37, duplicates);
        std::vector<double> probes = axis; // every exact hit
        std::uniform_real_distribution<double> anywhere(axis.front() - 3.0, axis.back() + 3.0);
        for (int i = 0; i < 50; ++i)
            probes.push_back(anywhere(random));
        for (size_t i = 1; i < axis.size(); ++i)
            probes.push_back((axis[i - 1] + axis[i]) / 2.0); // ties between two points
        for (const double mass : probes)
            ASSERT_EQ(nearestMassIndex(axis, mass), bruteForceNearest(axis, mass))
                << "mass " << mass << " round " << round;
    }
}

TEST(NearestMassIndex, EdgeCases) {
    const std::vector<double> axis{100.0, 101.0, 102.0, 104.0};
    struct Case {
        double mass;
        int32_t index;
    };
    const Case cases[] = {
        {100.0, 0},   // exact hit on the first point
        {100.4, 0},   // between the first pair, nearer the first
        {100.6, 1},   // between the first pair, nearer the second
        {100.5, 0},   // a tie goes to the lower point
        {103.0, 2},   // a tie on an uneven gap
        {104.0, 3},   // exact hit on the last point
        {99.999, -1}, // below the axis
        {104.001, -1}, {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestMassIndex(axis, c.mass), c.index) << c.mass;
    EXPECT_EQ(nearestMassIndex({}, 100.0), kNoMassIndex);
    EXPECT_EQ(nearestMassIndex(std::vector<double>{50.0}, 50.0), 0);
    EXPECT_EQ(nearestMassIndex(std::vector<double>{50.0}, 50.1), kNoMassIndex);
}

TEST(SampleIndexToTime, FractionalIndexAtHalfNanosecondBins) {
    EXPECT_DOUBLE_EQ(sampleIndexToTimeNs(100.5, 5000.0, 5e-10 * 1e9), 5050.25);
    EXPECT_DOUBLE_EQ(sampleIndexToTimeNs(-1.0, 5000.0, 0.5), 4999.5);
}

TEST(PercentTimeWindow, SpansThePercentageOnEitherSide) {
    const TimeWindow window = percentTimeWindow(20000.0, 0.05);
    EXPECT_DOUBLE_EQ(window.low, 19990.0);
    EXPECT_DOUBLE_EQ(window.high, 20010.0);
}

TEST(AbundancesForPeakFinder, CopiesIntegersAndRoundsRealsHalfToEven) {
    SafeArray ints = SafeArray::vector(VT_I4, 4);
    const int32_t values[] = {5, -2, 9, 7};
    std::copy(std::begin(values), std::end(values), ints.data<int32_t>().begin());
    double largest = 0.0;
    const SafeArray copy = abundancesForPeakFinder(Variant(ints), &largest);
    EXPECT_EQ(copy, ints);
    EXPECT_EQ(largest, 9.0);

    SafeArray reals = SafeArray::vector(VT_R8, 5, 1);
    const double realValues[] = {2.5, 3.5, -2.5, 0.49, 7.0};
    std::copy(std::begin(realValues), std::end(realValues), reals.data<double>().begin());
    const SafeArray rounded = abundancesForPeakFinder(Variant(reals), &largest);
    int32_t lower = -1;
    rounded.lowerBound(1, &lower);
    EXPECT_EQ(lower, 0); // indexed from 0 whatever the source's bounds
    const std::span<const int32_t> r = rounded.data<int32_t>();
    EXPECT_EQ(std::vector<int32_t>(r.begin(), r.end()), (std::vector<int32_t>{2, 4, -2, 0, 7}));
    EXPECT_EQ(largest, 7.0);
}

TEST(AbundancesForPeakFinder, RefusesOverflowAndNonArrays) {
    SafeArray big = SafeArray::vector(VT_R8, 2);
    big.data<double>()[1] = 3e9;
    try {
        abundancesForPeakFinder(Variant(big), nullptr);
        FAIL() << "no overflow";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), kVbErrorOverflow);
    }
    for (const Variant& notArray : {Variant(), Variant(5.0)}) {
        try {
            abundancesForPeakFinder(notArray, nullptr);
            FAIL() << "no type mismatch";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), kVbErrorTypeMismatch);
        }
    }
}
