// Register initialisation, the frequency synthesiser, the status registers,
// the safe states and the special mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <vector>

#include "atom.h"
#include "atomQueue.h"
#include "parameterBlock.h"
#include "parmTable.h"
#include "parmTestSupport.h"
#include "records.h"
#include "registers.h"
#include "settings.h"
#include "trace.h"

namespace registersTest {

using Block = std::vector<uint32_t>;

// The single writes (MSEPoke) waiting on the DSP queue, in order.
std::vector<std::pair<uint32_t, uint32_t>> pokes() {
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (const std::vector<uint32_t>& atom : takePushedAtoms(testDspQueue())) {
        if (atom[CAtom::ulType] != eMSEWrite || atom[kAtomHeaderWords + kMseWriteCountWord] != 1)
            continue;
        const auto op = readRecord<xActionType>(atom.data() + kAtomHeaderWords + kMseWriteOpsWord);
        if (op.direction == kBusWrite)
            found.emplace_back(op.address, op.value);
    }
    return found;
}

class RegistersTest : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        setSetting(Setting::pauseScale, "0");
        g_dspQ = testDspQueue();
        takePushedAtoms(testDspQueue());
    }
    void TearDown() override {
        g_dspQ = nullptr;
        setSetting(Setting::pauseScale, "1");
        ParmFolderTest::TearDown();
    }
};

TEST_F(RegistersTest, DownloadSendsOneHundredTwentyFiveWritesWithTheTableTerms) {
    std::vector<RowText> rows = boundRows();
    for (RowText& r : rows) {
        if (r.name == "NebulizerPressure") {
            r.fields.push_back({"initValue", "2.9"});
            r.fields.push_back({"iTerm", "11"});
            r.fields.push_back({"pTerm", "22"});
            r.fields.push_back({"dTerm", "33"});
        }
        if (r.name == "CCFlow")
            r.fields.push_back({"initValue", "7.5"});
    }
    for (bool withGasRows : {true, false}) {
        std::vector<RowText> file;
        for (const RowText& r : rows)
            if (withGasRows || (r.name != "NebulizerPressure" && r.name != "CCFlow"))
                file.push_back(r);
        loadParms(parmFileText(file));
        atomQStruct* q = freshDspQueue();
        initRegisters(q);
        const auto pushed = takePushedAtoms(q);
        ASSERT_EQ(pushed.size(), 1u);
        const uint32_t* payload = pushed[0].data() + kAtomHeaderWords;
        ASSERT_EQ(payload[kMseWriteCountWord], static_cast<uint32_t>(kRegisterDownloadOps));
        auto op = [&](int n) { // 1-based, as the register list counts them
            return readRecord<xActionType>(payload + kMseWriteOpsWord + kActionWords * (n - 1));
        };
        EXPECT_EQ(op(1).address, 2303u);
        EXPECT_EQ(op(12).value, 8192u);
        EXPECT_EQ(op(33).address, 1093u);
        EXPECT_EQ(op(33).value, withGasRows ? 2u : 0u) << "initial values are truncated";
        EXPECT_EQ(op(38).value, withGasRows ? 11u : 0u);
        EXPECT_EQ(op(43).value, withGasRows ? 22u : 0u);
        EXPECT_EQ(op(48).value, withGasRows ? 33u : 0u);
        EXPECT_EQ(op(92).address, 1605u);
        EXPECT_EQ(op(92).value, withGasRows ? 7u : 0u);
        EXPECT_EQ(op(98).value, 111u);
        EXPECT_EQ(op(106).value, 4013u);
        EXPECT_EQ(op(125).address, 1679u);
        for (int n = 1; n <= kRegisterDownloadOps; ++n) {
            EXPECT_EQ(op(n).direction, kBusWrite);
            EXPECT_EQ(op(n).readBackTag, 0xFFFFFFFFu);
        }
    }
}

TEST(DdsFrequency, WordIsFormedInSinglePrecision) {
    bool valid = false;
    EXPECT_EQ(ddsFrequencyWord(1.0f, &valid), 0x0CCCCCD0u); // 3 above the exact 0x0CCCCCCD
    EXPECT_TRUE(valid);
    const float product = 0.9f * 4'294'967'296.0f / 20.0f;
    EXPECT_EQ(ddsFrequencyWord(0.9f, &valid), static_cast<uint32_t>(static_cast<int64_t>(product)));
    uint32_t commands[4];
    ddsCommandWords(0x0CCCCCD0u, commands);
    EXPECT_EQ(commands[0], 0x30D0u);
    EXPECT_EQ(commands[1], 0x21CCu);
    EXPECT_EQ(commands[2], 0x32CCu);
    EXPECT_EQ(commands[3], 0x230Cu);
    ddsFrequencyWord(std::numeric_limits<float>::quiet_NaN(), &valid);
    EXPECT_FALSE(valid);
}

TEST_F(RegistersTest, SynthesiserIsLoadedAndSetThroughItsCommandRegister) {
    TraceMark mark;
    initDDS();
    setDDSf(1.0f);
    setDDSf(std::numeric_limits<float>::infinity());
    const auto written = pokes();
    ASSERT_EQ(written.size(), static_cast<size_t>(kDdsInitWords + 4));
    EXPECT_EQ(written.front(), std::make_pair(kDdsCommandAddress, 0xD800u));
    EXPECT_EQ(written[kDdsInitWords - 1], std::make_pair(kDdsCommandAddress, 0xC000u));
    EXPECT_EQ(written[kDdsInitWords], std::make_pair(kDdsCommandAddress, 0x30D0u));
    EXPECT_EQ(written.back(), std::make_pair(kDdsCommandAddress, 0x230Cu));
    EXPECT_TRUE(mark.saw("setDDSf():  Setting DDS frequency to 1.0000 MHZ (0xcccccd0)"));
    EXPECT_TRUE(mark.saw("cannot be set"));

    initDDS2();
    const auto second = pokes();
    ASSERT_EQ(second.size(), static_cast<size_t>(kDdsInitWords));
    EXPECT_EQ(second.front().first, kDds2CommandAddress);
}

TEST_F(RegistersTest, StatusRegistersAreClearedOrZeroed) {
    clearMBFaults(nullptr);
    zeroMBFaults(nullptr);
    const auto written = pokes();
    ASSERT_EQ(written.size(), 8u);
    EXPECT_EQ(written[0], std::make_pair(1024u, 0xFFFFFFFFu));
    EXPECT_EQ(written[3], std::make_pair(1537u, 0xFFFFFFFFu));
    EXPECT_EQ(written[4], std::make_pair(1024u, 0u));
}

Block filledBlock(float value) {
    Block block(kBlockWords);
    for (int i = 0; i < kBlockWords; ++i)
        setBlockFloat(block.data(), i, value);
    return block;
}

TEST(SafeStates, InstrumentOffClearsSegmentsZeroToThreeAndTheCellExitsOfTheSet) {
    Block block = filledBlock(7.0f);
    instrumentDisable(block.data());
    auto at = [&](int i) { return blockFloat(block.data(), i); };
    for (int w : {e_vP1, e_vLiner, e_vScint, e_parm_vPulse2, e_analyzer, e_valve_3, e_zone5,
                  e_parm_appiLamp, e_parm_appiVoltage})
        EXPECT_EQ(at(w), 0.0f) << w;
    EXPECT_EQ(at(e_nebPres), 15.0f);
    EXPECT_EQ(at(e_gasTemp), 225.0f);
    EXPECT_EQ(at(e_dryingGas), 15.0f);
    EXPECT_EQ(at(e_temperature), 7.0f);
    for (int field : {e_lens1, e_ion_polarity, e_esChamber, e_apciCap, e_quaddc}) {
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(at(field + s), 0.0f) << field << "/" << s;
        for (int s = 4; s < 8; ++s)
            EXPECT_EQ(at(field + s), 7.0f) << field << "/" << s;
    }
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(at(e_esl2en + s), 7.0f) << s;
    for (int s = 4; s < 8; ++s)
        EXPECT_EQ(at(e_esl2en + s), 0.0f) << s;
    EXPECT_EQ(at(e_octknee), 7.0f) << "the second gauge is not touched";
}

TEST(SafeStates, SourceOffAndStandby) {
    Block block = filledBlock(7.0f);
    instrumentDisableSourceOnly(block.data());
    auto at = [&](int i) { return blockFloat(block.data(), i); };
    EXPECT_EQ(at(e_vaporizer), 0.0f);
    EXPECT_EQ(at(e_vLiner), 7.0f);
    EXPECT_EQ(at(e_esCap + 3), 0.0f);
    EXPECT_EQ(at(e_esCap + 4), 7.0f);
    EXPECT_EQ(at(e_coronaCur), 0.0f);
    EXPECT_EQ(at(e_lens1), 7.0f);

    // Standby, then off (the first parameter atom): the nebulizer ends at 15.
    Block first = filledBlock(0.0f);
    instrumentStandby(first.data());
    EXPECT_EQ(blockFloat(first.data(), e_nebPres), 20.0f);
    instrumentDisable(first.data());
    EXPECT_EQ(blockFloat(first.data(), e_nebPres), 15.0f);
    EXPECT_EQ(blockFloat(first.data(), e_gasTemp), 225.0f);
}

TEST_F(RegistersTest, SpecialModeMarkerLimitsTheGasRowsAndIsRemovedWithoutAShell) {
    loadBoundRows();
    const std::string marker = base_ + "/xrm";
    setXRMFile();
    struct stat info {};
    EXPECT_EQ(stat(marker.c_str(), &info), 0);
    const int neb = parmNameToIndex("NebulizerPressure");
    ASSERT_GE(neb, 0);
    EXPECT_EQ(parms[neb].maxValue, 0.0f);
    EXPECT_EQ(parms[neb].minValue, 0.0f);
    disableXRM();
    EXPECT_NE(stat(marker.c_str(), &info), 0);
    TraceMark mark;
    disableXRM();
    EXPECT_TRUE(mark.saw("not removed"));

    setSetting(Setting::baseFolder, base_ + "/missing");
    TraceMark failed;
    setXRMFile();
    EXPECT_TRUE(failed.saw("setXRMFile: Can not create"));
}

} // namespace registersTest
