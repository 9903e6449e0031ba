// The standard tune as a new user meets it: the tune panel in the framework
// host's session and window (make tune's road), off screen, over the real
// driver online on the real Velmond of the tunable instrument as shipped
// (the board's own R4807A, the shipped tune folder, no setting of the
// driver's; only the tuning side's pauses on a time scale). The mode the
// driver starts in shows selected; "Extended Dynamic Range (2 GHz)" and
// Apply open the standard tune; Standard Tune, Positive and Start Autotune
// run it to its end with the tune file saved and shown. A damaged tune file
// is kept and told as the panel starts; a firmware killed while a standard
// tune runs ends it within seconds, saying the link is lost, with the tune
// file as it was.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

// The tuning side's trace first: the firmware's trace.h comes earlier on
// this program's include path than the one the editor's header means.
#include "../../device_ui/tracing/trace.h"

#include "TunePanelView.h"
#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "screenshot.h"
#include "server/autotuneServer.h"
#include "tunePanel/tunePanelSuite.h"
#include "vbcompat.h"

namespace tunePanelStandardTuneFirmwareTest {

namespace {

namespace fs = std::filesystem;
namespace sp = SetpointIndexes;

constexpr int kExtendedDynamicRange = 2; // the instrument-mode option
constexpr int kOneGHzMode = 3;

class TunePanelStandardTuneFirmwareTest : public TunePanelSuite {
  protected:
    // The instrument as shipped (its tune folder edited by `prepare` when
    // one is given), the panel in the host's session switched into Tune;
    // false with why_ when a step failed.
    bool startShipped(const std::function<void(TuningInstrument&)>& prepare = {}) {
        TuningInstrumentOptions options;
        options.instrument = "tunable";
        options.tuneTimeScale = 0.01;
        if (!startInstrument(options, prepare))
            return false;
        // The panel's pauses and waits run the loop, as in the host; the
        // tune report is written but opened in no viewer.
        startQt({.wait = TunePanelQtOptions::Wait::Events, .noReportViewer = true});
        HostContextSettings settings;
        settings.tunePanel = true;
        session_ = std::make_unique<MethodEditorSession>(nullptr, instrument_->driver(), settings);
        if (!session_->started() || !session_->hasTunePanel()) {
            why_ = session_->lastError() + session_->tunePanelError();
            return false;
        }
        hostWindow_ = std::make_unique<MethodEditorWindow>(*session_);
        hostWindow_->resize(1000, 720);
        hostWindow_->show();
        hostWindow_->switchContext(kTuneContext);
        if (session_->context() != kTuneContext) {
            why_ = "not in Tune: " + session_->lastError();
            return false;
        }
        return true;
    }
    void TearDown() override {
        hostWindow_.reset();
        session_.reset();
        endSuite();
    }

    zida_tunecntrl& panel() { return *dynamic_cast<zida_tunecntrl*>(session_->tunePanel()); }
    TunePanelView& view() {
        return *dynamic_cast<TunePanelView*>(static_cast<QWidget*>(session_->tunePanelWindow()));
    }
    void selectTab(int key) {
        TabStrip& tabs = panel().form.get<TabStrip>("SSActiveTabs1");
        tabs.selectTab(tabs.findTabByKey(key));
        QApplication::processEvents();
    }
    // A click on the control's widget, as the user gives it.
    void click(const std::string& control) {
        QWidget* widget = view().widgetOf(control);
        ASSERT_NE(widget, nullptr) << control;
        ASSERT_TRUE(widget->isEnabled()) << control << " is greyed out";
        // A check box or option button takes the click on its mark.
        const bool marked = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {},
                          marked ? QPoint(8, widget->height() / 2) : QPoint());
        QApplication::processEvents();
    }
    bool checked(const std::string& control) {
        const auto* button = qobject_cast<const QAbstractButton*>(view().widgetOf(control));
        return button && button->isChecked();
    }
    // The road to a running standard tune: the mode that tunes, Apply,
    // then Standard Tune and Positive on the Autotune tab.
    void chooseTheStandardTune() {
        selectTab(5); // Instrument State
        click("optAdv4GHzInstrumentState(" + std::to_string(kExtendedDynamicRange) + ")");
        click("cmdApply");
        EXPECT_EQ(instrument_->setpointValue(sp::eBinWidth), 2.0);
        EXPECT_EQ(instrument_->setpointValue(sp::eGainChannelSelect), 3.0);
        selectTab(2);               // Autotune
        click("optTOFTuneType(2)"); // Standard Tune
        if (!checked("chkTOFTunePolarity(0)"))
            click("chkTOFTunePolarity(0)"); // Positive
        ASSERT_TRUE(checked("optTOFTuneType(2)"));
        ASSERT_TRUE(checked("chkTOFTunePolarity(0)"));
    }
    std::string statusWindow() { return panel().form.get<TextBox>("txtAutotuneStatus").text(); }
    // The server's last reference goes on a later turn of the event loop.
    static void awaitTheServersEnd() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (AutotuneServer::running() != 0 && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            AutotuneServer::waitUntilAllEnded(20);
        }
    }

    std::unique_ptr<MethodEditorSession> session_;
    std::unique_ptr<MethodEditorWindow> hostWindow_;
};

TEST_F(TunePanelStandardTuneFirmwareTest, TheStandardTuneRunsFromAFreshInstallationToItsTuneFile) {
    ASSERT_TRUE(startShipped()) << why_;
    const std::string tune = instrument_->tuneFolder();
    // The mode the driver starts in is shown: 1 GHz, which the 160 cm tube
    // offers no button for, selected below the tube's own modes.
    selectTab(5);
    EXPECT_EQ(instrument_->setpointValue(sp::eBinWidth), 1.0);
    EXPECT_TRUE(checked("optAdv4GHzInstrumentState(" + std::to_string(kOneGHzMode) + ")"));
    EXPECT_TRUE(view().widgetOf("optAdv4GHzInstrumentState(3)")->isVisible());
    // The shipped preferences let the tunes take the emulated ESI source.
    EXPECT_TRUE(panel().form.get<CheckBox>("chkEnableAutotuneForAllSources").checked());
    chooseTheStandardTune();
    prompts_->clear();
    prompts_->answer(PromptAnswer::Yes); // "Is this the Instrument State you want to Autotune?"
    const auto started = std::chrono::steady_clock::now();
    click("cmdStartTOFAutotunes");
    std::cout << "standard tune from the panel: "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  started)
                     .count()
              << " s\n";
    awaitTheServersEnd();
    EXPECT_EQ(AutotuneServer::running(), 0);
    const std::string window = statusWindow();
    EXPECT_NE(window.find("Completed TOF Standard Tune in Positive Polarity"), std::string::npos)
        << window;
    EXPECT_EQ(window.find("Error while running multiple autotunes"), std::string::npos) << window;
    const std::vector<PromptRequest> shown = prompts_->requests();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].caption, "Autotune Instrument State Check");
    for (size_t i = 1; i < shown.size(); ++i)
        ADD_FAILURE() << shown[i].text;
    // The tune is saved and is the panel's tune file.
    EXPECT_TRUE(fs::exists(tune + "Autotune.tun"));
    EXPECT_EQ(panel().form.get<TextBox>("txtCurrentTuneFile").text(), "Autotune.tun");
    EXPECT_FALSE(panel().m_bAutotuneInProgress);
    EXPECT_TRUE(panel().form.get<Control>("SSActiveTabs1").enabled());
    // The calibrant bottle goes back to None ("Set CDS to None after
    // Autotune" is ticked), in the driver and, once its notice came, on the panel.
    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument_->driver().queryInterface(control), S_OK);
    MSCalibrateSolution bottle = Calibrate_B;
    ASSERT_EQ(control->get_CalibrateSolution(&bottle), S_OK);
    EXPECT_EQ(bottle, Calibrate_None);
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !checked("optCalibSelection(0)") && std::chrono::steady_clock::now() < until;)
        QTest::qWait(50);
    EXPECT_TRUE(checked("optCalibSelection(0)"));
    // One tune, one pair of logs.
    size_t logs = 0;
    size_t dataLogs = 0;
    for (const auto& entry : fs::directory_iterator(tune + "Logfiles")) {
        const std::string name = entry.path().filename().string();
        logs += name.rfind("AutotuneLog_", 0) == 0;
        dataLogs += name.rfind("AutotuneDataLog_", 0) == 0;
    }
    EXPECT_EQ(logs, 1u);
    EXPECT_EQ(dataLogs, 1u);
    saveScreenshot(view(), "tunePanel_StandardTuneDone", screenshotFolder(QTOF_SCREENSHOT_DIR));
}

// An installation whose tune file was damaged (cut short): the driver keeps
// it beside under its own name and starts on a default tune, and the panel
// says so as it starts. A firmware killed while the standard tune runs then
// ends the tune at once.
TEST_F(TunePanelStandardTuneFirmwareTest, ADamagedTuneFileIsToldAndALostFirmwareEndsTheTune) {
    const std::string damaged = "\xd0\xcf\x11\xe0 cut short";
    ASSERT_TRUE(startShipped([&](TuningInstrument& instrument) {
        writeWholeFile(instrument.tuneFolder() + "atunes.tune.xml", damaged);
    })) << why_;
    const std::string tune = instrument_->tuneFolder();
    std::string keptAs;
    for (const auto& entry : fs::directory_iterator(tune))
        if (entry.path().filename().string().rfind("atunes.tune.xml.damaged-", 0) == 0)
            keptAs = entry.path().string();
    ASSERT_FALSE(keptAs.empty());
    EXPECT_EQ(readWholeFile(keptAs), damaged);
    const std::vector<PromptRequest> shown = prompts_->requests();
    ASSERT_FALSE(shown.empty());
    const PromptRequest& notice = shown[0];
    EXPECT_NE(notice.text.find("The tune file " + tune +
                               "atunes.tune.xml cannot be read; it was "
                               "kept as " +
                               keptAs + ", and a default tune file was created in its place."),
              std::string::npos)
        << notice.text;
    EXPECT_NE(notice.caption.find(" Tune File"), std::string::npos) << notice.caption;
    EXPECT_NE(statusWindow().find(keptAs), std::string::npos);

    const std::string before = "the tune file before";
    writeWholeFile(tune + "Autotune.tun", before);
    chooseTheStandardTune();
    prompts_->clear();
    prompts_->answer(PromptAnswer::Yes);
    // The firmware goes once the server reports its first ramp running.
    constexpr int32_t kRampInProgress = 200;
    std::chrono::steady_clock::time_point killed{};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (killed == std::chrono::steady_clock::time_point{} &&
            panel().m_AutotuneStatus == kRampInProgress) {
            kill(instrument_->server().pid(), SIGKILL);
            killed = std::chrono::steady_clock::now();
        }
    });
    watch.start(50);
    click("cmdStartTOFAutotunes");
    watch.stop();
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_NE(killed, std::chrono::steady_clock::time_point{}) << statusWindow();
    const double seconds = std::chrono::duration<double>(ended - killed).count();
    std::cout << "the panel's tune ended " << seconds << " s after the firmware was killed\n";
    // Far below the 50 s of the driver's wait for a spectrum that never comes.
    EXPECT_LT(seconds, 15.0);
    awaitTheServersEnd();
    const std::string window = statusWindow();
    EXPECT_NE(window.find("The link to the instrument is lost."), std::string::npos) << window;
    EXPECT_NE(window.find("The tune did not complete: no tune file was saved"), std::string::npos)
        << window;
    // The tune file is as it was.
    EXPECT_EQ(readWholeFile(tune + "Autotune.tun"), before);
    EXPECT_FALSE(panel().m_bAutotuneInProgress);
    instrument_->server().waitExit(10.0);
}

} // namespace

} // namespace tunePanelStandardTuneFirmwareTest
