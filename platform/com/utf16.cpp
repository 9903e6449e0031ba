// UTF-8 and UTF-16 conversions (see utf16.h).
#include "utf16.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code;
    size_t bytes; // consumed; a malformed sequence consumes one byte
};

// One character of UTF-8 starting at text[i]; rejects overlong forms,
// surrogates and values above U+10FFFF.
Decoded decodeUtf8(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};
    size_t length;
    char32_t code;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    if (i + length > text.size())
        return {kReplacement, 1};
    for (size_t k = 1; k < length; ++k) {
        const uint8_t next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return {kReplacement, 1};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {kReplacement, 1};
    return {code, length};
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

size_t unitsOf(char32_t c) {
    return c >= 0x10000 ? 2 : 1;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeUtf8(utf8, i);
        i += d.bytes;
        if (d.code >= 0x10000) {
            const char32_t v = d.code - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(d.code);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement); // an unpaired surrogate
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

size_t utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeUtf8(utf8, i);
        i += d.bytes;
        units += unitsOf(d.code);
    }
    return units;
}

std::string_view utf8Prefix(std::string_view utf8, size_t maxBytes) {
    size_t end = 0;
    for (size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeUtf8(utf8, i);
        if (i + d.bytes > maxBytes)
            break;
        i += d.bytes;
        end = i;
    }
    return utf8.substr(0, end);
}

std::string_view utf8PrefixUnits(std::string_view utf8, size_t maxUnits) {
    size_t end = 0;
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeUtf8(utf8, i);
        if (units + unitsOf(d.code) > maxUnits)
            break;
        units += unitsOf(d.code);
        i += d.bytes;
        end = i;
    }
    return utf8.substr(0, end);
}
