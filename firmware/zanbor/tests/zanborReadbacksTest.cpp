// The watch over the high-voltage board: the readback request and its pending
// rule, the decoding of replies as the emulated instrument's bus answers them,
// the level check with its history, and the frame check against a board that
// latches transfer numbers one frame late and against one that does not.
#include <gtest/gtest.h>

#include <vector>

#include "atom.h"
#include "busDevices.h"
#include "faults.h"
#include "instrumentPresets.h"
#include "mainboards.h"
#include "trace.h"
#include "traceMark.h"
#include "zanbor.h"

namespace zanborReadbacksTest {

using Atom = std::vector<uint32_t>;

constexpr double kT0 = 1'000'000.0; // a fixed clock for the timed rules

std::vector<xActionType> opsOf(const uint32_t* atom) {
    std::vector<xActionType> ops;
    const uint32_t n = atomPayload(atom)[kMseWriteCountWord];
    for (uint32_t i = 0; i < n; ++i)
        ops.push_back(
            readRecord<xActionType>(atomPayload(atom) + kMseWriteOpsWord + kActionWords * i));
    return ops;
}

// The reply of a board that carries the sequence out on `bus`: the atom's
// operations with read values filled in, type with the reply bit. Frees the atom.
Atom runOnBus(BusRegisterMemory& bus, uint32_t* atom) {
    Atom reply(atom, atom + atom[CAtom::ulLen]);
    bFree(atom);
    const uint32_t n = reply[kAtomHeaderWords + kMseWriteCountWord];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t* word = &reply[kAtomHeaderWords + kMseWriteOpsWord + kActionWords * i];
        auto op = readRecord<xActionType>(word);
        bus.execute(op);
        writeRecord(word, op);
    }
    reply[CAtom::ulType] = replyType(eMSESequence);
    return reply;
}

// A frame register that answers every read with the newest write.
class EagerFrameRegister : public BusDevice {
  public:
    std::vector<uint32_t> addresses() const override { return {kZanborFrameRegister}; }
    uint32_t read(uint32_t, const BusWords&) override { return newest_; }
    void write(uint32_t, uint32_t value, BusWords&) override { newest_ = value; }

  private:
    uint32_t newest_ = 0;
};

// A monitor that answers fixed drive readings (volts) for chosen registers.
class FixedDrives : public BusDevice {
  public:
    explicit FixedDrives(std::vector<std::pair<uint32_t, double>> drives)
        : drives_(std::move(drives)) {}
    std::vector<uint32_t> addresses() const override {
        std::vector<uint32_t> a;
        for (const auto& d : drives_)
            a.push_back(d.first);
        return a;
    }
    uint32_t read(uint32_t address, const BusWords&) override {
        for (const auto& d : drives_)
            if (d.first == address)
                return hvVoltsToRegister(d.second);
        return 0;
    }
    void write(uint32_t, uint32_t, BusWords&) override {}
    void set(uint32_t address, double volts) {
        for (auto& d : drives_)
            if (d.first == address)
                d.second = volts;
    }

  private:
    std::vector<std::pair<uint32_t, double>> drives_;
};

class ZanborReadbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clearInternalFaults(); // another test's board may have raised them
        applyBusPreset(bus_, BusPreset::healthy);
        reply(rInitZanbor(), kT0);
    }
    void TearDown() override { clearInternalFaults(); }
    // Runs a sequence on the bus and hands its reply to the reply path.
    int reply(uint32_t* atom, double now) {
        const Atom r = runOnBus(bus_, atom);
        return processMSESequenceResponse(r.data(), now);
    }
    int readback(double now) { return reply(makeZanborReadbackAtom(now), now); }

    BusRegisterMemory bus_;
};

TEST_F(ZanborReadbackTest, RequestReadsEveryMonitorBetweenIdentifierAndControlWrites) {
    uint32_t* atom = makeZanborReadbackAtom(kT0);
    EXPECT_EQ(atom[CAtom::ulType], static_cast<uint32_t>(eMSESequence));
    const std::vector<xActionType> ops = opsOf(atom);
    bFree(atom);
    ASSERT_EQ(ops.size(), 52u);
    EXPECT_EQ(ops[0].address, 2303u);
    EXPECT_EQ(ops[0].value, 1u);
    EXPECT_EQ(ops[1].address, 1328u);
    EXPECT_EQ(ops[1].value, 0xFF00u);
    EXPECT_EQ(ops[2].address, 1334u);
    EXPECT_EQ(ops[2].direction, kBusWrite);
    EXPECT_EQ(ops[2].readBackTag, 5'000u);
    for (int i = 3; i <= 50; ++i) {
        EXPECT_EQ(ops[i].direction, kBusRead) << i;
        EXPECT_EQ(ops[i].address, 1296u + static_cast<uint32_t>(i - 3)) << i;
        EXPECT_EQ(ops[i].readBackTag, 0u) << i;
    }
    EXPECT_EQ(ops[51].address, 1328u);
    EXPECT_EQ(ops[51].value, 0x0F00u);
    EXPECT_EQ(ops[41].value, ops[2].value + 1) << "the frame read takes the next number";
}

TEST_F(ZanborReadbackTest, PendingRequestBlocksForTenSecondsThenTimesOut) {
    uint32_t* first = getZanborReadbackAtom(kT0);
    ASSERT_NE(first, nullptr);
    bFree(first);
    EXPECT_EQ(getZanborReadbackAtom(kT0 + 9.0), nullptr);
    TraceMark mark;
    uint32_t* second = getZanborReadbackAtom(kT0 + 11.0);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(mark.saw("!!TIMEOUT WAITING FOR READBACK REPONSE ATOM!!"));
    EXPECT_EQ(opsOf(second)[0].value, 2u);
    // Its reply sets the received identifier: the next request is built at once.
    reply(second, kT0 + 11.5);
    EXPECT_EQ(g_zanborReadbackReceivedID, 2u);
    uint32_t* third = getZanborReadbackAtom(kT0 + 11.6);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(opsOf(third)[0].value, 3u);
    bFree(third);
}

TEST_F(ZanborReadbackTest, PendingTickleMakesTheRequestRefreshTheDacs) {
    zanborTickle();
    TraceMark mark;
    uint32_t* atom = makeZanborReadbackAtom(kT0 + 5.0);
    EXPECT_EQ(opsOf(atom)[1].value, 0x0F00u);
    bFree(atom);
    EXPECT_TRUE(mark.saw("makeZanborReadbackAtom():  Tickling zanbor..."));
    EXPECT_EQ(g_zanborTicklePending, 0);
    EXPECT_EQ(g_lastZanborUpdate, kT0 + 5.0);
}

TEST_F(ZanborReadbackTest, LogicIdIsDetectedOnceTheControlRegisterReadsBack) {
    EXPECT_EQ(zanborLogicIdAvailable(), 0) << "the disable sequence writes 0x0F00 only";
    readback(kT0 + 1.0);
    EXPECT_EQ(zanborLogicIdAvailable(), 1);
    zanborTickle();
    readback(kT0 + 2.0);
    EXPECT_EQ(zanborLogicIdAvailable(), 1) << "once detected it stays";
}

TEST_F(ZanborReadbackTest, HealthyBoardPassesEveryFrameCheckThroughEnableStepsAndReadbacks) {
    setTraceLevel(2);
    TraceMark mark;
    reply(rEnableZanbor(1), kT0 + 1.0);
    updateZanborSetpoint(1, 0x2000 + 3000);
    reply(closeZanborTransaction(), kT0 + 2.0);
    for (int i = 0; i < 20; ++i)
        readback(kT0 + 3.0 + i);
    reply(rZanborPolaritySwitch(0), kT0 + 30.0);
    reply(rDisableZanbor(), kT0 + 31.0);
    EXPECT_EQ(mark.count("!!ZANBOR FRAME CHECK FAILURE"), 0);
    EXPECT_EQ(mark.count("frameCheckSucess"), 24) << "one check per sequence";
    setTraceLevel(1);
    EXPECT_EQ(internalFaultActive(kZanborCommunicationsFault), 0);
    EXPECT_EQ(g_zanborTicklePending, 0);
}

TEST_F(ZanborReadbackTest, FrameCheckPassesAcrossTheSixteenBitWrapOfTheRegister) {
    g_zanborSerialTransfers = 65'530;
    TraceMark mark;
    for (int i = 1; i <= 6; ++i)
        readback(kT0 + i);
    EXPECT_GT(g_zanborSerialTransfers, 65'536);
    EXPECT_EQ(mark.count("!!ZANBOR FRAME CHECK FAILURE"), 0);
}

TEST_F(ZanborReadbackTest, BoardAnsweringTheNewestWriteRaisesFaultFromTheEleventhFailure) {
    bus_.attach(std::make_unique<EagerFrameRegister>());
    TraceMark mark;
    for (int i = 1; i <= 10; ++i) {
        readback(kT0 + i);
        EXPECT_EQ(internalFaultActive(kZanborCommunicationsFault), 0) << "failure " << i;
    }
    EXPECT_EQ(g_zanborTicklePending, 1) << "each failure asks for a refresh";
    readback(kT0 + 11.0);
    EXPECT_EQ(internalFaultActive(kZanborCommunicationsFault), 1);
    EXPECT_EQ(mark.count("!!ZANBOR FRAME CHECK FAILURE"), 11);
    EXPECT_EQ(mark.count("10 consecutive frame check failures.  Pulling fault."), 1);
}

TEST_F(ZanborReadbackTest, FrameCheckComparesTheWriteBeforeTheNewestModulo65536) {
    EXPECT_EQ(getLastFrameWrite(), 0) << "after the disable sequence";
    initZanborReadbacks();
    EXPECT_EQ(getLastFrameWrite(), -1);
    trackFrameWrite(70'000);
    trackFrameRead(0);
    frameCheck(); // one write only: nothing is checked
    trackFrameWrite(70'001);
    TraceMark mark;
    trackFrameRead(70'000 % 65'536);
    frameCheck();
    EXPECT_EQ(mark.count("!!ZANBOR FRAME CHECK FAILURE"), 0);
    trackFrameRead(70'001);
    frameCheck();
    EXPECT_EQ(mark.count("!!ZANBOR FRAME CHECK FAILURE"), 1);
    EXPECT_TRUE(mark.saw("  lR=70001  lW=4464"));
}

TEST_F(ZanborReadbackTest, HealthyEnabledBoardRaisesNoLevelFaultAfterItsFirstReadings) {
    reply(rEnableZanbor(1), kT0);
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(readback(kT0 + 10.0 + i), 0) << i;
    EXPECT_LT(zanborDriveReading(1, 0), 9.5);
    EXPECT_GT(zanborDriveReading(1, 0), 0.5);
}

TEST_F(ZanborReadbackTest, InitialHistoryAsksForARefreshButFaultsWaitForTheSixthCheck) {
    reply(rEnableZanbor(1), kT0);
    // Zone 0 (accelerator focus drive, 1307) at its limit on every reading.
    auto drives =
        std::make_unique<FixedDrives>(std::vector<std::pair<uint32_t, double>>{{1307, 10.0}});
    bus_.attach(std::move(drives));
    // The enable sequence's own reply was the first check.
    for (int check = 2; check <= 5; ++check) {
        g_zanborTicklePending = 0;
        EXPECT_EQ(readback(kT0 + 10.0 + check), 0) << "check " << check;
        EXPECT_EQ(g_zanborTicklePending, 1) << "check " << check;
    }
    EXPECT_EQ(readback(kT0 + 16.0), 0x01) << "check 6";
    EXPECT_EQ(internalFaultActive(38), 1);
    EXPECT_EQ(internalFaultActive(33), 0);
}

// In the first minute after boot no readback request leaves, but every
// value change's reply is checked (a mirror ramp sends one a step): zones
// that hold no reading yet ask for a refresh and raise no fault; once read,
// a zone at its limit does.
TEST_F(ZanborReadbackTest, ZonesWithoutAReadingAskForRefreshesButRaiseNoFault) {
    reply(rEnableZanbor(1), kT0);
    double t = kT0 + 10.0;
    for (int step = 1; step <= 12; ++step) {
        g_zanborTicklePending = 0;
        updateZanborSetpoint(4, static_cast<int32_t>(0x8000 | (0x2100 + step)));
        EXPECT_EQ(reply(closeZanborTransaction(), t += 1.0), 0) << "step " << step;
        EXPECT_EQ(g_zanborTicklePending, 1) << "step " << step;
    }
    for (const int fault : {33, 35, 38, 39, 40}) {
        EXPECT_EQ(internalFaultActive(fault), 0) << fault;
    }
    // Readings come: a healthy board passes, a zone at its limit faults
    // once four of its five newest readings are real and high.
    bus_.attach(
        std::make_unique<FixedDrives>(std::vector<std::pair<uint32_t, double>>{{1307, 10.0}}));
    t += 5.0; // past the settling of the last step's writes
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(readback(t += 1.0), 0) << "reading " << i;
    EXPECT_EQ(readback(t += 1.0), 0x01) << "reading 4";
    EXPECT_EQ(internalFaultActive(38), 1);
    EXPECT_EQ(internalFaultActive(33), 0);
}

TEST_F(ZanborReadbackTest, FourFailsOfFiveRaiseTheZonesFaultThreeDoNot) {
    reply(rEnableZanbor(1), kT0);
    auto owned = std::make_unique<FixedDrives>(
        std::vector<std::pair<uint32_t, double>>{{1304, 1.0}}); // liner drive
    FixedDrives* drives = owned.get();
    bus_.attach(std::move(owned));
    // Liner setpoint word at 0x3FFF gives the 9.5 V threshold; readings of
    // 10 V then count as fails.
    updateZanborSetpoint(1, 0x3FFF);
    ASSERT_EQ(zanborZoneDriveFaultLevel(1), 9.5);
    double t = kT0 + 10.0;
    for (int i = 0; i < 5; ++i)
        readback(t += 1.0); // history of good readings, checks 1-5
    const double pattern3[] = {10.0, 1.0, 10.0, 1.0, 10.0};
    int bits = 0;
    for (double v : pattern3) {
        drives->set(1304, v);
        bits = readback(t += 1.0);
    }
    EXPECT_EQ(bits & 0x02, 0) << "three fails of five";
    drives->set(1304, 10.0);
    bits = readback(t += 1.0); // newest five: 10, 10, 1, 10, 1 -> still three
    EXPECT_EQ(bits & 0x02, 0);
    bits = readback(t += 1.0); // 10, 10, 10, 1, 10 -> four
    EXPECT_EQ(bits & 0x02, 0x02);
    EXPECT_EQ(internalFaultActive(33), 1);
}

TEST_F(ZanborReadbackTest, DisabledSuppliesResetTheCheckCount) {
    reply(rEnableZanbor(1), kT0);
    bus_.attach(
        std::make_unique<FixedDrives>(std::vector<std::pair<uint32_t, double>>{{1307, 10.0}}));
    for (int i = 1; i <= 5; ++i)
        readback(kT0 + 10.0 + i);
    reply(rDisableZanbor(), kT0 + 16.0); // check count back to 0
    reply(rEnableZanbor(1), kT0 + 17.0); // check 1
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(readback(kT0 + 30.0 + i), 0) << "check " << i;
    EXPECT_EQ(readback(kT0 + 36.0), 0x01) << "check 6";
}

TEST_F(ZanborReadbackTest, AcceleratorFocusWriteRestartsTheTimerOfZoneFour) {
    reply(rEnableZanbor(1), kT0);
    bus_.attach(std::make_unique<FixedDrives>(
        std::vector<std::pair<uint32_t, double>>{{1307, 10.0}, {1306, 10.0}})); // zones 0 and 4
    int bits = 0;
    for (int i = 1; i <= 6; ++i)
        bits = readback(kT0 + 10.0 + i);
    EXPECT_EQ(bits, 0x11);
    // A value change that writes 1340 (zone 0's DAC) holds off zone 4's check.
    updateZanborSetpoint(0, static_cast<int32_t>(0x8000 | 0x2100));
    bits = reply(closeZanborTransaction(), kT0 + 20.0);
    EXPECT_EQ(bits, 0x01);
    EXPECT_EQ(readback(kT0 + 21.0), 0x01);
    EXPECT_EQ(readback(kT0 + 26.0), 0x11) << "five seconds later zone 4 is checked again";
}

TEST_F(ZanborReadbackTest, DacTransferErrorsOfNewerLogicAskForARefresh) {
    bus_.poke(kZanborDacStatusRegister, 0x30);
    readback(kT0 + 1.0);
    EXPECT_EQ(g_zanborTicklePending, 0) << "logic revision unknown";
    setRevision(static_cast<int>(kZanborLogicRevisionId), "A010");
    TraceMark mark;
    readback(kT0 + 2.0);
    EXPECT_EQ(g_zanborTicklePending, 1);
    EXPECT_TRUE(mark.saw("DAC Tx error detected.  Refreshing dacs..."));
}

TEST_F(ZanborReadbackTest, DecodingTracesMonitorsAtTheReadbackLevelOrAtOneForTheConsole) {
    reply(rEnableZanbor(1), kT0);
    setTraceLevel(1);
    {
        TraceMark mark;
        readback(kT0 + 2.0);
        EXPECT_FALSE(mark.saw("Vmon(LINER):"));
        EXPECT_FALSE(mark.saw("ZANBOR READBACK RECEIVED ID="));
    }
    Atom consoleReply = runOnBus(bus_, makeZanborReadbackAtom(kT0 + 3.0));
    consoleReply[CAtom::ulSrc] = kZanborConsoleSource;
    TraceMark mark;
    processMSESequenceResponse(consoleReply.data(), kT0 + 3.0);
    EXPECT_TRUE(mark.saw("Vmon(LINER):  0x"));
    EXPECT_TRUE(mark.saw("Temp(ZANBO):  0x"));
    EXPECT_TRUE(mark.saw("Zanbor polarity is POSITIVE ION"));
    EXPECT_TRUE(mark.saw("Zanbor muxpol is POSITIVE ION"));
    EXPECT_TRUE(mark.saw("ZANBOR READBACK RECEIVED ID=2"));
    EXPECT_TRUE(mark.saw("processZanborReadbackPacket():  processed 52 readbacks"));
}

TEST_F(ZanborReadbackTest, ReplyClaimingMoreOperationsThanItHoldsIsReadOnlyAsFarAsItGoes) {
    Atom r = runOnBus(bus_, makeZanborReadbackAtom(kT0 + 1.0));
    r[kAtomHeaderWords + kMseWriteCountWord] = 1'000'000;
    r.resize(kAtomHeaderWords + kMseWriteOpsWord + kActionWords * 3 + 2); // 3 whole ops
    r[CAtom::ulLen] = static_cast<uint32_t>(r.size());
    TraceMark mark;
    processMSESequenceResponse(r.data(), kT0 + 1.0);
    EXPECT_TRUE(mark.saw("1000000 operations claimed, 3 received"));
    EXPECT_EQ(g_zanborReadbackReceivedID, 1u) << "the identifier write was among them";
    Atom stub(kAtomHeaderWords, 0);
    stub[CAtom::ulLen] = kAtomHeaderWords;
    EXPECT_EQ(processMSESequenceResponse(stub.data(), kT0), 0);
}

TEST(ZanborConversions, MonitorWordsAndThermistors) {
    EXPECT_DOUBLE_EQ(Vconvert1(0xFFFF), 0.0);
    EXPECT_NEAR(Vconvert1(0x8000), -10.0, 1e-9);
    EXPECT_NEAR(Vconvert1(0x7FFF), 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(tempSensor1(0, 5000.0, 5.0), 0.0) << "no resistance";
    // The thermistor's resistance at 25 C (about 10 kohm) reads back 25 C.
    const uint32_t raw = hvVoltsToRegister(thermistorVolts(25.0, 5000.0, 5.0));
    EXPECT_NEAR(tempSensor1(raw, 5000.0, 5.0), 25.0, 0.5);
}

TEST(ZanborConversions, DriveThresholdFollowsTheStoredSetpointWord) {
    updateZanborSetpoint(0, static_cast<int32_t>(0x8000 | 0x2000));
    EXPECT_EQ(zanborZoneDriveFaultLevel(0), 9.5) << "selector bits put the word above 0x3FFF";
    updateZanborSetpoint(1, 0x2000);
    EXPECT_EQ(zanborZoneDriveFaultLevel(1), 11.0);
    updateZanborSetpoint(1, 0x3FFF);
    EXPECT_EQ(zanborZoneDriveFaultLevel(1), 9.5);
    EXPECT_EQ(zanborZoneDriveFaultLevel(6), 11.0);
    EXPECT_EQ(zanborZoneDriveFaultLevel(7), 11.0);
}

TEST(ZanborConversions, DriveHistoryKeepsTheNewestFiftyReadings) {
    initZanborReadbacks();
    EXPECT_EQ(zanborDriveReading(2, 0), -1000.0);
    for (int i = 0; i < 60; ++i)
        trackLevelLineVoltage(2, i);
    EXPECT_EQ(zanborDriveReading(2, 0), 59.0);
    EXPECT_EQ(zanborDriveReading(2, 49), 10.0);
    EXPECT_EQ(zanborDriveReading(2, 50), -1000.0) << "outside the history";
}

} // namespace zanborReadbacksTest
