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

TEST(DdsAnswerTest, ReadsTheQuadSettingsLine) {
    const std::string text =
        "[6.853]: \tbackdoor() command:quadsettings(12)\r\n"
        "[6.853]: \tquadSettings():  DDS frequency 0.90015 MHz, stored 1.01500 MHz, "
        "analyzerControlRegisterMB1(Bit0)[0x110a]\r\n";
    const auto settings = tracedQuadSettings(text);
    ASSERT_TRUE(settings);
    EXPECT_FLOAT_EQ(settings->ddsMegahertz, 0.90015f);
    EXPECT_FLOAT_EQ(settings->storedMegahertz, 1.015f);
    EXPECT_EQ(settings->polarityBit, 0);
    EXPECT_FALSE(tracedQuadSettings("quadSettings():  DDS frequency MHz\r\n"));
    EXPECT_FALSE(tracedQuadSettings("setDDSf():  Setting DDS frequency to 0.9000 MHZ\r\n"));
    EXPECT_EQ(storeDdsLine(0.9f), "storedds 0.9");
}

TEST(ElectrometerAnswerTest, StateReadingAndOff) {
    EXPECT_EQ(tracedElectrometerOn("[8.9]: \telectrometer():  slicer electrometer on.\r\n"), true);
    EXPECT_EQ(tracedElectrometerOn("electrometer():  slicer electrometer off.\r\n"), false);
    EXPECT_FALSE(tracedElectrometerOn("backdoor() command:electrometer 1(14)\r\n"));
    EXPECT_DOUBLE_EQ(*tracedSlicerCurrent(
                         "->[11.0]: \treadElectrometer():  slicer current 148.60 pA[0x5ce]\r\n"),
                     148.6);
    EXPECT_FALSE(tracedSlicerCurrent("readElectrometer():  the slicer electrometer is off.\r\n"));
    EXPECT_TRUE(tracedElectrometerOff("readElectrometer():  the slicer electrometer is off.\r\n"));
    EXPECT_FALSE(tracedElectrometerOff("readElectrometer():  slicer current 1.00 pA[0xa]\r\n"));
}

// The firmware's list becomes the report's section: every board of the
// report in its order, the mainboards under their report names, the others
// the firmware keeps after them.
TEST(RevisionsAnswerTest, TheReportsBoardsInOrderThenTheRest) {
    const std::string list = "[14.9]: \tbackdoor() command:showrevs(8)\r\n"
                             "[14.9]: \t  Instrument Firmware/Logic Revisions:  \r\n"
                             "[14.9]: \t     Instrument Firmware    :  14.570\r\n"
                             "[14.9]: \t     DSP Firmware           :  3.7\r\n"
                             "[14.9]: \t     Plx/Dsp Fpga Logic     :  0x20046\r\n"
                             "[14.9]: \t     Mainboard 1 Logic      :  0x1b000013\r\n"
                             "[14.9]: \t     Mainboard 2 Logic      :  0x1b000014\r\n"
                             "[14.9]: \t     Acquisition Board Logic:  0x8012\r\n"
                             "[14.9]: \t     Zanbor Logic           :  UNKNOWN\r\n"
                             "[14.9]: \t     ZIRI Serial Number     :  SG2418QT07\r\n";
    EXPECT_EQ(subsystemRevisions(list), "Subsystem revisions\r\n"
                                        "Keelboard: 14.570\r\n"
                                        "Acquisition Board: 0x8012\r\n"
                                        "Sicb to Lon Converter: UNKNOWN\r\n"
                                        "Power Distribution Board: UNKNOWN\r\n"
                                        "Mother Board: 0x1b000013\r\n"
                                        "Ion Optics Board: 0x1b000014\r\n"
                                        "Analyzer Board: UNKNOWN\r\n"
                                        "Zanbor Board: UNKNOWN\r\n"
                                        "Turbo Controller: UNKNOWN\r\n"
                                        "Ion Gauge: UNKNOWN\r\n"
                                        "Convectron Gauge: UNKNOWN\r\n"
                                        "PCI/MSEE Adapter: 0x20046\r\n"
                                        "DSP Firmware: 3.7\r\n"
                                        "ZIRI Serial Number: SG2418QT07\r\n");
    // Lines before the list's heading are no revisions.
    EXPECT_EQ(subsystemRevisions("Instrument Firmware: 9.9\r\n").find("9.9"), std::string::npos);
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
