// The reading of notification locations: the split at the first bracket,
// the word table without regard to case, and the number scans with their
// accept and refuse cases.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "com/locationParsing.h"

namespace {

TEST(LocationParsing, SplitsAtTheFirstBracketAndRefusesOverlongParts) {
    const auto split = splitLocation("ParameterValueFromIndex(12,0,0)");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->word, "ParameterValueFromIndex");
    EXPECT_EQ(split->arguments, "12,0,0)");
    EXPECT_EQ(splitLocation("Coefficients")->arguments, "");
    EXPECT_EQ(splitLocation("A(b(c)")->arguments, "b(c)");
    EXPECT_TRUE(splitLocation(std::string(127, 'W') + "(" + std::string(127, '1')));
    EXPECT_FALSE(splitLocation(std::string(128, 'W')));
    EXPECT_FALSE(splitLocation("W(" + std::string(128, '1')));
}

TEST(LocationParsing, WordsMatchWithoutRegardToCaseAndOnlyWhole) {
    EXPECT_EQ(matchLocationWord("parametervaluefromindex"), LocationWord::ParameterValueFromIndex);
    EXPECT_EQ(matchLocationWord("DDEVALUES"), LocationWord::DDEValues);
    EXPECT_EQ(matchLocationWord("LoadTuneParameters"), LocationWord::LoadTuneParameters);
    EXPECT_FALSE(matchLocationWord("ParameterValue"));
    EXPECT_FALSE(matchLocationWord(" Coefficients"));
    EXPECT_FALSE(matchLocationWord(""));
    EXPECT_EQ(locationWordText(LocationWord::ModifiedSignal), "ModifiedSignal");
}

struct ScanCase {
    const char* text;
    size_t wanted;
    size_t read;
    std::vector<int32_t> numbers;
};

class LocationScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LocationScan, ReadsLikeTheScanFormats) {
    const ScanCase& c = GetParam();
    std::array<int32_t, 3> numbers{};
    EXPECT_EQ(scanLocationNumbers(c.text, std::span(numbers).first(c.wanted)), c.read) << c.text;
    EXPECT_EQ(std::vector<int32_t>(numbers.begin(), numbers.begin() + c.read), c.numbers) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocationScan,
    ::testing::Values(ScanCase{"12,0,0)", 3, 3, {12, 0, 0}},
                      ScanCase{" 1, -2,+3)", 3, 3, {1, -2, 3}}, ScanCase{"1,2)", 3, 2, {1, 2}},
                      ScanCase{"1 ,2,3", 3, 1, {1}}, ScanCase{"a,2,3", 3, 0, {}},
                      ScanCase{"", 1, 0, {}}, ScanCase{"4)", 1, 1, {4}}, ScanCase{"4", 1, 1, {4}},
                      ScanCase{"-)", 1, 0, {}},
                      ScanCase{"2147483647,-2147483648", 2, 2, {2147483647, -2147483648}},
                      ScanCase{"2147483648", 1, 0, {}},
                      ScanCase{"99999999999999999999999", 1, 0, {}}, ScanCase{"7,8", 2, 2, {7, 8}},
                      ScanCase{"7,", 2, 1, {7}}));

} // namespace
