// The spectrum path: cutting, summing, the precursor word, the start of a
// run, the signal buffer's admission, the clients' event and package, and
// the spectra it refuses.
#include "tests/spectrumFixture.h"

namespace {

std::vector<int32_t> ramp(size_t n) {
    std::vector<int32_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<int32_t>(i % 7) - 2; // negative samples too
    return s;
}

} // namespace

TEST_F(SpectrumPathTest, SpectrumAsPairsGivesTheBuffersMassesAndAbundances) {
    SpectrumShape shape;
    shape.samples = ramp(500);
    shape.samples[100] = 900;
    ASSERT_EQ(feed(shape), S_OK);
    const std::vector<RecordedSpectrum> events = driver->spectra();
    ASSERT_EQ(events.size(), 1u);
    const RecordedSpectrum& e = events[0];
    const int32_t n = instance().NumberOfLastDataPoints();
    ASSERT_EQ(n, shape.bufferPoints);
    ASSERT_EQ(e.masses.size(), static_cast<size_t>(n));
    ASSERT_EQ(e.abundances, instance().SpectrumBuffer());
    EXPECT_TRUE(std::is_sorted(e.masses.begin() + 121, e.masses.end()));
    for (const int32_t i : {0, 1000, 20100, n - 1})
        EXPECT_DOUBLE_EQ(e.masses[static_cast<size_t>(i)], massOf(i)) << i;
    double tic = 0.0;
    for (const int32_t v : shape.samples)
        tic += v > 0 ? v : 0;
    EXPECT_DOUBLE_EQ(e.tic, tic);
    EXPECT_EQ(e.abundances[20100], 900);
    EXPECT_EQ(e.abundances[19999], 0);
    EXPECT_DOUBLE_EQ(e.minutes, shape.timeMs / 60000.0);
}

TEST_F(SpectrumPathTest, SamplesOutsideTheDisplayRangeAreZeroedInBufferAndRegion) {
    // The survey range starts at 100 m/z: bin 14620 with the default calibration.
    SpectrumShape shape;
    shape.start = 14000;
    shape.samples.assign(2000, 5);
    ASSERT_EQ(feed(shape), S_OK);
    const std::vector<int32_t>& buffer = instance().SpectrumBuffer();
    EXPECT_EQ(buffer[14619], 0);
    EXPECT_EQ(buffer[14620], 5);
    EXPECT_EQ(lastWrapper->m_payload[18 + 619], 0);
    EXPECT_EQ(lastWrapper->m_payload[18 + 620], 5);
    EXPECT_DOUBLE_EQ(driver->spectra().at(0).tic, 5.0 * (16000 - 14620));
}

TEST_F(SpectrumPathTest, ThePeakSearchBeginsAtTheDisplayRangeNotAtTheZerosBelowIt) {
    // A survey acquired from bin 14000, shown from 14620 on (100 m/z): a
    // baseline of 8,000 counts that wavers by a few counts, one peak. The
    // zeros below the display range are no baseline: none of the wavers
    // is a peak.
    RecordingSignalBufferStub& buffer = installSignalBuffer();
    SpectrumShape shape;
    shape.start = 14000;
    shape.samples.assign(2000, 8000);
    for (size_t i = 0; i + 2 < shape.samples.size(); i += 9)
        for (int d = -1; d <= 1; ++d)
            shape.samples[i + 1 + static_cast<size_t>(d)] += 40 - 15 * d * d;
    for (int d = -3; d <= 3; ++d)
        shape.samples[1200 + static_cast<size_t>(d + 3)] += 400000 / (1 + 2 * d * d);
    ASSERT_EQ(feed(shape), S_OK);
    std::lock_guard lock(buffer.mutex);
    ASSERT_EQ(buffer.linePeaks.size(), 1u);
    EXPECT_EQ(buffer.linePeaks[0], 1);
}

struct PrecursorCase {
    float word54;
    double timeNs; // -1: word 49 takes the value as it is
    float asIs;
};

class PrecursorTest : public SpectrumPathTest,
                      public ::testing::WithParamInterface<PrecursorCase> {};

TEST_P(PrecursorTest, Word54BecomesThePrecursorMassInWord49) {
    SpectrumShape shape;
    shape.samples.assign(100, 1);
    shape.encodedPrecursor = GetParam().word54;
    ASSERT_EQ(feed(shape), S_OK);
    const float word49 = blockFloat(lastWrapper->m_blocks.data(), e_otherDet);
    if (GetParam().timeNs < 0)
        EXPECT_EQ(word49, GetParam().asIs);
    else
        EXPECT_FLOAT_EQ(word49, static_cast<float>(massOf(GetParam().timeNs)));
}

INSTANTIATE_TEST_SUITE_P(Words, PrecursorTest,
                         ::testing::Values(PrecursorCase{-25100.0f, 100.0, 0.0f},
                                           PrecursorCase{-500.0f, -1.0, 500.0f},
                                           PrecursorCase{0.0f, -1.0, 0.0f}),
                         [](const auto& info) {
                             return "Word54Is" +
                                    std::to_string(-static_cast<int>(info.param.word54));
                         });

TEST_F(SpectrumPathTest, TheRunStartsOnlyOnAFirstSpectrumOfSegmentZeroWithTheFirmwareRunning) {
    RecordingSignalBufferStub& buffer = installSignalBuffer();
    walkTo({kTofPreparing, kTofWaiting});
    SpectrumShape shape;
    shape.samples.assign(100, 1);
    shape.firmwareRunState = 4;
    shape.timeMs = 12000; // too late to start: processed, still waiting
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofWaiting);
    EXPECT_EQ(driver->spectra().size(), 1u);
    shape.timeMs = 8000;
    shape.timeSegment = 1; // not the run's first segment: dropped
    ASSERT_EQ(feed(shape), S_OK);
    shape.timeSegment = 0;
    shape.firmwareRunState = 2; // the firmware still waits: dropped
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofWaiting);
    EXPECT_EQ(driver->spectra().size(), 1u);
    shape.firmwareRunState = 4;
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofRun);
    EXPECT_EQ(driver->spectra().size(), 2u);
    std::lock_guard lock(buffer.mutex);
    EXPECT_EQ(buffer.runStarts.size(), 1u);
}

TEST_F(SpectrumPathTest, EverySpectrumOfARunGoesToTheDataFiles) {
    installSignalBuffer();
    walkTo({kTofPreparing});
    // The worker opens the data files while the run is being prepared.
    ASSERT_TRUE(eventually([&] { return instance().QTofISTD()->DataFilesOpen(); }));
    walkTo({kTofWaiting});
    SpectrumShape shape;
    shape.samples.assign(100, 1);
    shape.firmwareRunState = 4;
    shape.timeMs = 1000;
    ASSERT_EQ(feed(shape), S_OK);
    ASSERT_EQ(instance().GetInstrumentRunState(), kTofRun);
    shape.timeMs = 2000;
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_EQ(dataWrites->count("StartNewTimeSegment"), 1u);
    EXPECT_EQ(dataWrites->count("WritePeriodicActuals"), 2u);
    EXPECT_EQ(instance().CloseDataFiles(0), S_OK);
    EXPECT_EQ(dataWrites->count("CloseDataWriting"), 1u);
}

TEST_F(SpectrumPathTest, ASixthSurveySpectrumIn4500MsSkipsTheSignalBufferNotTheEvent) {
    RecordingSignalBufferStub& buffer = installSignalBuffer();
    SpectrumShape shape;
    shape.samples = peakSamples(400, 200, 5000);
    for (int i = 0; i < 6; ++i) {
        shape.timeMs = 10000 + 100 * i;
        ASSERT_EQ(feed(shape), S_OK);
    }
    EXPECT_EQ(driver->spectra().size(), 6u);
    std::lock_guard lock(buffer.mutex);
    EXPECT_EQ(buffer.profiles, 5);
    EXPECT_EQ(buffer.tics.size(), 6u); // chromatogram points for every spectrum
    ASSERT_EQ(buffer.linePeaks.size(), 5u);
    EXPECT_EQ(buffer.linePeaks[0], 1); // the admitted spectra were searched
}

TEST_F(SpectrumPathTest, GetNextSpectrumIsPackagedInTheReadyStateOnly) {
    ASSERT_TRUE(instance().RequestNextSpectrum()); // asked while ready
    walkTo({kTofStandby});
    SpectrumShape shape;
    shape.samples.assign(100, 7);
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_TRUE(instance().NextSpectrumRequested());
    EXPECT_EQ(instance().SpectrumAvailable()->wait(0), WAIT_TIMEOUT);
    EXPECT_TRUE(driver->spectra().empty());
    walkTo({kTofReady});
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_FALSE(instance().NextSpectrumRequested());
    EXPECT_EQ(instance().SpectrumAvailable()->wait(0), WAIT_OBJECT_0);
    const SpectrumPackage package = instance().PackagedSpectrum();
    ASSERT_EQ(package.m_nPoints, shape.bufferPoints);
    EXPECT_EQ(package.m_Abundances, instance().SpectrumBuffer());
    EXPECT_DOUBLE_EQ(package.m_Masses[20000], massOf(20000));
    EXPECT_DOUBLE_EQ(package.m_dTic, 700.0);
    EXPECT_EQ(package.m_Blocks.size(), static_cast<size_t>(kBlockPairWords));
}

TEST_F(SpectrumPathTest, RetentionTimeOfTheFirstTofFamilyContinuesOverARestart) {
    globalEnumMSInstumentType = 0;
    SpectrumShape shape;
    shape.samples.assign(100, 1);
    for (const int32_t t : {5000, 9000, 1000}) {
        shape.timeMs = t;
        ASSERT_EQ(feed(shape), S_OK);
    }
    const std::vector<RecordedSpectrum> events = driver->spectra();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_DOUBLE_EQ(events[2].minutes, 10000 / 60000.0);
}

TEST_F(SpectrumPathTest, ARegionOfTwentySamplesOrLessIsDroppedWith8257) {
    SpectrumShape shape;
    ASSERT_EQ(feed(shape), E_INVALIDARG); // no samples: Length 20
    EXPECT_EQ(reportsOf(*driver, 8257), 1u);
    EXPECT_TRUE(driver->spectra().empty());
}

struct MalformedCase {
    const char* name;
    std::function<void(CWrapperAtom&)> spoil;
    size_t reports8523;
};

class MalformedSpectrumTest : public SpectrumPathTest,
                              public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedSpectrumTest, IsDroppedWithoutTouchingMemoryOutsideItsSamples) {
    SpectrumShape shape;
    shape.samples.assign(300, 4);
    auto wrapper = makeWrapper(shape);
    GetParam().spoil(*wrapper);
    EXPECT_NE(instance().NewSpectrum(*wrapper), S_OK);
    EXPECT_TRUE(driver->spectra().empty());
    EXPECT_EQ(reportsOf(*driver, 8523), GetParam().reports8523);
}

INSTANTIATE_TEST_SUITE_P(
    Spectra, MalformedSpectrumTest,
    ::testing::Values(
        MalformedCase{"RegionShorterThanItsHead", [](CWrapperAtom& w) { w.m_nPoints = 17; }, 1},
        MalformedCase{"NegativeStart", [](CWrapperAtom& w) { w.m_payload[17] = -5; }, 1},
        MalformedCase{"LengthPastTheSamplesHeld", [](CWrapperAtom& w) { w.m_payload[16] = 100000; },
                      1},
        MalformedCase{
            "RangePastTheBuffer",
            [](CWrapperAtom& w) { setBlockInt(w.m_blocks.data(), e_range_start_segments, 29900); },
            1},
        MalformedCase{"StartPastTheBuffer", [](CWrapperAtom& w) { w.m_payload[17] = 29900; }, 1},
        MalformedCase{"ScanSegmentOutsideTheEight", [](CWrapperAtom& w) { w.m_nScanSegment = 8; },
                      0},
        MalformedCase{"NegativeScanSegment", [](CWrapperAtom& w) { w.m_nScanSegment = -1; }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpectrumPathTest, ARangeCountAboveEightCountsAsEight) {
    SpectrumShape shape;
    shape.samples.assign(300, 4);
    shape.ranges = 12; // ranges 1-7 are empty
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_EQ(driver->spectra().size(), 1u);
}

TEST_F(SpectrumPathTest, ASamplingRateWordWithoutAValueTakesTheCalculatorsBinWidth) {
    for (const float rate : {0.0f, -2.0f, std::nanf("")}) {
        SpectrumShape shape;
        shape.samples.assign(300, 4);
        shape.samplingRate = rate;
        ASSERT_EQ(feed(shape), S_OK) << rate;
        EXPECT_DOUBLE_EQ(instance().OverallSpecEndTime(), shape.bufferPoints * 1.0) << rate;
    }
    EXPECT_EQ(driver->spectra().size(), 3u);
}

TEST_F(SpectrumPathTest, EachSpectrumsTimesFollowItsOwnSamplingRateOnAnUnchangedLayout) {
    // The point count and ranges stay while the sampling rate changes (a
    // spectrum at 2 GHz in the 1 GHz layout came on the way back from 2 GHz
    // dual gain): every spectrum's end time, up to which the tuning side's
    // likely A search looks for the calibrants, and the signal buffer's
    // range are those of its own rate, not of the rate its layout first
    // came at.
    const struct {
        const char* name;
        std::vector<float> rates; // GHz, one spectrum each
    } cases[] = {{"down", {2.0f, 1.0f, 1.0f}},
                 {"up", {1.0f, 2.0f, 2.0f}},
                 {"there and back", {1.0f, 4.0f, 1.0f, 2.0f}}};
    RecordingSignalBufferStub& buffer = installSignalBuffer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumShape shape;
        shape.samples.assign(300, 4);
        for (const float rate : c.rates) {
            SCOPED_TRACE(rate);
            shape.samplingRate = rate;
            ASSERT_TRUE(instance().RequestNextSpectrum());
            ASSERT_EQ(feed(shape), S_OK);
            const double binWidth = 1.0 / rate;
            EXPECT_DOUBLE_EQ(instance().OverallSpecEndTime(), shape.bufferPoints * binWidth);
            EXPECT_DOUBLE_EQ(instance().PackagedSpectrum().m_dOverallEndNs,
                             shape.bufferPoints * binWidth);
            std::lock_guard lock(buffer.mutex);
            EXPECT_DOUBLE_EQ(buffer.xRange.first, shape.start * binWidth);
            EXPECT_DOUBLE_EQ(buffer.xRange.second,
                             (shape.start + static_cast<double>(shape.samples.size())) * binWidth);
        }
    }
}

TEST_F(SpectrumPathTest, AChangedHoldOffMovesTheMassAxis) {
    globalNewGenerationFlag = 1;
    SpectrumShape shape;
    shape.samples.assign(300, 4);
    for (const float holdOff : {0.0f, 1000.0f}) {
        shape.holdOffNs = holdOff;
        driver->clear();
        ASSERT_EQ(feed(shape), S_OK);
        const std::vector<RecordedSpectrum> events = driver->spectra();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_DOUBLE_EQ(events[0].masses[20000], massOf(holdOff + 20000)) << holdOff;
        EXPECT_EQ(instance().AcqHoldDelay(), static_cast<int32_t>(holdOff));
    }
}

TEST_F(SpectrumPathTest, APutCalibrationMovesTheNextSpectrumsMassAxis) {
    SpectrumShape shape;
    shape.samples.assign(300, 4);
    ASSERT_EQ(feed(shape), S_OK);
    const double before = driver->spectra().back().masses[20000];
    ComPtr<IQvlTskMTCalc> calc;
    ASSERT_EQ(instance().GetCalibrationCoefficients(0, calc.put()), S_OK);
    MassTimeCoefficients c;
    calc->GetCoefficients(&c);
    c.values[0] *= 1.0001;
    calc->PutCoefficients(c);
    ASSERT_EQ(instance().PutCalibrationCoefficients(0, calc.get()), S_OK);
    driver->clear();
    ASSERT_EQ(feed(shape), S_OK);
    const double after = driver->spectra().back().masses[20000];
    EXPECT_NE(after, before);
    EXPECT_DOUBLE_EQ(after, massOf(20000));
}

TEST_F(SpectrumPathTest, ChromatogramKeysNameTheMassRangeOfTheTransientLength) {
    RecordingSignalBufferStub& buffer = installSignalBuffer();
    SpectrumShape shape;
    shape.samples.assign(300, 4);
    const struct {
        int16_t transientLength;
        int32_t massRange;
        double upperMass;
    } cases[] = {{0, 0, 1700.0}, {1, 1, 3200.0}, {2, 2, 0.0}, {7, 1, 3200.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transientLength);
        instance().SetTransientLength(c.transientLength); // as the method's notification does
        ASSERT_EQ(feed(shape), S_OK);
        std::lock_guard lock(buffer.mutex);
        ASSERT_FALSE(buffer.keys.empty());
        EXPECT_EQ(buffer.keys.back().massRangeIndex, c.massRange);
        if (c.upperMass > 0.0) {
            EXPECT_EQ(instance().GetMassRangeDescription(nullptr), c.upperMass);
        }
    }
}

TEST_F(SpectrumPathTest, RunPreparationDropsTheRetentionOffsetOfTheConnection) {
    globalEnumMSInstumentType = 1;
    SpectrumShape shape;
    shape.samples.assign(100, 1);
    shape.timeMs = 5000;
    instance().RequestRetentionReset(); // as at a connection
    const double before = static_cast<double>(GetTickCount());
    ASSERT_EQ(feed(shape), S_OK);
    const double after = static_cast<double>(GetTickCount());
    // Aligned to the process clock: stamped while the feed ran, however
    // long a loaded machine made it take.
    EXPECT_GE(driver->spectra().back().minutes * 60000.0, before - 1.0);
    EXPECT_LE(driver->spectra().back().minutes * 60000.0, after + 1.0);
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    shape.timeMs = 9000;
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_DOUBLE_EQ(driver->spectra().back().minutes, 9000 / 60000.0);
    // A request pending when the correction is cleared is dropped as well.
    instance().RequestRetentionReset();
    instance().ClearTimeCorrection();
    shape.timeMs = 7000;
    ASSERT_EQ(feed(shape), S_OK);
    EXPECT_DOUBLE_EQ(driver->spectra().back().minutes, 7000 / 60000.0);
}

TEST_F(SpectrumPathTest, AMalformedSpectrumThroughTheWorkerGoesBackToThePool) {
    CArrayOfSpectralAtom* pool = instance().SpectrumPool();
    SpectrumShape shape;
    shape.samples.assign(300, 4);
    const auto made = makeWrapper(shape);
    CWrapperAtom* wrapper =
        pool->GetSpectralAtom(kBlockPairWords, made->m_nPoints, 0, 0, shape.timeMs, 1, 1, 0.0, 0.0);
    ASSERT_NE(wrapper, nullptr);
    std::copy(made->m_payload.begin(), made->m_payload.end(), wrapper->m_payload.begin());
    wrapper->m_blocks = made->m_blocks;
    wrapper->m_payload[17] = -1;
    // Past the connection's first data, as the worker sees a running link.
    instance().SetLinkUp(true);
    instance().AppendIncoming(wrapper);
    EXPECT_TRUE(eventually([&] { return pool->InUse() == 0; }));
    EXPECT_TRUE(driver->spectra().empty());
}
