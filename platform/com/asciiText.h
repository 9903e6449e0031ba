// Small text rules shared by the PC side's names (registry prog ids, profile
// sections and keys, trace modules, model names): ASCII case folding that no
// locale changes, and trimming of blanks.
#pragma once

#include <string>
#include <string_view>

constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// The C locale's white space: blank, tab, line feed, carriage return,
// vertical tab and form feed.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Without leading and trailing spaces and tabs (and `also`, e.g. line-end characters).
constexpr std::string_view trimBlanks(std::string_view s, std::string_view also = {}) {
    const auto blank = [&](char c) {
        return c == ' ' || c == '\t' || also.find(c) != std::string_view::npos;
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}
