// The editor's view bound to the real driver (offline) and loaded from a
// method, as the host shows it, for a Q-TOF with every MS option and a TOF
// without: a screenshot of every page (General, Source, Acquisition with
// the MS panel, Ref Mass), each with the common area beside it, the TOF
// without the collision-energy row, the MS/MS threshold column and the
// fast-polarity box; a driver notification reaching one actual label; and
// a method of three time segments of 1, 2 and 1 experiments with the second
// segment's second experiment clicked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "InstrumentManager.h"
#include "Marrowick.h"
#include "UserControl1View.h"
#include "classRegistry.h"
#include "executor.h"
#include "instrumentVariants.h"
#include "menuView.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "scanPages/scanSourceControls.h"
#include "screenshot.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"
#include "sourcePage/sourcePage.h"

namespace {

class EditorPagesScreenshotTest : public ::testing::TestWithParam<InstrumentVariant> {
  protected:
    ~EditorPagesScreenshotTest() override {
        view.reset();
        if (editor)
            editor->UserControl_Terminate();
        editor.reset();
        registration.reset();
        setpoints.reset();
        component.reset();
        driver.reset();
        executor->close();
    }

    // The offline driver, with time segments at the start times given after
    // 0, each segment's experiments and the drying gas given (-1: the
    // configuration's); the editor bound to it and loaded
    // from a method, and its view shown.
    void start(const std::vector<double>& starts = {}, const std::vector<int32_t>& experiments = {},
               double dryingGas = -1) {
        Variant none, token, serial, technique;
        int32_t result = -1;
        DllRegisterServer(); // the driver's class as its installer enters it
        ASSERT_EQ(createInstance(CLSID_Marrowick, driver, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_EQ(driver.queryInterface(component), S_OK);
        ASSERT_EQ(driver.queryInterface(setpoints), S_OK);
        ASSERT_EQ(component->DoOperation(Bstr(""), 0, &none, &token, &serial, &technique, &result),
                  S_OK);
        registration.emplace(GetParam().qtof() ? kQTofDeviceId : kTofDeviceId, driver.get());
        for (double t : starts) {
            int32_t inserted = -1;
            ASSERT_EQ(setpoints->InsertTimeSegment(t, &inserted), S_OK);
        }
        for (size_t ts = 0; ts < experiments.size(); ++ts)
            for (int32_t e = 1; e < experiments[ts]; ++e)
                ASSERT_EQ(setpoints->AppendScanSegment(static_cast<int32_t>(ts)), S_OK);
        if (dryingGas >= 0) {
            int32_t index = -1;
            ASSERT_EQ(setpoints->SetpointIndex(Bstr("DryingGas"), &index), S_OK);
            for (int32_t ts = 0; ts <= static_cast<int32_t>(starts.size()); ++ts)
                ASSERT_EQ(setpoints->put_SetpointValue(index, ts, 0, Variant(dryingGas)), S_OK);
        }
        editor = makeComObject<UserControl1>(UserControl1::PagesFactory(makeAcqPages));
        ASSERT_EQ(editor->Init(), S_OK);
        ASSERT_EQ(editor->SetDeviceDriver(component.get()), S_OK);
        ComPtr<IBrolDataAccess> method;
        ASSERT_EQ(createInstance(CLSID_QvlMSSp, method, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_EQ(editor->ReadFromSPIMOToUI(method.get()), S_OK);
        pump();
        window.resize(1100, 780);
        view = std::make_unique<UserControl1View>(*editor, &window);
        view->resize(window.size());
        window.show();
        QApplication::processEvents();
    }
    void pump() {
        while (executor->pump() > 0) {
        }
        QApplication::processEvents();
    }
    bool shown(const char* name) {
        QWidget* w = view->widget(name);
        EXPECT_NE(w, nullptr) << name;
        return w && w->isVisible();
    }
    std::string shot(const std::string& page) {
        return saveScreenshot(window, std::string("pages_") + GetParam().name + "_" + page,
                              screenshotFolder(SCREENSHOT_DIR));
    }
    std::string noPrompts() { return prompts.count() ? prompts.texts()[0] : ""; }

    OfflineDriverFolders folders{variantConfigurationFolder(GetParam(), QTOF_CONFIG_DIR).c_str()};
    ScopedSetting type{"QTOF_INSTRUMENT_TYPE", GetParam().type};
    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    ScopedScriptedPrompt prompts;
    ComPtr<IUnknown> driver;
    ComPtr<IBrolInstrumentComponent> component;
    ComPtr<IQvlMSSetpoints> setpoints;
    std::optional<DeviceRegistration> registration;
    ComPtr<UserControl1> editor;
    QWidget window;
    std::unique_ptr<UserControl1View> view;
};

TEST_P(EditorPagesScreenshotTest, EveryPageShowsTheMethodWithTheCommonArea) {
    start();
    const bool qtof = GetParam().qtof();
    EXPECT_EQ(prompts.count(), 0u) << noPrompts();
    // The ion funnel disables the skimmer; "No Limit/As Pump" the stop time.
    EXPECT_EQ(view->widget(srcpage::txtSource(srcpage::kRowSkimmer))->isEnabled(),
              !GetParam().has("IonFunnel"));
    EXPECT_FALSE(view->widget(srcpage::txtStopTime)->isEnabled());
    const struct {
        int tab;
        const char* name;
        std::vector<const char*> controls; // shown on the page
    } pages[] = {
        {1, "general", {ctl::optPositive, ctl::optNone, ctl::optToMS, ctl::txtAbsThreshold}},
        {2, "source", {"txtSource(0)", "txtSource(2)", "txtSource(4)", "lblSource(0)"}},
        {3, "acquisition", {ctl::txtMinRange, ctl::txtMaxRange, ctl::txtRate, ctl::txtTransients}},
        {4, "refmass", {ctl::chkRefMassEnable, ctl::cmdApplyBottleA, grid::ReferenceMass}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        view->tabs(ctl::tabMain)->setCurrentIndex(p.tab - 1);
        QApplication::processEvents();
        for (const char* name : p.controls)
            EXPECT_TRUE(shown(name)) << name;
        // The common area stays beside every page.
        for (const char* name : {ctl::fraStopTime, ctl::fraTimeSegment, ctl::fraIonPolarity,
                                 srcpage::txtStopTime, grid::TimeSegments, grid::ScanSegments})
            EXPECT_TRUE(shown(name)) << name;
        // The TOF's hidden rows.
        if (p.tab == 1) {
            EXPECT_EQ(shown(ctl::chkFastPolarity), qtof);
            for (const char* name :
                 {ctl::lblStorageMSMS, ctl::txtAbsThresholdMSMS, ctl::txtRelThresholdMSMS})
                EXPECT_EQ(shown(name), qtof) << name;
        }
        if (p.tab == 2) {
            for (const char* name :
                 {ctl::lblCollisionEnergy, ctl::txtCollisionEnergy, ctl::lblCollisionEnergyUnit})
                EXPECT_EQ(shown(name), qtof) << name;
        }
        if (p.tab == 3) {
            for (const char* name : {ctl::optMS, ctl::optAuto, ctl::optTargeted})
                EXPECT_EQ(shown(name), qtof) << name;
        }
        EXPECT_FALSE(shot(p.name).empty());
    }
    // The method's values are in the boxes: the gas temperature and the
    // stop time as the new method holds them.
    auto* gasTemp = dynamic_cast<QLineEdit*>(view->widget("txtSource(0)"));
    ASSERT_NE(gasTemp, nullptr);
    EXPECT_FALSE(gasTemp->text().isEmpty());
    EXPECT_EQ(gasTemp->text().toStdString(),
              editor->form.get<TextBox>(srcpage::txtSource(srcpage::kRowGasTemp)).text());
    EXPECT_EQ(prompts.count(), 0u) << noPrompts();
}

TEST_P(EditorPagesScreenshotTest, ADriverNotificationUpdatesOneActualLabel) {
    start();
    view->tabs(ctl::tabMain)->setCurrentIndex(1);
    QApplication::processEvents();
    auto* drying = dynamic_cast<QLabel*>(view->widget(srcpage::lblSource(srcpage::kRowDryingGas)));
    auto* gasTemp = dynamic_cast<QLabel*>(view->widget(srcpage::lblSource(srcpage::kRowGasTemp)));
    ASSERT_NE(drying, nullptr);
    ASSERT_NE(gasTemp, nullptr);
    const QString gasBefore = gasTemp->text();
    const int32_t index = editor->shared().ActualIntNameArray.at(srcpage::kActualDryingGas);
    editor->m_DDNotifier_DeviceDriverNotificationOfChange(
        "NonscanActualsValueFromIndex(" + std::to_string(index) + ")", Variant(11.0));
    QApplication::processEvents();
    EXPECT_EQ(drying->text(), "11.0");
    EXPECT_EQ(gasTemp->text(), gasBefore);
    EXPECT_FALSE(shot("source_actual").empty());
}

TEST_P(EditorPagesScreenshotTest, ThreeTimeSegmentsWithTheirExperiments) {
    // A drying gas the ion funnel accepts: the shipped default of 5 l/min
    // makes the Source page of a funnel instrument refuse leaving a segment.
    start({1.0, 2.5}, {1, 2, 1}, 12);
    EXPECT_EQ(prompts.count(), 0u) << noPrompts();
    auto* times = dynamic_cast<QTableView*>(view->widget(grid::TimeSegments));
    auto* scans = dynamic_cast<QTableView*>(view->widget(grid::ScanSegments));
    ASSERT_NE(times, nullptr);
    ASSERT_NE(scans, nullptr);
    ASSERT_EQ(times->model()->rowCount(), 3);
    EXPECT_EQ(times->model()->index(1, 0).data().toString(), "1");
    EXPECT_EQ(times->model()->index(2, 0).data().toString(), "2.5");
    // The user clicks the second segment, then its second experiment.
    QTest::mouseClick(times->viewport(), Qt::LeftButton, {},
                      times->visualRect(times->model()->index(1, 0)).center());
    pump();
    ASSERT_EQ(scans->model()->rowCount(), 2) << noPrompts();
    QTest::mouseClick(scans->viewport(), Qt::LeftButton, {},
                      scans->visualRect(scans->model()->index(1, 0)).center());
    pump();
    EXPECT_EQ(editor->shared().g_CurrentTimeSegment, 1);
    EXPECT_EQ(editor->shared().g_CurrentScanSegment, 1);
    int32_t driversSegment = -1;
    ASSERT_EQ(setpoints->GetCurrentTimeSegment(&driversSegment), S_OK);
    EXPECT_EQ(driversSegment, 1);
    EXPECT_TRUE(times->selectionModel()->isRowSelected(1, {}));
    EXPECT_TRUE(scans->selectionModel()->isRowSelected(1, {}));
    // A right click on another row opens the grid's menu at the mouse and
    // leaves the chosen segment and experiment as they were.
    for (const auto& [table, menuView] :
         {std::pair{times, view->timeSegmentMenu()}, std::pair{scans, view->scanSegmentMenu()}}) {
        ASSERT_NE(menuView, nullptr);
        menuView->setModal(false);
        // Near the row's left end: a menu the screen cannot hold would move.
        const QPoint click = table->visualRect(table->model()->index(0, 0)).topLeft() + QPoint(8, 6);
        QTest::mouseClick(table->viewport(), Qt::RightButton, {}, click);
        QMenu* menu = menuView->openMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->pos(), table->viewport()->mapToGlobal(click)) << menu->objectName().toStdString();
        menuView->close();
        pump();
    }
    EXPECT_EQ(editor->shared().g_CurrentTimeSegment, 1);
    EXPECT_EQ(editor->shared().g_CurrentScanSegment, 1);
    EXPECT_TRUE(times->selectionModel()->isRowSelected(1, {}));
    EXPECT_TRUE(scans->selectionModel()->isRowSelected(1, {}));
    view->tabs(ctl::tabMain)->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_EQ(prompts.count(), 0u) << noPrompts();
    EXPECT_FALSE(shot("segments").empty());
}

std::string variantName(const ::testing::TestParamInfo<InstrumentVariant>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Instruments, EditorPagesScreenshotTest,
                         ::testing::Values(kQTofVariant, kTofVariant), variantName);

} // namespace
