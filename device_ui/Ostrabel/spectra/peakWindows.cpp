// Window arithmetic of the spectrum parser (see peakWindows.h).
#include "spectra/peakWindows.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The largest value in eight independent lanes, which the compiler turns
// into vector maxima (a single running maximum stays a scalar chain).
int32_t largestOf(std::span<const int32_t> values) {
    if (values.empty())
        return 0;
    constexpr size_t kLanes = 8;
    std::array<int32_t, kLanes> lanes;
    lanes.fill(values[0]);
    size_t i = 0;
    for (; i + kLanes <= values.size(); i += kLanes)
        for (size_t k = 0; k < kLanes; ++k)
            lanes[k] = std::max(lanes[k], values[i + k]);
    int32_t top = *std::max_element(lanes.begin(), lanes.end());
    for (; i < values.size(); ++i)
        top = std::max(top, values[i]);
    return top;
}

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

std::span<const double> arrayDoubles(const SafeArray& values, std::vector<double>& copy) {
    if (values.dims() == 1 && values.elementType() == VT_R8)
        return values.data<double>();
    copy = arrayAsDoubles(values);
    return copy;
}

std::span<const double> variantArrayDoubles(const Variant& values, std::vector<double>& copy) {
    return arrayDoubles(oneDimensionalArray(values), copy);
}

void abundancesForPeakFinder(const Variant& yData, SafeArray& copy, double* largest) {
    const SafeArray& source = oneDimensionalArray(yData);
    const uint32_t count = static_cast<uint32_t>(source.elementCount());
    int32_t lower = -1;
    if (copy.elementType() != VT_I4 || copy.dims() != 1 || copy.elementCount() != count ||
        FAILED(copy.lowerBound(1, &lower)) || lower != 0)
        copy = SafeArray::vector(VT_I4, count);
    const std::span<int32_t> out = copy.data<int32_t>();
    double high = 0.0;
    if (source.elementType() == VT_I4) {
        const std::span<const int32_t> in = source.data<int32_t>();
        std::copy(in.begin(), in.end(), out.begin());
        if (largest)
            high = largestOf(in);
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
}

const SafeArray& abundancesToSearch(const Variant& yData, SafeArray& copy, double* largest) {
    const SafeArray& source = oneDimensionalArray(yData);
    if (source.elementType() != VT_I4) {
        abundancesForPeakFinder(yData, copy, largest);
        return copy;
    }
    if (largest)
        *largest = largestOf(source.data<int32_t>());
    return source;
}

int32_t copyUpperBound(const SafeArray& values) {
    return static_cast<int32_t>(values.elementCount()) - 1;
}

SafeArray abundancesForPeakFinder(const Variant& yData, double* largest) {
    SafeArray copy = SafeArray::vector(VT_I4, 0);
    abundancesForPeakFinder(yData, copy, largest);
    return copy;
}
