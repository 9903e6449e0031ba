// The one conversion of a firmware float to an integer. Counts, run times,
// the MS-option word and the serial-number words travel as IEEE single
// floats in 32-bit words; whatever a word holds, its integer is defined:
// the value truncated toward zero, NaN as `nanValue`, and anything beyond
// the int32 range saturated to the nearest limit. Pure; any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// The same rule for a double (method values, table entries): truncated
// toward zero, NaN as `nanValue`, saturated beyond the int32 range.
constexpr int32_t checkedDoubleToInt(double value, int32_t nanValue = 0) {
    if (value != value) // NaN
        return nanValue;
    if (value >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    // Every double above -2^31 - 1 truncates into range.
    if (value <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Every float is exact as a double, so one rule serves both.
constexpr int32_t firmwareFloatToInt(float value, int32_t nanValue = 0) {
    return checkedDoubleToInt(value, nanValue);
}

// The same for a word as the firmware sends it.
constexpr int32_t firmwareWordToInt(uint32_t word, int32_t nanValue = 0) {
    return firmwareFloatToInt(std::bit_cast<float>(word), nanValue);
}

static_assert(firmwareFloatToInt(3.9f) == 3);
static_assert(firmwareFloatToInt(-3.9f) == -3);
static_assert(firmwareFloatToInt(std::numeric_limits<float>::quiet_NaN(), -7) == -7);
static_assert(firmwareFloatToInt(std::numeric_limits<float>::infinity()) == 2147483647);
static_assert(firmwareFloatToInt(-std::numeric_limits<float>::infinity()) == -2147483647 - 1);
static_assert(firmwareFloatToInt(-2147483648.0f) == -2147483647 - 1);
static_assert(checkedDoubleToInt(-2147483648.9) == -2147483647 - 1);
static_assert(checkedDoubleToInt(2147483647.9) == 2147483647);
