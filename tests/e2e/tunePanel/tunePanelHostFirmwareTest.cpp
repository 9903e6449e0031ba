// The tune panel in the framework host's window, off screen, over the real
// driver online on the real Velmond of the tunable instrument with its
// emulated slicer controller: the host's session and window as
// methodEditorHost runs them (make tune), one instrument for the cases of
// the suite, which run in order and end by leaving Tune. Switched into Tune,
// the panel initialises, shows the driver's values and the live spectrum;
// the "Lens1" field typed and Applied moves the calibrant peaks as the
// instrument's tune response says; another client's setpoint reaches its
// field; the notification backlog drains after an Apply and stays empty at
// READY; the engineering tab and the slicer dialog show (with the
// firmware's run times, and the reset reaching it); leaving Tune puts the
// scintillator, the LC stream and the calibrant bottle back.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

// The tuning side's trace first: the firmware's trace.h comes earlier on
// this program's include path than the one the editor's header means.
#include "../../device_ui/tracing/trace.h"

#include "QtSpectrumPlot.h"
#include "TunePanelView.h"
#include "engineering/frmIndexedSlicer.h"
#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "modalDialogs.h"
#include "screenshot.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "tempFolder.h"
#include "tunePanel/tunePanelSuite.h"
#include "vbcompat.h"

namespace tunePanelHostFirmwareTest {

namespace {

constexpr int32_t kLens1Setpoint = 77;
constexpr int32_t kScintillatorSetpoint = 69;
constexpr const char* kLens1Field = "txtOptics1Value(4)";
// Lens1's line of config/instrument/tuneResponse.txt: height, optimum 1.2 V,
// width 3 V.
constexpr double kLens1Optimum = 1.2;
constexpr double kLens1Width = 3.0;
// The slicer's run-time file the firmware starts with (minutes): index 0
// 30 minutes on, index 6 6060 minutes of runs.
std::string slicerRunTimesFile() {
    std::string text;
    for (int i = 0; i < 10; ++i) {
        text += "InstrumentOnTime[" + std::to_string(i) + "]\t" + (i == 0 ? "30" : "0") + "\r\n";
        text += "RunTime[" + std::to_string(i) + "]\t" + (i == 6 ? "6060" : "0") + "\r\n";
        text += "NumChanges[" + std::to_string(i) + "]\t0\r\n";
    }
    return text;
}

// Runs the GUI loop until the condition holds or `seconds` passed.
bool until(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QEventLoop events;
        QTimer::singleShot(20, &events, &QEventLoop::quit);
        events.exec();
    }
    return condition();
}

// A row of the console's tune response listing: its value and height factor.
struct ResponseRow {
    double value = std::nan("");
    double height = std::nan("");
};
ResponseRow responseRow(const std::string& listing, const std::string& row) {
    ResponseRow r;
    const size_t at = listing.find("\t" + row + " ");
    double optimum = 0.0;
    if (at != std::string::npos)
        std::sscanf(listing.c_str() + at + row.size() + 2, "%lf %lf %lf", &r.value, &optimum,
                    &r.height);
    return r;
}

class TunePanelHostFirmwareTest : public TunePanelSuite {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4807A");
        options.driverSettings.push_back("TuneNoTempCheck=1");
        options.slicerController = true;
        options.slicerRunTimes = slicerRunTimesFile();
        if (!startInstrument(options))
            return;
        // The panel's pauses run the loop, as in the host.
        startQt({.wait = TunePanelQtOptions::Wait::Events});
        HostContextSettings settings;
        settings.tunePanel = true;
        session_ = new MethodEditorSession({}, instrument_->driver(), settings);
        if (!session_->started() || !session_->hasTunePanel()) {
            why_ = session_->lastError() + session_->tunePanelError();
            return;
        }
        window_ = new MethodEditorWindow(*session_);
        window_->resize(1000, 720);
        window_->show();
        window_->switchContext(kTuneContext);
        if (session_->context() != kTuneContext)
            why_ = "not in Tune: " + session_->lastError();
    }
    static void TearDownTestSuite() {
        delete window_;
        delete session_;
        window_ = nullptr;
        session_ = nullptr;
        endSuite();
    }
    void SetUp() override {
        ASSERT_TRUE(why_.empty()) << why_;
        prompts_->clear();
    }

    static zida_tunecntrl& panel() { return *dynamic_cast<zida_tunecntrl*>(session_->tunePanel()); }
    static TunePanelView& view() {
        return *dynamic_cast<TunePanelView*>(static_cast<QWidget*>(session_->tunePanelWindow()));
    }
    static QtSpectrumPlot& fullPlot() { return *view().findChild<QtSpectrumPlot*>("specPlotFull"); }
    static std::string folder() { return screenshotFolder(QTOF_SCREENSHOT_DIR); }
    static std::string tuneResponse() {
        ConsoleClient console;
        if (!console.connectTo(instrument_->server().consolePort()) || !console.expect("->") ||
            !console.sendLine("tuneresponse"))
            return {};
        return console.readThrough("PreAmpOffset");
    }
    // Types the text into the field's box as a user does and leaves it.
    static void typeInto(const std::string& field, const std::string& text) {
        auto* edit = dynamic_cast<QLineEdit*>(view().widgetOf(field));
        ASSERT_NE(edit, nullptr) << field;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    static void apply() {
        QTest::mouseClick(view().widgetOf("cmdApply"), Qt::LeftButton);
        QApplication::processEvents();
    }
    static void selectTab(int key) {
        TabStrip& tabs = panel().form.get<TabStrip>("SSActiveTabs1");
        tabs.selectTab(tabs.findTabByKey(key));
        QApplication::processEvents();
    }
    // The tallest displayed calibrant peak above the baseline (the median
    // of the shown points), averaged over three spectra drawn after the
    // firmware shows Lens1 at `lens1`; NaN when they did not come.
    static double peakHeightAt(double lens1, std::string* listing) {
        if (!until(
                [&] {
                    *listing = tuneResponse();
                    return std::abs(responseRow(*listing, "Lens1").value - lens1) < 0.01;
                },
                30))
            return std::nan("");
        QtSpectrumPlot& plot = fullPlot();
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            const uint64_t drawn = plot.plotStatistics().drawn;
            if (!until([&] { return plot.plotStatistics().drawn > drawn + 1; }, 20))
                return std::nan("");
            QList<QPointF> points = plot.series()->points();
            if (points.size() < 3)
                return std::nan("");
            std::vector<double> ys;
            for (const QPointF& p : points)
                ys.push_back(p.y());
            std::nth_element(ys.begin(), ys.begin() + static_cast<long>(ys.size() / 2), ys.end());
            const double baseline = ys[ys.size() / 2];
            sum += *std::max_element(ys.begin(), ys.end()) - baseline;
        }
        return sum / 3.0;
    }

    // The host's session holds the panel; its window takes the place of
    // the panel's own.
    static MethodEditorSession* session_;
    static MethodEditorWindow* window_;
};

MethodEditorSession* TunePanelHostFirmwareTest::session_ = nullptr;
MethodEditorWindow* TunePanelHostFirmwareTest::window_ = nullptr;

TEST_F(TunePanelHostFirmwareTest, InTuneThePanelShowsTheDriversValuesAndTheLiveSpectrum) {
    ASSERT_TRUE(panel().m_bUIInitialized);
    EXPECT_TRUE(panel().m_bInTuneContext);
    const double lens1 = instrument_->setpointValue(kLens1Setpoint);
    ASSERT_FALSE(std::isnan(lens1));
    EXPECT_NEAR(std::atof(panel().form.get<TextBox>(kLens1Field).text().c_str()), lens1, 1e-3);
    // The source's actuals beside their fields (drying gas).
    EXPECT_TRUE(
        until([&] { return !panel().form.get<Label>("lblSource(2)").caption().empty(); }, 10));
    QtSpectrumPlot& plot = fullPlot();
    EXPECT_TRUE(until([&] { return plot.plotStatistics().drawn >= 2; }, 30))
        << instrument_->driverLog();
    EXPECT_FALSE(saveScreenshot(*window_, "tunePanelHost_Tune", folder()).empty());
}

TEST_F(TunePanelHostFirmwareTest, Lens1TypedAndAppliedMovesTheCalibrantPeaksAsTheResponseSays) {
    selectTab(3); // Manual Tune
    std::string atOptimum;
    typeInto(kLens1Field, "1.2");
    apply();
    const double best = peakHeightAt(kLens1Optimum, &atOptimum);
    ASSERT_FALSE(std::isnan(best)) << atOptimum;
    EXPECT_NEAR(instrument_->setpointValue(kLens1Setpoint), kLens1Optimum, 1e-3);
    EXPECT_FALSE(saveScreenshot(*window_, "tunePanelHost_Lens1Optimum", folder()).empty());

    // After an Apply the notification backlog empties, and at READY with no
    // action it does not grow.
    EXPECT_TRUE(until([&] { return panel().m_DDNotifier->changesQueued() == 0; }, 20));
    // The actuals keep coming: the backlog comes and goes, emptied again
    // within each second.
    std::vector<size_t> samples;
    until(
        [&] {
            samples.push_back(panel().m_DDNotifier->changesQueued());
            return false;
        },
        3);
    const size_t perSecond = samples.size() / 3;
    for (size_t second = 0; second < 3; ++second) {
        const auto from = samples.begin() + static_cast<long>(second * perSecond);
        EXPECT_EQ(*std::min_element(from, from + static_cast<long>(perSecond)), 0u)
            << testing::PrintToString(samples);
    }
    std::fprintf(stderr, "backlog at READY: at most %zu\n",
                 *std::max_element(samples.begin(), samples.end()));

    const double off = kLens1Optimum + 2 * kLens1Width;
    std::string offOptimum;
    typeInto(kLens1Field, "7.2");
    apply();
    const double lower = peakHeightAt(off, &offOptimum);
    ASSERT_FALSE(std::isnan(lower)) << offOptimum;
    EXPECT_FALSE(saveScreenshot(*window_, "tunePanelHost_Lens1TwoWidthsOff", folder()).empty());
    const double factors =
        responseRow(offOptimum, "Lens1").height / responseRow(atOptimum, "Lens1").height;
    ASSERT_GT(factors, 0.3) << offOptimum;
    std::fprintf(stderr, "Lens1 heights %.0f at %.1f V, %.0f at %.1f V: ratio %.3f, factors %.3f\n",
                 best, kLens1Optimum, lower, off, lower / best, factors);
    EXPECT_NEAR(lower / best / factors, 1.0, 0.10)
        << "heights " << best << " and " << lower << ", factors ratio " << factors;
    prompts_->clear();
}

TEST_F(TunePanelHostFirmwareTest, ASetpointPutByAnotherClientReachesItsField) {
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    HRESULT put = E_FAIL;
    std::thread client(
        [&] { put = setpoints->put_SetpointValue(kLens1Setpoint, 0, 0, Variant(2.5)); });
    client.join();
    ASSERT_EQ(put, S_OK);
    TextBox& field = panel().form.get<TextBox>(kLens1Field);
    EXPECT_TRUE(until([&] { return std::abs(std::atof(field.text().c_str()) - 2.5) < 1e-6; }, 5))
        << field.text();
}

TEST_F(TunePanelHostFirmwareTest, TheEngineeringTabAndTheSlicerDialogWithTheFirmwaresRunTimes) {
    // The engineering access: Shift+Ctrl+Alt on the label under Apply.
    QTest::mouseClick(view().widgetOf("lblBackdoorAccess"), Qt::LeftButton,
                      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    TabStrip& tabs = panel().form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.tabVisible(tabs.findTabByKey(7)));
    selectTab(7);
    EXPECT_FALSE(saveScreenshot(*window_, "tunePanelHost_RnD", folder()).empty());

    selectTab(4); // Diagnostics
    ASSERT_TRUE(view().widgetOf("cmdAutoIndexSlicer")->isVisible());
    std::vector<std::string> runTimes;
    std::string saved;
    bool reset = false;
    QTimer poll;
    int passes = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        frmIndexedSlicer* slicer = frmIndexedSlicer::showing();
        QDialog* dialog = slicer ? modalDialogOf(slicer->modal) : nullptr;
        if (!dialog || !dialog->isVisible()) {
            if (++passes > 500 && slicer)
                slicer->cmdCancel_Click();
            return;
        }
        poll.stop();
        for (const char* name : {"lblOnTime(0)", "lblRunTime(6)", "lblRunTime(1)"})
            runTimes.push_back(slicer->form().get<Label>(name).caption());
        saved = saveScreenshot(*dialog, "tunePanelHost_IndexedSlicer", folder());
        // The reset, confirmed: the firmware's counters go to 0.
        prompts_->answer(PromptAnswer::Yes);
        slicer->form().get<CommandButton>("cmdResetSlicer").click();
        const std::string file = instrument_->server().base() + "/ChutewayZIDA/slicerIndexInfo.txt";
        reset = until(
            [&] {
                std::ifstream in(file);
                const std::string text((std::istreambuf_iterator<char>(in)), {});
                return text.find("RunTime[6]\t0") != std::string::npos &&
                       text.find("InstrumentOnTime[0]\t0") != std::string::npos;
            },
            20);
        slicer->cmdCancel_Click();
    });
    poll.start(10);
    QTest::mouseClick(view().widgetOf("cmdAutoIndexSlicer"), Qt::LeftButton);
    poll.stop();
    EXPECT_EQ(runTimes, (std::vector<std::string>{".5", "101.0", ".0"}));
    EXPECT_FALSE(saved.empty());
    EXPECT_TRUE(reset) << instrument_->server().log().substr(0, 4000);
    EXPECT_EQ(frmIndexedSlicer::showing(), nullptr);
    for (const std::string& text : prompts_->texts())
        EXPECT_EQ(text.find("rror"), std::string::npos) << text;
}

// Last: the suite's instrument leaves Tune.
TEST_F(TunePanelHostFirmwareTest, LeavingTuneWithoutSavingPutsTheInstrumentBack) {
    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument_->driver().queryInterface(control), S_OK);
    panel().form.getOptionGroup("optCalibSelection").select(1); // bottle A
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(kScintillatorSetpoint, 0, 0, Variant(1.0)), S_OK);
    MSCalibrateSolution bottle = Calibrate_None;
    control->get_CalibrateSolution(&bottle);
    ASSERT_EQ(bottle, Calibrate_A);

    prompts_->answer(PromptAnswer::Yes); // "Proceed to Acquisition Context?"
    prompts_->answer(PromptAnswer::No);  // "Save Tune File"
    window_->switchContext(kAcquisitionContext);
    EXPECT_EQ(session_->context(), kAcquisitionContext);
    std::vector<std::string> captions;
    for (const PromptRequest& asked : prompts_->requests())
        captions.push_back(asked.caption);
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Instrument State Confirmation", "Save Tune File"}));
    EXPECT_EQ(instrument_->setpointValue(kScintillatorSetpoint), 0.0);
    int32_t toMS = 0;
    control->get_LCStreamToMS(&toMS);
    EXPECT_NE(toMS, 0);
    control->get_CalibrateSolution(&bottle);
    EXPECT_EQ(bottle, Calibrate_None);
    EXPECT_EQ(session_->viewContext(), 0);
}

// make tune's road: the host program online against the firmware in Tune,
// under Xvfb where the machine has it (else off screen), saves the window
// once the spectra run; the picture goes where the screenshots go.
TEST(TunePanelHostProgram, OnlineInTuneItSavesTheWindowWithTheLiveSpectrum) {
    VelmondServer server;
    ServerOptions serverOptions = healthyBoardOptions(server);
    std::replace(serverOptions.extraArgs.begin(), serverOptions.extraArgs.end(),
                 std::string("healthy"), std::string("tunable"));
    std::filesystem::create_directories(server.base() + "/instrument");
    std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt",
                               server.base() + "/instrument/tuneResponse.txt");
    ASSERT_TRUE(server.start(serverOptions)) << server.log();
    {
        AtomClient client;
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
    }
    TempFolder base;
    TempFolder tune;
    TempFolder shots;
    std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/tune", tune.path(),
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/framework/Report Templates",
                          base.path() / "Report Templates",
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path ini = base.path() / "Instr" / "default" / "zida_config.ini";
    std::filesystem::create_directories(ini.parent_path());
    writeWholeFile(ini.string(), "[ZIRI]\r\n");
    ScopedSetting install("QTOF_INSTALL_FOLDER",
                          (std::string(QTOF_CONFIG_DIR) + "/framework").c_str());
    ScopedSetting baseFolder("QTOF_BASE_FOLDER", base.path().string().c_str());
    ScopedSetting tuneFolder("QTOF_TUNE_FOLDER", (tune.path().string() + "/").c_str());
    ScopedSetting type("QTOF_INSTRUMENT_TYPE", "ZIRI");
    ScopedSetting port("LINKWELL_PORT", std::to_string(server.atomPort()).c_str());
    ScopedSetting source("LINKWELL_SOURCE_ADDRESS", nullptr);
    // The host takes its picture once the first spectrum is drawn; the
    // settle time only bounds its wait (on a loaded machine the first
    // spectra came more than 4 s after the switch to Tune).
    ScopedSetting settle("METHODEDITORHOST_SETTLE", "60");
    const bool xvfb = std::filesystem::exists("/usr/bin/xvfb-run");
    ScopedSetting platform("QT_QPA_PLATFORM", xvfb ? nullptr : "offscreen");
    std::vector<std::string> command;
    if (xvfb)
        command = {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1600x1200x24"};
    for (const std::string& arg :
         {std::string(METHODEDITORHOST_PROGRAM), std::string("--host"), std::string("127.0.0.1"),
          std::string("--context"), std::string("tune"), std::string("--screenshots"),
          shots.path().string()})
        command.push_back(arg);
    std::string output;
    const int status = runProgram(command, (base.path() / "host.log").string(), &output, 120.0);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("methodEditorHost: method applied"), std::string::npos) << output;
    EXPECT_NE(output.find("methodEditorHost: the first spectrum was drawn"), std::string::npos)
        << output;
    const std::filesystem::path picture = shots.path() / "methodEditorHost_Tune.png";
    ASSERT_TRUE(std::filesystem::exists(picture)) << output;
    // The spectrum's trace in the plots at the top (the series' dark blue).
    const QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    int trace = 0;
    for (int y = 0; y < image.height() / 3; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            trace += c.blue() > 100 && c.red() < 60 && c.green() < 60;
        }
    EXPECT_GT(trace, 500) << (xvfb ? "under Xvfb" : "off screen");
    std::filesystem::create_directories(QTOF_SCREENSHOT_DIR);
    std::error_code ignored;
    std::filesystem::copy_file(picture,
                               std::string(QTOF_SCREENSHOT_DIR) + "/methodEditorHost_Tune.png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

} // namespace

} // namespace tunePanelHostFirmwareTest

#undef QT_NO_KEYWORDS
