// The calibration page on the tuning instrument: the tune panel with its
// window (off screen) over the real driver on the real Velmond, whose board
// flies every ion on its own law while the driver holds a calibration set
// off from it (A 0.5 % high, t0 10 ns late). "Calibrate" with the default
// list and OK in the report brings the driver back to the board's axis, the
// report's residuals are those of the new calibration and its PDF is
// written; Cancel in the report, or Abort in the pause after the rate,
// leaves the driver's calibration as it was. One instrument and one panel
// serve the cases.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

#include "calibration/frmCalibrationReport.h"
#include "modalDialogs.h"
#include "screenshot.h"
#include "shell/TuneGlobals.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"
#include "tunePanel/tunePanelSuite.h"
#include "vbcompat.h"

namespace tunePanelCalibrationFirmwareTest {

namespace {

namespace fs = std::filesystem;

constexpr double kBoardT0Ns = 120.0;
constexpr double kBoardNsPerSqrtMz = 1450.0;
// The driver's calibration before each case.
constexpr double kOffT0Ns = kBoardT0Ns + 10.0;
constexpr double kOffA = 1.005 / kBoardNsPerSqrtMz;

// What the report showed when the test answered it.
struct ReportSeen {
    bool shown = false;
    size_t missing = 0;
    std::vector<double> masses;  // the found calibrants
    std::vector<double> timesNs; // their measured times
    std::vector<double> residuals;
};

class TunePanelCalibrationFirmwareTest : public TunePanelSuite {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options;
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        options.storedCalibration = TuningInstrumentOptions::Law{kOffT0Ns, 1.0 / kOffA};
        options.driverSettings.push_back("TuneNoTempCheck=1");
        // The pause after the rate (2 s) and the panel's other fixed pauses.
        options.tuneTimeScale = 0.05;
        if (!startInstrument(options))
            return;
        const std::string tune = instrument_->tuneFolder();
        runPanelHere(tune);
        // The calibrator's search starts at the board's t0.
        const ComPtr<clsTunePrefsXML> prefs = makeComObject<clsTunePrefsXML>();
        const ComPtr<clsTuneParamsXML> params = makeComObject<clsTuneParamsXML>();
        prefs->writeTunePreference("Calibration_t0ToUseToStartLookingforA_usec",
                                   CStr(kBoardT0Ns / 1000.0));
        params->writeTuneParamValue("Calibration", "DefaultCalibACoef_4807",
                                    CStr(1.0 / kBoardNsPerSqrtMz));
        prefs->writeTunePreference("UseCalibrationAlgInMTObj", "Yes");
        // No temperature check outside the tune view either.
        ComPtr<IQvlMSSetpoints> setpoints;
        int32_t noTemp = -1;
        if (SUCCEEDED(instrument_->driver().queryInterface(setpoints)) &&
            SUCCEEDED(setpoints->SetpointIndex(Bstr("NoTemp"), &noTemp)))
            setpoints->put_SetpointValue(noTemp, 0, 0, Variant(int16_t{1}));

        // The panel's pumped waits handle Qt's events too, as the host's do.
        startQt();
        createPanel(false);
    }
    static void TearDownTestSuite() { endSuite(); }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        ASSERT_NE(panel_, nullptr) << why_;
        ASSERT_TRUE(panel_->m_bUIInitialized);
        prompts_->clear();
        // The calibrant bottle and its wait are not these cases'.
        panel_->form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Checked);
        panel_->form.get<TextBox>("txtCalCoef(9)").setText("5");
        // The driver's calibration off the board's law again.
        const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
        ComPtr<IQvlTskMTCalc> off;
        ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, off), S_OK);
        MassTimeCoefficients c{};
        c.values[0] = kOffA;
        c.values[1] = kOffT0Ns;
        ASSERT_EQ(off->PutCoefficients(c), S_OK);
        ASSERT_EQ(tune->WriteThisCalibrationObjToDD(off.get()), S_OK);
        ASSERT_NEAR(driverCoefficients().values[1], kOffT0Ns, 1e-9);
    }
    static MassTimeCoefficients driverCoefficients() {
        const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
        const ComPtr<IQvlTskMTCalc> kept = tune->getCurrentCalibrationObjFromDD();
        MassTimeCoefficients c{};
        EXPECT_TRUE(kept);
        if (kept) {
            EXPECT_EQ(kept->GetCoefficients(&c), S_OK);
        }
        return c;
    }
    // "Calibrate", the report answered with the button named (or never
    // shown); what it showed.
    ReportSeen calibrate(const char* answer) {
        ReportSeen seen;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            frmCalibrationReport* report = frmCalibrationReport::showing();
            QDialog* dialog = report ? modalDialogOf(report->modal) : nullptr;
            if (!dialog || seen.shown)
                return;
            seen.shown = true;
            for (const CalibrantMarker& marker : report->markers)
                seen.missing += !marker.found;
            seen.masses = report->storedMasses;
            seen.timesNs = report->storedTimesNs;
            seen.residuals = report->residuals;
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->objectName() == answer)
                    button->click();
        });
        poll.start();
        panel_->cmdCalCoef_Click(0);
        poll.stop();
        return seen;
    }
    bool idle() {
        return !panel_->m_bCalibrationInProgress && panel_->m_bOKToSwitchContext &&
               !panel_->form.get<Control>("cmdTOFTuneAbort").visible() &&
               panel_->form.get<Control>("SSActiveTabs1").enabled();
    }
};

TEST_F(TunePanelCalibrationFirmwareTest, OkKeepsTheBoardsAxisWithinOnePpmAndWritesThePdf) {
    const ReportSeen seen = calibrate("cmdAccept");
    EXPECT_TRUE(prompts_->texts().empty()) << prompts_->texts()[0] << instrument_->driverLog();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.missing, 0u);
    ASSERT_GE(seen.masses.size(), 6u);
    EXPECT_TRUE(idle());

    // The driver holds the board's law.
    const MassTimeCoefficients c = driverCoefficients();
    EXPECT_NEAR(c.values[0] * kBoardNsPerSqrtMz, 1.0, 5e-6);
    EXPECT_NEAR(c.values[1], kBoardT0Ns, 0.1);
    // The report's residuals, computed again from the driver's calibration.
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    const ComPtr<IQvlTskMTCalc> kept = tune->getCurrentCalibrationObjFromDD();
    ASSERT_TRUE(kept);
    ASSERT_EQ(seen.residuals.size(), seen.masses.size());
    double squares = 0.0;
    for (size_t i = 0; i < seen.masses.size(); ++i) {
        double mz = 0.0;
        ASSERT_EQ(kept->ConvertTimeToMass(seen.timesNs[i], &mz), S_OK);
        const double ppm = (mz - seen.masses[i]) / seen.masses[i] * 1e6;
        EXPECT_NEAR(seen.residuals[i], ppm, 1e-4 + std::fabs(ppm) * 1e-6) << seen.masses[i];
        squares += ppm * ppm;
    }
    const double rms = std::sqrt(squares / static_cast<double>(seen.masses.size()));
    std::cout << "calibration from the panel: " << seen.masses.size() << " calibrants, " << rms
              << " ppm RMS\n";
    EXPECT_LE(rms, 1.0);

    // The report's PDF, its first page as a picture.
    const std::string pdf = panel_->m_lastCalibrationReportPdf;
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.rfind(instrument_->tuneFolder() + "Reports/Calibration_Positive_", 0), 0u) << pdf;
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    fs::create_directories(QTOF_SCREENSHOT_DIR);
    const std::string picture =
        std::string(QTOF_SCREENSHOT_DIR) + "/tunePanelCalibration_report_page1";
    if (std::system("command -v pdftoppm > /dev/null") == 0) {
        EXPECT_EQ(std::system(
                      ("pdftoppm -png -r 60 -singlefile -f 1 -l 1 '" + pdf + "' '" + picture + "'")
                          .c_str()),
                  0);
        EXPECT_TRUE(fs::exists(picture + ".png"));
    }
}

TEST_F(TunePanelCalibrationFirmwareTest, CancelInTheReportLeavesThePreviousCalibration) {
    const ReportSeen seen = calibrate("cmdCancel");
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(prompts_->texts().empty()) << prompts_->texts()[0];
    const MassTimeCoefficients c = driverCoefficients();
    EXPECT_DOUBLE_EQ(c.values[0], kOffA);
    EXPECT_DOUBLE_EQ(c.values[1], kOffT0Ns);
    EXPECT_TRUE(idle());
}

TEST_F(TunePanelCalibrationFirmwareTest, AbortInThePauseLeavesThePreviousCalibration) {
    // The operator's Abort while the pause after the rate pumps the queue.
    QTimer abort;
    abort.setInterval(5);
    int clicks = 0;
    QObject::connect(&abort, &QTimer::timeout, [&] {
        Control& button = panel_->form.get<Control>("cmdTOFTuneAbort");
        if (panel_->m_bCalibrationInProgress && button.visible() && clicks == 0) {
            ++clicks;
            static_cast<CommandButton&>(button).click();
        }
    });
    abort.start();
    const ReportSeen seen = calibrate("cmdAccept");
    abort.stop();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(seen.shown);
    EXPECT_TRUE(prompts_->texts().empty()) << prompts_->texts()[0];
    const MassTimeCoefficients c = driverCoefficients();
    EXPECT_DOUBLE_EQ(c.values[0], kOffA);
    EXPECT_DOUBLE_EQ(c.values[1], kOffT0Ns);
    EXPECT_TRUE(idle());
}

} // namespace

} // namespace tunePanelCalibrationFirmwareTest
