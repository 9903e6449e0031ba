// The engine's time-to-mass relation with the coefficients in force:
// m/z = ((t / 1000 - T0) x A)^2, t in ns.
#pragma once

#include <algorithm>
#include <cmath>

#include "decision/ddeState.h"
#include "parameterBlock.h"

// The survey block's acquisition hold-off, ns: the time of the first sample,
// and part of every transient's duration.
inline constexpr int kHoldOffWord = e_apciCap + 6;

inline double time2mass(double t) {
    const double root = (t / 1000.0 - g_T0) * g_A;
    return root * root;
}

inline double mass2time(double m) {
    return (std::sqrt(std::max(m, 0.0)) / g_A + g_T0) * 1000.0;
}
