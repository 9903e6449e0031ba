// How the method editor's errors travel: a procedure raises a VbError (the
// tuning side's error, tuneErrors.h); a failing driver call becomes the
// error its HRESULT and error info carry; a missing interface reference is
// error 91. The common trace form of an error is the instrument type
// ("Q-TOF" or "TOF") followed by "UI Error - ", the description, a TAB and
// the number.
#pragma once

#include <cstdint>
#include <string>

#include "tuneErrors.h"
#include "vbcompat.h"

inline constexpr int32_t kVbErrorObjectNotSet = 91;

// The level the editor's procedures trace their entries at.
inline constexpr int32_t kEditorTraceLevel = 5;

// A conversion's value, or its error raised.
template <class T>
T must(const VbResult<T>& result) {
    if (!result)
        throw result.error();
    return result.value();
}

// A value's text (CStr), or its conversion error raised.
inline std::string variantText(const Variant& value) {
    return must(CStr(value));
}

// "Object variable or With block variable not set".
VbError objectNotSet();

// The common trace form after the instrument type.
std::string uiErrorText(const std::string& instrumentType, const VbError& error);

// Raises error 91 when the reference is missing.
template <class P>
auto& required(const P& reference) {
    if (!reference)
        throw objectNotSet();
    return *reference;
}
