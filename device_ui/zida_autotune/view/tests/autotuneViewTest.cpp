// The autotune server's windows off screen: each status pane mid-run as
// the operator sees it (its model driven on this thread, the window drawn
// from the posted snapshots), a scripted standard tune through the server
// drawn in the window and ended by a click on Abort, and the dilution
// dialog shown modally beside a context that keeps serving its queue, with
// F1 asking the help service for its page. Screenshots go to
// QTOF_SCREENSHOT_FOLDER or the build tree's screenshots folder.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>

#include "AutotuneUI.h"
#include "QtSpectrumPlot.h"
#include "autotuneTestSupport.h"
#include "autotuneView.h"
#include "frmPleaseDilute.h"
#include "helpService.h"
#include "screenshot.h"
#include "scriptedTuning.h"
#include "status/dilutionDialogModel.h"
#include "tuneMessageQueue.h"

namespace autotuneViewTest {

namespace {

const QColor kBlue(0, 0, 255);

template <class Window>
Window* topLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<Window*>(w))
            return window;
    return nullptr;
}

// Runs the GUI loop until `done` (or `seconds` of real time).
bool processUntil(const std::function<bool()>& done, double seconds = 10.0) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done() && std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    return done();
}

void expectSaved(QWidget& window, const std::string& name) {
    const std::string path = saveScreenshot(window, name, screenshotFolder(QTOF_SCREENSHOT_DIR));
    EXPECT_FALSE(path.empty()) << name;
}

bool isBlue(const QCheckBox* box) {
    return box->palette().color(QPalette::WindowText) == kBlue;
}

struct PaneCase {
    const char* screenshot;
    StatusWindowInstrument instrument;
    int32_t mode;
    std::vector<int32_t> codes;
    const char* pane;
    const char* running;
    std::vector<const char*> ticked;
    std::vector<const char*> hidden;
};

} // namespace

// Every pane with a step running and the steps before it ticked: the pane
// of the mode alone is shown, the running box blue and unticked, the ended
// ones ticked, the instrument's boxes shown or hidden; the window is a
// fixed "Autotune" dialog without close box that a close request leaves
// on screen, and it goes with its model.
TEST(AutotuneWindowView, EachPaneMidRunAsTheOperatorSeesIt) {
    StatusWindowInstrument qtof;
    StatusWindowInstrument tof;
    tof.tof = true;
    StatusWindowInstrument r4807;
    r4807.tube160 = true;
    r4807.r4807 = true;
    StatusWindowInstrument r4807A = r4807;
    r4807A.hvSlits = true;
    const PaneCase cases[] = {
        // The R4807A's full autotune at its detector gain: the resolution
        // stage (its slicer tune) ticked without sub-steps, the MCP step
        // running in the place of the abundance box.
        {"autotuneFullPaneR4807A",
         r4807A,
         AUTOTUNE_TYPES::AUTO_FULL,
         {135, 136, 5,   6,   7,   8,   146, 147, 55,  56,  13, 14,  15,  16, 17,
          21,  22,  140, 141, 142, 143, 27,  28,  35,  36,  37, 38,  41,  42, 18,
          45,  46,  47,  48,  57,  58,  59,  60,  148, 149, 61, 103, 104, 107},
         "FullAutotuneStatus",
         "Check52",
         {"Check1", "Check8", "Check12", "Check15", "Check16", "Check18", "Check28", "Check19",
          "Check23", "Check24", "Check69", "Check50"},
         {"Check9", "Check17", "Check20", "Check21", "Check27", "Check22", "Check51", "Check11",
          "Check13", "Check14", "Check29", "Check5"}},
        {"autotuneFullPaneQtof",
         qtof,
         AUTOTUNE_TYPES::AUTO_FULL,
         {135, 136, 5, 6, 7, 8, 146, 147, 55, 56, 13, 14, 15, 16, 17, 21, 22, 140, 141, 142},
         "FullAutotuneStatus",
         "Check63",
         {"Check1", "Check2", "Check3", "Check68", "Check60", "Check4", "Check7", "Check10",
          "Check62"},
         {"Check5", "Check29", "Check6", "Check61"}},
        {"autotuneFullPaneTof",
         tof,
         AUTOTUNE_TYPES::AUTO_FULL,
         {135, 136, 5, 6, 7, 8, 11, 12, 55, 139, 13, 14, 145, 17, 21, 22, 23},
         "FullAutotuneStatus",
         "Check29",
         {"Check1", "Check2", "Check3", "Check5", "Check4", "Check10"},
         {"Check68", "Check69", "Check62", "Check63"}},
        {"autotuneStandardPane",
         r4807,
         AUTOTUNE_TYPES::AUTO_STANDARD,
         {65, 66, 67, 69, 70, 73, 74, 75, 76, 68, 77, 78, 79, 81},
         "StdAutotuneStatus",
         "Check38",
         {"Check30", "Check31", "Check35", "Check36"},
         {"Check32", "Check33", "Check34", "Check40", "Check53", "Check54", "Check55"}},
        {"autotuneQuickPane",
         qtof,
         AUTOTUNE_TYPES::AUTO_QUICK,
         {89, 90, 91, 92, 93, 94, 95, 97},
         "QuicktuneStatus",
         "Check47",
         {"Check43", "Check44", "Check45"},
         {}},
        {"autotuneDetectorGainPane",
         qtof,
         AUTOTUNE_TYPES::AUTO_SET_DETECTOR_GAIN,
         {101, 103, 104, 107},
         "SetDetGainStatus",
         "Check59",
         {"Check57"},
         {"Check58"}},
        {"autotunePolaritySwitchingPane",
         qtof,
         AUTOTUNE_TYPES::AUTO_FASTPOLARITYSWITCHING,
         {109, 110, 113, 114, 115, 117, 118, 116, 119, 120, 121, 123},
         "PS_StdAutotuneStatus",
         "Check67",
         {"Check64", "Check72", "Check71", "Check76", "Check65"},
         {}},
    };
    for (const PaneCase& c : cases) {
        SCOPED_TRACE(c.screenshot);
        std::unique_ptr<AutotuneWindow> model = makeQtAutotuneWindow(c.instrument);
        model->put_m_RequestedAutotuneMode(c.mode);
        model->ShowAppropriateAutotuneStatusPane(true);
        for (const int32_t code : c.codes)
            model->UpdateGUIWithStatusOfAlgorithm(code, "");
        AutotuneUI* window = nullptr;
        ASSERT_TRUE(processUntil([&] {
            window = topLevel<AutotuneUI>();
            return window && window->isVisible() && isBlue(window->checkBox(c.running));
        }));
        EXPECT_EQ(window->windowTitle(), "Autotune");
        EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        for (const char* pane : {"FullAutotuneStatus", "StdAutotuneStatus", "QuicktuneStatus",
                                 "SetDetGainStatus", "PS_StdAutotuneStatus"})
            EXPECT_EQ(window->pane(pane)->isVisible(), std::string(pane) == c.pane) << pane;
        EXPECT_EQ(window->checkBox(c.running)->checkState(), Qt::Unchecked);
        for (const char* name : c.ticked) {
            const QCheckBox* box = window->checkBox(name);
            EXPECT_EQ(box->checkState(), Qt::Checked) << name;
            EXPECT_FALSE(isBlue(box)) << name;
            EXPECT_TRUE(box->isVisible()) << name;
        }
        for (const char* name : c.hidden)
            EXPECT_FALSE(window->checkBox(name)->isVisible()) << name;
        window->close();
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        expectSaved(*window, c.screenshot);
        model.reset();
        EXPECT_TRUE(processUntil([] { return topLevel<AutotuneUI>() == nullptr; }));
    }
}

// The captions the instrument chooses and the grey state of a skipped step.
TEST(AutotuneWindowView, CaptionsOfTheInstrumentAndTheSkippedStepsGrey) {
    StatusWindowInstrument facts;
    facts.tof = true;
    facts.tinyTof = true;
    std::unique_ptr<AutotuneWindow> model = makeQtAutotuneWindow(facts);
    model->ShowAppropriateAutotuneStatusPane(true);
    model->UpdateGUIWithStatusOfAlgorithm(139, "");
    model->UpdateGUIWithStatusOfAlgorithm(145, "");
    AutotuneUI* window = nullptr;
    ASSERT_TRUE(processUntil([&] {
        window = topLevel<AutotuneUI>();
        return window && window->checkBox("Check7")->checkState() == Qt::PartiallyChecked;
    }));
    EXPECT_EQ(window->checkBox("Check60")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(window->checkBox("Check11")->text(), "Oct1DC");
    EXPECT_EQ(window->checkBox("Check5")->text(), "Ramp OctDC1");
    EXPECT_FALSE(window->checkBox("Check29")->isVisible()); // not on a tiny TOF
    EXPECT_TRUE(window->checkBox("Check5")->isVisible());
    model.reset();
    EXPECT_TRUE(processUntil([] { return topLevel<AutotuneUI>() == nullptr; }));
}

class AutotuneViewServerTest : public AutotuneTest {
  protected:
    AutotuneViewServerTest() { installQtAutotuneView(); }
    ~AutotuneViewServerTest() override {
        uninstallQtAutotuneView();
        processUntil([] { return topLevel<AutotuneUI>() == nullptr; }, 5.0);
    }
    // The GUI loop and the client's queue until `done`, the dispatcher's
    // timer moved on once in simulated time.
    bool runUntil(const std::function<bool()>& done, double seconds = 20.0) {
        if (!timerMoved_) {
            time_.advance(1000);
            timerMoved_ = true;
        }
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!done() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            queue->pumpFor(2);
        }
        queue->pump();
        QApplication::processEvents();
        return done();
    }
    bool timerMoved_ = false;
};

// A scripted standard tune shown in the window: each step ticked as it
// ends, the running one blue; a click on Abort writes the abort flag, the
// tune's wait sees it and the tune ends with 1, its last step never ended.
// The window goes when the object does.
TEST_F(AutotuneViewServerTest, AScriptedStandardTuneDrivesTheWindowAndAbortEndsItWithOne) {
    ScopedScriptedTuning tuning(
        {{"runStandardtune", [](ScriptedTuning& t) {
              for (const int32_t code :
                   {65, 66, 67, 69, 70, 71, 72, 73, 74, 75, 76, 68, 77, 78, 79, 81, 82, 80, 83, 84})
                  t.reportStatus(code);
              t.reportStatus(87, "Calibrating Mass Axis");
              // The tune's long wait before the second calibration, which
              // reads the abort flag as it goes.
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (std::chrono::steady_clock::now() < until) {
                  t.raiseIfUserAborted();
                  tuneWaitForMessage(10);
              }
              t.reportStatus(88);
          }}});
    ComPtr<_IAutotune> autotune = create();
    advise(autotune, sink);
    ASSERT_EQ(start(autotune, AUTOTUNE_TYPES::AUTO_STANDARD, true), S_OK);
    AutotuneUI* window = nullptr;
    ASSERT_TRUE(runUntil([&] {
        window = topLevel<AutotuneUI>();
        return window && window->isVisible() && isBlue(window->checkBox("Check41"));
    }));
    EXPECT_TRUE(window->pane("StdAutotuneStatus")->isVisible());
    for (const char* name : {"Check30", "Check31", "Check32", "Check33", "Check34", "Check35",
                             "Check36", "Check37", "Check38", "Check39"})
        EXPECT_EQ(window->checkBox(name)->checkState(), Qt::Checked) << name;
    EXPECT_EQ(window->checkBox("Check41")->checkState(), Qt::Unchecked);
    expectSaved(*window, "autotuneStandardTuneRunning");
    EXPECT_EQ(preferenceValue("AbortFlag"), "0");
    QTest::mouseClick(window->abortButton(), Qt::LeftButton);
    EXPECT_EQ(preferenceValue("AbortFlag"), "1");
    ASSERT_TRUE(runUntil([&] { return sink->final().has_value(); }));
    EXPECT_EQ(sink->final()->code, 1);
    const std::vector<int32_t> codes = sink->codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 88), 0);
    EXPECT_TRUE(isBlue(window->checkBox("Check41")));
    // The tune has ended: its window's Abort takes no more clicks.
    EXPECT_TRUE(runUntil([&] { return !window->abortButton()->isEnabled(); }));
    autotune.reset();
    EXPECT_TRUE(runUntil([] { return topLevel<AutotuneUI>() == nullptr; }));
}

// The dialog is modal on the GUI thread while the context that showed it
// serves its queue and waits; F1 hands the framework's help file and the
// dilution context to the help service; OK lets the context go on, and the
// dialog goes.
TEST(DilutionDialogView, ModalWhileTheContextServesItsQueueAndF1AsksForTheDilutionPage) {
    const ScopedSetting helpFile("QTOF_HELP_FILE", "/opt/qtof/help/help.html");
    RecordingHelpService help;
    const HelpServiceOverride installed(help);
    const std::shared_ptr<ThreadExecutor> context = ThreadExecutor::start("dilution");
    std::atomic<bool> returned{false};
    std::atomic<int> served{0};
    context->post([&] {
        std::unique_ptr<DilutionDialog> dialog = makeQtDilutionDialog();
        dialog->ShowModal();
        dialog->Unload();
        returned = true;
    });
    frmPleaseDilute* dialog = nullptr;
    ASSERT_TRUE(processUntil([&] {
        dialog = topLevel<frmPleaseDilute>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Dilution Required");
    EXPECT_EQ(dialog->text()->text().toStdString(), kDilutionText);
    EXPECT_EQ(dialog->helpText()->text().toStdString(), kDilutionHelpText);
    context->post([&] { ++served; });
    EXPECT_TRUE(processUntil([&] { return served == 1; }));
    EXPECT_FALSE(returned);
    expectSaved(*dialog, "dilutionDialog");
    QTest::keyClick(dialog, Qt::Key_F1);
    ASSERT_EQ(help.requests().size(), 1u);
    EXPECT_EQ(help.requests()[0].helpFile, "/opt/qtof/help/help.html");
    EXPECT_EQ(help.requests()[0].helpContext, 56847);
    EXPECT_FALSE(returned);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    EXPECT_TRUE(processUntil([&] { return returned.load(); }));
    EXPECT_TRUE(processUntil([] { return topLevel<frmPleaseDilute>() == nullptr; }));
    context->stop();
}

} // namespace autotuneViewTest
