// The automation language's conversions (see vbcompat.h). Decimal rounding
// works on the digits of a value's 15-significant-digit form, so that 0.125
// rounds as the decimal 0.125 it was written as, not as its binary neighbour.
#include "vbcompat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "asciiText.h"

namespace {

constexpr int kDecimalDigits = 15;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

const char* errorText(int32_t number) {
    switch (number) {
    case kVbErrorInvalidArgument:
        return "Invalid procedure call or argument";
    case kVbErrorOverflow:
        return "Overflow";
    case kVbErrorSubscriptOutOfRange:
        return "Subscript out of range";
    case kVbErrorDivisionByZero:
        return "Division by zero";
    case kVbErrorTypeMismatch:
        return "Type mismatch";
    case kVbErrorInvalidUseOfNull:
        return "Invalid use of Null";
    default:
        return "Application-defined or object-defined error";
    }
}

// A value's decimal digits: value = 0.d1d2d3... x 10^(exponent + 1), that is
// d1 is the digit of 10^exponent. Exactly kDecimalDigits digits, the first
// not 0 (for a value that is not 0).
struct DecimalForm {
    std::string digits;
    int exponent = 0;
};

DecimalForm decimalForm(double magnitude) {
    char text[64];
    const auto done = std::to_chars(text, text + sizeof text, magnitude,
                                    std::chars_format::scientific, kDecimalDigits - 1);
    const std::string_view form(text, static_cast<size_t>(done.ptr - text));
    DecimalForm out;
    const size_t e = form.find('e');
    for (size_t i = 0; i < e; ++i)
        if (isDigit(form[i]))
            out.digits += form[i];
    std::from_chars(form.data() + e + (form[e + 1] == '+' ? 2 : 1), form.data() + form.size(),
                    out.exponent);
    return out;
}

enum class Rounding { HalfEven, HalfAwayFromZero };

// magnitude x 10^-shift rounded to `fractionDigits` decimals: the whole
// digits (no leading zeros, empty for 0) and exactly fractionDigits fraction
// digits. The shift moves the decimal point exactly, without a binary product.
struct FixedDigits {
    std::string whole;
    std::string fraction;
    bool zero() const {
        return whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
    }
};

FixedDigits fixedDigits(double magnitude, int fractionDigits, Rounding rounding, int shift = 0) {
    std::string scaled; // the value times 10^fractionDigits, as whole digits
    if (magnitude != 0.0 && std::isfinite(magnitude)) {
        const DecimalForm d = decimalForm(magnitude);
        const long kept = long{d.exponent} - shift + 1 + fractionDigits; // digits left of the cut
        if (kept >= kDecimalDigits) {
            scaled = d.digits + std::string(static_cast<size_t>(kept - kDecimalDigits), '0');
        } else if (kept >= 0) {
            scaled = d.digits.substr(0, static_cast<size_t>(kept));
            const char next = d.digits[static_cast<size_t>(kept)];
            const bool rest =
                d.digits.find_first_not_of('0', static_cast<size_t>(kept) + 1) != std::string::npos;
            bool up = next > '5' || (next == '5' && rest);
            if (next == '5' && !rest)
                up = rounding == Rounding::HalfAwayFromZero ||
                     (!scaled.empty() && (scaled.back() - '0') % 2 == 1);
            if (up) {
                size_t i = scaled.size();
                while (i > 0 && scaled[i - 1] == '9')
                    scaled[--i] = '0';
                if (i == 0)
                    scaled.insert(scaled.begin(), '1');
                else
                    ++scaled[i - 1];
            }
        }
    }
    FixedDigits out;
    if (scaled.size() < static_cast<size_t>(fractionDigits))
        scaled.insert(0, static_cast<size_t>(fractionDigits) - scaled.size(), '0');
    out.whole = scaled.substr(0, scaled.size() - static_cast<size_t>(fractionDigits));
    out.fraction = scaled.substr(scaled.size() - static_cast<size_t>(fractionDigits));
    const size_t first = out.whole.find_first_not_of('0');
    out.whole = first == std::string::npos ? std::string() : out.whole.substr(first);
    return out;
}

double parseDigits(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The value a conversion reads: a reference resolved into `copy`, any other
// value itself (a copy of a text or an array cost more than the reading);
// null for a reference that does not resolve.
const Variant* resolvedValue(const Variant& value, Variant& copy) {
    if (!(value.vt() & VT_BYREF))
        return &value;
    return SUCCEEDED(value.copyInd(copy)) ? &copy : nullptr;
}

VbResult<double> numberOf(const Variant& value) {
    Variant copy;
    const Variant* const found = resolvedValue(value, copy);
    if (!found)
        return VbError::fromNumber(kVbErrorTypeMismatch);
    const Variant& resolved = *found;
    switch (resolved.vt()) {
    case VT_NULL:
        return VbError::fromNumber(kVbErrorInvalidUseOfNull);
    case VT_BSTR: {
        const VbNumber n = vbParseNumber(resolved.bstrVal().str());
        if (n.kind == VbNumber::Overflow)
            return VbError::fromNumber(kVbErrorOverflow);
        if (n.kind == VbNumber::NotNumeric)
            return VbError::fromNumber(kVbErrorTypeMismatch);
        return n.value;
    }
    default:
        if (!isNumericVarType(resolved.vt()))
            return VbError::fromNumber(kVbErrorTypeMismatch);
        if (resolved.vt() == VT_R8)
            return resolved.dblVal();
        Variant real;
        if (FAILED(Variant::changeType(real, resolved, VT_R8)))
            return VbError::fromNumber(kVbErrorOverflow);
        return real.dblVal();
    }
}

template <class T>
VbResult<T> wholeNumber(const VbResult<double>& number) {
    if (!number)
        return number.error();
    const double rounded = roundHalfEven(number.value());
    if (!(rounded >= double{std::numeric_limits<T>::min()} &&
          rounded <= double{std::numeric_limits<T>::max()}))
        return VbError::fromNumber(kVbErrorOverflow);
    return static_cast<T>(rounded);
}

// ---- Format ------------------------------------------------------------

struct Token {
    enum Kind { Literal, Digit, Point, Comma, Percent, Exponent } kind;
    std::string text;   // Literal: the text; Digit: "0" or "#"; Exponent: "E+" etc.
    std::string digits; // Exponent: its digit placeholders
};

std::vector<std::string> splitSections(std::string_view pattern) {
    std::vector<std::string> sections(1);
    bool quoted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (!quoted && c == '\\' && i + 1 < pattern.size()) {
            sections.back() += pattern.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (!quoted && c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

std::vector<Token> tokenize(std::string_view section) {
    std::vector<Token> tokens;
    bool seenPoint = false;
    auto literal = [&](std::string_view text) {
        if (tokens.empty() || tokens.back().kind != Token::Literal)
            tokens.push_back({Token::Literal, "", ""});
        tokens.back().text += text;
    };
    for (size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (c == '\\') {
            if (i + 1 < section.size())
                literal(section.substr(++i, 1));
        } else if (c == '"') {
            const size_t end = section.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? section.size() : end;
            literal(section.substr(i + 1, stop - i - 1));
            i = stop;
        } else if (c == '0' || c == '#') {
            tokens.push_back({Token::Digit, std::string(1, c), ""});
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
            tokens.push_back({Token::Point, ".", ""});
        } else if (c == ',') {
            tokens.push_back({Token::Comma, ",", ""});
        } else if (c == '%') {
            tokens.push_back({Token::Percent, "%", ""});
        } else if ((c == 'E' || c == 'e') && i + 1 < section.size() &&
                   (section[i + 1] == '+' || section[i + 1] == '-')) {
            Token exponent{Token::Exponent, std::string(section.substr(i, 2)), ""};
            i += 2;
            while (i < section.size() && (section[i] == '0' || section[i] == '#'))
                exponent.digits += section[i++];
            --i;
            tokens.push_back(std::move(exponent));
        } else {
            literal(section.substr(i, 1));
        }
    }
    return tokens;
}

class SectionFormatter {
  public:
    explicit SectionFormatter(std::string_view section) : tokens_(tokenize(section)) {
        bool afterPoint = false;
        int lastWholeDigit = -1;
        for (size_t i = 0; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            if (t.kind == Token::Exponent) {
                exponent_ = static_cast<int>(i);
                break;
            }
            if (t.kind == Token::Point)
                afterPoint = true;
            if (t.kind == Token::Percent)
                ++percents_;
            if (t.kind == Token::Digit) {
                if (afterPoint) {
                    ++fractionPlaces_;
                } else {
                    ++wholePlaces_;
                    if (t.text == "0")
                        ++wholeZeros_;
                    lastWholeDigit = static_cast<int>(i);
                }
            }
        }
        // A comma between whole digits groups; commas right after the last
        // whole digit (before the point) scale by 1000 each.
        bool digitBefore = false;
        for (int i = 0; i < static_cast<int>(tokens_.size()); ++i) {
            const Token& t = tokens_[static_cast<size_t>(i)];
            if (t.kind == Token::Point || t.kind == Token::Exponent)
                break;
            if (t.kind == Token::Digit)
                digitBefore = true;
            if (t.kind == Token::Comma && digitBefore) {
                if (i < lastWholeDigit)
                    grouping_ = true;
                else
                    ++scaleThousands_;
            }
        }
    }

    // magnitude >= 0; the sign is the caller's.
    std::string format(double magnitude, bool negative) const {
        // "%" multiplies by 100, a scaling comma divides by 1000.
        const int scale = 3 * scaleThousands_ - 2 * percents_;
        FixedDigits digits;
        int exponentValue = 0;
        if (exponent_ >= 0) {
            const int wholeDigits = std::max(1, wholeZeros_);
            if (magnitude != 0.0 && std::isfinite(magnitude)) {
                exponentValue = decimalForm(magnitude).exponent - scale - (wholeDigits - 1);
                digits = fixedDigits(magnitude, fractionPlaces_, Rounding::HalfAwayFromZero,
                                     scale + exponentValue);
                if (static_cast<int>(digits.whole.size()) > wholeDigits) { // 9.99 -> 10.0
                    ++exponentValue;
                    digits = fixedDigits(magnitude, fractionPlaces_, Rounding::HalfAwayFromZero,
                                         scale + exponentValue);
                }
            } else {
                digits = fixedDigits(0.0, fractionPlaces_, Rounding::HalfAwayFromZero);
            }
        } else {
            digits = fixedDigits(magnitude, fractionPlaces_, Rounding::HalfAwayFromZero, scale);
        }
        std::string out = negative && !digits.zero() ? "-" : "";
        out += wholePart(digits.whole);
        size_t fraction = 0;
        const std::string shownFraction = fractionShown(digits.fraction);
        const size_t end = exponent_ >= 0 ? static_cast<size_t>(exponent_) : tokens_.size();
        bool afterPoint = false;
        for (size_t i = firstAfterWhole(); i < end; ++i) {
            const Token& t = tokens_[i];
            if (t.kind == Token::Point) {
                afterPoint = true;
                out += '.';
            } else if (t.kind == Token::Digit && afterPoint) {
                if (fraction < shownFraction.size())
                    out += shownFraction[fraction];
                ++fraction;
            } else if (t.kind == Token::Literal || t.kind == Token::Percent) {
                out += t.text;
            }
        }
        if (exponent_ >= 0) {
            const Token& e = tokens_[static_cast<size_t>(exponent_)];
            out += e.text[0];
            if (exponentValue < 0)
                out += '-';
            else if (e.text[1] == '+')
                out += '+';
            std::string value = std::to_string(std::abs(exponentValue));
            const size_t zeros =
                static_cast<size_t>(std::count(e.digits.begin(), e.digits.end(), '0'));
            if (value.size() < zeros)
                value.insert(0, zeros - value.size(), '0');
            out += value;
            for (size_t i = static_cast<size_t>(exponent_) + 1; i < tokens_.size(); ++i)
                if (tokens_[i].kind == Token::Literal || tokens_[i].kind == Token::Percent)
                    out += tokens_[i].text;
        }
        return out;
    }

  private:
    // The tokens up to the last whole digit placeholder (or the point), with
    // the whole digits placed from the right; surplus digits go to the first
    // placeholder, a "0" without a digit shows 0, a "#" nothing.
    std::string wholePart(const std::string& whole) const {
        size_t stop = 0;
        int placesLeft = wholePlaces_;
        while (stop < tokens_.size() && placesLeft > 0) {
            if (tokens_[stop].kind == Token::Point || tokens_[stop].kind == Token::Exponent)
                break;
            if (tokens_[stop].kind == Token::Digit)
                --placesLeft;
            ++stop;
        }
        // How many digits will be shown, so that grouping knows where it ends.
        size_t shown = whole.size();
        {
            size_t place = 0;
            for (size_t i = stop; i-- > 0;)
                if (tokens_[i].kind == Token::Digit) {
                    if (tokens_[i].text == "0")
                        shown = std::max(shown, place + 1);
                    ++place;
                }
        }
        std::string out;
        size_t emitted = 0;
        size_t next = whole.size(); // digits of `whole` not yet placed: [0, next)
        int placesSeen = 0;
        auto emitDigit = [&](char digit) {
            if (grouping_ && emitted > 0 && emitted % 3 == 0)
                out.insert(out.begin(), ',');
            out.insert(out.begin(), digit);
            ++emitted;
        };
        for (size_t i = stop; i-- > 0;) {
            const Token& t = tokens_[i];
            if (t.kind == Token::Literal || t.kind == Token::Percent) {
                out.insert(0, t.text);
            } else if (t.kind == Token::Digit) {
                ++placesSeen;
                const bool leftmost = placesSeen == wholePlaces_;
                if (next > 0)
                    emitDigit(whole[--next]);
                else if (t.text == "0" || emitted < shown)
                    emitDigit('0');
                while (leftmost && next > 0)
                    emitDigit(whole[--next]);
            }
        }
        if (wholePlaces_ == 0 && !whole.empty() && whole != "0") {
            // No whole placeholder: the digits still show, before the point.
            for (size_t i = whole.size(); i-- > 0;)
                emitDigit(whole[i]);
        }
        return out;
    }

    size_t firstAfterWhole() const {
        size_t i = 0;
        int placesLeft = wholePlaces_;
        while (i < tokens_.size() && placesLeft > 0) {
            if (tokens_[i].kind == Token::Point || tokens_[i].kind == Token::Exponent)
                break;
            if (tokens_[i].kind == Token::Digit)
                --placesLeft;
            ++i;
        }
        return i;
    }

    // Trailing zeros under "#" placeholders are not shown.
    std::string fractionShown(const std::string& fraction) const {
        std::vector<char> places;
        bool afterPoint = false;
        const size_t end = exponent_ >= 0 ? static_cast<size_t>(exponent_) : tokens_.size();
        for (size_t i = 0; i < end; ++i) {
            if (tokens_[i].kind == Token::Point)
                afterPoint = true;
            else if (tokens_[i].kind == Token::Digit && afterPoint)
                places.push_back(tokens_[i].text[0]);
        }
        size_t keep = fraction.size();
        while (keep > 0 && places[keep - 1] == '#' && fraction[keep - 1] == '0')
            --keep;
        return fraction.substr(0, keep);
    }

    std::vector<Token> tokens_;
    int wholePlaces_ = 0;
    int wholeZeros_ = 0;
    int fractionPlaces_ = 0;
    int percents_ = 0;
    int scaleThousands_ = 0;
    int exponent_ = -1;
    bool grouping_ = false;
};

} // namespace

VbError VbError::fromNumber(int32_t number, std::string source) {
    return VbError(number, errorText(number), std::move(source));
}

double roundHalfEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return floor + 1.0;
    if (fraction < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

VbNumber vbParseNumber(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    const std::string_view number = text.substr(begin, end - begin);
    size_t i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        negative = number[i++] == '-';
    const size_t mantissa = i;
    size_t digits = 0;
    bool point = false;
    for (; i < number.size(); ++i) {
        if (isDigit(number[i]))
            ++digits;
        else if (number[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return {};
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < number.size() && isDigit(number[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return {};
    }
    if (i != number.size())
        return {};
    double value = 0.0;
    const std::string_view body = number.substr(mantissa);
    const auto parsed = std::from_chars(body.data(), body.data() + body.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large, or so small that it is 0: the decimal exponent tells.
        const size_t e = body.find_first_of("eE");
        const std::string_view digitsPart = body.substr(0, e);
        const size_t pointAt = digitsPart.find('.');
        const size_t wholeEnd = pointAt == std::string_view::npos ? digitsPart.size() : pointAt;
        const size_t firstNonZero = digitsPart.find_first_not_of("0.");
        long magnitude = firstNonZero == std::string_view::npos ? -100000
                         : firstNonZero < wholeEnd ? static_cast<long>(wholeEnd - firstNonZero)
                                                   : -static_cast<long>(firstNonZero - wholeEnd);
        if (e != std::string_view::npos) {
            const std::string_view exponent = body.substr(e + 1);
            const bool negativeExponent = !exponent.empty() && exponent[0] == '-';
            // Exponents are clamped: beyond a few hundred the verdict cannot change.
            long value10 = 0;
            for (const char c : exponent)
                if (isDigit(c) && value10 < 100000)
                    value10 = value10 * 10 + (c - '0');
            magnitude += negativeExponent ? -value10 : value10;
        }
        if (magnitude > 0)
            return {VbNumber::Overflow, 0.0};
        value = 0.0;
    }
    return {VbNumber::Number, negative ? -value : value};
}

std::string vbNumberText(double value, int significantDigits) {
    if (value == 0.0)
        return "0";
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    char text[64];
    const auto done = std::to_chars(text, text + sizeof text, std::fabs(value),
                                    std::chars_format::scientific, significantDigits - 1);
    const std::string_view form(text, static_cast<size_t>(done.ptr - text));
    const size_t e = form.find('e');
    // The significant digits without the point, trailing zeros dropped.
    char digits[sizeof text];
    size_t count = 0;
    for (size_t i = 0; i < e; ++i)
        if (isDigit(form[i]))
            digits[count++] = form[i];
    int exponent = 0;
    std::from_chars(form.data() + e + (form[e + 1] == '+' ? 2 : 1), form.data() + form.size(),
                    exponent);
    while (count > 1 && digits[count - 1] == '0')
        --count;
    // Built in place: the text's parts were strings of their own.
    std::string out;
    out.reserve(std::max(count, static_cast<size_t>(std::max(significantDigits, 0))) + 8);
    if (value < 0)
        out += '-';
    if (exponent < -4 || exponent >= significantDigits) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, count - 1);
        }
        out += exponent < 0 ? "E-" : "E+";
        const int power = std::abs(exponent);
        if (power < 10)
            out += '0';
        char powerText[16];
        out.append(powerText, std::to_chars(powerText, powerText + sizeof powerText, power).ptr);
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits, count);
    } else {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        if (count <= whole) {
            out.append(digits, count);
            out.append(whole - count, '0');
        } else {
            out.append(digits, whole);
            out += '.';
            out.append(digits + whole, count - whole);
        }
    }
    return out;
}

VbResult<int16_t> CInt(const Variant& value) {
    return wholeNumber<int16_t>(numberOf(value));
}
VbResult<int16_t> CInt(double value) {
    return wholeNumber<int16_t>(VbResult<double>(value));
}
VbResult<int16_t> CInt(std::string_view text) {
    return CInt(Variant(Bstr(text)));
}

VbResult<int32_t> CLng(const Variant& value) {
    return wholeNumber<int32_t>(numberOf(value));
}
VbResult<int32_t> CLng(double value) {
    return wholeNumber<int32_t>(VbResult<double>(value));
}
VbResult<int32_t> CLng(std::string_view text) {
    return CLng(Variant(Bstr(text)));
}

VbResult<double> CDbl(const Variant& value) {
    return numberOf(value);
}
VbResult<double> CDbl(std::string_view text) {
    return numberOf(Variant(Bstr(text)));
}

VbResult<bool> CBool(const Variant& value) {
    Variant copy;
    const Variant* const found = resolvedValue(value, copy);
    if (!found)
        return VbError::fromNumber(kVbErrorTypeMismatch);
    const Variant& resolved = *found;
    if (resolved.vt() == VT_BSTR) {
        const std::string& text = resolved.bstrVal().str();
        if (equalsIgnoringAsciiCase(text, "true"))
            return true;
        if (equalsIgnoringAsciiCase(text, "false"))
            return false;
    }
    const VbResult<double> number = numberOf(resolved);
    if (!number)
        return number.error();
    return number.value() != 0.0;
}
VbResult<bool> CBool(std::string_view text) {
    return CBool(Variant(Bstr(text)));
}

VbResult<std::string> CStr(const Variant& value) {
    Variant copy;
    const Variant* const found = resolvedValue(value, copy);
    if (!found)
        return VbError::fromNumber(kVbErrorTypeMismatch);
    const Variant& resolved = *found;
    switch (resolved.vt()) {
    case VT_EMPTY:
        return std::string();
    case VT_NULL:
        return VbError::fromNumber(kVbErrorInvalidUseOfNull);
    case VT_BSTR:
        return resolved.bstrVal().str();
    case VT_BOOL:
        return std::string(resolved.boolVal() ? "True" : "False");
    case VT_R4:
        return vbNumberText(resolved.fltVal(), 7);
    case VT_R8:
        return vbNumberText(resolved.dblVal());
    case VT_DATE: // a date's text follows calendar rules this layer does not have
        return VbError::fromNumber(kVbErrorTypeMismatch);
    case VT_CY: {
        // Exact: the scaled integer with at most four decimals.
        const int64_t scaled = resolved.llVal();
        const uint64_t magnitude =
            scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
        std::string text = std::to_string(magnitude / kCurrencyScale);
        std::string decimals = std::to_string(magnitude % kCurrencyScale);
        decimals.insert(0, 4 - decimals.size(), '0');
        while (!decimals.empty() && decimals.back() == '0')
            decimals.pop_back();
        if (!decimals.empty())
            text += "." + decimals;
        return (scaled < 0 ? "-" : "") + text;
    }
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT: {
        Variant wide;
        Variant::changeType(wide, resolved, VT_UI8);
        return std::to_string(wide.ullVal());
    }
    default: {
        if (!isNumericVarType(resolved.vt()))
            return VbError::fromNumber(kVbErrorTypeMismatch);
        Variant wide;
        Variant::changeType(wide, resolved, VT_I8);
        return std::to_string(wide.llVal());
    }
    }
}
std::string CStr(double value) {
    return vbNumberText(value);
}

bool IsNumeric(const Variant& value) {
    Variant copy;
    const Variant* const found = resolvedValue(value, copy);
    if (!found)
        return false;
    const Variant& resolved = *found;
    if (resolved.vt() == VT_BSTR)
        return vbParseNumber(resolved.bstrVal().str()).kind != VbNumber::NotNumeric;
    return isNumericVarType(resolved.vt());
}
bool IsNumeric(std::string_view text) {
    return vbParseNumber(text).kind != VbNumber::NotNumeric;
}

VbResult<double> Round(double value, int32_t digits) {
    if (digits < 0)
        return VbError::fromNumber(kVbErrorInvalidArgument);
    if (value == 0.0 || !std::isfinite(value))
        return value;
    const FixedDigits fixed = fixedDigits(std::fabs(value), digits, Rounding::HalfEven);
    std::string text =
        (fixed.whole.empty() ? std::string("0") : fixed.whole) + "." + fixed.fraction + "0";
    const double magnitude = parseDigits(text);
    return value < 0 ? -magnitude : magnitude;
}

VbResult<std::string> Format(const Variant& value, std::string_view pattern) {
    Variant copy;
    const Variant* const found = resolvedValue(value, copy);
    if (!found)
        return VbError::fromNumber(kVbErrorTypeMismatch);
    const Variant& resolved = *found;
    const std::vector<std::string> sections = splitSections(pattern);
    if (resolved.vt() == VT_NULL)
        return sections.size() >= 4 ? SectionFormatter(sections[3]).format(0.0, false)
                                    : std::string();
    if (resolved.vt() == VT_BSTR &&
        vbParseNumber(resolved.bstrVal().str()).kind != VbNumber::Number)
        return resolved.bstrVal().str();
    const VbResult<double> number = numberOf(resolved);
    if (!number)
        return number.error();
    return Format(number.value(), pattern);
}

std::string Format(double value, std::string_view pattern) {
    if (pattern.empty())
        return vbNumberText(value);
    const std::vector<std::string> sections = splitSections(pattern);
    if (value < 0 && sections.size() >= 2 && !sections[1].empty())
        return SectionFormatter(sections[1]).format(-value, false);
    if (value == 0 && sections.size() >= 3 && !sections[2].empty())
        return SectionFormatter(sections[2]).format(0.0, false);
    return SectionFormatter(sections[0]).format(std::fabs(value), value < 0);
}
