#include <gtest/gtest.h>

#include <string>

#include "bstr.h"
#include "utf16.h"

namespace {

TEST(Bstr, NullAndEmptyStayApartThroughUtf16) {
    const Bstr null;
    const Bstr empty("");
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(null.empty());
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(null == empty);
    EXPECT_FALSE(null.toUtf16().has_value());
    ASSERT_TRUE(empty.toUtf16().has_value());
    EXPECT_TRUE(empty.toUtf16()->empty());
    EXPECT_TRUE(Bstr::fromUtf16(null.toUtf16()).isNull());
    EXPECT_EQ(Bstr::fromUtf16(empty.toUtf16()), empty);
    EXPECT_TRUE(Bstr::fromUtf16(static_cast<const char16_t*>(nullptr)).isNull());
    EXPECT_TRUE(Bstr(static_cast<const char*>(nullptr)).isNull());
}

TEST(Bstr, LengthCountsUtf16UnitsAndTextSurvivesTheRoundTrip) {
    struct Case {
        const char* utf8;
        size_t units;
    };
    const Case cases[] = {
        {"R4801A", 6},
        {"\xC2\xB5s", 2},          // µs
        {"m/z \xE2\x80\x93 1", 7}, // en dash
        {"\xF0\x9F\x94\xAC", 2},   // one character outside the basic plane
    };
    for (const Case& c : cases) {
        const Bstr text(c.utf8);
        EXPECT_EQ(text.length(), c.units) << c.utf8;
        EXPECT_EQ(Bstr::fromUtf16(text.toUtf16()), text) << c.utf8;
    }
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
    // A lone continuation byte, a cut sequence, an overlong slash and an encoded surrogate.
    EXPECT_EQ(utf8ToUtf16("a\x80z"), u"a\uFFFDz");
    EXPECT_EQ(utf8ToUtf16("a\xE2\x80"), u"a\uFFFD\uFFFD");
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(utf16ToUtf8(lone), "x\xEF\xBF\xBDy");
}

TEST(Utf16, PrefixesNeverCutACharacter) {
    const std::string text = "ab\xC2\xB5\xF0\x9F\x94\xAC"; // a b µ and a four-byte character
    EXPECT_EQ(utf8Prefix(text, 3), "ab");
    EXPECT_EQ(utf8Prefix(text, 4), "ab\xC2\xB5");
    EXPECT_EQ(utf8Prefix(text, 7), "ab\xC2\xB5");
    EXPECT_EQ(utf8Prefix(text, 100), text);
    EXPECT_EQ(utf8PrefixUnits(text, 3), "ab\xC2\xB5");
    EXPECT_EQ(utf8PrefixUnits(text, 4), "ab\xC2\xB5"); // the last character takes two units
    EXPECT_EQ(utf8PrefixUnits(text, 5), text);
}

} // namespace
