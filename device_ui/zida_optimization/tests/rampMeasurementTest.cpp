// The measurement of a ramp step with the framework's peak finder on
// spectra of Gaussian peaks (1 ns a sample, m/z by the default calibration):
// search windows by mass or by percent of the flight time, the most abundant
// peak of a window, the values stored per kind of ramp, geometric means and
// the baseline step.
#include "rampTestSupport.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr double kStartNs = 15000.0;
constexpr int kSamples = 10000;

class RampMeasurementTest : public RampTest {
  protected:
    RampMeasurementTest() {
        addSetpoint(77, "Lens1");
        engine->OpenRampLogs();
    }
    void hold(const ScriptedSpectrum& s) {
        RampState& st = engine->state;
        st.vMassData = s.masses;
        st.vYData = s.abundances;
        st.vMetaData = s.metadata;
        st.m_dSpectrumStartTimeinNS = s.startNs;
    }
    // Index of the sample at a flight time.
    static double sampleAt(double ns) { return ns - kStartNs; }
    std::vector<std::string> rampLog() {
        engine->CloseRampLog();
        return logLines(folder(), "RampLog_");
    }
    ComPtr<CQvlTskMTCalc> calc = makeComObject<CQvlTskMTCalc>();
};

TEST_F(RampMeasurementTest, AMassIndexIsTheNearestSampleTheLowerOneOnATie) {
    engine->state.vMassData = {100.0, 101.0, 102.0, 104.0};
    const struct {
        double mass;
        int32_t index;
    } cases[] = {{100.0, 0}, {104.0, 3}, {101.0, 1}, {101.5, 1}, {101.6, 2},
                 {103.0, 2}, {103.1, 3}, {99.9, -1}, {104.1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(engine->SearchMassIndex(c.mass), c.index) << c.mass;
    engine->state.vMassData.clear();
    EXPECT_EQ(engine->SearchMassIndex(100.0), -1);
}

TEST_F(RampMeasurementTest, APercentOfTheFlightTimeWinsOverTheMassWindow) {
    hold(spectrumWithPeaks(kStartNs, kSamples, {}));
    const double mass = massOfTime(20000.0);
    for (const double deltaMass : {0.0, 100.0}) {
        engine->CalculateTimeIndex(calc.get(), {mass}, deltaMass, 0.5);
        ASSERT_EQ(engine->state.g_dTimeIndex.size(), 1u);
        EXPECT_EQ(engine->state.g_dTimeIndex[0].dStartIndex, sampleAt(19900.0)) << deltaMass;
        EXPECT_EQ(engine->state.g_dTimeIndex[0].dEndIndex, sampleAt(20100.0)) << deltaMass;
    }
    engine->state.g_dTimeIndex[0] = {sampleAt(19900.0), sampleAt(20100.0)};
    PeakAttribs peak{};
    double baseline = 4.0;
    engine->FindPeakForMass(0, kStartNs, engine->state.vYData, peak, baseline);
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: PeakFind: STATUS: [peakParams.XStartNS, "
                                   "peakParams.XEndNS] = [19900, 20100]"));
}

TEST_F(RampMeasurementTest, WithoutAPercentTheWindowIsTheMassPlusOrMinusTheDelta) {
    hold(spectrumWithPeaks(kStartNs, kSamples, {}));
    const double low = engine->state.vMassData[3000];
    const double high = engine->state.vMassData[3400];
    const double mass = (low + high) / 2;
    engine->CalculateTimeIndex(calc.get(), {mass, low}, (high - low) / 2, 0.0);
    EXPECT_EQ(engine->state.g_dTimeIndex[0].dStartIndex, 3000);
    EXPECT_EQ(engine->state.g_dTimeIndex[0].dEndIndex, 3400);
    engine->CalculateTimeIndex(calc.get(), {low}, 0.0, 0.0);
    EXPECT_EQ(engine->state.g_dTimeIndex[0].dStartIndex, 3000);
    EXPECT_EQ(engine->state.g_dTimeIndex[0].dEndIndex, 3000);
}

TEST_F(RampMeasurementTest, ANegativeMassWindowWithoutAPercentIsAnError) {
    hold(spectrumWithPeaks(kStartNs, kSamples, {}));
    try {
        engine->CalculateTimeIndex(calc.get(), {500.0}, -1.0, 0.0);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -1);
        EXPECT_EQ(e.description(), "Invalid delta mass or percentage time");
    }
}

TEST_F(RampMeasurementTest, AWindowBeyondEitherEndOfTheAxisIsHeldAtItsEndAndStillMeasured) {
    // Peaks 20 ns from each end, windows of 1 % (about 150 and 250 ns).
    const double firstNs = kStartNs + 20;
    const double lastNs = kStartNs + kSamples - 21;
    hold(spectrumWithPeaks(kStartNs, kSamples, {{firstNs, 5000.0}, {lastNs, 7000.0}}));
    engine->CalculateTimeIndex(calc.get(), {massOfTime(firstNs), massOfTime(lastNs)}, 0.0, 1.0);
    const std::vector<TimeIndexRecord>& w = engine->state.g_dTimeIndex;
    EXPECT_EQ(w[0].dStartIndex, 0);
    EXPECT_EQ(w[1].dEndIndex, kSamples - 1);
    for (int32_t m = 0; m < 2; ++m) {
        PeakAttribs peak{};
        double baseline = 4.0;
        EXPECT_EQ(engine->FindPeakForMass(m, kStartNs, engine->state.vYData, peak, baseline), 1)
            << m;
        EXPECT_NEAR(peak.pkHeight, m == 0 ? 5000.0 : 7000.0, 50.0) << m;
    }
}

TEST_F(RampMeasurementTest, OfTwoPeaksInTheWindowTheMoreAbundantIsTaken) {
    hold(spectrumWithPeaks(kStartNs, kSamples, {{19950.0, 9000.0}, {20050.0, 3000.0}}));
    engine->state.g_dTimeIndex = {{sampleAt(19900.0), sampleAt(20100.0)}};
    PeakAttribs peak{};
    double baseline = 4.0;
    EXPECT_EQ(engine->FindPeakForMass(0, kStartNs, engine->state.vYData, peak, baseline), 1);
    EXPECT_NEAR(peak.pkCenter, 19950.0, 0.5);
    EXPECT_NEAR(peak.pkHeight, 9000.0, 50.0);
    EXPECT_NEAR(baseline, 10.0, 1.0);

    hold(spectrumWithPeaks(kStartNs, kSamples, {{19950.0, 3000.0}, {20050.0, 9000.0}}));
    EXPECT_EQ(engine->FindPeakForMass(0, kStartNs, engine->state.vYData, peak, baseline), 1);
    EXPECT_NEAR(peak.pkCenter, 20050.0, 0.5);
}

TEST_F(RampMeasurementTest, NoPeakInTheWindowGives0AndLeavesTheRecord) {
    hold(spectrumWithPeaks(kStartNs, kSamples, {{17000.0, 9000.0}}));
    engine->state.g_dTimeIndex = {{sampleAt(19900.0), sampleAt(20100.0)}};
    PeakAttribs peak{};
    peak.pkHeight = 123.0;
    double baseline = 4.0;
    EXPECT_EQ(engine->FindPeakForMass(0, kStartNs, engine->state.vYData, peak, baseline), 0);
    EXPECT_EQ(peak.pkHeight, 123.0);
    EXPECT_EQ(baseline, 4.0);
    EXPECT_TRUE(
        hasLine(rampLog(), "RAMP LOG: PeakFind: STATUS: Abundance of most abundant peak: 123"));
}

TEST_F(RampMeasurementTest, EmptyYDataFailsTheSearchesWithError5) {
    engine->state.g_dTimeIndex = {{0, 10}};
    PeakAttribs peak{};
    double baseline = 4.0;
    EXPECT_THROW(
        {
            try {
                engine->FindPeakForMass(0, kStartNs, {}, peak, baseline);
            } catch (const VbError& e) {
                EXPECT_EQ(e.number(), 5);
                throw;
            }
        },
        VbError);
    EXPECT_THROW(engine->FindBaseline({}), VbError);
}

TEST_F(RampMeasurementTest, AResolutionBelowTheAbundanceThresholdIsRecordedAsZeroWhenAsked) {
    const struct {
        const char* record;
        double height;
        int32_t y;
    } cases[] = {{"Yes", 999, 0}, {"Yes", 1000, 12000}, {"No", 999, 12000}};
    for (const auto& c : cases) {
        writePreferences({{"RecordZeroResolutionIfAbundanceIsTooLow", c.record}});
        reopen();
        prepare({.names = {"Lens1"}, .peakType = Resolution, .masses = {100, 200}});
        PeakAttribs peak{};
        peak.pkHeight = c.height;
        peak.pkResolution = 12000.4;
        engine->MovePeakDataIntoYArrayAndGeoMeanArray(1, 2, peak);
        EXPECT_EQ(engine->state.lYArrayForGraph(1, 2).y, c.y) << c.record << c.height;
        EXPECT_EQ(engine->state.GeoMeanDataArray[1], 12000) << c.record << c.height;
    }
}

TEST_F(RampMeasurementTest, HeightTimesResolutionStoresProductHeightAndResolution) {
    prepare({.names = {"Lens1"}, .peakType = ResxHeight, .masses = {300}});
    const struct {
        double height;
        int32_t product, storedHeight, resolution;
    } cases[] = {{5000, 60000, 5000, 12000}, {999, 0, 999, 0}};
    for (const auto& c : cases) {
        PeakAttribs peak{};
        peak.pkHeight = c.height;
        peak.pkResolution = 12000;
        engine->MovePeakDataIntoYArrayAndGeoMeanArray(0, 1, peak);
        const RampState& s = engine->state;
        EXPECT_EQ(s.lYArrayForGraph(0, 1).y, c.product) << c.height;
        EXPECT_EQ(s.lYArrayForGraph(1, 1).y, c.storedHeight) << c.height;
        EXPECT_EQ(s.lYArrayForGraph(2, 1).y, c.resolution) << c.height;
    }
}

TEST_F(RampMeasurementTest, HeightsAndAreasRoundHalfToEven) {
    prepare({.names = {"Lens1"}, .peakType = Height, .masses = {100, 200}});
    PeakAttribs peak{};
    peak.pkHeight = 2.5;
    peak.pkArea = 3.5;
    engine->MovePeakDataIntoYArrayAndGeoMeanArray(0, 0, peak);
    EXPECT_EQ(engine->state.lYArrayForGraph(0, 0).y, 2);
    EXPECT_EQ(engine->state.GeoMeanDataArray[0], 2);
    prepare({.names = {"Lens1"}, .peakType = Area, .masses = {100}});
    engine->MovePeakDataIntoYArrayAndGeoMeanArray(0, 0, peak);
    EXPECT_EQ(engine->state.lYArrayForGraph(0, 0).y, 4);
}

TEST_F(RampMeasurementTest, GeometricMeansCountAZeroAsALogarithmOfOneTenth) {
    EXPECT_EQ(tof_optimize::GetGeoMean({100, 10000}), 1000);
    EXPECT_EQ(tof_optimize::GetGeoMean({0, 100}), 11);
    EXPECT_EQ(tof_optimize::GetGeoMean({0}), 1); // e^0.1
    EXPECT_THROW(tof_optimize::GetGeoMean({-5, 100}), VbError);
}

TEST_F(RampMeasurementTest, TheGeometricMeanSeriesTakesTheStepsXAndTheMeanOfTheMasses) {
    prepare({.names = {"Lens1"}, .masses = {100, 200}});
    RampState& s = engine->state;
    s.g_dStepValues = {7.5};
    engine->MoveXValuesForThisStepIntoRampArray(3);
    s.GeoMeanDataArray = {100, 10000};
    int32_t series = 0;
    engine->AddDataPointAndItsGeometricMean(series, 3);
    EXPECT_EQ(series, 2);
    EXPECT_EQ(s.lYArrayForGraph(2, 3).y, 1000);
    EXPECT_EQ(xValues(s.lYArrayForGraph(2, 3)), std::vector<float>{7.5f});
}

TEST_F(RampMeasurementTest, ANegativeBaselineFailsTheStepWithMinus11) {
    prepare({.names = {"Lens1"}, .peakType = baseLine, .masses = {}});
    RampState& s = engine->state;
    s.g_dStepValues = {2.0};
    ScriptedSpectrum negative;
    negative.startNs = kStartNs;
    for (int i = 0; i < 1000; ++i)
        negative.abundances.push_back(i % 2 == 0 ? 0 : -1);
    hold(negative);
    double baseline = 0.0;
    EXPECT_EQ(engine->SaveBaselineDataPointToYDataAndOptimaData(1, baseline), -11);
    EXPECT_EQ(baseline, -0.5);

    hold(spectrumWithPeaks(kStartNs, 2000, {{16000.0, 500.0}}, 42.0));
    EXPECT_EQ(engine->SaveBaselineDataPointToYDataAndOptimaData(2, baseline), 0);
    EXPECT_EQ(s.lYArrayForGraph(0, 2).y, 42);
    EXPECT_EQ(xValues(s.lYArrayForGraph(0, 2)), std::vector<float>{2.0f});
    const std::vector<std::string> log = rampLog();
    EXPECT_TRUE(hasLine(log, "RAMP LOG: INFO: Baseline at step[1] = -0.5"));
    EXPECT_TRUE(hasLine(log, "RAMP LOG: INFO: Baseline at step[2] = 42"));
}

} // namespace

#pragma GCC diagnostic pop
