// Reading a notification's or a setpoint's value as the driver's rules take
// it: as a 16-bit integer, as a double, or as VARIANT_TRUE. Each answers
// false (leaving the result alone) when the value does not convert.
#pragma once

#include <cstdint>

#include "comVariant.h"
#include "safeArray.h"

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

// A flag carried as a number (VT_I2, VT_BOOL, VT_I4, VT_R4 or VT_R8: true
// when not zero); false, leaving the flag alone, for any other type.
inline bool numericFlag(const Variant& value, bool* flag) {
    switch (value.vt()) {
    case VT_I2:
        *flag = value.iVal() != 0;
        return true;
    case VT_BOOL:
        *flag = value.boolVal() != 0;
        return true;
    case VT_I4:
        *flag = value.lVal() != 0;
        return true;
    case VT_R4:
        *flag = value.fltVal() != 0.0f;
        return true;
    case VT_R8:
        *flag = value.dblVal() != 0.0;
        return true;
    default:
        return false;
    }
}
