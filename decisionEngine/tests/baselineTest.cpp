// The baseline unit in its long and double forms, and the TOF finder's fast
// summary (its blocks of counts, in either width of vector lanes, against
// one ordered pass), estimated baseline and noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "peakFinding/baseline.h"
#include "peakFinding/baselineCore.h"
#include "peakFinding/tofPfBaseline.h"

namespace baselineTest {

template <class T>
class BaselineForms : public ::testing::Test {};
using Forms = ::testing::Types<long, double>;
TYPED_TEST_SUITE(BaselineForms, Forms);

template <class T>
std::vector<T> values(std::initializer_list<double> v) {
    std::vector<T> out;
    for (double x : v)
        out.push_back(static_cast<T>(x));
    return out;
}

TEST(Baseline, ScaleNoiseAboveABaselineOfTen) {
    EXPECT_DOUBLE_EQ(ScaleNoise(6.0, 20.0), 5.0);
    EXPECT_DOUBLE_EQ(ScaleNoise(6.0, 10.0), 6.0);
}

TYPED_TEST(BaselineForms, FastBaselineIsTheMinimumWithTheFirstMaximum) {
    const auto d = values<TypeParam>({3, 1, 4, 4});
    double b = -1, lo = -1, hi = -1;
    long at = -1;
    EXPECT_EQ(FastBaseline(d.data(), 4, b, lo, hi, at), 0);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 4.0);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(FastBaseline(d.data(), 0, b, lo, hi, at), 1);
    EXPECT_EQ(hi, 0.0);
}

// The fast summary of counts goes block by block, in four lanes or, where
// the processor has them, eight; each must find what one ordered pass
// finds, wherever the largest count lies (in the first or a later block, in
// the short last block, more than once) and however long the spectrum is,
// also for counts at the ends of their range.
TEST(TofPfBaseline, FastSummaryOfCountsIsThatOfOneOrderedPass) {
    std::mt19937_64 random(41);
    const auto below = [&](uint64_t n) { return static_cast<long>(random() % n); };
    const TofPfBaseline<double, int> finder;
    for (long n : {1L, 2L, 255L, 256L, 257L, 511L, 512L, 1000L, 4096L, 262'144L}) {
        for (int k = 0; k < 20; ++k) {
            std::vector<int> y(static_cast<size_t>(n));
            for (int& v : y)
                v = 2000 + static_cast<int>(below(60)) - (k % 4 == 0 ? 3000 : 0);
            const int top = k % 5 == 4 ? INT_MAX : 9000 + static_cast<int>(below(3));
            for (int copies = static_cast<int>(below(4)); copies >= 0; --copies)
                y[static_cast<size_t>(k % 3 == 0 ? n - 1 - below(std::min(n, 40L)) : below(n))] =
                    top;
            if (k % 5 == 3)
                y[static_cast<size_t>(below(n))] = INT_MIN;
            int lo = y[0], hi = y[0];
            long at = 0;
            for (long i = 1; i < n; ++i) {
                lo = std::min(lo, y[static_cast<size_t>(i)]);
                if (y[static_cast<size_t>(i)] > hi) {
                    hi = y[static_cast<size_t>(i)];
                    at = i;
                }
            }
            S_SpecInfo info;
            ASSERT_EQ(finder.FastBaseline(100.0, 0.5, y.data(), n, info), kTofPfOk);
            EXPECT_EQ(info.MinY, lo) << n << " counts, spectrum " << k;
            EXPECT_EQ(info.Baseline, lo);
            EXPECT_EQ(info.MaxY, hi);
            EXPECT_EQ(info.XAtMaxY, 100.0 + 0.5 * static_cast<double>(at))
                << n << " counts, spectrum " << k;
            int blockLo = 0, blockHi = 0;
            EXPECT_EQ(baselineCore::countExtremes(y.data(), n, &blockLo, &blockHi), at);
            EXPECT_EQ(blockLo, lo);
            EXPECT_EQ(blockHi, hi);
#if defined(__x86_64__)
            if (__builtin_cpu_supports("avx2")) {
                blockLo = blockHi = 0;
                EXPECT_EQ(baselineCore::countExtremesWide(y.data(), n, &blockLo, &blockHi), at);
                EXPECT_EQ(blockLo, lo);
                EXPECT_EQ(blockHi, hi);
            }
#endif
        }
    }
}

TYPED_TEST(BaselineForms, RampTest) {
    std::vector<TypeParam> rising;
    for (int i = 1; i <= 200; ++i)
        rising.push_back(static_cast<TypeParam>(i));
    double b, lo, hi;
    long at;
    EXPECT_TRUE(FastBaselineIfRamp(rising.data(), 200, b, lo, hi, at));
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(hi, 200.0);
    EXPECT_EQ(at, 199);
    const auto twoFalls = values<TypeParam>({0, 5, 3, 2});
    EXPECT_FALSE(FastBaselineIfRamp(twoFalls.data(), 4, b, lo, hi, at));
    const auto zeros = values<TypeParam>({0, 0, 0});
    EXPECT_FALSE(FastBaselineIfRamp(zeros.data(), 3, b, lo, hi, at));
}

TYPED_TEST(BaselineForms, FillTreeShortensLongZeroRuns) {
    const auto d = values<TypeParam>({0, 0, 0, 0, 0, 7, 9});
    std::vector<TreeCell<TypeParam>> tree(8);
    long n = 7;
    double lo = -1, hi = -1;
    long at = -1;
    EXPECT_EQ(FillTree(d.data(), n, 2, tree.data(), lo, hi, at), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 9.0);
    EXPECT_EQ(at, 6);

    // In order through the tree: 0 (two counted), 7, 9.
    TreeCell<TypeParam>* cell = &tree[0];
    EXPECT_EQ(cell->count, 2);
    cell = NextHighest(cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->val, 7);
    cell = NextHighest(cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->val, 9);
    EXPECT_EQ(NextHighest(cell), nullptr);
    double sum = 0;
    EXPECT_EQ(SumTree(tree.data(), 1, 3, sum), 0);
    EXPECT_EQ(sum, 16.0);
    EXPECT_EQ(SumTree(tree.data(), 3, 6, sum), 1) << "ranks past the counted values";
    EXPECT_EQ(sum, 9.0) << "the partial sum";

    const auto single = values<TypeParam>({0, 0, 5, 0});
    n = 4;
    EXPECT_EQ(FillTree(single.data(), n, 2, tree.data(), lo, hi, at), 0);
    EXPECT_EQ(n, 0);
}

TYPED_TEST(BaselineForms, EstimateBaselineAveragesTheChosenRanks) {
    double b, lo, hi;
    long at;
    bool ramp = true;
    const auto d = values<TypeParam>({3, 1, 2, 2});
    EXPECT_EQ(EstimateBaseline(d.data(), 4, 0, 0.25, 0.5, b, lo, hi, at, ramp), 0);
    EXPECT_FALSE(ramp);
    EXPECT_EQ(b, 2.0);
    EXPECT_EQ(hi, 3.0);
    const auto r = values<TypeParam>({1, 2, 2, 3});
    EXPECT_EQ(EstimateBaseline(r.data(), 4, 0, 0.25, 0.5, b, lo, hi, at, ramp), 0);
    EXPECT_TRUE(ramp);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(EstimateBaseline(d.data(), 4, 0, -0.1, 0.5, b, lo, hi, at, ramp), 1);
    EXPECT_EQ(EstimateBaseline(d.data(), 4, 0, 0.25, 1.5, b, lo, hi, at, ramp), 1);
    EXPECT_EQ(EstimateBaseline(d.data(), 0, 0, 0.25, 0.5, b, lo, hi, at, ramp), 1);
    EXPECT_EQ(b, 0.0);
}

TYPED_TEST(BaselineForms, EstimateNoiseOverTheAcceptedChunks) {
    // Chunks of two around 10 are accepted, the chunk of 100s is not.
    const auto d = values<TypeParam>({9, 11, 9, 11, 100, 100, 11, 9});
    long n = 8;
    double baseline = 10.0;
    double noise = -1.0;
    EXPECT_EQ(EstimateNoise(d.data(), n, 2, 2, 0.5, baseline, noise), 0);
    EXPECT_EQ(n, 6);
    EXPECT_DOUBLE_EQ(baseline, 10.0);
    EXPECT_DOUBLE_EQ(noise, 3.0);

    const auto flat = values<TypeParam>({5, 5, 5, 5, 5, 5});
    n = 6;
    baseline = 5.0;
    EXPECT_EQ(EstimateNoise(flat.data(), n, 2, 2, 0.5, baseline, noise), 0);
    EXPECT_DOUBLE_EQ(noise, 0.0);
}

TYPED_TEST(BaselineForms, EstimateNoiseRefusesAToleranceOrWindowThatIsNotPositive) {
    const auto d = values<TypeParam>({9, 11, 9, 11});
    for (const auto& [window, tolerance] : {std::pair{2L, 0.0}, {2L, -1.0}, {0L, 0.5}}) {
        long n = 4;
        double baseline = 10.0;
        double noise = -1.0;
        EXPECT_EQ(EstimateNoise(d.data(), n, 2, window, tolerance, baseline, noise), 1)
            << window << " " << tolerance;
        EXPECT_EQ(noise, 0.0);
    }
}

TEST(Baseline, TheLongFormReportsAToleranceThatGrewPast1024TimesItsStart) {
    const std::vector<long> far = {1000, 1000, 1000, 1000};
    long n = 4;
    double baseline = 0.0;
    double noise = 0.0;
    EXPECT_EQ(EstimateNoise(far.data(), n, 2, 2, 0.25, baseline, noise), 2);
    EXPECT_EQ(n, 4);
    const std::vector<double> farD = {1000, 1000, 1000, 1000};
    n = 4;
    baseline = 0.0;
    EXPECT_EQ(EstimateNoise(farD.data(), n, 2, 2, 0.25, baseline, noise), 0);
    const std::vector<double> notANumber = {NAN, NAN, NAN, 1.0};
    n = 4;
    EXPECT_EQ(EstimateNoise(notANumber.data(), n, 2, 2, 0.25, baseline, noise), 1)
        << "no tolerance accepts it";
}

// A noisy flat spectrum for the TOF finder's estimated summary.
std::vector<int> noisyFlat(int n, int level, int spread) {
    std::vector<int> y(n);
    unsigned state = 12345;
    for (int& v : y) {
        state = state * 1103515245u + 12345u;
        v = level + static_cast<int>((state >> 16) % (2 * spread + 1)) - spread;
    }
    return y;
}

TEST(TofPfBaseline, EstimatedSummaryHasARankBaselineAndNoise) {
    const TofPfBaseline<double, int> baseline;
    S_BaselineParameters p;
    p.FastBaseline = false;
    std::vector<int> y = noisyFlat(4000, 100, 10);
    y[2000] = 5000;
    S_SpecInfo info;
    ASSERT_EQ(baseline.FindBaseline(p, 0.0, 0.5, y.data(), 4000, info), kTofPfOk);
    EXPECT_EQ(info.MaxY, 5000.0);
    EXPECT_EQ(info.XAtMaxY, 1000.0);
    EXPECT_GT(info.Baseline, 90.0) << "the low ranks";
    EXPECT_LT(info.Baseline, 95.0);
    EXPECT_GT(info.Noise, 0.0);

    S_BaselineParameters bad = p;
    bad.FracSkip = 2.0;
    EXPECT_EQ(baseline.FindBaseline(bad, 0.0, 0.5, y.data(), 4000, info),
              kTofPfBadBaselineArguments);
    EXPECT_EQ(info.MaxY, 0.0) << "a failed summary is zero";
    S_BaselineParameters noTolerance = p;
    noTolerance.Tolerance = 0.0;
    EXPECT_EQ(baseline.FindBaseline(noTolerance, 0.0, 0.5, y.data(), 4000, info),
              kTofPfNoiseArguments);

    std::vector<int> ramp;
    for (int i = 1; i <= 1000; ++i)
        ramp.push_back(i);
    ASSERT_EQ(baseline.FindBaseline(p, 0.0, 1.0, ramp.data(), 1000, info), kTofPfOk);
    EXPECT_EQ(info.Baseline, 1.0) << "a ramp's minimum";
    EXPECT_EQ(info.Noise, 0.0);
}

} // namespace baselineTest
