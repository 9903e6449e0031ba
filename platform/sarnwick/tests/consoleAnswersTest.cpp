// The readers of the console's answers: the lines they look for among the
// live trace, the buffers they fill and the lines the library builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "consoleAnswers.h"

namespace {

TEST(TextBufferTest, FillsWithinSizeAndTerminates) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(fillTextBuffer("0123456789", buffer, 5));
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(buffer[5], 'x'); // nothing beyond the size
    ASSERT_TRUE(fillTextBuffer("ab", buffer, 8));
    EXPECT_STREQ(buffer, "ab");
    EXPECT_FALSE(fillTextBuffer("ab", buffer, 0));
    EXPECT_FALSE(fillTextBuffer("ab", nullptr, 8));
}

TEST(TextBufferTest, NewestWholeLinesDropTheCutLine) {
    const std::string text = "first line\r\nsecond\r\nthird\r\n";
    EXPECT_EQ(newestWholeLines(text, 100), text);
    // 16 bytes leave 15: "second\r\nthird\r\n" exactly.
    EXPECT_EQ(newestWholeLines(text, 16), "second\r\nthird\r\n");
    // One byte less cuts "second": only the whole third line stays.
    EXPECT_EQ(newestWholeLines(text, 15), "third\r\n");
    EXPECT_EQ(newestWholeLines(text, 1), "");
}

TEST(PeekAnswerTest, TakesTheReadOfTheAddressAmongOtherLines) {
    const std::string text = "msepeek 0x84C\r\n"
                             "MSE[0]  address=0x84c  value=0x1f direction=1 tag=-2\r\n" // a poke
                             "Turbo1Speed 100\r\n"
                             "MSE[0]  address=0x100  value=0x7 direction=0 tag=-2\r\n"
                             "MSE[0]  address=0x84c  value=0x2a direction=0 tag=-2\r\n";
    EXPECT_EQ(peekedValue(text, 0x84C), 0x2Au);
    EXPECT_EQ(peekedValue(text, 0x100), 0x7u);
    EXPECT_FALSE(peekedValue(text, 0x101));
    EXPECT_FALSE(peekedValue("MSE[0]  address=0x84c  value=zz direction=0", 0x84C));
}

std::string zanborLines(double liner) {
    std::string text = "ZANBOR READBACK RECEIVED ID=3\r\n";
    int i = 0;
    for (const char* label : zanborLabels()) {
        const double v = std::string(label) == "Vmon(LINER)" ? liner : i + 0.5;
        text += std::string(label) + ":  0x1234:  " + std::to_string(v) + "v\r\n";
        ++i;
    }
    return text + "processZanborReadbackPacket():  processed 52 readbacks\r\n";
}

TEST(ZanborAnswerTest, MapsEveryLabelToItsIndex) {
    const auto values = zanborValues(zanborLines(-1234.5));
    ASSERT_TRUE(values);
    EXPECT_DOUBLE_EQ((*values)[1], -1234.5); // the front (liner) monitor
    EXPECT_DOUBLE_EQ((*values)[0], 0.5);     // back mirror
    EXPECT_DOUBLE_EQ((*values)[27], 27.5);   // the extra voltage's DAC
}

TEST(ZanborAnswerTest, AMissingLineFailsTheRead) {
    std::string text = zanborLines(1.0);
    const size_t at = text.find("Temp(AMBNT)");
    text.erase(at, text.find('\n', at) - at + 1);
    EXPECT_FALSE(zanborValues(text));
    EXPECT_FALSE(zanborValues(""));
}

TEST(DdsAnswerTest, ReadsFrequencyAndPolarityBit) {
    const std::string text = "setDDSf():  Setting DDS frequency to 1.2345 MHZ (0x1f)\r\n"
                             "QUAD Optimization: analyzerControlRegisterMB1(Bit0)[0x81]\r\n"
                             "ZIRI Serial Number[US1234]\r\n";
    EXPECT_FLOAT_EQ(*tracedDipFrequency(text), 1.2345f);
    EXPECT_EQ(*tracedPolarityBit(text), 1);
    EXPECT_EQ(*tracedPolarityBit("analyzerControlRegisterMB1(Bit0)[0x80]"), 0);
    EXPECT_FALSE(tracedDipFrequency("setDDSf():  0.0000 MHZ cannot be set."));
}

TEST(ConsoleLineTest, UnknownAndBuiltLines) {
    EXPECT_TRUE(answeredUnknown("maskAllActiveFaults\r\nunknown maskallactivefaults.\r\n"
                                "backdoor(0)=initdds\r\n"));
    EXPECT_TRUE(answeredUnknown("[29.717]: \tunknown maskallactivefaults.\r\n"));
    EXPECT_FALSE(answeredUnknown("----------Run State Report:----------\r\n"));
    EXPECT_FALSE(answeredUnknown("[1.5]: \tbackdoor() command:unknown word\r\n"));
    EXPECT_EQ(pokeLine(0x84C, 0x1F), "msepoke 0x84C 0x1F");
    EXPECT_EQ(peekLine(2124), "msepeek 0x84C");
    EXPECT_EQ(setDdsLine(1.5f), "setdds 1.5");
}

} // namespace
