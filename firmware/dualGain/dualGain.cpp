// The dual-gain merge (see dualGain.h): one in-place pass per mode, produced
// forwards or backwards so that each output word overwrites only samples
// already read; the older merge with its heap copy of the low-gain channel;
// and the shift of a one-channel spectrum by a delay.
#include "dualGain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "atom.h"
#include "atomMakers.h"
#include "dataContainer.h"
#include "dspParmSets.h"
#include "osMap.h"
#include "trace.h"

int g_saturationThreshhold = 800'000;
int gOldInterpolation = 1;
int g_delayFilterEnable = 0;
int g_delayFilterSelect = 1;
int g_preampOffsetLowGain = 0;
int g_traceDualGain = 0;
int g_removeRing = 0;
int g_RRPeakThreshhold = 20'000;
float g_RRShadowLength = 20.0f;
float g_RRShadowPeakAbundanceRatioMax = 0.1f;
float g_RRShadowPeakWidthMax = 5.0f;
float g_binWidth = 0.0f;

namespace {

// The saturation threshold is set for this many transients and scales with them.
constexpr double kSaturationThresholdTransients = 10'000.0;
constexpr int kOlderMerge = 5;
constexpr float kDualGainSpacingCode = 2.0f;

// A double as a sample word: truncated toward zero, negative values 0, huge ones saturated.
uint32_t toSample(double v) {
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

int toInt(double v) {
    if (!(v > -2147483648.0))
        return v > 0.0 ? 2147483647 : -2147483647 - 1; // NaN and below the range
    if (v >= 2147483647.0)
        return 2147483647;
    return static_cast<int>(v);
}

// The threshold for the container's transients (setpoint block word 17).
int scaledThreshold(const uint32_t* c, int threshold) {
    const double transients = wordToFloat(c[kSetpointBlockWord + kBlockTransients]);
    return toInt(std::trunc(threshold * transients / kSaturationThresholdTransients));
}

void traceMergeSettings(int mode, double gainRatio, int threshold, double delayNs,
                        int delayFilterSelect) {
    if (!g_traceDualGain)
        return;
    debugTrace(1, "processDualGain():  GainChannelSelect=%d  AbundRatio=%.2f\r\n", mode, gainRatio);
    debugTrace(1, "processDualGain():  SatThreshold=%d  DataDelay(ns) = %.2lf\r\n", threshold,
               delayNs);
    debugTrace(1, "processDualGain():  EnableDelayFilter=%d  DelayFilterSelect=%d\r\n", 1,
               delayFilterSelect);
}

// Where the two channels of a dual-gain container lie: n points per channel
// (2n samples) from word `first`.
struct Channels {
    int first;
    int n;
    bool ranged;
};

// The channels, bounded by what the container's length really holds; false
// (the container is left as it is) when it cannot be merged.
bool dualGainChannels(const uint32_t* c, Channels* ch) {
    const uint32_t len = c[CAtom::ulLen];
    const uint32_t format = c[CAtom::m_ulDataFormat];
    if (len < static_cast<uint32_t>(kContainerHeadWords) || format >= kPackedFormatOffset) {
        debugTrace(1, "processDualGain():  container of %u words, format %u: not merged.\r\n", len,
                   format);
        return false;
    }
    int64_t requested = 0;
    ch->ranged = format == kFormatRanges;
    if (ch->ranged) {
        if (wordToInt(c[kSetpointBlockWord + kBlockDataRanges]) > 1) {
            std::printf("processDualGain():  only 1 data range supported here.\n");
            std::fflush(stdout);
            return false;
        }
        if (len < static_cast<uint32_t>(kFirstRangePointsWord)) {
            debugTrace(1, "processDualGain():  ranged container of %u words: not merged.\r\n", len);
            return false;
        }
        ch->first = kFirstRangePointsWord;
        requested = c[kFirstRangeCountWord] / 2;
    } else {
        ch->first = kContainerHeadWords;
        const float samples = wordToFloat(c[kSetpointBlockWord + kBlockPoints]);
        requested = samples >= 2.0f && samples < 4.0e9f ? static_cast<int64_t>(samples / 2.0f) : 0;
    }
    const int64_t held = (int64_t(len) - ch->first) / 2;
    if (requested > held)
        debugTrace(1, "processDualGain():  %lld points per channel asked, %lld held.\r\n",
                   static_cast<long long>(requested), static_cast<long long>(held));
    ch->n = static_cast<int>(std::min(requested, held));
    return true;
}

void halveFloat(uint32_t* block, int index) {
    block[index] = floatToWord(wordToFloat(block[index]) / 2.0f);
}

void halveInt(uint32_t* block, int index) {
    block[index] = intToWord(wordToInt(block[index]) / 2);
}

// The header of one channel: point count halved, spacing code 2, first range
// halved; for format 1 also the total, the count and the start of the range.
void rewriteForOneChannel(uint32_t* c, const Channels& ch) {
    for (uint32_t* block : {setpointBlock(c), readbackBlock(c)}) {
        halveFloat(block, kBlockPoints);
        block[kBlockSampleSpacing] = floatToWord(kDualGainSpacingCode);
        halveInt(block, e_range_start_segments);
        halveInt(block, e_range_length_segments);
    }
    if (ch.ranged) {
        c[kRangeTotalWord] /= 2;
        c[kFirstRangeCountWord] = static_cast<uint32_t>(ch.n);
        c[kFirstRangeStartWord] /= 2;
    } else if (static_cast<int64_t>(wordToFloat(c[kSetpointBlockWord + kBlockPoints])) > ch.n) {
        // Fewer points were held than asked: the count says what the container carries.
        c[kSetpointBlockWord + kBlockPoints] = floatToWord(static_cast<float>(ch.n));
    }
}

// The three-point interpolation weights for the fraction t at spacing h: the
// value at position k - t/h from the samples k-1, k, k+1.
template <class Real>
struct Weights {
    Real previous, middle, next;
    Weights(Real t, Real h)
        : previous(t * (t + h) / (2 * h * h)), middle((h * h - t * t) / (h * h)),
          next(t * (t - h) / (2 * h * h)) {}
};

// Low-gain or combined output, in the order that keeps every unread sample:
// backwards into the upper half when the low-gain channel lags by a whole
// sample or more, else forwards in place.
void mergeShifted(uint32_t* s, int n, const SplitDelay& d, bool combined, int threshold,
                  double gainRatio) {
    auto hi = [s](int bin) { return s[2 * bin]; };
    auto lo = [s](int bin) { return s[2 * bin + 1]; };
    const int shift = d.sign * d.whole; // the low-gain sample of output m is m - shift
    const Weights<double> w(d.fraction, kDualGainSpacingNs);
    const Weights<float> wf(static_cast<float>(d.fraction), static_cast<float>(kDualGainSpacingNs));
    int saturated = 0;
    auto point = [&](int m) -> uint32_t {
        const int k = m - shift;
        if (!combined)
            return toSample(lo(k - 1) * w.previous + lo(k) * w.middle + lo(k + 1) * w.next);
        if (wordToInt(hi(m)) <= threshold)
            return hi(m);
        ++saturated;
        float v = static_cast<float>(lo(k - 1)) * wf.previous +
                  static_cast<float>(lo(k)) * wf.middle + static_cast<float>(lo(k + 1)) * wf.next;
        if (v < 0.0f)
            v = 0.0f;
        return toSample(std::trunc(static_cast<float>(gainRatio) * v));
    };
    // Edge copies, read before any output overwrites them.
    const uint32_t firstHigh = hi(0);
    const uint32_t lastHigh = hi(n - 1);
    const bool backwards = d.sign > 0 && d.whole >= 1;
    if (backwards) {
        const uint32_t head = combined ? firstHigh : lo(0);
        const uint32_t tail = combined ? lastHigh : lo(n - 1 - d.whole);
        if (combined)
            debugTrace(2,
                       "processDualGain():  dLGSrcIdx=%d  dHGSrcIdx=%d dDstIdx=%d  dSrcInc=%d "
                       "dDstInc=%d\r\n",
                       2 * (n - 2 - d.whole) + 1, 2 * (n - 2), 2 * n - 2, -2, -1);
        else
            debugTrace(2, "processDualGain():  dSrcIdx=%d  dDstIdx=%d  dSrcInc=%d dDstInc=%d\r\n",
                       2 * (n - 2 - d.whole) + 1, 2 * n - 2, -2, -1);
        for (int m = n - 2; m >= d.whole + 1; --m)
            s[n + m] = point(m);
        for (int m = 0; m <= d.whole; ++m)
            s[n + m] = head;
        s[n + n - 1] = tail;
        std::memmove(s, s + n, static_cast<size_t>(n) * sizeof(uint32_t));
    } else {
        const uint32_t head = combined ? firstHigh : lo(d.whole);
        const uint32_t tail = combined ? lastHigh : lo(n - 1);
        if (combined)
            debugTrace(2,
                       "processDualGain():  dLGSrcIdx=%d  dHGSrcIdx=%d dDstIdx=%d  dSrcInc=%d "
                       "dDstInc=%d\r\n",
                       2 * (1 - shift) + 1, 2, 1, 2, 1);
        else
            debugTrace(2, "processDualGain():  dSrcIdx=%d  dDstIdx=%d  dSrcInc=%d dDstInc=%d\r\n",
                       2 * (1 - shift) + 1, 1, 2, 1);
        for (int m = 1; m <= n - 2 - d.whole; ++m)
            s[m] = point(m);
        s[0] = head;
        for (int m = n - 1 - d.whole; m <= n - 1; ++m)
            s[m] = tail;
    }
    debugTrace(2, "processDualGain(): loopStop=%d  iDelay=%d\r\n",
               backwards ? d.whole + 1 : n - 2 - d.whole, d.whole);
    if (combined)
        debugTrace(2, "processDualGain():  Dual gain done.  Saturated points=%d\r\n", saturated);
    else
        debugTrace(2, "processDualGain():  Shifted low gain data done\r\n");
}

} // namespace

SplitDelay splitDelay(double delayNs, double spacingNs) {
    SplitDelay d{0, 0.0, delayNs < 0.0 ? -1 : 1};
    const double magnitude = std::fabs(delayNs);
    if (!(spacingNs > 0.0) || !std::isfinite(magnitude))
        return d;
    const double whole = std::floor(magnitude / spacingNs);
    d.whole = whole < 2147483647.0 ? static_cast<int>(whole) : 2147483647;
    d.fraction = d.sign * (magnitude - whole * spacingNs);
    return d;
}

double sampleSpacingNs(float code) {
    if (code == 2.0f)
        return 0.5;
    if (code == 4.0f)
        return 0.25;
    return 1.0;
}

void processDualGain(uint32_t* container, int mode, double gainRatio, int threshold,
                     int delayFilterEnable, int delayFilterSelect, double delayNs) {
    if (gOldInterpolation == kOlderMerge) {
        processDualGainOrg(container, mode, gainRatio, threshold, delayFilterEnable,
                           delayFilterSelect, delayNs);
        return;
    }
    Channels ch{};
    if (!dualGainChannels(container, &ch))
        return;
    const int scaled = scaledThreshold(container, threshold);
    traceMergeSettings(mode, gainRatio, scaled, delayNs, delayFilterSelect);
    const SplitDelay d = splitDelay(delayNs, kDualGainSpacingNs);
    const bool shifted = mode == kDualGainLow || mode == kDualGainCombined;
    // The interpolated points run from 1 to n-2 less the delay: none remain.
    if (shifted && d.whole >= ch.n - 2) {
        debugTrace(1,
                   "processDualGain():  Delay of %.4lf ns covers %d of %d points.  Merge "
                   "skipped.\r\n",
                   delayNs, d.whole, ch.n);
        return;
    }
    rewriteForOneChannel(container, ch);
    container[CAtom::ulLen] -= static_cast<uint32_t>(ch.n);
    debugTrace(2, "processDualGain():  Delay=%.4lf iDelay=%d  fDelay=%.4lf\r\n", delayNs, d.whole,
               d.fraction);
    uint32_t* samples = container + ch.first;
    switch (mode) {
    case 0:
    case kDualGainHigh:
        for (int j = 0; j < ch.n; ++j)
            samples[j] = samples[2 * j];
        debugTrace(2, "processDualGain():  high gain data done.\r\n");
        break;
    case kDualGainLow:
        mergeShifted(samples, ch.n, d, false, scaled, gainRatio);
        break;
    case kDualGainCombined:
        mergeShifted(samples, ch.n, d, true, scaled, gainRatio);
        break;
    default:
        break;
    }
}

void processDualGainOrg(uint32_t* container, int mode, double gainRatio, int threshold,
                        int delayFilterEnable, int delayFilterSelect, double delayNs) {
    Channels ch{};
    if (!dualGainChannels(container, &ch))
        return;
    const int scaled = scaledThreshold(container, threshold);
    traceMergeSettings(mode, gainRatio, scaled, delayNs, delayFilterSelect);
    uint32_t* lowGain = copyAtom(container);
    if (!lowGain)
        return;
    // Both copies keep their length word: the points simply end earlier.
    rewriteForOneChannel(container, ch);
    rewriteForOneChannel(lowGain, ch);
    uint32_t* high = container + ch.first;
    uint32_t* low = lowGain + ch.first;
    for (int j = 0; j < ch.n; ++j) {
        high[j] = high[2 * j];
        low[j] = low[2 * j + 1];
    }
    if (delayFilterEnable) {
        g_dataDelay = static_cast<float>(delayNs);
        g_binWidth = wordToFloat(container[kSetpointBlockWord + kBlockSampleSpacing]);
        debugTrace(1, "processDualGain():  Delaying low gain data by %.6lf nS\r\n", delayNs);
        if (delayFilterSelect == 0) {
            std::printf("processDualGain():  linear filter fit no longer supported.  Will use "
                        "second-order polynomial fit.\n");
            std::fflush(stdout);
        } else if (delayFilterSelect == 1) {
            debugTrace(1, "processDualGain():  using second-order polynomial filter fit\r\n");
        }
        delayDataPoly2(lowGain, delayNs);
    }
    if (mode == kDualGainCombined) {
        int replaced = 0;
        for (int j = 0; j < ch.n; ++j) {
            if (int64_t(high[j]) > int64_t(scaled)) {
                high[j] = toSample(std::trunc(low[j] * gainRatio));
                ++replaced;
            }
        }
        debugTrace(1, "procesDualGain():  %d saturated points detected and replaced.\r\n",
                   replaced);
    } else if (mode == kDualGainLow) {
        debugTrace(1, "processDualGain():  returning low gain data\r\n");
        if (ch.n >= 2) {
            low[0] = low[1];
            low[ch.n - 1] = low[ch.n - 2];
        }
        std::memcpy(container, lowGain, static_cast<size_t>(lowGain[CAtom::ulLen]) * 4);
    } else {
        debugTrace(1, "processDualGain(): returning high gain data\r\n");
    }
    bFree(lowGain);
}

void delayDataPoly2(uint32_t* container, double delayNs) {
    debugTrace(2, "delayDataPoly2(): top\r\n");
    const uint32_t format = container[CAtom::m_ulDataFormat];
    if (container[CAtom::ulLen] < static_cast<uint32_t>(kContainerHeadWords) ||
        format >= kPackedFormatOffset)
        return;
    if (format == kFormatRanges &&
        wordToInt(container[kSetpointBlockWord + kBlockDataRanges]) > 1) {
        std::printf("delayData():  only 1 data range supported here.\n");
        std::fflush(stdout);
        return;
    }
    int n = 0;
    uint32_t* x = nullptr;
    if (!getDataPtrFromAtom(container, &n, &x) || n < 1)
        return;
    const double h =
        sampleSpacingNs(wordToFloat(container[kSetpointBlockWord + kBlockSampleSpacing]));
    const SplitDelay d = splitDelay(delayNs, h);
    debugTrace(2, "delayDataPoly2():  Delay=%.4lf iDelay=%d  fDelay=%.4lf\r\n", delayNs, d.whole,
               d.fraction);
    const size_t moved = d.whole < n ? static_cast<size_t>(n - d.whole) : 0;
    const int filled = std::min(d.whole, n);
    if (d.sign > 0) {
        const uint32_t first = x[0];
        std::memmove(x + filled, x, moved * sizeof(uint32_t));
        std::fill(x, x + filled, first);
    } else {
        const uint32_t last = x[n - 1];
        std::memmove(x, x + filled, moved * sizeof(uint32_t));
        std::fill(x + moved, x + n, last);
    }
    const double t = d.fraction;
    const Weights<double> w(t, h);
    auto at = [&](int i) { return static_cast<double>(wordToInt(x[i])); };
    // Each point from its own and its neighbours' values before interpolation:
    // the left neighbour's is kept as it was overwritten.
    double before = n > 0 ? at(0) : 0.0;
    auto interpolate = [&](int last, auto value) {
        for (int i = 1; i <= last; ++i) {
            const double own = at(i);
            const uint32_t out = toSample(std::trunc(value(before, own, at(i + 1))));
            before = own;
            x[i] = out;
        }
    };
    switch (gOldInterpolation) {
    case 0: {
        interpolate(n - 3, [&](double left, double own, double right) {
            double pa = 0, pb = 0, pc = 0;
            fit(&pa, &pb, &pc, 0.0, h, 2.0 * h, right, own, left);
            return applyPoly(pa, pb, pc, h + t);
        });
        break;
    }
    case 1:
        interpolate(n - 3, [&](double left, double own, double right) {
            return left * w.previous + own * w.middle + right * w.next;
        });
        break;
    case 2:
        interpolate(n - 2, [&](double left, double own, double right) {
            return right * w.previous + own * w.middle + left * w.next;
        });
        break;
    default:
        break;
    }
}

void fit(double* a, double* b, double* c, double x0, double x1, double x2, double y0, double y1,
         double y2) {
    const double denominator = x0 * x0 - x2 * x2 - (x0 - x2) * (x1 + x0);
    if (x0 == x1 || denominator == 0.0) {
        *a = 0.0;
        *b = 0.0;
        *c = y0;
        return;
    }
    *a = ((y0 - y2) - (y0 - y1) * (x0 - x2) / (x0 - x1)) / denominator;
    *b = (y0 - y1) / (x0 - x1) - (x1 + x0) * *a;
    *c = y0 - *a * x0 * x0 - *b * x0;
}

double applyPoly(double a, double b, double c, double x) {
    return a * x * x + b * x + c;
}
