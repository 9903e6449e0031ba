// Records of the TOF peak finder family: the working peak, the spectrum
// summary, the statistics of one search and the four parameter records with
// the library's defaults, the finder's status codes and the two sort orders.
// Shared by the decision engine and the driver, each with its own settings.
#pragma once

#include "peakFinding/baselineCore.h"

struct S_PeakInfo {
    long StartIdx = 0;
    long ApexIdx = 0;
    long EndIdx = 0;
    double StartY = 0.0; // raw counts at the three bins
    double ApexY = 0.0;
    double EndY = 0.0;
    double Height = 0.0; // above the spectrum baseline, after the corrections
    double Center = 0.0; // x units (ns)
    double Area = 0.0;
    double Width = 0.0;
    short Suspect = 0; // 1: the height exceeds the saturation level
};

struct S_SpecInfo {
    double MinY = 0.0;
    double MaxY = 0.0;
    double XAtMaxY = 0.0;
    double Baseline = 0.0;
    double Noise = 0.0;
};

struct S_StatInfo {
    long Rejected = 0;
    long RejectedLocalThreshold = 0;
    long RejectedShadow = 0;
    long HeightCorrected = 0;
};

struct S_BaselineParameters {
    bool FastBaseline = true;
    long NumZeroes = 200;
    long ChunkSize = 4;
    long MinChunks = 10;
    double FracSkip = 0.02;
    double FracUse = 0.05;
    double Tolerance = 0.25;
};

struct S_PeakFilterParameters {
    long MaxPeakCount = 20;
    long SummedSpectra = 1;
    double PkHtThresholdAbs = 100.0; // counts
    double PkHtThresholdPct = 1.0;   // percent of the tallest point above the baseline
    double PkSNRThreshold = 0.0;
    double PkHtThresholdDisplay = 0.0;
    double LBThresholdMult = 0.65;
    double LBAllowance = 0.5;
    double ShadowHtPct = 5.5;
    double ShadowWidthNs = 40.0;
    double ShadowThreshPerTrans = 10.0;
    double HullMaxWidthAmu = 5.0;
    double HullMinWidthAmu = 1.0;
    double HullShortstopMult = 30.0;
    double HullDurationNs = 150.0;
    double HullFadeoutNs = 50.0;
};

struct S_PeakLocateParameters {
    long MaxSpikeWidth = 2; // a peak needs more bins than this between start and end
    double RequiredValley = 0.4;
};

struct S_SpectrumParameters {
    double SaturationThreshold = 0.4; // of the full scale
    int MaxCountsPerTrans = 0;        // 0: inferred from the bin width
    bool XIsTime = true;
    double CalA = 0.000583; // nominal calibration: mass = ((t - CalTo) x CalA)^2, t in ns
    double CalTo = 1020.0;
};

// Finder statuses (0 success).
enum ETofPfStatus : long {
    kTofPfOk = 0,
    kTofPfNoiseArguments = 1, // noise estimate: tolerance or window not positive
    kTofPfBadBaselineArguments = 3,
    kTofPfToleranceGrew = 5, // noise estimate: tolerance beyond 1024 times its start
    kTofPfRanksPastTree = 6,
    kTofPfStepFailed = 11, // exception in the baseline, location or trimming step
    kTofPfWalkFailed = 20, // exception inside the location walk
    kTofPfZeroBinWidth = 21,
};

inline bool decreasing_pkloc_height(const S_PeakInfo& x, const S_PeakInfo& y) {
    return x.ApexY > y.ApexY;
}
inline bool increasing_pkloc_apex(const S_PeakInfo& x, const S_PeakInfo& y) {
    return x.ApexIdx < y.ApexIdx;
}
