// The TOF finder's search: summary, threshold, location, trimming and
// centroids, in that order.
#include "peakFinding/tofPeakFind.h"

#include <algorithm>
#include <cmath>

#include "peakFinding/peakWalk.h"

namespace {

constexpr double kNominalCalA = 0.000583;
constexpr double kNominalCalTo = 1020.0;
constexpr double kDefaultSaturation = 0.4;
constexpr double kNoiseFloorMultiple = 3.0;
constexpr double kSpacingMergeShare = 0.01; // spacings within 1 % count as one
constexpr double kHalfNsLow = 0.45;         // 0.5 ns bins: 12-bit sums per transient
constexpr double kHalfNsHigh = 0.55;
constexpr int kCountsPerTransHalfNs = 3060;
constexpr int kCountsPerTransOther = 255;
constexpr double kWidestVertexSigmaBins = 1.0; // broader peaks: the weighted mean

} // namespace

template <class X, class Y>
TofPeakFind<X, Y>::TofPeakFind() = default;

template <class X, class Y>
long TofPeakFind<X, Y>::FindPeaks(X firstX, X deltaX, const Y* yArray, long numPoints,
                                  double yFullScale, X minXPeak, X maxXPeak, bool doCentroid,
                                  bool doWidth, bool doArea, std::vector<S_PeakInfo>& results) {
    m_lastStatInfo = {};
    results.clear();
    if (!yArray || numPoints < 1)
        return kTofPfOk;
    try {
        const TofPfBaseline<X, Y> baseline;
        const long status = baseline.FindBaseline(m_baselineParameters, firstX, deltaX, yArray,
                                                  numPoints, m_lastSpecInfo);
        if (status != kTofPfOk)
            return status;
        double minPkHt = 0.0;
        ComputeThreshold(m_peakFilterParameters, m_lastSpecInfo, minPkHt);

        // One bin more on each side, but not past the spectrum.
        const X lastX = firstX + deltaX * static_cast<X>(numPoints - 1);
        X lower = minXPeak - deltaX;
        if (lower < firstX)
            lower = minXPeak;
        X upper = maxXPeak + deltaX;
        if (upper > lastX)
            upper = maxXPeak;

        const S_SpectrumParameters spectrum = InferParameters(deltaX, nullptr, numPoints);
        TofPfLocate<X, Y> locate;
        const long located = locate.LocatePeaks(
            m_peakLocateParameters, m_peakFilterParameters, spectrum, nullptr, firstX, deltaX,
            yArray, numPoints, yFullScale, lower, upper, m_lastSpecInfo.Baseline, minPkHt, results);
        locate.LastCallStats(m_lastStatInfo.Rejected, m_lastStatInfo.RejectedLocalThreshold,
                             m_lastStatInfo.RejectedShadow, m_lastStatInfo.HeightCorrected);
        if (located != kTofPfOk) {
            results.clear();
            return located;
        }
        TrimPeakList(results, m_peakFilterParameters.MaxPeakCount);
    } catch (...) {
        results.clear();
        return kTofPfStepFailed;
    }
    MeasurePeaks(results, nullptr, firstX, deltaX, yArray, doCentroid, doWidth, doArea);
    return kTofPfOk;
}

template <class X, class Y>
long TofPeakFind<X, Y>::ComputeThreshold(const S_PeakFilterParameters& filter,
                                         const S_SpecInfo& info, double& threshold) const {
    const double summed = static_cast<double>(filter.SummedSpectra);
    const double b = info.Baseline;
    threshold = std::max(
        {summed * filter.PkHtThresholdAbs, (info.MaxY - b) * filter.PkHtThresholdPct / 100.0,
         summed * filter.PkHtThresholdDisplay - b, filter.PkSNRThreshold * info.Noise});
    if (info.Noise > threshold)
        threshold = kNoiseFloorMultiple * info.Noise;
    return kTofPfOk;
}

template <class X, class Y>
S_SpectrumParameters TofPeakFind<X, Y>::InferParameters(X deltaX, const X* xArray,
                                                        long numPoints) const {
    S_SpectrumParameters p = m_spectrumParameters;
    if (p.CalA == 0.0 && p.CalTo == 0.0) {
        p.CalA = kNominalCalA;
        p.CalTo = kNominalCalTo;
    }
    if (p.SaturationThreshold < 0.0)
        p.SaturationThreshold = kDefaultSaturation;
    if (p.MaxCountsPerTrans > 0)
        return p;
    double spacing = static_cast<double>(deltaX);
    if (xArray && numPoints >= 2) {
        spacing = static_cast<double>(xArray[1] - xArray[0]);
        double at = static_cast<double>(xArray[0]);
        for (long k = 2; k < numPoints; ++k) {
            const double d = static_cast<double>(xArray[k] - xArray[k - 1]);
            if (d < spacing - kSpacingMergeShare * std::fabs(spacing)) {
                spacing = d;
                at = static_cast<double>(xArray[k - 1]);
            }
        }
        if (!p.XIsTime)
            spacing = TofPfLocate<X, Y>::MassToTime(at + spacing, p.CalA, p.CalTo) -
                      TofPfLocate<X, Y>::MassToTime(at, p.CalA, p.CalTo);
    }
    p.MaxCountsPerTrans = spacing >= kHalfNsLow && spacing <= kHalfNsHigh ? kCountsPerTransHalfNs
                                                                          : kCountsPerTransOther;
    return p;
}

template <class X, class Y>
long TofPeakFind<X, Y>::TrimPeakList(std::vector<S_PeakInfo>& peaks, long maxCount) const {
    if (maxCount <= 0 || peaks.size() <= static_cast<size_t>(maxCount))
        return kTofPfOk;
    // Ties of the apex count may keep either peak.
    std::nth_element(peaks.begin(), peaks.begin() + maxCount, peaks.end(), decreasing_pkloc_height);
    peaks.resize(static_cast<size_t>(maxCount));
    std::sort(peaks.begin(), peaks.end(), increasing_pkloc_apex);
    return kTofPfOk;
}

template <class X, class Y>
long TofPeakFind<X, Y>::MeasurePeaks(std::vector<S_PeakInfo>& peaks, const X* xArray, X firstX,
                                     X deltaX, const Y* yArray, bool doCentroid, bool doWidth,
                                     bool doArea) const {
    for (S_PeakInfo& peak : peaks)
        MeasurePeak(peak, xArray, firstX, deltaX, yArray, 1, m_minMassAssignThreshold, doCentroid,
                    doWidth, doArea);
    return kTofPfOk;
}

template <class X, class Y>
int TofPeakFind<X, Y>::MeasurePeak(S_PeakInfo& peak, const X* xArray, X firstX, X deltaX,
                                   const Y* yArray, long summedSpectra,
                                   double minMassAssignThreshold, bool doCentroid, bool,
                                   bool) const {
    int measured = 0;
    if (doCentroid && yArray) {
        // The half levels lie halfway between the apex count and the ends:
        // the height above the baseline in their place would put the level
        // below a raised baseline and weigh the baseline bins of the peak.
        const double yS = yArray[peak.StartIdx];
        const double yE = yArray[peak.EndIdx];
        const double top = peak.ApexY;
        const double level = std::min(std::min((top + yS) / 2.0, (top + yE) / 2.0),
                                      std::max(minMassAssignThreshold, std::min(yS, yE)));
        // A narrow peak by the vertex of its apex and neighbours; a broader
        // one, or a flat (saturated) top, by the weighted mean of its bins.
        double bin = 0.0;
        const bool vertex =
            peak.ApexIdx > peak.StartIdx && peak.ApexIdx < peak.EndIdx &&
            gaussianVertex(yArray, peak.ApexIdx, level, kWidestVertexSigmaBins, &bin);
        if (vertex || cubicCentroid(yArray, peak.StartIdx, peak.EndIdx, level, &bin)) {
            if (xArray) {
                const long below = static_cast<long>(bin);
                const double share = bin - static_cast<double>(below);
                const long above = std::min(below + 1, peak.EndIdx);
                peak.Center = static_cast<double>(xArray[below]) +
                              share * static_cast<double>(xArray[above] - xArray[below]);
            } else {
                peak.Center = static_cast<double>(firstX) + static_cast<double>(deltaX) * bin;
            }
            measured = 1;
        }
    }
    if (summedSpectra > 1) {
        const double n = static_cast<double>(summedSpectra);
        peak.StartY /= n;
        peak.ApexY /= n;
        peak.EndY /= n;
        peak.Height /= n;
        peak.Area /= n;
    }
    return measured;
}

template class TofPeakFind<double, int>;
