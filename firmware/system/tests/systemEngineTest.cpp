// The system engine in process, against the emulated instrument's register
// memory: run states from NOT READY to RUNNING and back, the publishing of
// faults, polling, suspend and resume, and the calibration watchdog.
#include <gtest/gtest.h>

#include "acquisitionControl.h"
#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "faults.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "systemTestSupport.h"
#include "trace.h"
#include "vacuum.h"

namespace systemEngineTest {

// A healthy instrument after start-up, the first poll and a fault recovery:
// the rounds before the first poll saw no vacuum and raised fault 69.
class ReadyInstrument : public ::testing::Test {
  protected:
    void SetUp() override {
        h.start();
        h.tick();
        ASSERT_EQ(getRunState(), kRunStateNotReady);
        ASSERT_TRUE(publishedFault(kFaultInsufficientHighVacuum));
        h.command(kCommandRecover);
        ASSERT_TRUE(h.tickUntilRunState(kRunStateReady, 3));
    }
    EngineHarness h;
};

TEST_F(ReadyInstrument, StartRunsOnlyOnTheBoardsApgStartAndStopReturnsToReady) {
    h.command(kCommandStart);
    EXPECT_EQ(getRunState(), kRunStateReady) << "RUNNING comes only from the APG START status";
    h.apgStatus(kApgStart);
    EXPECT_EQ(getRunState(), kRunStateRunning);
    const int ignored = traceLinesWith("System is ALREADY RUNNING.  Command ignored.");
    h.apgStatus(kApgStart);
    EXPECT_EQ(traceLinesWith("System is ALREADY RUNNING.  Command ignored."), ignored + 1);
    h.command(kCommandStop);
    EXPECT_EQ(getRunState(), kRunStateReady);
}

TEST_F(ReadyInstrument, ArmedStartWaitsForTheBoardAndShutdownEndsTheRun) {
    h.command(kCommandArm);
    EXPECT_EQ(getRunState(), kRunStateArmed);
    h.command(kCommandStart);
    EXPECT_EQ(getRunState(), kRunStateArmed);
    h.apgStatus(kApgStart);
    EXPECT_EQ(getRunState(), kRunStateRunning);
    h.apgStatus(kApgShutdown);
    EXPECT_EQ(getRunState(), kRunStateReady);
}

TEST_F(ReadyInstrument, StopInReadyOnlyMarksTheStopTime) {
    const int stops = traceLinesWith("Stop recieved");
    h.command(kCommandStop);
    EXPECT_EQ(getRunState(), kRunStateReady);
    EXPECT_EQ(traceLinesWith("Stop recieved"), stops);
}

TEST_F(ReadyInstrument, FaultWhileReadyIsATransitionAndAFurtherOneAFaultChange) {
    const int transitions = traceLinesWith("Instrument run state transition:");
    h.bus().poke(1024, 1u << 5); // mainboard 1 status: lens 2 DC fault (101)
    h.tick();
    EXPECT_EQ(getRunState(), kRunStateNotReady);
    EXPECT_TRUE(publishedFault(101));
    EXPECT_EQ(traceLinesWith("Instrument run state transition:"), transitions + 1);

    const int changes = traceLinesWith("Fault state change...publishing new status");
    h.bus().poke(1025, 1u << 0); // APCI heater timeout (128)
    h.tick();
    EXPECT_TRUE(publishedFault(128));
    EXPECT_EQ(traceLinesWith("Fault state change...publishing new status"), changes + 1);
    EXPECT_EQ(traceLinesWith("Instrument run state transition:"), transitions + 1);

    // A status bit outside the mainboard mask is no fault.
    h.bus().poke(1024, 1u << 14); // fault 110 is not enabled by 0x828FBFFF
    h.bus().poke(1025, 0);
    h.tick();
    EXPECT_TRUE(h.tickUntilRunState(kRunStateReady, 3));
    EXPECT_FALSE(publishedFault(110));
}

TEST(SystemEngine, NoSecondPollLeavesBeforeTheFirstIsAnswered) {
    EngineHarness h(BusPreset::zero);
    h.start();
    h.setAnswering(false);
    h.clearSent();
    h.ticks(3);
    EXPECT_EQ(h.sentWithTag(kTagStatusPoll), 1);
    // The console's tick (source 3) never polls but runs an evaluation round.
    uint32_t* tickle = makeCommandAtom(kCommandTick);
    const int rounds = traceLinesWith("Insufficient high vacuum");
    h.serve(tickle);
    EXPECT_EQ(h.sentWithTag(kTagStatusPoll), 1);
    EXPECT_GE(traceLinesWith("Insufficient high vacuum"), rounds);
    EXPECT_EQ(h.state().systemEngineInternalState, 1);
}

TEST(SystemEngine, AllZeroMemoryStaysNotReadyWithThePresenceFault) {
    EngineHarness h(BusPreset::zero);
    h.start();
    h.ticks(3);
    h.command(kCommandRecover);
    h.ticks(3);
    EXPECT_EQ(getRunState(), kRunStateNotReady);
    // The acquisition board's version reads 0: not responding (unrecoverable).
    EXPECT_TRUE(publishedFault(kFaultAcqBoardNotResponding));
    EXPECT_TRUE(publishedFault(kFaultInsufficientHighVacuum));
    // The scratch registers read back what was written: both mainboards answer.
    EXPECT_FALSE(publishedFault(kFaultMainboard1NotResponding));
    EXPECT_FALSE(publishedFault(kFaultMainboard2NotResponding));
    EXPECT_NE(h.state().currentVacuumState, kVacuumPumpedDown);
}

TEST(SystemEngine, NeverReadyWhileAnIdentityScanRuns) {
    EngineHarness h;
    h.start();
    h.tick();
    h.setAnswering(false); // the scan's first atom stays unanswered
    h.state().bootTime -= kFirstIdentityScanSeconds;
    h.command(kCommandRecover);
    ASSERT_EQ(h.state().ibScanInProgress, 1);
    h.answerHeldButIdentityMemory();
    h.ticks(2);
    EXPECT_EQ(getRunState(), kRunStateNotReady);
    EXPECT_EQ(h.state().currentVacuumState, kVacuumPumpedDown);
}

TEST(SystemEngine, SuspendTossesAtomsAndResumeOpensTheGraceWindowAndAScan) {
    EngineHarness h;
    h.start();
    h.tick();
    h.serve(makeSystemEngineSuspendAtom());
    ASSERT_FALSE(h.sent().empty());
    EXPECT_EQ(h.sent().back()[CAtom::ulType], replyType(eSystemEngineSuspend));
    h.clearSent();
    const int tossed = traceLinesWith("SUSPENDED.  Tossing incoming atom");
    h.tick();
    EXPECT_EQ(traceLinesWith("SUSPENDED.  Tossing incoming atom"), tossed + 1);
    EXPECT_TRUE(h.sent().empty());

    h.bus().poke(1154, 0x07); // the mainboard came back with its gauges off
    h.serve(makeSystemEngineResumeAtom());
    EXPECT_EQ(h.sent().back()[CAtom::ulType], replyType(eSystemEngineResume));
    EXPECT_EQ(h.state().recentMainboardReset, 1);
    h.setAnswering(false);
    h.tick();
    EXPECT_EQ(h.state().ibScanInProgress, 1);
    h.answerHeldButIdentityMemory();
    EXPECT_EQ(h.state().currentVacuumState, kVacuumPumpedDown) << "grace window after a resume";
}

TEST(SystemEngine, MissingCalibrationReplyRaisesUnrecoverableFault25) {
    EngineHarness h;
    h.start();
    atomQStruct* dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    launchCalibration(dspQ, 1);
    int pushed = 0;
    while (uint32_t* atom = takePushed(dspQ)) {
        ++pushed;
        bFree(atom);
    }
    EXPECT_EQ(pushed, 2); // acquisition disable, calibration request
    h.state().calibrationRequestTime -= kCalibrationTimeoutSeconds + 1.0;
    h.tick();
    EXPECT_TRUE(internalFaultActive(kFaultAcqBoardInternal));
    EXPECT_EQ(h.state().internalUnrecoverableFaultRegs[0] >> kFaultAcqBoardInternal & 1u, 1u);
    EXPECT_EQ(h.state().calibrationPending, 0);
    bFree(dspQ);
}

TEST(SystemEngine, RunStateLedFollowsClientsAndFlowRecovery) {
    EngineHarness h;
    h.start();
    h.clearSent();
    runStateLEDInstrumentDisconnected();
    runStateLEDNotReady();
    runStateLEDInstrumentConnected();
    runStateLEDReady();
    h.settle();
    EXPECT_EQ(h.writesTo(1165), (std::vector<uint32_t>{0x80, 0x85, 0x05, 0x00}));
}

TEST(SystemEngine, ClientLightIsWrittenOnlyWhenItChanges) {
    // Every connect and last close switches it: a burst of short connections
    // must not become a burst of bus writes.
    EngineHarness h;
    h.start();
    h.clearSent();
    for (int i = 0; i < 3; ++i) {
        runStateLEDInstrumentConnected();
        runStateLEDInstrumentDisconnected();
        runStateLEDInstrumentDisconnected();
    }
    runStateLEDInstrumentConnected();
    runStateLEDInstrumentConnected();
    h.settle();
    EXPECT_EQ(h.writesTo(1165), (std::vector<uint32_t>{0x80, 0x00, 0x80, 0x00, 0x80, 0x00}));
}

} // namespace systemEngineTest
