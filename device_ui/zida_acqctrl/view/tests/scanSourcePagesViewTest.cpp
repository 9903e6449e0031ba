// The MS panel, the General, Source and Ref Mass tabs of the editor's view
// over its own page set, for a Q-TOF and a TOF: the pages' controls are
// there, the TOF hides the MS/MS thresholds, and a screenshot of each tab
// (and of the targeted MS/MS page's three tabs) is saved for looking at. The editor stays unbound, but the instrument has its
// driver (offline) registered, as in any host: the start-up asks it for the
// instrument's options.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include "AcqPages.h"
#include "classRegistry.h"
#include "InstrumentManager.h"
#include "Marrowick.h"
#include "UserControl1.h"
#include "UserControl1View.h"
#include "editorControls.h"
#include "executor.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "scanSourceControls.h"
#include "scopedSetting.h"
#include "targetedPage.h"
#include "screenshot.h"

namespace {

class ScanSourcePagesViewTest : public ::testing::TestWithParam<const char*> {
  protected:
    ScanSourcePagesViewTest() {
        Variant none, token, serial, technique;
        int32_t result = -1;
        // The driver's class as its installer enters it (linked in statically).
        DllRegisterServer();
        if (SUCCEEDED(createInstance(CLSID_Marrowick, driver, CLSCTX_INPROC_SERVER)) &&
            SUCCEEDED(driver.queryInterface(component)))
            component->DoOperation(Bstr(""), 0, &none, &token, &serial, &technique, &result);
        registration.emplace(kQTofDeviceId, driver.get());
        editor = makeComObject<UserControl1>(UserControl1::PagesFactory(makeAcqPages));
        window.resize(1000, 760);
        view = std::make_unique<UserControl1View>(*editor, &window);
        window.show();
    }
    ~ScanSourcePagesViewTest() override {
        view.reset();
        editor->UserControl_Terminate();
        editor.reset();
        registration.reset();
        component.reset();
        driver.reset();
        executor->close();
    }

    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    ScopedSetting type{"QTOF_INSTRUMENT_TYPE", GetParam()};
    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    ScopedScriptedPrompt prompts;
    ComPtr<IUnknown> driver;
    ComPtr<IBrolInstrumentComponent> component;
    std::optional<DeviceRegistration> registration;
    ComPtr<UserControl1> editor;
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
        {2, "source", {"txtSource(0)", "txtSource(4)", "lblSource(9)", ctl::fraMMSource}},
        {3, "ms", {ctl::txtMinRange, ctl::txtRate, ctl::txtTransients, ctl::lblTime}},
        {4, "refmass", {ctl::chkRefMassEnable, ctl::cmdApplyBottleA, "txtRefMass(3)", grid::ReferenceMass}},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.name);
        view->tabs(ctl::tabMain)->setCurrentIndex(t.tab - 1);
        QApplication::processEvents();
        for (const char* name : t.controls)
            EXPECT_NE(view->widget(name), nullptr) << name;
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        EXPECT_FALSE(saveScreenshot(window, "editor_" + profile + "_" + t.name, folder).empty());
    }
}

TEST_P(ScanSourcePagesViewTest, TargetedTabsShowThePagesControls) {
    const std::string profile = GetParam() == std::string("ZIRI") ? "qtof" : "tof";
    const std::string folder = screenshotFolder(SCREENSHOT_DIR);
    // A row of the list from the table menu, with the defaults of the page.
    editor->form.get<TextBox>(targetCtl::txtTargetDefZ).setText("2");
    editor->form.get<TextBox>(targetCtl::txtTargetedDefDeltaRT).setText("0.5");
    editor->m_ActiveTableType = TableKind_Targeted;
    editor->mnuTableAdd_Click();
    ASSERT_EQ(editor->form.get<GridModel>(grid::TargetMSMS).rowCount(), 1);
    view->tabs(ctl::tabMain)->setCurrentIndex(2);
    view->tabs(ctl::tabMode)->setCurrentIndex(2);
    const struct {
        int tab;
        const char* name;
        std::vector<std::string> controls;
    } tabs[] = {
        {1, "targeted_spectral",
         {"txtTargetSurveyMin", "txtTargetSurveyTransients", targetCtl::EnableIRMScan,
          targetCtl::txtMaxTimeMS1, "txtTargetMSMSRate", "txtTargetMSMSTime"}},
        {2, "targeted_energy", {"TargetOptCE2(1)", grid::TargetFixedCEs}},
        {3, "targeted_list",
         {grid::TargetMSMS, targetCtl::txtTargetDefZ, targetCtl::txtTargetedDefDeltaRT,
          targetCtl::comboTargetDefIsoWidth}},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.name);
        view->tabs(ctl::tabTargeted)->setCurrentIndex(t.tab - 1);
        QApplication::processEvents();
        for (const std::string& name : t.controls) {
            ASSERT_NE(view->widget(name), nullptr) << name;
            EXPECT_TRUE(view->widget(name)->isVisible()) << name;
        }
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        EXPECT_FALSE(saveScreenshot(window, "editor_" + profile + "_" + t.name, folder).empty());
    }
}

TEST_P(ScanSourcePagesViewTest, OnlyTheQTOFShowsTheMSMSThresholds) {
    view->tabs(ctl::tabMain)->setCurrentIndex(0);
    QApplication::processEvents();
    const bool qtof = GetParam() == std::string("ZIRI");
    for (const char* name : {ctl::lblStorageMSMS, ctl::txtAbsThresholdMSMS, ctl::txtRelThresholdMSMS}) {
        ASSERT_NE(view->widget(name), nullptr) << name;
        EXPECT_EQ(view->widget(name)->isVisible(), qtof) << name;
    }
    EXPECT_TRUE(view->widget(ctl::txtAbsThreshold)->isVisible());
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScanSourcePagesViewTest, ::testing::Values("ZIRI", "TOF"));

} // namespace
