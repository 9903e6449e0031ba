// The service window's view off screen on the recording library: typing and
// menu choices reach the model, the instrument type moves the frames, and a
// screenshot of each tab a service engineer starts from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QTabWidget>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "TuvelinView.h"
#include "prompt.h"
#include "recordingSarnwick.h"
#include "screenshot.h"

namespace {

class TuvelinViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("grisdale_view_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        view.reset();
        window.reset();
        std::filesystem::remove_all(folder);
    }
    void open(bool factory, int type) {
        if (factory) {
            std::ofstream out(folder / "Mirrodan_config.txt");
            out << "\"127.0.0.1\"\r\n-1\r\n0\r\n0\r\n0\r\n";
        }
        Tuvelin::Environment env;
        env.configPath = (folder / "Mirrodan_config.txt").string();
        env.timeScale = 0.001;
        env.now = [this] { return clock; };
        env.sleep = [this](double s) { clock += s; };
        env.pumpEvents = [this] {
            if (paintEachPump)
                QApplication::processEvents();
            if (pump)
                pump();
        };
        env.wallClock = [] { return std::time_t{1797500000}; };
        window = std::make_unique<Tuvelin>(library, env);
        window->load();
        view = std::make_unique<TuvelinView>(*window);
        view->show();
        prompt.answerInput("127.0.0.1");
        window->connectionMenu.find("do_connect")->click();
        library.pulled[79] = static_cast<float>(type);
        library.pulled[77] = 2;
        library.pulled[67] = library.pulled[69] = 98.9f;
        library.pulled[68] = library.pulled[70] = 35;
        library.pulled[71] = 1.02f;
        library.pulled[72] = 1.5e-6f;
        library.pulled[74] = 8e-7f;
        library.pulled[4] = 215;
        library.pulled[40] = 100000;
        window->doreceive();
        QApplication::processEvents();
    }
    std::string shoot(const std::string& name) {
        const std::string path = saveScreenshot(*view, name, screenshotFolder(QTOF_SCREENSHOT_DIR));
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }
    QRect frameRect(const char* name) { return view->widgetOf(name)->geometry(); }

    std::filesystem::path folder;
    double clock = 1000;
    std::function<void()> pump;
    bool paintEachPump = true; // the waits handle the window's events, as a host's do
    RecordingSarnwick library;
    ScopedScriptedPrompt prompt;
    std::unique_ptr<Tuvelin> window;
    std::unique_ptr<TuvelinView> view;
};

TEST_F(TuvelinViewTest, TypingInARowReachesTheModel) {
    open(false, 14);
    auto* edit = dynamic_cast<QLineEdit*>(view->widgetOf("input_value(4)"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    edit->insert("401"); // raises textEdited as typing does
    QApplication::processEvents();
    TextBox& box = window->form.get<TextBox>("input_value(4)");
    EXPECT_EQ(box.text(), "401");
    EXPECT_EQ(box.foreColor(), rgbColor(255, 0, 0));
    // The model's own writes show in the widget.
    window->form.get<TextBox>("input_value(4)").setText("215");
    EXPECT_EQ(edit->text(), "215");
    // The scroll bar edits the selected row: Fragmentor, -400..400, step 1.
    window->select_row(4);
    auto* bar = dynamic_cast<QScrollBar*>(view->widgetOf("HScroll1"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), window->form.get<ScrollBar>("HScroll1").value());
    bar->setValue(static_cast<int>(window->scroll_scale * 500) - 32768); // 100 V
    EXPECT_EQ(box.text(), "100");
    EXPECT_EQ(edit->text(), "100");
}

TEST_F(TuvelinViewTest, TheMenuBarCarriesTheModelsMenus) {
    open(false, 14);
    QStringList titles;
    for (QAction* a : view->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"File", "Connection", "Enable Graphics", "Misc", "About"}));
    EXPECT_EQ(view->windowTitle().toStdString(), Tuvelin::window_title() + " - R4807A");
    // The shortcuts of the menus; only the switches carry a check mark.
    std::map<std::string, QAction*> actions;
    for (QAction* menu : view->menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            actions[a->objectName().toStdString()] = a;
    const std::map<std::string, QString> shortcuts = {
        {"file_save", "Ctrl+S"},  {"file_open", "Ctrl+O"},  {"print", "Ctrl+P"},
        {"do_connect", "Ctrl+C"}, {"disconnect", "Ctrl+D"}, {"background_receive", "Ctrl+B"}};
    const std::set<std::string> toggles = {"background_receive", "auto_send_energy_offsets",
                                           "send_all_values", "auto_send_ms_selection",
                                           "unlock_factory_tab"};
    ASSERT_EQ(actions.size(), 13u);
    for (const auto& [name, action] : actions) {
        const auto key = shortcuts.find(name);
        EXPECT_EQ(action->shortcut(),
                  key == shortcuts.end() ? QKeySequence() : QKeySequence(key->second))
            << name;
        EXPECT_EQ(action->isCheckable(), toggles.count(name) == 1) << name;
        if (action->isCheckable()) {
            EXPECT_EQ(action->isChecked(), name != "unlock_factory_tab") << name;
        }
    }
    // A switch's check mark is the model's.
    actions["send_all_values"]->trigger();
    EXPECT_FALSE(window->miscMenu.find("send_all_values")->checked());
    EXPECT_FALSE(actions["send_all_values"]->isChecked());
    EXPECT_FALSE(actions["auto_send_ms_selection"]->isChecked());
}

// A label's whole text within its box: on one line across its width, or
// wrapped within its height.
void expectWhole(QWidget* widget, const char* name) {
    auto* label = dynamic_cast<QLabel*>(widget);
    ASSERT_NE(label, nullptr) << name;
    if (label->wordWrap()) {
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name;
    } else {
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name;
    }
    EXPECT_FALSE(label->text().contains(QChar(0x2026))) << name << ": shortened";
}

TEST_F(TuvelinViewTest, ScreenshotOfTheLockedFactoryTab) {
    open(false, 14);
    window->form.get<TabStrip>("SSTab1").selectTab(6);
    QApplication::processEvents();
    EXPECT_FALSE(view->widgetOf("factory_tab_frame")->isVisible());
    ASSERT_TRUE(view->widgetOf("telnet_label")->isVisible());
    expectWhole(view->widgetOf("telnet_label"), "telnet_label");
    shoot("grisdale_factory_locked");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheDiagnosticsTabWithALongStatus) {
    open(false, 14);
    window->form.get<TabStrip>("SSTab1").selectTab(2);
    // Two throw-away readings, OCT ON, one throw-away, OCT OFF; then the baseline.
    library.readings = {150, 149, 148.6, 1, 0.4};
    library.stats = {{1, 812.4, 14, 2.31}, {1, 811.8, 13, 2.29}, {1, 812.1, 15, 2.35}};
    window->form.get<CommandButton>("slicer_current").click();
    window->form.get<CommandButton>("baseline_calcs").click();
    EXPECT_EQ(window->form.get<Label>("display_slicer_current(2)").caption(), "0148");
    window->form.get<Label>("display_status").setCaption("Pump Down Error (no connection?)");
    QApplication::processEvents();
    for (const char* name :
         {"slicer_avgs_caption", "baseline_avgs_caption", "slicer_note", "display_status",
          "slicer_caption(0)", "slicer_caption(2)", "baseline_caption(1)",
          "display_slicer_current(2)", "display_baseline(0)"})
        expectWhole(view->widgetOf(name), name);
    // "Number of Averages" ends before its box.
    for (const auto& [caption, box] : {std::pair{"slicer_avgs_caption", "slicer_avgs"},
                                       std::pair{"baseline_avgs_caption", "Text1"}}) {
        auto* label = dynamic_cast<QLabel*>(view->widgetOf(caption));
        EXPECT_LE(label->x() + label->fontMetrics().horizontalAdvance(label->text()),
                  view->widgetOf(box)->x())
            << caption;
    }
    shoot("grisdale_diagnostics");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheQtofParametersTab) {
    open(false, 14);
    EXPECT_EQ(frameRect("tof_frame").top(), TuvelinView::pixels(5505));
    window->form.get<TabStrip>("SSTab1").selectTab(1);
    shoot("grisdale_parameters_type14");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheTofParametersTab) {
    open(false, 5);
    EXPECT_EQ(frameRect("tof_frame").top(), TuvelinView::pixels(150));
    EXPECT_FALSE(view->widgetOf("ZIDAFrame1")->isVisible());
    window->form.get<TabStrip>("SSTab1").selectTab(1);
    shoot("grisdale_parameters_type5");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheFactoryTab) {
    open(true, 14);
    // The console's answer as it comes, CR LF lines: every line shown.
    library.answers["runstatereport"] = "----------Run State Report:----------\r\n"
                                        "Instrument Run State: READY\r\n"
                                        "Source Type: ESI\r\n"
                                        "Active  Instrument Faults: \r\n"
                                        " NONE\r\n"
                                        "-------------------------------------\r\n";
    window->form.get<TextBox>("telnet_string").setText("runstatereport");
    window->form.get<CommandButton>("do_sendtelnetcommandwithreadbacks").click();
    const auto* answer = dynamic_cast<QPlainTextEdit*>(view->widgetOf("Readbacks"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->document()->blockCount(), 7) << answer->toPlainText().toStdString();
    window->form.get<TextBox>("poke_address").setText("0x84c");
    window->form.get<TabStrip>("SSTab1").selectTab(6);
    EXPECT_TRUE(view->widgetOf("factory_tab_frame")->isVisible());
    shoot("grisdale_factory");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheOnOffTabDuringACountdown) {
    open(false, 14);
    library.pulled[63] = 2;
    window->doreceive();
    window->form.get<TabStrip>("SSTab1").selectTab(5);
    std::string shot;
    pump = [&] {
        if (shot.empty() && window->form.get<Label>("countdown").caption() == "2.5000") {
            // Part way through the flush's first stage.
            EXPECT_FALSE(view->widgetOf("Frame3(0)")->isEnabled());
            EXPECT_TRUE(view->widgetOf("abort_flush_cal_valves")->isEnabled());
            shot = shoot("grisdale_onoff_countdown");
            window->form.get<CommandButton>("abort_flush_cal_valves").click();
        }
    };
    window->form.get<CommandButton>("flush_cal_valves").click();
    EXPECT_FALSE(shot.empty());
    EXPECT_EQ(window->form.get<Label>("display_status").caption(), "CDS Flush Aborted");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheHvReadbacksTabAfterARead) {
    open(false, 14);
    const double readings[kSarnwickZanborValues] = {
        -1980, 4020, 3050, -320, -12.1, -12.05, 0,   4.1,  4.9,  3.2,  2.1,  0,    3.3,   2.2,
        0,     4.02, 4.9,  3.05, 3.3,   2.2,    2.1, 41.5, 48.2, 38.9, 25.0, 23.9, -15.1, 0};
    std::copy(std::begin(readings), std::end(readings), library.zanbor.begin());
    library.pulled[35] = -2000;
    library.pulled[33] = 4000;
    library.pulled[34] = 2500;
    library.pulled[32] = -320;
    window->form.get<TabStrip>("SSTab1").selectTab(4);
    window->form.get<CommandButton>("read_zanbor").click();
    EXPECT_EQ(window->form.get<Label>("display_status").caption(), "Read Complete");
    EXPECT_EQ(window->form.get<Label>("zanbor_readback(2)").foreColor(), rgbColor(255, 0, 0));
    shoot("grisdale_hv_readbacks");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheEModTable) {
    open(true, 14);
    std::string trace = "[t]: MB1L1 (FRAG) drive: 11.21[0x0000b3c]\r\n"
                        "[t]: MB1L2 (SKM 1) drive: 4.02[0x0000404]\r\n"
                        "[t]: MB1 PMT: 0.00[0x0000000]\r\n";
    library.texts["_getTrace@12"] = trace;
    window->form.get<TabStrip>("SSTab1").selectTab(8);
    window->form.get<CommandButton>("MbdRdbk").click();
    EXPECT_TRUE(view->widgetOf("MbdText")->isVisible());
    shoot("grisdale_emod");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheMonitorsTabAfterTheDipSweep) {
    open(false, 14);
    library.pulled[24] = 322;
    window->doreceive();
    // The quadrupole drive dips at 0.9003 MHz of the frequency set last.
    library.peekAnswer = [this](uint32_t address) -> uint32_t {
        if (address != 1254 || library.lines.empty())
            return 0;
        const double f = std::stod(library.lines.back().substr(7));
        const double x = (f - 0.9003) / 0.001;
        return static_cast<uint32_t>(4000 - 3000 / (1 + x * x));
    };
    window->form.get<TabStrip>("SSTab1").selectTab(7);
    window->setMonitorText("Quad Frequency Dip");
    window->form.get<ComboBox>("MonitorSelect").Click();
    prompt.answer(PromptAnswer::No);
    window->form.get<CommandButton>("SaveGraphData1(0)").click();
    EXPECT_EQ(window->MSChart1[0].rowCount(), 101);
    QApplication::processEvents();
    EXPECT_FALSE(view->widgetOf("IntervalBox1(1)")->isVisible());
    EXPECT_TRUE(view->widgetOf("TickCount(0)")->isVisible());
    shoot("grisdale_monitors_dip_sweep");
}

TEST_F(TuvelinViewTest, ScreenshotOfTheMonitorsTabDuringAConditioning) {
    open(false, 14);
    library.zanbor[17] = 4;
    window->form.getOptionGroup("condition_length").select(2);
    window->form.get<TabStrip>("SSTab1").selectTab(7);
    int pumps = 0;
    std::string shot;
    // The window is painted for the picture alone, not at each of the
    // conditioning's 1,300 waits (about 3 s of the case's 3.5 under the
    // address sanitizer).
    paintEachPump = false;
    pump = [&] {
        ++pumps;
        // The vacuum and the mid mirror drift a little as the phases go on.
        library.pulled[74] = static_cast<float>(8e-7 * (1 + 0.2 * std::sin(pumps / 40.0)));
        library.zanbor[2] =
            1400 + 30 * std::sin(pumps / 25.0) + window->MSChart1[1].rowCount() * 3.0;
        static_cast<ManualTimer&>(*window->Timer2).tick();
        if (shot.empty() && window->MSChart1[1].rowCount() == 40) {
            QApplication::processEvents();
            shot = shoot("grisdale_monitors_conditioning");
            window->form.get<CommandButton>("abort_condition").click();
        }
    };
    window->form.get<CommandButton>("condition_hv").click();
    EXPECT_FALSE(shot.empty());
    EXPECT_EQ(window->form.get<Label>("display_status").caption(), "HV Conditioning Aborted");
}

TEST_F(TuvelinViewTest, TheWindowPrintsToAPdfFile) {
    open(false, 14);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = (folder / "window.pdf").string();
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(view->printTo(printer));
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
}

} // namespace
