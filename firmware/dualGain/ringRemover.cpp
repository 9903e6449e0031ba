// The ring remover (see dualGain.h): after a strong peak the detector rings;
// local maxima in a short window behind the peak that stay below a fraction of
// it are shadow peaks, and the stretch from the first minimum to the end of
// the ringing is flattened. Works in place on the unpacked points.
#include <algorithm>
#include <cmath>

#include "atom.h"
#include "dataContainer.h"
#include "dualGain.h"
#include "osMap.h"
#include "trace.h"

namespace {

constexpr int kMinPeakThreshold = 5'000;
// The peak threshold is set for this many transients and scales with them.
constexpr double kPeakThresholdTransients = 7'000.0;

// Sample period of the ring remover by sample-spacing code: 2 and 4 are the
// faster clocks; 1 (or 0, or any other code) is 1 GHz.
float ringSamplePeriodNs(float code) {
    return static_cast<float>(sampleSpacingNs(code));
}

struct Scan {
    int firstMinimum = -1;
    int lastMinimum = -1;
    int lowestMinimum = -1;
    bool shadowPeak = false;
    bool stopped = false; // a real peak ended the window
    int end = 0;          // last point scanned
};

Scan scanAfterPeak(const uint32_t* x, int count, int p, int window, uint32_t realPeakAbove) {
    Scan scan;
    scan.end = p;
    uint32_t lowest = x[p];
    for (int k = 1; k < window; ++k) {
        const int q = p + k;
        if (q >= count - 1)
            break; // the last point has no right neighbour
        scan.end = q;
        if (x[q] < x[q - 1] && x[q] < x[q + 1]) {
            if (x[q] < lowest) {
                lowest = x[q];
                scan.lowestMinimum = q;
            }
            if (scan.firstMinimum < 0)
                scan.firstMinimum = q;
            const bool keepLast = scan.lastMinimum >= 0 && x[scan.lastMinimum] < x[q] &&
                                  scan.lastMinimum != scan.lowestMinimum;
            if (!keepLast)
                scan.lastMinimum = q;
        } else if (x[q] > x[q - 1] && x[q] > x[q + 1]) {
            if (x[q] > realPeakAbove) {
                scan.stopped = true;
                break;
            }
            scan.shadowPeak = true;
        }
    }
    return scan;
}

} // namespace

int removeRing(int count, uint32_t* points, float samplePeriodNs, int peakThreshold,
               float shadowLengthNs, float abundanceRatio, float widthLimitNs) {
    (void)widthLimitNs; // a width limit for shadow peaks is not applied
    if (!points || count < 3 || !(samplePeriodNs > 0.0f))
        return 1;
    const double windowPoints = std::trunc(shadowLengthNs / samplePeriodNs);
    const int window = windowPoints > 0.0 ? static_cast<int>(std::min(windowPoints, 1e9)) : 0;
    int p = 1;
    while (p < count - 1) {
        const uint32_t peak = points[p];
        const bool isPeak =
            int64_t(peak) >= int64_t(peakThreshold) && peak > points[p - 1] && peak > points[p + 1];
        if (!isPeak) {
            ++p;
            continue;
        }
        const double above = std::trunc(static_cast<double>(peak) * abundanceRatio);
        const uint32_t realPeakAbove = above <= 0.0            ? 0u
                                       : above >= 4294967295.0 ? 0xFFFFFFFFu
                                                               : static_cast<uint32_t>(above);
        const Scan scan = scanAfterPeak(points, count, p, window, realPeakAbove);
        if (!scan.shadowPeak || scan.firstMinimum < 0) {
            // On after the part scanned; a real peak that ended it gets its own search.
            p = std::max(p + 1, scan.stopped ? scan.end : scan.end + 1);
            continue;
        }
        const int flatEnd = scan.stopped ? scan.lastMinimum : scan.end;
        for (int m = scan.firstMinimum; m <= flatEnd - 2; ++m) {
            if (points[m + 1] <= points[m])
                continue;
            if (m == scan.lowestMinimum)
                points[m] = static_cast<uint32_t>((uint64_t(points[m]) + points[m + 1]) / 2);
            else
                points[m + 1] = points[m];
        }
        p = std::max(p + 1, flatEnd);
    }
    return 1;
}

void removeRingFromDataAtom(uint32_t* container) {
    const double started = linuxTime();
    int n = 0;
    uint32_t* points = nullptr;
    if (!getDataPtrFromAtom(container, &n, &points) ||
        container[CAtom::m_ulDataFormat] >= kPackedFormatOffset ||
        container[CAtom::ulLen] < static_cast<uint32_t>(kContainerHeadWords)) {
        debugTrace(1, "removeRingFromDataAtom():  no unpacked points to work on.\r\n");
        return;
    }
    const uint32_t* setpoints = container + kSetpointBlockWord;
    const float period = ringSamplePeriodNs(wordToFloat(setpoints[kBlockSampleSpacing]));
    const double transients = wordToFloat(setpoints[kBlockTransients]);
    const double scaled = std::trunc(g_RRPeakThreshhold * transients / kPeakThresholdTransients);
    const int threshold = scaled > kMinPeakThreshold
                              ? static_cast<int>(std::min(scaled, 2147483647.0))
                              : kMinPeakThreshold;
    removeRing(n, points, period, threshold, g_RRShadowLength, g_RRShadowPeakAbundanceRatioMax,
               g_RRShadowPeakWidthMax);
    debugTrace(2, "removeRingFromDataAtom():  duration=%.6lf\r\n", linuxTime() - started);
}
