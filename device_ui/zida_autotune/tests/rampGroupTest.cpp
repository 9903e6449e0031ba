// The group ramp on a tuning object of the test's thread over the simulated
// driver and the scripted ramp server: the members moved together, the
// window's walk, the argument check, the table, the limits, the failures and
// the abundance-adjusting setpoint written back on every way out.
#include "rampTuningSupport.h"

namespace rampGroupTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kQDC1 = 56;
constexpr int32_t kQDC2 = 57;
constexpr const char* kGroup = "DC Quad Offset";
constexpr double kMass = 906.825727;

class RampGroupTest : public RampTuningTest {
  protected:
    RampGroupTest() {
        ramper.setGroup(kGroup, {nameOf(kQDC1), nameOf(kQDC2)});
        EXPECT_EQ(driver->putSetpoint(kQDC1, Variant(2.0)), S_OK);
        EXPECT_EQ(driver->putSetpoint(kQDC2, Variant(-3.0)), S_OK);
    }
    void ramp(float start, float end, float step, int16_t extend = 1, int16_t table = 0,
              int32_t feature = Height) {
        Variant m = masses({kMass});
        tuning().RampGroupParameter(m, kGroup, feature, 10.0, start, end, step, 0, extend, table);
    }
    std::vector<std::pair<double, double>> windows() {
        std::vector<std::pair<double, double>> out;
        for (const ScriptedRampRequest& r : ramper.requests())
            out.emplace_back(r.stepStart, r.stepEnd);
        return out;
    }
    static ScriptedPass at(float offset) {
        ScriptedPass pass;
        pass.optimum = offset;
        return pass;
    }
    using Windows = std::vector<std::pair<double, double>>;
};

TEST_F(RampGroupTest, AnOptimumInsideMovesEveryMemberByItOnce) {
    respond(responseTable({{kQDC1, 3.0, 4.0}}));
    ramp(-5.0f, 5.0f, 1.0f);
    EXPECT_EQ(windows(), (Windows{{-5, 5}}));
    EXPECT_EQ(driver->setpointValue(kQDC1), 3.0);
    EXPECT_EQ(driver->setpointValue(kQDC2), -2.0);
    const ScriptedRampRequest r = ramper.requests().at(0);
    EXPECT_EQ(r.parameterNames, (std::vector<std::string>{nameOf(kQDC1), nameOf(kQDC2)}));
    EXPECT_EQ(r.groupParamTitle, kGroup);
    EXPECT_EQ(r.ptsTosmooth, 1);
    EXPECT_EQ(host.statuses,
              (std::vector<std::pair<int32_t, std::string>>{{200, "Ramping DC Quad Offset"}}));
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "AUTOTUNE LOG: GROUP RAMP: Parameter Being Ramped:  DC Quad Offset",
                  "AUTOTUNE LOG: GROUP RAMP: Ramping with mass 906.825727 in a mass window 10 amu "
                  "wide",
                  "AUTOTUNE LOG: GROUP RAMP: Ramping from Start[-5], stepEnd[5], stepSize[1]",
                  "AUTOTUNE LOG: RAMP: INFO: New DC Quad Offset value resulting from ramp: 3"}));
    ASSERT_FALSE(dataLog->lines.empty());
    EXPECT_EQ(dataLog->lines[1], "Ramping Setpoint[DC Quad Offset] from [-3] to [7] by [1]");
    EXPECT_EQ(ramper.objectsAlive(), 0);
}

TEST_F(RampGroupTest, TheWindowWalksTowardAnEndAndStopsWhenItTurnsBack) {
    struct Case {
        const char* name;
        std::vector<ScriptedPass> passes; // none: the upper end every time
        int16_t extend;
        Windows expected;
    };
    const std::vector<Case> cases = {
        {"upper end every time", {}, 1, {{-5, 5}, {-1, 9}, {-1, 9}, {-1, 9}, {-1, 9}}},
        {"up then down", {at(5.0f), at(-1.0f)}, 1, {{-5, 5}, {-1, 9}}},
        {"no walking", {at(5.0f)}, 0, {{-5, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(driver->putSetpoint(kQDC1, Variant(2.0)), S_OK);
        ScriptedRampServer server(*driver, [](const AcquisitionSettings& a, double) {
            return 1.0 + (a.setpoint(kQDC1) + 100.0) / 1000.0;
        });
        server.setGroup(kGroup, {nameOf(kQDC1), nameOf(kQDC2)});
        for (const ScriptedPass& p : c.passes)
            server.queue(p);
        ramp(-5.0f, 5.0f, 1.0f, c.extend);
        Windows seen;
        for (const ScriptedRampRequest& r : server.requests())
            seen.emplace_back(r.stepStart, r.stepEnd);
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(RampGroupTest, StartAndEndAreOrderedUnlessNegativeStepsAreAllowed) {
    struct Case {
        const char* allow;
        float step;
        double start, end, size;
    };
    for (const Case c : {Case{"No", 1.0f, -5, 5, 1}, Case{"No", -1.0f, -5, 5, 1},
                         Case{"Yes", 1.0f, -5, 5, 1}, Case{"Yes", -1.0f, 5, -5, -1}}) {
        SCOPED_TRACE(std::string(c.allow) + " " + std::to_string(c.step));
        setPreference("Ramper_AllowNegativeStepSize", c.allow);
        renewTuning();
        ScriptedRampServer server(*driver, [](const AcquisitionSettings&, double) { return 1.0; });
        server.setGroup(kGroup, {nameOf(kQDC1), nameOf(kQDC2)});
        server.queue(at(0.0f));
        ramp(5.0f, -5.0f, c.step, 0);
        const ScriptedRampRequest r = server.requests().at(0);
        EXPECT_EQ(r.stepStart, c.start);
        EXPECT_EQ(r.stepEnd, c.end);
        EXPECT_EQ(r.stepSize, c.size);
    }
}

TEST_F(RampGroupTest, ATableIsBuiltOnlyForOneAndPutsTheMembersBack) {
    respond(responseTable({{kQDC1, 3.0, 4.0}}));
    tuning().m_RampDataArray = {{42.0}};
    ramp(-2.0f, 2.0f, 1.0f, 0, -1);
    EXPECT_EQ(tuning().m_RampDataArray, (std::vector<std::vector<double>>{{42.0}}));
    EXPECT_EQ(driver->setpointValue(kQDC1), 3.0);
    ASSERT_EQ(driver->putSetpoint(kQDC1, Variant(2.0)), S_OK);
    ASSERT_EQ(driver->putSetpoint(kQDC2, Variant(-3.0)), S_OK);
    ramp(-2.0f, 2.0f, 1.0f, 0, 1);
    ASSERT_EQ(tuning().m_RampDataArray.size(), 2u);
    EXPECT_EQ(tuning().m_RampDataArray[0], (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(driver->setpointValue(kQDC1), 2.0);
    EXPECT_EQ(driver->setpointValue(kQDC2), -3.0);
}

TEST_F(RampGroupTest, AMemberBeyondItsLimitIsWrittenAtTheLimit) {
    const auto [min2, max2] = limitsOf(kQDC2);
    const auto [min1, max1] = limitsOf(kQDC1);
    ramper.queue(at(static_cast<float>(max1 - 2.0 + 1.0)));
    ramp(-5.0f, 5.0f, 1.0f, 0);
    EXPECT_EQ(driver->setpointValue(kQDC1), max1);
    EXPECT_EQ(driver->setpointValue(kQDC2), std::min(max2, -3.0 + max1 - 1.0));
    (void)min1;
    (void)min2;
}

TEST_F(RampGroupTest, FailedRampsPutTheMembersBackAndStartNoWait) {
    struct Case {
        ScriptedPass pass;
        VbError error;
        bool membersBack;
    };
    ScriptedPass failed;
    failed.status = -8;
    failed.message = "No spectrum";
    ScriptedPass notStarted;
    notStarted.kind = ScriptedPass::Kind::StartFails;
    ScriptedPass low = at(1.0f);
    low.optimumY = 0;
    for (const Case& c :
         {Case{failed, VbError(-8, "No spectrum"), true},
          Case{notStarted,
               VbError(-1, "Ramp of DC Quad Offset could not be started by the ramp server.",
                       "RampGroupParameter"),
               true},
          Case{low,
               VbError(-21, "No valid optimum found in ramp (abundances were all too low).",
                       "RampGroupParameter"),
               false}}) {
        SCOPED_TRACE(c.error.number());
        host.module().g_lastRampStatus = 0;
        host.module().g_lastRampMessage.clear();
        ramper.queue(c.pass);
        const uint64_t before = time_.clock().milliseconds();
        EXPECT_EQ(errorRaisedBy([&] { ramp(-5.0f, 5.0f, 1.0f); }), c.error);
        EXPECT_LE(time_.clock().milliseconds() - before, 100u);
        // A failed ramp's members go back; a low one's stay at the optimum the handler set.
        EXPECT_EQ(driver->setpointValue(kQDC1), c.membersBack ? 2.0 : 3.0);
        EXPECT_EQ(driver->setpointValue(kQDC2), c.membersBack ? -3.0 : -2.0);
        ASSERT_EQ(driver->putSetpoint(kQDC1, Variant(2.0)), S_OK);
        ASSERT_EQ(driver->putSetpoint(kQDC2, Variant(-3.0)), S_OK);
        EXPECT_EQ(ramper.objectsAlive(), 0);
    }
    EXPECT_EQ(host.module().g_lastRampStatus, -21);
}

TEST_F(RampGroupTest, AFailedRampPutsTheAdjustingSetpointBackAsASingleRampDoes) {
    // Lens 2 (the adjusting setpoint of these ramps) at the top of its
    // response: the check halves the abundance by raising it.
    setPreference("Override_EnablePerRampAbAdjForIonFunnel", "Yes");
    setTuneParam("AIC_SetpointToUse", "70");
    setTuneParam("AICSettlingTime_sec", "0");
    setTuneParam("AbAdj_TriggerAb_160cm", "1");
    respond(responseTable({{70, 2.0, 1.5}}));
    ASSERT_EQ(driver->putSetpoint(70, Variant(2.0)), S_OK);
    double ab = 0.0;
    ASSERT_EQ(tuning().m_SpectrumParser->GetPeakAttribute(PeakCalculationtype::abund, kMass, 2.0,
                                                          false, true, &ab),
              S_OK);
    double scale = 0.0;
    ASSERT_EQ(tuning().m_TuneGlobals->GetNumTransScalingFactor(&scale), S_OK);
    setTuneParam("AbAdj_TargetAb_160cm", CStr(0.5 * ab / scale));
    renewTuning();
    ScriptedPass failed;
    failed.status = -8;
    failed.message = "No spectrum";
    ramper.queue(failed);
    EXPECT_EQ(errorRaisedBy([&] { ramp(-5.0f, 5.0f, 1.0f); }).number(), -8);
    EXPECT_TRUE(tuning().m_SetpointHasAdjustedValue[70]);
    EXPECT_GT(tuning().m_AdjustedSetpointValues[70], 2.1);
    EXPECT_EQ(driver->setpointValue(70), 2.0);
}

} // namespace

} // namespace rampGroupTest
