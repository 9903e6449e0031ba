#include <gtest/gtest.h>

#include <cstdio>

#include "cLocale.h"
#include "commaLocale.h"

namespace {

TEST(CLocale, NumbersKeepTheirPointInACommaDecimalLocale) {
    CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale can be built here";
    char direct[32];
    std::snprintf(direct, sizeof direct, "%.1f", 2.5);
    EXPECT_STREQ(direct, "2,5"); // the locale is really in force
    EXPECT_EQ(cFormat("%7.3f|%ld", 4.5612, 31L), "  4.561|31");
    double value = 0;
    ASSERT_TRUE(cParseDouble("  2.75 rest", &value));
    EXPECT_EQ(value, 2.75);
}

TEST(CLocale, LongTextsAreFormattedWhole) {
    const std::string long_(1000, 'x');
    EXPECT_EQ(cFormat("%s!", long_.c_str()), long_ + "!");
    double value = 1;
    EXPECT_FALSE(cParseDouble("abc", &value));
    EXPECT_EQ(value, 1);
}

} // namespace
