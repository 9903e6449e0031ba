// The engine's survey peak finder: the TOF finder at the engine's settings,
// its peaks written into the peak table pg_PeakLoc. Worker thread only.
#pragma once

inline constexpr int kDoPeakFindTooManyPeaks = -10;
inline constexpr int kDoPeakFindRefusedWindow = -2; // an apex window that ends before it starts
inline constexpr int kDoPeakFindStatusBase = -100;  // a finder status s comes back as -100 - s

// Finds the peaks of nPoints counts (bin i at startTimeNS + i x dBinWidthNS,
// a negative start taken as 0) whose apex lies from dXStartNS to dXEndNS (both
// 0: the whole spectrum), at least HeightRejectAbs counts and HeightRejectPct
// percent of the tallest point above the baseline. Returns the number of
// rows of pg_PeakLoc written by this call (0 to 32000), or a negative code:
// the three above, never a stale table.
int DoPeakFind(long nPoints, const int* points, double startTimeNS, double dXStartNS,
               double dXEndNS, double HeightRejectAbs, double HeightRejectPct, double dBinWidthNS);
