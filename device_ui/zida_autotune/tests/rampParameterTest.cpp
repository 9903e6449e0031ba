// The single-parameter ramp on a tuning object of the test's thread over the
// simulated driver and the scripted ramp server, on simulated time: its
// statuses, log lines and requests, the window's moves, the table of points,
// the last-ramp status that gates later ramps, the completion handler's
// results, the failures and aborts, the settling wait and the slit guard.
#include "calibration/autotuneCalibration.h"
#include "rampTuningSupport.h"
#include "tuning/autotuneSupport.h"

namespace rampParameterTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kIonFocus = 54;
constexpr int32_t kSlitLeft = 58;
constexpr int32_t kSlitRight = 59;
constexpr int32_t kMidMirror = 66;
constexpr int32_t kTunePolarity = 119;
constexpr double kMass = 922.0;

class RampParameterTest : public RampTuningTest {
  protected:
    // A ramp of `index` over one mass with the abundance adjustment suppressed.
    void ramp(int32_t index, float start, float end, float step, int16_t extend = 1,
              int16_t table = 0, int32_t feature = Height, int32_t settling = 0) {
        Variant m = masses({kMass});
        tuning().Ramp_Parameter(index, m, feature, 1.0, start, end, step, settling, extend, table,
                                true);
    }
    VbError rampError(int32_t index, float start, float end, float step) {
        return errorRaisedBy([&] { ramp(index, start, end, step); });
    }
    std::vector<std::pair<double, double>> windows() {
        std::vector<std::pair<double, double>> out;
        for (const ScriptedRampRequest& r : ramper.requests())
            out.emplace_back(r.stepStart, r.stepEnd);
        return out;
    }
    static ScriptedPass at(float optimum) {
        ScriptedPass pass;
        pass.optimum = optimum;
        return pass;
    }
    static ScriptedPass ending(int32_t status,
                               std::string message = "Ramp Completed Successfully") {
        ScriptedPass pass;
        pass.status = status;
        pass.message = std::move(message);
        return pass;
    }
};

TEST_F(RampParameterTest, ARampReportsLogsRequestsTheRoundedWindowAndAppliesTheOptimum) {
    respond(responseTable({{kIonFocus, 5.0, 20.0}}));
    ramp(kIonFocus, 1.234f, 9.0f, 1.0f, 0);
    EXPECT_EQ(host.statuses,
              (std::vector<std::pair<int32_t, std::string>>{{200, "Ramping IonFocus"}}));
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "AUTOTUNE LOG: RAMP: Parameter Being Ramped:  IonFocus",
                  "AUTOTUNE LOG: RAMP: Ramping with mass 922 in a mass window 1 amu wide",
                  "AUTOTUNE LOG: RAMP: Ramping from Start[1.234], stepEnd[9], stepSize[1]",
                  "Ramp type = 0",
                  "AUTOTUNE LOG: RAMP: INFO: New IonFocus value resulting from ramp: 5.23",
              }));
    const std::vector<ScriptedRampRequest> requests = ramper.requests();
    ASSERT_EQ(requests.size(), 1u);
    const ScriptedRampRequest& r = requests[0];
    EXPECT_EQ(r.stepStart, static_cast<double>(1.23f));
    EXPECT_EQ(r.stepEnd, 9.0);
    EXPECT_EQ(r.parameterNames, (std::vector<std::string>{"IonFocus"}));
    EXPECT_EQ(r.groupParamTitle, "IonFocus");
    EXPECT_EQ(r.clientType, UIType::NO_UI);
    EXPECT_EQ(r.ptsTosmooth, 3);
    EXPECT_EQ(r.percentT, 0.0);
    EXPECT_EQ(r.masses, (std::vector<double>{kMass}));
    EXPECT_TRUE(r.massTimeObject);
    EXPECT_NEAR(driver->setpointValue(kIonFocus), 5.23, 0.05); // within the setpoint's resolution
    EXPECT_EQ(ramper.objectsAlive(), 0);
    EXPECT_FALSE(tuning().m_pRamperObject);
}

TEST_F(RampParameterTest, TheRampWindowIsAskedForUnlessThePreferenceHidesIt) {
    setPreference("AutotuneUI_HideRampUI", "No");
    ramp(kIonFocus, 0.0f, 9.0f, 1.0f, 0);
    ASSERT_EQ(ramper.requests().size(), 1u);
    EXPECT_EQ(ramper.requests()[0].clientType, UIType::PARTIAL_UI);
}

TEST_F(RampParameterTest, TheWindowMovesWhileTheOptimumLiesAtAnEndAtMostFivePasses) {
    using Windows = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        std::vector<ScriptedPass> passes; // none: the optimum at the upper end every time
        float start, end, step;
        int16_t extend;
        Windows expected;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"at the end, then at the start of the moved window",
         {at(-280.0f), at(-300.0f)},
         -320.0f,
         -280.0f,
         10.0f,
         1,
         {{-320, -280}, {-300, -250}},
         {"AUTOTUNE LOG: RAMP: Deciding to extend[RampStart, RampEnd, RampOptimum] = [-320, -280, "
          "-280]",
          "extending...",
          "AUTOTUNE LOG: RAMP: Deciding to extend[RampStart, RampEnd, RampOptimum] = [-300, -250, "
          "-300]",
          "extending..."}},
        {"at the upper end every time (each window a step wider)",
         {},
         -320.0f,
         -280.0f,
         10.0f,
         1,
         {{-320, -280}, {-300, -250}, {-270, -210}, {-230, -160}, {-180, -100}},
         {}},
        {"inside",
         {at(-300.0f)},
         -320.0f,
         -280.0f,
         10.0f,
         1,
         {{-320, -280}},
         {"No need to extend"}},
        {"a negative step", {at(-280.0f)}, -280.0f, -320.0f, -10.0f, 1, {{-280, -320}}, {}},
        {"no extending", {at(-280.0f)}, -320.0f, -280.0f, 10.0f, 0, {{-320, -280}}, {}},
        {"0 outside the window",
         {at(0.0f)},
         -320.0f,
         -280.0f,
         10.0f,
         1,
         {{-320, -280}},
         {"looks like no peaks found; optimum was 0", "No need to extend"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRampServer server(*driver, [](const AcquisitionSettings& a, double) {
            return 1.0 + (a.setpoint(kIonFocus) + 2000.0) / 10000.0;
        });
        for (const ScriptedPass& p : c.passes)
            server.queue(p);
        autotuneLog->lines.clear();
        ramp(kIonFocus, c.start, c.end, c.step, c.extend);
        Windows seen;
        for (const ScriptedRampRequest& r : server.requests())
            seen.emplace_back(r.stepStart, r.stepEnd);
        EXPECT_EQ(seen, c.expected);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(logged(line)) << line;
        if (c.step < 0 || c.extend == 0) {
            EXPECT_FALSE(logged("No need to extend"));
        }
    }
}

TEST_F(RampParameterTest, ABaselineRampAppliesNothingItselfAndTheTableHasTheColumnsOfItsType) {
    respond(responseTable({{kIonFocus, 4.0, 20.0}}));
    ramp(kIonFocus, 0.0f, 8.0f, 2.0f, 1, 1, baseLine);
    for (const std::string& line : logLines())
        EXPECT_EQ(line.find("INFO: New"), std::string::npos) << line;
    EXPECT_EQ(ramper.requests().size(), 1u);
    // The completion handler has set the optimum; the ramp does not round it again.
    EXPECT_EQ(driver->setpointValue(kIonFocus), 4.0);
    ASSERT_EQ(tuning().m_RampDataArray.size(), 2u);
    EXPECT_EQ(tuning().m_RampDataArray[0], (std::vector<double>{0, 2, 4, 6, 8}));
    EXPECT_EQ(tuning().m_RampDataArray[1][2], 100000.0);

    ramper.setResolution([](const AcquisitionSettings&) { return 2.0; });
    ramp(kIonFocus, 0.0f, 8.0f, 2.0f, 0, 1, ResxHeight);
    const auto& table = tuning().m_RampDataArray;
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0], (std::vector<double>{0, 2, 4, 6, 8}));
    EXPECT_EQ(table[1][2], 200.0); // resolution times abundance over 1000, as the server has it
    EXPECT_EQ(table[2][2], 100000.0);
    EXPECT_EQ(table[3][2], 2.0);
}

TEST_F(RampParameterTest, ALowHeightRampFailsAndLaterRampsAreSkippedButStillLogAndCalibrate) {
    setTuneParam("MinimumAcceptableAbundance", "100000");
    // The adjustment on, with one held for Lens 2 (the AIC setpoint here).
    setPreference("Override_EnablePerRampAbAdjForIonFunnel", "Yes");
    setTuneParam("AIC_SetpointToUse", "70");
    respond(responseTable({{kIonFocus, 4.0, 20.0}}));
    const VbError low = rampError(kIonFocus, 0.0f, 8.0f, 2.0f);
    EXPECT_EQ(low, VbError(-21, "No valid optimum found in ramp (abundances were all too low).",
                           "Ramp_Parameter"));
    EXPECT_TRUE(logged("AUTOTUNE LOG: ERROR: No optimum found in ramp with sufficient abundance."));
    EXPECT_EQ(host.module().g_lastRampStatus, -21);

    autotuneLog->lines.clear();
    host.statuses.clear();
    tuning().m_SetpointHasAdjustedValue[70] = true;
    const double lens2 = driver->setpointValue(70);
    const size_t from = writeCount();
    const TraceMark mark;
    Variant two = masses({kMass, 1522.0});
    tuning().Ramp_Parameter(kMidMirror, two, Height, 1.0, -320.0f, -280.0f, 10.0f, 0, 1, 0, false);
    EXPECT_EQ(ramper.requests().size(), 1u);
    // Adjusted (saved, no measurement for two masses) and restored.
    EXPECT_EQ(driver->instrument().liveDisplaySwitches(), (std::vector<bool>{false, true}));
    EXPECT_EQ(writesOf(70, from), (std::vector<double>{lens2}));
    EXPECT_EQ(host.statuses, (std::vector<std::pair<int32_t, std::string>>{{200, "Ramping Vm1"}}));
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "AUTOTUNE LOG: RAMP: Parameter Being Ramped:  Vm1",
                  "AUTOTUNE LOG: RAMP: Ramping with mass 922 in a mass window 1 amu wide",
                  "AUTOTUNE LOG: RAMP: Ramping from Start[-320], stepEnd[-280], stepSize[10]",
                  "AUTOTUNE LOG: WARNING: Ramp of Vm1 skipped; last ramp status = -21"}));
    bool calibrated = false;
    for (const std::string& line : mark.lines())
        calibrated |= line.find("> DoRoughCalibration") != std::string::npos;
    EXPECT_TRUE(calibrated);
}

TEST_F(RampParameterTest, TheCompletionHandlerWritesTheClampedOptimumOrNothing) {
    const auto [min, max] = limitsOf(kMidMirror);
    struct Case {
        float optimum;
        double written;
    };
    for (const Case c : {Case{static_cast<float>(max + 2.5), max},
                         Case{static_cast<float>(min - 3.0), min}, Case{-300.0f, -300.0}}) {
        SCOPED_TRACE(c.optimum);
        ramper.queue(at(c.optimum));
        const size_t from = writeCount();
        ramp(kMidMirror, -320.0f, -280.0f, 10.0f, 0);
        // The ramp's last point, then the handler's write.
        const std::vector<double> writes = writesOf(kMidMirror, from);
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[1], c.written);
        EXPECT_EQ(host.module().g_lastRampStatus, 0);
    }
    // No result data: nothing written, the status is the fetch's.
    ScriptedPass noData;
    noData.resultDataFails = true;
    ramper.queue(noData);
    host.statuses.clear();
    const size_t from = writeCount();
    EXPECT_EQ(rampError(kMidMirror, -320.0f, -280.0f, 10.0f).number(), -1);
    EXPECT_EQ(writesOf(kMidMirror, from), (std::vector<double>{-280.0}));
    EXPECT_EQ(host.module().g_lastRampStatus, -1);
    EXPECT_EQ(host.statuses.size(), 1u); // the ramp's own 200 only
}

// The ramp's end as the client hears it: aborts and cancels as aborts, the
// ramp's fault as the tune's, any other failure with the server's reason,
// or with its status's meaning where the server sent its success text; a
// refused request (-2, the number of the tune's fault status) as an
// unexpected error that keeps the reason.
TEST_F(RampParameterTest, RampStatusesReachTheClientAndFailTheRamp) {
    struct Case {
        int32_t status;
        bool abortFlag;
        std::string sent; // the RampDone message
        int32_t reported;
        std::string reportedText;
        VbError error;
    };
    const double before = 12.0;
    const std::string done = "Ramp Completed Successfully";
    const std::string noSpectrum =
        "The ramp server ended the ramp with status -8 (no spectrum with the setpoints reached).";
    const std::string refused = "Invalid stepSize - should be nonzero";
    const std::vector<Case> cases = {
        {2, false, done, 1, done,
         VbError(-1, "Ramp of IonFocus was cancelled in the ramp window.", "Ramp_Parameter")},
        {1, false, done, 1, done,
         VbError(-1, "Ramp of IonFocus was cancelled in the ramp window.", "Ramp_Parameter")},
        {2, true, done, 1, done, VbError(1, "User aborted")},
        {-9, false, "Instrument fault", -2, "Instrument fault", VbError(-9, "Instrument fault")},
        {-8, false, "No spectrum", -8, "No spectrum", VbError(-8, "No spectrum")},
        {-8, false, done, -8, noSpectrum, VbError(-8, noSpectrum)},
        {-2, false, refused, -1, refused, VbError(-2, refused)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.sent);
        host.module().g_lastRampStatus = 0;
        host.statuses.clear();
        setPreference("AbortFlag", "0");
        ASSERT_EQ(driver->putSetpoint(kIonFocus, Variant(before)), S_OK);
        ScriptedPass pass = ending(c.status, c.sent);
        if (c.abortFlag)
            pass.during = [this] { setPreference("AbortFlag", "1"); };
        ramper.queue(pass);
        EXPECT_EQ(rampError(kIonFocus, 0.0f, 8.0f, 2.0f), c.error);
        ASSERT_EQ(host.statuses.size(), 2u);
        EXPECT_EQ(host.statuses[1], std::make_pair(c.reported, c.reportedText));
        EXPECT_EQ(host.module().g_lastRampStatus, c.status);
        // A cancelled ramp puts the setpoint back; an abort or a failure leaves it.
        EXPECT_EQ(driver->setpointValue(kIonFocus), c.status > 0 && !c.abortFlag ? before : 8.0);
    }
}

// The ramp server raises the abort flag itself when the instrument faults or
// its link is lost, and may then end the ramp as cancelled: the tune hears
// the fault with its text, not an abort of the user's.
TEST_F(RampParameterTest, ARampCancelledWhileTheLinkIsLostReportsTheLostLink) {
    constexpr int32_t kOffline = 4; // the driver's run state without its link
    for (const int32_t status : {1, 2}) {
        SCOPED_TRACE(status);
        host.module().g_lastRampStatus = 0;
        host.statuses.clear();
        setPreference("AbortFlag", "0");
        driver->instrument().setRunState(2);
        ScriptedPass pass = ending(status, "");
        pass.during = [this] { driver->instrument().setRunState(kOffline); };
        ramper.queue(pass);
        rampError(kIonFocus, 0.0f, 8.0f, 2.0f);
        ASSERT_EQ(host.statuses.size(), 2u);
        EXPECT_EQ(host.statuses[1].first, AUTOTUNE_STATUS::ERROR_InstrumentFaultDetected);
        EXPECT_EQ(host.statuses[1].second, "The link to the instrument is lost.");
    }
    driver->instrument().setRunState(2);
}

TEST_F(RampParameterTest, AnAbortInTheWaitRestoresOnlyTheAdjustingSetpoint) {
    setPreference("Override_EnablePerRampAbAdjForIonFunnel", "Yes");
    // An adjustment held from earlier in the tune for the AIC setpoint (Lens 2 here).
    setTuneParam("AIC_SetpointToUse", "70");
    tuning().m_SetpointHasAdjustedValue[70] = true;
    const double unadjusted = driver->setpointValue(70);
    ScriptedPass hang;
    hang.kind = ScriptedPass::Kind::Hang;
    hang.during = [this] { setPreference("AbortFlag", "1"); };
    ramper.queue(hang);
    Variant m = masses({kMass, 1522.0}); // two masses: nothing measured
    const size_t from = writeCount();
    EXPECT_EQ(errorRaisedBy([&] {
                  tuning().Ramp_Parameter(kIonFocus, m, Height, 1.0, 0.0f, 8.0f, 2.0f, 0, 1, 0,
                                          false);
              }).number(),
              1);
    const auto all = driver->instrument().setpointWrites();
    ASSERT_EQ(all.size() - from, 1u);
    EXPECT_EQ(all.back().index, 70);
    EXPECT_EQ(all.back().value, unadjusted);
    EXPECT_EQ(ramper.objectsAlive(), 0);
    EXPECT_EQ(driver->instrument().liveDisplaySwitches(), (std::vector<bool>{false, true}));
}

TEST_F(RampParameterTest, ARampServerThatFailsToStartOrDiesEndsTheRampWithinOnePoll) {
    struct Case {
        ScriptedPass::Kind kind;
        int32_t number;
    };
    for (const Case c : {Case{ScriptedPass::Kind::StartFails, -1},
                         Case{ScriptedPass::Kind::Die, vbErrorNumber(RPC_E_DISCONNECTED)}}) {
        ScriptedPass pass;
        pass.kind = c.kind;
        ramper.queue(pass);
        ASSERT_EQ(driver->putSetpoint(kIonFocus, Variant(3.0)), S_OK);
        const uint64_t before = time_.clock().milliseconds();
        EXPECT_EQ(rampError(kIonFocus, 0.0f, 8.0f, 2.0f).number(), c.number);
        EXPECT_LE(time_.clock().milliseconds() - before, 100u);
        EXPECT_EQ(ramper.objectsAlive(), 0);
        EXPECT_EQ(host.module().g_lastRampStatus, 0);
    }
    // The request that was not taken leaves the setpoint at its value before.
    EXPECT_EQ(driver->setpointValue(kIonFocus), 3.0);
}

TEST_F(RampParameterTest, EachPassEndsWithTheSettlingWait) {
    ramper.queue(at(8.0f));
    ramper.queue(at(11.0f));
    const size_t from = time_.pauses().size();
    ramp(kIonFocus, 0.0f, 8.0f, 2.0f, 1, 0, Height, 2000);
    ASSERT_EQ(ramper.requests().size(), 2u);
    // Two waits of 3.5 s in half-second steps beside the polls of the waits.
    uint64_t settling = 0;
    for (size_t i = from; i < time_.pauses().size(); ++i)
        settling += time_.pauses()[i] == 500 ? 500 : 0;
    EXPECT_GE(settling, 2u * 3500u);
    EXPECT_LE(settling, 2u * 4000u);
}

TEST_F(RampParameterTest, AnInjectedErrorEndsTheRampBeforeAnything) {
    setPreference("TriggerErrorinAutotune_Ramp_Parameter", "Yes");
    setPreference("TriggerErrorin_TriggerErrorNumber", "-77");
    setPreference("TriggerErrorin_TriggerErrorString", "injected");
    EXPECT_EQ(rampError(kIonFocus, 0.0f, 8.0f, 2.0f), VbError(-77, "injected", ""));
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_TRUE(ramper.requests().empty());
}

// A tune's calibration that fails raises the calibrator's error, so that the
// tune cannot end as done on a calibration that did not take place; the
// skip preference still makes it no failure. (The calibrator reports a
// failure only through its status event and an empty result.)
class TuneCalibrationTest : public RampTuningTest {
  protected:
    TuneCalibrationTest() : RampTuningTest(calibrantInstrument()) {
        EXPECT_EQ(driver->as<IMSControl>()->put_ViewContext(ViewContext_Tune), S_OK);
    }
    static VbError failureOf(const std::function<void()>& calibration) {
        try {
            calibration();
        } catch (const VbError& e) {
            return e;
        }
        return VbError(0, "");
    }
};

TEST_F(TuneCalibrationTest, AFailedTuneCalibrationRaisesItsErrorAndASkippedOneNothing) {
    struct CalibratingTuning final : CTuningAlgorithms {
        using CTuningAlgorithms::calibrateMassAxis;
        using CTuningAlgorithms::CTuningAlgorithms;
    };
    Variant masses = kestrune::doubleArray({118.086255, 322.048121, 622.028960, 922.009798});
    {
        CalibratingTuning skipped(host);
        ComPtr<_TofCalibrator> calibrator;
        EXPECT_EQ(failureOf([&] { skipped.calibrateMassAxis(calibrator, 3, masses, true); }),
                  VbError(0, ""));
        EXPECT_EQ(failureOf([&] { skipped.DoRoughCalibration(); }), VbError(0, ""));
    }
    setPreference("SkipTOFCalibrationDuringAutotunes", "No");
    setPreference("TriggerError_caliblib_calibrateTOFMassAxis", "Yes");
    CalibratingTuning failing(host);
    TraceMark mark;
    const VbError rough = failureOf([&] { failing.DoRoughCalibration(); });
    EXPECT_EQ(rough.number(), -666);
    EXPECT_EQ(rough.description(), "Debug Error Raised");
    EXPECT_EQ(mark.count("The calibration failed: -666 Debug Error Raised"), 1u);
    // The calibrants of this list show too little signal here: the
    // calibrator's own failure, whatever it is, is the tune's error.
    ComPtr<_TofCalibrator> calibrator;
    const VbError listed =
        failureOf([&] { failing.calibrateMassAxis(calibrator, 3, masses, true); });
    EXPECT_NE(listed.number(), 0);
    EXPECT_EQ(mark.count("The calibration failed: " + std::to_string(listed.number())), 1u);
}

class CorvaneRampTest : public RampParameterTest {
  protected:
    CorvaneRampTest() { driver->instrument().setModel(std::string("R4805A")); }
};

TEST_F(CorvaneRampTest, TheSlitGuardBringsTheLargerSlitToTheLimitKeepingTheDifference) {
    // The slits' own limits are 200: the limit 150 keeps every case inside them.
    setTuneParam("MaxSlitVoltageFor160cmFlightTune", "150");
    struct Case {
        double polarity, left, right, newLeft, newRight;
    };
    for (const Case c :
         {Case{0, 160, 100, 150, 90}, Case{1, -100, -180, -70, -150}, Case{0, 170, 170, 150, 150},
          Case{0, 150, -150, 150, -150}, Case{1, 120, 150, 120, 150}}) {
        SCOPED_TRACE(c.left);
        ASSERT_EQ(driver->putSetpoint(kTunePolarity, Variant(static_cast<int16_t>(c.polarity))),
                  S_OK);
        ASSERT_EQ(driver->putSetpoint(kSlitLeft, Variant(c.left)), S_OK);
        ASSERT_EQ(driver->putSetpoint(kSlitRight, Variant(c.right)), S_OK);
        tuning().EnsureRampChosenVoltagesAreValid();
        EXPECT_EQ(driver->setpointValue(kSlitLeft), c.newLeft);
        EXPECT_EQ(driver->setpointValue(kSlitRight), c.newRight);
    }
    ASSERT_EQ(driver->putSetpoint(kTunePolarity, Variant(int16_t{0})), S_OK);
}

TEST_F(RampParameterTest, TheSlitGuardLeavesOtherInstrumentsAlone) {
    ASSERT_EQ(driver->putSetpoint(kSlitLeft, Variant(190.0)), S_OK);
    setTuneParam("MaxSlitVoltageFor160cmFlightTune", "100");
    const size_t from = writeCount();
    tuning().EnsureRampChosenVoltagesAreValid();
    EXPECT_EQ(writeCount(), from);
}

} // namespace

} // namespace rampParameterTest
