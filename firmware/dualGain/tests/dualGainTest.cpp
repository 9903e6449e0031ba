// The dual-gain merge, the shift of one channel and the ring remover on
// containers built here: the modes and their edges, the delay split, the
// threshold, the older merge, and the counts that the atom's length bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "dualGain.h"
#include "parameterBlock.h"
#include "trace.h"
#include "traceMark.h"

namespace dualGainTest {

using Words = std::vector<uint32_t>;

// A format-0 dual-gain container: sample 2j = high(j), 2j+1 = low(j), at 10,000 transients.
template <class High, class Low>
Words dualGainContainer(int n, High high, Low low) {
    Words c(kContainerHeadWords + 2 * n, 0);
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    c[CAtom::ulType] = eDataContainer;
    uint32_t* sp = c.data() + kSetpointBlockWord;
    uint32_t* rb = c.data() + kReadbackBlockWord;
    setBlockFloat(sp, kBlockPoints, 2.0f * n);
    setBlockFloat(rb, kBlockPoints, 2.0f * n);
    setBlockFloat(sp, kBlockTransients, 10'000.0f);
    setBlockFloat(sp, kBlockSampleSpacing, 4.0f);
    setBlockInt(sp, e_range_start_segments, 10);
    setBlockInt(sp, e_range_length_segments, 2 * n);
    for (int j = 0; j < n; ++j) {
        c[kContainerHeadWords + 2 * j] = high(j);
        c[kContainerHeadWords + 2 * j + 1] = low(j);
    }
    return c;
}

uint32_t point(const Words& c, int j) {
    return c[kContainerHeadWords + j];
}

class DualGainTest : public ::testing::Test {
  protected:
    void TearDown() override { gOldInterpolation = 1; }
    static constexpr auto kHigh = [](int j) { return static_cast<uint32_t>(5000 + j); };
    static constexpr auto kLow = [](int j) { return static_cast<uint32_t>(1000 + 100 * j); };
};

TEST_F(DualGainTest, DelaySplitsIntoWholeSamplesAndASignedFraction) {
    struct Case {
        double delay;
        int whole;
        double fraction;
        int sign;
    };
    const Case cases[] = {
        {1.2, 2, 0.2, 1}, {-1.2, 2, -0.2, -1}, {1.0, 2, 0.0, 1}, {0.3, 0, 0.3, 1}, {0.0, 0, 0.0, 1},
    };
    for (const Case& c : cases) {
        const SplitDelay d = splitDelay(c.delay, kDualGainSpacingNs);
        EXPECT_EQ(d.whole, c.whole) << c.delay;
        EXPECT_NEAR(d.fraction, c.fraction, 1e-12) << c.delay;
        EXPECT_EQ(d.sign, c.sign) << c.delay;
    }
}

TEST_F(DualGainTest, HighGainLeavesHalfThePointsAtTwoGigahertzAndAShorterAtom) {
    Words c = dualGainContainer(50'000, kHigh, kLow);
    const uint32_t before = c[CAtom::ulLen];
    processDualGain(c.data(), 1, 10.0, 800'000, 0, 1, 0.0);
    const uint32_t* sp = c.data() + kSetpointBlockWord;
    const uint32_t* rb = c.data() + kReadbackBlockWord;
    EXPECT_EQ(c[CAtom::ulLen], before - 50'000);
    EXPECT_EQ(blockFloat(sp, kBlockPoints), 50'000.0f);
    EXPECT_EQ(blockFloat(rb, kBlockPoints), 50'000.0f);
    EXPECT_EQ(blockFloat(sp, kBlockSampleSpacing), 2.0f);
    EXPECT_EQ(blockFloat(rb, kBlockSampleSpacing), 2.0f);
    EXPECT_EQ(blockInt(sp, e_range_start_segments), 5);
    EXPECT_EQ(blockInt(sp, e_range_length_segments), 50'000);
    for (int j : {0, 1, 25'000, 49'999})
        EXPECT_EQ(point(c, j), kHigh(j)) << j;
}

TEST_F(DualGainTest, LowGainWithAWholeNanosecondDelayMovesTwoPointsLater) {
    constexpr int n = 64;
    Words c = dualGainContainer(n, kHigh, kLow);
    processDualGain(c.data(), 2, 10.0, 800'000, 0, 1, 1.0);
    for (int m = 0; m <= 2; ++m)
        EXPECT_EQ(point(c, m), kLow(0)) << m;
    for (int m = 3; m < n; ++m)
        EXPECT_EQ(point(c, m), kLow(m - 2)) << m;
}

TEST_F(DualGainTest, LowGainWithANegativeDelayMovesEarlierWithTheLastSampleAtTheEnd) {
    constexpr int n = 64;
    Words c = dualGainContainer(n, kHigh, kLow);
    processDualGain(c.data(), 2, 10.0, 800'000, 0, 1, -1.0);
    EXPECT_EQ(point(c, 0), kLow(2));
    for (int m = 1; m <= n - 4; ++m)
        EXPECT_EQ(point(c, m), kLow(m + 2)) << m;
    for (int m = n - 3; m < n; ++m)
        EXPECT_EQ(point(c, m), kLow(n - 1)) << m;
}

TEST_F(DualGainTest, FractionalDelaysInterpolateTheLowGainChannel) {
    // A straight line is interpolated exactly: the value at position m - delay / 0.5 ns.
    constexpr int n = 64;
    for (double delay : {0.25, 1.2, -0.7}) {
        Words c = dualGainContainer(n, kHigh, kLow);
        processDualGain(c.data(), 2, 10.0, 800'000, 0, 1, delay);
        for (int m = 10; m < 50; ++m) {
            const double expected = 1000.0 + 100.0 * (m - delay / kDualGainSpacingNs);
            EXPECT_NEAR(point(c, m), expected, 1.0) << "delay " << delay << " point " << m;
        }
    }
}

TEST_F(DualGainTest, CombinedModeReplacesOnlyHighGainSamplesAboveTheThreshold) {
    constexpr int n = 64;
    constexpr uint32_t kThreshold = 800'000; // at 10,000 transients
    auto high = [](int j) { return j == 20 ? kThreshold : j == 21 ? kThreshold + 1 : 5000u + j; };
    Words c = dualGainContainer(n, high, kLow);
    processDualGain(c.data(), 3, 10.0, 800'000, 0, 1, 0.0);
    EXPECT_EQ(point(c, 20), kThreshold) << "a sample at the threshold stays";
    EXPECT_EQ(point(c, 21), 10u * kLow(21)) << "one above it takes the scaled low gain";
    for (int m : {0, 1, 19, 22, n - 1})
        EXPECT_EQ(point(c, m), high(m)) << m;

    // Without saturated samples the output is the high-gain channel.
    Words plain = dualGainContainer(n, kHigh, kLow);
    processDualGain(plain.data(), 3, 10.0, 800'000, 0, 1, 0.0);
    for (int m = 0; m < n; ++m)
        EXPECT_EQ(point(plain, m), kHigh(m)) << m;
}

TEST_F(DualGainTest, ThresholdScalesWithTheTransients) {
    auto high = [](int j) { return j == 5 ? 80'001u : 100u; };
    Words c = dualGainContainer(32, high, kLow);
    setBlockFloat(c.data() + kSetpointBlockWord, kBlockTransients, 1000.0f); // threshold 80,000
    processDualGain(c.data(), 3, 2.0, 800'000, 0, 1, 0.0);
    EXPECT_EQ(point(c, 5), 2u * kLow(5));
}

TEST_F(DualGainTest, OlderMergeGivesTheLowGainEdgesTheirNeighboursAndKeepsTheLength) {
    gOldInterpolation = 5;
    constexpr int n = 16;
    Words c = dualGainContainer(n, kHigh, kLow);
    const uint32_t before = c[CAtom::ulLen];
    processDualGain(c.data(), 2, 10.0, 800'000, 0, 1, 0.0);
    EXPECT_EQ(c[CAtom::ulLen], before);
    EXPECT_EQ(point(c, 0), point(c, 1));
    EXPECT_EQ(point(c, n - 1), point(c, n - 2));
    EXPECT_EQ(point(c, 5), kLow(5));
    EXPECT_EQ(blockFloat(c.data() + kSetpointBlockWord, kBlockPoints), static_cast<float>(n));
}

TEST_F(DualGainTest, DelayCoveringThePointsLeavesTheContainerAsDelivered) {
    for (auto [n, delay] : {std::pair{4, 1.0}, std::pair{2, 0.0}, std::pair{100, 60.0}}) {
        Words c = dualGainContainer(n, kHigh, kLow);
        const Words delivered = c;
        const int skipped = traceLinesWith("Merge skipped.");
        processDualGain(c.data(), 3, 10.0, 800'000, 0, 1, delay);
        EXPECT_EQ(c, delivered) << n << " points, " << delay << " ns";
        EXPECT_EQ(traceLinesWith("Merge skipped.") - skipped, 1);
    }
}

TEST_F(DualGainTest, CountsAreBoundedByTheAtomsLength) {
    // The blocks claim two million samples; the atom holds 100 (an exact-size
    // buffer: any access past it is caught).
    Words c = dualGainContainer(50, kHigh, kLow);
    setBlockFloat(c.data() + kSetpointBlockWord, kBlockPoints, 2.0e6f);
    processDualGain(c.data(), 2, 10.0, 800'000, 0, 1, 1.2);
    EXPECT_EQ(c[CAtom::ulLen], static_cast<uint32_t>(kContainerHeadWords + 50));
    EXPECT_EQ(blockFloat(c.data() + kSetpointBlockWord, kBlockPoints), 50.0f);

    // A ranged container whose range count reaches past the atom.
    Words ranged(kFirstRangePointsWord + 40, 0);
    ranged[CAtom::ulLen] = static_cast<uint32_t>(ranged.size());
    ranged[CAtom::ulType] = eDataContainer;
    ranged[CAtom::m_ulDataFormat] = kFormatRanges;
    ranged[kFirstRangeCountWord] = 1'000'000;
    processDualGain(ranged.data(), 3, 10.0, 800'000, 0, 1, 0.5);
    EXPECT_EQ(ranged[kFirstRangeCountWord], 20u);

    // Shorter than the blocks: left alone.
    Words stub(kAtomHeaderWords + 4, 0);
    stub[CAtom::ulLen] = static_cast<uint32_t>(stub.size());
    stub[CAtom::ulType] = eDataContainer;
    const Words unchanged = stub;
    processDualGain(stub.data(), 2, 10.0, 800'000, 0, 1, 0.0);
    EXPECT_EQ(stub, unchanged);
}

TEST_F(DualGainTest, ShiftOfOneChannelMovesWholeSamplesAndInterpolatesTheFraction) {
    Words c(kContainerHeadWords + 32, 0);
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    c[CAtom::ulType] = eDataContainer;
    setBlockFloat(c.data() + kSetpointBlockWord, kBlockPoints, 32.0f);
    setBlockFloat(c.data() + kSetpointBlockWord, kBlockSampleSpacing, 1.0f); // 1 ns
    for (int i = 0; i < 32; ++i)
        c[kContainerHeadWords + i] = 1000 + 10 * i;
    Words whole = c;
    gOldInterpolation = 5; // whole samples only
    delayDataPoly2(whole.data(), 3.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(point(whole, i), 1000u) << i;
    for (int i = 3; i < 32; ++i)
        EXPECT_EQ(point(whole, i), 1000u + 10 * (i - 3)) << i;
    Words back = c;
    delayDataPoly2(back.data(), -2.0);
    EXPECT_EQ(point(back, 0), 1020u);
    EXPECT_EQ(point(back, 31), 1310u);
    EXPECT_EQ(point(back, 30), 1310u);

    for (int variant : {0, 1}) {
        gOldInterpolation = variant;
        Words shifted = c;
        delayDataPoly2(shifted.data(), 2.5);
        for (int i = 4; i < 29; ++i)
            EXPECT_NEAR(point(shifted, i), 1000.0 + 10 * (i - 2.5), 1.0)
                << "variant " << variant << " point " << i;
    }
}

TEST_F(DualGainTest, ParabolaThroughThreePoints) {
    double a = 0, b = 0, c = 0;
    fit(&a, &b, &c, 0.0, 1.0, 2.0, 1.0, 2.0, 5.0); // y = x^2 + 1
    EXPECT_NEAR(a, 1.0, 1e-12);
    EXPECT_NEAR(b, 0.0, 1e-12);
    EXPECT_NEAR(c, 1.0, 1e-12);
    EXPECT_NEAR(applyPoly(a, b, c, 3.0), 10.0, 1e-12);
}

// A peak of 50,000 at point 50 over a baseline of 100, ringing after it.
Words ringingSpectrum(float transients, uint32_t laterPeak) {
    Words c(kContainerHeadWords + 200, 0);
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    c[CAtom::ulType] = eDataContainer;
    setBlockFloat(c.data() + kSetpointBlockWord, kBlockPoints, 200.0f);
    setBlockFloat(c.data() + kSetpointBlockWord, kBlockTransients, transients);
    setBlockFloat(c.data() + kSetpointBlockWord, kBlockSampleSpacing, 1.0f);
    uint32_t* p = c.data() + kContainerHeadWords;
    for (int i = 0; i < 200; ++i)
        p[i] = 100;
    const uint32_t ring[] = {1000, 50'000, 1000, 50, 300, 40, laterPeak, 80};
    for (int i = 0; i < 8; ++i)
        p[49 + i] = ring[i];
    return c;
}

TEST_F(DualGainTest, RingRemoverFlattensShadowPeaksAboveItsThreshold) {
    // 700 transients: the threshold is the floor of 5,000, and the peak is above it.
    Words low = ringingSpectrum(700.0f, 200);
    removeRingFromDataAtom(low.data());
    EXPECT_EQ(point(low, 50), 50'000u) << "the peak itself stays";
    EXPECT_LE(point(low, 53), point(low, 52)) << "the shadow peak after it is flattened";
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(point(low, i), i == 49 ? 1000u : 100u) << i;

    // 70,000 transients: the threshold is 200,000 and nothing changes.
    Words high = ringingSpectrum(70'000.0f, 200);
    const Words delivered = high;
    removeRingFromDataAtom(high.data());
    EXPECT_EQ(high, delivered);
}

TEST_F(DualGainTest, RingRemoverLeavesAPeakFollowedByARealPeak) {
    // The first local maximum after the peak is above a tenth of it.
    Words c = ringingSpectrum(700.0f, 100);
    c[kContainerHeadWords + 53] = 9000;
    c[kContainerHeadWords + 54] = 100;
    c[kContainerHeadWords + 56] = 100;
    const Words delivered = c;
    removeRingFromDataAtom(c.data());
    EXPECT_EQ(c, delivered);
}

} // namespace dualGainTest
