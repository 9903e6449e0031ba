// The interface string (see bstr.h).
#include "bstr.h"

#include "utf16.h"

Bstr::Bstr(const char* utf8) : text_(utf8 ? utf8 : ""), null_(utf8 == nullptr) {}
Bstr::Bstr(std::string_view utf8) : text_(utf8), null_(false) {}
Bstr::Bstr(std::string utf8) : text_(std::move(utf8)), null_(false) {}
Bstr::Bstr(const std::u16string& utf16) : text_(utf16ToUtf8(utf16)), null_(false) {}

Bstr Bstr::fromUtf16(const char16_t* utf16) {
    if (!utf16)
        return Bstr();
    return fromUtf16(std::u16string_view(utf16));
}

Bstr Bstr::fromUtf16(std::u16string_view utf16) {
    return Bstr(utf16ToUtf8(utf16));
}

Bstr Bstr::fromUtf16(const std::optional<std::u16string>& utf16) {
    return utf16 ? fromUtf16(std::u16string_view(*utf16)) : Bstr();
}

size_t Bstr::length() const {
    return utf16Length(text_);
}

std::optional<std::u16string> Bstr::toUtf16() const {
    if (null_)
        return std::nullopt;
    return utf8ToUtf16(text_);
}
