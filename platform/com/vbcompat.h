// The automation language's conversions, for the tuning side and the panels
// whose code was written in it: CInt, CLng, CDbl, CBool, CStr, IsNumeric,
// Round and Format. Numbers in text are always read and written in the C
// locale: a point is the decimal separator and no digit grouping is read
// ("1,000" is not a number), whatever locale the process runs in.
//
// A numeric text: blanks, an optional sign, digits with at most one point
// (at least one digit), an optional exponent (e or E, optional sign, digits),
// blanks. CStr of a double gives 15 significant digits, in scientific form
// below 1e-4 and from 1e15 ("1E-05", "1E+15"); Round halves to even on the
// value's 15-digit decimal form, Format halves away from zero on it.
// A failed conversion answers the language's error as one VbError: 5 invalid
// argument, 6 overflow, 13 type mismatch, 94 invalid use of Null. Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "comVariant.h"
#include "safeArray.h"

inline constexpr int32_t kVbErrorInvalidArgument = 5;
inline constexpr int32_t kVbErrorOverflow = 6;
inline constexpr int32_t kVbErrorSubscriptOutOfRange = 9;
inline constexpr int32_t kVbErrorDivisionByZero = 11;
inline constexpr int32_t kVbErrorTypeMismatch = 13;
inline constexpr int32_t kVbErrorInvalidUseOfNull = 94;

// A raised error as the language's error object holds it.
class VbError {
  public:
    VbError() = default;
    VbError(int32_t number, std::string description, std::string source = {},
            std::string helpFile = {}, int32_t helpContext = 0)
        : number_(number), description_(std::move(description)), source_(std::move(source)),
          helpFile_(std::move(helpFile)), helpContext_(helpContext) {}
    // The error with the language's own text for its number ("Overflow", ...).
    static VbError fromNumber(int32_t number, std::string source = {});

    int32_t number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }
    const std::string& helpFile() const { return helpFile_; }
    int32_t helpContext() const { return helpContext_; }

    friend bool operator==(const VbError&, const VbError&) = default;

  private:
    int32_t number_ = 0;
    std::string description_;
    std::string source_;
    std::string helpFile_;
    int32_t helpContext_ = 0;
};

// A converted value or the error that the conversion raised.
template <class T>
class VbResult {
  public:
    VbResult(T value) : value_(std::move(value)) {}
    VbResult(VbError error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return value_; } // T{} after a failure
    const VbError& error() const { return error_; }
    T valueOr(T fallback) const { return failed_ ? std::move(fallback) : value_; }

  private:
    T value_{};
    VbError error_;
    bool failed_ = false;
};

// Whole numbers, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
VbResult<int16_t> CInt(const Variant& value);
VbResult<int16_t> CInt(double value);
VbResult<int16_t> CInt(std::string_view text);
VbResult<int32_t> CLng(const Variant& value);
VbResult<int32_t> CLng(double value);
VbResult<int32_t> CLng(std::string_view text);
VbResult<double> CDbl(const Variant& value);
VbResult<double> CDbl(std::string_view text);
// "True" and "False" in any case, or a number: true when it is not 0.
VbResult<bool> CBool(const Variant& value);
VbResult<bool> CBool(std::string_view text);
// Booleans as "True" and "False", Empty as "", numbers as vbNumberText.
VbResult<std::string> CStr(const Variant& value);
std::string CStr(double value);
// Numbers, Booleans, Empty and numeric texts are numeric.
bool IsNumeric(const Variant& value);
bool IsNumeric(std::string_view text);
// digits below 0 is error 5.
VbResult<double> Round(double value, int32_t digits = 0);
// Patterns of up to four sections "positive;negative;zero;null" (an empty
// section takes the positive one's form with a minus sign) of the digit
// placeholders "0" and "#", the decimal point ".", "," (grouping between
// integer digits, scaling by 1000 right before the point), "%" (times 100),
// an exponent "E+00", "E-0", "e+0" and literals (quoted text, a character
// after "\" and any other character). A text that is not numeric comes back
// unchanged; an empty pattern gives CStr's form.
VbResult<std::string> Format(const Variant& value, std::string_view pattern);
std::string Format(double value, std::string_view pattern);

// The text rules on their own, for the object model's variant conversions.
struct VbNumber {
    enum Kind { Number, NotNumeric, Overflow } kind = NotNumeric;
    double value = 0.0;
};
VbNumber vbParseNumber(std::string_view text);
// 15 significant digits for doubles (7 for singles).
std::string vbNumberText(double value, int significantDigits = 15);
// Half-way cases go to the even neighbour, independent of the FPU's mode.
double roundHalfEven(double value);
