// The TOF mass calibration run over the simulated driver with a recording
// calibrator, scripted boxes and dialogs, manual timers and simulated time:
// its checks and ends, the instrument around it (rate, pause, bottle, gain
// channel, calibrant check), the report's decision and its document, and
// the progress bars; then the report's and the detailed plot's models over
// calculators of known laws.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "calibration/calibrationReportDocument.h"
#include "calibration/frmCalibrationReport.h"
#include "calibration/frmResidPlot.h"
#include "modalForm.h"
#include "recordingCalibrator.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace sp = SetpointIndexes;

// The document writer of the view, recorded.
class RecordingReportWriter : public ICalibrationReportWriter {
  public:
    struct Written {
        std::string path;
        std::string decision;
        std::string polarity;
        size_t found = 0;
        size_t curvePoints = 0;
    };
    std::vector<Written> written;
    std::optional<std::string> failure;

    std::optional<std::string> write(const CalibrationReportDocument& document,
                                     const std::string& path) override {
        written.push_back(
            {path, document.decision, document.polarity, document.report.residualPoints.size(),
             document.detail.series.empty() ? 0 : document.detail.series[2].points.size()});
        if (failure)
            return failure;
        std::ofstream(path) << "pdf";
        return std::nullopt;
    }
};

class CalibrationRunTest : public TunePanelTest {
  protected:
    CalibrationRunTest() {
        EXPECT_EQ(driver.status(), S_OK);
        fs::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        preferences({});
        panel = createPanel();
        prompts.clear();
        // The report's answer; the wait for the instrument ends at once.
        presenter.setScript([this](ModalForm& form) {
            if (form.name() == "frmCalibrationReport") {
                frmCalibrationReport* report = frmCalibrationReport::showing();
                shownReports.push_back(report ? report->markers.size() : 0);
                reportTimes.clear();
                if (report)
                    for (const CalibrantMarker& marker : report->markers)
                        reportTimes.push_back(marker.at.x);
                form.form().get<CommandButton>(accept ? "cmdAccept" : "cmdCancel").click();
            }
            return false;
        });
    }
    void preferences(const Preferences& more) {
        Preferences all{{"RunTuneUIInTellurbeckApp", "No"}, {"WaitForReady_SkipAll", "Yes"}};
        for (const auto& [k, v] : more)
            all[k] = v;
        writePreferences(all);
    }
    MassTimeCoefficients coefficients() {
        ComPtr<IQvlTskMTCalc> calibration;
        EXPECT_EQ(panel->m_TuneLibFunctions->GetCurrentCalibrationObjFromDD(calibration.put()),
                  S_OK);
        MassTimeCoefficients record{};
        EXPECT_EQ(calibration->GetCoefficients(&record), S_OK);
        return record;
    }
    // The driver's calibration has this t0 (ns), a as the emulated board's.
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
    bool idle() {
        return !panel->m_bCalibrationInProgress &&
               !panel->form.get<Control>("cmdTOFTuneAbort").visible() &&
               !panel->form.get<Control>("CalibProgressBar").visible() &&
               !panel->form.get<Control>("fraCalibrationInProgress").visible() &&
               panel->form.get<Control>("SSActiveTabs1").enabled() &&
               !panel->CalibProgressTimer->running() && panel->m_bOKToSwitchContext;
    }
    int16_t gain() { return CInt(panel->readSetpoint(sp::eGainChannelSelect)).valueOr(-1); }
    std::vector<std::string> texts() { return prompts.texts(); }
    size_t pauses(uint32_t ms) {
        const auto all = time_.pauses();
        return static_cast<size_t>(std::count(all.begin(), all.end(), ms));
    }
    void calibrate() { panel->cmdCalCoef_Click(0); }

    SimulatedDriver driver{{}, &time_.clock()};
    RegisteredCalibrator calibrator;
    ComPtr<zida_tunecntrl> panel;
    ScopedScriptedModalPresenter presenter;
    bool accept = true;
    std::vector<size_t> shownReports;
    std::vector<double> reportTimes;
};

constexpr double kDriverT0 = 120.0;

TEST_F(CalibrationRunTest, AnAcceptedCalibrationStaysAndTheReportGetsMicroseconds) {
    ASSERT_TRUE(panel);
    driverCalibration(kDriverT0);
    bool switchBlocked = false;
    std::string rateDuringRun;
    calibrator->during = [&] {
        switchBlocked = !panel->m_bOKToSwitchContext;
        rateDuringRun = panel->form.get<TextBox>("txtAdvancedMS2Value(6)").text();
    };
    const std::string rateBefore = panel->form.get<TextBox>("txtAdvancedMS2Value(6)").text();
    calibrate();
    EXPECT_EQ(texts(), std::vector<std::string>{});
    ASSERT_EQ(calibrator->calls.size(), 1u);
    const CalibratorCall& call = calibrator->calls[0];
    EXPECT_EQ(call.spectra, 10);     // the shipped DefaultNumberOfAverages
    EXPECT_EQ(call.peakWindow, 0.1); // the shipped PeakDetectionWindowAsPercentTime
    EXPECT_TRUE(call.manual);
    EXPECT_FALSE(call.okToFail);
    EXPECT_FALSE(call.suppressAbImmune);
    EXPECT_EQ(call.weighting, -1.0);
    EXPECT_FALSE(call.masses.empty());
    EXPECT_TRUE(switchBlocked);
    EXPECT_EQ(rateDuringRun, "1");
    EXPECT_EQ(panel->form.get<TextBox>("txtAdvancedMS2Value(6)").text(), rateBefore);
    EXPECT_NEAR(coefficients().values[1], calibrator->t0Ns, 1e-6);
    ASSERT_EQ(shownReports.size(), 1u);
    ASSERT_EQ(reportTimes.size(), call.masses.size());
    for (size_t i = 0; i < call.masses.size(); ++i)
        EXPECT_EQ(reportTimes[i], Round(calibrator->timeOf(call.masses[i]) / 1000.0, 10).value());
    EXPECT_TRUE(panel->m_bCalibrationAccepted);
    EXPECT_EQ(pauses(1000), 2u); // the shipped two seconds after the rate
    EXPECT_TRUE(idle());
    // The boxes show the new calibration.
    EXPECT_EQ(panel->form.get<TextBox>("txtCalCoef(1)").text(),
              Format(calibrator->t0Ns / 1000.0, "0.0000000000E+00"));
}

TEST_F(CalibrationRunTest, ACancelledReportPutsThePreviousCalibrationBack) {
    ASSERT_TRUE(panel);
    driverCalibration(kDriverT0);
    accept = false;
    calibrate();
    ASSERT_EQ(calibrator->calls.size(), 1u);
    EXPECT_NEAR(coefficients().values[1], kDriverT0, 1e-9);
    EXPECT_FALSE(panel->m_bCalibrationAccepted);
    EXPECT_EQ(panel->form.get<TextBox>("txtCalCoef(1)").text(),
              Format(kDriverT0 / 1000.0, "0.0000000000E+00"));
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(idle());
}

TEST_F(CalibrationRunTest, BadInputsEndTheRunBeforeAnythingChanges) {
    ASSERT_TRUE(panel);
    driverCalibration(kDriverT0);
    struct Case {
        int box;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {8, "200",
         "Invalid input for Peak detection window %T in TOF Mass Calibration tab, "
         "input = 200"},
        {9, "5.5",
         "Invalid input for Number of spectra to average in TOF Mass Calibration tab, "
         "input = 5.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        prompts.clear();
        panel->form.get<TextBox>("txtCalCoef(8)").setText("0.1");
        panel->form.get<TextBox>("txtCalCoef(9)").setText("10");
        panel->form.get<TextBox>("txtCalCoef(" + std::to_string(c.box) + ")").setText(c.text);
        calibrate();
        EXPECT_EQ(texts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(calibrator->calls.empty());
        EXPECT_NEAR(coefficients().values[1], kDriverT0, 1e-9);
        EXPECT_TRUE(idle());
    }
}

TEST_F(CalibrationRunTest, TooFewMassesFailWithTheGenericMessageAfterTheListsOwn) {
    ASSERT_TRUE(panel);
    driverCalibration(kDriverT0);
    panel->cmdCalMassList_Click(6); // none selected
    calibrate();
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "Please load or create a Mass List with at least 5 selected masses "
                           "before running Calibration",
                           "There was an error running Calibration.\r\nError[-1]: MassList is "
                           "invalid"}));
    EXPECT_TRUE(calibrator->calls.empty());
    EXPECT_NEAR(coefficients().values[1], kDriverT0, 1e-9);
    EXPECT_TRUE(idle());
}

TEST_F(CalibrationRunTest, TheNonDefaultListQuestion) {
    ASSERT_TRUE(panel);
    CheckBox& warn = panel->form.get<CheckBox>("chkWarnNonDefaultMassList");
    const std::string question =
        "The masses currently selected in the Mass List are different than the default "
        "masses.\r\nClick OK to continue calibration will the selected masses (rather than the "
        "default masses).";
    // The page's list of the driver's polarity (the default compared with
    // is of the driver's polarity).
    ASSERT_EQ(driver.putSetpoint(sp::eTunePolarity, Variant(int16_t{0})), S_OK);
    panel->LoadMassList(panel->CalMassListSourceKey(), "Positive");
    // A mass range that holds the whole default list.
    for (int16_t range = 0; range < 8; ++range) {
        if (driver.putSetpoint(sp::eenumLenOfTrans, Variant(range)) != S_OK)
            continue;
        double top = 0.0;
        ASSERT_EQ(panel->m_TuneLibFunctions->GetMaxMassForCurrentMassRange(&top), S_OK);
        if (top > panel->GetHighMass())
            break;
    }
    // Ticked, the default list as the file marks it (every mass selected but
    // 90.98 m/z, which the shipped file marks unused): the default masses,
    // no question.
    warn.setValue(CheckValue::Checked);
    calibrate();
    EXPECT_TRUE(texts().empty());
    ASSERT_EQ(calibrator->calls.size(), 1u);
    // Ticked, every mass selected, the unused one too: asked; Cancel ends
    // without a word.
    panel->cmdCalMassList_Click(5);
    prompts.answer(PromptAnswer::Cancel);
    calibrate();
    EXPECT_EQ(texts(), std::vector<std::string>{question});
    EXPECT_EQ(prompts.requests()[0].caption, "Calibration Mass List");
    EXPECT_EQ(calibrator->calls.size(), 1u);
    EXPECT_TRUE(idle());
    // A changed mass is asked about too; OK calibrates.
    panel->form.get<TextBox>("txtCalMassList").setText("95");
    panel->cmdCalMassList_Click(0);
    prompts.clear();
    calibrate();
    EXPECT_EQ(texts(), std::vector<std::string>{question});
    EXPECT_EQ(calibrator->calls.size(), 2u);
    // Unticked: never asked.
    warn.setValue(CheckValue::Unchecked);
    prompts.clear();
    calibrate();
    EXPECT_TRUE(texts().empty());
}

TEST_F(CalibrationRunTest, ThePauseAfterTheRateAndAnAbortInIt) {
    ASSERT_TRUE(panel);
    driverCalibration(kDriverT0);
    struct Case {
        const char* seconds;
        size_t pauses;
        const char* message;
    };
    const Case cases[] = {{"0", 0, nullptr},
                          {"2.5", 2, nullptr},
                          {"3.5", 4, nullptr},
                          {"abc", 0,
                           "There was an error running Calibration.\r\nError[13]: Type "
                           "mismatch"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        preferences({{"Calibrate_PauseAfterSetAcqRate_sec", c.seconds}});
        prompts.clear();
        const size_t before = pauses(1000);
        calibrate();
        EXPECT_EQ(pauses(1000) - before, c.pauses);
        EXPECT_EQ(texts(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
    // The operator's Abort arrives while the pause pumps the queue.
    preferences({});
    prompts.clear();
    const size_t calls = calibrator->calls.size();
    ui->post([this] { panel->form.get<CommandButton>("cmdTOFTuneAbort").click(); });
    calibrate();
    EXPECT_EQ(calibrator->calls.size(), calls);
    EXPECT_TRUE(texts().empty());
    EXPECT_NEAR(coefficients().values[1], calibrator->t0Ns, 1e-6); // the accepted run's
    EXPECT_TRUE(idle());
}

TEST_F(CalibrationRunTest, TheCalibrantBottleAndTheGainChannel) {
    ASSERT_TRUE(panel);
    int adjustments = 0;
    panel->m_launchNeeds.autoAdjustAbundances = [&] {
        ++adjustments;
        return true;
    };
    int16_t gainDuringRun = -1;
    calibrator->during = [&] { gainDuringRun = gain(); };
    ASSERT_EQ(driver.putSetpoint(sp::eBinWidth, Variant(int16_t{2})), S_OK);
    ASSERT_EQ(driver.putSetpoint(sp::eGainChannelSelect, Variant(int16_t{3})), S_OK);
    panel->form.get<CheckBox>("chkAdjustAbundancesEnable").setValue(CheckValue::Checked);

    // "Disable CDS": no bottle, no wait, no adjustment.
    panel->form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Checked);
    calibrate();
    ComPtr<IMSControl> control;
    ASSERT_EQ(panel->m_Globals->get_IControl(control.put()), S_OK);
    MSCalibrateSolution bottle = Calibrate_None;
    ASSERT_EQ(control->get_CalibrateSolution(&bottle), S_OK);
    EXPECT_EQ(bottle, Calibrate_None);
    EXPECT_EQ(adjustments, 0);
    EXPECT_EQ(gainDuringRun, 3);
    EXPECT_EQ(presenter.shownForms(), std::vector<std::string>{"frmCalibrationReport"});

    // With the bottle: B, the wait, the adjustment on high gain, and the
    // gain channel back after the run. The bottle's switch waits before and
    // after the valve and adjusts once itself; the run then waits and adjusts
    // again.
    panel->form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Unchecked);
    calibrate();
    ASSERT_EQ(control->get_CalibrateSolution(&bottle), S_OK);
    EXPECT_EQ(bottle, Calibrate_B);
    EXPECT_EQ(adjustments, 2);
    EXPECT_EQ(gainDuringRun, 1);
    EXPECT_EQ(gain(), 3);
    const auto waits = [&] {
        return std::count(presenter.shownForms().begin(), presenter.shownForms().end(),
                          "frmWaitForReady");
    };
    EXPECT_EQ(waits(), 3);
    // Bottle B already selected: only the run's own wait and adjustment.
    calibrate();
    EXPECT_EQ(adjustments, 3);
    EXPECT_EQ(waits(), 4);

    // A failed run puts the gain channel back as well.
    calibrator->failure = std::make_pair(-5, "no fit");
    calibrate();
    EXPECT_EQ(gainDuringRun, 1);
    EXPECT_EQ(gain(), 3);
    EXPECT_EQ(texts().back(), "There was an error running Calibration.\r\nError[-5]: no fit");

    // An adjustment that did not complete ends the run silently.
    calibrator->failure.reset();
    prompts.clear();
    panel->m_launchNeeds.autoAdjustAbundances = [] { return false; };
    const size_t calls = calibrator->calls.size();
    calibrate();
    EXPECT_EQ(calibrator->calls.size(), calls);
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(gain(), 3);
    EXPECT_TRUE(idle());
}

TEST_F(CalibrationRunTest, CalibratorFailuresAndTheirMessages) {
    ASSERT_TRUE(panel);
    driverCalibration(kDriverT0);
    struct Case {
        std::optional<std::pair<int32_t, std::string>> failure;
        bool silent;
        const char* message; // nullptr: none
    };
    const Case cases[] = {
        {std::make_pair(-2147220972, "No peaks"), false,
         "There was an error running Calibration.\r\nError[-2147220972]: No peaks\r\nThis error "
         "frequently indicates no ions found in the spectral data.\r\nVerify that the instrument "
         "has not run out of calibrant solution."},
        {std::make_pair(1, "User aborted"), false, nullptr},
        {std::make_pair(0, ""), false, "There was an error running Calibration."},
        {std::make_pair(7, ""), false, "There was an error running Calibration.\r\nError[7]"},
        {std::nullopt, true,
         "There was an error running Calibration.\r\nError[-1]: Calibration skipped or failed "
         "without a status."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "abort");
        calibrator->failure = c.failure;
        calibrator->silent = c.silent;
        prompts.clear();
        calibrate();
        EXPECT_EQ(texts(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_NEAR(coefficients().values[1], kDriverT0, 1e-9);
        EXPECT_TRUE(shownReports.empty());
        EXPECT_TRUE(idle());
        EXPECT_FALSE(panel->m_CalibratorObj);
        // The panel's sink went with the call.
        const int32_t status = panel->m_CalibratorStatus;
        calibrator->raiseStatus(99, "late");
        EXPECT_EQ(panel->m_CalibratorStatus, status);
    }
}

TEST_F(CalibrationRunTest, NoPeakFoundFailsWithoutAReport) {
    ASSERT_TRUE(panel);
    driverCalibration(kDriverT0);
    for (size_t i = 0; i < 40; ++i)
        calibrator->missing.insert(i);
    // A calibration that comes back although no peak was found.
    calibrator->unfitted = true;
    calibrate();
    EXPECT_EQ(texts(), std::vector<std::string>{"There was an error running Calibration.\r\n"
                                                "Error[-1]: No calibrant peaks were found."});
    EXPECT_TRUE(shownReports.empty());
    EXPECT_TRUE(idle());
    EXPECT_NEAR(coefficients().values[1], kDriverT0, 1e-9);
}

TEST_F(CalibrationRunTest, OneMissingPeakIsShownAndFilteredOut) {
    ASSERT_TRUE(panel);
    calibrator->missing = {2};
    calibrate();
    ASSERT_EQ(shownReports.size(), 1u);
    EXPECT_TRUE(texts().empty());
    // The report's markers: the missing one on the new curve.
    ASSERT_GT(reportTimes.size(), 3u);
    const double expected = calibrator->timeOf(calibrator->calls[0].masses[2]) / 1000.0;
    EXPECT_NEAR(reportTimes[2], expected, 1e-4);
}

TEST_F(CalibrationRunTest, TheClosedReportIsWrittenAsADocument) {
    ASSERT_TRUE(panel);
    RecordingReportWriter writer;
    ScopedCalibrationReportWriter installed(writer);
    calibrator->missing = {1};
    calibrate();
    accept = false;
    calibrate();
    ASSERT_EQ(writer.written.size(), 2u);
    EXPECT_EQ(writer.written[0].path.rfind(folder() + "Reports/Calibration_Positive_2012030", 0),
              0u)
        << writer.written[0].path;
    EXPECT_EQ(writer.written[0].decision, "Accepted");
    EXPECT_EQ(writer.written[1].decision, "Rejected");
    EXPECT_EQ(writer.written[0].polarity, "Positive");
    EXPECT_EQ(writer.written[0].found, calibrator->calls[0].masses.size() - 1);
    EXPECT_EQ(writer.written[0].curvePoints, 1000u);
    EXPECT_NE(writer.written[0].path, writer.written[1].path);
    EXPECT_TRUE(fs::exists(writer.written[1].path));
    const std::string window = panel->form.get<TextBox>("txtAutotuneStatus").text();
    EXPECT_NE(window.find("Calibration report: " + writer.written[1].path), std::string::npos);
    EXPECT_EQ(panel->m_lastCalibrationReportPdf, writer.written[1].path);
    EXPECT_TRUE(texts().empty());
    // A writer that fails tells the status window and nothing else.
    writer.failure = "disk full";
    calibrate();
    EXPECT_NE(panel->form.get<TextBox>("txtAutotuneStatus")
                  .text()
                  .find("The calibration report could not be written: disk full"),
              std::string::npos);
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(panel->m_lastCalibrationReportPdf.empty());
}

TEST_F(CalibrationRunTest, CalibrantCheckFailuresFallBackToTheDefaultAndThenTheSaved) {
    ASSERT_TRUE(panel);
    driverCalibration(kDriverT0);
    driver.instrument().setOutcome(SpectrumOutcome::NoSpectrum);
    MassTimeCoefficients atCalibration{};
    calibrator->during = [&] { atCalibration = coefficients(); };
    const TraceMark mark;
    calibrate();
    EXPECT_EQ(mark.count("Got an error while checking peak ab relative to Stauration Limit"), 1u);
    // Both checks failed: the saved calibration is back for the calibration.
    EXPECT_NEAR(atCalibration.values[1], kDriverT0, 1e-9);
    ASSERT_EQ(calibrator->calls.size(), 1u);
}

TEST_F(CalibrationRunTest, ThePatternCalibratorUsesTheDefaultListAndShowsNoReport) {
    ASSERT_TRUE(panel);
    panel->cmdRunNewCalibration_Click();
    ASSERT_EQ(calibrator->calls.size(), 1u);
    EXPECT_EQ(calibrator->calls[0].spectra, 10);
    EXPECT_FALSE(calibrator->calls[0].manual);
    EXPECT_EQ(calibrator->calls[0].peakWindow, -1.0);
    // The default list of the tune source without the mass the shipped file
    // marks unused (90.98 m/z, below the tune mass range), as the tunes take it.
    const std::vector<double>& masses = calibrator->calls[0].masses;
    ASSERT_FALSE(masses.empty());
    EXPECT_EQ(std::find(masses.begin(), masses.end(), 90.976644), masses.end());
    EXPECT_EQ(masses.front(), 226.951491);
    EXPECT_EQ(masses, panel->defaultMassListOfTuneSource());
    EXPECT_TRUE(shownReports.empty());
    EXPECT_TRUE(texts().empty());
    calibrator->failure = std::make_pair(42, "bad");
    panel->cmdRunNewCalibration_Click();
    EXPECT_EQ(texts(), std::vector<std::string>{"err.number[42], err.Description[bad]"});
    calibrator->failure = std::make_pair(1, "User aborted");
    prompts.clear();
    panel->cmdRunNewCalibration_Click();
    EXPECT_TRUE(texts().empty());
    panel->cmdFindCalibrantPeaks_Click();
    EXPECT_EQ(calibrator->calls.size(), 3u);
}

TEST_F(CalibrationRunTest, TheProgressBarsFigures) {
    ASSERT_TRUE(panel);
    ProgressBar& bar = panel->form.get<ProgressBar>("CalibProgressBar");
    struct Case {
        int masses; // selected; -1: the minutes are given
        int32_t minutes;
        double max;
        double value;
    };
    const Case cases[] = {{5, -1, 540, 10.8}, {7, -1, 780, 15.6}, {-1, 90, 5400, 108}};
    for (const Case& c : cases) {
        if (c.masses > 0) {
            panel->calMassListGrid().setDataSource(panel->GetRecordSet());
            for (int i = 0; i < c.masses; ++i)
                panel->UltraGridRowInsert({"true", std::to_string(100 + i)});
        }
        panel->StartCalibrationProgressBar(c.minutes);
        EXPECT_TRUE(bar.visible());
        EXPECT_EQ(bar.max(), c.max);
        EXPECT_NEAR(bar.value(), c.value, 1e-9);
        EXPECT_EQ(panel->CalibProgressTimer->interval(), 1000);
        EXPECT_TRUE(panel->CalibProgressTimer->enabled());
    }
    // The bar stops one second before its end and moves no more.
    panel->StartCalibrationProgressBar(1); // 60 s from 1.2
    auto& timer = static_cast<ManualTimer&>(*panel->CalibProgressTimer);
    int ticks = 0;
    while (timer.tick())
        ++ticks;
    EXPECT_EQ(ticks, 59);
    EXPECT_FALSE(bar.visible());
    EXPECT_NEAR(bar.value(), 59.2, 1e-9);
    EXPECT_THROW(panel->StartCalibrationProgressBar(40000000), VbError);

    // The "Calibrating..." bar swings between 1 and 7.
    ProgressBar& small = panel->form.get<ProgressBar>("progbarCalibrationShortTerm");
    small.setValue(0);
    panel->ShowCalibrationInProgress();
    EXPECT_EQ(panel->CalibrationVisualProgressTimer->interval(), 500);
    auto& swing = static_cast<ManualTimer&>(*panel->CalibrationVisualProgressTimer);
    std::vector<double> seen;
    for (int i = 0; i < 16; ++i) {
        swing.tick();
        seen.push_back(small.value());
    }
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4}));
    panel->HideCalibrationInProgress();
    EXPECT_FALSE(swing.running());
    EXPECT_FALSE(panel->form.get<Control>("fraCalibrationInProgress").visible());
}

TEST_F(CalibrationRunTest, StartUpValuesOfTheTwoCalibrationBoxes) {
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->form.get<TextBox>("txtCalCoef(8)").text(), "0.1");
    EXPECT_EQ(panel->form.get<TextBox>("txtCalCoef(9)").text(), "10");
}

// ---- the report's and the detailed plot's models ----------------------------

// A calculator of the law sqrt(m) = a (t - t0) + term t^power (t in ns).
ComPtr<IQvlTskMTCalc> lawCalculator(double a, double t0, double term = 0.0, int power = 0) {
    ComPtr<IQvlTskMTCalc> calculator;
    EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, calculator), S_OK);
    MassTimeParameters parameters{};
    EXPECT_EQ(calculator->GetCalibrationParameters(&parameters), S_OK);
    parameters.PolyTermPowerUseFlag = term != 0.0 ? (1 << power) : 0;
    EXPECT_EQ(calculator->PutCalibrationParameters(parameters), S_OK);
    MassTimeCoefficients record{};
    record.values[0] = a;
    record.values[1] = t0;
    record.values[2] = term;
    EXPECT_EQ(calculator->PutCoefficients(record), S_OK);
    return calculator;
}

// The time (µs) at which the calculator gives mass x (1 + ppm).
double timeWithResidual(IQvlTskMTCalc& calculator, double mass, double ppm) {
    double ns = 0.0;
    EXPECT_EQ(calculator.ConvertMassToTime(mass * (1.0 + ppm / 1e6), &ns), S_OK);
    return ns / 1000.0;
}

// The calibration log goes to the tune folder's Logfiles.
class CalibrationReportModelTest : public TunePanelTest {
  protected:
    // The report traces the coefficients into the calibration log, which
    // reads the running panel's setpoints.
    CalibrationReportModelTest() {
        fs::create_directories(folder() + "Logfiles");
        panel = createPanel();
    }
    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(CalibrationReportModelTest, CurveMarkersAndTheMissingPeaksText) {
    const ComPtr<IQvlTskMTCalc> calculator = lawCalculator(1.0 / 1450.0, 120.0);
    frmCalibrationReport report;
    report.Form_Load();
    const std::vector<double> masses{118.0863, 322.0481, 622.0290, 922.0098};
    std::vector<double> times;
    for (double m : masses)
        times.push_back(timeWithResidual(*calculator, m, 0.0));
    times[1] = 0.0;
    report.CalibrationCurvePlot(5, 60, masses, times, 0, 0, calculator.get());
    ASSERT_EQ(report.curve.size(), 56u);
    EXPECT_EQ(report.curve.front().x, 5.0);
    EXPECT_EQ(report.curve.back().x, 60.0);
    ASSERT_EQ(report.markers.size(), 4u);
    EXPECT_TRUE(report.markers[0].found);
    EXPECT_EQ(report.markers[0].colour, kReportBlack);
    EXPECT_EQ(report.markers[0].annotationType, 16);
    EXPECT_FALSE(report.markers[1].found);
    EXPECT_EQ(report.markers[1].colour, kReportRed);
    EXPECT_EQ(report.markers[1].annotationType, 3);
    EXPECT_NEAR(report.markers[1].at.x, timeWithResidual(*calculator, masses[1], 0.0), 1e-4);
    EXPECT_EQ(report.markers[1].at.y, masses[1]);
    ASSERT_TRUE(report.missingPeaks);
    EXPECT_EQ(report.missingPeaks->text, "One or more peaks were not found!");
    EXPECT_EQ(report.missingPeaks->at.x, 60 * 0.45);
    EXPECT_EQ(report.missingPeaks->at.y, report.curve[report.curve.size() - 4].y);
    EXPECT_EQ(report.missingPeaks->colour, kReportRed);
    EXPECT_EQ(report.label("coefA"), Format(1.0 / 1450.0 * 1000.0, "0.000000E+00"));
    EXPECT_EQ(report.label("coefB"), "1.200000E-01");
    EXPECT_EQ(report.label("coefC"), "0.000000E+00");
    // All found: no text, all black.
    times[1] = timeWithResidual(*calculator, masses[1], 0.0);
    report.CalibrationCurvePlot(5, 60, masses, times, 0, 0, calculator.get());
    EXPECT_FALSE(report.missingPeaks);
    for (const CalibrantMarker& marker : report.markers)
        EXPECT_EQ(marker.colour, kReportBlack);
    // The chart settings.
    EXPECT_EQ(report.curveChart.title, "Mass Calibration Curve");
    EXPECT_EQ(report.curveChart.xLabel, "Time (\u00B5secs)");
    EXPECT_EQ(report.residualChart.title, "Residual Error (ppm) vs. Expected Mass");
    EXPECT_EQ(report.residualChart.subtitle, " ");
    EXPECT_EQ(report.residualChart.seriesColour, kReportGreen);
}

TEST_F(CalibrationReportModelTest, ResidualsAndTheirStatistics) {
    const ComPtr<IQvlTskMTCalc> calculator = lawCalculator(1.0 / 1450.0, 120.0);
    struct Case {
        std::vector<double> ppm;
        const char* max;
        const char* average;
        const char* deviation;
    };
    const Case cases[] = {
        {{-5, 2, 3}, "5.000000E+00", "3.333333E+00", "4.358899E+00"},
        {{2.5}, "2.500000E+00", "2.500000E+00", "0.000000E+00"},
    };
    for (const Case& c : cases) {
        frmCalibrationReport report;
        report.Form_Load();
        std::vector<double> masses, times;
        for (size_t i = 0; i < c.ppm.size(); ++i) {
            masses.push_back(200.0 + 400.0 * static_cast<double>(i));
            times.push_back(timeWithResidual(*calculator, masses.back(), c.ppm[i]));
        }
        report.CalibrationCurvePlot(5, 60, masses, times, 0, 0, calculator.get());
        report.ResidualDeltaPlot(masses, times, calculator.get());
        ASSERT_EQ(report.residuals.size(), c.ppm.size());
        for (size_t i = 0; i < c.ppm.size(); ++i)
            EXPECT_NEAR(report.residuals[i], c.ppm[i], 1e-3);
        EXPECT_EQ(report.label("maxResidual"), c.max);
        EXPECT_EQ(report.label("avgAbsRes"), c.average);
        EXPECT_EQ(report.label("stdDevRes"), c.deviation);
        EXPECT_EQ(report.storedTimesNs.size(), c.ppm.size());
        EXPECT_NEAR(report.storedTimesNs[0], times[0] * 1000.0, 1e-9);
        EXPECT_EQ(report.residualPoints[0].x, masses[0]);
    }
}

TEST_F(CalibrationReportModelTest, FlagsInHexOrDecimal) {
    struct Case {
        int32_t value;
        bool hex;
        const char* zeros;
        const char* text;
    };
    const Case cases[] = {{255, true, "0000", "0x0000FF"},  {1, true, "000000", "0x000001"},
                          {16, true, "000000", "0x000010"}, {10, true, "0000", "0x0000A"},
                          {255, false, "0000", "255"},      {-1, true, "000000", "0xFFFFFF"}};
    for (const Case& c : cases)
        EXPECT_EQ(calibrationSettingText(c.value, c.hex, c.zeros), c.text) << c.value;
    // The report reads the preference as it stands: "Yes" only.
    for (const char* preference : {"Yes", "yes", "No"}) {
        SCOPED_TRACE(preference);
        writePreferences({{"ShowCalibFlagsInHex", preference}});
        const ComPtr<IQvlTskMTCalc> calculator = lawCalculator(1.0 / 1450.0, 120.0);
        MassTimeParameters parameters{};
        ASSERT_EQ(calculator->GetCalibrationParameters(&parameters), S_OK);
        parameters.PolyTermPowerUseFlag = 3; // two terms of zero
        parameters.TraditionalWeighting = 1;
        parameters.PolynomialWeighting = 16;
        ASSERT_EQ(calculator->PutCalibrationParameters(parameters), S_OK);
        frmCalibrationReport report;
        report.Form_Load();
        report.CalibrationCurvePlot(5, 10, {200.0}, {20.0}, 0, 0, calculator.get());
        const bool hex = std::string(preference) == "Yes";
        // The flags take the four-zero prefix: five digits for a small value.
        EXPECT_EQ(report.label("lblValueUseFlags"), hex ? "0x00003" : "3");
        EXPECT_EQ(report.label("lblTraditionalWeighting"), hex ? "0x000001" : "1");
        EXPECT_EQ(report.label("lblPolynomialWeighting"), hex ? "0x000010" : "16");
    }
}

TEST_F(CalibrationReportModelTest, TheButtonsByModeAndTheDecision) {
    const TuneLocalTime at{2012, 3, 5, 14, 7, 9};
    EXPECT_EQ(calibrationReportDate(at), "Monday, Mar 5 2012");
    EXPECT_EQ(calibrationReportTime(at), "02:07:09 PM");
    EXPECT_EQ(calibrationReportTime({2012, 3, 5, 0, 5, 0}), "12:05:00 AM");
    struct Case {
        bool askToAccept;
        const char* click;
        bool accepted;
    };
    const Case cases[] = {{false, "cmdOK", false},
                          {true, "cmdAccept", true},
                          {true, "cmdCancel", false},
                          {true, nullptr, false}}; // the close box refuses
    for (const Case& c : cases) {
        frmCalibrationReport report;
        report.Form_Load();
        report.prepare("Calibration", c.askToAccept, at);
        EXPECT_EQ(report.form().get<Control>("cmdOK").visible(), !c.askToAccept);
        EXPECT_EQ(report.form().get<Control>("cmdAccept").enabled(), c.askToAccept);
        EXPECT_EQ(report.form().get<Control>("cmdCancel").visible(), c.askToAccept);
        EXPECT_EQ(report.label("lblAcqDate"), "Monday, Mar 5 2012");
        EXPECT_EQ(report.label("lblCalDate"), c.askToAccept ? "Monday, Mar 5 2012" : "");
        EXPECT_EQ(report.label("lblCalTime"), c.askToAccept ? "02:07:09 PM" : "");
        EXPECT_EQ(report.caption, "Calibration");
        ScopedScriptedModalPresenter presenter([&](ModalForm& form) {
            if (c.click)
                form.form().get<CommandButton>(c.click).click();
            else
                form.requestClose();
            return false;
        });
        report.show();
        EXPECT_EQ(report.IsAcceptCalibration(), c.accepted);
    }
}

TEST_F(CalibrationReportModelTest, TheDetailedPlotsSeriesAndScale) {
    // Zero correction terms: the two residual series coincide and the
    // correction is 0 everywhere.
    {
        const ComPtr<IQvlTskMTCalc> calculator = lawCalculator(1.0 / 1450.0, 120.0);
        frmResidPlot plot;
        std::vector<double> masses{200, 1000, 2800, 3500}, times;
        for (size_t i = 0; i < masses.size(); ++i)
            times.push_back(timeWithResidual(*calculator, masses[i], i == 0 ? -2.5 : 4.0) * 1000);
        plot.LoadDataForResidualErrorCalculations(masses, times, calculator.get());
        plot.DoResidualErrorCalculationAndShowGraph();
        ASSERT_EQ(plot.series.size(), 3u);
        EXPECT_EQ(plot.series[0].label, "Primary Residuals");
        EXPECT_EQ(plot.series[0].colour, kReportBlue);
        EXPECT_EQ(plot.series[1].label, "Fully Corrected Residuals");
        EXPECT_EQ(plot.series[1].colour, kReportRed);
        EXPECT_EQ(plot.series[2].label, "Relative Mass Error Correction");
        EXPECT_EQ(plot.series[2].points.size(), 1000u);
        for (size_t i = 0; i < masses.size(); ++i)
            EXPECT_EQ(plot.series[0].points[i].y, plot.series[1].points[i].y);
        for (double error : plot.curveErrors)
            EXPECT_EQ(error, 0.0);
        EXPECT_NEAR(plot.yMax, 5.0, 1e-3);
        EXPECT_NEAR(plot.yMin, -5.0, 1e-3);
        EXPECT_EQ(plot.xMin, 0.0);
        EXPECT_EQ(plot.xMax, 3000.0); // the calibrant at 3500 lies outside
        EXPECT_EQ(plot.title, "Detailed Residual Plot");
        EXPECT_EQ(plot.xLabel, "m/z (amu)");
        EXPECT_EQ(plot.yLabel, "Mass error (ppm)");
        EXPECT_NEAR(
            plot.series[2].points.back().x,
            [&] {
                double mass = 0.0;
                calculator->ConvertTimeToMass(160000.0, &mass);
                return mass;
            }(),
            1.0);
    }
    // All residuals 0: -1 to 1.
    {
        const ComPtr<IQvlTskMTCalc> calculator = lawCalculator(1.0 / 64.0, 0.0);
        frmResidPlot plot;
        plot.LoadDataForResidualErrorCalculations({10000.0}, {6400.0}, calculator.get());
        plot.DoResidualErrorCalculationAndShowGraph();
        EXPECT_EQ(plot.yMin, -1.0);
        EXPECT_EQ(plot.yMax, 1.0);
    }
    // A residual of exactly 10000 ppm: the primary one widens the scale...
    {
        const ComPtr<IQvlTskMTCalc> calculator = lawCalculator(101.0 / 4096.0, 0.0);
        frmResidPlot plot;
        plot.LoadDataForResidualErrorCalculations({10100.0}, {4096.0}, calculator.get());
        plot.DoResidualErrorCalculationAndShowGraph();
        EXPECT_EQ(plot.fullyCorrectedResiduals[0], 10000.0);
        EXPECT_EQ(plot.yMax, 10001.0);
    }
    // ...a fully corrected one does not.
    {
        const ComPtr<IQvlTskMTCalc> calculator =
            lawCalculator(100.5 / 4096.0, 0.0, 0.5 / 4096.0, 1);
        frmResidPlot plot;
        plot.LoadDataForResidualErrorCalculations({10100.0}, {4096.0}, calculator.get());
        plot.DoResidualErrorCalculationAndShowGraph();
        EXPECT_EQ(plot.fullyCorrectedResiduals[0], 10000.0);
        EXPECT_NEAR(plot.primaryResiduals[0], 0.25e6 / 10100.0, 1e-9);
        EXPECT_NEAR(plot.yMax, 0.25e6 / 10100.0 + 1.0, 1e-9);
        EXPECT_NE(plot.curveErrors[500], 0.0);
    }
    // The layout of a resized dialog.
    const ResidPlotLayout layout = residPlotLayout(12945, 9540);
    EXPECT_EQ(layout.dismiss.top, 9540 - 980);
    EXPECT_EQ(layout.dismiss.width, 12945 - 260);
    EXPECT_EQ(layout.chart.height, layout.dismiss.top - 80);
}

} // namespace
