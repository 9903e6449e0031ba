// The ramps' companions on a tuning object of the test's thread: the ramp
// data log's records (against a golden file) and the per-ramp abundance
// adjustment over the simulated driver's spectra (which setpoint it moves,
// between which bounds, at which levels, what it saves and puts back, the
// settling pause, and real-time processing back on after every path).
#include <cmath>

#include "rampTuningSupport.h"

namespace rampCompanionsTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kLens2 = 70;
constexpr int32_t kPreAmpOffset = 74;
constexpr int32_t kLens1 = 77;
constexpr int32_t kQuadAMU = 83;
constexpr int32_t kHexRF = 92;
constexpr int32_t kPolarity = 119;

OPTIMUM_POINT_LIST point(std::vector<float> x, int32_t y) {
    OPTIMUM_POINT_LIST p;
    p.x = SafeArray::vector(VT_R4, static_cast<uint32_t>(x.size()));
    std::copy(x.begin(), x.end(), p.x.data<float>().begin());
    p.y = y;
    return p;
}

class RampDataLogTest : public RampTuningTest {
  protected:
    // A record of `peakType` over `members` setpoints at three points
    // stepping down from 12.3, with `series` series.
    std::vector<std::string> record(int32_t peakType, size_t members, size_t series) {
        OPTIMIZE_PARAMETERS request;
        request.groupParamTitle = members > 1 ? "DC Quad Offset" : "IonFocus";
        for (size_t k = 0; k < members; ++k)
            request.parameterNames.push_back(members > 1 ? "QDC" + std::to_string(k + 1)
                                                         : "IonFocus");
        request.settlingTime = 200;
        request.massList = masses({226.951491, 906.825727});
        request.peakType = peakType;
        std::vector<std::vector<OPTIMUM_POINT_LIST>> raw(series);
        for (size_t s = 0; s < series; ++s)
            for (int i = 0; i < 3; ++i) {
                std::vector<float> x;
                for (size_t k = 0; k < members; ++k)
                    x.push_back(12.3f - 0.5f * static_cast<float>(i) + static_cast<float>(k));
                raw[s].push_back(point(x, static_cast<int32_t>(1000 * (s + 1) + 10 * i)));
            }
        std::vector<float> best;
        for (size_t k = 0; k < members; ++k)
            best.push_back(12.3f + static_cast<float>(k));
        const std::vector<OPTIMUM_POINT_LIST> optimum = {point(best, 4321)};
        dataLog->lines.clear();
        tuning().DumpRawRampDataToFile(request, request.parameterNames, optimum, raw,
                                       tuning().m_AutotuneRampDataLogFile);
        return dataLog->lines;
    }
    static std::string text(const std::string& title, const std::vector<std::string>& lines) {
        std::string out = title + ":\n";
        for (const std::string& line : lines)
            out += "  " + line + "\n";
        return out;
    }
};

TEST_F(RampDataLogTest, RecordsOfAResolutionAResxHeightAndAGroupRamp) {
    const std::string all = text("Resolution over two masses", record(Resolution, 1, 3)) +
                            text("ResxHeight with four series", record(ResxHeight, 1, 4)) +
                            text("Height of a three-member group", record(Height, 3, 1));
    expectGolden("rampDataLog", all);
}

TEST_F(RampDataLogTest, ATypeOutsideTheEnumerationDropsItsTwoTypeLines) {
    std::vector<std::string> height = record(Height, 1, 1);
    const std::vector<std::string> other = record(7, 1, 1);
    ASSERT_EQ(height.size(), other.size() + 2);
    EXPECT_EQ(height.front(), "Ramp Type: Abundance");
    height.erase(height.begin());
    height.erase(std::find(height.begin(), height.end(), "Abundance"));
    EXPECT_EQ(height, other);
}

TEST_F(RampDataLogTest, SmoothingIsNamedByThePointsToSmoothRoundedToEven) {
    for (const auto& [points, line] : std::vector<std::pair<std::string, std::string>>{
             {"2.5", "Ramp Data has not been smoothed"},
             {"3.4", "Ramp Data has been smoothed"},
             {"3.5", "Ramp Data has not been smoothed"}}) {
        SCOPED_TRACE(points);
        setTuneParam("PointsToSmooth", points);
        renewTuning();
        EXPECT_EQ(record(Height, 1, 1).at(3), line);
    }
}

TEST_F(RampDataLogTest, ATuneWithoutADataLogWritesNothingAndARecordTooShortFails) {
    tuning().m_AutotuneRampDataLogFile.reset();
    EXPECT_TRUE(record(Height, 1, 1).empty());
    tuning().m_AutotuneRampDataLogFile = ComPtr<ITextStream>(dataLog.get());
    OPTIMIZE_PARAMETERS request;
    request.groupParamTitle = "IonFocus";
    request.parameterNames = {"IonFocus"};
    request.massList = masses({922.0});
    const std::vector<std::vector<OPTIMUM_POINT_LIST>> onePoint = {{point({1.0f}, 5)}};
    const VbError e = errorRaisedBy([&] {
        tuning().DumpRawRampDataToFile(request, request.parameterNames, {point({1.0f}, 5)},
                                       onePoint, tuning().m_AutotuneRampDataLogFile);
    });
    EXPECT_EQ(e.number(), 9);
}

// ---------------------------------------------------------------- abundance adjustment

class AbundanceAdjustmentTest : public RampTuningTest {
  protected:
    AbundanceAdjustmentTest() {
        setPreference("Override_EnablePerRampAbAdjForIonFunnel", "Yes");
        setTuneParam("AICSettlingTime_sec", "0");
    }
    // The check for a ramp of `ramped`; the adjusting index it returns.
    int32_t adjust(int32_t ramped, std::vector<double> list = {906.825727}, int32_t start = -5) {
        Variant m = masses(list);
        int32_t index = start;
        tuning().AdjustAbundancesIfNeeded(Height, m, index, ramped);
        return index;
    }
    // The abundance that GetPeakAttribute measures now.
    double abundance(double mz, double window) {
        double value = 0.0;
        EXPECT_EQ(tuning().m_SpectrumParser->GetPeakAttribute(PeakCalculationtype::abund, mz,
                                                              window, false, true, &value),
                  S_OK);
        return value;
    }
    double scale() {
        double value = 0.0;
        EXPECT_EQ(tuning().m_TuneGlobals->GetNumTransScalingFactor(&value), S_OK);
        return value;
    }
    std::vector<bool> switches() { return driver->instrument().liveDisplaySwitches(); }
};

TEST_F(AbundanceAdjustmentTest, WithoutAFunnelOrThePreferenceNothingIsTouched) {
    setPreference("Override_EnablePerRampAbAdjForIonFunnel", "No");
    const size_t from = writeCount();
    EXPECT_EQ(adjust(kQuadAMU), -5);
    EXPECT_EQ(writeCount(), from);
    EXPECT_TRUE(switches().empty());
    EXPECT_FALSE(tuning().m_SetpointHasAdjustedValue[kLens2]);
}

TEST_F(AbundanceAdjustmentTest, AMissingPreferenceFailsBeforeAnythingIsSaved) {
    setPreference("Override_EnablePerRampAbAdjForIonFunnel", std::nullopt);
    tuning().m_UnadjustedSetpointValues[kLens2] = 99.0;
    Variant m = masses({922.0});
    int32_t index = 0;
    EXPECT_EQ(errorRaisedBy([&] {
                  tuning().AdjustAbundancesIfNeeded(Height, m, index, kQuadAMU);
              }).number(),
              -904);
    EXPECT_EQ(tuning().m_UnadjustedSetpointValues[kLens2], 99.0);
    EXPECT_TRUE(switches().empty());
}

TEST_F(AbundanceAdjustmentTest, TheAdjustingSetpointFollowsTheRampedOneAndOnlyOneMassIsMeasured) {
    // A trigger above every abundance: the check measures but adjusts nothing.
    setTuneParam("AbAdj_TriggerAb_160cm", "1e8");
    setTuneParam("AIC_SetpointToUse", "92");
    struct Case {
        int32_t ramped;
        int32_t adjusting;
    };
    int32_t capillary = 0;
    ASSERT_EQ(tuning().m_TuneGlobals->GetSourceSpecificVCapSetpointIndex(&capillary), S_OK);
    for (const Case c : {Case{kQuadAMU, kLens2}, Case{kLens2, kHexRF}, Case{90, kHexRF},
                         Case{91, kHexRF}, Case{kPreAmpOffset, capillary}, Case{54, 92}}) {
        SCOPED_TRACE(c.ramped);
        const size_t from = writeCount();
        EXPECT_EQ(adjust(c.ramped), c.adjusting);
        EXPECT_EQ(tuning().m_UnadjustedSetpointValues[static_cast<size_t>(c.adjusting)],
                  driver->setpointValue(c.adjusting));
        EXPECT_EQ(writeCount(), from);
    }
    // Two masses: saved, not measured.
    const int fetches = driver->instrument().fetches();
    EXPECT_EQ(adjust(kQuadAMU, {226.951491, 906.825727}), kLens2);
    EXPECT_EQ(driver->instrument().fetches(), fetches);
    EXPECT_EQ(switches().size() % 2, 0u);
    for (size_t i = 0; i < switches().size(); ++i)
        EXPECT_EQ(switches()[i], i % 2 == 1);
}

TEST_F(AbundanceAdjustmentTest, AnAbundanceAtTheTriggerOrAtMostItsFractionAdjustsNothing) {
    // Lens 2 adjusts (its search spans 3 V about Lens 1: short).
    setTuneParam("AIC_SetpointToUse", "70");
    const double ab = abundance(906.825727, 2.0);
    ASSERT_GT(ab, 0.0);
    const auto check = [&](double trigger) {
        setTuneParam("AbAdj_TriggerAb_160cm", CStr(trigger / scale()));
        renewTuning();
        adjust(54);
        return logged("Adjusting abundances before a ramp");
    };
    // The first measurement adjusts only above the trigger.
    EXPECT_FALSE(check(std::ceil(ab)));
    EXPECT_TRUE(check(std::ceil(ab) - 1.0));
    // The second one only above 0.85 of it.
    const auto adjusts = [&](double trigger) {
        setTuneParam("AbAdj_TriggerAb_160cm", CStr(trigger / scale()));
        renewTuning();
        Variant m = masses({906.825727});
        tuning().AdjustAbundancesNowAndApplySPValue(m, 54, kLens2);
        return tuning().m_SetpointHasAdjustedValue[kLens2];
    };
    const double atFraction = std::ceil(ab / 0.85);
    EXPECT_FALSE(adjusts(atFraction));
    EXPECT_TRUE(adjusts(atFraction - 1.0));
}

TEST_F(AbundanceAdjustmentTest, AQuadrupoleAmuRampBisectsLens2AboutLens1MirroredInNegativeMode) {
    setTuneParam("AbAdj_TriggerAb_160cm", "1");
    setTuneParam("AbAdj_TargetAb_160cm", "1");
    for (const int16_t polarity : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(polarity);
        ASSERT_EQ(driver->putSetpoint(kPolarity, Variant(polarity)), S_OK);
        renewTuning();
        const double l1 = driver->setpointValue(kLens1);
        const size_t from = writeCount();
        EXPECT_EQ(adjust(kQuadAMU), kLens2);
        const std::vector<double> writes = writesOf(kLens2, from);
        ASSERT_FALSE(writes.empty());
        // The values tried halve L1 - sign .. L1 + 2 sign (the search ends at
        // the value before when the target is out of reach).
        const double sign = polarity == 0 ? 1.0 : -1.0;
        ASSERT_GE(writes.size(), 3u);
        EXPECT_NEAR(writes[0], l1 + 0.5 * sign, 1e-9);
        EXPECT_NEAR(writes[1], l1 + 1.25 * sign, 1e-9);
        EXPECT_TRUE(tuning().m_SetpointHasAdjustedValue[kLens2]);
        EXPECT_EQ(tuning().m_AdjustedSetpointValues[kLens2], driver->setpointValue(kLens2));
        EXPECT_EQ(switches().back(), true);
    }
    ASSERT_EQ(driver->putSetpoint(kPolarity, Variant(int16_t{0})), S_OK);
}

TEST_F(AbundanceAdjustmentTest, APreampOffsetRampUsesThePulseHeightLevels) {
    // p h n 1.15 above the abundance: no adjustment; below it: adjusted toward p h n.
    const double ab = abundance(906.825727, 2.0);
    double h = 0.0;
    ASSERT_EQ(tuning().m_TuneGlobals->GetPulseHeightTarget(&h), S_OK);
    int32_t transients = 0;
    ASSERT_EQ(tuning().m_TuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transients), S_OK);
    const double n = driver->setpointValue(transients);
    const std::string key = "DetectorGainAbundanceAdjust_PercentOfTargetCntsPerIonAbundance";
    setTuneParam(key, CStr(ab / (h * n * 1.15) * 1.001));
    renewTuning();
    adjust(kPreAmpOffset, {226.951491, 906.825727});
    EXPECT_TRUE(autotuneLog->lines.empty()); // two masses: nothing measured
    adjust(kPreAmpOffset);
    EXPECT_FALSE(logged("Adjusting abundances before a ramp"));
    setTuneParam(key, CStr(ab / (h * n * 1.15) * 0.999));
    renewTuning();
    adjust(kPreAmpOffset);
    EXPECT_TRUE(logged("Adjusting abundances before a ramp"));
}

TEST_F(AbundanceAdjustmentTest, TheSettlingPauseIsTheSecondsRoundedToEvenInHalfSeconds) {
    for (const auto& [seconds, pauses] :
         std::vector<std::pair<std::string, size_t>>{{"0.5", 0}, {"2.5", 4}, {"3.5", 8}}) {
        SCOPED_TRACE(seconds);
        setTuneParam("AICSettlingTime_sec", seconds);
        renewTuning();
        const size_t from = time_.pauses().size();
        tuning().WaitForAICSettlingTime();
        const std::vector<uint32_t> all = time_.pauses();
        EXPECT_EQ(std::vector<uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()),
                  std::vector<uint32_t>(pauses, 500));
    }
}

TEST_F(AbundanceAdjustmentTest,
       AnAdjustedQuadrupoleValueIsAppliedAgainAndAFailurePutsTheSavedOneBack) {
    setTuneParam("AIC_SetpointToUse", "83");
    setTuneParam("AbAdj_TriggerAb_160cm", "1e8");
    setTuneParam("AICSettlingTime_sec", "1");
    renewTuning();
    tuning().m_SetpointHasAdjustedValue[kQuadAMU] = true;
    tuning().m_AdjustedSetpointValues[kQuadAMU] = 140.0;
    const double before = driver->setpointValue(kQuadAMU);
    const size_t pauses = time_.pauses().size();
    EXPECT_EQ(adjust(54), kQuadAMU);
    EXPECT_EQ(driver->setpointValue(kQuadAMU), 140.0);
    EXPECT_EQ(tuning().m_UnadjustedSetpointValues[kQuadAMU], before);
    EXPECT_EQ(time_.pauses().size() - pauses >= 2, true);
    // No peak at the mass: the check fails and the value saved before it goes back.
    ASSERT_EQ(driver->putSetpoint(kQuadAMU, Variant(160.0)), S_OK);
    EXPECT_EQ(errorRaisedBy([&] { adjust(54, {3.5}); }).number(), -1);
    EXPECT_EQ(driver->setpointValue(kQuadAMU), 160.0);
    EXPECT_EQ(switches().back(), true);
    // Not for a quadrupole ramp: its Lens 2 stays as the failure left it.
    const size_t from = writeCount();
    EXPECT_EQ(errorRaisedBy([&] { adjust(kQuadAMU, {3.5}); }).number(), -1);
    EXPECT_TRUE(writesOf(kLens2, from).empty());
}

} // namespace

} // namespace rampCompanionsTest
