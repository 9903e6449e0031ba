// The quadrupole calibration result of one peak width, as the quadrupole
// tune module keeps it and the tune report writes it.
#pragma once

#include <cstdint>

struct QuadCalResult {
    int16_t peakWidthIndex = 0; // 0 Narrow, 1 Medium, 2 Wide
    double targetWidth = 0.0;
    double widthTolerance = 0.0;
    double massTolerance = 0.0;
    int16_t widthGain = 0;
    double widthOffset = 0.0;
    double massGain = 0.0;
    double massOffset = 0.0;
    double mz1TargetMass = 0.0;
    double mz2TargetMass = 0.0;
    double mz1MeasuredMass = 0.0;
    double mz2MeasuredMass = 0.0;
    // The profile peaks as measured.
    float mz1ProfileWidth = 0.0f;
    float mz2ProfileWidth = 0.0f;
    int32_t mz1ProfileAbundance = 0;
    int32_t mz2ProfileAbundance = 0;
};
