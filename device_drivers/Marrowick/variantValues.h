// Reading a notification's or a setpoint's value as the driver's rules take
// it: as a 16-bit integer, as a double, or as VARIANT_TRUE. Each answers
// false (leaving the result alone) when the value does not convert.
#pragma once

#include <cstdint>

#include "comVariant.h"

inline bool asInt16(const Variant& value, int16_t* result) {
    Variant converted;
    if (FAILED(Variant::changeType(converted, value, VT_I2)))
        return false;
    *result = converted.iVal();
    return true;
}

inline bool asDouble(const Variant& value, double* result) {
    Variant converted;
    if (FAILED(Variant::changeType(converted, value, VT_R8)))
        return false;
    *result = converted.dblVal();
    return true;
}

inline bool isTrue(const Variant& value) {
    return value.vt() == VT_BOOL && value.boolVal() == VARIANT_TRUE;
}
