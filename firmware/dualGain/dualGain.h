// Dual-gain merge and ring removal: a container that carries the high-gain and
// the low-gain channel interleaved (sample 2j high gain, 2j+1 low gain of bin
// j) becomes one channel, in place in its pool buffer; the ring remover
// flattens the shadow peaks after a strong peak. Called by the DSP atom
// dispatch on the main task; the settings are plain words that the console
// and the parameter processing write without a lock.
#pragma once

#include <cstdint>

// Settings (the merge's mode, gain ratio and delay are the DSP set's, pending.h).
extern int g_saturationThreshhold; // high-gain saturation per 10,000 transients
extern int gOldInterpolation;      // 0, 1, 2: shift variants; 5: the older merge
extern int g_delayFilterEnable;    // read by the older merge only
extern int g_delayFilterSelect;
extern int
    g_preampOffsetLowGain; // low-gain preamp offset the dual-gain lock puts in block word 112
extern int g_traceDualGain;
extern int g_removeRing;
extern int g_RRPeakThreshhold; // per 7,000 transients
extern float g_RRShadowLength; // ns after a peak
extern float g_RRShadowPeakAbundanceRatioMax;
extern float g_RRShadowPeakWidthMax; // passed on, not used
extern float g_binWidth;             // sample-spacing code of the older merge's last container

inline constexpr double kDualGainSpacingNs = 0.5; // each channel of a dual-gain container

// Merge modes.
inline constexpr int kDualGainHigh = 1; // 0 as well
inline constexpr int kDualGainLow = 2;
inline constexpr int kDualGainCombined = 3;

// A delay split at the sample spacing h: whole = floor(|delay| / h), the
// fraction = |delay| - whole x h with the sign of the delay. A positive delay
// means the low-gain channel lags: its data move to later bins.
struct SplitDelay {
    int whole;       // samples, never negative
    double fraction; // ns, negative or zero for a negative delay
    int sign;        // -1 for a negative delay, else 1
};
SplitDelay splitDelay(double delayNs, double spacingNs);

// Sample spacing in ns of a sample-spacing code: 2 gives 0.5, 4 gives 0.25, any other 1.0.
double sampleSpacingNs(float code);

void processDualGain(uint32_t* container, int mode, double gainRatio, int threshold,
                     int delayFilterEnable, int delayFilterSelect, double delayNs);
void processDualGainOrg(uint32_t* container, int mode, double gainRatio, int threshold,
                        int delayFilterEnable, int delayFilterSelect, double delayNs);
void delayDataPoly2(uint32_t* container, double delayNs);

// The parabola y = a x^2 + b x + c through three points, and its value at x.
void fit(double* a, double* b, double* c, double x0, double x1, double x2, double y0, double y1,
         double y2);
double applyPoly(double a, double b, double c, double x);

void removeRingFromDataAtom(uint32_t* container);
int removeRing(int count, uint32_t* points, float samplePeriodNs, int peakThreshold,
               float shadowLengthNs, float abundanceRatio, float widthLimitNs);
