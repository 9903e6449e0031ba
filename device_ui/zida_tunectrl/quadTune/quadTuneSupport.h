// Small helpers of the quadrupole tune's files: conversions between the
// interfaces' variants and plain vectors, classes made through the registry,
// rounding and the number texts. Failures raise VbError: 13 for a variant
// that holds no array or an element that is no number.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "classRegistry.h"
#include "comPtr.h"
#include "comVariant.h"
#include "safeArray.h"
#include "tuneErrors.h"
#include "tuneTime.h"
#include "vbcompat.h"

inline constexpr const char* kQuadLineBreak = "\r\n";

// The path on this machine of a file in the tune folder's "Logfiles", the
// one folder every quadrupole log (the tune log, the profile dumps, the
// status log of a quad tune) goes to; empty when the tune folder is unknown.
std::string quadLogFilePath(const std::string& fileName);

template <class I>
ComPtr<I> quadCreated(REFCLSID clsid) {
    ComPtr<I> object;
    vbCheck(createInstance(clsid, object));
    return object;
}

// Every element, lower to upper bound, of a one-dimensional array.
std::vector<double> quadDoubles(const SafeArray& array);
// The array a variant holds (an empty variant: none).
std::vector<double> quadDoubles(const Variant& value);
// A one-dimensional VT_R8 array from 0, in a variant.
Variant quadDoubleArray(const std::vector<double>& values);

// Rounded to a number of decimals, halves to even.
inline double quadRound(double value, int digits) {
    return Round(value, digits).value();
}
// A single-precision value as the texts write it: up to 7 significant digits.
inline std::string quadSingleText(double value) {
    return vbNumberText(value, 7);
}
inline double quadRound2(double value) {
    return quadRound(value, 2);
}

// The time of day as hh:mm:ss (24-hour).
inline std::string quadClockTime() {
    const TuneLocalTime now = tuneLocalTime();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    return text;
}

// sign(value) x limit when |value| exceeds the limit, else the value.
inline double quadLimited(double value, double limit) {
    if (std::fabs(value) > limit)
        return value < 0 ? -limit : limit;
    return value;
}
// The whole number nearest, halves to even, as a single.
inline float quadWhole(double value) {
    return static_cast<float>(roundHalfEven(value));
}
// A single as a 16-bit integer (halves to even); error 6 when it overflows.
inline int16_t quadCounts(float value) {
    const VbResult<int16_t> rounded = CInt(static_cast<double>(value));
    if (!rounded)
        throw rounded.error();
    return rounded.value();
}
