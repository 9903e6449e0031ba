// Numbers printed with a parameter's print format (printFormat.h).
#include "parameters/printFormat.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "cLocale.h"

namespace {

struct Conversion {
    std::string spec; // "%" flags width precision letter, rebuilt
    char letter = 'g';
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the conversion starting at format[at] == '%'; advances `at` past it.
std::optional<Conversion> readConversion(std::string_view format, size_t& at) {
    Conversion c;
    c.spec = "%";
    size_t i = at + 1;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
        c.spec += format[i++];
    for (int digits = 0; i < format.size() && isDigit(format[i]); ++digits) {
        if (digits == 2)
            return std::nullopt;
        c.spec += format[i++];
    }
    if (i < format.size() && format[i] == '.') {
        c.spec += format[i++];
        for (int digits = 0; i < format.size() && isDigit(format[i]); ++digits) {
            if (digits == 2)
                return std::nullopt;
            c.spec += format[i++];
        }
    }
    while (i < format.size() && (format[i] == 'l' || format[i] == 'h'))
        ++i; // the value's own type is passed
    if (i >= format.size())
        return std::nullopt;
    c.letter = format[i];
    if (std::string_view("diuxXofFeEgG").find(c.letter) == std::string_view::npos)
        return std::nullopt;
    c.spec += c.letter;
    at = i + 1;
    return c;
}

std::string printOne(const Conversion& c, double value) {
    if (std::string_view("diuxXo").find(c.letter) != std::string_view::npos) {
        long long whole = 0;
        if (std::isfinite(value))
            whole = value >= 9.2e18    ? std::numeric_limits<long long>::max()
                    : value <= -9.2e18 ? std::numeric_limits<long long>::min()
                                       : static_cast<long long>(value);
        const std::string spec = c.spec.substr(0, c.spec.size() - 1) + "ll" + c.letter;
        return cFormat(spec.c_str(), whole);
    }
    return cFormat(c.spec.c_str(), value);
}

} // namespace

std::string printWithFormat(std::string_view format, double value) {
    std::string before;
    std::string after;
    std::optional<Conversion> conversion;
    for (size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            (conversion ? after : before) += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            (conversion ? after : before) += '%';
            i += 2;
            continue;
        }
        if (conversion)
            return cFormat("%g", value); // a second conversion
        conversion = readConversion(format, i);
        if (!conversion)
            return cFormat("%g", value);
    }
    if (!conversion)
        return cFormat("%g", value);
    return before + printOne(*conversion, value) + after;
}
