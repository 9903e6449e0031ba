// Run control: prepare, start, stop and abort, the run-time check of each
// spectrum, and the control-state requests, against the fake method object.
#include <algorithm>

#include "tests/requestQueueFixture.h"

class RunControlTest : public RequestQueueTest {
  protected:
    bool queued(const QueuedRequest& request) {
        const auto all = queue();
        return std::find(all.begin(), all.end(), request) != all.end();
    }
    bool reported(const std::string& text) {
        const auto all = messages();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
    // Ready, prepared, and armed as the firmware's readback will report it.
    void runUpTo(int32_t state) {
        walkTo({kTofConnecting, kTofReady});
        ASSERT_EQ(instance().PrepareRun(0), S_OK);
        ASSERT_EQ(instance().GetInstrumentRunState(), kTofPreparing);
        if (state >= kTofWaiting)
            walkTo({kTofWaiting});
        if (state >= kTofRun)
            walkTo({kTofRun});
    }
};

TEST_F(RunControlTest, PrepareFromStandbyAsksForOperateAndIsDeniedWhenReadyIsNotReached) {
    walkTo({kTofConnecting, kTofStandby});
    // Sending every segment fails, so Operate does not reach ready.
    method->failSlot(IQvlMSSetpoints::iid, 8, E_FAIL);
    EXPECT_EQ(instance().PrepareRun(0), E_ACCESSDENIED);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofStandby);
    EXPECT_FALSE(instance().RunPrepared());
}

TEST_F(RunControlTest, PrepareFromStandbyOperatesPreparesAndArmsLast) {
    walkTo({kTofConnecting, kTofStandby});
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofPreparing);
    EXPECT_TRUE(instance().RunPrepared());
    EXPECT_TRUE(instance().DataFilesOpen());
    EXPECT_EQ(queue().back(), commandRequest(3));
    EXPECT_TRUE(queued(segmentRequest(0)));
    EXPECT_TRUE(notReady(kNotReadyPreparing));
}

TEST_F(RunControlTest, PrepareWithTheSystemOnOrDisabledDoesNothing) {
    walkTo({kTofConnecting, kTofReady});
    CriticalSectionLock workerHeld(g_csGlobal);
    EXPECT_EQ(instance().PrepareRun(1), S_OK);
    instance().SetEnabled(false);
    EXPECT_EQ(instance().PrepareRun(0), S_OK);
    EXPECT_EQ(instance().StartRun(0), S_OK);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofReady);
}

TEST_F(RunControlTest, AChangedCalibrantOrLCStreamFlushesTheLines) {
    put("CDS", 0, Variant(int16_t{1}));
    walkTo({kTofConnecting, kTofReady});
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    const auto events = instance().TimeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_nKind, 1);
}

TEST_F(RunControlTest, StartOnlyFromWaitingQueuesCommandTwo) {
    runUpTo(kTofPreparing);
    EXPECT_EQ(instance().StartRun(0), E_ACCESSDENIED);
    walkTo({kTofWaiting});
    CriticalSectionLock workerHeld(g_csGlobal);
    EXPECT_EQ(instance().StartRun(1), S_OK); // a check only
    EXPECT_TRUE(instance().RunPrepared());
    EXPECT_EQ(instance().StartRun(0), S_OK);
    EXPECT_FALSE(instance().RunPrepared());
    EXPECT_EQ(queue().back(), commandRequest(2));
    EXPECT_FALSE(driver->notificationsAt("REG[ACTUAL].OBJ[1].NDR[RUNTIME]").empty());
}

TEST_F(RunControlTest, StopOutsideARunOnlyClearsTheRunActiveFlag) {
    walkTo({kTofConnecting, kTofReady});
    EXPECT_EQ(instance().StopRun(), S_OK);
    EXPECT_FALSE(instance().StopRequested());
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofReady);
}

TEST_F(RunControlTest, AStopDuringARunIsAbortedByTheWorker) {
    runUpTo(kTofPreparing);
    // The worker opens the data files while the run is being prepared.
    ASSERT_TRUE(eventually([&] { return instance().QTofISTD()->DataFilesOpen(); }));
    walkTo({kTofWaiting, kTofRun});
    EXPECT_EQ(instance().Abort(), S_OK);
    ASSERT_TRUE(eventually([&] {
        return instance().GetInstrumentRunState() == kTofReady && !instance().StopRequested() &&
               !instance().DataFilesOpen();
    }));
    EXPECT_EQ(dataWrites->count("InitializeDataWriting"), 1u);
    EXPECT_EQ(dataWrites->count("CloseDataWriting"), 1u);
}

TEST_F(RunControlTest, ASpectrumTwoSegmentsAheadEndsTheRun) {
    addSegments(2);
    runUpTo(kTofRun);
    playTheWorker();
    EXPECT_EQ(instance().CheckRunTime(1000.0, 2, 0), 1);
    EXPECT_TRUE(reported("Error- Missed timesegment. lPeriodIndex=2, currentTimeSegment=0"));
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofReady);
    EXPECT_TRUE(queued(commandRequest(4)));
    EXPECT_FALSE(instance().DataFilesOpen());
}

TEST_F(RunControlTest, SegmentsAdvanceOneAtATimeAndEarlierOnesAreReportedButKept) {
    addSegments(2);
    runUpTo(kTofRun);
    playTheWorker();
    EXPECT_EQ(instance().CheckRunTime(1000.0, 0, 0), 0);
    EXPECT_EQ(instance().CheckRunTime(2000.0, 1, 0), 0);
    EXPECT_EQ(instance().CurrentTimeSegment(), 1);
    EXPECT_EQ(instance().CheckRunTime(3000.0, 2, 0), 0);
    EXPECT_EQ(instance().CurrentTimeSegment(), 2);
    const size_t before = reportsOf(*driver, 8410);
    EXPECT_EQ(instance().CheckRunTime(3100.0, 1, 0), 0); // kept
    EXPECT_EQ(reportsOf(*driver, 8410), before + 1);
    EXPECT_EQ(instance().CheckRunTime(3200.0, 0, 0), 1); // dropped silently
    EXPECT_EQ(reportsOf(*driver, 8410), before + 1);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofRun);
}

TEST_F(RunControlTest, TheStopTimeEndsARunOnlyInStopMode0) {
    put("StopMode", 0, Variant(int16_t{1}));
    ASSERT_EQ(instance().UpdateStopTime(), S_OK);
    runUpTo(kTofRun);
    playTheWorker();
    EXPECT_EQ(instance().CheckRunTime(1e15, 0, 0), 0);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofRun);

    put("StopMode", 0, Variant(int16_t{0}));
    put("StopTime", 0, Variant(2.0));
    ASSERT_EQ(instance().UpdateStopTime(), S_OK);
    EXPECT_EQ(instance().CheckRunTime(119'999.0, 0, 1), 0);
    EXPECT_EQ(instance().CheckRunTime(120'000.0, 0, 1), 0); // only scan segment 0 ends it
    EXPECT_EQ(instance().CheckRunTime(120'000.0, 0, 0), 1);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofReady);
}

TEST_F(RunControlTest, AnUnreadableStopModeKeepsTheStopTime) {
    put("StopMode", 0, Variant(int16_t{0}));
    put("StopTime", 0, Variant(1.0));
    ASSERT_EQ(instance().UpdateStopTime(), S_OK);
    method->failSetpoint(24, "StopTime", E_FAIL);
    EXPECT_EQ(instance().UpdateStopTime(), S_OK);
    EXPECT_DOUBLE_EQ(instance().StopTimeMs(), 60'000.0);
    EXPECT_EQ(reportsOf(*driver, 8214), 1u);
}

TEST_F(RunControlTest, PumpDownWhileVentedKeepsTheControlBitsAndQueuesCommandSix) {
    walkTo({kTofConnecting, kTofStandby});
    int32_t bits;
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().States().SetControlBit(kControlVented, 1);
        bits = instance().States().ControlBits();
    }
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().PutControlState(ACQ_PumpDown), S_OK);
    EXPECT_EQ(instance().States().ControlBits(), bits);
    EXPECT_EQ(queue().front(), commandRequest(6));
    EXPECT_EQ(instance().VentPumpRequest(), 2);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofOff);
}

TEST_F(RunControlTest, ControlStatesAreRefusedWhileDataFilesAreOpen) {
    runUpTo(kTofPreparing);
    EXPECT_EQ(instance().PutControlState(ACQ_Standby), E_INVALIDARG);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofPreparing);
}

TEST_F(RunControlTest, VentQueuesCommandSevenAfterTheSegments) {
    walkTo({kTofConnecting, kTofReady});
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().PutControlState(ACQ_Vent), S_OK);
    EXPECT_EQ(queue().back(), commandRequest(7));
    EXPECT_EQ(instance().VentPumpRequest(), 1);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofOff);
}

TEST_F(RunControlTest, OperateFromStandingByTakesTheSourceTheFirmwareReports) {
    walkTo({kTofConnecting, kTofStandby});
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().States().SetControlBit(kControlStandingBy, 1);
        std::vector<uint32_t>& copy = instance().ControlBlockCopy();
        copy.assign(kBlockPairWords, 0);
        copy[kReadbackOffset + e_sprayChamberType] = 2; // APPI
    }
    // The method names the same chamber (framework code 8 is the driver's 2).
    ASSERT_EQ(method->put_SetpointValueForViewContext(method->indexOf("SprayChamType"), 0, 0, 0,
                                                      Variant(8)),
              S_OK);
    ASSERT_EQ(instance().PutControlState(ACQ_Operate), S_OK);
    EXPECT_EQ(instance().IonSourceType(), 2);
    EXPECT_EQ(reportsOf(*driver, 8692), 1u);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofReady);
    EXPECT_EQ(instance().VentPumpRequest(), 0);
}

TEST_F(RunControlTest, AnOptimisationRunSetsUpSegmentZeroAndItsRowsGoAtTheAbort) {
    {
        CriticalSectionLock lock(g_csGlobal);
        instance().m_SampleChromData.AddRow(SampleChromRow{});
    }
    playTheWorker();
    runUpTo(kTofPreparing);
    EXPECT_TRUE(queued({kParameterOutDDESetup, 0, 0}));
    instance().AbortRun();
    EXPECT_EQ(instance().m_SampleChromData.m_nRows, 0);
    EXPECT_TRUE(instance().SendAllTimeSegments());
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofReady);
}
