// The panel's text form of a value (tuneText.h).
#include "shell/tuneText.h"

#include <span>

#include "safeArray.h"
#include "vbcompat.h"

std::string tuneValueText(const Variant& value) {
    if (value.vt() & VT_ARRAY) {
        const SafeArray* array = value.parray();
        int32_t lower = 0;
        int32_t upper = -1;
        if (!array || FAILED(array->lowerBound(1, &lower)) || FAILED(array->upperBound(1, &upper)))
            return "[]";
        std::string text = "[";
        for (int32_t i = lower; i <= upper; ++i) {
            Variant element;
            if (FAILED(array->getElement(std::span<const int32_t>(&i, 1), element)))
                continue;
            if (i != lower)
                text += ", ";
            text += tuneValueText(element);
        }
        return text + "]";
    }
    const VbResult<std::string> text = CStr(value);
    return text ? text.value() : "";
}
