// The records of the quadrupole tune: the parameters of one ion source,
// polarity and peak width as the tune parameters file gives them, one profile
// request, the peak found in one profile, and the result of one peak width.
// Plain values; copied freely.
#pragma once

#include <cstdint>

// Peak-width indexes: the order of the panel's peak-width list, the elements
// of the quadrupole DAC array setpoints and the values of ePeakWidth.
inline constexpr int32_t kPeakWidthNarrow = 0;
inline constexpr int32_t kPeakWidthMedium = 1;
inline constexpr int32_t kPeakWidthWide = 2;
inline constexpr int32_t kPeakWidthCount = 3;

// Integers are 16-bit, longs 32-bit; Booleans are true/false here.
struct QuadTuneParams {
    int16_t WidthGain = 0; // DAC defaults
    int16_t WidthOffset = 0;
    int16_t MassGain = 0;
    int16_t MassOffset = 0;
    float mz1 = 0.0f; // low and high profile masses
    float mz2 = 0.0f;
    float Width = 0.0f; // target peak width, m/z
    float WidthTolerance = 0.0f;
    float MassAdjustTrigger = 0.0f;
    float MassTolerance = 0.0f;
    int16_t MassAxisMaxIterations = 0;
    int16_t PeakWidthMaxIterations = 0;
    bool EnableWiderTolerance = false;
    bool EnableDeltaLimits = false;
    int32_t MinAbundance = 0;
    int16_t PeakWidthMaxDeltaGain = 0;
    int16_t PeakWidthMaxDeltaOffset = 0;
    int16_t MassAxisMaxDeltaGain = 0;
    int16_t MassAxisMaxDeltaOffset = 0;
    float MaxWindow = 0.0f;
    float MinWindow = 0.0f;
    float MaxSteps = 0.0f;
    int16_t WindowShrinkFactor = 0;
    float WindowShrinkOffset = 0.0f;
    float Window = 0.0f; // profile width, m/z
    int16_t Steps = 0;
    double GainCorrectionFactor = 0.0;
    double OffsetCorrectionFactor = 0.0;
    int32_t TOFAverages = 0;
    int32_t TOFTransients = 0;
    float TOFWindow = 0.0f; // half width of the summed time-of-flight range, m/z
    bool WriteParamsToFile = false;
    bool InteractiveAutoTune = false;
};

// One quadrupole profile request: steps + 1 points from the mass less half
// the window, `step` apart.
struct ProfileParams {
    float mz1 = 0.0f;
    float mz2 = 0.0f;
    float window = 0.0f;
    float step = 0.0f;
    int16_t steps = 0;
    int32_t averages = 0;
    int32_t transients = 0;
    int32_t polarity = 0; // 0 positive, 1 negative
};

// The tallest peak of a profile; all zero when none was looked for or found.
struct ProfilePeak {
    double center = 0.0;
    int32_t abundance = 0;
    float width = 0.0f;
    friend bool operator==(const ProfilePeak&, const ProfilePeak&) = default;
};

// The calibration result of one peak width, as the module keeps it (one per
// peak width), the calibrations fill it and the tune report writes it.
struct QuadCalResult {
    int32_t PeakWidthIndex = 0;
    double TargetWidth = 0.0;
    double WidthTolerance = 0.0;
    double TargetMz1 = 0.0;
    double TargetMz2 = 0.0;
    double MassTolerance = 0.0;
    double ProfileWindow = 0.0;
    int16_t ProfileSteps = 0;
    double ProfileStep = 0.0;
    double ActualMz1 = 0.0; // measured centres and widths, m/z
    double ActualMz2 = 0.0;
    double Width1 = 0.0;
    double Width2 = 0.0;
    int16_t Iterations = 0;
    int16_t WidthGain = 0; // DAC counts
    int16_t WidthOffset = 0;
    int16_t MassGain = 0;
    int16_t MassOffset = 0;
    ProfilePeak Peak1; // the latest mz1 and mz2 profile peaks
    ProfilePeak Peak2;
    friend bool operator==(const QuadCalResult&, const QuadCalResult&) = default;
};
