// Time events (delays from the configuration, expiry on incoming atoms) and
// the time segments: tables per polarity, segments the method does not
// hold, deletion of the current segment, the segment during a run.
#include "tests/requestQueueFixture.h"
#include "tickCount.h"

class TimeSegmentsTest : public RequestQueueTest {
  protected:
    // Lets the worker drain one atom (and expire the time events after it).
    void incomingAtom() {
        const int32_t before = instance().DrainedAtoms();
        instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_RESERVED, 1));
        ASSERT_TRUE(eventually([&] { return instance().DrainedAtoms() > before; }));
    }

    ManualClock& clock = manualClock(50'000);
};

TEST_F(TimeSegmentsTest, ConfiguredDelaysOutsideZeroTo1800SecondsFallBackToTheDefault) {
    struct Case {
        const char* line;
        uint32_t expectedMs;
    };
    const Case cases[] = {
        {"FlushLineDelay=1801", 30'000},
        {"FlushLineDelay=-5", 30'000},
        {"FlushLineDelay=1800", 1'800'000},
        {"FlushLineDelay=12", 12'000},
        {"FlushLineDelay=0", 0},
        {"Other=1", 30'000},
    };
    for (const Case& c : cases) {
        writeConfig({c.line});
        ASSERT_EQ(instance().UpdateTimeEvents(1), S_OK) << c.line;
        const auto events = instance().TimeEvents();
        ASSERT_EQ(events.size(), 1u) << c.line; // the earlier event of the kind is replaced
        EXPECT_EQ(events[0].m_nExpiry - GetTickCount(), c.expectedMs) << c.line;
        EXPECT_TRUE(notReady(kNotReadyFlushing));
    }
    EXPECT_EQ(instance().UpdateTimeEvents(4), E_INVALIDARG);
}

TEST_F(TimeSegmentsTest, ADelayOfZeroExpiresAtTheNextIncomingAtom) {
    writeConfig({"PolarityChangeDelay=0"});
    ASSERT_EQ(instance().UpdateTimeEvents(2), S_OK);
    EXPECT_TRUE(notReady(kNotReadyPolarity));
    incomingAtom();
    EXPECT_FALSE(notReady(kNotReadyPolarity));
    EXPECT_TRUE(instance().TimeEvents().empty());
}

TEST_F(TimeSegmentsTest, EventsExpireOnlyWhenAtomsArrive) {
    ASSERT_EQ(instance().UpdateTimeEvents(3), S_OK); // the default 60 s
    ASSERT_EQ(instance().UpdateTimeEvents(1), S_OK); // 30 s
    clock.advance(5'000);
    ASSERT_EQ(instance().UpdateTimeEvents(1), S_OK); // replaces the first: 35 s from the start
    ASSERT_EQ(instance().TimeEvents().size(), 2u);
    clock.advance(30'000 - 1);
    incomingAtom();
    EXPECT_TRUE(notReady(kNotReadyFlushing));
    clock.advance(1);
    instance().WakeWorker(); // a pass without atoms expires nothing
    EXPECT_TRUE(notReady(kNotReadyFlushing));
    incomingAtom();
    EXPECT_FALSE(notReady(kNotReadyFlushing));
    EXPECT_TRUE(notReady(kNotReadyAppiLamp));
    clock.advance(25'000);
    incomingAtom();
    EXPECT_FALSE(notReady(kNotReadyAppiLamp));
}

TEST_F(TimeSegmentsTest, EachPolarityQueuesItsMissingTablesInItsOwnOrder) {
    put("Polarity", 0, Variant(int16_t{1}));
    {
        CriticalSectionLock workerHeld(g_csGlobal);
        ASSERT_EQ(instance().NewTimeSegment(0), S_OK);
        const std::vector<QueuedRequest> negative{
            kPause, tableRequest(kParameterOutIsolationWidths, 0),
            kPause, tableRequest(kParameterOutLens2DC, 0),
            kPause, tableRequest(kParameterOutLens2RF, 0),
            kPause, segmentRequest(0)};
        EXPECT_EQ(queue(), negative);
    }
}

// A change before the worker sent the segment's block and tables queues no
// second copy of them: the ones waiting are filled from the method when they
// go, with every change made until then (a tune writes a setpoint a step,
// and the copies went out one a spectrum, long after the tune).
TEST_F(TimeSegmentsTest, AChangeBeforeTheQueuedBlockWentQueuesNoSecondCopy) {
    put("Polarity", 0, Variant(int16_t{1}));
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().NewTimeSegment(0), S_OK);
    ASSERT_EQ(instance().NewTimeSegment(0), S_OK);
    std::vector<QueuedRequest> blocks;
    for (const QueuedRequest& r : queue())
        if (r != kPause)
            blocks.push_back(r);
    EXPECT_EQ(blocks, (std::vector<QueuedRequest>{tableRequest(kParameterOutIsolationWidths, 0),
                                                  tableRequest(kParameterOutLens2DC, 0),
                                                  tableRequest(kParameterOutLens2RF, 0),
                                                  segmentRequest(0)}));
    EXPECT_TRUE(notReady(kNotReadyParameters));
}

TEST_F(TimeSegmentsTest, ASegmentTheMethodDoesNotHoldSendsNothing) {
    addSegments(1); // segments 0 and 1
    CriticalSectionLock workerHeld(g_csGlobal);
    EXPECT_EQ(instance().NewTimeSegment(2), S_FALSE);
    EXPECT_EQ(instance().NewTimeSegment(-1), S_FALSE);
    EXPECT_TRUE(queue().empty());
    EXPECT_FALSE(notReady(kNotReadyParameters));
    EXPECT_TRUE(driver->reports().empty());
    EXPECT_EQ(instance().NewTimeSegment(1), S_OK);
    EXPECT_EQ(queue().back(), segmentRequest(1));
}

TEST_F(TimeSegmentsTest, AllSegmentsStartWithCommandOneAndReplaceQueuedBlocks) {
    globalEnumMSInstumentType = 0;
    addSegments(2);
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().NewTimeSegment(1), S_OK);
    instance().QueueCommand(4);
    ASSERT_EQ(instance().NewTimeSegment(), S_OK);
    EXPECT_EQ(queue(),
              (std::vector<QueuedRequest>{commandRequest(4), commandRequest(1), segmentRequest(0),
                                          segmentRequest(1), segmentRequest(2)}));
    EXPECT_FALSE(instance().SendAllTimeSegments());
}

TEST_F(TimeSegmentsTest, DeletingTheCurrentSegmentMakesThePreviousOneCurrent) {
    globalEnumMSInstumentType = 0;
    addSegments(2);
    ASSERT_EQ(instance().PutCurrentTimeSegment(2), S_OK);
    ASSERT_EQ(instance().CurrentTimeSegment(), 2);
    driver->clear();
    ASSERT_EQ(instance().DeleteTimeSegment(2), S_OK);
    EXPECT_EQ(instance().CurrentTimeSegment(), 1);
    const std::vector<RecordedNotification> current = driver->notificationsAt("CurrentTimeSegment");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].value, Variant(1.0));
    EXPECT_TRUE(instance().SendAllTimeSegments());
    instance().SetDataFilesOpen(true);
    EXPECT_EQ(instance().DeleteTimeSegment(1), E_ACCESSDENIED);
    int32_t index = 0;
    EXPECT_EQ(instance().AddTimeSegment(5.0, &index), E_ACCESSDENIED);
}

TEST_F(TimeSegmentsTest, TheCurrentSegmentStaysDuringARun) {
    addSegments(1);
    EXPECT_EQ(instance().PutCurrentTimeSegment(2), E_INVALIDARG);
    EXPECT_EQ(instance().PutCurrentTimeSegment(-1), E_INVALIDARG);
    walkTo({kTofConnecting, kTofReady, kTofPreparing, kTofWaiting, kTofRun});
    EXPECT_EQ(instance().PutCurrentTimeSegment(1), S_OK);
    EXPECT_EQ(instance().CurrentTimeSegment(), 0);
}

TEST_F(TimeSegmentsTest, TheDataDependentEngineFollowsTheSegmentsMSMSMode) {
    put("MSMSMode", 0, Variant(int16_t{1}));
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().UpdateDDEForTimeSegment(0), S_OK); // offline: a pause only
    EXPECT_EQ(queue(), std::vector<QueuedRequest>{kPause});
    walkTo({kTofConnecting, kTofReady});
    ASSERT_EQ(instance().UpdateDDEForTimeSegment(0), S_OK);
    EXPECT_EQ(queue(), (std::vector<QueuedRequest>{
                           kPause, kPause, {kParameterOutDDESetup, 0, 0}, kContinue}));
}

TEST_F(TimeSegmentsTest, DeletingASegmentBeforeTheCurrentOneKeepsTheSameSegmentCurrent) {
    globalEnumMSInstumentType = 0;
    addSegments(3); // starts 0, 1, 2, 3 minutes
    ASSERT_EQ(instance().PutCurrentTimeSegment(3), S_OK);
    ASSERT_EQ(instance().DeleteTimeSegment(1), S_OK);
    ASSERT_EQ(instance().CurrentTimeSegment(), 2);
    double start = 0.0;
    ASSERT_EQ(method->GetStartTimeSegment(2, &start), S_OK);
    EXPECT_EQ(start, 3.0);
    CriticalSectionLock workerHeld(g_csGlobal);
    EXPECT_EQ(instance().NewTimeSegment(instance().CurrentTimeSegment()), S_OK);
    EXPECT_EQ(queue().back(), segmentRequest(2));
}

TEST_F(TimeSegmentsTest, ScanSegmentsChangeOnlyOutsideRunsAndFastPolarity) {
    globalEnumMSInstumentType = 0;
    {
        CriticalSectionLock workerHeld(g_csGlobal);
        ASSERT_EQ(instance().AddScanSegment(0), S_OK);
        EXPECT_EQ(queue(), std::vector<QueuedRequest>{segmentRequest(0)});
    }
    int32_t scans = 0;
    ASSERT_EQ(method->NumberOfScanSegments(0, &scans), S_OK);
    EXPECT_EQ(scans, 2);
    instance().SetFastPolarityRequested(1);
    EXPECT_EQ(instance().DeleteScanSegment(0), E_ACCESSDENIED);
    instance().SetFastPolarityRequested(0);
    instance().SetDataFilesOpen(true);
    EXPECT_EQ(instance().DeleteScanSegment(0), E_ACCESSDENIED);
    instance().SetDataFilesOpen(false);
    EXPECT_EQ(instance().DeleteScanSegment(0), S_OK);
    ASSERT_EQ(method->NumberOfScanSegments(0, &scans), S_OK);
    EXPECT_EQ(scans, 1);
}
