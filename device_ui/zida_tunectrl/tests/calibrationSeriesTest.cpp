// The abundance-immune calibration series ("Repeat AbImmune Calibs") over
// the simulated driver with a recording calibrator, scripted boxes, manual
// timers and simulated time: the abundance scalars before each of the five
// calibrations, the calibrator's arguments, the repetition count, an Abort
// left from before the click and one during the pause, the failures and
// what they put back, the injected error, and "Disable CDS".
#include <filesystem>
#include <regex>

#include "modalForm.h"
#include "recordingCalibrator.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace sp = SetpointIndexes;

constexpr double kSeriesDriverT0 = 120.0;

// The scalars "AIC_ScalarForMass0" to "9" as the tune parameters hold them.
using Scalars = std::vector<std::string>;

Scalars scalarsOf(const char* first, const char* rest) {
    Scalars out{first};
    out.insert(out.end(), 9, rest);
    return out;
}

class CalibrationSeriesTest : public TunePanelTest {
  protected:
    CalibrationSeriesTest() {
        EXPECT_EQ(driver.status(), S_OK);
        fs::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        preferences({});
        panel = createPanel();
        prompts.clear();
        // The readiness waits end at once; a calibration run's report is
        // accepted.
        presenter.setScript([](ModalForm& form) {
            if (form.name() == "frmCalibrationReport")
                form.form().get<CommandButton>("cmdAccept").click();
            return false;
        });
        // Each calibration finds its own t0 (ns): 100 + 10 x its number.
        calibrator->during = [this] {
            scalarsAtCalls.push_back(scalars());
            calibrator->t0Ns = 100.0 + 10.0 * static_cast<double>(calibrator->calls.size());
            if (during)
                during(calibrator->calls.size());
        };
    }
    void preferences(const Preferences& more) {
        Preferences all{{"RunTuneUIInTellurbeckApp", "No"}, {"WaitForReady_SkipAll", "Yes"}};
        for (const auto& [k, v] : more)
            all[k] = v;
        writePreferences(all);
    }
    Scalars scalars() {
        const std::string text = readWholeFile(folder() + "TuneParams.xml");
        Scalars out(10);
        const std::regex element("<AIC_ScalarForMass([0-9])>([^<]*)</AIC_ScalarForMass\\1>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
             it != std::sregex_iterator(); ++it)
            out[static_cast<size_t>(std::stoi((*it)[1].str()))] = (*it)[2].str();
        return out;
    }
    double driverT0() {
        ComPtr<IQvlTskMTCalc> calibration;
        EXPECT_EQ(panel->m_TuneLibFunctions->GetCurrentCalibrationObjFromDD(calibration.put()),
                  S_OK);
        MassTimeCoefficients record{};
        EXPECT_EQ(calibration->GetCoefficients(&record), S_OK);
        return record.values[1];
    }
    void driverCalibration(double t0) {
        ComPtr<IQvlTskMTCalc> calibration;
        ASSERT_EQ(panel->m_TuneLibFunctions->GetCurrentCalibrationObjFromDD(calibration.put()),
                  S_OK);
        MassTimeCoefficients record{};
        record.values[0] = 1.0 / 1450.0;
        record.values[1] = t0;
        ASSERT_EQ(calibration->PutCoefficients(record), S_OK);
        ASSERT_EQ(panel->m_TuneLibFunctions->WriteThisCalibrationObjToDD(calibration.get()), S_OK);
    }
    MSCalibrateSolution bottle() {
        MSCalibrateSolution solution = Calibrate_None;
        EXPECT_EQ(driver.as<IMSControl>()->get_CalibrateSolution(&solution), S_OK);
        return solution;
    }
    int16_t gain() { return CInt(panel->readSetpoint(sp::eGainChannelSelect)).valueOr(-1); }
    bool abortFlagSet() {
        bool aborted = false;
        EXPECT_EQ(panel->m_AbortHelper->UserHasClickedAbort(&aborted), S_OK);
        return aborted;
    }
    size_t waits() {
        const auto& shown = presenter.shownForms();
        return static_cast<size_t>(std::count(shown.begin(), shown.end(), "frmWaitForReady"));
    }
    std::string shownT0() { return panel->form.get<TextBox>("txtCalCoef(1)").text(); }
    static std::string t0Text(double ns) { return Format(ns / 1000.0, "0.0000000000E+00"); }
    bool idle() {
        return !panel->m_bCalibrationInProgress &&
               !panel->form.get<Control>("cmdCalCoef(5)").visible() &&
               panel->form.get<Control>("cmdCalCoef(0)").enabled() &&
               !panel->form.get<Control>("fraCalibrationInProgress").visible() &&
               !panel->CalibrationVisualProgressTimer->running() && panel->m_bOKToSwitchContext;
    }
    void count(const std::string& text) {
        panel->form.get<TextBox>("txtNumberRepeatAutotunes").setText(text);
    }
    void run() { panel->form.get<CommandButton>("cmdAcquireAbImmuneCalib").click(); }

    SimulatedDriver driver{{}, &time_.clock()};
    RegisteredCalibrator calibrator;
    ComPtr<zida_tunecntrl> panel;
    ScopedScriptedModalPresenter presenter;
    std::vector<Scalars> scalarsAtCalls;
    // Run in each calibrator call with the call's number (from 1).
    std::function<void(size_t)> during;
};

TEST_F(CalibrationSeriesTest, FiveCalibrationsEachAfterItsScalarsAndTheFifthInTheDriver) {
    ASSERT_TRUE(panel);
    driverCalibration(kSeriesDriverT0);
    ASSERT_EQ(driver.putSetpoint(sp::eGainChannelSelect, Variant(int16_t{3})), S_OK);
    // A valid peak window that the calibrator does not get.
    panel->form.get<TextBox>("txtCalCoef(8)").setText("5");
    const std::string rateBefore = panel->form.get<TextBox>("txtAdvancedMS2Value(6)").text();
    std::vector<std::string> duringRun;
    during = [&](size_t) {
        duringRun.push_back(
            std::string(panel->m_bCalibrationInProgress ? "busy" : "idle") +
            (panel->form.get<Control>("cmdCalCoef(5)").visible() ? " abort" : "") +
            (panel->form.get<Control>("cmdCalCoef(0)").enabled() ? " calibrate" : "") +
            (panel->form.get<Control>("fraCalibrationInProgress").visible() ? " frame" : "") +
            (panel->m_bOKToSwitchContext ? " switch" : "") + " rate " +
            panel->form.get<TextBox>("txtAdvancedMS2Value(6)").text());
    };
    run();
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{});
    ASSERT_EQ(calibrator->calls.size(), 5u);
    const std::vector<Scalars> expected{scalarsOf("0.57", "0.29"), scalarsOf("0.57", "0.57"),
                                        scalarsOf("0.57", "0.86"), scalarsOf("0.57", "1.14"),
                                        scalarsOf("0.57", "1.43")};
    EXPECT_EQ(scalarsAtCalls, expected);
    EXPECT_EQ(scalars(), expected.back());
    for (const CalibratorCall& call : calibrator->calls) {
        EXPECT_EQ(call.spectra, 10);
        EXPECT_EQ(call.peakWindow, -1.0);
        EXPECT_EQ(call.weighting, -1.0);
        EXPECT_TRUE(call.manual);
        EXPECT_FALSE(call.okToFail);
        EXPECT_FALSE(call.suppressAbImmune);
        EXPECT_FALSE(call.masses.empty());
    }
    EXPECT_EQ(duringRun, std::vector<std::string>(5, "busy abort frame rate 1"));
    // The fifth calibration in the driver and the boxes; the instrument as
    // the series leaves it.
    EXPECT_NEAR(driverT0(), 150.0, 1e-6);
    EXPECT_EQ(shownT0(), t0Text(150.0));
    EXPECT_EQ(bottle(), Calibrate_B);
    EXPECT_EQ(gain(), 3);
    EXPECT_EQ(panel->form.get<TextBox>("txtAdvancedMS2Value(6)").text(), rateBefore);
    const auto pauses = time_.pauses();
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 1000u), 2); // the shipped two seconds
    EXPECT_GT(waits(), 0u);
    EXPECT_TRUE(idle());

    // Two repetitions, quick calibration only: ten calibrations, the last
    // after nine times 1.43, none with the abundance-immune points.
    preferences(
        {{"EnableQuickCalibrationOnly", "Yes"}, {"EnableQuickCalibrationOnly_4807", "Yes"}});
    count("2");
    calibrator->calls.clear();
    scalarsAtCalls.clear();
    run();
    EXPECT_TRUE(prompts.texts().empty());
    ASSERT_EQ(calibrator->calls.size(), 10u);
    EXPECT_EQ(scalarsAtCalls[5], expected[0]);
    EXPECT_EQ(scalarsAtCalls[9], scalarsOf("0.57", "1.43"));
    for (const CalibratorCall& call : calibrator->calls)
        EXPECT_TRUE(call.suppressAbImmune);
    EXPECT_NEAR(driverT0(), 200.0, 1e-6);
    EXPECT_TRUE(idle());
}

TEST_F(CalibrationSeriesTest, TheCountAndThePageBoxesAreCheckedFirst) {
    ASSERT_TRUE(panel);
    driverCalibration(kSeriesDriverT0);
    const std::string refused = "Please enter value non-negative number.";
    struct Case {
        const char* count;
        const char* window;
        const char* message; // nullptr: none
    };
    const Case cases[] = {
        {"0", "0.1", nullptr},
        {"0.4", "0.1", nullptr}, // rounds to no repetition
        {"-1", "0.1", "Please enter value non-negative number."},
        {"abc", "0.1", "Please enter value non-negative number."},
        {"", "0.1", "Please enter value non-negative number."},
        {"1", "200",
         "Invalid input for Peak detection window %T in TOF Mass Calibration tab, input = 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.count) + " / " + c.window);
        prompts.clear();
        count(c.count);
        panel->form.get<TextBox>("txtCalCoef(8)").setText(c.window);
        run();
        EXPECT_EQ(prompts.texts(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        if (c.message && c.message == refused) {
            EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::Ok);
        }
        EXPECT_TRUE(calibrator->calls.empty());
        EXPECT_EQ(scalars(), scalarsOf("1", "1"));
        EXPECT_EQ(bottle(), Calibrate_None);
        EXPECT_NEAR(driverT0(), kSeriesDriverT0, 1e-9);
        EXPECT_TRUE(idle());
    }
}

TEST_F(CalibrationSeriesTest, AnAbortLeftFromBeforeTheClickDoesNotEndTheSeries) {
    ASSERT_TRUE(panel);
    driverCalibration(kSeriesDriverT0);
    // An earlier operation's Abort that nothing cleared.
    Variant ignored;
    ASSERT_EQ(panel->m_AbortHelper->TriggerAbort(&ignored), S_OK);
    ASSERT_TRUE(abortFlagSet());
    run();
    EXPECT_EQ(calibrator->calls.size(), 5u);
    EXPECT_TRUE(prompts.texts().empty());
    EXPECT_FALSE(abortFlagSet());
    EXPECT_EQ(bottle(), Calibrate_B);
    EXPECT_NEAR(driverT0(), 150.0, 1e-6);
    EXPECT_TRUE(idle());
}

TEST_F(CalibrationSeriesTest, AnAbortDuringTheFirstPauseEndsSilentlyWithNothingPutBack) {
    ASSERT_TRUE(panel);
    driverCalibration(kSeriesDriverT0);
    ASSERT_EQ(driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_B), S_OK);
    ASSERT_EQ(driver.putSetpoint(sp::eGainChannelSelect, Variant(int16_t{3})), S_OK);
    // While the pause pumps the queue: the gain channel and the calibration
    // change, then the operator presses "Abort...". Nothing was saved yet,
    // so neither is put back.
    ui->post([this] {
        ASSERT_EQ(driver.putSetpoint(sp::eGainChannelSelect, Variant(int16_t{2})), S_OK);
        driverCalibration(130.0);
        panel->form.get<CommandButton>("cmdCalCoef(5)").click();
    });
    run();
    EXPECT_TRUE(calibrator->calls.empty());
    EXPECT_TRUE(prompts.texts().empty());
    EXPECT_EQ(scalars(), scalarsOf("1", "1"));
    EXPECT_EQ(gain(), 2);
    EXPECT_NEAR(driverT0(), 130.0, 1e-9);
    EXPECT_EQ(bottle(), Calibrate_None);
    EXPECT_TRUE(idle());
}

TEST_F(CalibrationSeriesTest, ACalibratorFailurePutsBackTheRepetitionsStart) {
    struct Case {
        const char* count;
        size_t failingCall;
        int32_t status;
        const char* message;
        double t0; // the driver's after the failure
    };
    const Case cases[] = {
        // The third calibration of the only repetition: the calibration of
        // the click is back, although the calibrator wrote two meanwhile.
        {"1", 3, -5, "There was an error running Calibration.\r\nError[-5]: no fit",
         kSeriesDriverT0},
        // The third of the second: the first repetition's fifth is back, and
        // no third repetition runs.
        {"3", 8, -2147220972,
         "There was an error running Calibration.\r\nError[-2147220972]: no fit\r\nThis error "
         "frequently indicates no ions found in the spectral data.\r\nVerify that the instrument "
         "has not run out of calibrant solution.",
         150.0},
    };
    ASSERT_TRUE(panel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        driverCalibration(kSeriesDriverT0);
        ASSERT_EQ(driver.putSetpoint(sp::eGainChannelSelect, Variant(int16_t{3})), S_OK);
        calibrator->calls.clear();
        calibrator->failure.reset();
        prompts.clear();
        count(c.count);
        during = [&](size_t call) {
            // A gain channel changed in the failing repetition goes back.
            if (call == c.failingCall - 1) {
                ASSERT_EQ(driver.putSetpoint(sp::eGainChannelSelect, Variant(int16_t{2})), S_OK);
            }
            if (call == c.failingCall)
                calibrator->failure = std::make_pair(c.status, "no fit");
        };
        run();
        EXPECT_EQ(calibrator->calls.size(), c.failingCall);
        EXPECT_EQ(prompts.texts(), std::vector<std::string>{c.message});
        EXPECT_NEAR(driverT0(), c.t0, 1e-6);
        EXPECT_EQ(shownT0(), t0Text(c.t0));
        EXPECT_EQ(gain(), 3);
        EXPECT_EQ(bottle(), Calibrate_None);
        EXPECT_FALSE(panel->m_CalibratorObj);
        EXPECT_TRUE(idle());
    }
}

TEST_F(CalibrationSeriesTest, TheInjectedErrorComesAfterTheFirstScalars) {
    ASSERT_TRUE(panel);
    driverCalibration(kSeriesDriverT0);
    struct Case {
        const char* number;
        const char* message; // nullptr: silent
    };
    const Case cases[] = {{"1", nullptr},
                          {"42", "There was an error running Calibration.\r\nError[42]: injected"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        preferences({{"TriggerError_cmdAcquireAbImmuneCalib", "Yes"},
                     {"TriggerErrorin_TriggerErrorNumber", c.number},
                     {"TriggerErrorin_TriggerErrorString", "injected"}});
        prompts.clear();
        run();
        EXPECT_TRUE(calibrator->calls.empty());
        EXPECT_EQ(prompts.texts(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(scalars(), scalarsOf("0.57", "0.29"));
        EXPECT_EQ(bottle(), Calibrate_None);
        EXPECT_NEAR(driverT0(), kSeriesDriverT0, 1e-9);
        EXPECT_TRUE(idle());
    }
}

TEST_F(CalibrationSeriesTest, DisableCDSNeitherSwitchesTheBottleNorWaits) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_A), S_OK);
    panel->form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Checked);
    run();
    EXPECT_EQ(calibrator->calls.size(), 5u);
    EXPECT_EQ(bottle(), Calibrate_A);
    EXPECT_EQ(waits(), 0u);
    // Nor does a failure switch it off.
    calibrator->failure = std::make_pair(-5, "no fit");
    run();
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{
                                   "There was an error running Calibration.\r\nError[-5]: no fit"});
    EXPECT_EQ(bottle(), Calibrate_A);
    EXPECT_TRUE(idle());
}

TEST_F(CalibrationSeriesTest, AClickWhileACalibrationRunsStartsNothing) {
    ASSERT_TRUE(panel);
    // The frames stay enabled during the series: its own button again.
    during = [&](size_t call) {
        if (call == 2)
            panel->cmdAcquireAbImmuneCalib_Click();
    };
    run();
    EXPECT_EQ(calibrator->calls.size(), 5u);
    EXPECT_TRUE(prompts.texts().empty());
    EXPECT_TRUE(idle());
    // And during the calibration run.
    calibrator->calls.clear();
    calibrator->during = [this] { panel->cmdAcquireAbImmuneCalib_Click(); };
    panel->cmdCalCoef_Click(0);
    EXPECT_EQ(calibrator->calls.size(), 1u);
    EXPECT_TRUE(prompts.texts().empty());
}

} // namespace
