// Quadrupole profiles and the quad check tune over the simulated driver,
// whose profile answers come from a script, on simulated time: the request
// the driver gets, the time limit counted from the last new point, the
// scintillator switch, empty data, the profile dump, the limits test, the two
// profiles of the profile buttons with the transients put back on every
// exit, and the check tune's rows, status block, abort and error paths.
#include <regex>

#include "quadTuneTestSupport.h"

namespace {

class QuadProfilesTest : public QuadTuneTest {
  protected:
    QuadProfilesTest() {
        writePreferences({{"MaxSecondsToWaitForNextProfileMass", "15"}});
        initialize();
        quad.BuildQuadProfileParams(profile);
        profile.window = 4.0f;
        profile.steps = 20;
        profile.step = 0.2f;
        ComPtr<_TuneGlobals> tuneGlobals;
        EXPECT_EQ(createInstance(CLSID_TuneGlobals, tuneGlobals), S_OK);
        EXPECT_EQ(tuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex), S_OK);
    }
    // Setpoint writes of one index since a count of writes.
    std::vector<double> writesOf(int32_t index, size_t from) {
        std::vector<double> values;
        const auto writes = driver.instrument().setpointWrites();
        for (size_t i = from; i < writes.size(); ++i)
            if (writes[i].index == index)
                values.push_back(writes[i].value);
        return values;
    }
    size_t writeCount() { return driver.instrument().setpointWrites().size(); }
    double transients() { return driver.setpointValue(transientsIndex); }

    ProfileParams profile;
    int32_t transientsIndex = 0;
};

TEST_F(QuadProfilesTest, ARequestAsksForStepsPlusOnePointsAroundTheRoundedMass) {
    driver.instrument().setProfileScript(wholeProfile({0.3, 1.0, 8000}));
    const ProfilePeak peak = quad.TuneProfile(1, profile, true);
    const auto requests = driver.instrument().profileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NEAR(requests[0].startMass, 1722.67 - 2.0, 1e-9);
    EXPECT_EQ(requests[0].steps, 21);
    EXPECT_DOUBLE_EQ(requests[0].stepSize, static_cast<double>(0.2f));
    EXPECT_EQ(requests[0].averages, quad.params().TOFAverages);
    EXPECT_EQ(requests[0].scanIndex, 1);
    EXPECT_NEAR(requests[0].dataStart, 1722.67 - 0.5, 1e-9);
    EXPECT_NEAR(requests[0].dataEnd, 1722.67 + 0.5, 1e-9);
    ASSERT_EQ(profiles->drawn.size(), 1u);
    EXPECT_EQ(profiles->drawn[0].plot, 1);
    EXPECT_EQ(profiles->drawn[0].points, 21u);
    EXPECT_NEAR(peak.center, 1722.97, 0.01);
    EXPECT_NEAR(peak.width, 1.0, 0.01);
    EXPECT_NEAR(peak.abundance, 8000, 10);

    EXPECT_EQ(quad.TuneProfile(0, profile, false), ProfilePeak{});
    EXPECT_NEAR(driver.instrument().profileRequests().back().startMass, 362.93 - 2.0, 1e-9);
    EXPECT_EQ(profiles->drawn.back().plot, 0);
}

TEST_F(QuadProfilesTest, OnlyTheLastPointMayBeMissingWhenTheLimitRunsOut) {
    quad.OpenQuadTuneLog();
    const auto stopsAt = [](int points) {
        return [points](const Request& r, int, std::vector<double>* m, std::vector<double>* y) {
            renderProfile(r, {}, points, m, y);
            return S_OK;
        };
    };
    driver.instrument().setProfileScript(stopsAt(20));
    const uint64_t start = tuneMilliseconds();
    quad.TuneProfile(0, profile, false);
    EXPECT_GE(tuneMilliseconds() - start, 15'000u);
    EXPECT_LT(tuneMilliseconds() - start, 16'000u);
    EXPECT_EQ(profiles->drawn.back().points, 20u);

    driver.instrument().setProfileScript(stopsAt(19));
    try {
        quad.TuneProfile(0, profile, false);
        FAIL() << "no time-out";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(99,
                             "Error[99] in TuneProfile(): [Timed out waiting for next mass in "
                             "profile.]",
                             "Quad Autotune Profile"));
    }
    quad.CloseQuadTuneLog();
    const std::string log = read("Logfiles/" + logFiles()[0]);
    EXPECT_EQ(log, "Didn't get last mass in profile; timed out waiting for it.  Moving on...\r\n"
                   "Timed out waiting for next mass in profile.\r\n");
}

TEST_F(QuadProfilesTest, PointsThatKeepArrivingWithinTheLimitNeverTimeOut) {
    writePreferences({{"MaxSecondsToWaitForNextProfileMass", "3"}});
    // One more point every 2 s of the tune clock (100 polls apart).
    driver.instrument().setProfileScript(
        [](const Request& r, int call, std::vector<double>* m, std::vector<double>* y) {
            renderProfile(r, {}, 2 + call / 100, m, y);
            return S_OK;
        });
    const uint64_t start = tuneMilliseconds();
    quad.TuneProfile(0, profile, false);
    EXPECT_GT(tuneMilliseconds() - start, 30'000u);
    EXPECT_EQ(profiles->drawn.back().points, 21u);
}

TEST_F(QuadProfilesTest, TheScintillatorIsSwitchedOnUnlessTheProblemIsAskedForExactly) {
    driver.instrument().setProfileScript(wholeProfile());
    const std::pair<const char*, size_t> cases[] = {{"Yes", 0}, {"yes", 1}, {"No", 1}};
    for (const auto& [preference, writes] : cases) {
        writePreferences({{"Cause4096QuadTuneProblem", preference}});
        const size_t from = writeCount();
        quad.TuneProfile(0, profile, false);
        const std::vector<double> scint = writesOf(SetpointIndexes::eScint, from);
        EXPECT_EQ(scint.size(), writes) << preference;
        for (double value : scint)
            EXPECT_EQ(value, 1.0);
    }
}

TEST_F(QuadProfilesTest, EmptyDataAndAFailedCallEndTheProfileWithTheirErrors) {
    driver.instrument().setProfileScript(
        [](const Request&, int, std::vector<double>*, std::vector<double>*) { return S_OK; });
    try {
        quad.TuneProfile(0, profile, false);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -1);
        EXPECT_EQ(e.description(),
                  "Error[-1] in TuneProfile(): [TuneProfile.Error: No profile masses returned!]");
    }
    driver.instrument().setProfileScript([](const Request&, int, std::vector<double>*,
                                            std::vector<double>*) { return E_ACCESSDENIED; });
    EXPECT_THROW(quad.TuneProfile(0, profile, false), VbError);
}

TEST_F(QuadProfilesTest, TheProfileDumpListsAbundancesAndMasses) {
    writePreferences({{"WriteQuadProfileAbundancesToLogFileDuringQuadTunes", "Yes"}});
    driver.instrument().setProfileScript(
        [](const Request&, int, std::vector<double>* m, std::vector<double>* y) {
            *m = {362.5, 362.75, 363.0};
            *y = {10.0, 2000.5, 30.0};
            return S_OK;
        });
    profile.steps = 2;
    quad.TuneProfile(0, profile, false);
    ASSERT_EQ(logFiles().size(), 1u);
    const std::string text = read("Logfiles/" + logFiles()[0]);
    EXPECT_NE(text.find("==> Number Masses = 3\r\nAbundances: , 10, 2000, 30\r\n"
                        "Masses: , 362.5, 362.75, 363\r\n"),
              std::string::npos)
        << text;
}

TEST_F(QuadProfilesTest, ValuesOutsideASetpointsLimitsBecomeTheLimit) {
    double below = -10000.5;
    EXPECT_TRUE(quad.bHitMinOrMaxOfThisSetpoint(SetpointIndexes::eMassGain, below));
    EXPECT_EQ(below, -10000.0);
    double atMax = 10000.0;
    EXPECT_FALSE(quad.bHitMinOrMaxOfThisSetpoint(SetpointIndexes::eMassGain, atMax));
    EXPECT_EQ(atMax, 10000.0);
    TraceMark mark;
    double unknown = 5.0;
    EXPECT_FALSE(quad.bHitMinOrMaxOfThisSetpoint(999, unknown));
    EXPECT_EQ(mark.count("WARNING! Parameter (999) : Setpoint not found!"), 1u);
}

TEST_F(QuadProfilesTest, ProfileScansDrawBothPlotsAndPutTheTransientsBackOnEveryExit) {
    const double before = transients();
    profile.transients = 1234;
    double during = 0.0;
    host.onWait = [&] { during = transients(); };

    host.ready = false;
    quad.DoProfileScans(profile);
    EXPECT_TRUE(driver.instrument().profileRequests().empty());
    EXPECT_EQ(during, 1234.0);
    EXPECT_EQ(transients(), before);

    host.ready = true;
    driver.instrument().setProfileScript(
        [](const Request&, int, std::vector<double>*, std::vector<double>*) { return S_OK; });
    TraceMark mark;
    quad.DoProfileScans(profile);
    EXPECT_EQ(mark.count("Profile ERROR!: Error[-1] in TuneProfile()"), 1u);
    EXPECT_EQ(transients(), before);

    driver.instrument().setProfileScript(wholeProfile());
    quad.DoProfileScans(profile);
    EXPECT_EQ(transients(), before);
    ASSERT_EQ(profiles->prepared.size(), 4u);
    EXPECT_EQ(profiles->prepared[2].plot, 0);
    EXPECT_EQ(profiles->prepared[2].deviceId, 1234);
    EXPECT_EQ(profiles->prepared[3].deviceId, 1235);
    EXPECT_FLOAT_EQ(profiles->prepared[3].mass, 1722.7f);
    EXPECT_EQ(profiles->layoutWindows, (std::vector<float>{4.0f, 4.0f}));
    ASSERT_EQ(profiles->drawn.size(), 2u);
    EXPECT_EQ(profiles->drawn[0].plot, 0);
    EXPECT_EQ(profiles->drawn[1].plot, 1);
}

class QuadCheckTuneTest : public QuadProfilesTest {
  protected:
    QuadCheckTuneTest() {
        initialize(false);
        // Peaks a quarter m/z above the profiled mass, 7 steps wide.
        driver.instrument().setProfileScript(
            [](const Request& r, int, std::vector<double>* m, std::vector<double>* y) {
                renderProfile(r, {0.25, 7.0 * r.stepSize, 10000}, r.steps, m, y);
                return S_OK;
            });
        putDacArray(SetpointIndexes::eWidthGain, {2001, 2011, 2021, 0});
        putDacArray(SetpointIndexes::eWidthOffset, {2002, 2012, 2022, 0});
        putDacArray(SetpointIndexes::eMassGain, {2003, 2013, 2023, 0});
        putDacArray(SetpointIndexes::eMassOffset, {2004, 2014, 2024, 0});
        EXPECT_EQ(driver.putSetpoint(SetpointIndexes::ePeakWidth, Variant(int16_t{2})), S_OK);
    }
};

TEST_F(QuadCheckTuneTest, ProfilesEachPeakWidthAtItsFixedWindowAndReportsTheRows) {
    const double before = transients();
    ASSERT_TRUE(quad.QuadCheckTune({2, 1, 0}));
    const auto requests = driver.instrument().profileRequests();
    ASSERT_EQ(requests.size(), 6u);
    const double windows[] = {24, 9, 6};
    const int points[] = {49, 46, 61};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(requests[2 * k].startMass, 362.93 - windows[k] / 2, 1e-9) << k;
        EXPECT_EQ(requests[2 * k + 1].steps, points[k]) << k;
    }
    EXPECT_EQ(driver.setpointValue(SetpointIndexes::ePeakWidth), 0.0);
    EXPECT_EQ(transients(), before);
    EXPECT_FALSE(quad.quadTuneLogOpen());

    ASSERT_EQ(logFiles(), (std::vector<std::string>{"QuadTuneLog_20120305_140709.csv"}));
    const std::string log = read("Logfiles/QuadTuneLog_20120305_140709.csv");
    const std::regex expected(
        "\r\nQuad Checktune: ESI Positive\r\n14:07:[0-9]{2}\r\n\r\n"
        "pw, mz1\\(act\\), dmz1, mz2\\(act\\), dmz2, pw1, dpw1, pw2, dpw2, win, step, wg, wo, ag, "
        "ao\r\n"
        "Wide, 363.18, 0.25, 1722.92, 0.25, 3.5, -0.5, 3.5, -0.5, 24, 0.5, 2021, 2022, 2023, "
        "2024\r\n"
        "Medium, 363.18, 0.25, 1722.92, 0.25, 1.4, 0.1, 1.4, 0.1, 9, 0.2, 2011, 2012, 2013, "
        "2014\r\n"
        "Narrow, 363.18, 0.25, 1722.92, 0.25, 0.7, 0, 0.7, 0, 6, 0.1, 2001, 2002, 2003, 2004\r\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;

    const std::string wideBlock = "\r\n\r\nCheck Quad Tune Results for Wide:\r\n"
                                  "Mass Axis Targets:  mz1 362.93 +/- .25\r\n"
                                  "mz1: 363.18 Delta: 0.25\r\n"
                                  "mz2: 1722.92 Delta: 0.25\r\n"
                                  "PeakWidth Target: 4.00 +/- .30\r\n"
                                  "mz1: 3.50 Delta: -0.5\r\n"
                                  "mz2: 3.50 Delta: -0.5\r\n";
    EXPECT_EQ(status.text().substr(0, wideBlock.size()), wideBlock);
    const auto results = quad.GetQuadCalResults();
    EXPECT_DOUBLE_EQ(results[1].ActualMz2, 1722.92);
    EXPECT_EQ(results[1].MassGain, 2013);
    EXPECT_EQ(results[1].Iterations, 1);
    EXPECT_DOUBLE_EQ(results[0].ProfileWindow, 6.0);
}

TEST_F(QuadCheckTuneTest, AnAbortAfterAProfileKeepsTheTransientsAndTheLog) {
    ComPtr<ScriptedPeakFinder> finder = makeComObject<ScriptedPeakFinder>();
    finder->heights = std::vector<double>{500};
    finder->onSearch = [&] { quad.QuadTuneAbortRequested = true; };
    ScopedClassRegistration finderClass{
        ClassInfo{CLSID_ProfilePeakFinder, "", "", "scripted peak finder", "Both"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(
            ComPtr<IUnknown>(static_cast<IUnknown*>(finder.get()))))};
    EXPECT_FALSE(quad.QuadCheckTune({2, 1, 0}));
    EXPECT_EQ(driver.instrument().profileRequests().size(), 1u);
    EXPECT_EQ(transients(), static_cast<double>(quad.params().TOFTransients));
    EXPECT_TRUE(quad.quadTuneLogOpen());
}

TEST_F(QuadCheckTuneTest, AnErrorRestoresTheTransientsClosesTheLogAndRaises) {
    const double before = transients();
    driver.instrument().setProfileScript(
        [](const Request& r, int, std::vector<double>* m, std::vector<double>* y) {
            if (r.stepSize < 0.3) // the Medium profiles
                return S_OK;
            renderProfile(r, {}, r.steps, m, y);
            return S_OK;
        });
    try {
        quad.QuadCheckTune({2, 1, 0});
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(-1, "Error during Check Quad Tune: Error[-1] in TuneProfile(): "
                                 "[TuneProfile.Error: No profile masses returned!]"));
    }
    EXPECT_EQ(transients(), before);
    EXPECT_FALSE(quad.quadTuneLogOpen());
    host.ready = false;
    try {
        quad.QuadCheckTune({0});
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.description(), "Error during Check Quad Tune: Instrument never came ready");
    }
}

} // namespace
