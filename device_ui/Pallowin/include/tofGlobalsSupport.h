// Small helpers the members of the instrument globals object share: the
// object error of an interface variable that Init did not set, and the
// value of a conversion or its error.
#pragma once

#include "comPtr.h"
#include "tuneErrors.h"
#include "vbcompat.h"

inline constexpr int32_t kVbErrorObjectNotSet = 91;

// The interface held, or error 91 when it is Nothing.
template <class I>
I& required(const ComPtr<I>& held) {
    if (!held)
        throw VbError::fromNumber(kVbErrorObjectNotSet);
    return *held;
}

// The converted value, or its error raised.
template <class T>
T vbValue(const VbResult<T>& result) {
    if (!result)
        throw result.error();
    return result.value();
}

// An interface member's result computed by a body that raises VbError.
template <class T, class Compute>
HRESULT vbAnswer(T* out, Compute&& compute) {
    if (!out)
        return E_POINTER;
    return vbCall([&] { *out = compute(); });
}
