// Bstr: the string type of interfaces, UTF-8 inside, with the null string
// distinct from the empty one (a member that was handed "no string" can tell).
// length() counts UTF-16 code units, as the system counts characters; toUtf16
// and fromUtf16 are the conversions at file and buffer boundaries and keep
// null and empty apart. A value type: copies are independent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class Bstr {
  public:
    Bstr() = default;       // the null string
    Bstr(const char* utf8); // a null pointer gives the null string
    Bstr(std::string_view utf8);
    Bstr(std::string utf8);
    Bstr(const std::u16string& utf16);

    static Bstr fromUtf16(const char16_t* utf16); // a null pointer gives the null string
    static Bstr fromUtf16(std::u16string_view utf16);
    static Bstr fromUtf16(const std::optional<std::u16string>& utf16);

    bool isNull() const { return null_; }
    bool empty() const { return text_.empty(); }     // null or ""
    const std::string& str() const { return text_; } // "" for the null string
    const char* c_str() const { return text_.c_str(); }
    size_t length() const; // UTF-16 code units
    size_t byteLength() const { return text_.size(); }

    std::optional<std::u16string> toUtf16() const; // nullopt for the null string

    // Null equals only null; text compares byte for byte.
    friend bool operator==(const Bstr& a, const Bstr& b) {
        return a.null_ == b.null_ && a.text_ == b.text_;
    }

  private:
    std::string text_;
    bool null_ = true;
};
