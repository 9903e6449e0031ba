#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comObject.h"
#include "comVariant.h"
#include "safeArray.h"

namespace {

struct Conversion {
    const char* name;
    Variant from;
    VARTYPE to;
    HRESULT result;
    Variant expected; // when the result is S_OK
};

template <size_t N>
void checkConversions(const Conversion (&cases)[N]) {
    for (const Conversion& c : cases) {
        Variant v = c.from;
        EXPECT_EQ(v.changeType(c.to), c.result) << c.name;
        if (c.result == S_OK)
            EXPECT_TRUE(v == c.expected) << c.name << ": " << v.bstrVal().str();
        else
            EXPECT_EQ(v.vt(), c.from.vt()) << c.name << ": a failed conversion leaves the value";
    }
}

TEST(Variant, NumericCoercionRoundsHalfToEvenAndReportsOverflow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Conversion cases[] = {
        {"2.5 to I4", Variant(2.5), VT_I4, S_OK, Variant(int32_t{2})},
        {"3.5 to I4", Variant(3.5), VT_I4, S_OK, Variant(int32_t{4})},
        {"-2.5 to I4", Variant(-2.5), VT_I4, S_OK, Variant(int32_t{-2})},
        {"-3.5 to I2", Variant(-3.5), VT_I2, S_OK, Variant(int16_t{-4})},
        {"2.4999 to I4", Variant(2.4999), VT_I4, S_OK, Variant(int32_t{2})},
        {"2.5001 to I4", Variant(2.5001), VT_I4, S_OK, Variant(int32_t{3})},
        {"40000 to I2", Variant(int32_t{40000}), VT_I2, DISP_E_OVERFLOW, Variant()},
        {"32767.4 to I2", Variant(32767.4), VT_I2, S_OK, Variant(int16_t{32767})},
        {"32767.5 to I2", Variant(32767.5), VT_I2, DISP_E_OVERFLOW, Variant()},
        {"-1 to UI1", Variant(int32_t{-1}), VT_UI1, DISP_E_OVERFLOW, Variant()},
        {"254.5 to UI1", Variant(254.5), VT_UI1, S_OK, Variant::fromUInt(VT_UI1, 254)},
        {"255.5 to UI1", Variant(255.5), VT_UI1, DISP_E_OVERFLOW, Variant()},
        {"NaN to I4", Variant(nan), VT_I4, DISP_E_OVERFLOW, Variant()},
        {"1e300 to R4", Variant(1e300), VT_R4, DISP_E_OVERFLOW, Variant()},
        {"1e300 to I8", Variant(1e300), VT_I8, DISP_E_OVERFLOW, Variant()},
        {"2^64-1 to I8", Variant::fromUInt(VT_UI8, UINT64_MAX), VT_I8, DISP_E_OVERFLOW, Variant()},
        {"true to I2", Variant::fromBool(true), VT_I2, S_OK, Variant(int16_t{-1})},
        {"0.0 to BOOL", Variant(0.0), VT_BOOL, S_OK, Variant::fromBool(false)},
        {"-7 to BOOL", Variant(int32_t{-7}), VT_BOOL, S_OK, Variant::fromBool(true)},
        {"empty to R8", Variant(), VT_R8, S_OK, Variant(0.0)},
        {"I2 to R8", Variant(int16_t{-12}), VT_R8, S_OK, Variant(-12.0)},
        {"1.23456 to CY", Variant(1.23456), VT_CY, S_OK, Variant::fromInt(VT_CY, 12346)},
        {"CY 2.5 to I4", Variant::fromInt(VT_CY, 25000), VT_I4, S_OK, Variant(int32_t{2})},
        {"null to I4", Variant::null(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {"I4 to an unknown code", Variant(int32_t{1}), 15, DISP_E_BADVARTYPE, Variant()},
        {"empty to text", Variant(), VT_BSTR, S_OK, Variant(Bstr(""))},
    };
    checkConversions(cases);
}

TEST(Variant, TextConversionsFollowTheLanguageInTheCLocale) {
    const Conversion cases[] = {
        {"integer text to I4", Variant("12"), VT_I4, S_OK, Variant(int32_t{12})},
        {"half to I4 goes even", Variant(" 2.5 "), VT_I4, S_OK, Variant(int32_t{2})},
        {"exponent text to R8", Variant("-1.5e3"), VT_R8, S_OK, Variant(-1500.0)},
        {"grouped text", Variant("1,000"), VT_R8, DISP_E_TYPEMISMATCH, Variant()},
        {"hex text", Variant("&H10"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {"empty text", Variant(""), VT_R8, DISP_E_TYPEMISMATCH, Variant()},
        {"too large for R8", Variant("1e400"), VT_R8, DISP_E_OVERFLOW, Variant()},
        {"too large for I2", Variant("40000"), VT_I2, DISP_E_OVERFLOW, Variant()},
        {"True in any case", Variant("tRUE"), VT_BOOL, S_OK, Variant::fromBool(true)},
        {"number text to BOOL", Variant("0.6"), VT_BOOL, S_OK, Variant::fromBool(true)},
        {"Yes is no Boolean", Variant("Yes"), VT_BOOL, DISP_E_TYPEMISMATCH, Variant()},
        {"I4 to text", Variant(int32_t{-12}), VT_BSTR, S_OK, Variant("-12")},
        {"R8 to text", Variant(0.1), VT_BSTR, S_OK, Variant("0.1")},
        {"small R8 to text", Variant(0.00001), VT_BSTR, S_OK, Variant("1E-05")},
        {"BOOL to text", Variant::fromBool(true), VT_BSTR, S_OK, Variant("True")},
        {"CY to text", Variant::fromInt(VT_CY, -12345), VT_BSTR, S_OK, Variant("-1.2345")},
        {"DATE to text", Variant::fromReal(VT_DATE, 1.0), VT_BSTR, DISP_E_TYPEMISMATCH, Variant()},
        {"text to DATE", Variant("1"), VT_DATE, DISP_E_TYPEMISMATCH, Variant()},
    };
    checkConversions(cases);
}

TEST(Variant, BooleansHoldMinusOneAndZero) {
    EXPECT_EQ(Variant::fromBool(true).boolVal(), -1);
    EXPECT_EQ(Variant::fromBool(false).boolVal(), 0);
    EXPECT_EQ(Variant::fromBool(true).vt(), VT_BOOL);
    EXPECT_EQ(VT_ARRAY, 0x2000);
    EXPECT_EQ(VT_BYREF, 0x4000);
}

TEST(Variant, CopiesAreDeep) {
    SafeArray values = SafeArray::vector(VT_R8, 3);
    values.data<double>()[1] = 1.5;
    Variant original(values);
    Variant copy = original;
    copy.parray()->data<double>()[1] = 9.0;
    EXPECT_EQ(original.parray()->data<double>()[1], 1.5);
    EXPECT_EQ(copy.vt(), VT_ARRAY | VT_R8);

    Variant text(Bstr("abc"));
    Variant textCopy = text;
    textCopy = Variant(Bstr("xyz"));
    EXPECT_EQ(text.bstrVal().str(), "abc");

    Variant moved = std::move(copy);
    EXPECT_EQ(copy.vt(), VT_EMPTY);
    EXPECT_EQ(moved.parray()->data<double>()[1], 9.0);
}

// Whatever a variant held, clearing it or moving it away leaves VT_EMPTY
// with the null string, and a move target holds exactly what was moved:
// the null string stays apart from the empty one on both sides.
TEST(Variant, ClearAndMoveLeaveNothingOfTheOldValue) {
    struct Held {
        const char* name;
        Variant value;
    };
    const Held kinds[] = {{"empty", Variant()},
                          {"number", Variant(2.5)},
                          {"null string", Variant(Bstr())},
                          {"empty string", Variant(Bstr(""))},
                          {"text", Variant(Bstr("a text longer than the short-string buffer"))},
                          {"array", Variant(SafeArray::vector(VT_R8, 2))}};
    const auto isBare = [](const Variant& v) {
        return v.vt() == VT_EMPTY && v.bstrVal().isNull() && !v.parray() && !v.punkVal();
    };
    for (const Held& from : kinds) {
        Variant cleared = from.value;
        cleared.clear();
        EXPECT_TRUE(isBare(cleared)) << from.name;
        for (const Held& into : kinds) {
            Variant source = from.value;
            Variant target = into.value;
            target = std::move(source);
            EXPECT_TRUE(isBare(source)) << from.name << " into " << into.name;
            EXPECT_TRUE(target == from.value) << from.name << " into " << into.name;
            EXPECT_TRUE(target.bstrVal() == from.value.bstrVal())
                << from.name << " into " << into.name;
            EXPECT_EQ(target.parray() != nullptr, from.value.parray() != nullptr)
                << from.name << " into " << into.name;
        }
    }
}

TEST(Variant, ByRefIsResolvedByCopyIndAndConversions) {
    double target = 3.5;
    const Variant ref = Variant::byRef(VT_R8, &target);
    EXPECT_EQ(ref.vt(), VT_BYREF | VT_R8);
    Variant value;
    ASSERT_EQ(ref.copyInd(value), S_OK);
    EXPECT_EQ(value.dblVal(), 3.5);
    Variant converted;
    ASSERT_EQ(Variant::changeType(converted, ref, VT_I4), S_OK);
    EXPECT_EQ(converted.lVal(), 4);
    EXPECT_EQ(Variant::byRef(VT_R8, nullptr).copyInd(value), E_POINTER);
    EXPECT_EQ(value.changeType(VT_BYREF | VT_I4), DISP_E_BADVARTYPE);
}

struct IProbe : IDispatch {
    static constexpr IID iid = makeGuid("{8C0A5B13-6E2D-4F71-9A34-1D7E0B2C4F01}");
};
class CProbe : public ComObjectRoot, public IProbe {
  public:
    using Interfaces = ComInterfaces<ComInterface<IProbe>, ComInterface<IDispatch, IProbe>>;
};

TEST(Variant, ObjectReferencesAreCountedAndConvertByQuery) {
    ComPtr<CProbe> probe = makeComObject<CProbe>();
    IUnknown* identity = probe->rootIdentity();
    Variant v{ComPtr<IUnknown>(identity)};
    EXPECT_EQ(identity->AddRef(), 3u); // probe, v and this one
    identity->Release();
    ASSERT_EQ(v.changeType(VT_DISPATCH), S_OK);
    ASSERT_NE(v.pdispVal(), nullptr);
    v.clear();
    EXPECT_EQ(identity->AddRef(), 2u);
    identity->Release();
}

} // namespace
