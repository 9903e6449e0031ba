// The tune dispatcher over the test tuning object: which procedure each
// tune type runs, the final status of a normal end, an abort and a failure,
// the collision energy around the tune, the full autotune's follow-up, and
// the calibrant list's cut; scenario by scenario against golden files of
// the statuses, the setpoint writes, the procedures called and both logs.
#include <cmath>

#include "autotuneTestSupport.h"
#include "scriptedTuning.h"
#include "server/TimersUsedAsEvents.h"

namespace {

using namespace AUTOTUNE_TYPES;

constexpr int32_t kCollisionEnergy = 148;
constexpr int32_t kTunePolarity = 119;
constexpr int32_t kOctDC1 = 51;

class DispatcherTest : public AutotuneTest {
  protected:
    DispatcherTest() { EXPECT_EQ(driver->putSetpoint(kCollisionEnergy, Variant(7.5)), S_OK); }

    // Runs one tune of `type` to its final status on a new object.
    void run(int32_t type) {
        statuses = makeComObject<RecordingStatusSink>();
        firstWrite = driver->instrument().setpointWrites().size();
        ComPtr<_IAutotune> autotune = create();
        advise(autotune, statuses);
        ASSERT_EQ(start(autotune, type), S_OK);
        ASSERT_TRUE(runUntilFinal(statuses)) << "no final status";
        autotune.reset();
        ASSERT_TRUE(allEnded());
    }
    std::vector<double> writesOf(int32_t index) {
        std::vector<double> out;
        const auto all = driver->instrument().setpointWrites();
        for (size_t i = firstWrite; i < all.size(); ++i)
            if (all[i].index == index)
                out.push_back(all[i].value);
        return out;
    }
    // The scenario as its golden file holds it.
    std::string scenario(ScopedScriptedTuning& tuning) {
        std::string text = "statuses:\n";
        for (const SeenStatus& s : statuses->statuses())
            text += "  " + std::to_string(s.code) + " \"" + s.message + "\"\n";
        text += "setpoint writes:\n";
        const auto all = driver->instrument().setpointWrites();
        for (size_t i = firstWrite; i < all.size(); ++i)
            text += "  " + std::to_string(all[i].index) + " = " + CStr(all[i].value) + "\n";
        text += "procedures:\n";
        for (const std::string& call : tuning.calls())
            text += "  " + call + "\n";
        for (const char* prefix : {"AutotuneLog_", "AutotuneDataLog_"})
            for (const std::string& path : logs(prefix)) {
                text += std::filesystem::path(path).filename().string() + ":\n";
                for (std::string line : lines(path)) {
                    // The build's id changes with every commit.
                    static const std::regex build(
                        "(buildNumber, patchesInstalled = \\[[^\\]]*\\], \\[)[^\\]]*");
                    line = std::regex_replace(line, build, "$1<build>");
                    text += "  " + line + "\n";
                }
            }
        return text;
    }

    ComPtr<RecordingStatusSink> statuses;
    size_t firstWrite = 0;
};

TEST_F(DispatcherTest, TypesThatRunNothingEndWithOneDoneAndTheCollisionEnergyBack) {
    for (const int32_t type : {3, 4, 5, 6, 7, 13, 16, -1}) {
        SCOPED_TRACE(type);
        ScopedScriptedTuning tuning;
        run(type);
        EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{0}));
        EXPECT_TRUE(tuning.calls().empty());
        EXPECT_EQ(writesOf(kCollisionEnergy), (std::vector<double>{0.0, 7.5}));
        EXPECT_EQ(driver->setpointValue(kCollisionEnergy), 7.5);
    }
}

TEST_F(DispatcherTest, EachTypeRunsItsProcedureOnTheCalibrantList) {
    struct Case {
        int32_t type;
        std::vector<std::string> calls;
        std::vector<int32_t> codes;
    };
    const std::string masses = "[118.086255 322.048121 622.028960 922.009798 1221.990637 "
                               "1521.971475]";
    (void)masses;
    const Case cases[] = {
        {AUTO_STANDARD, {"runStandardtune"}, {65, 66, 0}},
        {AUTO_QUICK, {"runQuicktune"}, {89, 90, 0}},
        {AUTO_SET_DETECTOR_GAIN, {"SetDetectorGain"}, {101, 61, 62, 102, 0}},
        {AUTO_OPTIMIZE_LENS2RF, {"OptimizeLens2"}, {0}},
        {AUTO_OPTIMIZE_QUADAMU, {"OptimizeQuadAMU"}, {0}},
        {AUTO_FASTPOLARITYSWITCHING, {"runFastPolaritySwitchingAutotune"}, {109, 110, 0}},
        {AUTO_MAX_RESOLUTION, {}, {0}}, // the R4807A has a 160 cm tube: the empty tune
        {AUTO_SMALLMOLECULETUNE, {"runSmallMoleculeTune"}, {0}},
        {AUTO_FULL, {"runFullAutotune"}, {135, 136, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ScopedScriptedTuning tuning;
        run(c.type);
        EXPECT_EQ(statuses->codes(), c.codes);
        std::vector<std::string> names;
        for (const std::string& call : tuning.calls())
            names.push_back(call.substr(0, call.find('(')));
        EXPECT_EQ(names, c.calls);
    }
}

TEST_F(DispatcherTest, AStandardTuneEndsDoneWithItsStatusesWritesAndLogs) {
    ScopedScriptedTuning tuning;
    run(AUTO_STANDARD);
    expectGolden("standardTune", scenario(tuning));
}

TEST_F(DispatcherTest, AnAbortEndsWithOneAndLeavesTheCollisionEnergyAtZero) {
    ScopedScriptedTuning tuning({{"runStandardtune", [](ScriptedTuning& t) {
                                      t.reportStatus(65, "");
                                      Variant ignored;
                                      t.m_AbortHelper->TriggerAbort(&ignored);
                                      t.raiseIfUserAborted();
                                  }}});
    run(AUTO_STANDARD);
    EXPECT_EQ(statuses->final()->code, 1);
    EXPECT_EQ(statuses->final()->message, "User aborted");
    EXPECT_EQ(writesOf(kCollisionEnergy), (std::vector<double>{0.0}));
    EXPECT_EQ(driver->setpointValue(kCollisionEnergy), 0.0);
    expectGolden("abortedStandardTune", scenario(tuning));
}

TEST_F(DispatcherTest, RaisedErrorsEndWithMinusOneOrTheirOwnNegativeNumber) {
    struct Case {
        int32_t raised;
        int32_t final;
    };
    // -2, a ramp server's refused request, is no instrument fault: it ends as
    // an unexpected error that keeps its reason; -9, an instrument fault (a
    // lost link) that a ramp or a fetch raised, ends as the tune's fault.
    for (const Case c : {Case{5, -1}, Case{91, -1}, Case{-804, -804}, Case{-33, -33}, Case{-2, -1},
                         Case{-9, -2}}) {
        SCOPED_TRACE(c.raised);
        const std::string text = "raised " + std::to_string(c.raised);
        ScopedScriptedTuning tuning(
            {{"runQuicktune", [&](ScriptedTuning&) { throw VbError(c.raised, text, "test"); }}});
        run(AUTO_QUICK);
        EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{c.final}));
        EXPECT_EQ(statuses->final()->message, text);
        EXPECT_EQ(writesOf(kCollisionEnergy), (std::vector<double>{0.0}));
    }
}

// An abort met while the driver has lost its link (the ramp server raised
// the flag on meeting the loss) ends with the lost link, not as the user's.
TEST_F(DispatcherTest, AnAbortMetWhileTheLinkIsLostEndsWithTheLostLink) {
    constexpr int32_t kOffline = 4; // the driver's run state without its link
    ScopedScriptedTuning tuning({{"runQuicktune", [this](ScriptedTuning&) {
                                      driver->instrument().setRunState(kOffline);
                                      throw VbError(1, "User aborted", "test");
                                  }}});
    run(AUTO_QUICK);
    EXPECT_EQ(statuses->codes(),
              (std::vector<int32_t>{AUTOTUNE_STATUS::ERROR_InstrumentFaultDetected}));
    EXPECT_EQ(statuses->final()->message, "The link to the instrument is lost.");
}

TEST_F(DispatcherTest, AFailedDetectorGainTuneEndsWithItsCodeAndAClosedDataLog) {
    ScopedScriptedTuning tuning(
        {{"SetDetectorGain", [](ScriptedTuning& t) {
              t.reportStatus(61, "Tuning Detector");
              t.writeAutotuneLog("SetDetectorGain.Error[-804]: find gain/PreAmpOffset");
              throw VbError(-804, "find gain/PreAmpOffset", "SetDetectorGain");
          }}});
    run(AUTO_SET_DETECTOR_GAIN);
    EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{101, 61, -804}));
    expectGolden("failedDetectorGain", scenario(tuning));
}

TEST_F(DispatcherTest, AnInjectedTestErrorIsRaisedOnEntryWithItsNumberAndText) {
    setPreference("TriggerErrorinAutotune_runStandardtune", "Yes");
    setPreference("TriggerErrorin_TriggerErrorNumber", "-812");
    ScopedScriptedTuning tuning({{"runStandardtune", [](ScriptedTuning& t) {
                                      t.triggerErrorIfRequested("runStandardtune");
                                      t.reportStatus(65, "");
                                  }}});
    run(AUTO_STANDARD);
    EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{-812}));
    EXPECT_EQ(statuses->final()->message, "Injected test error");
}

TEST_F(DispatcherTest, MarnTuneOneFollowsTheFullAutotuneWithTwoRampsAndAStandardTune) {
    setTuneParam("MarnTune", "1");
    const double v = driver->setpointValue(kOctDC1);
    const auto f = [](double x) { return vbNumberText(static_cast<float>(x), 7); };
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative);
        ASSERT_EQ(
            driver->putSetpoint(kTunePolarity, Variant(static_cast<int16_t>(negative ? 1 : 0))),
            S_OK);
        ScopedScriptedTuning tuning;
        run(AUTO_FULL);
        const std::vector<std::string> calls = tuning.calls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].substr(0, calls[0].find('(')), "runFullAutotune");
        const std::string last = calls[3].substr(calls[3].rfind(' ') + 1, std::string::npos);
        const std::string rampMass = "[" + last.substr(0, last.size() - 2) + "]";
        EXPECT_EQ(calls[1], "Ramp_Parameter(51, " + rampMass + ", 0, 250, " +
                                f(negative ? v + 1.0 : v - 1.0) + ", " +
                                f(negative ? v - 1.0 : v + 1.0) + ", " + f(0.1) +
                                ", 1, 1, 0, False)");
        EXPECT_EQ(calls[2], "RampGroupParameter(" + rampMass +
                                ", TOF Energy Offset, 0, 10, -5, 5, 0.5, 2000, 1, 0)");
        EXPECT_EQ(calls[3].substr(0, calls[3].find('(')), "runStandardtune");
        // The full autotune, both ramps and the standard tune on one tuning object.
        EXPECT_EQ(tuning.objectsMade(), 1);
        EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{135, 136, 200, 200, 65, 66, 0}));
        if (!negative)
            expectGolden("fullAutotuneWithFollowUp", scenario(tuning));
        for (const std::string& path : logs("Autotune"))
            std::filesystem::remove(path);
    }
}

TEST_F(DispatcherTest, MarnTuneOtherThanExactlyOneRunsNoFollowUp) {
    for (const char* marn : {"0", "2", "0.999"}) {
        SCOPED_TRACE(marn);
        setTuneParam("MarnTune", marn);
        ScopedScriptedTuning tuning;
        run(AUTO_FULL);
        EXPECT_EQ(tuning.calls().size(), 1u);
        EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{135, 136, 0}));
    }
}

// The default calibration mass list of the tests' source and polarity, each
// mass with its Used flag.
std::string massListFile(const std::vector<std::pair<std::string, std::string>>& masses) {
    std::string list = "<?xml version=\"1.0\"?>\n<ZIDA_MassListConfiguration>\n"
                       "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">\n"
                       "    <MassList>\n";
    for (const auto& [used, mass] : masses)
        list += "      <mass Used=\"" + used + "\">" + mass + "</mass>\n";
    return list + "    </MassList>\n  </Configuration>\n</ZIDA_MassListConfiguration>\n";
}

// Of twelve calibrants, the one marked unused (below the tune range, as the
// shipped list marks 90.98 m/z) is left out and the three at or above the
// range's top are cut.
TEST_F(DispatcherTest, TwelveCalibrantsWithThreeAtOrAboveTheRangeMaximumGiveNine) {
    // The default range of the simulated driver ends at m/z 3200.
    std::vector<std::pair<std::string, std::string>> twelve = {{"0", "90.976644"}};
    for (const char* mass : {"362.926338", "634.876033", "906.825727", "1178.775421", "1450.725115",
                             "1722.674810", "1994.624504", "3199.5", "3200", "3200.000001", "3400"})
        twelve.emplace_back("1", mass);
    write("MassLists/default_calibration_mass_list.xml", massListFile(twelve));
    ScopedScriptedTuning tuning;
    run(AUTO_STANDARD);
    EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{65, 66, 0}));
    EXPECT_EQ(tuning.calls(),
              std::vector<std::string>{"runStandardtune([362.926338 634.876033 906.825727 "
                                       "1178.775421 1450.725115 1722.67481 1994.624504 "
                                       "3199.5])"});
}

// A used calibrant at or below the bottom of the tune mass range (no spectrum
// of the tune shows it) is refused before any tune that ramps on the list
// runs: the final status names the mass and the range, nothing runs. A type
// that does not work on the list still ends as before.
TEST_F(DispatcherTest, AUsedCalibrantBelowTheTuneRangeIsRefusedBeforeTheTune) {
    write("MassLists/default_calibration_mass_list.xml",
          massListFile({{"1", "90.976644"}, {"1", "362.926338"}, {"1", "906.825727"}}));
    for (const int32_t type : {AUTO_FULL, AUTO_STANDARD, AUTO_OPTIMIZE_QUADAMU}) {
        SCOPED_TRACE(type);
        ScopedScriptedTuning tuning;
        run(type);
        ASSERT_TRUE(statuses->final());
        EXPECT_EQ(statuses->final()->code, -811);
        EXPECT_EQ(statuses->final()->message,
                  "Calibrant 90.976644 m/z lies outside the tune mass range (100 to 3200 m/z), so "
                  "no spectrum of the tune shows it: mark it unused in the calibration mass list "
                  "or widen the mass range");
        EXPECT_TRUE(tuning.calls().empty());
        EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{-811}));
    }
    ScopedScriptedTuning tuning;
    run(AUTO_MASSCALIBRATE);
    EXPECT_EQ(statuses->codes(), (std::vector<int32_t>{0}));
}

TEST(CalibrantList, OnlyTheMassesBelowTheRangeMaximumGoOn) {
    const std::vector<double> twelve = {118.09,  322.05,  622.03,  922.01,  1221.99, 1521.97,
                                        1821.95, 2121.93, 2421.91, 2721.89, 2999.0,  3021.87};
    EXPECT_EQ(massesBelowMaximum(twelve, 2721.89).size(), 9u); // 3 at or above
    EXPECT_EQ(massesBelowMaximum(twelve, 3200.0), twelve);     // whole, nothing added
    EXPECT_TRUE(massesBelowMaximum(twelve, 100.0).empty());
}

} // namespace
