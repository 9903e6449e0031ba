// The decision engine's peak finders on arbitrary samples and settings: the
// TOF finder with its fast and estimated baselines, the engine's DoPeakFind,
// the simple finder, the baseline unit's two forms and the chromatogram
// tracker fed with what was found. Whatever the samples, bin width, window
// or thresholds, every peak lies inside the spectrum in apex order and no
// count exceeds its table.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "decision/ddeState.h"
#include "decision/doPeakFind.h"
#include "isotopes/eicTracker.h"
#include "peakFinding/baseline.h"
#include "peakFinding/simplePeakFinder.h"
#include "peakFinding/tofPeakFind.h"

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

// Reads the input front to back; zeros once it runs out.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
};

// Longer spectra only repeat the shapes while the estimators' trees grow.
constexpr size_t kMostSamples = 2048;
constexpr double kBinWidths[] = {
    1.0, 0.5, 0.25, 0.1, 0.0, -1.0, 1e-300, 3.0, std::numeric_limits<double>::quiet_NaN()};

void checkPeaks(const std::vector<S_PeakInfo>& peaks, long n, long maxCount) {
    check(maxCount <= 0 || static_cast<long>(peaks.size()) <= maxCount);
    for (size_t i = 0; i < peaks.size(); ++i) {
        const S_PeakInfo& p = peaks[i];
        check(p.StartIdx >= 0 && p.StartIdx < p.ApexIdx && p.ApexIdx < p.EndIdx && p.EndIdx < n);
        check(i == 0 || peaks[i - 1].ApexIdx < p.ApexIdx);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool tables = (allocateDecisionTables(), true);
    (void)tables;
    Reader in{data, size};
    const uint8_t flags = in.byte();
    const double deltaX = kBinWidths[in.byte() % std::size(kBinWidths)];
    const double firstX = static_cast<double>(in.word()) * 10.0;
    const double windowStart = static_cast<double>(in.word());
    const double windowEnd = static_cast<double>(in.word());
    const double thresholdAbs = static_cast<double>(in.byte()) - 20.0;
    const double thresholdPct = static_cast<double>(in.byte()) / 50.0;
    std::vector<int> samples;
    while (in.at < in.size && samples.size() < kMostSamples)
        samples.push_back((flags & 1) ? in.word() : in.byte() * (1 + (flags >> 4)));
    const long n = static_cast<long>(samples.size());

    TofPeakFind<double, int> finder;
    S_BaselineParameters baseline = finder.BaselineParameters();
    baseline.FastBaseline = !(flags & 2);
    baseline.Tolerance = (flags & 4) ? 0.0 : 0.25;
    finder.SetBaselineParameters(baseline);
    S_PeakFilterParameters filter = finder.PeakFilterParameters();
    filter.MaxPeakCount = (flags & 8) ? 3 : kMaxPeaks;
    filter.PkHtThresholdAbs = thresholdAbs;
    filter.PkHtThresholdPct = thresholdPct;
    finder.SetPeakFilterParameters(filter);
    std::vector<S_PeakInfo> peaks;
    const long status =
        finder.FindPeaks(firstX, deltaX, samples.data(), n, (flags & 32) ? 4096.0 : 0.0,
                         windowStart, windowEnd, true, false, false, peaks);
    check(status == kTofPfOk || status == kTofPfNoiseArguments ||
          status == kTofPfBadBaselineArguments || status == kTofPfRanksPastTree ||
          status == kTofPfZeroBinWidth);
    check(status == kTofPfOk || peaks.empty());
    checkPeaks(peaks, n, filter.MaxPeakCount);

    const int found = DoPeakFind(n, samples.data(), firstX, windowStart, windowEnd, thresholdAbs,
                                 thresholdPct, deltaX);
    check(found <= kMaxPeaks);
    check(found >= 0 || found == kDoPeakFindRefusedWindow ||
          found == kDoPeakFindStatusBase - kTofPfZeroBinWidth);
    for (int i = 0; i < found; ++i)
        check(pg_PeakLoc[i].startIdx >= 0 && pg_PeakLoc[i].endIdx < n &&
              (i == 0 || pg_PeakLoc[i - 1].apexIdx < pg_PeakLoc[i].apexIdx));
    if (found > 0) {
        for (int i = 0; i < found; ++i)
            pg_PeakLoc[i].mzAccurate = pg_PeakLoc[i].peakCenter;
        EICTracker tracker(10.0f, 50.0f);
        for (int scan = 0; scan < 3; ++scan)
            tracker.updateTracker(static_cast<float>(scan), pg_PeakLoc, found);
        check(tracker.EICCount() <= 3u * static_cast<unsigned>(found));
        check(tracker.getPeakList(UNFILTERED).size() <= static_cast<size_t>(found));
    }

    const std::vector<double> doubles(samples.begin(), samples.end());
    SimplePeakFinder::CPeakFindParm_t p;
    p.HeightRejectAbs = thresholdAbs;
    p.HeightRejectPct = thresholdPct;
    p.dXStartNS = windowStart;
    p.dXEndNS = windowEnd;
    p.dBinWidthNS = deltaX;
    SimplePeakFinder::MSPkList_SpecAttr spec;
    SimplePeakFinder::PeakLocVector simple;
    const long result = SimplePeakFinder::DoFindPeaks(n, doubles.data(), firstX, spec, simple, p);
    check(result <= 0 && result >= SimplePeakFinder::kNoPeakFound);
    check(result == 0 || simple.empty());
    for (const SimplePeakFinder::SPeakLoc& peak : simple)
        check(peak.startIdx >= 0 && peak.startIdx < peak.apexIdx && peak.apexIdx < peak.endIdx &&
              peak.endIdx < n);
    if (n > 0) {
        SimplePeakFinder::m_dTolerance = 0.5;
        SimplePeakFinder::m_dFracUse = 0.05;
        SimplePeakFinder::FindSpectrumData(n, doubles.data(), SimplePeakFinder::MSPFP_AM_CAREFUL,
                                           {0, n - 1}, spec);
        SimplePeakFinder::m_dTolerance = 0.0;
        SimplePeakFinder::m_dFracUse = 0.0;
    }

    const std::vector<long> longs(samples.begin(), samples.end());
    double b = 0, lo = 0, hi = 0, noise = 0;
    long at = 0;
    bool ramp = false;
    EstimateBaseline(longs.data(), n, flags >> 5, 0.02, 0.05, b, lo, hi, at, ramp);
    EstimateBaseline(doubles.data(), n, flags >> 5, 0.02, 0.05, b, lo, hi, at, ramp);
    long accepted = n;
    EstimateNoise(longs.data(), accepted, 2, 4, 0.25, b, noise);
    check(accepted <= n || n <= 0);
    accepted = n;
    EstimateNoise(doubles.data(), accepted, 2, 4, 0.25, b, noise);
    return 0;
}
