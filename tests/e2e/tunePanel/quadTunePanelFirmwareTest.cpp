// The quad tunes from the tune panel on the tunable instrument: the panel
// with its window off screen over the real driver on the real Velmond, the
// real autotune server in this process and scripted boxes (Yes to each
// question), the flight-time axis calibrated first. "Initial Quad Tune" from
// the DAC defaults runs the calibration of the three peak widths, the
// server's Quad AMU and Lens 2 RF and DC tunes and the final calibration,
// and leaves words at which, by the emulated quadrupole's known law, every
// peak width puts both calibrants on their masses with the target width; the
// completion box, the tune file, the quad status log and the quad report's
// PDF follow, and a fresh check tune measures every peak width on target.
// "Quad Tune" does the same from words off the truth in normal mode. "Check
// Quad Tune" measures the three peak widths and writes its report, and "Cal.
// Peak Width" on the Quad tab brings one peak width's widths to the truth;
// the Quad tab is kept as a screenshot. "Optimize QuadAMU" alone ends done
// and posts the Quad AMU the server's ramps left in the driver.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "Kestrune.h"
#include "QuadTune.h"
#include "quadTuneSupport.h"
#include "screenshot.h"
#include "server/autotuneServer.h"
#include "support/emulatedQuadrupole.h"
#include "support/flightTimeCalibration.h"
#include "tunePanel/tunePanelSuite.h"
#include "vbcompat.h"

namespace quadTunePanelFirmwareTest {

namespace {

namespace fs = std::filesystem;
namespace sp = SetpointIndexes;

// The board's flight-time law, stored as the driver's calibration too.
constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;

// The shipped targets and tolerances by peak width (TuneParams.xml), in the
// order of the peak width indexes.
struct Target {
    const char* name;
    double width, widthTolerance, massTolerance;
};
constexpr Target kTargets[3] = {
    {"Narrow", 0.7, 0.1, 0.1}, {"Medium", 1.3, 0.15, 0.15}, {"Wide", 4.0, 0.3, 0.25}};

class QuadTunePanelFirmwareTest : public TunePanelSuite {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4807A");
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        // The driver's not-ready interval after a calibrant change at 1 s:
        // every quad tune waits for it after selecting bottle B (30 s by
        // default, in real time, whatever the wait scales).
        options.driverSettings.push_back("FlushLineDelay=1");
        // Shorter profiles and server tunes: 600 transients a point (the Wide
        // widths then scatter by about 0.15 m/z), m/z 906 (inside the method's
        // transient) as the high mass, Lens 2 ramps of a few points.
        const auto shorterTunes = [](TuningInstrument& instrument) {
            const std::string tune = instrument.tuneFolder();
            std::string params = readWholeFile(tune + "TuneParams.xml");
            replaceAll(params, "<TOFTransients_4807>1000<", "<TOFTransients_4807>600<");
            // The abundance floor of a first profile scaled with the transients.
            replaceAll(params, "<MinAbundance>1000<", "<MinAbundance>600<");
            replaceAll(params, "<mz2>1722.67481<", "<mz2>906.825727<");
            replaceAll(params, "<VoltageRampStartValue>20<", "<VoltageRampStartValue>60<");
            replaceAll(params, "<VoltageRampStopValue>300<", "<VoltageRampStopValue>160<");
            replaceAll(params, "<VoltageRampStepValue>10<", "<VoltageRampStepValue>50<");
            replaceAll(params, "<Mass start=\"20\" stop=\"100\" step=\"5\">",
                       "<Mass start=\"20\" stop=\"100\" step=\"40\">");
            replaceAll(params, "<Mass start=\"60\" stop=\"200\" step=\"5\">",
                       "<Mass start=\"60\" stop=\"200\" step=\"70\">");
            replaceAll(params, "<Mass start=\"120\" stop=\"320\" step=\"5\">",
                       "<Mass start=\"120\" stop=\"320\" step=\"100\">");
            writeWholeFile(tune + "TuneParams.xml", params);
        };
        if (!startInstrument(options, shorterTunes))
            return;
        why_ = flightTimeCalibration::calibrate(*instrument_, kBoardT0Ns, kBoardNsPerSqrtMz);
        if (!why_.empty()) {
            delete instrument_;
            instrument_ = nullptr;
            return;
        }
        runPanelHere(instrument_->tuneFolder());
    }
    static void TearDownTestSuite() {
        AutotuneServer::waitUntilAllEnded(10000);
        endSuite();
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        // The panel's waits for a server tune run Qt's loop, as a host's do.
        startQt({.wait = TunePanelQtOptions::Wait::EventsThenNext, .noReportViewer = true});
        ComPtr<IMSControl> control;
        ASSERT_EQ(instrument_->driver().queryInterface(control), S_OK);
        ASSERT_EQ(control->put_ViewContext(ViewContext_Tune), S_OK);
        ASSERT_TRUE(createPanel(true, QSize(1600, 900))) << why_;
        ASSERT_TRUE(panel_->m_bUIInitialized);
        // The ion source the quad parameters are read for (the source combo is
        // not filled from the instrument's list yet), its profile masses.
        ComboBox& source = panel_->form.get<ComboBox>("SelectSourceType");
        source.clear();
        source.addItem("ESI", 0, -1);
        source.setListIndex(0);
        panel_->InitProfileMassListCombos();
        // The quad tunes on this source and model.
        panel_->form.get<CheckBox>("chkEnableAutotuneForAllSources").setChecked(true);
        // The preamplifier where the emulated detector's baseline is 0, as a
        // detector tune leaves it: the profiles' sums then hold the ions.
        ASSERT_EQ(putSetpoint(sp::ePreAmpOffset, Variant(12.0)), S_OK);
        prompts_->clear();
    }
    void TearDown() override {
        endPanel();
        AutotuneServer::waitUntilAllEnded(10000);
        endQt();
    }
    HRESULT putSetpoint(int32_t index, const Variant& value) {
        ComPtr<IQvlMSSetpoints> setpoints;
        const HRESULT hr = instrument_->driver().queryInterface(setpoints);
        return FAILED(hr) ? hr : setpoints->put_SetpointValue(index, 0, 0, value);
    }
    // The four DAC arrays: words by peak width (Narrow, Medium, Wide).
    void putWords(const double (&words)[4][3]) {
        const int32_t indexes[4] = {sp::eMassGain, sp::eMassOffset, sp::eWidthGain,
                                    sp::eWidthOffset};
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(putSetpoint(indexes[k],
                                  quadDoubleArray({words[k][0], words[k][1], words[k][2], 0.0})),
                      S_OK);
        panel_->UpdateQuadDACSetpointsInGUI();
    }
    // The DAC words of a peak width in the driver.
    emulatedQuadrupole::Words wordsOf(int32_t peakWidth) {
        ComPtr<IQvlMSSetpoints> setpoints;
        EXPECT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
        double w[4] = {};
        const int32_t indexes[4] = {sp::eMassGain, sp::eMassOffset, sp::eWidthGain,
                                    sp::eWidthOffset};
        for (int k = 0; k < 4; ++k) {
            Variant value;
            EXPECT_EQ(setpoints->get_SetpointValue(indexes[k], 0, 0, &value), S_OK);
            const std::vector<double> array = quadDoubles(value);
            w[k] = array.size() > static_cast<size_t>(peakWidth) ? array[peakWidth] : -1.0;
        }
        return {w[0], w[1], w[2], w[3]};
    }
    // The words the tune left put, by the emulated law, both profile masses
    // of every peak width on their masses and their widths on the target:
    // within the shipped tolerance, widened by what one measured profile
    // scatters at these counts (the calibrations stop on one measurement,
    // whose width scatters by about 4 % and centre by about 1 % of the
    // width).
    void expectTheWordsOnTheTruth(const std::vector<int32_t>& peakWidths,
                                  const std::vector<double>& masses) {
        for (const int32_t pw : peakWidths) {
            const Target& t = kTargets[pw];
            const emulatedQuadrupole::Words w = wordsOf(pw);
            SCOPED_TRACE(std::string(t.name) + ": words " + std::to_string(w.massGain) + " " +
                         std::to_string(w.massOffset) + " " + std::to_string(w.widthGain) + " " +
                         std::to_string(w.widthOffset));
            for (const double m : masses) {
                EXPECT_NEAR(emulatedQuadrupole::centre(w, m), m, t.massTolerance + 0.05 * t.width)
                    << m;
                EXPECT_NEAR(emulatedQuadrupole::width(w, m), t.width,
                            t.widthTolerance + 0.1 * t.width)
                    << m;
            }
        }
    }
    // A fresh quad check tune of the three peak widths measures both
    // calibrants of each on their masses with the target width: within the
    // shipped tolerance, widened by what one measured profile scatters.
    void expectAFreshCheckTuneOnTarget() {
        panel_->InitQuadTuneWithUISettings(false);
        QuadTune& quad = panel_->quadTune();
        ASSERT_TRUE(quad.QuadCheckTune({kPeakWidthWide, kPeakWidthMedium, kPeakWidthNarrow}))
            << quadLogs();
        const auto results = quad.GetQuadCalResults();
        for (const int32_t pw : {kPeakWidthNarrow, kPeakWidthMedium, kPeakWidthWide}) {
            const Target& t = kTargets[pw];
            const QuadCalResult& r = results[static_cast<size_t>(pw)];
            SCOPED_TRACE(std::string("check tune of ") + t.name);
            EXPECT_EQ(r.PeakWidthIndex, pw);
            EXPECT_NEAR(r.ActualMz1, r.TargetMz1, t.massTolerance + 0.05 * t.width);
            EXPECT_NEAR(r.ActualMz2, r.TargetMz2, t.massTolerance + 0.05 * t.width);
            EXPECT_NEAR(r.Width1, t.width, t.widthTolerance + 0.1 * t.width);
            EXPECT_NEAR(r.Width2, t.width, t.widthTolerance + 0.1 * t.width);
        }
        EXPECT_EQ(instrument_->setpointValue(sp::ePeakWidth), 0.0);
    }
    // The quad tune logs and the status window, for a failure's message.
    std::string quadLogs() {
        std::string text = panel_->form.get<TextBox>("txtAutotuneStatus").text() + "\n";
        for (const auto& entry : fs::directory_iterator(instrument_->tuneFolder() + "Logfiles"))
            if (const std::string name = entry.path().filename().string();
                name.rfind("QuadTuneLog_", 0) == 0 || name.rfind("AutotuneLog_", 0) == 0)
                text += name + ":\n" + readWholeFile(entry.path().string());
        return text;
    }
    // A quad autotune's steps, each a line of the status window in its
    // order (Quad AMU, Lens 2 RF and DC, the final calibration), and the
    // status log the restore wrote from the window.
    void expectEveryStepInTheStatusWindowAndItsLog(size_t logsBefore) {
        const std::string status = panel_->form.get<TextBox>("txtAutotuneStatus").text();
        size_t at = 0;
        for (const char* line : {"Quad AMU Result: ", "Optimizing Lens2RF ...", "Lens2RF Phase: ",
                                 "Optimizing Lens2DC ...", "Performing final Quad Calibration...",
                                 "Final Quad Calibration Complete"}) {
            at = status.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " in\n" << status;
        }
        const std::string logs = instrument_->tuneFolder() + "Logfiles";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(logs))
            if (const std::string name = entry.path().filename().string();
                name.rfind("quadAutotune_", 0) == 0)
                names.push_back(name);
        ASSERT_EQ(names.size(), logsBefore + 1);
        std::sort(names.begin(), names.end());
        const std::string log = readWholeFile(logs + "/" + names.back());
        EXPECT_EQ(log.rfind("\"Quad Autotune Calibration", 0), 0u) << log.substr(0, 80);
        EXPECT_NE(log.find("Final Quad Calibration Complete"), std::string::npos);
        EXPECT_EQ(log.substr(log.size() - std::min<size_t>(log.size(), 3)), "\"\r\n");
    }
    std::string boxes() const {
        std::string text;
        for (const PromptRequest& r : prompts_->requests())
            text += "[" + r.caption + "] " + r.text + "\n";
        return text;
    }
    size_t filesStartingWith(const std::string& folder, const std::string& prefix) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            n += e.path().filename().string().rfind(prefix, 0) == 0;
        return n;
    }

    // The report program writes the PDF on its own: at most a minute.
    bool reportWritten(const std::string& pdf) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (filesStartingWith(instrument_->tuneFolder() + "Reports", pdf) == 1)
                return true;
            QEventLoop events;
            QTimer::singleShot(50, &events, &QEventLoop::quit);
            events.exec();
        }
        return false;
    }
};

TEST_F(QuadTunePanelFirmwareTest, InitialQuadTuneFromTheDefaultsConvergesAndLeavesItsFiles) {
    // Every peak width at the DAC defaults: its peaks up to 2 m/z below their
    // masses, Narrow five times too wide.
    const double defaults[4][3] = {
        {2048, 2048, 2048}, {2048, 2048, 2048}, {2048, 2048, 2048}, {2048, 2048, 2048}};
    ASSERT_NO_FATAL_FAILURE(putWords(defaults));
    const std::string tune = instrument_->tuneFolder();
    fs::remove(tune + "Autotune.tun");
    // The suite shares the tune folder: the logs of earlier cases stay.
    const size_t logsBefore = filesStartingWith(tune + "Logfiles", "quadAutotune_");
    panel_->form.get<CommandButton>("cmdAutotune(8)").click();
    ASSERT_GE(prompts_->count(), 2u) << boxes();
    const PromptRequest done = prompts_->requests().back();
    EXPECT_EQ(done.caption, "Quad Tune Complete") << boxes() << quadLogs();
    const std::string ending = "Quad Autotune completed successfully.";
    EXPECT_EQ(done.text.substr(done.text.size() - std::min(done.text.size(), ending.size())),
              ending)
        << boxes();
    EXPECT_NE(done.text.find("Lens 2 RF tuning completed successfully."), std::string::npos);
    EXPECT_TRUE(fs::exists(tune + "Autotune.tun"));
    EXPECT_NO_FATAL_FAILURE(expectEveryStepInTheStatusWindowAndItsLog(logsBefore));
    // The report is named after the tune the button ran.
    EXPECT_TRUE(reportWritten("QuadInitialAutotune.pdf")) << "no quad report PDF";
    EXPECT_FALSE(panel_->m_bAutotuneInProgress);
    EXPECT_NE(instrument_->setpointValue(sp::eLens2RFTableEnabled), 0.0);
    const QuadTuneParams& params = panel_->quadTune().params();
    expectTheWordsOnTheTruth({kPeakWidthNarrow, kPeakWidthMedium, kPeakWidthWide},
                             {params.mz1, params.mz2});
    ASSERT_NO_FATAL_FAILURE(expectAFreshCheckTuneOnTarget());
}

TEST_F(QuadTunePanelFirmwareTest, QuadTuneFromWordsOffTheTruthPutsEveryPeakWidthOnTarget) {
    // Every peak width off the truth: masses up to 0.3 m/z off, Narrow and
    // Wide too wide, Medium too narrow.
    const double words[4][3] = {{2100, 2080, 2100},  // mass gain
                                {2060, 2000, 2040},  // mass offset
                                {2060, 2080, 2070},  // width gain
                                {2620, 2580, 1900}}; // width offset
    ASSERT_NO_FATAL_FAILURE(putWords(words));
    const std::string tune = instrument_->tuneFolder();
    fs::remove(tune + "Autotune.tun");
    // The suite shares the tune folder: the logs of earlier cases stay.
    const size_t logsBefore = filesStartingWith(tune + "Logfiles", "quadAutotune_");
    panel_->form.get<CommandButton>("cmdAutotune(6)").click();
    ASSERT_GE(prompts_->count(), 2u) << boxes();
    const PromptRequest done = prompts_->requests().back();
    EXPECT_EQ(done.caption, "Quad Tune Complete") << boxes() << quadLogs();
    const std::string ending = "Quad Autotune completed successfully.";
    EXPECT_EQ(done.text.substr(done.text.size() - std::min(done.text.size(), ending.size())),
              ending)
        << boxes();
    EXPECT_NE(done.text.find("Quad Calibration completed successfully."), std::string::npos)
        << boxes();
    EXPECT_NE(done.text.find("Lens 2 RF tuning completed successfully."), std::string::npos);
    EXPECT_TRUE(fs::exists(tune + "Autotune.tun"));
    EXPECT_NO_FATAL_FAILURE(expectEveryStepInTheStatusWindowAndItsLog(logsBefore));
    EXPECT_TRUE(reportWritten("QuadAutotune.pdf")) << "no quad report PDF";
    ASSERT_NO_FATAL_FAILURE(expectAFreshCheckTuneOnTarget());
}

TEST_F(QuadTunePanelFirmwareTest, CheckQuadTuneMeasuresTheThreePeakWidthsAndWritesItsReport) {
    // Near the truth; Medium 0.2 m/z too wide.
    const double words[4][3] = {{2090, 2090, 2090},  // mass gain
                                {2030, 2020, 2010},  // mass offset
                                {2070, 2070, 2070},  // width gain
                                {2656, 2492, 1980}}; // width offset
    ASSERT_NO_FATAL_FAILURE(putWords(words));
    panel_->form.get<CommandButton>("cmdAutotune(7)").click();
    ASSERT_GE(prompts_->count(), 2u) << boxes();
    const PromptRequest done = prompts_->requests().back();
    EXPECT_EQ(done.caption, "Quad Tune Complete") << boxes() << quadLogs();
    EXPECT_NE(done.text.find("Check Quad Tune completed successfully."), std::string::npos)
        << boxes();
    EXPECT_TRUE(reportWritten("QuadChecktune.pdf")) << "no quad check report PDF";
    // Its three blocks, Wide first; the words as they were.
    const std::string status = panel_->form.get<TextBox>("txtAutotuneStatus").text();
    const size_t wide = status.find("Check Quad Tune Results for Wide");
    const size_t medium = status.find("Check Quad Tune Results for Medium");
    const size_t narrow = status.find("Check Quad Tune Results for Narrow");
    EXPECT_TRUE(wide < medium && medium < narrow && narrow != std::string::npos) << status;
    EXPECT_EQ(wordsOf(kPeakWidthMedium).widthOffset, 2492.0);
}

TEST_F(QuadTunePanelFirmwareTest, OptimizeQuadAmuEndsDoneWithTheDriversQuadAmuInItsResult) {
    // Near the truth, as a quad tune leaves them.
    const double words[4][3] = {{2090, 2090, 2090},  // mass gain
                                {2030, 2020, 2010},  // mass offset
                                {2070, 2070, 2070},  // width gain
                                {2656, 2492, 1980}}; // width offset
    ASSERT_NO_FATAL_FAILURE(putWords(words));
    TextBox& status = panel_->form.get<TextBox>("txtAutotuneStatus");
    status.setText("");
    panel_->form.get<CommandButton>("cmdOptimizeQuadAMU").click();
    EXPECT_EQ(panel_->m_AutotuneStatus, 0) << boxes() << quadLogs();
    EXPECT_EQ(prompts_->count(), 0u) << boxes();
    // The box shows the driver's Quad AMU, and the result line the box.
    const std::string amu = panel_->form.get<TextBox>("txtMS1Value(1)").text();
    ASSERT_FALSE(amu.empty());
    const double found = instrument_->setpointValue(sp::eQuadAMU);
    EXPECT_DOUBLE_EQ(std::stod(amu), found) << quadLogs();
    // Where the coarse ramp (100 to 200) and the fine one, 10 each side of
    // the coarse optimum, can end (a soak run ended at 99).
    EXPECT_GE(found, 90.0);
    EXPECT_LE(found, 210.0);
    EXPECT_NE(status.text().find("Quad AMU Result: " + amu + " amu"), std::string::npos)
        << status.text();
    EXPECT_EQ(panel_->m_strQuadAMUTotalIon, amu);
    EXPECT_TRUE(panel_->m_bOKToSwitchContext);
}

TEST_F(QuadTunePanelFirmwareTest, CalibratePeakWidthOnTheQuadTabBringsOnePeakWidthToTheTruth) {
    const double words[4][3] = {{2090, 2090, 2090},  // mass gain
                                {2030, 2020, 2010},  // mass offset
                                {2070, 2040, 2070},  // width gain
                                {2656, 2430, 1980}}; // width offset: Medium too wide
    ASSERT_NO_FATAL_FAILURE(putWords(words));
    // The Quad tab in profile mode, Medium chosen.
    TabStrip& pages = panel_->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(pages.selectTab(pages.findTabByKey(3)));
    TabStrip& subTabs = panel_->form.get<TabStrip>("SSActiveTabs2");
    ASSERT_TRUE(subTabs.selectTab(subTabs.findTabByKey(2)));
    panel_->form.getOptionGroup("optMS1Mode").select(2);
    panel_->form.get<ComboBox>("cmbSelectPeakWidth").setListIndex(kPeakWidthMedium);
    ASSERT_EQ(instrument_->setpointValue(sp::ePeakWidth), 1.0);
    ASSERT_TRUE(panel_->form.get<Control>("cmdCalibratePeakWidth").visible());
    TextBox& status = panel_->form.get<TextBox>("txtAutotuneStatus");
    status.setText("before the calibration");
    panel_->form.get<CommandButton>("cmdCalibratePeakWidth").click();
    // The warning, then the result box of a finished calibration.
    ASSERT_GE(prompts_->count(), 2u) << boxes();
    EXPECT_EQ(prompts_->requests()[0].caption, "Quad Tune");
    const PromptRequest result = prompts_->requests().back();
    EXPECT_EQ(result.caption, "Quad - Calibrate Peak Width") << boxes();
    // The box's words are those the calibration left in the tab's boxes.
    for (const auto& [label, box] : {std::pair{"Width Gain: \t", "txtMS1Value(4)"},
                                     std::pair{"Width Offset: \t", "txtMS1Value(5)"}})
        EXPECT_NE(result.text.find(label + panel_->form.get<TextBox>(box).text() + "\r\n"),
                  std::string::npos)
            << result.text;
    EXPECT_TRUE(panel_->form.get<Control>("cmdApply").enabled());
    // A manual calibration shows its result in its box and the tab's DAC
    // boxes; the status window is the autotunes' and stays as it was.
    EXPECT_EQ(status.text(), "before the calibration");
    QApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(*window_, "quadTabAfterCalibratePeakWidth",
                                screenshotFolder(QTOF_SCREENSHOT_DIR))
                     .empty());
    // The profile masses of the tab.
    expectTheWordsOnTheTruth({kPeakWidthMedium},
                             {std::stod(panel_->form.get<ComboBox>("cmbMZ1").text()),
                              std::stod(panel_->form.get<ComboBox>("cmbMZ2").text())});
}

} // namespace

} // namespace quadTunePanelFirmwareTest
