// Peak location of the TOF finder: the walk over the searched bins, the
// judgment of every candidate (width, height, apex window, local base), the
// parabolic apex refinement, the shadow that a tall peak casts over the small
// artefacts after it, and the convex-hull correction of peaks on the tail of
// a shadowed peak. Its four counters describe the last call only.
#pragma once

#include <vector>

#include "peakFinding/tofPfRecords.h"

template <class X, class Y>
class TofPfLocate {
  public:
    // Appends the peaks whose apex lies between minXPeak and maxXPeak, in
    // ascending apex bin, to the emptied `results`. 0, 21 for a zero deltaX,
    // 20 when the walk failed (results emptied).
    long LocatePeaks(const S_PeakLocateParameters& locate, const S_PeakFilterParameters& filter,
                     const S_SpectrumParameters& spectrum, const X* xArray, X firstX, X deltaX,
                     const Y* yArray, long numPoints, double yFullScale, X minXPeak, X maxXPeak,
                     double baseline, double minPkHt, std::vector<S_PeakInfo>& results);
    void LastCallStats(long& rejected, long& rejectedLocalThreshold, long& rejectedShadow,
                       long& heightCorrected) const;

    // mass = ((time - To) x A)^2 and back, time in ns.
    static double TimeToMass(double time, double A, double To);
    static double MassToTime(double mass, double A, double To);
    static X XValue(long index, const X* xArray, X firstX, X deltaX);
    // True when the slope from point 1 to point 2 exceeds that to point 3.
    static bool IsConcave(double x1, double y1, double x2, double y2, double x3, double y3);
    // Extends the lower convex hull (bin indexes, monotone chain) of the
    // points of bins idxStart..idxEnd; empty (none) for fewer than two bins.
    static void ExtendConvexHullIdxList(std::vector<long>& hull, const X* xArray, X firstX,
                                        X deltaX, const Y* yArray, long idxStart, long idxEnd);

  private:
    long m_reject = 0;
    long m_rejectLocalThresh = 0;
    long m_rejectShadow = 0;
    long m_htCorrected = 0;
};

extern template class TofPfLocate<double, int>;
