// The outlier test of each new ramp point against the closest prediction
// from the points before it, with the tune parameters' percentages, and the
// repeat measurements of a flagged step.
#include "rampTestSupport.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace PeakFeatureToOptimizeEnum;

class RampOutliersTest : public RampTest {
  protected:
    RampOutliersTest() {
        addSetpoint(77, "Lens1");
        engine->OpenRampLogs();
    }

    struct Ramp {
        std::vector<std::vector<int32_t>> series; // y per mass series and step
        std::vector<double> x = {};               // the step's x; default 0, 1, 2, ...
        int32_t peakType = Height;
        int32_t clientType = UIType::NO_UI;
        std::string title = "Quad";
        double start = 0.0, step = 1.0;
    };
    // The verdict of every step, tested step by step as a run does.
    std::vector<bool> verdicts(const Ramp& r) {
        const size_t steps = r.series.at(0).size();
        const std::vector<double> masses(r.peakType == ResxHeight ? 1 : r.series.size(), 500.0);
        prepare({.names = {"Lens1"},
                 .peakType = r.peakType,
                 .masses = masses,
                 .start = r.start,
                 .end = r.start + r.step * static_cast<double>(steps - 1),
                 .step = r.step,
                 .clientType = r.clientType});
        RampState& s = engine->state;
        std::vector<bool> out;
        for (size_t k = 0; k < steps; ++k) {
            s.g_dStepValues = {r.x.empty() ? static_cast<double>(k) : r.x[k]};
            engine->MoveXValuesForThisStepIntoRampArray(static_cast<int32_t>(k));
            for (size_t m = 0; m < r.series.size(); ++m)
                s.lYArrayForGraph(static_cast<int64_t>(m), static_cast<int64_t>(k)).y =
                    r.series[m][k];
            out.push_back(engine->bIsAnOutlierAtThisStep(r.title, static_cast<int32_t>(k)));
        }
        return out;
    }
    using V = std::vector<bool>;
};

TEST_F(RampOutliersTest, APointIsJudgedAgainstTheClosestPredictionOfThePointsBefore) {
    const struct {
        const char* what;
        std::vector<int32_t> y;
        V verdicts;
    } cases[] = {
        {"a straight rise is no outlier though far from the previous point",
         {3200, 5000, 7000},
         {false, false, false}},
        {"step 1 at twice the percentage: 37.5 % passes", {1000, 1600}, {false, false}},
        {"step 1 at twice the percentage: 52 % fails", {1000, 2100}, {false, true}},
        {"a previous point below the anchor minimum leaves no prediction",
         {5000, 500, 9000},
         {false, true, false}},
        {"on the high flank 31 % is an outlier", {3100, 3000, 2000}, {false, false, true}},
        {"on a low flank the percentage triples", {10000, 3000, 2000}, {false, true, false}},
        {"a jump after a plateau", {5000, 5000, 5000, 9000}, {false, false, false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdicts({.series = {c.y}}), c.verdicts) << c.what;
}

TEST_F(RampOutliersTest, OnlyTheExactGentleNamesUseTheGentlePercentage) {
    const struct {
        const char* title;
        bool outlier;
    } cases[] = {
        {"Lens1", false}, {"lens1", true}, {"Slits Offset", false}, {"Vm1", false}, {"Vm1 ", true}};
    for (const auto& c : cases)
        EXPECT_EQ(verdicts({.series = {{5000, 5000, 3500}}, .title = c.title}).back(), c.outlier)
            << c.title;
}

TEST_F(RampOutliersTest, APercentageOutside0To99EndsTheTestWithMinus1) {
    for (const char* pct : {"99", "0"}) {
        writeParams({{"OutlierDetection_deltaPct_Gentle", pct}});
        reopen();
        EXPECT_NO_THROW(verdicts({.series = {{5000, 5000}}, .title = "Lens1"})) << pct;
    }
    for (const char* pct : {"100", "-1"}) {
        writeParams({{"OutlierDetection_deltaPct_Gentle", pct}});
        reopen();
        try {
            verdicts({.series = {{5000, 5000}}, .title = "Lens1"});
            ADD_FAILURE() << pct;
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), -1) << pct;
            EXPECT_EQ(e.description(), "Illegal outlier percentage") << pct;
        }
    }
}

TEST_F(RampOutliersTest, FullInterfaceAreaBaselineAndDescendingRampsAreNotTested) {
    const std::vector<int32_t> jump = {1000, 9000, 1000};
    const V none = {false, false, false};
    EXPECT_EQ(verdicts({.series = {jump}, .clientType = UIType::FULL_UI}), none);
    EXPECT_EQ(verdicts({.series = {jump}, .peakType = Area}), none);
    EXPECT_EQ(verdicts({.series = {jump}, .peakType = baseLine}), none);
    EXPECT_EQ(verdicts({.series = {jump}}), (V{false, true, true}));
    writePreferences({{"Ramper_AllowNegativeStepSize", "Yes"}});
    reopen();
    EXPECT_EQ(verdicts({.series = {jump}, .x = {10, 9, 8}, .start = 10, .step = -1}), none);
}

TEST_F(RampOutliersTest, AnOutlierOnTheSecondMassIsLoggedAsHeight) {
    EXPECT_EQ(verdicts({.series = {{5000, 5000, 5000}, {5000, 5000, 9000}}}),
              (V{false, false, true}));
    EXPECT_TRUE(hasLine(logLines(folder(), "OutlierLog_"), "Outlier detected in series: Height"));
}

TEST_F(RampOutliersTest, HeightTimesResolutionTestsHeightThenResolutionNotTheProduct) {
    // Series 0 product (never tested), 1 height, 2 resolution.
    EXPECT_EQ(verdicts({.series = {{1, 90000, 1}, {5000, 5000, 5000}, {8000, 8000, 16000}},
                        .peakType = ResxHeight}),
              (V{false, false, true}));
    EXPECT_TRUE(
        hasLine(logLines(folder(), "OutlierLog_"), "Outlier detected in series: Resolution"));
}

TEST_F(RampOutliersTest, AnchorsSharingTheirXPredictNothingAndTheOthersStillCount) {
    // The setpoint held at its limit from step 2 on: x 0, 1, 2, 2, 2.
    const TraceMark mark;
    const std::vector<bool> v =
        verdicts({.series = {{3000, 4000, 5000, 5000, 9000}}, .x = {0, 1, 2, 2, 2}});
    EXPECT_EQ(v, (V{false, false, false, false, true}));
    EXPECT_GE(mark.count("share their x; no prediction"), 1u);
}

TEST_F(RampOutliersTest, RepeatMeasurementsTakeTheFirstMassAndGoToTheOutlierLog) {
    verdicts({.series = {{5000, 5000}, {6000, 6000}}, .x = {2.5, 3.5}});
    ScriptedSpectrum s = spectrumWithPeaks(15000.0, 4000, {{17000.0, 8000.0}});
    RampState& st = engine->state;
    st.vYData = s.abundances;
    st.vMassData = s.masses;
    st.m_dSpectrumStartTimeinNS = s.startNs;
    st.g_dTimeIndex = {{1900, 2100}, {0, 10}};
    st.g_dOutlierPoints.redim(2, 2);
    engine->OutlierDetection_StorePointAndLogOutlier(0, 0);
    EXPECT_NEAR(st.g_dOutlierPoints(0, 0), 8000.0, 50.0);
    EXPECT_GT(st.g_dOutlierPoints(0, 2), 1000.0);
    st.vYData.assign(st.vYData.size(), 10);
    engine->OutlierDetection_StorePointAndLogOutlier(0, 1);
    EXPECT_EQ(st.g_dOutlierPoints(1, 0), 0.0);
    const std::vector<std::string> log = logLines(folder(), "OutlierLog_");
    ASSERT_GE(log.size(), 7u);
    EXPECT_EQ(log[1], "StepIdx = 0");
    EXPECT_EQ(log[2], "X[1] = 2.5");
    EXPECT_EQ(log[3].rfind("Y[1].Res = ", 0), 0u);
    EXPECT_EQ(log[4], "Y[1].Ab = " + CStr(st.g_dOutlierPoints(0, 0)));
    EXPECT_EQ(log[5], "X[2] = 2.5");
    EXPECT_EQ(log[7], "Y[2].Ab = 0");
}

} // namespace

#pragma GCC diagnostic pop
