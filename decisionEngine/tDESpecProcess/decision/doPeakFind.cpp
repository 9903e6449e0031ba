// DoPeakFind: one finder per call, built with the engine's records; its
// vector lives for the call only.
#include "decision/doPeakFind.h"

#include <vector>

#include "decision/ddeState.h"
#include "peakFinding/tofPeakFind.h"

int DoPeakFind(long nPoints, const int* points, double startTimeNS, double dXStartNS,
               double dXEndNS, double HeightRejectAbs, double HeightRejectPct, double dBinWidthNS) {
    const bool windowGiven = !(dXStartNS == 0.0 && dXEndNS == 0.0);
    if (windowGiven && !(dXEndNS > dXStartNS))
        return kDoPeakFindRefusedWindow;
    if (!(startTimeNS >= 0.0))
        startTimeNS = 0.0;
    if (!windowGiven) {
        dXStartNS = startTimeNS;
        dXEndNS = startTimeNS + dBinWidthNS * static_cast<double>(nPoints > 0 ? nPoints - 1 : 0);
    }

    TofPeakFind<double, int> finder;
    S_PeakFilterParameters filter = finder.PeakFilterParameters();
    filter.MaxPeakCount = kMaxPeaks;
    filter.PkHtThresholdAbs = HeightRejectAbs;
    filter.PkHtThresholdPct = HeightRejectPct;
    finder.SetPeakFilterParameters(filter);

    std::vector<S_PeakInfo> peaks;
    const long status = finder.FindPeaks(startTimeNS, dBinWidthNS, points, nPoints, 0.0, dXStartNS,
                                         dXEndNS, true, false, false, peaks);
    if (status != kTofPfOk)
        return static_cast<int>(kDoPeakFindStatusBase - status);
    if (peaks.size() > static_cast<size_t>(kMaxPeaks))
        return kDoPeakFindTooManyPeaks;
    for (size_t i = 0; i < peaks.size(); ++i) {
        const S_PeakInfo& p = peaks[i];
        s_PeakLoc& row = pg_PeakLoc[i];
        row = s_PeakLoc{};
        row.startIdx = static_cast<int32_t>(p.StartIdx);
        row.apexIdx = static_cast<int32_t>(p.ApexIdx);
        row.endIdx = static_cast<int32_t>(p.EndIdx);
        row.startY = p.StartY;
        row.apexY = p.ApexY;
        row.endY = p.EndY;
        row.peakHeight = p.Height;
        row.peakCenter = p.Center;
    }
    return static_cast<int>(peaks.size());
}
