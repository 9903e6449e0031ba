#include <gtest/gtest.h>

#include <vector>

#include "safeArray.h"

namespace {

// [1..2] x [1..2]: element (i, j) holds 10 i + j.
SafeArray twoByTwo() {
    SafeArray a(VT_R8, {{2, 1}, {2, 1}});
    for (int32_t j = 1; j <= 2; ++j)
        for (int32_t i = 1; i <= 2; ++i) {
            const int32_t at[] = {i, j};
            EXPECT_EQ(a.putElement(at, Variant(10.0 * i + j)), S_OK);
        }
    return a;
}

TEST(SafeArray, DimensionOneVariesFastestAndBoundsSurviveACopy) {
    const SafeArray a = twoByTwo();
    const std::vector<double> walk(a.data<double>().begin(), a.data<double>().end());
    EXPECT_EQ(walk, (std::vector<double>{11, 21, 12, 22}));
    const SafeArray copy = a;
    int32_t bound = 0;
    for (uint32_t dim = 1; dim <= 2; ++dim) {
        ASSERT_EQ(copy.lowerBound(dim, &bound), S_OK);
        EXPECT_EQ(bound, 1);
        ASSERT_EQ(copy.upperBound(dim, &bound), S_OK);
        EXPECT_EQ(bound, 2);
    }
    EXPECT_TRUE(copy == a);
    Variant element;
    const int32_t at[] = {2, 1};
    ASSERT_EQ(copy.getElement(at, element), S_OK);
    EXPECT_EQ(element.dblVal(), 21.0);
}

TEST(SafeArray, IndexesOutsideTheBoundsAreBadIndexes) {
    SafeArray a = twoByTwo();
    Variant v;
    const std::vector<std::vector<int32_t>> bad = {{0, 1}, {3, 1}, {1, 0}, {1, 3}, {1}, {1, 1, 1}};
    for (const auto& at : bad) {
        EXPECT_EQ(a.getElement(at, v), DISP_E_BADINDEX);
        EXPECT_EQ(a.putElement(at, Variant(1.0)), DISP_E_BADINDEX);
    }
    int32_t bound;
    EXPECT_EQ(a.lowerBound(0, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(a.upperBound(3, &bound), DISP_E_BADINDEX);
}

TEST(SafeArray, PutConvertsToTheElementType) {
    SafeArray shorts = SafeArray::vector(VT_I2, 2, -1);
    const int32_t first[] = {-1};
    EXPECT_EQ(shorts.putElement(first, Variant(2.5)), S_OK);
    EXPECT_EQ(shorts.data<int16_t>()[0], 2);
    EXPECT_EQ(shorts.putElement(first, Variant(int32_t{40000})), DISP_E_OVERFLOW);
    EXPECT_EQ(shorts.putElement(first, Variant("7")), DISP_E_TYPEMISMATCH);

    SafeArray strings = SafeArray::vector(VT_BSTR, 1);
    const int32_t zero[] = {0};
    Variant v;
    ASSERT_EQ(strings.getElement(zero, v), S_OK);
    EXPECT_TRUE(v.bstrVal().isNull()); // a new string element is null
    EXPECT_EQ(strings.putElement(zero, Variant("R4801A")), S_OK);
    ASSERT_EQ(strings.getElement(zero, v), S_OK);
    EXPECT_EQ(v.bstrVal().str(), "R4801A");

    SafeArray variants = SafeArray::vector(VT_VARIANT, 1);
    EXPECT_EQ(variants.putElement(zero, Variant(int16_t{3})), S_OK);
    ASSERT_EQ(variants.getElement(zero, v), S_OK);
    EXPECT_EQ(v.vt(), VT_I2); // stored as given
}

TEST(SafeArray, RedimChangesTheLastDimensionAndKeepsElements) {
    SafeArray a = twoByTwo();
    ASSERT_EQ(a.redim({3, 0}), S_OK);
    int32_t bound;
    a.lowerBound(2, &bound);
    EXPECT_EQ(bound, 0);
    a.upperBound(2, &bound);
    EXPECT_EQ(bound, 2);
    const std::vector<double> walk(a.data<double>().begin(), a.data<double>().end());
    EXPECT_EQ(walk, (std::vector<double>{11, 21, 12, 22, 0, 0}));
    a.setFixedSize(true);
    EXPECT_EQ(a.redim({1, 0}), E_INVALIDARG);
    EXPECT_EQ(a.elementCount(), 6u);
}

TEST(SafeArray, SizesFromOutsideAreRefusedInsteadOfAllocated) {
    EXPECT_FALSE(SafeArray::create(VT_R8, {}).has_value());
    EXPECT_FALSE(SafeArray::create(VT_NULL, {{1, 0}}).has_value());
    EXPECT_FALSE(SafeArray::create(VT_R8, {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFF, 0}}));
    EXPECT_FALSE(SafeArray::create(VT_I4, {{2, 0x7FFFFFFF}}).has_value()); // upper bound overflows
    const auto empty = SafeArray::create(VT_I4, {{0, 0}});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->elementCount(), 0u);
    EXPECT_TRUE(SafeArray::create(VT_BOOL, {{2, 0}, {2, 0}}).has_value());
}

} // namespace
