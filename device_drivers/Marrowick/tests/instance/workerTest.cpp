// The worker TOFProcess, its request queues and the spectrum pool.
#include <bit>
#include <chrono>
#include <thread>

#include "RecordingSignalBuffer.h"
#include "tests/dataInstanceFixture.h"
#include "tickCount.h"
#include "traceLibrary.h"

namespace {

std::unique_ptr<ParameterOut> request(int32_t type, int32_t value = 0, int32_t argument = 0) {
    auto r = std::make_unique<ParameterOut>();
    r->m_ParameterOutType = type;
    r->m_nValue = value;
    r->m_nArgument = argument;
    return r;
}

// The firmware's echo of a parameter atom: block word 54 holds its sequence.
std::unique_ptr<CWrapperAtom> echo(float sequence) {
    auto wrapper = std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1);
    wrapper->m_blocks[e_extra_valve3] = std::bit_cast<uint32_t>(sequence);
    return wrapper;
}

float sequenceOf(const std::vector<uint32_t>& atom) {
    return std::bit_cast<float>(atom.at(kParmSetpointWord + e_extra_valve3));
}

} // namespace

class WorkerTest : public DataInstanceTest {
  protected:
    // A registered driver object, the recording link up and the first
    // readbacks taken, so that the worker sends.
    void connect() {
        driver = &addDriver();
        ASSERT_EQ(driver->addResult(), S_OK);
        instance().SetCommDrv(comm);
        instance().SetLinkUp(true);
        ASSERT_TRUE(instance().UpdateRunStates(kTofConnecting));
        instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
        ASSERT_TRUE(eventually([&] { return comm->count("SendSlicerRunTimes") == 1; }));
    }
    size_t sent() const { return comm->count("SendAtom"); }

    std::shared_ptr<RecordingCommDrv> comm = std::make_shared<RecordingCommDrv>();
    FakeDriverObject* driver = nullptr;
};

TEST(SpectrumPoolTest, AFullPoolAnswersNullAndLeavesTheLockFree) {
    CriticalSection lock;
    CArrayOfSpectralAtom pool(kSpectrumPoolSlots, lock);
    pool.UpdateNumberOfDataPoints(16);
    for (int i = 0; i < kSpectrumPoolSlots; ++i)
        ASSERT_NE(pool.GetSpectralAtom(kBlockPairWords, 16, 0, 0, i, 0, 0, 1.0, 2.0), nullptr);
    EXPECT_EQ(pool.GetSpectralAtom(kBlockPairWords, 16, 0, 0, 0, 0, 0, 1.0, 2.0), nullptr);
    bool free = false;
    std::thread other([&] {
        free = lock.tryEnter();
        if (free)
            lock.leave();
    });
    other.join();
    EXPECT_TRUE(free);
    EXPECT_EQ(pool.InUse(), kSpectrumPoolSlots);
}

TEST(SpectrumPoolTest, ReusesAnIdleWrapperAndStampsIt) {
    CriticalSection lock;
    CArrayOfSpectralAtom pool(4, lock);
    pool.UpdateNumberOfDataPoints(100);
    CWrapperAtom* first = pool.GetSpectralAtom(kBlockPairWords, 50, 1, 2, 3, 4, 5, 6.0, 7.0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_payload.size(), 100u); // the pool's size when larger
    EXPECT_EQ(first->m_dStart, 0.0);          // a new wrapper starts at 0
    ASSERT_EQ(pool.ReleaseSpectralAtom(first), S_OK);
    CWrapperAtom* again = pool.GetSpectralAtom(kBlockPairWords, 80, 8, 9, 10, 11, 12, 13.0, 14.0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->m_nTimeSegment, 8);
    EXPECT_EQ(again->m_nScanSegment, 9);
    EXPECT_EQ(again->m_nCurrentTimeMs, 10);
    EXPECT_EQ(again->m_dStart, 13.0);
    EXPECT_EQ(again->m_nPoints, 80);
    CWrapperAtom stranger(ATOMTYPE_SPECTRUM, 1);
    EXPECT_EQ(pool.ReleaseSpectralAtom(&stranger), E_FAIL);
}

TEST(SpectrumPoolTest, ASizeChangeReplacesIdleWrappersNowAndBusyOnesOnReturn) {
    CriticalSection lock;
    CArrayOfSpectralAtom pool(4, lock);
    pool.UpdateNumberOfDataPoints(10);
    CWrapperAtom* busy = pool.GetSpectralAtom(kBlockPairWords, 10, 0, 0, 0, 0, 0, 0, 0);
    CWrapperAtom* idle = pool.GetSpectralAtom(kBlockPairWords, 10, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(pool.ReleaseSpectralAtom(idle), S_OK);
    EXPECT_EQ(pool.Allocated(), 2);
    pool.UpdateNumberOfDataPoints(20);
    EXPECT_EQ(pool.Allocated(), 1); // the idle one is gone
    EXPECT_EQ(busy->m_payload.size(), 10u);
    ASSERT_EQ(pool.ReleaseSpectralAtom(busy), S_OK);
    EXPECT_EQ(pool.Allocated(), 0);
    CWrapperAtom* fresh = pool.GetSpectralAtom(kBlockPairWords, 20, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(fresh->m_payload.size(), 20u);
}

TEST(ParameterOutTest, SequenceNumbersWrapAt16384) {
    EXPECT_EQ(CParameterOut::nextSequence(16384), 1);
    EXPECT_EQ(CParameterOut::nextSequence(16383), 0);
    EXPECT_EQ(CParameterOut::nextSequence(0), 1);
    EXPECT_EQ(CParameterOut{}.m_nSequence, 16384);
}

TEST_F(WorkerTest, OneParameterAtomAtATimeUntilItsSequenceComesBack) {
    connect();
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().QueueRequest(request(kParameterOutSegment0, 0));
        instance().QueueRequest(request(kParameterOutCommand, 0, 2));
    }
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    const auto first = comm->atoms().at(0);
    EXPECT_EQ(first.size(), kDriverAtomWords);
    EXPECT_EQ(first[0], kDriverAtomWords);
    EXPECT_EQ(first[1], 800u);
    EXPECT_EQ(sequenceOf(first), 16384.0f);
    EXPECT_TRUE(instance().ParameterBusy());
    EXPECT_EQ(instance().PreUpdateCount(), 1u);
    // Busy: the command waits although the worker passes.
    instance().WakeWorker();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(comm->count("SendCommand"), 0u);
    // Another number is only a readback.
    instance().AppendIncoming(echo(5.0f));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(instance().ParameterBusy());
    instance().AppendIncoming(echo(16384.0f));
    ASSERT_TRUE(eventually([&] { return comm->count("SendCommand") == 1; }));
    EXPECT_FALSE(instance().ParameterBusy());
    EXPECT_EQ(instance().Sequence(), 1);
    EXPECT_EQ(instance().PreUpdateCount(), 0u);
    instance().QueueRequest(request(kParameterOutSegment0, 0));
    ASSERT_TRUE(eventually([&] { return sent() == 2; }));
    EXPECT_EQ(sequenceOf(comm->atoms().at(1)), 1.0f);
}

TEST_F(WorkerTest, AnUnacknowledgedAtomTimesOutAfterFiveSeconds) {
    ManualClock& clock = manualClock(5'000'000);
    connect();
    instance().QueueRequest(request(kParameterOutSegment0, 0));
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    instance().QueueRequest(request(kParameterOutSegment0, 0));
    clock.advance(kParameterAckTimeoutMs - 1);
    instance().WakeWorker();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(instance().ParameterBusy());
    clock.advance(1);
    instance().WakeWorker();
    ASSERT_TRUE(eventually([&] { return sent() == 2; }));
    EXPECT_EQ(instance().PreUpdateCount(), 1u);
    // The number was never acknowledged: the next atom carries it again.
    EXPECT_EQ(sequenceOf(comm->atoms().at(1)), 16384.0f);
}

TEST_F(WorkerTest, DisableParametersAccountsAtomsWithoutSendingThem) {
    ManualClock& clock = manualClock(7'000'000);
    writeConfig({"DisableParameters=1"});
    connect();
    instance().QueueRequest(request(kParameterOutSegment0, 0));
    ASSERT_TRUE(eventually([&] { return instance().ParameterBusy(); }));
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(instance().PreUpdateCount(), 1u);
    clock.advance(kParameterAckTimeoutMs);
    instance().WakeWorker();
    ASSERT_TRUE(eventually([&] { return !instance().ParameterBusy(); }));
    EXPECT_EQ(instance().PreUpdateCount(), 0u);
    EXPECT_EQ(sent(), 0u);
}

TEST_F(WorkerTest, RequestsOfTheSameSegmentCoalesceIntoOneAtom) {
    connect();
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().QueueRequest(request(kParameterOutSegment0, 0));
        instance().QueueRequest(request(kParameterOutMethodChange, 0));
        instance().QueueRequest(request(kParameterOutDDECommand, 0));
        instance().QueueRequest(request(kParameterOutSegmentChange, 0));
        instance().QueueRequest(request(kParameterOutSegment0, 1));
    }
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    // The one atom is the method's block of segment 0 (one data range).
    ASSERT_EQ(comm->atoms().size(), 1u);
    EXPECT_EQ(comm->atoms()[0].at(kParmSetpointWord + e_numberOfDataRanges), 1u);
    EXPECT_EQ(instance().OutgoingCount(), 1u); // segment 1 waits for the acknowledgement
    EXPECT_EQ(comm->count("SendDDECmd"), 0u);
}

TEST_F(WorkerTest, ACoalescedAtomKeepsItsSegmentsRunTimeAndPeriodTag) {
    connect();
    int32_t ts = -1;
    ASSERT_EQ(methodObjects.last()->InsertTimeSegment(2.0, &ts), S_OK);
    ASSERT_EQ(ts, 1);
    instance().SetDataFilesOpen(true);
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().QueueRequest(request(kParameterOutSegment0, 1));
        instance().QueueRequest(request(kParameterOutMethodChange, 1));
    }
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    const std::vector<uint32_t> atom = comm->atoms().at(0);
    EXPECT_EQ(std::bit_cast<float>(atom.at(kParmSetpointWord + e_runRetentionTime)), 120.0f);
    EXPECT_EQ(atom.at(kParmSetpointWord + e_period_tag), 1u);
    EXPECT_EQ(instance().OutgoingCount(), 0u);
}

TEST_F(WorkerTest, ATuneProfileRequestGoesWithItsDataRangeInSamplingBins) {
    connect();
    instance().SetMassToTime([](int32_t, double mz, double* timeNs) {
        *timeNs = mz == 100.0 ? 8000.5 : 30001.2;
        return S_OK;
    });
    auto r = request(kParameterOutTuneProfile);
    const double values[5] = {500.0, 5.0, 2.0, 100.0, 1700.0};
    std::copy(std::begin(values), std::end(values), r->m_dValues);
    r->m_nCount = 3;
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().QueueRequest(std::move(r));
    }
    ASSERT_TRUE(eventually([&] { return comm->count("SendTuneProfile") == 1; }));
    EXPECT_EQ(comm->calls().back(), "SendTuneProfile(100,1700,8000.5,30001.2)");
}

TEST_F(WorkerTest, OfTwoQueuedDataDependentSetupsOnlyTheLastIsSent) {
    connect();
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().QueueRequest(request(kParameterOutDDESetup, 0));
        instance().QueueRequest(request(kParameterOutDDESetup, 0));
        instance().QueueRequest(request(kParameterOutCommand, 0, 3));
    }
    ASSERT_TRUE(eventually([&] { return comm->count("SendCommand") == 1; }));
    EXPECT_EQ(comm->count("DoDDEAtom"), 1u);
}

TEST_F(WorkerTest, ContinueIsSentOnlyAfterASuccessfulSetup) {
    connect();
    instance().QueueRequest(request(kParameterOutDDECommand, 1));
    instance().QueueRequest(request(kParameterOutCommand, 0, 3));
    ASSERT_TRUE(eventually([&] { return comm->count("SendCommand") == 1; }));
    EXPECT_EQ(comm->count("SendDDECmd"), 0u);
    instance().QueueRequest(request(kParameterOutDDESetup, 0));
    instance().QueueRequest(request(kParameterOutDDECommand, 1));
    ASSERT_TRUE(eventually([&] { return comm->count("SendDDECmd") == 1; }));
    EXPECT_EQ(comm->calls().back(), "SendDDECmd(1)");
}

TEST_F(WorkerTest, GuardFailuresDropTheRequestWithATrace) {
    TraceCapture trace("all");
    connect();
    instance().SetLinkUp(false);
    instance().QueueRequest(request(kParameterOutCommand, 0, 2));
    ASSERT_TRUE(eventually([&] { return instance().OutgoingCount() == 0; }));
    EXPECT_TRUE(eventually(
        [&] { return trace.text().find("Request of type 4 dropped") != std::string::npos; }));
    EXPECT_EQ(comm->count("SendCommand"), 0u);
}

// A method loaded while the link connects puts the standby control state
// before the first data arrive: those data are still the first of the link,
// so the worker stops dropping requests and asks for the slicer run times.
TEST_F(WorkerTest, FirstDataAfterAControlStateSetWhileConnectingOpenTheRequestGuard) {
    TraceCapture trace("all");
    driver = &addDriver();
    ASSERT_EQ(driver->addResult(), S_OK);
    instance().SetCommDrv(comm);
    instance().SetLinkUp(true);
    ASSERT_TRUE(instance().UpdateRunStates(kTofConnecting));
    ASSERT_TRUE(instance().UpdateRunStates(kTofStandby));
    instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
    ASSERT_TRUE(eventually([&] { return comm->count("SendSlicerRunTimes") == 1; }));
    instance().QueueRequest(request(kParameterOutCommand, 0, 2));
    ASSERT_TRUE(eventually([&] { return comm->count("SendCommand") == 1; }));
    EXPECT_EQ(trace.text().find("dropped: link 1, awaiting 1"), std::string::npos);
}

// Data that arrive after the link went down again are not taken as the
// first of a new connection.
TEST_F(WorkerTest, DataAfterTheLinkWentOfflineAreNotTheFirstOfAConnection) {
    TraceCapture trace("all");
    driver = &addDriver();
    ASSERT_EQ(driver->addResult(), S_OK);
    instance().SetCommDrv(comm);
    instance().SetLinkUp(true);
    ASSERT_TRUE(instance().UpdateRunStates(kTofConnecting));
    ASSERT_TRUE(instance().UpdateRunStates(kTofOffline));
    instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
    ASSERT_TRUE(
        eventually([&] { return trace.text().find("ATOMTYPE_GENERIC") != std::string::npos; }));
    EXPECT_EQ(comm->count("SendSlicerRunTimes"), 0u);
}

TEST_F(WorkerTest, FaultHoldHoldsParametersBackButLetsCommandsThrough) {
    ManualClock& clock = manualClock(9'000'000);
    connect();
    auto notReady = std::make_unique<CWrapperAtom>(ATOMTYPE_SPECTRUM, 1);
    notReady->m_blocks[kReadbackOffset + e_run_state] = kFirmwareNotReady;
    ASSERT_EQ(instance().Faults(instance().ControlBlockCopy(), *notReady), S_OK);
    ASSERT_TRUE(instance().FaultHold());
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofStandby); // standby while held
    instance().QueueRequest(request(kParameterOutSegment0, 0));
    // Standby sends every segment again: the commands among them go out, the rest is held.
    ASSERT_TRUE(eventually([&] {
        instance().WakeWorker();
        return instance().OutgoingCount() == 0;
    }));
    EXPECT_EQ(sent(), 0u);
    const size_t commands = comm->count("SendCommand");
    // Recovery every 10 s while held.
    for (int round = 1; round <= 2; ++round) {
        clock.advance(kFaultRecoveryMs);
        instance().Faults(instance().ControlBlockCopy(), *notReady);
        ASSERT_TRUE(eventually([&] { return comm->count("SendCommand") == commands + round; }));
        EXPECT_EQ(comm->calls().back(), "SendCommand(8)");
        instance().Faults(instance().ControlBlockCopy(), *notReady); // the timer starts again
    }
}

TEST_F(WorkerTest, BadEntriesAreReportedAndDroppedWithoutLosingOthers) {
    connect();
    driver->clear();
    CWrapperAtom stranger(ATOMTYPE_SPECTRUM, 4); // not the pool's: never freed by the worker
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().AppendIncoming(static_cast<CWrapperAtom*>(nullptr));
        instance().AppendIncoming(&stranger);
        instance().QueueRequest(request(42));
        instance().QueueRequest(request(kParameterOutCommand, 0, 6));
    }
    ASSERT_TRUE(eventually([&] { return comm->count("SendCommand") == 1; }));
    ASSERT_TRUE(eventually([&] { return reportsOf(*driver, 8204) == 3; }));
    EXPECT_EQ(comm->calls().back(), "SendCommand(6)");
}

TEST_F(WorkerTest, TheAtomCarriesRetentionTimeAndPeriodTag) {
    connect();
    int32_t ts = -1;
    ASSERT_EQ(instance().Setpoints()->InsertTimeSegment(2.0, &ts), S_OK);
    ASSERT_EQ(ts, 1);
    instance().QueueRequest(request(kParameterOutSegment1, 1));
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    const auto atom = comm->atoms().at(0);
    EXPECT_EQ(std::bit_cast<float>(atom[kParmSetpointWord + e_runRetentionTime]), 120.0f);
    EXPECT_EQ(atom[kParmSetpointWord + e_period_tag], 1u);
    instance().AppendIncoming(echo(16384.0f));
    instance().QueueRequest(request(kParameterOutSegment0, 0));
    ASSERT_TRUE(eventually([&] { return sent() == 2; }));
    const auto current = comm->atoms().at(1);
    EXPECT_EQ(std::bit_cast<float>(current[kParmSetpointWord + e_runRetentionTime]), 0.0f);
    EXPECT_EQ(current[kParmSetpointWord + e_period_tag], 0u);
    // Segment 0 switches the temperature check on (NoTemp is 0).
    EXPECT_TRUE(instance().States().IsNotReady(kNotReadyTemperature));
}

TEST_F(WorkerTest, DuringARunANearNextSegmentIsDelayedAndTheCurrentDropped) {
    connect();
    for (const int32_t state : {kTofReady, kTofPreparing, kTofWaiting, kTofRun})
        ASSERT_TRUE(instance().UpdateRunStates(state));
    int32_t ts = -1;
    ASSERT_EQ(instance().Setpoints()->InsertTimeSegment(1.0, &ts), S_OK);
    instance().SetLastMSRetentionTime(50.0f); // the next segment starts 10 s later
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().QueueRequest(request(kParameterOutSegmentChange, 0));
        instance().QueueRequest(request(kParameterOutSegmentChange, 1));
        instance().QueueRequest(request(kParameterOutCommand, 0, 4));
    }
    ASSERT_TRUE(eventually([&] { return comm->count("SendCommand") == 1; }));
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(instance().DelayedCount(), 1u);
}

TEST_F(WorkerTest, TheIsolationTableIsSentOncePerPolarity) {
    connect();
    for (int i = 0; i < 2; ++i)
        instance().QueueRequest(request(kParameterOutIsolationWidths));
    instance().QueueRequest(request(kParameterOutCommand, 0, 1));
    ASSERT_TRUE(eventually([&] { return comm->count("SendCommand") == 2; }));
    EXPECT_EQ(comm->count("SendIsolationWidthTable"), 1u);
    EXPECT_EQ(comm->calls().front().rfind("SendSlicerRunTimes", 0), 0u);
}

TEST_F(WorkerTest, ChromatogramEventsReachTheSignalBufferAndItsFailuresAreReported) {
    connect();
    auto record = std::make_shared<CallRecord>();
    instance().SetSignalBuffer(std::make_unique<RecordingSignalBuffer>(record));
    record->setResult("DeleteChromatogram", E_FAIL);
    driver->clear();
    auto event = [](int32_t kind, int32_t slot) {
        auto wrapper = std::make_unique<CWrapperAtom>(kind, 1);
        wrapper->m_payload[0] = slot;
        return wrapper;
    };
    instance().AppendIncoming(event(ATOMTYPE_CHROMATOGRAM, -1));
    instance().AppendIncoming(event(ATOMTYPE_CHROMATOGRAM, 2));
    instance().AppendIncoming(event(ATOMTYPE_ADDCHROMATOGRAM, 3));
    instance().AppendIncoming(event(ATOMTYPE_DELETECHROMATOGRAM, 4));
    ASSERT_TRUE(eventually([&] { return record->count("DeleteChromatogram") == 1; }));
    EXPECT_EQ(record->calls(),
              (std::vector<std::string>{"UpdateAllChromatograms()", "UpdateNewChromatogram(2)",
                                        "UpdateNewChromatogram(3)", "DeleteChromatogram(4)"}));
    EXPECT_TRUE(eventually([&] { return reportsOf(*driver, 8207) == 1; }));
    // Standby stops the signal run and drops its spectra.
    ASSERT_TRUE(instance().UpdateRunStates(kTofStandby));
    EXPECT_EQ(record->count("StopRun"), 1u);
    EXPECT_EQ(record->count("ClearSpectra"), 1u);
}

TEST_F(WorkerTest, AnUnchangedSequenceWordLeavesTheQueueBusy) {
    connect();
    instance().QueueRequest(request(kParameterOutSegment0, 0));
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    const float first = sequenceOf(comm->atoms().back());
    instance().AppendIncoming(echo(first));
    ASSERT_TRUE(eventually([&] { return !instance().ParameterBusy(); }));

    instance().QueueRequest(request(kParameterOutSegment0, 0));
    ASSERT_TRUE(eventually([&] { return sent() == 2; }));
    ASSERT_TRUE(instance().ParameterBusy());
    ASSERT_EQ(instance().UpdateParameterAtom(first), S_OK); // word 54 as stored
    EXPECT_TRUE(instance().ParameterBusy());
    EXPECT_EQ(instance().PreUpdateCount(), 1u);
    ASSERT_EQ(instance().UpdateParameterAtom(sequenceOf(comm->atoms().back())), S_OK);
    EXPECT_FALSE(instance().ParameterBusy());
    EXPECT_EQ(instance().PreUpdateCount(), 0u);
}
