// The MS panel, the General, Source and Ref Mass tabs of the editor's view
// over its own page set, for a Q-TOF and a TOF: the pages' controls are
// there, the TOF hides the MS/MS thresholds, and a screenshot of each tab
// (and of the targeted MS/MS page's three tabs) is saved for looking at. The editor stays unbound, but the instrument has its
// driver (offline) registered, as in any host: the start-up asks it for the
// instrument's options.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChartView>
#include <QGroupBox>
#include <QTabWidget>
#include <QTableView>

#include "InstrumentManager.h"
#include "Marrowick.h"
#include "UserControl1View.h"
#include "classRegistry.h"
#include "executor.h"
#include "gridModel.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "scanPages/scanSourceControls.h"
#include "scopedSetting.h"
#include "screenshot.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"
#include "targeted/targetedPage.h"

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

// The auto page's "Collision Energy" tab in each CE mode with the editor
// bound: the chart draws the selected mode (in table mode a CE table of
// three rows, four charges' points and their fitted lines).
TEST_P(ScanSourcePagesViewTest, TheCollisionEnergyTabDrawsEachMode) {
    if (GetParam() != std::string("ZIRI"))
        GTEST_SKIP() << "the MS/MS pages are the Q-TOF's";
    ASSERT_EQ(editor->SetDeviceDriver(component.get()), S_OK);
    auto* acq = dynamic_cast<AcqPages*>(&editor->pages());
    ASSERT_NE(acq, nullptr);
    const auto fill = [&](const char* name, const std::vector<std::vector<double>>& rows) {
        Recordset& table = *editor->form.get<GridModel>(name).dataSource();
        table.deleteAll();
        for (const auto& row : rows) {
            ASSERT_EQ(table.addNew(), S_OK);
            for (size_t field = 0; field < row.size(); ++field)
                ASSERT_EQ(table.setValue(static_cast<int>(field), Variant(row[field])), S_OK);
            ASSERT_EQ(table.update(), S_OK);
        }
    };
    fill(grid::CE2, {{300, 12, 18, 24, 30}, {700, 20, 28, 34, 42}, {1200, 31, 40, 47, 55}});
    fill(grid::AutoFixedCEs, {{10}, {25}, {40}});
    Recordset& formula = *editor->form.get<GridModel>(grid::AutoSlopeOffsets).dataSource();
    formula.deleteAll();
    for (const auto& [charge, slope, offset] :
         {std::tuple{"1", 3.0, 5.0}, std::tuple{"2", 2.0, 10.0}, std::tuple{">3", -1.5, 60.0}}) {
        formula.addNew();
        formula.setValue("Charge", Variant(charge));
        formula.setValue("Slope", Variant(slope));
        formula.setValue("Offset", Variant(offset));
        formula.update();
    }
    view->tabs(ctl::tabMain)->setCurrentIndex(2);
    view->tabs(ctl::tabMode)->setCurrentIndex(1);
    view->tabs(ctl::tabAuto)->setCurrentIndex(1);
    const std::string folder = screenshotFolder(SCREENSHOT_DIR);
    const struct {
        CEMode mode;
        const char* name;
        size_t series;
    } modes[] = {{CEMode_Fixed, "fixed", 3}, {CEMode_Table, "table", 4}, {CEMode_Formula, "formula", 3}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        acq->OptCE2_Click(m.mode);
        QApplication::processEvents();
        auto* chart = view->findChild<QChartView*>("OptCE2Chart");
        ASSERT_NE(chart, nullptr);
        EXPECT_TRUE(chart->isVisible());
        EXPECT_EQ(acq->ceChart(true).series().size(), m.series);
        // The table chart adds one fitted line per charge to its four point series.
        EXPECT_EQ(static_cast<size_t>(chart->chart()->series().size()),
                  m.mode == CEMode_Table ? 8u : m.series);
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        EXPECT_FALSE(saveScreenshot(window, std::string("editor_qtof_auto_ce_") + m.name, folder)
                         .empty());
    }
}

TEST_P(ScanSourcePagesViewTest, TheChromatogramTabShowsTheSignalTable) {
    const bool qtof = GetParam() == std::string("ZIRI");
    ASSERT_EQ(editor->SetDeviceDriver(component.get()), S_OK);
    ChromatogramPage& page = dynamic_cast<AcqPages&>(editor->pages()).chromatograms();
    GridModel& table = editor->form.get<GridModel>(grid::Chroms);
    for (int i = 0; i < 3; ++i)
        page.mnuAddChrom_Click();
    // The user's choices of a type, as the grid stores them.
    const auto choose = [&](int row, const char* column, const char* text) {
        ASSERT_TRUE(table.activateCell(row, table.columnIndex(column)));
        ASSERT_TRUE(table.beginEdit());
        table.setEditText(text);
        ASSERT_TRUE(table.performAction(kGridActionExitEditMode));
    };
    choose(1, chromCol::Type, "EIC");
    choose(2, chromCol::Type, "Setpoint");
    view->tabs(ctl::tabMain)->setCurrentIndex(kChromatogramTab - 1);
    QApplication::processEvents();
    auto* grid = dynamic_cast<QTableView*>(view->widget(grid::Chroms));
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isVisible());
    auto* frame = dynamic_cast<QGroupBox*>(grid->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), "Chromatograms");
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_FALSE(grid->isColumnHidden(table.columnIndex(chromCol::Extracted)));
    EXPECT_FALSE(grid->isColumnHidden(table.columnIndex(chromCol::SetpointType)));
    EXPECT_TRUE(grid->isColumnHidden(table.columnIndex(chromCol::ActualType)));
    EXPECT_EQ(grid->columnWidth(table.columnIndex(chromCol::Extracted)), 100);
    // Only a Q-TOF offers MS/MS spectra.
    const auto& experiments = table.column(table.columnIndex(chromCol::ExptType)).valueList;
    ASSERT_TRUE(experiments.has_value());
    EXPECT_EQ(experiments->items().size(), qtof ? 3u : 2u);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    const std::string profile = qtof ? "qtof" : "tof";
    EXPECT_FALSE(
        saveScreenshot(window, "editor_" + profile + "_chrom", screenshotFolder(SCREENSHOT_DIR))
            .empty());
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScanSourcePagesViewTest, ::testing::Values("ZIRI", "TOF"));

} // namespace
