// Records of the data-dependent cycle atom (type 112) that the decision engine
// sends to the firmware: a 10-word head and 12-word points.
#pragma once

#include <cstdint>

#include "atom.h"

struct s_DDECyclePoint {
    int32_t m_lStep_status;
    int32_t m_lIsolationMode; // 1 narrow, 2 medium, 3 wide
    int32_t m_lNumberTransients;
    int32_t m_lIonizationMode;
    int32_t m_lReserved_01; // precursor charge, copied into block index 57
    int32_t m_lReserved_02;
    float m_precursor_mass;  // above 1.0: MS/MS at this mass; else MS1
    float m_collisionEnergy; // volts added to the optics base values
    float m_reserved_01;     // its negative goes to block index 54
    float m_reserved_02;
    float m_reserved_03;
    float m_reserved_04;
};
static_assert(sizeof(s_DDECyclePoint) == 12 * 4);

struct s_DDECycle {
    int32_t m_lCommID;
    int32_t m_lCycle_status;
    int32_t m_lNum_of_points;
    int32_t m_lReserved_01; // cycle mode; 3: MS1 isolation width, TTI relay off
    int32_t m_lReserved_02;
    float m_precision_start_time;
    float m_reserved_01;
    float m_reserved_02;
    float m_reserved_03;
    float m_reserved_04;
    // the points follow at payload word 10
};
static_assert(sizeof(s_DDECycle) == 10 * 4);

inline constexpr int kDDECycleHeadWords = 10;
inline constexpr int kDDECyclePointWords = 12;

// Atom words of a decision cycle with n points.
constexpr uint64_t ddeCycleAtomWords(uint64_t points) {
    return kAtomHeaderWords + kDDECycleHeadWords + kDDECyclePointWords * points;
}
