// The most abundant calibrant (see calibrantSelection.h).
#include "calibrantSelection.h"

#include <cmath>
#include <string>

#include "shell/variantArrays.h"
#include "spectra/SpectrumParser.h"
#include "trace.h"
#include "vbcompat.h"

namespace {

// A peak within this share of a calibrant's flight time is that calibrant.
constexpr double kSameMassShare = 0.005;

double at(const std::vector<double>& masses, size_t i) {
    if (i >= masses.size())
        throw subscriptOutOfRange();
    return masses[i];
}

} // namespace

std::vector<CalibrantPeak> calibrantPeaksInNs(const Variant& peakInfo) {
    std::vector<CalibrantPeak> peaks;
    const int32_t last = upperBoundOf(arrayIn(peakInfo), 2);
    for (int32_t i = 0; i <= last; ++i) {
        const PeakAttribs ns = SpectrumParser::peakInfoRecord(peakInfo, enumPeakInfoUnits::ns, i);
        peaks.push_back({ns.pkCenter, ns.pkHeight});
    }
    return peaks;
}

int32_t mostAbundantCalibrantIndex(const std::vector<CalibrantPeak>& peaks,
                                   const std::vector<double>& masses,
                                   const std::function<double(double)>& flightTime) {
    TraceObj trace;
    trace.TR_PRINT("Finding largest peak in list (other than low mass)");
    size_t best = 0;
    std::string summary;
    for (size_t i = 0; i < peaks.size(); ++i) {
        summary += "[" + std::to_string(i) + ", " + CStr(peaks[i].pkCenter) + ", " +
                   CStr(peaks[i].pkHeight) + "], ";
        if (peaks[i].pkHeight > peaks[best].pkHeight) {
            const double t0 = flightTime(at(masses, 0));
            const double ti = flightTime(at(masses, i));
            if (std::fabs(peaks[i].pkCenter - t0) > kSameMassShare * ti)
                best = i;
        }
    }
    trace.TR_PRINT("Most Abundant Mass Idx = " + std::to_string(best));
    trace.TR_PRINT(summary);
    trace.TR_PRINT("Searching Calibrant Masses for matching mass");
    // The centre of the chosen peak stays the reference for every calibrant.
    const double centre = peaks.empty() ? 0.0 : peaks[best].pkCenter;
    int32_t result = static_cast<int32_t>(best);
    for (size_t i = 0; i < masses.size(); ++i) {
        const double ti = flightTime(masses[i]);
        if (kSameMassShare * ti > std::fabs(ti - centre))
            result = static_cast<int32_t>(i);
    }
    trace.TR_PRINT("CalibrantIdx of most abundant mass = " + std::to_string(result));
    return result;
}
