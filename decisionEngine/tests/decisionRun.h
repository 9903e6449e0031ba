// The engine set up for automatic MS/MS over rendered surveys, as the
// decision benchmark and the decision golden test run it: the tables and
// the setup in force, chromatogram tracking off or on, and the step that
// stands for the firmware running a planned cycle.
#pragma once

#include "renderedSurvey.h"

struct AutoMsMsRun {
    bool tracking = false;
    double exclusionSeconds = 30.0; // after one MS/MS
    double expirySeconds = 60.0;    // of a chromatogram, with tracking on
};

// Fresh decision tables and state, the engine's calibration of `first`,
// continuing: the survey range 50-3000 m/z, a threshold of 5 sigma of the
// survey's noise, at most 3 precursors, isotope model 1, preferred charges
// 1 to 5, purity 0.3 at stringency 1, one collision-energy ramp, dynamic
// exclusion and chromatogram tracking (50 % of the maximum) as `run` asks.
void prepareAutoMsMs(const RenderedSurvey& first, const AutoMsMsRun& run);

// The firmware ran the cycle the survey planned: the next survey may select
// again.
void firmwareRanCycle();

inline constexpr double kAutoMsMsLowMz = 50.0;
inline constexpr double kAutoMsMsHighMz = 3000.0;
inline constexpr double kAutoMsMsThresholdSigmas = 5.0;
