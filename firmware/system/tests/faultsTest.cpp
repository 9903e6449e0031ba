// Fault bits: texts, internal faults and masks, the mainboard mask download,
// publishing, the fault states and the serial-link fault window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "atom.h"
#include "faults.h"
#include "sideFiles.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "systemTestSupport.h"
#include "trace.h"

namespace faultsTest {

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        h.start();
        h.clearSent();
    }
    uint32_t* serdesReport(uint32_t code) {
        uint32_t* atom = makeBusReply({});
        atom[CAtom::ulType] = eSerdesFault;
        atom[kAtomHeaderWords] = code;
        return atom;
    }
    EngineHarness h;
};

TEST(FaultTexts, ByNumberWithTheirBlanksAndNoneAbove223) {
    struct Case {
        int fault;
        const char* text;
    };
    const Case cases[] = {
        {0, "PLX software driver not responding"},
        {24, "Acquisition PCA not responding           "},
        {67, "Turbo pump #1 is not at 90%  "},
        {127, "Leak detected"},
        {145, "Source door opened"},
        {159, "Hardware shutdown line active"},
        {223, "Mainboard #2 shutdown State Status Reg 3 or 4"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(faultText(c.fault), nullptr) << c.fault;
        EXPECT_STREQ(faultText(c.fault), c.text) << c.fault;
    }
    EXPECT_EQ(faultText(224), nullptr);
    EXPECT_EQ(faultText(-1), nullptr);
    EXPECT_EQ(faultText(256), nullptr);
}

TEST(FaultTexts, ReportNamesEachSetBitWithNumberWordAndBit) {
    unsigned words[kFaultWords] = {};
    EXPECT_EQ(reportFaultBits(words), 0);
    words[1] = 1u << 17; // 49
    words[7] = 1u << 31; // 255: no text
    const int before = traceLinesWith("Mainboard #2 not responding [#49:1:17]");
    EXPECT_EQ(reportFaultBits(words), 1);
    EXPECT_EQ(traceLinesWith("Mainboard #2 not responding [#49:1:17]"), before + 1);
    EXPECT_GE(traceLinesWith("[#255:7:31]"), 1);
}

TEST_F(Faults, UnmaskableFaultsChangeNothingAndSendNothing) {
    const instrumentStateType before = h.state();
    maskFault(159);
    maskFault(223);
    h.settle();
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.state().mainboard1FaultMask2, before.mainboard1FaultMask2);
    EXPECT_EQ(h.state().mainboard2FaultMask2, before.mainboard2FaultMask2);
}

TEST_F(Faults, MaskingAMainboardFaultDownloadsAllFourMasks) {
    maskFault(101); // word 3, bit 5
    h.settle();
    EXPECT_EQ(h.writesTo(1027), (std::vector<uint32_t>{kMainboard1FaultMask1 & ~(1u << 5)}));
    EXPECT_EQ(h.writesTo(1028), (std::vector<uint32_t>{kMainboard1FaultMask2}));
    EXPECT_EQ(h.writesTo(1539), (std::vector<uint32_t>{kMainboard2FaultMask1}));
    EXPECT_EQ(h.writesTo(1540), (std::vector<uint32_t>{kMainboard2FaultMask2}));
    unmaskFault(101);
    h.settle();
    EXPECT_EQ(h.writesTo(1027).back(), kMainboard1FaultMask1);
    // A masked status bit is no fault: the instrument's mainboard reports it in vain.
    maskFault(101);
    h.bus().poke(1024, 1u << 5);
    h.tick();
    EXPECT_FALSE(publishedFault(101));
    EXPECT_EQ(h.state().hardwareFaultState, kFaultStateClear);
}

TEST_F(Faults, MaskedInternalFaultIsActiveButNeitherPublishedNorCounted) {
    h.tick();
    h.command(kCommandRecover);
    h.tick();
    ASSERT_EQ(h.state().firmwareFaultState, kFaultStateClear);
    h.clearSent();
    maskFault(kFaultQuadSensorOpen);
    h.settle();
    EXPECT_TRUE(h.sent().empty()) << "internal masks are not downloaded";
    setInternalFault(kFaultQuadSensorOpen, 1);
    h.tick();
    EXPECT_TRUE(internalFaultActive(kFaultQuadSensorOpen));
    EXPECT_FALSE(publishedFault(kFaultQuadSensorOpen));
    EXPECT_EQ(h.state().firmwareFaultState, kFaultStateClear);
    EXPECT_EQ(getRunState(), kRunStateReady);
    unmaskFault(kFaultQuadSensorOpen);
    h.tick();
    EXPECT_TRUE(publishedFault(kFaultQuadSensorOpen));
    EXPECT_EQ(getRunState(), kRunStateNotReady);
}

TEST_F(Faults, RecoveryClearsRecoverableFaultsOnlyAndTheLatchedStatus) {
    setInternalFault(30, 1);
    setInternalFault(56, 0);
    setInternalFault(231, 1); // no text, still published
    h.tick();
    EXPECT_TRUE(publishedFault(231));
    h.clearSent();
    h.command(kCommandRecover);
    EXPECT_FALSE(internalFaultActive(30));
    EXPECT_FALSE(internalFaultActive(231));
    EXPECT_TRUE(internalFaultActive(56));
    for (uint32_t status : {1024u, 1025u, 1536u, 1537u})
        EXPECT_EQ(h.writesTo(status), (std::vector<uint32_t>{0xFFFFFFFFu})) << status;
    h.tick();
    EXPECT_TRUE(publishedFault(56));
    EXPECT_EQ(getRunState(), kRunStateNotReady);
}

TEST_F(Faults, OutOfRangeFaultNumbersAreIgnored) {
    const instrumentStateType before = h.state();
    setInternalFault(-1, 1);
    setInternalFault(256, 0);
    EXPECT_EQ(internalFaultActive(300), 0);
    maskFault(256);
    unmaskFault(-5);
    EXPECT_EQ(std::memcmp(before.internalRecoverableFaultRegs,
                          h.state().internalRecoverableFaultRegs,
                          sizeof before.internalRecoverableFaultRegs),
              0);
    EXPECT_EQ(std::memcmp(before.internalFaultMasks, h.state().internalFaultMasks,
                          sizeof before.internalFaultMasks),
              0);
}

TEST_F(Faults, SerialLinkFaultsRaiseOnTheReportBeyondTheWindow) {
    const double start = h.state().lastSerdesErrorTime;
    for (int i = 1; i <= 21; ++i) {
        uint32_t* report = serdesReport(i % 4);
        flagSerdesFault(report, start + i);
        bFree(report);
    }
    EXPECT_FALSE(internalFaultActive(kFaultAcqBoardInternal));
    EXPECT_FALSE(internalFaultActive(kFaultSerialLink));
    uint32_t* report = serdesReport(2);
    flagSerdesFault(report, start + 22);
    EXPECT_TRUE(internalFaultActive(kFaultAcqBoardInternal));
    EXPECT_TRUE(internalFaultActive(kFaultSerialLink));
    EXPECT_EQ(h.state().numSerdesFaults, 0);
    EXPECT_EQ(h.state().serdesErrorActive, 1);
    EXPECT_EQ(h.state().lastSerdesErrorTime, start + 22);
    // A report a day after the window start restarts the window.
    flagSerdesFault(report, start + 22 + 86400.0);
    EXPECT_EQ(h.state().numSerdesFaults, 1);
    bFree(report);
}

TEST_F(Faults, MainboardFaultNearThePumpedDownTimeOpensTheGaugeGraceWindow) {
    h.tick();
    ASSERT_EQ(h.state().currentVacuumState, 5);
    h.bus().poke(1025, 1u << 0); // APCI heater timeout (128)
    h.bus().poke(1154, 0x07);    // and the mainboard's shutdown switched the gauges off
    h.tick();
    EXPECT_EQ(h.state().ignoreVacuumGaugeFaults, 1);
    EXPECT_EQ(h.state().currentVacuumState, 5) << "state 4 counts as 5 inside the window";
    EXPECT_EQ(h.state().hardwareFaultState, kFaultStateFault);
    // Once the fault is gone and the window has passed, the gauges count again.
    h.bus().poke(1025, 0);
    h.state().ignoreVacuumGaugeFaultsUntil -= 21.0;
    h.bus().poke(1154, 0x07);
    h.tick();
    EXPECT_EQ(h.state().ignoreVacuumGaugeFaults, 0);
    EXPECT_EQ(h.state().currentVacuumState, 4);
}

TEST_F(Faults, DesolvationAssemblyOffMasksTheDoorAndDryingGasSensor) {
    g_disableDesolvationAssembly = 1;
    getRequiredFaultMasks(&h.state());
    EXPECT_EQ(h.state().mainboard1FaultMask2, kMainboard1FaultMask2 & ~(1u << 17));
    EXPECT_TRUE(h.state().internalFaultMasks[1] & (1u << 22));
    g_disableDesolvationAssembly = 0;
    sendDesolvationAssembly();
    h.settle();
    EXPECT_EQ(h.state().mainboard1FaultMask2, kMainboard1FaultMask2);
    EXPECT_FALSE(h.state().internalFaultMasks[1] & (1u << 22));
    EXPECT_EQ(h.writesTo(1028), (std::vector<uint32_t>{kMainboard1FaultMask2}));
}

} // namespace faultsTest
