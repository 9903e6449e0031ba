// The MS panel, the General, Source and Ref Mass tabs of the editor's view
// over its own page set, for a Q-TOF and a TOF: the pages' controls are
// there, and a screenshot of each
// tab is saved for looking at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include "AcqPages.h"
#include "UserControl1.h"
#include "UserControl1View.h"
#include "editorControls.h"
#include "executor.h"
#include "prompt.h"
#include "scanSourceControls.h"
#include "scopedSetting.h"
#include "screenshot.h"

namespace {

class ScanSourcePagesViewTest : public ::testing::TestWithParam<const char*> {
  protected:
    ScanSourcePagesViewTest() {
        window.resize(1000, 760);
        view = std::make_unique<UserControl1View>(*editor, &window);
        window.show();
    }
    ~ScanSourcePagesViewTest() override {
        view.reset();
        editor->UserControl_Terminate();
        editor.reset();
        executor->close();
    }

    ScopedSetting type{"QTOF_INSTRUMENT_TYPE", GetParam()};
    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    ScopedScriptedPrompt prompts;
    ComPtr<UserControl1> editor =
        makeComObject<UserControl1>(UserControl1::PagesFactory(makeAcqPages));
    QWidget window;
    std::unique_ptr<UserControl1View> view;
};

TEST_P(ScanSourcePagesViewTest, TabsShowThePagesControls) {
    const std::string profile = GetParam() == std::string("ZIRI") ? "qtof" : "tof";
    const std::string folder = screenshotFolder(SCREENSHOT_DIR);
    const struct {
        int tab;
        const char* name;
        std::vector<const char*> controls;
    } tabs[] = {
        {1, "general", {ctl::optPositive, ctl::optNone, ctl::optToMS, ctl::txtAbsThreshold, ctl::chkNoTemp}},
        {2, "source", {"txtSource(0)", "txtSource(4)", "lblActual(9)", ctl::fraMMSource}},
        {3, "ms", {ctl::txtMinRange, ctl::txtRate, ctl::txtTransients, ctl::lblTime}},
        {4, "refmass", {ctl::chkRefMassEnable, ctl::cmdApplyBottleA, "txtRefMass(3)", grid::ReferenceMass}},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.name);
        view->tabs(ctl::tabMain)->setCurrentIndex(t.tab - 1);
        QApplication::processEvents();
        for (const char* name : t.controls)
            EXPECT_NE(view->widget(name), nullptr) << name;
        EXPECT_FALSE(saveScreenshot(window, "editor_" + profile + "_" + t.name, folder).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScanSourcePagesViewTest, ::testing::Values("ZIRI", "TOF"));

} // namespace
