#include <gtest/gtest.h>

#include "commaLocale.h"
#include "vbcompat.h"

namespace {

// The result as text: the value, or "error N".
template <class T>
std::string shown(const VbResult<T>& r) {
    if (!r)
        return "error " + std::to_string(r.error().number());
    if constexpr (std::is_same_v<T, std::string>)
        return r.value();
    else if constexpr (std::is_same_v<T, bool>)
        return r.value() ? "True" : "False";
    else
        return CStr(static_cast<double>(r.value()));
}

struct Case {
    const char* input;
    const char* expected;
};

TEST(VbCompat, WholeNumbersHalveToEvenAndOverflowIsErrorSix) {
    const struct {
        double value;
        const char* cint;
        const char* clng;
    } cases[] = {
        {2.5, "2", "2"},
        {3.5, "4", "4"},
        {-2.5, "-2", "-2"},
        {-3.5, "-4", "-4"},
        {0.5, "0", "0"},
        {32767.4, "32767", "32767"},
        {32767.5, "error 6", "32768"},
        {-32768.5, "-32768", "-32768"},
        {2147483647.5, "error 6", "error 6"},
        {-2147483648.5, "error 6", "-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(CInt(c.value)), c.cint) << c.value;
        EXPECT_EQ(shown(CLng(c.value)), c.clng) << c.value;
    }
    EXPECT_EQ(shown(CInt("2.5")), "2");
    EXPECT_EQ(shown(CInt(" -7 ")), "-7");
    EXPECT_EQ(shown(CInt("x")), "error 13");
    EXPECT_EQ(shown(CInt(Variant::null())), "error 94");
    EXPECT_EQ(shown(CInt(Variant::fromBool(true))), "-1");
    EXPECT_EQ(shown(CInt(Variant())), "0");
    EXPECT_EQ(CInt(32767.5).error().description(), "Overflow");
}

TEST(VbCompat, NumericTextIsSignDigitsOnePointAndAnExponent) {
    const Case cases[] = {
        {"1", "True"},     {" +1.5 ", "True"}, {"-.5", "True"},      {"5.", "True"},
        {"1e5", "True"},   {"1E-05", "True"},  {"\t2e+3\t", "True"}, {"1e400", "True"},
        {"", "False"},     {" ", "False"},     {"1,000", "False"},   {"&H10", "False"},
        {"1e", "False"},   {".", "False"},     {"1.2.3", "False"},   {"--1", "False"},
        {"1 2", "False"},  {"e5", "False"},    {"inf", "False"},     {"nan", "False"},
        {"0x10", "False"}, {"1e+", "False"},   {"+", "False"},       {"1d3", "False"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNumeric(c.input) ? "True" : "False", std::string(c.expected))
            << "'" << c.input << "'";
    EXPECT_TRUE(IsNumeric(Variant(2.5)));
    EXPECT_TRUE(IsNumeric(Variant()));
    EXPECT_FALSE(IsNumeric(Variant::null()));
}

TEST(VbCompat, CDblReadsTheCLocaleOnlyAndReportsOverflow) {
    const Case cases[] = {
        {"1.5", "1.5"},  {" -2e3 ", "-2000"}, {"1e400", "error 6"},
        {"1e-400", "0"}, {"1,5", "error 13"}, {"abc", "error 13"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(CDbl(c.input)), c.expected) << c.input;
}

TEST(VbCompat, CBoolTakesTrueFalseInAnyCaseOrANumber) {
    const Case cases[] = {
        {"True", "True"}, {"false", "False"},    {"TRUE", "True"}, {"0.6", "True"},
        {"0.4", "True"},  {"0", "False"},        {"-1", "True"},   {"Yes", "error 13"},
        {"", "error 13"}, {" True", "error 13"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(CBool(c.input)), c.expected) << "'" << c.input << "'";
    EXPECT_EQ(shown(CBool(Variant(0.0))), "False");
    EXPECT_EQ(shown(CBool(Variant(int32_t{7}))), "True");
    EXPECT_EQ(shown(CBool(Variant::null())), "error 94");
}

TEST(VbCompat, CStrWritesFifteenDigitsAndScientificOutsideTheFixedRange) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1e15, "1E+15"},
        {999999999999999.0, "999999999999999"},
        {1e14, "100000000000000"},
        {0.00001, "1E-05"},
        {0.0001, "0.0001"},
        {-1.5, "-1.5"},
        {0.0, "0"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {1e100, "1E+100"},
        {2.5e-300, "2.5E-300"},
        {1234.5, "1234.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CStr(c.value), c.text) << c.value;
    EXPECT_EQ(shown(CStr(Variant::fromBool(false))), "False");
    EXPECT_EQ(shown(CStr(Variant(int16_t{-3}))), "-3");
    EXPECT_EQ(shown(CStr(Variant(0.1f))), "0.1");
    EXPECT_EQ(shown(CStr(Variant())), "");
    EXPECT_EQ(shown(CStr(Variant::null())), "error 94");
}

// A reference converts as the value it points to does; one to nothing is a
// type mismatch (13) for every conversion.
TEST(VbCompat, AReferenceConvertsAsItsValue) {
    double real = 2.5;
    int32_t whole = -7;
    Bstr text("1.25E+3");
    VARIANT_BOOL yes = VARIANT_TRUE;
    const Variant references[] = {Variant::byRef(VT_R8, &real), Variant::byRef(VT_I4, &whole),
                                  Variant::byRef(VT_BSTR, &text), Variant::byRef(VT_BOOL, &yes)};
    for (const Variant& reference : references) {
        Variant value;
        ASSERT_EQ(reference.copyInd(value), S_OK);
        EXPECT_EQ(shown(CStr(reference)), shown(CStr(value))) << shown(CStr(value));
        EXPECT_EQ(shown(CDbl(reference)), shown(CDbl(value))) << shown(CStr(value));
        EXPECT_EQ(shown(CBool(reference)), shown(CBool(value))) << shown(CStr(value));
        EXPECT_EQ(IsNumeric(reference), IsNumeric(value)) << shown(CStr(value));
    }
    const Variant nothing = Variant::byRef(VT_R8, nullptr);
    EXPECT_EQ(shown(CStr(nothing)), "error 13");
    EXPECT_EQ(shown(CDbl(nothing)), "error 13");
    EXPECT_FALSE(IsNumeric(nothing));
}

TEST(VbCompat, RoundHalvesToEvenOnTheDecimalForm) {
    const struct {
        double value;
        int digits;
        double expected;
    } cases[] = {
        {0.125, 2, 0.12},        {0.135, 2, 0.14},   {2.5, 0, 2.0},    {3.5, 0, 4.0},
        {-2.5, 0, -2.0},         {1.005, 2, 1.0},    {2.675, 2, 2.68}, {0.1251, 2, 0.13},
        {1234.5678, 2, 1234.57}, {99.995, 2, 100.0}, {0.0, 3, 0.0},    {1e20, 2, 1e20},
        {0.004, 2, 0.0},         {0.005, 2, 0.0},    {0.015, 2, 0.02},
    };
    for (const auto& c : cases) {
        const VbResult<double> r = Round(c.value, c.digits);
        ASSERT_TRUE(r) << c.value;
        EXPECT_EQ(r.value(), c.expected) << c.value << " to " << c.digits;
    }
    EXPECT_EQ(Round(1.5, -1).error().number(), kVbErrorInvalidArgument);
}

TEST(VbCompat, FormatFillsPlaceholdersAndHalvesAwayFromZero) {
    const struct {
        double value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {1234.5, "###0.00", "1234.50"},
        {0.5, "0", "1"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {1.005, "0.00", "1.01"},
        {0.5, "#.00", ".50"},
        {12.5, ".00", "12.50"},
        {1.5, "#.##", "1.5"},
        {1.0, "#.##", "1."},
        {5.0, "0000", "0005"},
        {123456.0, "0000", "123456"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {999.0, "#,##0", "999"},
        {1234567.0, "#,##0,", "1,235"},
        {0.256, "0.0%", "25.6%"},
        {1234.5, "0.00E+00", "1.23E+03"},
        {0.000123, "0.000000E+00", "1.230000E-04"},
        {12345.0, "0.0000000000E+00", "1.2345000000E+04"},
        {9.999, "0.00E+00", "1.00E+01"},
        {0.0, "0.00E+00", "0.00E+00"},
        {1234.5, "0.0e-0", "1.2e3"},
        {-0.001, "0.00", "0.00"},
        {-5.0, "$0.00", "-$5.00"},
        {5.0, "\\[0\\]", "[5]"},
        {5.0, "0 \"units\"", "5 units"},
        {-5.0, "0.0;(0.0)", "(5.0)"},
        {-5.0, "0.0;;zero", "-5.0"},
        {0.0, "0.0;;\\z\\e\\r\\o", "zero"},
        {1.5, "", "1.5"},
        {1234.56789, "####0.000", "1234.568"},
        {3.14159, "#0.0#", "3.14"},
        {0.0, "#.#", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.value, c.pattern), c.text) << c.value << " with '" << c.pattern << "'";
    EXPECT_EQ(shown(Format(Variant("12.345"), "0.0")), "12.3");
    EXPECT_EQ(shown(Format(Variant("n/a"), "0.0")), "n/a");
    EXPECT_EQ(shown(Format(Variant::fromBool(true), "0")), "-1");
}

// The picture formats of the tune report's results document.
TEST(VbCompat, FormatGivesTheTuneReportPictures) {
    const struct {
        double value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {0.5, "#.00", ".50"},
        {12.345, "#.00", "12.35"},
        {0.7, "#.00", ".70"},
        {-0.05, "0.00", "-0.05"},
        {0.5, "0.00", "0.50"},
        {130.0, "#.0", "130.0"},
        {0.0, "#", ""},
        {1234.0, "#", "1234"},
        {1234567.0, "#", "1234567"},
        {6.8965517241e-4, "###0.000E+00", "6.897E-04"},
        {0.12, "###0.000E+00", "1.200E-01"},
        {-2.5e-9, "###0.000E+00", "-2.500E-09"},
        {0.0, "###0.000E+00", "0.000E+00"},
        {12345.6, "#######0.", "12346."},
        {0.0, "#######0.", "0."},
        {12.3456789, "####0.000000", "12.345679"},
        {-1.2345, "####0.000", "-1.235"},
        {0.49, "0", "0"},
        {2.0, "0", "2"},
        {12.5, "#0.0#", "12.5"},
        {20.0, "####0", "20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.value, c.pattern), c.text) << c.value << " with '" << c.pattern << "'";
}

TEST(VbCompat, ConversionsIgnoreADecimalCommaProcessLocale) {
    // The number texts never depend on the process locale; one that writes
    // a comma must not change them (the C library's printf would).
    CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "cannot build a decimal-comma locale here";
    EXPECT_EQ(CStr(2.5), "2.5");
    EXPECT_EQ(Format(2.5, "0.00"), "2.50");
    EXPECT_EQ(shown(CDbl("2.5")), "2.5");
    EXPECT_EQ(shown(CDbl("2,5")), "error 13");
}

// The run-time errors raised by number carry their own texts; an unknown
// number the general one.
TEST(VbCompat, ErrorsRaisedByNumberCarryTheirTexts) {
    const std::pair<int32_t, const char*> cases[] = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {9, "Subscript out of range"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {94, "Invalid use of Null"},
        {12345, "Application-defined or object-defined error"},
    };
    for (const auto& [number, text] : cases) {
        const VbError e = VbError::fromNumber(number, "here");
        EXPECT_EQ(e.number(), number);
        EXPECT_EQ(e.description(), text) << number;
    }
}

} // namespace
