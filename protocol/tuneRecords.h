// Records of the cycle requests that tuning clients send to the firmware: the
// tune profile (type 111) and tune ramp (type 110) with the result atoms the
// firmware answers with, and the extended-experiments (121) and parameter-ramp
// (120) atoms. Every field is one 32-bit word.
#pragma once

#include <cstdint>

#include "atom.h"

// One measured profile step.
struct TuneProfilePoint_t {
    float m_AMU;
    float m_intensity;
};

// A profile request's setpoint record (payload words 0-16); a second record
// (its actuals, not read) follows, then the points.
struct TuneProfile_t {
    float m_start;     // first mass (AMU)
    float m_end;       // not read
    float m_step_size; // mass step (AMU)
    float m_average;   // repeats per step
    float m_data_start;
    float m_data_stop;
    float m_center;
    float m_FWHM;
    float m_reserved_01;
    float m_reserved_02;
    float m_reserved_03;
    float m_reserved_04;   // number of steps
    float m_num_of_points; // points measured so far, in the result atoms
    TuneProfilePoint_t m_points[2];
};
static_assert(sizeof(TuneProfile_t) == 17 * 4);

// A ramp request's setpoint record (payload words 0-14); its actuals follow.
struct TuneRamping_t {
    int32_t m_setpoint_id; // parameter row ramped
    int32_t m_num_of_points;
    int32_t m_unit_id; // the row's units code, filled in by the firmware
    int32_t m_data_start;
    int32_t m_data_stop;
    int32_t m_reserved_01;
    int32_t m_reserved_02;
    int32_t m_reserved_03;
    float m_start;
    float m_end;
    float m_step_size;
    float m_average;     // repeats per step
    float m_reserved_04; // number of steps
    float m_reserved_05;
    float m_values[1];
};
static_assert(sizeof(TuneRamping_t) == 15 * 4);

inline constexpr int kTuneProfileRecordWord = kAtomHeaderWords;             // 25
inline constexpr int kTuneProfileActualsWord = kTuneProfileRecordWord + 17; // 42
inline constexpr int kTuneProfilePointsWord = kTuneProfileActualsWord + 17; // 59
inline constexpr int kTuneProfileCountWord = kTuneProfileRecordWord + 12;   // 37: m_num_of_points
inline constexpr int kTuneRampingRecordWord = kAtomHeaderWords;             // 25
inline constexpr int kTuneRampingUnitWord = kTuneRampingRecordWord + 2;     // 27: m_unit_id
inline constexpr int kTuneRampingValuesWord = kTuneRampingRecordWord + 30;  // 55

// Result atom words: a profile of n steps, a ramp of p points.
constexpr uint64_t tuneProfileResultWords(uint64_t steps) {
    return (8 * steps + 236) / 4;
}
constexpr uint64_t tuneRampingResultWords(uint64_t points) {
    return points + kTuneRampingValuesWord;
}
static_assert(tuneProfileResultWords(0) == kTuneProfilePointsWord);

// Extended experiments: the head, then n x m items, experiment-major.
struct extExperimentHeader {
    int32_t nExperiments;
    int32_t nParameters;
    int32_t nRepeats;
};
struct extExperiment {
    int32_t parmIndex; // a block word of the parameter block
    float value;
};
static_assert(sizeof(extExperimentHeader) == 3 * 4 && sizeof(extExperiment) == 2 * 4);

// Parameter ramp: the head, then one element per ramped parameter.
struct rampType {
    int32_t nParameters;
    int32_t nSteps;
};
struct rampElementType {
    int32_t parmIndex; // a block word of the parameter block
    float startValue;
    float stepSize;
};
static_assert(sizeof(rampType) == 2 * 4 && sizeof(rampElementType) == 3 * 4);

// Atom words of an extended-experiments atom and of a parameter ramp, in 64
// bits so that no count from a client can wrap them.
constexpr uint64_t extExperimentAtomWords(uint64_t experiments, uint64_t parameters) {
    return kAtomHeaderWords + 3 + 2 * experiments * parameters;
}
constexpr uint64_t parameterRampAtomWords(uint64_t parameters) {
    return kAtomHeaderWords + 2 + 3 * parameters;
}
