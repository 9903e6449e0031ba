// Type codes and constraint records of the parameter interfaces (see
// QvlMSParameterInterfaces.h).
#include "QvlMSParameterInterfaces.h"

#include <cstring>

#include "safeArray.h"

bool isKnownMSValueType(int32_t type) {
    switch (type) {
    case kMSTypeNone:
    case kMSTypeBoolean:
    case kMSTypeShort:
    case kMSTypeLong:
    case kMSTypeDouble:
    case kMSTypeString:
    case kMSTypeShortAlternative:
    case kMSTypeBooleanArray:
    case kMSTypeShortArray:
    case kMSTypeLongArray:
    case kMSTypeDoubleArray:
    case kMSTypeStringArray:
    case kMSTypeShortArrayAlternative:
        return true;
    default:
        return false;
    }
}

bool isMSArrayType(int32_t type) {
    return isKnownMSValueType(type) && type >= kMSTypeBooleanArray;
}

VARTYPE variantTypeOfMSValue(int32_t type) {
    switch (type) {
    case kMSTypeBoolean:
        return VT_BOOL;
    case kMSTypeShort:
    case kMSTypeShortAlternative:
        return VT_I2;
    case kMSTypeLong:
        return VT_I4;
    case kMSTypeDouble:
        return VT_R8;
    case kMSTypeString:
        return VT_BSTR;
    case kMSTypeBooleanArray:
        return VT_ARRAY | VT_BOOL;
    case kMSTypeShortArray:
    case kMSTypeShortArrayAlternative:
        return VT_ARRAY | VT_I2;
    case kMSTypeLongArray:
        return VT_ARRAY | VT_I4;
    case kMSTypeDoubleArray:
        return VT_ARRAY | VT_R8;
    case kMSTypeStringArray:
        return VT_ARRAY | VT_BSTR;
    default:
        return VT_EMPTY;
    }
}

Variant constraintsToVariant(std::span<const SetpointConstraint> constraints) {
    if (constraints.empty())
        return Variant();
    SafeArray records =
        SafeArray::records(sizeof(SetpointConstraint), static_cast<uint32_t>(constraints.size()));
    std::span<RecordElement> out = records.data<RecordElement>();
    for (size_t i = 0; i < constraints.size(); ++i)
        std::memcpy(out[i].bytes.data(), &constraints[i], sizeof(SetpointConstraint));
    return Variant(std::move(records));
}

std::vector<SetpointConstraint> constraintsFromVariant(const Variant& value) {
    std::vector<SetpointConstraint> constraints;
    const SafeArray* records = value.parray();
    if (value.vt() != (VT_ARRAY | VT_RECORD) || !records ||
        records->recordSize() != sizeof(SetpointConstraint))
        return constraints;
    for (const RecordElement& record : records->data<RecordElement>()) {
        SetpointConstraint c;
        std::memcpy(&c, record.bytes.data(), sizeof c);
        constraints.push_back(c);
    }
    return constraints;
}

bool constraintHolds(const SetpointConstraint& constraint, double newValue, double other) {
    const double bound = newValue + constraint.offset;
    switch (constraint.comparison) {
    case kConstraintEqual:
        return other == bound;
    case kConstraintNotEqual:
        return other != bound;
    case kConstraintLess:
        return other < bound;
    case kConstraintLessOrEqual:
        return other <= bound;
    case kConstraintGreater:
        return other > bound;
    case kConstraintGreaterOrEqual:
        return other >= bound;
    default:
        return false;
    }
}
