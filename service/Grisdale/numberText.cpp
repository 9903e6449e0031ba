// Number texts (see numberText.h).
#include "numberText.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <vector>

#include "cLocale.h"

namespace {

// The number at begin (an optional sign, then digits; C locale); end past it.
double parseAt(const char* begin, const char** end) {
    const char* p = begin;
    if (*p == '+')
        ++p;
    double value = 0;
    const auto [stop, error] = std::from_chars(p, p + std::char_traits<char>::length(p), value);
    if (error != std::errc() || (p != begin && *p == '-')) {
        *end = begin;
        return 0;
    }
    *end = stop;
    return value;
}

std::vector<std::string> sections(const std::string& pattern) {
    std::vector<std::string> parts(1);
    for (char c : pattern) {
        if (c == ';')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// One section's form of a non-negative value.
std::string formatSection(double value, const std::string& form) {
    const size_t e = form.find_first_of("Ee");
    const std::string mantissa = e == std::string::npos ? form : form.substr(0, e);
    const size_t point = mantissa.find('.');
    int fixed = 0, optional = 0;
    if (point != std::string::npos)
        for (char c : mantissa.substr(point + 1))
            (c == '0' ? fixed : optional) += (c == '0' || c == '#') ? 1 : 0;
    if (e != std::string::npos) {
        return cFormat("%.*E", fixed, value);
    }
    std::string s = cFormat("%.*f", fixed + optional, value);
    if (optional > 0) {
        size_t keep = s.size();
        for (int i = 0; i < optional && s[keep - 1] == '0'; ++i)
            --keep;
        s.resize(keep);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // Leading zeros of the pattern pad the whole part ("000.0" shows 20 as 020.0).
    const std::string whole = mantissa.substr(0, point);
    const auto zeros = static_cast<size_t>(std::count(whole.begin(), whole.end(), '0'));
    const size_t digits = std::min(s.find('.'), s.size());
    if (digits < zeros)
        s.insert(0, zeros - digits, '0');
    return s;
}

} // namespace

std::string plainNumber(double value) {
    if (value == 0)
        return "0";
    return cFormat("%.15g", value);
}

std::string plainNumber(float value) {
    if (value == 0)
        return "0";
    return cFormat("%.7g", static_cast<double>(value));
}

std::string formatNumber(double value, const std::string& pattern) {
    const std::vector<std::string> parts = sections(pattern);
    if (value == 0 && parts.size() > 2 && !parts[2].empty())
        return formatSection(0, parts[2]);
    if (value < 0) {
        const std::string& form = parts.size() > 1 && !parts[1].empty() ? parts[1] : parts[0];
        const std::string text = formatSection(-value, form);
        // A value that rounds to zero shows no sign.
        return text.find_first_of("123456789") == std::string::npos ? text : "-" + text;
    }
    return formatSection(value, parts[0]);
}

std::optional<double> readNumber(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::nullopt;
    const char* begin = text.c_str() + start;
    const char* end = nullptr;
    const double value = parseAt(begin, &end);
    if (end == begin || !std::isfinite(value))
        return std::nullopt;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return value;
}

double leadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    const char* end = nullptr;
    const double value = parseAt(begin, &end);
    return end == begin || !std::isfinite(value) ? 0.0 : value;
}
