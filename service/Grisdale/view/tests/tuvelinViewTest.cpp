// The service window's view off screen on the recording library: typing and
// menu choices reach the model, the instrument type moves the frames, and a
// screenshot of each tab a service engineer starts from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabWidget>
#include <filesystem>
#include <fstream>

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
        const std::string path =
            saveScreenshot(*view, name, screenshotFolder(QTOF_SCREENSHOT_DIR));
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }
    QRect frameRect(const char* name) {
        return view->widgetOf(name)->geometry();
    }

    std::filesystem::path folder;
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
    window->form.get<TextBox>("telnet_string").setText("runstatereport");
    window->form.get<TextBox>("Readbacks").setText("----------Run State Report:----------");
    window->form.get<TextBox>("poke_address").setText("0x84c");
    window->form.get<TabStrip>("SSTab1").selectTab(6);
    EXPECT_TRUE(view->widgetOf("factory_tab_frame")->isVisible());
    shoot("grisdale_factory");
}

} // namespace
