// The ion-source identity memory: CRC-8, the scan's state machine against the
// emulated 1-Wire memory, the majority of three scans, and the time-out that
// ends a scan whose replies stop.
#include <gtest/gtest.h>

#include "atom.h"
#include "atomQueue.h"
#include "identityMemory.h"
#include "ionSource.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "systemTestSupport.h"
#include "trace.h"

namespace identityMemoryTest {

TEST(IdentityCrc, KnownRomChecksToA2AndToZeroWithItsCrc) {
    unsigned rom[8] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
    EXPECT_EQ(ibCrc8(rom, 7), 0xA2);
    EXPECT_EQ(ibCrc8(rom, 8), 0x00);
    rom[0] = 0x102; // only the low byte of each word counts
    EXPECT_EQ(ibCrc8(rom, 8), 0x00);
    rom[3] = 0x02;
    EXPECT_NE(ibCrc8(rom, 8), 0x00);
}

class ScanSequence : public ::testing::Test {
  protected:
    void SetUp() override {
        q = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
        initIButtonState(&ib);
    }
    void TearDown() override {
        while (uint32_t* atom = atomPop(q))
            bFree(atom);
        bFree(q);
    }
    int results(int a, int b, int c) {
        initiateIBScanSequence(q, &ib);
        ibScanFinished(q, &ib, a);
        ibScanFinished(q, &ib, b);
        ibScanFinished(q, &ib, c);
        EXPECT_EQ(ib.ibScanComplete, 1);
        return ib.ibSourceType;
    }
    ibStateType ib;
    atomQStruct* q = nullptr;
};

TEST_F(ScanSequence, MajorityWinsAndTheFirstScanBreaksAThreeWayTie) {
    struct Case {
        int a, b, c, winner;
    };
    const Case cases[] = {
        {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 2, 0}, {3, 12, 1, 3}, {12, 12, 1, 12}, {1, 12, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(results(c.a, c.b, c.c), c.winner) << c.a << c.b << c.c;
}

TEST_F(ScanSequence, AResultAfterTheThirdScanHasNoScanToEnd) {
    results(1, 1, 1);
    ibScanFinished(q, &ib, 12); // a reply arriving after the sequence ended
    EXPECT_EQ(ib.ibSourceType, 1);
    EXPECT_EQ(ib.ibScanCount, kIbScansPerSequence);
}

TEST_F(ScanSequence, RomWithAWrongCrcGivesTheUnknownSourceForThatScan) {
    initiateIBScanSequence(q, &ib);
    const unsigned rom[8] = {0x09, 0xE1, 0xC3, 0x17, 0x5A, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; ++i)
        ib.ibuttonData[i] = rom[i];
    ib.ibuttonData[kIButtonSourceTypeWord] = kSourceAPCI;
    processIBData(q, &ib);
    EXPECT_EQ(ib.ibScanResult[0], kSourceUnknown);
    ib.ibuttonData[7] = ibCrc8(ib.ibuttonData, 7);
    processIBData(q, &ib);
    EXPECT_EQ(ib.ibScanResult[1], kSourceAPCI);
}

TEST_F(ScanSequence, ReadReplyWhereAWriteWasAwaitedEndsThatScanAndStartsTheNext) {
    initiateIBScanSequence(q, &ib);
    ASSERT_EQ(ib.stateLowLevel, 1); // reset sent
    uint32_t* read = makeBusReply({{kBusRead, kIButtonAddress, 1, kTagPlainWrite}});
    EXPECT_EQ(updateIButtonStateMachine(q, &ib, read), 0);
    bFree(read);
    EXPECT_EQ(ib.ibScanResult[0], kSourceUnknown);
    EXPECT_EQ(ib.ibScanCount, 1);
    EXPECT_EQ(ib.stateLowLevel, 1) << "the second scan sent its reset";
    EXPECT_EQ(ib.stateHighLevel, 10);
}

TEST(IdentityScan, EmulatedMemoryGivesItsSourceAndTheHeaterSet) {
    InstrumentModelConfig apci;
    apci.sourceType = kSourceAPCI;
    EngineHarness h(BusPreset::healthy, apci);
    h.start();
    h.tick();
    h.state().bootTime -= kFirstIdentityScanSeconds;
    const int scans = traceLinesWith("Initiating i button scan");
    h.tick(); // the scan runs to its end inside the replies
    EXPECT_EQ(traceLinesWith("Initiating i button scan"), scans + 3);
    EXPECT_EQ(h.state().ibScanInProgress, 0);
    EXPECT_EQ(sourceType(), kSourceAPCI);
    EXPECT_EQ(h.state().lastKnownSourceType, kSourceAPCI);
    EXPECT_EQ(h.state().apciHeaterSetpointLimit, 500.0f);
    EXPECT_EQ(h.writesTo(1121).back(), 1894u) << "APCI zone parameters downloaded";
    EXPECT_EQ(h.state().ibState.ibuttonData[0], 0x09u); // family code
    EXPECT_EQ(ibCrc8(h.state().ibState.ibuttonData, 8), 0);
}

TEST(IdentityScan, NoDeviceEndsEachScanAtThePresenceReadWithTheUnknownSource) {
    InstrumentModelConfig none;
    none.identityMemoryPresent = false;
    EngineHarness h(BusPreset::healthy, none);
    h.start();
    const int missing = traceLinesWith("I Button not detected!");
    iButtonScan();
    h.tick();
    EXPECT_EQ(traceLinesWith("I Button not detected!"), missing + 3);
    EXPECT_GE(traceLinesWith("I Button not detected.  Setting ESI defaults"), 1);
    EXPECT_EQ(h.state().ibState.ibStatus, 0xFFFFFFFFu);
    EXPECT_EQ(sourceType(), -1);
    EXPECT_EQ(h.state().apciHeaterSetpointLimit, 0.0f) << "ESI heater settings";
    EXPECT_EQ(h.state().lastKnownSourceType, 0);
}

TEST(IdentityScan, ScanWithoutRepliesEndsAfterTheTimeOutWithTheUnknownSource) {
    EngineHarness h;
    h.start();
    h.tick();
    h.setAnswering(false);
    iButtonScan();
    h.tick();
    ASSERT_EQ(h.state().ibScanInProgress, 1);
    // A second request while the scan runs waits for its end.
    iButtonScan();
    h.tick();
    EXPECT_EQ(h.state().ibScanRequired, 1);
    checkIBScanTimeout(&h.state(), h.queue(),
                       h.state().ibState.ibLastAtomSend + kIButtonReplyTimeoutSeconds + 1.0);
    EXPECT_EQ(h.state().ibScanInProgress, 0);
    EXPECT_EQ(h.state().ibState.ibSourceType, kSourceUnknown);
    EXPECT_EQ(sourceType(), -1);
    // The lost reset's reply arriving late is dropped; the waiting request then scans.
    h.answerHeldButIdentityMemory();
    uint32_t* late = makeBusReply({busWriteOp(kIButtonAddress, kIButtonReset)});
    const int ignored = traceLinesWith("reply of an ended scan ignored");
    h.serve(late);
    EXPECT_EQ(traceLinesWith("reply of an ended scan ignored"), ignored + 1);
    h.tick();
    EXPECT_EQ(h.state().ibScanRequired, 0);
    EXPECT_EQ(sourceType(), kSourceESI) << "the healthy source, found by the next scan";
}

} // namespace identityMemoryTest
