// The TOF peak finder: the location walk's edge cases and the walk against
// a bin-by-bin transcription of its state machine, rendered surveys (recall
// and centroids), the shadow of a tall peak, the hull under a peak on a
// broad tail, the hull and the whole location on a bin axis against the
// same times in an array, the hull's scan of whole counts against real
// ones, trimming to the tallest peaks and the engine wrapper's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decision/ddeState.h"
#include "decision/doPeakFind.h"
#include "engineFixture.h"
#include "peakFinding/hullScan.h"
#include "peakFinding/peakWalk.h"
#include "peakFinding/tofPeakFind.h"
#include "renderedSurvey.h"

namespace tofPeakFindTest {

// The engine's filter record with thresholds that let every shape through.
std::vector<S_PeakInfo> findPeaks(const std::vector<int>& y, double firstX = 0.0,
                                  double deltaX = 1.0, TofPeakFind<double, int>* finder = nullptr) {
    TofPeakFind<double, int> own;
    TofPeakFind<double, int>& f = finder ? *finder : own;
    S_PeakFilterParameters filter = f.PeakFilterParameters();
    filter.MaxPeakCount = kMaxPeaks;
    filter.PkHtThresholdAbs = 1.0;
    filter.PkHtThresholdPct = 0.001;
    f.SetPeakFilterParameters(filter);
    std::vector<S_PeakInfo> peaks;
    const double lastX = firstX + deltaX * static_cast<double>(y.size() - 1);
    EXPECT_EQ(f.FindPeaks(firstX, deltaX, y.data(), static_cast<long>(y.size()), 0.0, firstX, lastX,
                          true, false, false, peaks),
              kTofPfOk);
    return peaks;
}

std::vector<long> apexesOf(const std::vector<S_PeakInfo>& peaks) {
    std::vector<long> apexes;
    for (const S_PeakInfo& p : peaks)
        apexes.push_back(p.ApexIdx);
    return apexes;
}

struct WalkCase {
    const char* name;
    std::vector<int> y;
    std::vector<long> apexes;
};

TEST(TofPeakFind, LocationWalkEdgeCases) {
    const WalkCase cases[] = {
        {"a spectrum of zeros", std::vector<int>(50, 0), {}},
        {"two bins between start and end", {10, 10, 10, 900, 500, 10, 10, 10}, {}},
        {"three bins between start and end", {10, 10, 10, 500, 900, 500, 10, 10, 10}, {4}},
        {"a low bin in the rising flank",
         {10, 10, 100, 300, 250, 600, 900, 600, 300, 100, 10, 10},
         {6}},
        {"a one-bin blip on the falling flank",
         {10, 10, 200, 600, 1000, 600, 300, 350, 200, 100, 10, 10},
         {4}},
        {"a rise that goes on ends the peak at the valley",
         {10, 10, 200, 600, 1000, 600, 300, 350, 500, 800, 500, 200, 10, 10},
         {4, 9}},
        {"still above half its apex at the end", {10, 10, 100, 500, 1000, 800, 700}, {}},
        {"fallen to half its apex at the end", {10, 10, 100, 500, 1000, 800, 400}, {4}},
    };
    for (const WalkCase& c : cases)
        EXPECT_EQ(apexesOf(findPeaks(c.y)), c.apexes) << c.name;

    const std::vector<S_PeakInfo> split = findPeaks(cases[5].y);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].EndIdx, 6);
    EXPECT_EQ(split[1].StartIdx, 6) << "the next peak starts at the valley";
    EXPECT_EQ(split[0].EndY, 300.0);
}

// The walk's state machine as written down, one bin at a time: what the
// finder's walk must give for every spectrum.
template <class Y, class OnPeak>
void walkByBin(const Y* y, long first, long last, double baseline, double requiredValley,
               BlipRule blipRule, OnPeak&& onPeak) {
    if (first > last)
        return;
    Y lastY2 = y[first], lastY = y[first], thisY = y[first];
    Y nextY = first < last ? y[first + 1] : Y{};
    dpfstate state = dpf_notinpeak;
    PeakCandidate peak;
    double trigger = 0.0;
    const auto start = [&](long i) {
        peak = PeakCandidate{};
        peak.start = i - 1;
        peak.startY = lastY;
        peak.apexY = thisY;
        state = dpf_ascending;
    };
    const auto end = [&](long i, long endBin, Y endY, dpfstate how) {
        peak.end = endBin;
        peak.endY = endY;
        onPeak(peak, how);
        if (how == dpf_endatstart) {
            start(i);
        } else {
            peak = PeakCandidate{};
            state = dpf_notinpeak;
        }
    };
    for (long i = first; i <= last; ++i) {
        if (i > first) {
            lastY2 = lastY;
            lastY = thisY;
            thisY = nextY;
            nextY = i < last ? y[i + 1] : Y{};
        }
        if (state == dpf_notinpeak) {
            if (thisY > lastY)
                start(i);
        } else if (state == dpf_ascending) {
            if (lastY > thisY && (lastY2 > thisY || lastY >= nextY)) {
                peak.apex = i - 1;
                peak.apexY = lastY;
                if (thisY <= baseline) {
                    end(i, i, thisY, dpf_endatbaseline);
                    continue;
                }
                trigger = std::max(baseline + requiredValley * (peak.apexY - baseline),
                                   peak.startY + 0.5 * requiredValley * (peak.apexY - peak.startY));
                state = thisY < trigger ? dpf_descending : dpf_tentativeapex;
            }
        } else if (state == dpf_tentativeapex) {
            if (thisY > peak.apexY) {
                state = dpf_ascending;
            } else if (thisY < trigger) {
                if (thisY <= baseline)
                    end(i, i, thisY, dpf_endatbaseline);
                else if (i == last && thisY <= 0.5 * peak.apexY)
                    end(i, i, thisY, dpf_endnodata);
                else if (i != last)
                    state = dpf_descending;
            }
        } else if (thisY <= baseline) {
            end(i, i, thisY, dpf_endatbaseline);
        } else if (thisY > lastY) {
            const bool blip =
                nextY <= lastY &&
                (blipRule == BlipRule::UpToTwoBack ? thisY <= lastY2 : thisY < lastY2);
            if (!blip)
                end(i, i - 1, lastY, dpf_endatstart);
        } else if (i == last && thisY <= 0.5 * peak.apexY) {
            end(i, i, thisY, dpf_endnodata);
        }
    }
}

struct Ended {
    PeakCandidate peak;
    dpfstate how;
    bool operator==(const Ended& o) const {
        return std::memcmp(&peak, &o.peak, sizeof peak) == 0 && how == o.how;
    }
};

template <class Y>
std::vector<Ended> endedBy(bool byBin, const std::vector<Y>& y, long first, long last,
                           double baseline, double valley, BlipRule rule) {
    std::vector<Ended> ended;
    const auto record = [&](const PeakCandidate& c, dpfstate how) { ended.push_back({c, how}); };
    if (byBin)
        walkByBin(y.data(), first, last, baseline, valley, rule, record);
    else
        walkPeaks(y.data(), first, last, baseline, valley, rule, record);
    return ended;
}

// Spectra of the shapes a walk meets: flat runs, noise over a floor, ramps,
// tall peaks, zeros, negative counts; with random ends, baselines (also not
// a number or beyond every count) and valleys.
TEST(TofPeakFind, WalkGivesTheCandidatesOfItsStateMachineBinByBin) {
    std::mt19937_64 random(17);
    const auto below = [&](uint64_t n) { return static_cast<long>(random() % n); };
    const double baselines[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), -1e300, 1e300};
    int candidates = 0;
    for (int k = 0; k < 3000; ++k) {
        const long n = 1 + below(k % 10 == 0 ? 5 : 4000);
        std::vector<int> y(static_cast<size_t>(n));
        const int shape = static_cast<int>(below(5));
        for (long i = 0; i < n; ++i) {
            int& v = y[static_cast<size_t>(i)];
            switch (shape) {
            case 0:
                v = static_cast<int>(below(4));
                break;
            case 1:
                v = 2000 + static_cast<int>(below(60));
                break;
            case 2:
                v = static_cast<int>(i % 50) * 7 - static_cast<int>(below(3));
                break;
            case 3:
                v = static_cast<int>(below(3)) - 1;
                break;
            default:
                v = below(40) == 0 ? 100000 + static_cast<int>(below(9)) : 30;
                break;
            }
        }
        const long first = below(static_cast<uint64_t>(n));
        const long last = first + below(static_cast<uint64_t>(n - first));
        const double baseline =
            k % 25 == 0 ? baselines[k / 25 % 4] : static_cast<double>(below(2100)) + 0.5 * below(2);
        const double valley = static_cast<double>(below(1001)) / 1000.0;
        const BlipRule rule = k % 2 ? BlipRule::UpToTwoBack : BlipRule::BelowTwoBack;
        const std::vector<Ended> expected = endedBy(true, y, first, last, baseline, valley, rule);
        ASSERT_EQ(endedBy(false, y, first, last, baseline, valley, rule), expected)
            << "spectrum " << k << " (" << n << " counts, bins " << first << " to " << last << ")";
        const std::vector<double> real(y.begin(), y.end());
        ASSERT_EQ(endedBy(false, real, first, last, baseline, valley, rule),
                  endedBy(true, real, first, last, baseline, valley, rule))
            << "spectrum " << k << " as real counts";
        candidates += static_cast<int>(expected.size());
    }
    EXPECT_GT(candidates, 100'000);
}

TEST(TofPeakFind, CentroidOfASmallPeakOnARaisedBaselineStaysAtItsApex) {
    // A slow noisy rise (a dip never declares an apex) leads into a small
    // peak 520 counts over a baseline of 1,980: the centroid weighs the bins
    // above the larger end count, not the long flank.
    const std::vector<int> y = {1980, 1980, 1980, 1990, 2000, 1995, 2005, 2000, 2010, 2005,
                                2015, 2200, 2500, 2200, 2015, 2000, 1980, 1980, 1980};
    const std::vector<S_PeakInfo> peaks = findPeaks(y);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0].StartIdx, 2);
    EXPECT_EQ(peaks[0].ApexIdx, 12);
    EXPECT_NEAR(peaks[0].Center, 12.0, 0.05);
}

// Counts of a flat baseline with Gaussian peaks (time, height, sigma in ns)
// and an optional exponential tail after `tailFrom`.
struct Gauss {
    double t;
    double height;
    double sigma;
};
std::vector<int> synthetic(double firstX, int bins, double baseline,
                           const std::vector<Gauss>& peaks, double tailFrom = 0.0,
                           double tailHeight = 0.0, double tailNs = 1.0) {
    std::vector<int> y(bins);
    for (int i = 0; i < bins; ++i) {
        const double t = firstX + i;
        double v = baseline;
        for (const Gauss& g : peaks)
            v += g.height * std::exp(-0.5 * (t - g.t) * (t - g.t) / (g.sigma * g.sigma));
        if (tailHeight > 0.0 && t > tailFrom)
            v += tailHeight * std::exp(-(t - tailFrom) / tailNs);
        y[i] = static_cast<int>(std::lround(v));
    }
    return y;
}

const S_PeakInfo* peakNear(const std::vector<S_PeakInfo>& peaks, double t, double within = 2.0) {
    for (const S_PeakInfo& p : peaks)
        if (std::fabs(p.Center - t) < within)
            return &p;
    return nullptr;
}

TEST(TofPeakFind, ShadowOfATallPeakDropsASmallPeakInsideItAndNotOnePastItsEnd) {
    // 100,000 counts cast a shadow of 5.5 % of that from where the peak falls
    // below a tenth of its height (about 3 ns after its apex) for 40 ns.
    const double firstX = 29800.0;
    const std::vector<int> y =
        synthetic(firstX, 600, 10.0,
                  {{30000.0, 100000.0, 1.5}, {30020.0, 1000.0, 1.5}, {30060.0, 1000.0, 1.5}});
    TofPeakFind<double, int> finder;
    const std::vector<S_PeakInfo> peaks = findPeaks(y, firstX, 1.0, &finder);
    EXPECT_NE(peakNear(peaks, 30000.0), nullptr);
    EXPECT_EQ(peakNear(peaks, 30020.0), nullptr) << "inside the shadow";
    EXPECT_NE(peakNear(peaks, 30060.0), nullptr) << "past the shadow's end";
    EXPECT_EQ(finder.LastStatInfo().RejectedShadow, 1);
}

TEST(TofPeakFind, HullLowersAPeakOnTheBroadTailOfATallPeak) {
    // A tall peak with a slowly decaying tail; an artefact in its shadow starts
    // the hull, which then measures the next peak from the tail under it.
    const double firstX = 29800.0;
    const double tailAt80 = 3000.0 * std::exp(-80.0 / 60.0);
    const std::vector<int> y = synthetic(firstX, 800, 10.0,
                                         {{30000.0, 200000.0, 1.5},
                                          {30015.0, 500.0, 1.5},
                                          {30080.0, 1500.0, 1.5},
                                          {30110.0, 1500.0, 1.5}},
                                         30000.0, 3000.0, 60.0);
    TofPeakFind<double, int> withHull;
    const std::vector<S_PeakInfo> corrected = findPeaks(y, firstX, 1.0, &withHull);
    TofPeakFind<double, int> withoutHull;
    S_PeakFilterParameters off = withoutHull.PeakFilterParameters();
    off.HullMaxWidthAmu = 0.0;
    withoutHull.SetPeakFilterParameters(off);
    const std::vector<S_PeakInfo> plain = findPeaks(y, firstX, 1.0, &withoutHull);

    const S_PeakInfo* lowered = peakNear(corrected, 30080.0);
    const S_PeakInfo* raw = peakNear(plain, 30080.0);
    ASSERT_NE(lowered, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_NEAR(raw->Height, 1500.0 + tailAt80, 60.0) << "above the spectrum's minimum";
    EXPECT_NEAR(lowered->Height, 1500.0, 150.0) << "above the tail";
    EXPECT_GE(withHull.LastStatInfo().HeightCorrected, 1);
    EXPECT_EQ(withoutHull.LastStatInfo().HeightCorrected, 0);
    EXPECT_EQ(peakNear(corrected, 30015.0), nullptr) << "the artefact is in the shadow";
}

// The hull on bins whose times are firstX + i x deltaX exactly (deltaX a
// power of two) takes whole-number cross products; the same times handed
// over as an array take the slopes of the general form. Both must keep the
// same points, also through extensions, over straight runs (collinear
// points), plateaus and noise.
TEST(TofPeakFind, HullOfAnExactBinAxisIsTheHullOfTheSameTimesInAnArray) {
    std::mt19937_64 random(29);
    const auto below = [&](uint64_t n) { return static_cast<long>(random() % n); };
    constexpr double kFirstX = 31250.0;
    constexpr double kDeltaX = 0.5;
    constexpr long kBins = 3000;
    std::vector<double> x(kBins);
    for (long i = 0; i < kBins; ++i)
        x[static_cast<size_t>(i)] = kFirstX + static_cast<double>(i) * kDeltaX;
    long points = 0;
    for (int k = 0; k < 400; ++k) {
        std::vector<int> y(kBins);
        const int slope = static_cast<int>(below(9)) - 4;
        for (long i = 0; i < kBins; ++i) {
            const int straight = 5000 + slope * static_cast<int>(i % 700);
            y[static_cast<size_t>(i)] = k % 3 == 0   ? straight
                                        : k % 3 == 1 ? straight + static_cast<int>(below(3)) * 2
                                                     : static_cast<int>(below(50)) - 10;
        }
        std::vector<long> exact, general;
        const long left = below(kBins - 200);
        long right = left + 1 + below(150);
        for (int extension = 0; extension < 6 && right < kBins; ++extension) {
            TofPfLocate<double, int>::ExtendConvexHullIdxList(exact, nullptr, kFirstX, kDeltaX,
                                                              y.data(), left, right);
            TofPfLocate<double, int>::ExtendConvexHullIdxList(general, x.data(), kFirstX, kDeltaX,
                                                              y.data(), left, right);
            ASSERT_EQ(exact, general) << "spectrum " << k << ", bins " << left << " to " << right;
            points += static_cast<long>(exact.size());
            right += 1 + below(40);
        }
    }
    EXPECT_GT(points, 10'000);
}

// The hull's scan takes whole counts sixteen at a time where none can stop
// it; the same counts as real numbers go bin by bin. Both must stop at the
// same bin with the same lowest count, in either direction, over noise on a
// baseline with tall spikes, counts at or below the floor and negative
// counts, and over plateaus whose spikes are exactly a shortstop's multiple
// of them, for shortstops that do and do not allow the blocks (0, 1, below
// 1, not a number, negative, infinite) and lowest counts to start from.
TEST(TofPeakFind, HullScanOfWholeCountsIsTheScanOfTheSameCountsAsRealNumbers) {
    std::mt19937_64 random(43);
    const auto below = [&](uint64_t n) { return static_cast<long>(random() % n); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double shortstops[] = {30.0, 30.0, 30.0, 1.5, 1.0, 0.0, 1e-3, -1.0, nan, inf};
    constexpr double kFloor = 5.0;
    constexpr long kBins = 600;
    int stops = 0;
    for (int k = 0; k < 6000; ++k) {
        const bool plateau = k % 3 == 0;
        const int level = 2'000 + static_cast<int>(below(50));
        const double shortstop = shortstops[k % 10];
        std::vector<int> y(kBins);
        for (int& v : y) {
            const long pick = below(plateau ? 100 : 400);
            if (plateau)
                v = pick == 0
                        ? static_cast<int>(level * (std::isfinite(shortstop) ? shortstop : 1.0))
                    : pick == 1 ? level - 1
                                : level;
            else
                v = pick == 0   ? 70'000 + static_cast<int>(below(9000))
                    : pick == 1 ? static_cast<int>(below(7)) - 1
                                : 1'950 + static_cast<int>(below(120));
        }
        const std::vector<double> real(y.begin(), y.end());
        const double lowests[] = {kFloor, static_cast<double>(level), 1'980.0, 1e9, nan};
        const double start = lowests[k / 10 % 5];
        const long step = k % 2 ? 1 : -1;
        const long from = below(kBins);
        const long bins = below(k % 7 == 0 ? 40 : 400);
        const long to = std::clamp(from + step * (bins - 1), 0L, kBins - 1);
        const long stopsFrom = from + step * below(static_cast<uint64_t>(bins) + 1);
        const auto mayStop = [&](long j) { return (j - stopsFrom) * step >= 0; };
        double wholeLowest = start, realLowest = start;
        const long whole =
            shortstopScan(y.data(), from, to, step, kFloor, shortstop, wholeLowest, mayStop);
        const long byBin =
            shortstopScan(real.data(), from, to, step, kFloor, shortstop, realLowest, mayStop);
        ASSERT_EQ(whole, byBin) << "scan " << k << " from " << from << " to " << to;
        ASSERT_EQ(std::memcmp(&wholeLowest, &realLowest, sizeof(double)), 0)
            << "scan " << k << ": lowest " << wholeLowest << " against " << realLowest;
        stops += whole != to + step ? 1 : 0;
    }
    EXPECT_GT(stops, 1000);
}

// Every field of two peak lists, bit for bit.
bool samePeaks(const std::vector<S_PeakInfo>& a, const std::vector<S_PeakInfo>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const S_PeakInfo& p, const S_PeakInfo& q) {
               return p.StartIdx == q.StartIdx && p.ApexIdx == q.ApexIdx && p.EndIdx == q.EndIdx &&
                      p.Suspect == q.Suspect &&
                      std::memcmp(&p.StartY, &q.StartY, 7 * sizeof(double)) == 0;
           });
}

// On a bin axis without an array the location finds the hull's reach by the
// time a bin index gives; with the same times in an array it walks the
// array. Rendered surveys of few, the usual and many ions (hull episodes
// after every shadowed peak) must give the same peaks and counters.
TEST(TofPeakFind, LocationOnTheBinAxisIsTheLocationOnTheSameTimesInAnArray) {
    static_assert(offsetof(S_PeakInfo, Width) - offsetof(S_PeakInfo, StartY) == 6 * sizeof(double));
    for (const auto& [seed, ions] : {std::pair{31u, 10}, std::pair{32u, 60}, std::pair{33u, 240}}) {
        SurveyRecipe recipe;
        recipe.seed = seed;
        recipe.ions = ions;
        const RenderedSurvey s = renderSurvey(recipe);
        const long n = static_cast<long>(s.samples.size());
        std::vector<double> x(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] = s.firstNs + static_cast<double>(i) * s.binNs;
        TofPeakFind<double, int> finder;
        S_PeakFilterParameters filter = finder.PeakFilterParameters();
        filter.MaxPeakCount = kMaxPeaks;
        filter.PkHtThresholdAbs = 5.0 * s.noiseCounts;
        filter.PkHtThresholdPct = 0.001;
        std::vector<S_PeakInfo> unused;
        ASSERT_EQ(finder.FindPeaks(s.firstNs, s.binNs, s.samples.data(), n, 0.0, x.front(),
                                   x.back(), false, false, false, unused),
                  kTofPfOk);
        double minPkHt = 0.0;
        finder.ComputeThreshold(filter, finder.LastSpecInfo(), minPkHt);
        const S_PeakLocateParameters locate;
        const S_SpectrumParameters spectrum;
        std::vector<S_PeakInfo> onAxis, inArray;
        long axisStats[4], arrayStats[4];
        TofPfLocate<double, int> walk;
        for (const bool array : {false, true}) {
            ASSERT_EQ(walk.LocatePeaks(locate, filter, spectrum, array ? x.data() : nullptr,
                                       s.firstNs, s.binNs, s.samples.data(), n, 0.0, x.front(),
                                       x.back(), finder.LastSpecInfo().Baseline, minPkHt,
                                       array ? inArray : onAxis),
                      kTofPfOk);
            long* stats = array ? arrayStats : axisStats;
            walk.LastCallStats(stats[0], stats[1], stats[2], stats[3]);
        }
        EXPECT_GT(onAxis.size(), 100u) << ions << " ions";
        EXPECT_GT(axisStats[3], 10) << ions << " ions: peaks the hull corrected";
        EXPECT_TRUE(samePeaks(onAxis, inArray)) << ions << " ions";
        EXPECT_TRUE(std::equal(axisStats, axisStats + 4, arrayStats)) << ions << " ions";
    }
}

// Centres of a rendered survey at the engine's threshold (5 sigma of the noise).
std::vector<double> surveyCentres(const RenderedSurvey& s) {
    TofPeakFind<double, int> finder;
    S_PeakFilterParameters filter = finder.PeakFilterParameters();
    filter.MaxPeakCount = kMaxPeaks;
    filter.PkHtThresholdAbs = 5.0 * s.noiseCounts;
    filter.PkHtThresholdPct = 0.001;
    finder.SetPeakFilterParameters(filter);
    std::vector<S_PeakInfo> peaks;
    const long n = static_cast<long>(s.samples.size());
    const double lastX = s.firstNs + s.binNs * static_cast<double>(n - 1);
    EXPECT_EQ(finder.FindPeaks(s.firstNs, s.binNs, s.samples.data(), n, 0.0, s.firstNs, lastX, true,
                               false, false, peaks),
              kTofPfOk);
    std::vector<double> centres;
    for (const S_PeakInfo& p : peaks)
        centres.push_back(p.Center);
    return centres;
}

TEST(TofPeakFind, RenderedSurveysAreFoundAndCentred) {
    for (uint64_t seed : {3u, 5u, 8u}) {
        SurveyRecipe recipe;
        recipe.seed = seed;
        recipe.firstBin = 40'000; // 20 to 53 us at 0.5 ns: m/z 180 to 1290
        recipe.bins = 65'536;
        const RenderedSurvey s = renderSurvey(recipe);
        const SurveyScore score = scoreSurvey(s, surveyCentres(s), 5.0, 50.0);
        EXPECT_GE(score.truthAbove, 100) << "seed " << seed;
        EXPECT_GE(score.recall(), 0.95)
            << "seed " << seed << ": " << score.foundAbove << " of " << score.truthAbove;
        EXPECT_GE(score.errorPeaks, 5) << "seed " << seed;
        EXPECT_LT(score.maxErrorNs, 0.05 * s.binNs) << "seed " << seed;
    }
}

class PeakTableTest : public EngineStateTest {};

TEST_F(PeakTableTest, MorePeaksThanTheTableKeepTheTallestInApexOrder) {
    // 33,000 peaks of distinct heights, six bins each, ten ns a bin (so that no
    // shadow reaches the next peak).
    constexpr int kPeaks = 33'000;
    std::vector<int> y;
    std::vector<int> heights;
    for (int k = 0; k < kPeaks; ++k) {
        const int h = 100 + static_cast<int>((static_cast<long>(k) * 7919) % kPeaks);
        heights.push_back(h);
        for (int v : {10, 10 + h / 2, 10 + h, 10 + h / 2, 10, 10})
            y.push_back(v);
    }
    const int found =
        DoPeakFind(static_cast<long>(y.size()), y.data(), 0.0, 0.0, 0.0, 1.0, 0.001, 10.0);
    ASSERT_EQ(found, kMaxPeaks);
    const int lowestKept = 100 + (kPeaks - kMaxPeaks); // the 1,000 lowest are gone
    for (int i = 0; i < found; ++i) {
        EXPECT_GE(pg_PeakLoc[i].apexY, 10.0 + lowestKept) << i;
        if (i > 0) {
            ASSERT_LT(pg_PeakLoc[i - 1].apexIdx, pg_PeakLoc[i].apexIdx) << i;
        }
        ASSERT_EQ((pg_PeakLoc[i].apexIdx - 2) % 6, 0) << i;
        EXPECT_EQ(pg_PeakLoc[i].apexY, 10.0 + heights[pg_PeakLoc[i].apexIdx / 6]);
    }
}

TEST_F(PeakTableTest, FinderFailuresAndRefusedWindowsAreNegativeCodes) {
    const std::vector<int> y = {10, 10, 10, 500, 900, 500, 10, 10, 10};
    const long n = static_cast<long>(y.size());
    EXPECT_EQ(DoPeakFind(n, y.data(), 0.0, 0.0, 0.0, 1.0, 0.001, 0.0),
              kDoPeakFindStatusBase - kTofPfZeroBinWidth);
    EXPECT_EQ(DoPeakFind(n, y.data(), 0.0, 6.0, 2.0, 1.0, 0.001, 1.0), kDoPeakFindRefusedWindow);
    EXPECT_EQ(DoPeakFind(n, y.data(), 0.0, 3.0, 3.0, 1.0, 0.001, 1.0), kDoPeakFindRefusedWindow);

    ASSERT_EQ(DoPeakFind(n, y.data(), -5.0, 0.0, 0.0, 1.0, 0.001, 1.0), 1) << "the whole spectrum";
    EXPECT_EQ(pg_PeakLoc[0].apexIdx, 4);
    EXPECT_DOUBLE_EQ(pg_PeakLoc[0].peakCenter, 4.0) << "a negative start is 0";
    EXPECT_DOUBLE_EQ(pg_PeakLoc[0].peakHeight, 890.0);
    EXPECT_EQ(DoPeakFind(n, y.data(), 100.0, 103.0, 105.0, 1.0, 0.001, 1.0), 1);
    EXPECT_EQ(DoPeakFind(n, y.data(), 100.0, 106.0, 108.0, 1.0, 0.001, 1.0), 0)
        << "the apex lies before the window";
}

} // namespace tofPeakFindTest
