#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "parmTestSupport.h"
#include "settings.h"
#include "sideFiles.h"
#include "trace.h"

namespace sideFilesTest {

class SideFilesTest : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        savedAccount_ = ownerAccount();
        g_ionJittering = 0;
        initLensCorrectionData();
        bFree(g_rampStructure); // no table read before
        g_rampStructure = nullptr;
    }
    void TearDown() override {
        setSetting(Setting::ownerAccount, savedAccount_);
        bFree(g_rampStructure);
        g_rampStructure = nullptr;
        g_roughVac = rampType_t{};
        ParmFolderTest::TearDown();
    }
    int readRamp(const std::string& text) {
        writeTextFile(file("roughVac.txt"), text);
        return rampingReadFile(file("roughVac.txt").c_str());
    }
    int readDynamic(const std::string& text) {
        writeTextFile(file("dynamicParms.txt"), text);
        return dynamicParmsReadFile(file("dynamicParms.txt").c_str());
    }
    std::string savedAccount_;
};

TEST_F(SideFilesTest, RoughVacuumTableOfThreeSteps) {
    ASSERT_EQ(readRamp("29,29,3,0\r\n"
                       "0.375,0.0\r\n"
                       "2.2,1.0\r\n"
                       "5.659,1000\r\n"),
              1);
    ASSERT_NE(g_rampStructure, nullptr);
    const rampType_t& t = *g_rampStructure;
    EXPECT_EQ(t.controlElement, 29);
    EXPECT_EQ(t.numTableSteps, 3);
    EXPECT_FLOAT_EQ(t.steps[1].controlValue, 2.2f);
    EXPECT_FLOAT_EQ(t.steps[2].rampedValue, 1000.0f);

    ASSERT_EQ(keepRoughVacTable(), 1);
    EXPECT_EQ(g_rampStructure, nullptr);
    EXPECT_EQ(g_roughVac.numTableSteps, 3);
    EXPECT_FLOAT_EQ(gplinearInterpolation(2.2f, &g_roughVac), 1.0f);
    EXPECT_EQ(keepRoughVacTable(), 0) << "nothing more to hand over";
}

TEST_F(SideFilesTest, RoughVacuumLinesOutsideTheTableAreIgnored) {
    TraceMark mark;
    ASSERT_EQ(readRamp("# gauge table\n"
                       "0.1,0.0\n" // a step before the table line
                       "29,29,4,1\n"
                       "0.4,0.0\n"
                       "1.0,0.1\n"
                       "junk\n"
                       "1.5,abc\n"
                       "2.0,0.5\n"
                       "3.0,5.0,extra\n" // read from its first two fields
                       "4.0,50\n"        // beyond the announced four
                       "5.0,500\n"),
              1);
    const rampType_t& t = *g_rampStructure;
    EXPECT_EQ(t.numTableSteps, 4);
    EXPECT_EQ(t.activeWithIsolationWidth, 1);
    EXPECT_FLOAT_EQ(t.steps[0].controlValue, 0.4f);
    EXPECT_FLOAT_EQ(t.steps[3].controlValue, 3.0f);
    EXPECT_FLOAT_EQ(t.steps[3].rampedValue, 5.0f);
    EXPECT_TRUE(mark.saw("rampingReadFile():  ERROR: more than 4 steps; ignored: 4.0,50"));
    EXPECT_TRUE(mark.saw("rampingReadFile():  ERROR: more than 4 steps; ignored: 5.0,500"));
}

TEST_F(SideFilesTest, RoughVacuumStepCountIsHeldToTheTable) {
    std::string text = "29,29,100000,0\n";
    for (int i = 0; i < 100; ++i)
        text += std::to_string(0.1 * i) + "," + std::to_string(i) + "\n";
    ASSERT_EQ(readRamp(text), 1);
    EXPECT_EQ(g_rampStructure->numTableSteps, kMaxRampSteps);
    ASSERT_EQ(readRamp("29,29,-5,0\n1,1\n"), 1);
    EXPECT_EQ(g_rampStructure->numTableSteps, 0);
    ASSERT_EQ(readRamp("29,29,5,0\n1,1\n2,2\n"), 1);
    EXPECT_EQ(g_rampStructure->numTableSteps, 2) << "only the steps read";
}

TEST_F(SideFilesTest, RoughVacuumReadFailures) {
    TraceMark mark;
    EXPECT_EQ(rampingReadFile(file("roughVac.txt").c_str()), -1);
    EXPECT_TRUE(mark.saw("Can Not Open: " + file("roughVac.txt")));
    EXPECT_EQ(readRamp("0.4,0.0\n1.0,0.1\n29,29,3\n"), -1) << "no table line";
    EXPECT_EQ(g_rampStructure, nullptr);
}

TEST_F(SideFilesTest, DynamicParametersFromTheLastLine) {
    EXPECT_EQ(readDynamic("0.95,0,AA0000AA00\n1.0383,1,SG2418QT07\r\n"), 1);
    EXPECT_FLOAT_EQ(g_dynamicParms[0], 1.0383f);
    EXPECT_FLOAT_EQ(g_dynamicParms[1], 1.0f);
    EXPECT_STREQ(g_serialNumber, "SG2418QT07");

    TraceMark mark;
    EXPECT_EQ(readDynamic("1.0383,1,SG2418QT07\n\n"), 0) << "an empty last line";
    EXPECT_FLOAT_EQ(g_dynamicParms[0], 0.9f);
    EXPECT_FLOAT_EQ(g_dynamicParms[1], 0.0f);
    EXPECT_STREQ(g_serialNumber, "NO_SERIAL_NUMBER");
    EXPECT_TRUE(mark.saw("dynamicParmsReadFile(): ERROR in " + file("dynamicParms.txt")));
    EXPECT_EQ(readDynamic("fast,1,SG2418QT07\n"), 0) << "not a number";
    EXPECT_STREQ(g_serialNumber, "NO_SERIAL_NUMBER");
}

TEST_F(SideFilesTest, DynamicParametersDefaultWhenTheFileIsMissing) {
    std::strcpy(g_serialNumber, "SG2418QT07");
    g_dynamicParms[0] = 1.5f;
    TraceMark mark;
    EXPECT_EQ(dynamicParmsReadFile(file("dynamicParms.txt").c_str()), -1);
    EXPECT_FLOAT_EQ(g_dynamicParms[0], 0.9f);
    EXPECT_STREQ(g_serialNumber, "NO_SERIAL_NUMBER");
    EXPECT_TRUE(mark.saw("Can Not Open:" + file("dynamicParms.txt") + " Setting DDS["));
}

// What the console stores is what the next start-up reads; a folder that
// cannot take the file keeps the old one and says so.
TEST_F(SideFilesTest, DynamicParametersWrittenAreReadBack) {
    ASSERT_EQ(readDynamic("1.0150,1,SG2418QT07\n"), 1);
    g_dynamicParms[0] = 0.9003f;
    g_dynamicParms[1] = 0.0f;
    ASSERT_EQ(dynamicParmsWriteFile(file("dynamicParms.txt").c_str()), 1);
    EXPECT_EQ(readTextFile(file("dynamicParms.txt")), "0.9003,0,SG2418QT07\n");
    EXPECT_NE(access(file("dynamicParms.txt.new").c_str(), F_OK), 0);
    g_dynamicParms[0] = 5.0f;
    EXPECT_EQ(dynamicParmsReadFile(file("dynamicParms.txt").c_str()), 1);
    EXPECT_FLOAT_EQ(g_dynamicParms[0], 0.9003f);
    EXPECT_STREQ(g_serialNumber, "SG2418QT07");

    TraceMark mark;
    const std::string missing = file("no such folder/dynamicParms.txt");
    EXPECT_EQ(dynamicParmsWriteFile(missing.c_str()), -1);
    EXPECT_TRUE(mark.saw("dynamicParmsWriteFile(): Can not write "));
    EXPECT_EQ(readTextFile(file("dynamicParms.txt")), "0.9003,0,SG2418QT07\n");
}

TEST_F(SideFilesTest, SerialNumberFieldIsStoredWithinItsText) {
    const std::string serial39(39, 'S');
    EXPECT_EQ(readDynamic("1,0," + serial39 + "\n"), 1);
    EXPECT_EQ(std::string(g_serialNumber), serial39);
    EXPECT_EQ(readDynamic("1,0," + serial39 + "XYZ\n"), 1);
    EXPECT_EQ(std::string(g_serialNumber), serial39);
    EXPECT_EQ(g_serialNumber[kSerialNumberChars - 1], '\0');
    EXPECT_EQ(readDynamic("1,0,SN with, commas\n"), 1);
    EXPECT_STREQ(g_serialNumber, "SN with, commas") << "the text runs to the line end";
}

TEST_F(SideFilesTest, JitterValueKeepsItsLowEightBits) {
    writeTextFile(file("ionJitter.txt"), "300,1\n");
    ASSERT_EQ(ionJitteringReadFile(file("ionJitter.txt").c_str()), 1);
    EXPECT_EQ(g_ionJittering & kJitterValueMask, 44u);
    EXPECT_NE(g_ionJittering & kJitterEnableBit, 0u);
    ASSERT_EQ(ionJitteringWriteFile(file("ionJitter.txt").c_str()), 1);
    EXPECT_EQ(readTextFile(file("ionJitter.txt")), "44,1");

    writeTextFile(file("ionJitter.txt"), "junk\n12,0\n-1\n");
    ASSERT_EQ(ionJitteringReadFile(file("ionJitter.txt").c_str()), 1);
    EXPECT_EQ(g_ionJittering, 12u);
}

TEST_F(SideFilesTest, JitterFileFailuresLeaveTheWord) {
    g_ionJittering = 0x105;
    TraceMark mark;
    EXPECT_EQ(ionJitteringReadFile(file("ionJitter.txt").c_str()), -1);
    EXPECT_TRUE(mark.saw("Can Not Open: " + file("ionJitter.txt")));
    const std::string blocked = base_ + "/no/such/folder/ionJitter.txt";
    EXPECT_EQ(ionJitteringWriteFile(blocked.c_str()), -1);
    EXPECT_TRUE(mark.saw("ionJitterinWriteFile: Can not create " + blocked));
    EXPECT_EQ(g_ionJittering, 0x105u);
}

TEST_F(SideFilesTest, JitterFileOwnerChangeIsSkippedWithoutTheAccount) {
    g_ionJittering = 0x107;
    setSetting(Setting::ownerAccount, "no-such-account-q7");
    TraceMark mark;
    ASSERT_EQ(ionJitteringWriteFile(file("ionJitter.txt").c_str()), 1);
    EXPECT_EQ(readTextFile(file("ionJitter.txt")), "7,1");
    EXPECT_TRUE(mark.saw("ionJitterinWriteFile: no account no-such-account-q7, owner kept"));
    EXPECT_FALSE(mark.saw("uid="));
}

TEST_F(SideFilesTest, JitterFileIsGivenToTheAccount) {
    const passwd* self = getpwuid(getuid());
    ASSERT_NE(self, nullptr);
    setSetting(Setting::ownerAccount, self->pw_name);
    const uid_t uid = self->pw_uid;
    const gid_t gid = self->pw_gid;
    TraceMark mark;
    ASSERT_EQ(ionJitteringWriteFile(file("ionJitter.txt").c_str()), 1);
    struct stat st {};
    ASSERT_EQ(stat(file("ionJitter.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_TRUE(mark.saw("ionJitterinWriteFile: uid=" + std::to_string(uid) +
                         ", gid=" + std::to_string(gid)));
}

TEST_F(SideFilesTest, MessageLogAppends) {
    const std::string log = file("qtoflog.txt");
    ASSERT_EQ(writeMessageFiles(log.c_str(), "first %s\n"), 1);
    ASSERT_EQ(writeMessageFiles(log.c_str(), "second\n"), 1);
    EXPECT_EQ(readTextFile(log), "first %s\nsecond\n");
    TraceMark mark;
    const std::string blocked = base_ + "/no/such/qtoflog.txt";
    EXPECT_EQ(writeMessageFiles(blocked.c_str(), "lost\n"), -1);
    EXPECT_TRUE(mark.saw("Can Not Open: " + blocked));
}

TEST_F(SideFilesTest, SpecialModeMarker) {
    TraceMark mark;
    EXPECT_EQ(disableDesolvationAssembly(), 0);
    EXPECT_TRUE(mark.saw("disableDesolvationAssembly(): Can not open " + base_ + "/xrm"));
    writeTextFile(base_ + "/xrm", "");
    EXPECT_EQ(disableDesolvationAssembly(), 1);
}

TEST_F(SideFilesTest, LensCorrectionByBusAddress) {
    updateLensCorrectionData(1, 3, -0.25, 1.02);
    EXPECT_EQ(g_lensCorrectionData[1][3].MSEAddress, 1555u);
    updateLensCorrectionData(0, 15, 0.5, 0.98);
    EXPECT_EQ(g_lensCorrectionData[0][15].MSEAddress, 1055u);
    double offset = 7, gain = 7;
    ASSERT_EQ(findLensCorrectionData(1555, &offset, &gain), 1);
    EXPECT_EQ(offset, -0.25);
    EXPECT_EQ(gain, 1.02);
    g_lensCorrectionEnabled = 0;
    offset = gain = 7;
    EXPECT_EQ(findLensCorrectionData(1555, &offset, &gain), 0);
    EXPECT_EQ(offset, 7.0) << "left alone";
    g_lensCorrectionEnabled = 1;
    EXPECT_EQ(findLensCorrectionData(1556, &offset, &gain), 0);

    updateLensCorrectionData(2, 3, 1, 1);
    updateLensCorrectionData(0, 16, 1, 1);
    updateLensCorrectionData(-1, 0, 1, 1);
    EXPECT_EQ(findLensCorrectionData(0x610 + 3 + 16, &offset, &gain), 0);

    updateLensCorrectionData(1, 4, 0.1, 0.0); // no gain: never divided by
    EXPECT_EQ(findLensCorrectionData(1556, &offset, &gain), 0);

    initLensCorrectionData();
    EXPECT_EQ(findLensCorrectionData(1555, &offset, &gain), 0);
    EXPECT_EQ(g_lensCorrectionEnabled, 1);
    EXPECT_EQ(g_lensCorrectionForced, 0);
}

} // namespace sideFilesTest
