// Arrays in variants (see variantArrays.h).
#include "shell/variantArrays.h"

#include <algorithm>
#include <vector>

#include "vbcompat.h"

VbError divisionByZero() {
    return VbError(11, "Division by zero");
}

const SafeArray& arrayIn(const Variant& value) {
    if (value.vt() == (VT_BYREF | VT_VARIANT))
        return arrayIn(*static_cast<const Variant*>(value.byref()));
    const SafeArray* array = (value.vt() & VT_ARRAY) ? value.parray() : nullptr;
    if (!array)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    return *array;
}

SafeArray& arrayIn(Variant& value) {
    return const_cast<SafeArray&>(arrayIn(static_cast<const Variant&>(value)));
}

int32_t lowerBoundOf(const SafeArray& array, uint32_t dimension) {
    int32_t bound = 0;
    if (FAILED(array.lowerBound(dimension, &bound)))
        throw subscriptOutOfRange();
    return bound;
}

int32_t upperBoundOf(const SafeArray& array, uint32_t dimension) {
    int32_t bound = 0;
    if (FAILED(array.upperBound(dimension, &bound)))
        throw subscriptOutOfRange();
    return bound;
}

double elementAsDouble(const SafeArray& array, std::initializer_list<int32_t> indexes) {
    const std::vector<int32_t> at(indexes);
    if (at.size() != array.dims())
        throw subscriptOutOfRange();
    Variant element;
    if (FAILED(array.getElement(at, element)))
        throw subscriptOutOfRange();
    const VbResult<double> number = CDbl(element);
    if (!number)
        throw number.error();
    return number.value();
}

void putDouble(SafeArray& array, std::initializer_list<int32_t> indexes, double value) {
    const std::vector<int32_t> at(indexes);
    if (at.size() != array.dims() || FAILED(array.putElement(at, Variant(value))))
        throw subscriptOutOfRange();
}

SafeArray doubleVector(const std::vector<double>& values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return array;
}

std::vector<double> doublesOf(const SafeArray& vector) {
    std::vector<double> values;
    const int32_t upper = upperBoundOf(vector, 1);
    for (int32_t i = lowerBoundOf(vector, 1); i <= upper; ++i)
        values.push_back(elementAsDouble(vector, {i}));
    return values;
}
