// Floating-point values cut to int without undefined behaviour: towards zero,
// held to the range of int, 0 for a value that is not a number. Counts,
// charges and indexes computed from spectra and setups pass through here.
#pragma once

#include <climits>

inline int cutToInt(double v) {
    if (!(v == v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}
