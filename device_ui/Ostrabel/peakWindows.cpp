// Window arithmetic of the spectrum parser (see peakWindows.h).
#include "peakWindows.h"

#include <algorithm>
#include <cmath>

namespace {

VbError typeMismatch() {
    return VbError::fromNumber(kVbErrorTypeMismatch);
}

} // namespace

VbError subscriptOutOfRange() {
    return VbError(9, "Subscript out of range");
}

VbError objectNotSet() {
    return VbError(91, "Object variable or With block variable not set");
}

const SafeArray& oneDimensionalArray(const Variant& values) {
    const SafeArray* array = (values.vt() & VT_ARRAY) ? values.parray() : nullptr;
    if (!array || array->dims() != 1)
        throw typeMismatch();
    return *array;
}

int32_t upperBoundOf(const SafeArray& values) {
    int32_t upper = -1;
    values.upperBound(1, &upper);
    return upper;
}

Variant arrayEntry(const Variant& values, int32_t index) {
    Variant entry;
    const int32_t indexes[] = {index};
    if (FAILED(oneDimensionalArray(values).getElement(indexes, entry)))
        throw subscriptOutOfRange();
    return entry;
}

int32_t nearestMassIndex(std::span<const double> masses, double mass) {
    if (masses.empty() || std::isnan(mass) || mass < masses.front() || mass > masses.back())
        return kNoMassIndex;
    const auto above = std::lower_bound(masses.begin(), masses.end(), mass);
    if (*above == mass)
        return static_cast<int32_t>(above - masses.begin());
    // mass lies strictly between *(above - 1) and *above.
    const auto below = above - 1;
    if (*above - mass < mass - *below)
        return static_cast<int32_t>(above - masses.begin());
    // The first point of a run of equal masses is the lower index.
    return static_cast<int32_t>(std::lower_bound(masses.begin(), above, *below) - masses.begin());
}

std::vector<double> arrayAsDoubles(const SafeArray& values) {
    if (values.dims() != 1)
        throw typeMismatch();
    if (values.elementType() == VT_R8) {
        const std::span<const double> direct = values.data<double>();
        return {direct.begin(), direct.end()};
    }
    int32_t lower = 0;
    int32_t upper = -1;
    values.lowerBound(1, &lower);
    values.upperBound(1, &upper);
    std::vector<double> out;
    out.reserve(values.elementCount());
    for (int32_t i = lower; i <= upper; ++i) {
        Variant element;
        const int32_t index[] = {i};
        if (FAILED(values.getElement(index, element)))
            throw typeMismatch();
        const VbResult<double> value = CDbl(element);
        if (!value)
            throw value.error();
        out.push_back(value.value());
    }
    return out;
}

std::vector<double> variantArrayAsDoubles(const Variant& values) {
    return arrayAsDoubles(oneDimensionalArray(values));
}

SafeArray abundancesForPeakFinder(const Variant& yData, double* largest) {
    const SafeArray& source = oneDimensionalArray(yData);
    const uint32_t count = static_cast<uint32_t>(source.elementCount());
    SafeArray copy = SafeArray::vector(VT_I4, count);
    const std::span<int32_t> out = copy.data<int32_t>();
    double high = 0.0;
    if (source.elementType() == VT_I4) {
        const std::span<const int32_t> in = source.data<int32_t>();
        std::copy(in.begin(), in.end(), out.begin());
        if (!in.empty())
            high = *std::max_element(in.begin(), in.end());
    } else {
        const std::vector<double> values = arrayAsDoubles(source);
        for (size_t i = 0; i < values.size(); ++i) {
            const VbResult<int32_t> whole = CLng(values[i]);
            if (!whole)
                throw whole.error();
            out[i] = whole.value();
            if (i == 0 || values[i] > high)
                high = values[i];
        }
    }
    if (largest)
        *largest = high;
    return copy;
}
