// Link supervision of the data instance on the injected clock: the
// communication driver over a recording link, connected by
// ReconnectKeelboard and by the worker's 30 s watchdog, dropped when the
// readbacks stop, and kept offline after the operator's Offline; the wrap
// rule of the watchdog's tick count; and the acknowledgement of parameter
// atoms by responses of any length.
#include <bit>
#include <chrono>
#include <thread>

#include "link/CQTofCommDrv.h"
#include "link/atomDecoders.h"
#include "tests/commDrvRecorders.h"
#include "tests/dataInstanceFixture.h"
#include "tickCount.h"

namespace {

constexpr uint64_t kWatchdogMs = 30000;
constexpr uint64_t kWrap = 1ull << 32;

} // namespace

class LinkSupervisionTest : public DataInstanceTest {
  protected:
    void start() {
        driver = &addDriver();
        ASSERT_EQ(driver->addResult(), S_OK);
        instance().SetInstrumentLink(link);
    }
    CQTofCommDrv& commDrv() { return dynamic_cast<CQTofCommDrv&>(*instance().CommDrvInUse()); }
    // A connection's outcome is handled on the receive thread, which shows
    // the new state before it tells the host: wait for both.
    bool connected() {
        return eventually([&] {
            return instance().GetInstrumentRunState() == kTofConnecting &&
                   driver->lastRunState() == kRunStatePowerOn;
        });
    }
    // The attempt's receive thread has ended, and so has the worker's pass
    // that made it: the watchdog restarts after the connect returns, so a
    // clock moved before that would move the deadline with it.
    bool attemptEnded() {
        if (!eventually([&] { return !commDrv().ReceiveThreadRunning(); }))
            return false;
        const int32_t before = instance().DrainedAtoms();
        instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_RESERVED, 1));
        return eventually([&] { return instance().DrainedAtoms() > before; });
    }
    // Lets the worker make a whole pass after the clock moved: each marker
    // wrapper is drained and its time events expired before the watchdog
    // check of the same pass.
    void workerPasses() {
        for (int i = 0; i < 2; ++i) {
            const int32_t before = instance().DrainedAtoms();
            instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_RESERVED, 1));
            ASSERT_TRUE(eventually([&] { return instance().DrainedAtoms() > before; }));
        }
    }
    void advance(uint64_t ms) {
        clock.advance(ms);
        instance().WakeWorker();
    }

    ManualClock& clock = manualClock(1'000'000);
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    FakeDriverObject* driver = nullptr;
};

TEST_F(LinkSupervisionTest, NothingConnectsBeforeTheFirstReconnectAndTheWatchdogStaysQuiet) {
    start();
    advance(10 * kWatchdogMs);
    workerPasses();
    EXPECT_EQ(instance().KeelboardTimeout(), 0);
    EXPECT_EQ(instance().CommDrvInUse(), nullptr);
    EXPECT_EQ(link->opens(), 0);
    EXPECT_EQ(reportsOf(*driver, 8449), 0u);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofOffline);
}

TEST_F(LinkSupervisionTest, ASilentControllerGetsAnAttemptEvery30SecondsAndOneLinkFault) {
    start();
    link->setOpenResult(0);
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(eventually([&] { return link->opens() == 1; }));
    ASSERT_TRUE(attemptEnded());
    EXPECT_EQ(link->openedWith(), kDefaultControllerAddress);
    for (int attempt = 2; attempt <= 4; ++attempt) {
        advance(kWatchdogMs - 1);
        workerPasses();
        EXPECT_EQ(link->opens(), attempt - 1) << "not before 30 s";
        advance(2);
        ASSERT_TRUE(eventually([&] { return link->opens() == attempt; })) << attempt;
        ASSERT_TRUE(attemptEnded());
        EXPECT_EQ(reportsOf(*driver, 8449), static_cast<size_t>(attempt - 1));
    }
    EXPECT_EQ(reportsOf(*driver, 12814), 1u);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofOffline);
    EXPECT_EQ(instance().States().get_RunState(), kRunStateOffline);
}

TEST_F(LinkSupervisionTest, ReadbacksStoppingDuringARunCloseTheFilesGoOfflineAndReconnect) {
    start();
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(connected());
    EXPECT_EQ(driver->lastRunState(), kRunStatePowerOn);
    EXPECT_TRUE(instance().LinkUp());
    for (const int32_t state : {kTofReady, kTofPreparing, kTofWaiting, kTofRun})
        ASSERT_TRUE(instance().UpdateRunStates(state));
    ASSERT_EQ(instance().PrepareISTD(), S_OK);
    ASSERT_TRUE(instance().QTofISTD()->DataFilesOpen());
    instance().SetDataFilesOpen(true);
    driver->clear();

    advance(kWatchdogMs + 1);
    // The link fault is the last thing the worker reports of the drop.
    ASSERT_TRUE(eventually([&] {
        return instance().GetInstrumentRunState() == kTofOffline && reportsOf(*driver, 12814) == 1;
    }));
    EXPECT_EQ(dataWrites->count("CloseDataWriting"), 1u);
    EXPECT_EQ(driver->lastRunState(), kRunStateOffline);
    EXPECT_EQ(driver->notificationsAt("REG[ACTUAL].OBJ[1].NDR[RAWDATASTATE]").size(), 1u);
    EXPECT_EQ(reportsOf(*driver, 8449), 1u);
    EXPECT_EQ(reportsOf(*driver, 12814), 1u);
    EXPECT_FALSE(instance().LinkUp());
    EXPECT_EQ(link->closes(), 1);
    EXPECT_EQ(link->opens(), 1);

    // The drop re-arms the watchdog after its reports: a clock moved before
    // the worker's pass has ended would move the new deadline with it.
    workerPasses();
    advance(kWatchdogMs + 1);
    ASSERT_TRUE(connected());
    EXPECT_EQ(link->opens(), 2);
    EXPECT_EQ(driver->lastRunState(), kRunStatePowerOn);
}

TEST_F(LinkSupervisionTest, ReadbacksAndSpectraKeepTheLink) {
    start();
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(connected());
    advance(kWatchdogMs - 10);
    instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
    workerPasses();
    advance(kWatchdogMs - 10);
    CWrapperAtom* spectrum =
        instance().SpectrumPool()->GetSpectralAtom(kBlockPairWords, 4, 0, 0, 0, 0, 1, 0.0, 0.0);
    ASSERT_NE(spectrum, nullptr);
    instance().AppendIncoming(spectrum);
    workerPasses();
    advance(kWatchdogMs - 10);
    workerPasses();
    EXPECT_EQ(reportsOf(*driver, 8449), 0u);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofConnecting);
    EXPECT_EQ(link->opens(), 1);
}

TEST_F(LinkSupervisionTest, OfflineTwiceStaysOfflineNotifiesNothingAndNeverReconnects) {
    start();
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(connected());
    ASSERT_EQ(instance().GoOffline(), S_OK);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofOff);
    EXPECT_EQ(driver->lastRunState(), kRunStatePowerOff);
    EXPECT_EQ(reportsOf(*driver, 12814), 0u);
    EXPECT_EQ(link->closes(), 1);
    driver->clear();

    ASSERT_EQ(instance().GoOffline(), S_OK);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofOff);
    for (int i = 0; i < 3; ++i) {
        advance(kWatchdogMs + 1);
        workerPasses();
    }
    EXPECT_EQ(instance().KeelboardTimeout(), 0);
    EXPECT_TRUE(driver->notifications().empty());
    EXPECT_TRUE(driver->reports().empty());
    EXPECT_EQ(link->opens(), 1);

    // The operator's Online starts supervision again.
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(connected());
    EXPECT_EQ(link->opens(), 2);
}

TEST_F(LinkSupervisionTest, AFatalFaultDisconnectsAndTheWatchdogReconnects) {
    start();
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(connected());
    ASSERT_EQ(instance().DisconnectKeelboard(kTofOffline), S_OK);
    EXPECT_EQ(reportsOf(*driver, 12814), 1u);
    EXPECT_EQ(instance().States().ControlBits() & kControlUndetermined, kControlUndetermined);
    advance(kWatchdogMs + 1);
    ASSERT_TRUE(connected());
    EXPECT_EQ(link->opens(), 2);
    // A failing attempt after a success is reported again.
    link->setOpenResult(0);
    ASSERT_EQ(instance().DisconnectKeelboard(kTofOffline), S_OK);
    EXPECT_EQ(reportsOf(*driver, 12814), 2u);
    advance(kWatchdogMs + 1);
    ASSERT_TRUE(eventually([&] { return link->opens() == 3; }));
    ASSERT_TRUE(attemptEnded());
    EXPECT_EQ(reportsOf(*driver, 12814), 3u);
}

// A Standby asked while offline (the method's ion source not yet the
// configured one) sets StandingBy without leaving OFFLINE; the connection
// must not keep it, or the first readbacks leave the control state alone
// and nothing takes the link from CONNECTING to STANDBY.
TEST_F(LinkSupervisionTest, AStandbyAskedOfflineLeavesTheControlStateToTheReadbacks) {
    start();
    instance().States().SetControlBit(kControlUndetermined, 0);
    instance().States().SetControlBit(kControlStandingBy, 1);
    ASSERT_EQ(instance().States().get_ControlState(), ACQ_StandingBy);
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(connected());
    EXPECT_EQ(instance().States().get_ControlState(), ACQ_Undetermined);
}

// ------------------------------------------------------------- wrap rule

struct WrapCase {
    const char* name;
    uint64_t restartAt; // process clock, ms (the tick count is its low 32 bits)
    uint64_t checkAt;
    int32_t passed;
};

class WatchdogWrapTest : public DataInstanceTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WatchdogWrapTest, PassesOnlyThirtySecondsAfterTheRestart) {
    ManualClock clock(GetParam().restartAt);
    ScopedClock scoped(clock);
    // No worker: only the watchdog's own arithmetic runs.
    instance().SetCommDrv(std::make_shared<RecordingCommDrv>());
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    clock.set(GetParam().restartAt);
    instance().RestartWatchdog();
    clock.set(GetParam().checkAt);
    EXPECT_EQ(instance().KeelboardTimeout(), GetParam().passed);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, WatchdogWrapTest,
    ::testing::Values(
        WrapCase{"JustBefore", 1000, 1000 + kWatchdogMs, 0},
        WrapCase{"JustAfter", 1000, 1000 + kWatchdogMs + 1, 1},
        WrapCase{"DeadlineBeyondTheWrapBeforeIt", kWrap - 10000, kWrap - 1, 0},
        WrapCase{"DeadlineBeyondTheWrapAtTheWrap", kWrap - 10000, kWrap + 5000, 0},
        WrapCase{"DeadlineBeyondTheWrapPassed", kWrap - 10000, kWrap + 20001, 1},
        WrapCase{"DeadlineBeforeTheWrapPassedBeforeIt", kWrap - 40000, kWrap - 9999, 1},
        // Checked only after the counter wrapped past it: still passed.
        WrapCase{"DeadlineBeforeTheWrapPassedAfterIt", kWrap - 40000, kWrap + 100, 1},
        WrapCase{"SecondTurnOfTheCounter", 3 * kWrap + 500, 3 * kWrap + 500 + kWatchdogMs + 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkSupervisionTest, ATickWrapBetweenTwoReadbacksDoesNotFire) {
    clock.set(kWrap - 10000);
    start();
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(connected());
    advance(5000);
    instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
    workerPasses();
    advance(25000); // past the wrap, 25 s after the readback
    workerPasses();
    EXPECT_EQ(reportsOf(*driver, 8449), 0u);
    advance(5001);
    ASSERT_TRUE(eventually([&] { return reportsOf(*driver, 8449) == 1; }));
}

// -------------------------------------------------- parameter acknowledgement

TEST_F(DataInstanceTest, AResponseTooShortForItsSequenceAcknowledgesNothing) {
    FakeDriverObject& driver = addDriver();
    ASSERT_EQ(driver.addResult(), S_OK);
    auto comm = std::make_shared<RecordingCommDrv>();
    instance().SetCommDrv(comm);
    instance().SetLinkUp(true);
    ASSERT_TRUE(instance().UpdateRunStates(kTofConnecting));
    instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
    ASSERT_TRUE(comm->waitFor(
        [](const RecordingCommDrv& c) { return c.count("SendSlicerRunTimes") == 1; }, 5000));
    auto request = std::make_unique<ParameterOut>();
    request->m_ParameterOutType = kParameterOutSegment0;
    instance().QueueRequest(std::move(request));
    ASSERT_TRUE(eventually([&] { return instance().ParameterBusy(); }));
    const int32_t sequence = instance().Sequence();

    RecordingOwner owner;
    // Word 54 carries the sequence where the response holds it.
    auto response = [&](uint32_t length) {
        Words atom(kParmAtomWords, 0);
        atom[CAtom::ulLen] = length;
        atom[CAtom::ulType] = eTypeParameterResponse;
        atom[kParmSetpointWord + e_extra_valve3] =
            std::bit_cast<uint32_t>(static_cast<float>(sequence));
        return ProcessTypeParameterResponse(atom.data(), owner);
    };
    const int32_t before = instance().DrainedAtoms();
    instance().AppendIncoming(response(kParmSetpointWord + e_extra_valve3));
    ASSERT_TRUE(eventually([&] { return instance().DrainedAtoms() > before; }));
    EXPECT_TRUE(instance().ParameterBusy());
    EXPECT_EQ(instance().Sequence(), sequence);

    instance().AppendIncoming(response(kParmSetpointWord + e_extra_valve3 + 1));
    EXPECT_TRUE(eventually([&] { return instance().Sequence() != sequence; }));
    EXPECT_TRUE(eventually([&] { return !instance().ParameterBusy(); }));
}
