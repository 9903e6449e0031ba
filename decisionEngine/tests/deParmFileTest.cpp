// DEparms.txt read by position or created with the defaults that fit the
// firmware's major version, and the version probe of the firmware file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decision/ddeState.h"
#include "engineFixture.h"
#include "engineProcess.h"
#include "setupAtom.h"
#include "worker/ddeSetup.h"
#include "worker/deParmFile.h"

#ifndef VELMOND_PROGRAM
#error "VELMOND_PROGRAM must name the firmware executable"
#endif

namespace deParmFileTest {

class ParmFileTest : public EngineStateTest {
  protected:
    std::string firmwareFile() const { return base_ + "/ChutewayZIDA/Velmond"; }
    std::string parmFile() const { return engineFile(kParmFileName); }
    void readText(const std::string& text) { readParmText(text.data(), text.size()); }
};

TEST_F(ParmFileTest, CreatedWith63AgainstTheBuiltFirmware) {
    std::filesystem::create_symlink(VELMOND_PROGRAM, firmwareFile());
    EXPECT_EQ(probeFirmwareMajorVersion(firmwareFile()), 14);
    readOrCreateParmFile();
    EXPECT_EQ(readFileText(parmFile()), "MaxAbundance         50000.0\n"
                                        "NumMinTransients         500\n"
                                        "NeutralMassExclusion       0\n"
                                        "PowerRampSlope          0.72\n"
                                        "PowerRampIntercept      0.70\n"
                                        "MaxIsotopeGrouperPeaks  8192\n"
                                        "MinMS2Transients         63\n");
    EXPECT_EQ(g_minMS2Transients, 500) << "the settings wait for the next setup";
    const std::string log = traced();
    EXPECT_NE(log.find("MESSAGE: No parameter file has been found."), std::string::npos);
    EXPECT_NE(log.find("MESSAGE: Creating parameter file DEparms.txt."), std::string::npos);
}

TEST_F(ParmFileTest, CreatedWith500ForAnOlderOrMissingFirmware) {
    readOrCreateParmFile(); // no firmware file
    EXPECT_NE(readFileText(parmFile()).find("MinMS2Transients         500\n"), std::string::npos);
    std::remove(parmFile().c_str());
    std::ofstream(firmwareFile(), std::ios::binary) << std::string("\0\x7f"
                                                                   "ELF",
                                                                   5)
                                                    << "***QVelmond v13.9" << std::string(3, '\0');
    readOrCreateParmFile();
    EXPECT_NE(readFileText(parmFile()).find("MinMS2Transients         500\n"), std::string::npos);
}

TEST_F(ParmFileTest, VersionIsTheNumberBehindTheBanner) {
    const struct {
        std::string text;
        int major;
    } cases[] = {
        {"***QVelmond v14.570", 14},
        {"***QVelmond v13.9", 13},
        {"***QVelmond v14", -1},
        {"***QVelmond v14.", -1},
        {"nothing here", -1},
        {"build 1.2 ***QVelmond v15.001", 15},
        {"***QVelmond v(%s) %s Initialization\n***QVelmond v14.570", 14},
        {std::string("***QVelmond v2\0.5", 17), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firmwareMajorVersionIn(c.text.data(), c.text.size()), c.major) << c.text;
    EXPECT_EQ(probeFirmwareMajorVersion(firmwareFile()), -1) << "no file";
}

TEST_F(ParmFileTest, BannerAcrossTheProbesChunksIsFound) {
    for (size_t cut = 65536 - 20; cut <= 65536; cut += 4) {
        std::ofstream out(firmwareFile(), std::ios::binary | std::ios::trunc);
        out << std::string(cut - 8, 'x') << "***QVelmond v14.570" << std::string(100, '\0');
        out.close();
        EXPECT_EQ(probeFirmwareMajorVersion(firmwareFile()), 14) << cut;
    }
}

TEST_F(ParmFileTest, ValuesAreReadByPositionWhateverTheKeys) {
    readText("MaxAbundanz 40000.5\nNumMin 400\nNeutral 1\nSlope 0.8\nIntercept 0.6\nPeaks 4096\n"
             "MinMS2 70\n");
    EXPECT_EQ(g_abundMax, 40000.5);
    EXPECT_EQ(g_numTrans_min, 400);
    EXPECT_EQ(g_neutralMassExclusion, 1);
    EXPECT_EQ(g_powerRampSlope, 0.8);
    EXPECT_EQ(g_powerRampIntercept, 0.6);
    EXPECT_EQ(g_igMaxPeaks, 4096);
    EXPECT_EQ(g_minMS2Transients, 70);
    EXPECT_NE(traced().find("From DEparms.txt: Slope = 0.800000\n"), std::string::npos);
    EXPECT_NE(traced().find("From DEparms.txt: NumMin = 400\n"), std::string::npos);
}

TEST_F(ParmFileTest, ThreeLinesSetTheFirstThreeSettings) {
    readText("MaxAbundance 1.0\nNumMinTransients 2\nNeutralMassExclusion 3\n");
    EXPECT_EQ(g_abundMax, 1.0);
    EXPECT_EQ(g_numTrans_min, 2);
    EXPECT_EQ(g_neutralMassExclusion, 3);
    EXPECT_EQ(g_powerRampSlope, 0.72);
    EXPECT_EQ(g_powerRampIntercept, 0.70);
    EXPECT_EQ(g_igMaxPeaks, 8192);
    EXPECT_EQ(g_minMS2Transients, 500);
}

TEST_F(ParmFileTest, UnreadableValuesKeepTheirSettings) {
    // "many" is no number: its setting stays and reading goes on from it.
    readText("MaxAbundance many NumMinTransients 7");
    EXPECT_EQ(g_abundMax, 50000.0);
    EXPECT_EQ(g_numTrans_min, 500) << "\"NumMinTransients\" stood where its value was read";
    EXPECT_EQ(g_neutralMassExclusion, 7);
    // An int beyond its range is passed over, and reading goes on after it.
    readText("a 1\nb 2\nc 99999999999\nd 0.5\n");
    EXPECT_EQ(g_neutralMassExclusion, 7);
    EXPECT_EQ(g_powerRampSlope, 0.5);
}

TEST_F(ParmFileTest, SlopeThatIsNotAbove0Keeps072) {
    for (const char* slope : {"0", "-1.5", "inf", "nan"}) {
        g_powerRampSlope = 0.9;
        readText(std::string("a 1\nb 2\nc 3\nPowerRampSlope ") + slope + "\n");
        EXPECT_EQ(g_powerRampSlope, 0.72) << slope;
        EXPECT_NE(traced().find("is not usable; 0.72 kept"), std::string::npos) << slope;
    }
}

TEST_F(ParmFileTest, LongKeysAreReadWithinTheirBuffer) {
    const std::string longKey(5000, 'K');
    readText(longKey + " 1.0\n" + longKey + "\n");
    EXPECT_EQ(g_abundMax, 50000.0);
}

TEST_F(ParmFileTest, NewlyCreatedFileTakesEffectAtTheNextSetup) {
    std::filesystem::create_symlink(VELMOND_PROGRAM, firmwareFile());
    SetupAtom setup(1, 1, 1, 1, 2);
    ASSERT_EQ(SetupDDE(setup.data()), 1);
    EXPECT_TRUE(std::filesystem::exists(parmFile()));
    EXPECT_EQ(g_minMS2Transients, 500);
    ASSERT_EQ(SetupDDE(setup.data()), 1);
    EXPECT_EQ(g_minMS2Transients, 63);
    EXPECT_NE(traced().find("MESSAGE: parameters read from DEparms.txt."), std::string::npos);
}

} // namespace deParmFileTest
