// The simple peak finder: search ranges, the spectrum summary, thresholds,
// the location walk, its results, and its agreement with the TOF finder.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "peakFinding/simplePeakFinder.h"
#include "peakFinding/tofPeakFind.h"

namespace SimplePeakFinder {
namespace simplePeakFinderTest {

CPeakFindParm_t parameters(double abs, double pct, double binNs = 1.0) {
    CPeakFindParm_t p;
    p.HeightRejectAbs = abs;
    p.HeightRejectPct = pct;
    p.dBinWidthNS = binNs;
    return p;
}

std::vector<long> apexes(const PeakLocVector& peaks) {
    std::vector<long> a;
    for (const SPeakLoc& p : peaks)
        a.push_back(p.apexIdx);
    return a;
}

// The module's parameters as they were, restored after a test that set them.
class SimplePeakFinderTest : public ::testing::Test {
  protected:
    void TearDown() override {
        m_lMinBinToExamineInSpectrum = 0;
        m_dTolerance = 0.0;
        m_dFracUse = 0.0;
        m_lChunkSize = 10;
        m_lMinChunks = 0;
        m_dForcedBaseline = 0.0;
        DoFindPeaksWith({0.0}, parameters(10.0, 0.01)); // bin width and window back
    }
    long DoFindPeaksWith(const std::vector<double>& y, const CPeakFindParm_t& p,
                         double firstX = 0.0) {
        return DoFindPeaks(static_cast<long>(y.size()), y.data(), firstX, spec, peaks, p);
    }
    MSPkList_SpecAttr spec;
    PeakLocVector peaks;
};

TEST_F(SimplePeakFinderTest, OverscanIsThreeExpectedWidthsEachSide) {
    const std::vector<double> y(2000, 1.0);
    for (double bin : {1.0, 0.5}) {
        CPeakFindParm_t p = parameters(1.0, 1.0, bin);
        p.dXStartNS = 500.0;
        p.dXEndNS = 600.0;
        DoFindPeaksWith(y, p);
        long offset = -1;
        SBinRange search, apex;
        GetPeakSearchRange(2000, y.data(), 0.0, offset, search, apex);
        const long overscan = bin == 1.0 ? 12 : 24;
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(apex.minBin, static_cast<long>(500 / bin));
        EXPECT_EQ(apex.maxBin, static_cast<long>(600 / bin));
        EXPECT_EQ(search.minBin, apex.minBin - overscan) << bin;
        EXPECT_EQ(search.maxBin, apex.maxBin + overscan) << bin;
    }
}

TEST_F(SimplePeakFinderTest, ZerosAmongTheLastFourPointsShortenTheRanges) {
    const std::vector<double> y = {1, 2, 3, 4, 5, 6, 5, 0, 7, 0, 3};
    SBinRange summary;
    GetSpectrumSearchRange(11, y.data(), 0.0, summary);
    EXPECT_EQ(summary.minBin, 0);
    EXPECT_EQ(summary.maxBin, 8) << "two zeros, not the last points";
    long offset;
    SBinRange search, apex;
    GetPeakSearchRange(11, y.data(), 0.0, offset, search, apex);
    EXPECT_EQ(search.maxBin, 8);
}

TEST_F(SimplePeakFinderTest, Results) {
    EXPECT_EQ(DoFindPeaksWith(std::vector<double>(100, 0.0), parameters(1.0, 1.0)), kNoPeakFound);
    EXPECT_EQ(DoFindPeaksWith({}, parameters(1.0, 1.0)), kNoData);

    // A reversed window (or a bin width that is not positive) leaves the
    // caller's vector as it was.
    peaks = {SPeakLoc{}};
    CPeakFindParm_t reversed = parameters(1.0, 1.0);
    reversed.dXStartNS = 50.0;
    reversed.dXEndNS = 20.0;
    EXPECT_EQ(DoFindPeaksWith(std::vector<double>(100, 1.0), reversed), kNoSearchBins);
    EXPECT_EQ(DoFindPeaksWith(std::vector<double>(100, 1.0), parameters(1.0, 1.0, 0.0)),
              kNoSearchBins);
    EXPECT_EQ(peaks.size(), 1u);

    m_lMinBinToExamineInSpectrum = 100;
    EXPECT_EQ(DoFindPeaksWith(std::vector<double>(50, 1.0), parameters(1.0, 1.0)), kNoSummaryBins);
    m_lMinBinToExamineInSpectrum = 0;
    CPeakFindParm_t past = parameters(1.0, 1.0);
    past.dXStartNS = 1000.0;
    past.dXEndNS = 2000.0;
    EXPECT_EQ(DoFindPeaksWith(std::vector<double>(50, 1.0), past, 0.0), kNoSearchBins);
    EXPECT_EQ(peaks.size(), 1u);
}

TEST_F(SimplePeakFinderTest, TheRelativeThresholdWinsAt98PercentOfItself) {
    // Maximum 1,000 over a baseline of 0 at 1 %: a threshold of 10 and a
    // minimum height of 9.8; the absolute threshold of 5 is lower.
    const std::vector<double> y = {0, 0, 0, 500, 1000, 500, 0, 0, 0, 5, 9.9, 5, 0,
                                   0, 0, 5, 9.7, 5,    0,   0, 0, 1, 1, 1,   1};
    ASSERT_EQ(DoFindPeaksWith(y, parameters(5.0, 1.0)), kFoundPeaks);
    EXPECT_EQ(apexes(peaks), (std::vector<long>{4, 10}));
    EXPECT_EQ(spec.spMaxY, 1000.0);
    EXPECT_EQ(spec.spXAtMaxY, 4.0);
    EXPECT_DOUBLE_EQ(peaks[1].peakHeight, 9.9);
}

TEST_F(SimplePeakFinderTest, LocationWalkEdgeCases) {
    struct Case {
        const char* name;
        std::vector<double> y;
        std::vector<long> apexes;
    };
    const Case cases[] = {
        {"ends three bins apart", {10, 10, 10, 900, 500, 10, 10, 10, 10, 10}, {}},
        {"ends four bins apart", {10, 10, 10, 500, 900, 500, 10, 10, 10, 10}, {4}},
        {"above half its apex at the end", {10, 10, 100, 500, 1000, 800, 700}, {}},
        {"a one-bin blip on the falling flank",
         {10, 10, 200, 600, 1000, 600, 300, 350, 200, 100, 10, 10},
         {4}},
        {"a rise equal to two bins back ends the peak",
         {10, 10, 200, 600, 1000, 600, 300, 600, 200, 100, 10, 10},
         {4, 7}},
    };
    for (const Case& c : cases) {
        const long result = DoFindPeaksWith(c.y, parameters(1.0, 0.001));
        EXPECT_EQ(apexes(peaks), c.apexes) << c.name;
        EXPECT_EQ(result, c.apexes.empty() ? kNoPeakFound : kFoundPeaks) << c.name;
    }
    // The TOF finder keeps descending through a blip that only reaches the
    // count two bins back; this finder ends the peak at the valley.
    DoFindPeaksWith(cases[4].y, parameters(1.0, 0.001));
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].endIdx, 6);
    const std::vector<int> counts(cases[4].y.begin(), cases[4].y.end());
    TofPeakFind<double, int> tof;
    std::vector<S_PeakInfo> tofPeaks;
    tof.FindPeaks(0.0, 1.0, counts.data(), static_cast<long>(counts.size()), 0.0, 0.0,
                  static_cast<double>(counts.size() - 1), true, false, false, tofPeaks);
    ASSERT_EQ(tofPeaks.size(), 1u);
    EXPECT_EQ(tofPeaks[0].EndIdx, 10) << "at the baseline";
}

TEST_F(SimplePeakFinderTest, CarefulSummaryEstimatesTheNoiseWithAPositiveTolerance) {
    std::vector<double> y(1000);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = 100.0 + ((i % 2) ? 2.0 : -2.0);
    const SBinRange all{0, 999};
    m_dFracUse = 0.5;
    EXPECT_EQ(FindSpectrumData(1000, y.data(), MSPFP_AM_CAREFUL, all, spec), 1)
        << "no noise without a tolerance";
    EXPECT_EQ(spec.spNoise, 0.0);
    m_dTolerance = 1.0;
    EXPECT_EQ(FindSpectrumData(1000, y.data(), MSPFP_AM_CAREFUL, all, spec), 0);
    EXPECT_NEAR(spec.spNoise, 6.0, 1e-9);
    m_lMinChunks = 200; // 100 chunks accepted of 200 wanted
    FindSpectrumData(1000, y.data(), MSPFP_AM_CAREFUL, all, spec);
    EXPECT_NEAR(spec.spNoise, 3.0, 1e-9);
    m_dForcedBaseline = 42.0;
    FindSpectrumData(1000, y.data(), MSPFP_AM_FAST, {10, 20}, spec);
    EXPECT_EQ(spec.spBaseline, 42.0);
    EXPECT_EQ(spec.spXAtMaxY, 11.0) << "the index in the whole spectrum";
    EXPECT_FALSE(m_bRampData);
    PeakLocVector none;
    EXPECT_EQ(MeasurePeaksFast(y.data(), none, 0.0, 0, MSPFPARM_IB_SPECTRUM_ATTRIBUTES), -1);
}

TEST_F(SimplePeakFinderTest, AgreesWithTheTofFinderOnIsolatedPeaks) {
    // Gaussian peaks (sigma 1.2 bins) of 2,000 to 20,000 counts, 200 bins
    // apart at arbitrary positions, over a baseline of 100 with a little noise.
    const double firstX = 30000.0;
    const double bin = 0.5;
    const int n = 20000;
    std::vector<int> counts(n);
    std::vector<double> truth;
    unsigned state = 7;
    for (int k = 0; k < 95; ++k)
        truth.push_back(firstX + bin * (100.0 + 200.0 * k + 0.37 * (k % 7)));
    for (int i = 0; i < n; ++i) {
        const double t = firstX + bin * i;
        double v = 100.0;
        for (size_t k = 0; k < truth.size(); ++k) {
            const double d = (t - truth[k]) / (1.2 * bin);
            if (std::fabs(d) < 8.0)
                v += (2000.0 + 200.0 * static_cast<double>(k)) * std::exp(-0.5 * d * d);
        }
        state = state * 1103515245u + 12345u;
        counts[i] = static_cast<int>(std::lround(v)) + static_cast<int>((state >> 16) % 7) - 3;
    }
    const std::vector<double> doubles(counts.begin(), counts.end());
    ASSERT_EQ(DoFindPeaksWith(doubles, parameters(500.0, 0.01, bin), firstX), kFoundPeaks);

    TofPeakFind<double, int> tof;
    S_PeakFilterParameters filter = tof.PeakFilterParameters();
    filter.MaxPeakCount = 32000;
    filter.PkHtThresholdAbs = 500.0;
    filter.PkHtThresholdPct = 0.01;
    tof.SetPeakFilterParameters(filter);
    std::vector<S_PeakInfo> tofPeaks;
    ASSERT_EQ(tof.FindPeaks(firstX, bin, counts.data(), n, 0.0, firstX, firstX + bin * (n - 1),
                            true, false, false, tofPeaks),
              kTofPfOk);
    ASSERT_EQ(peaks.size(), truth.size());
    ASSERT_EQ(tofPeaks.size(), truth.size());
    for (size_t k = 0; k < truth.size(); ++k) {
        EXPECT_NEAR(peaks[k].peakCenter, tofPeaks[k].Center, 0.1 * bin) << k;
        EXPECT_NEAR(peaks[k].peakCenter, truth[k], 0.1 * bin) << k;
    }
}

} // namespace simplePeakFinderTest
} // namespace SimplePeakFinder
