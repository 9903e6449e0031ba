// The choice of the most abundant calibrant, one rule for the tune library's
// dual-gain test and the autotune's abundance reduction: the highest peak of
// a measured calibrant list that is not the low mass found again, then the
// calibrant of the caller's list whose flight time lies within 0.5 % of that
// peak's centre. Traces under the caller's entry.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "comVariant.h"

struct CalibrantPeak {
    double pkCenter = 0.0; // ns
    double pkHeight = 0.0;
};

// The nanosecond records (row 0) of GetPeakInfoForCalibrantMasses' result,
// one per mass (error 9 for anything else).
std::vector<CalibrantPeak> calibrantPeaksInNs(const Variant& peakInfo);

// peaks: one per calibrant of the measured list (indexes 0 to n); masses:
// the caller's list from index 0; flightTime: ns of a mass. A higher peak
// beyond the end of the caller's list fails with error 9.
int32_t mostAbundantCalibrantIndex(const std::vector<CalibrantPeak>& peaks,
                                   const std::vector<double>& masses,
                                   const std::function<double(double)>& flightTime);
