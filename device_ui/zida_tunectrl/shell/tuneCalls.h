// The small helpers of the panel's procedures: a class made through the
// registry, a reference that must be set (error 91 when not), a procedure
// that only opens its trace entry, a conversion that must succeed, arrays of
// reals to and from the variants the driver and the calibrator take.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "classRegistry.h"
#include "comPtr.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace tunecalls {

template <class I>
ComPtr<I> created(REFCLSID clsid) {
    ComPtr<I> object;
    vbCheck(createInstance(clsid, object));
    return object;
}

template <class P>
auto& required(const P& reference) {
    if (!reference)
        throw VbError(91, "Object variable or With block variable not set");
    return *reference;
}

// A conversion's value, or its error raised.
template <class T>
T must(const VbResult<T>& result) {
    if (!result)
        throw result.error();
    return result.value();
}

inline void traced(int32_t level, const char* procedure) {
    TraceObj trace;
    trace.TR_ENTRY(level, procedure);
}

// The elements of a one-dimensional array as reals; nothing when the
// variant holds no array. An element that is no number raises its error.
inline std::vector<double> realsOfArray(const Variant& value) {
    std::vector<double> out;
    const SafeArray* array = value.parray();
    if (!(value.vt() & VT_ARRAY) || !array)
        return out;
    int32_t lower = 0;
    int32_t upper = -1;
    vbCheck(array->lowerBound(1, &lower));
    vbCheck(array->upperBound(1, &upper));
    for (int32_t i = lower; i <= upper; ++i) {
        Variant element;
        vbCheck(array->getElement(std::span<const int32_t>(&i, 1), element));
        out.push_back(must(CDbl(element)));
    }
    return out;
}

// A zero-based array of doubles (VT_R8).
inline Variant realArray(const std::vector<double>& values) {
    SafeArray out = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), out.data<double>().begin());
    return Variant(std::move(out));
}

} // namespace tunecalls
