// Checked conversions of values the firmware sends: a float word made an
// integer never invokes undefined behaviour, whatever the controller put in
// it. NaN gives the caller's fallback; other values are truncated toward
// zero and saturate at the int32 limits (infinities included).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline int32_t firmwareFloatToInt32(float value, int32_t fallback) {
    if (std::isnan(value))
        return fallback;
    // 2^31 is exact as a float; every float below it truncates into range.
    constexpr float kUpper = 2147483648.0f;
    constexpr float kLower = -2147483648.0f;
    if (value >= kUpper)
        return std::numeric_limits<int32_t>::max();
    if (value <= kLower)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
