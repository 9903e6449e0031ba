// The class IAutotune over the simulated driver: StartAutotune answers at
// once and the dispatcher's timer starts the tune one scaled second later on
// the object's own thread; the setpoints and windows StartAutotune touches;
// the Lens 2 and resolution exchanges; the test members.
#include <thread>

#include "aicResponses.h"
#include "autotuneTestSupport.h"
#include "scriptedTuning.h"

namespace {

constexpr int32_t kScint = 69;

class AutotuneServerTest : public AutotuneTest {};

TEST_F(AutotuneServerTest, StartAutotuneAnswersFirstAndTheTuneStartsOneScaledSecondLater) {
    struct Case {
        const char* scale;
        uint32_t delayMs;
    };
    for (const Case c : {Case{nullptr, 1000}, Case{"0.25", 250}}) {
        SCOPED_TRACE(c.delayMs);
        const ScopedSetting scale("QTOF_TUNE_TIME_SCALE", c.scale);
        ComPtr<RecordingStatusSink> statuses = makeComObject<RecordingStatusSink>();
        const TraceMark mark;
        ComPtr<_IAutotune> autotune = create();
        // The server traces under its own module.
        EXPECT_TRUE(mark.has("vavode_autotune 4 > Class_Initialize"));
        advise(autotune, statuses);
        ASSERT_EQ(start(autotune, AUTOTUNE_TYPES::AUTO_MASSCALIBRATE), S_OK);
        time_.advance(c.delayMs - 1);
        for (int i = 0; i < 20; ++i)
            queue->pumpFor(5);
        EXPECT_TRUE(statuses->statuses().empty());
        time_.advance(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!statuses->final() && std::chrono::steady_clock::now() < until)
            queue->pumpFor(5);
        ASSERT_EQ(statuses->codes(), (std::vector<int32_t>{0}));
        // Raised on the object's thread, posted to this client's queue.
        EXPECT_EQ(statuses->statuses()[0].thread, std::this_thread::get_id());
        autotune.reset();
        EXPECT_TRUE(allEnded());
    }
}

TEST_F(AutotuneServerTest, ANonZeroScintIsZeroedAtTheStartAndAZeroOneIsNotWritten) {
    const auto scintWrites = [&] {
        size_t n = 0;
        for (const auto& w : driver->instrument().setpointWrites())
            n += w.index == kScint;
        return n;
    };
    ASSERT_EQ(driver->putSetpoint(kScint, Variant(2.0)), S_OK);
    ComPtr<_IAutotune> autotune = create();
    advise(autotune, sink);
    ASSERT_EQ(start(autotune, AUTOTUNE_TYPES::AUTO_MASSCALIBRATE), S_OK);
    EXPECT_EQ(driver->setpointValue(kScint), 0.0);
    EXPECT_EQ(scintWrites(), 2u); // the test's, then the server's
    ASSERT_TRUE(runUntilFinal(sink));

    ComPtr<_IAutotune> second = create();
    ComPtr<RecordingStatusSink> secondSink = makeComObject<RecordingStatusSink>();
    advise(second, secondSink);
    ASSERT_EQ(start(second, AUTOTUNE_TYPES::AUTO_MASSCALIBRATE), S_OK);
    ASSERT_TRUE(runUntilFinal(secondSink));
    EXPECT_EQ(scintWrites(), 2u);
}

TEST_F(AutotuneServerTest, WithoutTheSpectralFeedPreferenceStartFailsWith904AndArmsNothing) {
    setPreference("ShowSpectralFeedInAutotune", std::nullopt);
    ComPtr<_IAutotune> autotune = create();
    advise(autotune, sink);
    EXPECT_EQ(errorOf(start(autotune, AUTOTUNE_TYPES::AUTO_MASSCALIBRATE)).number(), -904);
    time_.advance(5000);
    for (int i = 0; i < 20; ++i)
        queue->pumpFor(5);
    EXPECT_TRUE(sink->statuses().empty());
    // Nothing holds the object: its thread ends with the client's release.
    autotune.reset();
    EXPECT_TRUE(allEnded());
}

TEST_F(AutotuneServerTest, CollapsedToTheMinimalInterfaceTheServerCallsNoWindow) {
    setPreference("AutotuneUI_CollapseToMinimalInterface", "Yes");
    ComPtr<_IAutotune> autotune = create();
    advise(autotune, sink);
    ASSERT_EQ(start(autotune, AUTOTUNE_TYPES::AUTO_TEST, true), S_OK);
    ASSERT_TRUE(runUntilFinal(sink));
    autotune.reset();
    ASSERT_TRUE(allEnded());
    // The dispatcher's data-log decision loaded the window (AUTO_FULL in a
    // fresh object); no call made it show or change.
    EXPECT_EQ(windowCalls->all(), (std::vector<std::string>{"Unload"}));
}

TEST_F(AutotuneServerTest, TheWindowGetsTheModeThePaneAndEveryStatus) {
    ComPtr<_IAutotune> autotune = create();
    advise(autotune, sink);
    ASSERT_EQ(start(autotune, AUTOTUNE_TYPES::AUTO_OPTIMIZE_OPTICS, true), S_OK);
    ASSERT_TRUE(runUntilFinal(sink));
    autotune.reset();
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(windowCalls->all(),
              (std::vector<std::string>{"Mode(4)", "Show(True)", "Update(0, )", "Unload"}));
}

TEST_F(AutotuneServerTest, ATestTuneChecksTheCalibrantSpectrumAndEndsWithItsError) {
    ComPtr<_IAutotune> autotune = create();
    advise(autotune, sink);
    ASSERT_EQ(start(autotune, AUTOTUNE_TYPES::AUTO_TEST), S_OK);
    ASSERT_TRUE(runUntilFinal(sink));
    EXPECT_EQ(sink->codes(), (std::vector<int32_t>{0}));

    // Above every calibrant: three spectra, then the two-sentence error.
    setTuneParam("MinimumAcceptableAbundance", "1e12");
    ComPtr<RecordingStatusSink> second = makeComObject<RecordingStatusSink>();
    ComPtr<_IAutotune> again = create();
    advise(again, second);
    const int32_t before = driver->instrument().fetches();
    ASSERT_EQ(start(again, AUTOTUNE_TYPES::AUTO_TEST), S_OK);
    ASSERT_TRUE(runUntilFinal(second));
    EXPECT_EQ(second->codes(), (std::vector<int32_t>{-821}));
    EXPECT_EQ(second->final()->message,
              "Insufficient number of calibrant ions detected in current spectral data for "
              "Autotune to continue.\r\n\r\nCalibration solution in Bottle B may have run out, "
              "or there may be a hardware or configuration problem.");
    EXPECT_GE(driver->instrument().fetches() - before, 3);
}

TEST_F(AutotuneServerTest, TheTestTuneMeasuresAtTheCollisionEnergyTheDispatcherSet) {
    constexpr int32_t kCollisionEnergy = 148;
    ASSERT_EQ(driver->putSetpoint(kCollisionEnergy, Variant(40.0)), S_OK);
    // The calibrants answer the collision energy: full height at 0 V (the
    // dispatcher's value for the tune), none at the 40 V it had before.
    driver->instrument().setPeakAbundance(responseTable({{kCollisionEnergy, 0.0, 5.0}}));
    ComPtr<_IAutotune> autotune = create();
    advise(autotune, sink);
    ASSERT_EQ(start(autotune, AUTOTUNE_TYPES::AUTO_TEST), S_OK);
    ASSERT_TRUE(runUntilFinal(sink));
    EXPECT_EQ(sink->codes(), (std::vector<int32_t>{0}));
    EXPECT_EQ(driver->setpointValue(kCollisionEnergy), 40.0);

    // A table row far from 0 V, joined by the quadrupole's transmission row.
    constexpr int32_t kQuadAmu = 83;
    driver->instrument().setPeakAbundance(
        responseTable({{kCollisionEnergy, 40.0, 5.0}}, 1.0, {quadAmuResponse(kQuadAmu, {})}));
    ComPtr<RecordingStatusSink> second = makeComObject<RecordingStatusSink>();
    ComPtr<_IAutotune> again = create();
    advise(again, second);
    ASSERT_EQ(start(again, AUTOTUNE_TYPES::AUTO_TEST), S_OK);
    ASSERT_TRUE(runUntilFinal(second));
    EXPECT_EQ(second->codes(), (std::vector<int32_t>{-821}));
    // A failed tune leaves the collision energy at 0.
    EXPECT_EQ(driver->setpointValue(kCollisionEnergy), 0.0);
}

TEST_F(AutotuneServerTest, AFreshObjectAnswersZeroResolutionValuesAndKeepsTheLens2Record) {
    ComPtr<_IAutotune> autotune = create();
    double slicer = 9.0, accFocus = 9.0;
    bool ok = false;
    ASSERT_EQ(autotune->GetMaxResolutionSetpointValues(&slicer, &accFocus, &ok), S_OK);
    EXPECT_EQ(slicer, 0.0);
    EXPECT_EQ(accFocus, 0.0);
    EXPECT_TRUE(ok);

    QuadLens2RFParams params;
    params.Lens2RFDefault = 210.0;
    params.rampSettling = 300;
    params.Lens2RFVoltageRampStepValue = 2.5f;
    params.rampMasses = {{118.09, 100.0, 300.0, 5.0}, {922.01, 150.0, 350.0, 5.0}};
    typeLens2TuneResult result;
    result.lens2RFPhase = 12.5;
    result.masses = {118.09, 922.01};
    result.lens2RFValues = {180.0, 260.0};
    result.completed = true;
    bool rf = true;
    ASSERT_EQ(autotune->SetLens2Info(&params, &result, &rf, &ok), S_OK);
    EXPECT_TRUE(ok);
    typeLens2TuneResult back;
    ok = false;
    ASSERT_EQ(autotune->GetLens2Results(&back, &ok), S_OK);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, result);
}

TEST_F(AutotuneServerTest, TheStoredBooleansAndTheMembersThatChangeNothing) {
    ComPtr<_IAutotune> autotune = create();
    bool value = true;
    ASSERT_EQ(autotune->get_m_EnableAAAMode(&value), S_OK);
    EXPECT_FALSE(value);
    value = true;
    ASSERT_EQ(autotune->put_m_UserHasAborted(&value), S_OK);
    value = false;
    ASSERT_EQ(autotune->get_m_UserHasAborted(&value), S_OK);
    EXPECT_TRUE(value);
    const size_t writes = driver->instrument().setpointWrites().size();
    bool enable = true;
    Variant masses;
    EXPECT_EQ(autotune->ToggleAbundanceReductionTechnologyIfNecessary(&enable, &masses), S_OK);
    EXPECT_EQ(autotune->AutotuneTestInterface_CloseAutotune(), S_OK);
    EXPECT_EQ(driver->instrument().setpointWrites().size(), writes);
    EXPECT_TRUE(windowCalls->all().empty());
    EXPECT_EQ(autotune->put_m_EnableAAAMode(nullptr), E_POINTER);
}

TEST_F(AutotuneServerTest, TheReadyStateWaitEndsAtTheRunStateOrAfterTenSeconds) {
    ComPtr<_IAutotune> autotune = create();
    Bstr answer;
    driver->instrument().queueRunStates({5, 5, 2});
    ASSERT_EQ(autotune->AutotuneTestInterface_WaitForInstrumentReadyState(&answer), S_OK);
    EXPECT_EQ(answer.str(), "Reached Ready State");

    driver->instrument().setRunState(5);
    const uint64_t before = time_.clock().milliseconds();
    const auto realBefore = std::chrono::steady_clock::now();
    ASSERT_EQ(autotune->AutotuneTestInterface_WaitForInstrumentReadyState(&answer), S_OK);
    EXPECT_EQ(answer.str(), "Did NOT reach ready state");
    const uint64_t waited = time_.clock().milliseconds() - before;
    EXPECT_GE(waited, 10'000u);
    EXPECT_LT(waited, 10'300u);
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::seconds(5));
    // Every wait between two reads let the queue run: pumping pauses only.
    for (const SimulatedTuneTime::Pause& p : time_.pauseKinds())
        EXPECT_EQ(p.kind, TunePauseKind::Pumping);
}

TEST_F(AutotuneServerTest, TheTestInitializeSetsTheModeUnlessCollapsed) {
    ComPtr<_IAutotune> autotune = create();
    int32_t type = AUTOTUNE_TYPES::AUTO_TEST;
    bool show = false;
    ASSERT_EQ(autotune->AutotuneTestInterface_Initialize(&type, &show), S_OK);
    ASSERT_EQ(autotune->AutotuneTestInterface_ShowUI(), S_OK);
    // Initialize set AutotuneCOMInterface: a status goes to the sinks.
    advise(autotune, sink);
    ASSERT_EQ(autotune->ReportNewAutotuneStatus(105, Bstr("")), S_OK);
    queue->pump();
    EXPECT_EQ(sink->codes(), (std::vector<int32_t>{105}));
    EXPECT_EQ(windowCalls->all(),
              (std::vector<std::string>{"Mode(9)", "Show(True)", "Update(105, )"}));
    // The end of the test session lets the object go.
    ASSERT_EQ(autotune->AutotuneTestInterface_CloseAutotune(), S_OK);
}

} // namespace

#include "tuneKeys.h"

namespace {

TEST(AutotuneKeys, EveryKeyTheServerReadsIsInTheTuneFoldersTables) {
    const auto hasPreference = [](std::string_view name) {
        for (const TunePreferenceKey& k : tunePreferenceKeys())
            if (k.name == name)
                return true;
        return false;
    };
    for (const char* name :
         {"AutotuneUI_CollapseToMinimalInterface", "ShowSpectralFeedInAutotune", "AbortFlag",
          "TriggerErrorin_TriggerErrorNumber", "TriggerErrorin_TriggerErrorString",
          "TriggerErrorinAutotune_runFullAutotune", "TriggerErrorinAutotune_runStandardtune",
          "TriggerErrorinAutotune_runQuicktune",
          "TriggerErrorinAutotune_runFastPolaritySwitchingAutotune",
          "TriggerErrorinAutotune_Ramp_Parameter", "EnableIsotopicSelectionInSDG",
          "ElementToUseToKillIonBeamForSDG", "HaveLens2RFTableOnWhileTuningLens2DC",
          "SkipTOFCalibrationDuringAutotunes", "AAAEnable_WithVRQ", "AAAEnable_WithoutVRQ"})
        EXPECT_TRUE(hasPreference(name)) << name;
    const auto hasParam = [](std::string_view group, std::string_view name) {
        for (const TuneParamKey& k : tuneParamKeys())
            if (k.group == group && k.name == name)
                return true;
        return false;
    };
    const std::pair<const char*, const char*> params[] = {
        {"/ZIDATuneParams/Misc", "MarnTune"},
        {"/ZIDATuneParams/Misc", "NewOctopoleTuning"},
        {"/ZIDATuneParams/Misc", "OctOffsetRamp"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/Calibration", "AIC_SetpointToUse"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/RampParams", "MinimumAcceptableAbundance"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/Limits", "InitTOFTune_MaxL1L2Delta"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/gainParams", "AmpComponentToToggle"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/Calibration",
         "AbundanceReductionTechnology_MinAbForLowMass"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/Calibration",
         "AbundanceReductionTechnology_MinAbForMostAbundantMass"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/Calibration",
         "AbundanceReductionTechnology_MinAbForHighMass"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/Calibration",
         "AbundanceReductionTechnology_PeakFindMassWindow"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/Calibration",
         "AbundanceReductionTechnology_FragmentorRampStepSize"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/Calibration",
         "MaxAbBeforeSaturationOccursOnHiGainChannel"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/resolutionParams",
         "HighEnergySlicer_PercentAbTradedForRes"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/resolutionParams",
         "MinimumRequiredResolutionImprovementAsPercent"},
        {"/ZIDATuneParams/TOF/AutotuneParameters/resolutionParams",
         "MinimumRequiredResolutionImprovementAsPercent_160cm"}};
    for (const auto& [group, name] : params)
        EXPECT_TRUE(hasParam(group, name)) << group << " " << name;
}

} // namespace
