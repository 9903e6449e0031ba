// The chromatogram signals of the signal-buffer bridge: the list following
// the method's slots, the four point passes, batches by count and by clock,
// the per-record failure report, and StopRun from another thread racing the
// worker's replacement of signals.
#include <atomic>
#include <thread>

#include "tests/signalBufferTestSupport.h"
#include "tickCount.h"

namespace {

class ChromatogramSignalsTest : public SignalBufferFixture {
  protected:
    ChromatogramSignalsTest() : scopedClock(clock) {}
    void SetUp() override {
        bridge = makeBridge();
        ASSERT_TRUE(bridge->Ready());
        c = cookie(*bridge);
    }
    void TearDown() override { bridge.reset(); }

    void put(int32_t slot, const ComPtr<TestSignal>& signal) {
        ASSERT_EQ(signals->PutSignal(slot, signal.get()), S_OK);
    }
    std::vector<std::string> xyCalls() const {
        std::vector<std::string> out;
        for (const auto& call : service->calls())
            if (call.rfind("AddSignalXYData", 0) == 0)
                out.push_back(call);
        return out;
    }

    ManualClock clock{1'000'000};
    ScopedClock scopedClock;
    std::unique_ptr<CSignalBufferBridge> bridge;
    std::string c;
};

TEST_F(ChromatogramSignalsTest, WithoutChromatogramsEveryPassReturnsAtOnce) {
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    const size_t before = service->calls().size();
    const int32_t samples[2] = {1, 2};
    EXPECT_EQ(bridge->AddTICPoints(0.1, 3.0, 7), S_OK);
    EXPECT_EQ(bridge->AddExperimentParameterPoints(0.1, 7, BlockPair{}), S_OK);
    EXPECT_EQ(bridge->AddEICPoints(0.1, 7, nullptr, samples, 2), S_OK);
    EXPECT_EQ(bridge->AddParameterPoints(0.1, BlockPair{}), S_OK);
    EXPECT_EQ(service->calls().size(), before);
    EXPECT_TRUE(reported().empty());
}

TEST_F(ChromatogramSignalsTest, SignalsFollowTheMethodsSlotsInOrder) {
    put(4, makeSignal("BPC", "Base peak"));
    put(1, makeSignal("tic", "Total"));
    auto setpoint = makeSignal("Setpoint", "Capillary");
    setpoint->parameterIndex = 0;
    setpoint->isParameter = VARIANT_TRUE;
    put(2, setpoint);
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    EXPECT_EQ(bridge->Slots(), (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(bridge->SignalCount(kChromatogramTIC), 1);
    EXPECT_EQ(bridge->SignalCount(kChromatogramSetpoint), 1);
    EXPECT_EQ(bridge->SignalCount(kChromatogramBPC), 1);
    EXPECT_EQ(service->count("AddNewSignal"), 3u);
    const auto calls = service->calls();
    EXPECT_NE(
        std::find(calls.begin(), calls.end(), "AddNewSignal(" + c + ",31,\"Total\",\"\",100)"),
        calls.end());
    EXPECT_NE(
        std::find(calls.begin(), calls.end(), "AddNewSignal(" + c + ",32,\"Capillary\",\"\",300)"),
        calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetSignalYRange(" + c + ",34,10,100)"),
              calls.end());

    // An empty slot list deletes every signal.
    auto empty = makeComObject<CFakeMethodObject>();
    ComPtr<IQvlMSSignals> none;
    ASSERT_EQ(empty.queryInterface(none), S_OK);
    ASSERT_EQ(bridge->UpdateAllChromatograms(none.get()), 0);
    EXPECT_TRUE(bridge->Slots().empty());
    EXPECT_EQ(service->count("DeleteSignal"), 3u);
    for (int32_t type = 0; type < kChromatogramTypes; ++type)
        EXPECT_EQ(bridge->SignalCount(type), 0);
}

TEST_F(ChromatogramSignalsTest, AScanSegmentAboveThreeEndsThePassWithInformation8365) {
    put(0, makeSignal("TIC", "TIC"));
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    EXPECT_EQ(bridge->AddTICPoints(0.1, 5.0, 4), E_UNEXPECTED);
    EXPECT_EQ(reported(), std::vector<std::string>{"0:8365:56601"});
    EXPECT_EQ(bridge->Record(0)->m_nPoints, 0);
}

TEST_F(ChromatogramSignalsTest, PointsGoInBatchesOfAHundredOrAfterTwoSeconds) {
    put(0, makeSignal("TIC", "TIC"));
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(bridge->AddTICPoints(i / 60.0, i, 0), S_OK);
    ASSERT_EQ(xyCalls().size(), 2u);
    const std::string full = xyCalls()[0];
    EXPECT_EQ(std::count(full.begin(), full.end(), '|'), 2 * 99);
    EXPECT_EQ(bridge->Record(0)->m_nPoints, 50);
    clock.advance(1999);
    ASSERT_EQ(bridge->AddTICPoints(5.0, 1.0, 0), S_OK);
    EXPECT_EQ(xyCalls().size(), 2u);
    clock.advance(1);
    ASSERT_EQ(bridge->AddTICPoints(5.1, 2.0, 0), S_OK);
    ASSERT_EQ(xyCalls().size(), 3u);
    const std::string late = xyCalls()[2];
    EXPECT_EQ(std::count(late.begin(), late.end(), '|'), 2 * 51);
    EXPECT_EQ(bridge->Record(0)->m_nPoints, 0);
    // StartRun sends what waits, then starts the run at the offset in minutes.
    ASSERT_EQ(bridge->AddTICPoints(5.2, 7.0, 0), S_OK);
    ASSERT_EQ(bridge->StartRun(90'000), S_OK);
    EXPECT_EQ(xyCalls().back(), "AddSignalXYData(" + c + ",30,[5.2],[7])");
    EXPECT_EQ(service->calls().back(), "StartSignalRun(" + c + ",30,1.5)");
}

TEST_F(ChromatogramSignalsTest, SignalsTakePointsOnlyFromTheirSpectraAndSegments) {
    auto msOnly = makeSignal("TIC", "MS only");
    msOnly->spectrumType = 1;
    auto secondSegment = makeSignal("TIC", "Scan segment 1");
    secondSegment->scanSegments = arrayOf<int32_t>(VT_I4, {1}); // the stored form
    auto flags = makeSignal("TIC", "Flags");
    flags->scanSegments = arrayOf<int16_t>(VT_BOOL, {VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE});
    auto timeSegment = makeSignal("TIC", "Time segment 2");
    timeSegment->allTimeSegments = VARIANT_FALSE;
    timeSegment->timeSegments = arrayOf<int32_t>(VT_I4, {2});
    put(0, msOnly);
    put(1, secondSegment);
    put(2, flags);
    put(3, timeSegment);
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    struct Spectrum {
        int32_t timeSegment, scanSegment, kind;
    };
    for (const Spectrum s : {Spectrum{0, 0, 1}, Spectrum{0, 1, 2}, Spectrum{2, 2, 1}}) {
        ChromatogramPointKeys keys;
        keys.timeSegment = s.timeSegment;
        keys.experimentKind = s.kind;
        bridge->SetPointKeys(keys);
        ASSERT_EQ(bridge->AddTICPoints(0.5, 1.0, s.scanSegment), S_OK);
    }
    EXPECT_EQ(bridge->Record(0)->m_nPoints, 2); // the MS spectra
    EXPECT_EQ(bridge->Record(1)->m_nPoints, 1); // scan segment 1
    EXPECT_EQ(bridge->Record(2)->m_nPoints, 1); // scan segment 2
    EXPECT_EQ(bridge->Record(3)->m_nPoints, 1); // time segment 2
    // A form neither of flags nor of numbers is refused by the fill.
    auto wrong = makeSignal("TIC", "wrong");
    wrong->scanSegments = arrayOf<double>(VT_R8, {1.0});
    CChromatogramSignal record(9, wrong, {"tic"});
    EXPECT_EQ(record.FillExperimentEnabled(), E_INVALIDARG);
}

TEST_F(ChromatogramSignalsTest, EicSumsTheWindowsSamplesClampedToTheSpectrum) {
    // t = 120 + 1450 sqrt(m): m/z 100 flies 14620 ns, m/z 200 about 20626 ns.
    auto straddling = makeSignal("EIC", "straddling");
    straddling->massRanges = massRanges({{100.0, 200.0}});
    auto below = makeSignal("EIC", "below the hold-off");
    below->massRanges = massRanges({{100.0, 110.0}});
    put(0, straddling);
    put(1, below);
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    ChromatogramPointKeys keys;
    keys.positiveCalculator = tablePositive.get();
    keys.negativeCalculator = tableNegative.get();
    keys.holdOffNs = 20000;
    keys.frequencyGHz = 1;
    bridge->SetPointKeys(keys);
    std::vector<int32_t> samples(2000, 1);
    ASSERT_EQ(bridge->AddEICPoints(0.1, 0, nullptr, samples.data(), 2000), S_OK);
    double t200 = 0.0;
    ASSERT_EQ(tablePositive->ConvertMassToTime(200.0, &t200), S_OK);
    const auto* first = bridge->Record(0);
    EXPECT_EQ(first->m_Y[0], std::floor(t200 - 20000) + 1);
    EXPECT_EQ(bridge->Record(1)->m_Y[0], 0.0);
    // A new sampling rate recomputes the indexes: twice the samples.
    keys.frequencyGHz = 2;
    bridge->SetPointKeys(keys);
    ASSERT_EQ(bridge->AddEICPoints(0.2, 0, nullptr, samples.data(), 2000), S_OK);
    EXPECT_EQ(first->m_Y[1], 2 * std::floor(t200 - 20000) + 1);
    // A spectrum shorter than the window: the sum stops at its last sample.
    ASSERT_EQ(bridge->AddEICPoints(0.3, 0, nullptr, samples.data(), 100), S_OK);
    EXPECT_EQ(first->m_Y[2], 100.0);
}

TEST_F(ChromatogramSignalsTest, ReplacingWithANewLabelRenamesAndANewTypeAddsAgain) {
    put(0, makeSignal("TIC", "TIC"));
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    ASSERT_EQ(bridge->AddTICPoints(0.1, 5.0, 0), S_OK);
    put(0, makeSignal("TIC", "Total ion current"));
    ASSERT_EQ(bridge->UpdateNewChromatogram(signals.get(), 0), 0);
    EXPECT_EQ(service->count("RenameSignal"), 1u);
    EXPECT_EQ(service->count("DeleteSignal"), 0u);
    EXPECT_EQ(bridge->Record(0)->m_nPoints, 1); // the waiting point stays
    EXPECT_EQ(bridge->SignalCount(kChromatogramTIC), 1);

    put(0, makeSignal("BPC", "Base peak"));
    ASSERT_EQ(bridge->UpdateNewChromatogram(signals.get(), 0), 0);
    EXPECT_EQ(service->count("DeleteSignal"), 1u);
    EXPECT_EQ(service->count("AddNewSignal"), 2u);
    EXPECT_EQ(bridge->SignalCount(kChromatogramTIC), 0);
    EXPECT_EQ(bridge->SignalCount(kChromatogramBPC), 1);

    ASSERT_EQ(bridge->DeleteChromatogram(0), 0);
    EXPECT_EQ(bridge->SignalCount(kChromatogramBPC), 0);
    EXPECT_EQ(service->calls().back(), "DeleteSignal(" + c + ",30)");
    EXPECT_EQ(bridge->DeleteChromatogram(0), 0); // none left: S_OK
}

TEST_F(ChromatogramSignalsTest, ASignalOfNoKnownTypeIsRefusedAndItsReplacementStillAdded) {
    put(2, makeSignal("Nonsense", "unknown"));
    EXPECT_EQ(bridge->UpdateNewChromatogram(signals.get(), 2), 1);
    EXPECT_EQ(reported(), std::vector<std::string>{"1:8574:56608"});
    EXPECT_EQ(bridge->SignalCount(kChromatogramTIC), 0);
    put(2, makeSignal("TIC", "TIC"));
    EXPECT_EQ(bridge->UpdateNewChromatogram(signals.get(), 2), 0);
    EXPECT_EQ(reportCount("1:8572:56601"), 1u);
    EXPECT_EQ(service->count("DeleteSignal"), 1u);
    EXPECT_EQ(service->count("AddNewSignal"), 2u);
    EXPECT_EQ(bridge->SignalCount(kChromatogramTIC), 1);
    EXPECT_EQ(bridge->AddTICPoints(0.1, 2.0, 0), S_OK);
    EXPECT_EQ(bridge->Record(2)->m_nPoints, 1);
}

TEST_F(ChromatogramSignalsTest, ASendFailureIsReportedOncePerRecordUntilASendSucceeds) {
    put(0, makeSignal("TIC", "first"));
    put(1, makeSignal("TIC", "second"));
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    service->setResult("AddSignalXYData", E_FAIL);
    for (int batch = 0; batch < 3; ++batch) {
        clock.advance(kBatchIntervalMs);
        EXPECT_EQ(bridge->AddTICPoints(batch, 1.0, 0), E_FAIL);
        EXPECT_EQ(bridge->Record(0)->m_nPoints, 0); // dropped
    }
    EXPECT_EQ(reportCount("0:8293:56601"), 1u); // the first record's; the pass ended there
    service->setResult("AddSignalXYData", S_OK);
    clock.advance(kBatchIntervalMs);
    EXPECT_EQ(bridge->AddTICPoints(4, 1.0, 0), S_OK);
    service->setResult("AddSignalXYData", E_FAIL);
    clock.advance(kBatchIntervalMs);
    EXPECT_EQ(bridge->AddTICPoints(5, 1.0, 0), E_FAIL);
    EXPECT_EQ(reportCount("0:8293:56601"), 2u);
}

// A value per mass range: the data instance's range index is checked
// against the array's bounds.
TEST_F(ChromatogramSignalsTest, APerMassRangeSetpointOutsideItsArrayEndsThePassWith8296) {
    const int32_t minRange = method->indexOf("MinRangeTOF");
    ASSERT_GE(minRange, 0);
    int32_t type = 0;
    ASSERT_EQ(setpoints->SetpointType(minRange, &type), S_OK);
    ASSERT_EQ(type, 1028);
    ASSERT_EQ(
        setpoints->put_SetpointValue(minRange, 0, 0, arrayOf<double>(VT_R8, {100.0, 150.0, 200.0})),
        S_OK);
    auto setpoint = makeSignal("Setpoint", "Min range");
    setpoint->parameterIndex = minRange;
    setpoint->isParameter = VARIANT_TRUE;
    put(0, setpoint);
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    ChromatogramPointKeys keys;
    keys.massRangeIndex = 2;
    bridge->SetPointKeys(keys);
    ASSERT_EQ(bridge->AddParameterPoints(0.1, BlockPair{}), S_OK);
    EXPECT_EQ(bridge->Record(0)->m_Y[0], 200.0);
    for (const int32_t outside : {3, -1, 1'000'000}) {
        keys.massRangeIndex = outside;
        bridge->SetPointKeys(keys);
        EXPECT_EQ(bridge->AddParameterPoints(0.2, BlockPair{}), E_FAIL);
    }
    EXPECT_EQ(reportCount("0:8296:56601"), 3u);
    EXPECT_EQ(bridge->Record(0)->m_nPoints, 1);
}

TEST_F(ChromatogramSignalsTest, ActualSignalsReadTheirReadbackWord) {
    hooks.readbackWord = [](const CParameterKeelboardTable*, int32_t parameter, int32_t* word) {
        if (parameter != 29)
            return E_INVALIDARG;
        *word = 12;
        return S_OK;
    };
    bridge = makeBridge();
    auto actual = makeSignal("Actual", "Capillary");
    actual->parameterIndex = 29;
    put(0, actual);
    ASSERT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
    std::vector<uint32_t> readbacks(kBlockWords, 0);
    readbacks[12] = std::bit_cast<uint32_t>(3500.0f);
    ASSERT_EQ(bridge->AddParameterPoints(0.1, BlockPair{nullptr, readbacks.data()}), S_OK);
    EXPECT_EQ(bridge->Record(0)->m_Y[0], 3500.0);
    ASSERT_EQ(bridge->AddParameterPoints(0.2, BlockPair{}), S_OK); // no block: no point
    EXPECT_EQ(bridge->Record(0)->m_nPoints, 1);
}

// StopRun comes from the run-state threads while the worker rebuilds the
// list: the sanitizers must see neither a race nor a freed record.
TEST_F(ChromatogramSignalsTest, StopRunRacesTheWorkersReplacementOfSignalsCleanly) {
    auto other = makeComObject<CFakeMethodObject>();
    ComPtr<IQvlMSSignals> otherSignals;
    ASSERT_EQ(other.queryInterface(otherSignals), S_OK);
    for (int32_t slot = 0; slot < 6; ++slot) {
        put(slot, makeSignal(slot % 2 ? "TIC" : "BPC", "one"));
        ASSERT_EQ(
            otherSignals->PutSignal(slot + 3, makeSignal(slot % 2 ? "BPC" : "TIC", "two").get()),
            S_OK);
    }
    std::atomic<bool> done{false};
    std::thread runState([&] {
        while (!done.load()) {
            bridge->StopRun();
            bridge->ClearSpectra();
        }
    });
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(bridge->UpdateAllChromatograms(round % 2 ? otherSignals.get() : signals.get()),
                  0);
        bridge->AddTICPoints(round, 1.0, 0);
        bridge->AddExperimentParameterPoints(round, 0, BlockPair{});
    }
    done = true;
    runState.join();
    EXPECT_EQ(bridge->Slots(), (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));
    EXPECT_GT(service->count("ClearSignal"), 0u);
}

} // namespace
