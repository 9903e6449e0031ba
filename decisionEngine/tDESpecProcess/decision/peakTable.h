// The engine's peak table row: one peak of the latest survey as the peak
// finder writes it (bins, counts, height, centroid time) and the selection
// completes it (m/z). Rows are in ascending flight time.
#pragma once

#include <cstdint>

inline constexpr int kMaxPeaks = 32000;

struct s_PeakLoc {
    int32_t startIdx;
    int32_t apexIdx;
    int32_t endIdx;
    double startY; // raw counts at the three bins
    double apexY;
    double endY;
    double peakHeight; // above the spectrum baseline
    double peakCenter; // centroid flight time, ns
    int32_t lReserved01;
    double dReserved01;
    double mzAccurate; // written by the selection
    double mzApprox;
};
