// The small helpers of the panel's procedures: a class made through the
// registry, a reference that must be set (error 91 when not), a procedure
// that only opens its trace entry, a conversion that must succeed.
#pragma once

#include <cstdint>

#include "classRegistry.h"
#include "comPtr.h"
#include "trace.h"
#include "tuneErrors.h"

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

} // namespace tunecalls
