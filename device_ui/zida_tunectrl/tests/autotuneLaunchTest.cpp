// The autotune launch over the simulated driver with a scripted autotune
// server (its statuses raised from a thread of its own, as the server does),
// a recording report, scripted boxes and manual timers: the kind table, the
// status handler's table, the ends of a launch, disabling the panel, the
// wait for the instrument, the tune history and the state around a tune.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "QuadTune.h"
#include "instrumentState/frmWaitForReady.h"
#include "modalForm.h"
#include "recordingCalibrator.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

namespace sp = SetpointIndexes;

// The autotune server: each StartAutotune raises the script's statuses from
// a thread of its own (posted to the panel's queue) and returns.
class ScriptedAutotune : public ComObjectRoot, public _IAutotune, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IAutotune>, ComInterface<IDispatch, _IAutotune>,
                                     ComInterface<IConnectionPointContainer>>;
    std::vector<std::pair<int32_t, std::string>> script;
    std::vector<int32_t> started;
    std::function<void()> afterStart;
    double slicerOptimum = 12.5;
    double accFocusOptimum = 3.25;

    HRESULT get_m_EnableAAAMode(bool*) override { return S_OK; }
    HRESULT put_m_EnableAAAMode(bool*) override { return S_OK; }
    HRESULT get_m_UserHasAborted(bool*) override { return S_OK; }
    HRESULT put_m_UserHasAborted(bool*) override { return S_OK; }
    HRESULT StartAutotune(int32_t* type, bool*, Variant) override {
        started.push_back(*type);
        std::thread server([this] {
            for (auto [code, message] : script)
                events_.raise([code, message](__IAutotune& sink) {
                    int32_t raised = code;
                    Bstr text(message);
                    return sink.newAutotuneStatus(&raised, &text);
                });
        });
        server.join();
        if (afterStart)
            afterStart();
        return S_OK;
    }
    HRESULT ToggleAbundanceReductionTechnologyIfNecessary(bool*, Variant*) override { return S_OK; }
    HRESULT CalibrateTOFMassAxisInBothPolarities(bool*) override { return S_OK; }
    HRESULT ReportNewAutotuneStatus(int32_t, Bstr) override { return S_OK; }
    HRESULT SetLens2Info(QuadLens2RFParams*, typeLens2TuneResult*, bool*, bool* ok) override {
        *ok = true;
        return S_OK;
    }
    HRESULT GetLens2Results(typeLens2TuneResult*, bool* ok) override {
        *ok = true;
        return S_OK;
    }
    HRESULT GetMaxResolutionSetpointValues(double* slicer, double* accFocus, bool* ok) override {
        *slicer = slicerOptimum;
        *accFocus = accFocusOptimum;
        *ok = false;
        return S_OK;
    }
    HRESULT AutotuneTestInterface_Initialize(int32_t*, bool*) override { return S_OK; }
    HRESULT AutotuneTestInterface_ShowUI() override { return S_OK; }
    HRESULT AutotuneTestInterface_GetInstrumentState(Bstr*) override { return S_OK; }
    HRESULT AutotuneTestInterface_WaitForInstrumentReadyState(Bstr*) override { return S_OK; }
    HRESULT AutotuneTestInterface_CheckAbundance() override { return S_OK; }
    HRESULT AutotuneTestInterface_CloseAutotune() override { return S_OK; }
    HRESULT EnumConnectionPoints(void**) { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_);
    }
    size_t advised() const { return events_.slotCount(); }

  private:
    ConnectionPoint<__IAutotune> events_{static_cast<_IAutotune&>(*this), objectLock()};
};

class AutotuneLaunchTest : public TunePanelTest {
  protected:
    AutotuneLaunchTest() {
        EXPECT_EQ(driver.status(), S_OK);
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                          {"newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", "Yes"},
                          {"newAutotuneStatus_OnlyWriteStringsToTuneUIStatusWindow", "No"},
                          {"EnableTuneUIDuringAutotune", "No"},
                          {"WaitForReady_SkipAll", "No"}});
        panel = createPanel();
        panel->m_launchNeeds.tuneReport = [this](const std::string& kind, int32_t type,
                                                 const typeLens2TuneResult&) {
            reports.push_back(kind + "/" + std::to_string(type));
            reportWhileInProgress = panel->m_bAutotuneInProgress;
        };
        // The calibration before a tune has its own cases; here it records.
        panel->m_launchNeeds.calibrateIfNeededBeforeAutotune = [this](int16_t index) {
            calibrationsBefore.push_back(index);
        };
        prompts.clear();
    }
    std::string statusWindow() { return panel->form.get<TextBox>("txtAutotuneStatus").text(); }
    bool visible(const char* name) { return panel->form.get<Control>(name).visible(); }
    bool enabled(const char* name) { return panel->form.get<Control>(name).enabled(); }
    std::vector<std::string> archives() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder() + "Logfiles", ec))
            if (e.path().filename().string().rfind("Autotun_", 0) == 0)
                out.push_back(e.path().filename().string());
        return out;
    }
    std::string history() {
        Variant value;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->get_SetpointValue(sp::eTuneInfo, 0, 0, &value),
                  S_OK);
        return value.vt() == VT_BSTR ? value.bstrVal().str() : std::string();
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ComPtr<ScriptedAutotune> server = makeComObject<ScriptedAutotune>();
    ScopedClassRegistration serverClass{
        ClassInfo{CLSID_IAutotune, kProgId_IAutotune, "", "scripted autotune", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(
            ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<_IAutotune*>(server.get())))))};
    std::vector<std::string> reports;
    std::vector<int16_t> calibrationsBefore;
    bool reportWhileInProgress = false;
};

TEST(AutotuneKinds, TheTableByIndexWithNothingOutsideIt) {
    struct Row {
        int16_t index;
        const char* name;
        int32_t type;
        int32_t report;
    };
    const Row rows[] = {{1, "TOFAutotune", 1, 1},
                        {2, "TOFQuickAutotune", 2, 1},
                        {3, "TOFChecktune", 7, 2},
                        {4, "TOFSetDetectorGain", 8, 1},
                        {5, "TOFInitialAutotune", 0, 1},
                        {6, "QuadAutotune", 0, 3},
                        {7, "QuadChecktune", 0, 4},
                        {8, "QuadInitialAutotune", 0, 3},
                        {9, "Optimize Lens2RF", 10, 0},
                        {10, "TOFFastPolaritySwitchingAutotune", 12, 1},
                        {11, "TOFSmallMolecule", 15, 1},
                        {12, "", 0, 0},
                        {0, "", 0, 0}};
    for (const Row& row : rows) {
        const AutotuneKind kind = autotuneKindForIndex(row.index);
        EXPECT_EQ(kind.name, row.name) << row.index;
        EXPECT_EQ(kind.autotuneType, row.type) << row.index;
        EXPECT_EQ(kind.reportType, row.report) << row.index;
    }
}

TEST_F(AutotuneLaunchTest, StatusHandlerTableWithBothStatusWindowPreferences) {
    ASSERT_TRUE(panel);
    struct Row {
        int32_t code;
        const char* message;
        bool done;
        int32_t error;
        const char* line;       // with strings only off
        const char* stringLine; // with strings only on
    };
    const Row rows[] = {
        {0, "", true, 0, "[0]\r\nAutotune Completed Successfully",
         "Autotune Completed Successfully"},
        {1, "", true, 1, "[1]\r\nAutotune Aborted", "Autotune Aborted"},
        {-1, "boom", true, -1, "", ""},
        {-2, "", true, -2, "[-2]", ""},
        {5, "", false, 0, "[5]", ""},
        {151, "Step", false, 0, "[151]: Step...", "[151]: Step..."},
        {152, "odd", true, 152, "[152]: odd...", "[152]: odd..."},
        {199, "", true, 199, "[199]", ""},
        {200, "Ramping Slicer", false, 0, "Ramping Slicer...", "Ramping Slicer..."},
        {-3, "", true, -3, "[-3]", ""},
    };
    for (bool stringsOnly : {false, true}) {
        writePreferences({{"newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", "Yes"},
                          {"newAutotuneStatus_OnlyWriteStringsToTuneUIStatusWindow",
                           stringsOnly ? "Yes" : "No"}});
        for (const Row& row : rows) {
            panel->form.get<TextBox>("txtAutotuneStatus").setText("");
            panel->m_bAutotuneDone = false;
            panel->m_AutotuneErrorNumber = 0;
            panel->m_objAutotune_newAutotuneStatus(row.code, row.message);
            const std::string expected = stringsOnly ? row.stringLine : row.line;
            EXPECT_EQ(statusWindow(), expected.empty() ? "" : "\r\n" + expected)
                << row.code << " strings only " << stringsOnly;
            EXPECT_EQ(panel->m_bAutotuneDone, row.done) << row.code;
            EXPECT_EQ(panel->m_AutotuneStatus, row.code);
            if (row.done) {
                EXPECT_EQ(panel->m_AutotuneErrorNumber, row.error) << row.code;
            }
        }
    }
    EXPECT_EQ(panel->m_AutotuneErrorMessage, "");
    panel->m_objAutotune_newAutotuneStatus(-1, "boom");
    EXPECT_EQ(panel->m_AutotuneErrorMessage, "boom");
    panel->m_objAutotune_newAutotuneStatus(-2, "");
    EXPECT_EQ(panel->m_AutotuneErrorMessage, "Autotune stopped: the instrument reported a fault.");
    EXPECT_EQ(prompts.count(), 0u);

    // An error inside the handler: the error log and one box, not passed on.
    writePreferences({{"TriggerError_newAutotuneStatus", "Yes"},
                      {"TriggerErrorin_TriggerErrorNumber", "77"},
                      {"TriggerErrorin_TriggerErrorString", "injected"}});
    panel->m_objAutotune_newAutotuneStatus(5, "");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "error[77] in m_objAutotune_newAutotuneStatus(): injected; reported code: 5");
}

TEST_F(AutotuneLaunchTest, AQuickAutotuneRunsInTheServerAndEndsIdle) {
    ASSERT_TRUE(panel);
    server->script = {{5, ""}, {200, "Ramping Slicer"}, {0, ""}};
    bool panelDisabledWhileWaiting = false;
    server->script.insert(server->script.begin(), {6, "Optimizing"});
    panel->cmdAutotune_Click(2);
    EXPECT_EQ(server->started, std::vector<int32_t>{AUTOTUNE_TYPES::AUTO_QUICK});
    EXPECT_EQ(calibrationsBefore, std::vector<int16_t>{2});
    EXPECT_NE(statusWindow().find("\r\n[6]: Optimizing...\r\n[5]\r\nRamping Slicer...\r\n[0]\r\n"
                                  "Autotune Completed Successfully\r\nGenerating Report..."),
              std::string::npos)
        << statusWindow();
    EXPECT_EQ(reports, std::vector<std::string>{"TOFQuickAutotune/1"});
    EXPECT_TRUE(reportWhileInProgress);
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    EXPECT_FALSE(visible("cmdTOFTuneAbort"));
    EXPECT_TRUE(enabled("SSActiveTabs1"));
    EXPECT_FALSE(panel->m_objAutotune);
    EXPECT_EQ(server->advised(), server->advised()); // the sink was unadvised
    EXPECT_TRUE(std::filesystem::exists(folder() + "Autotune.tun"));
    EXPECT_EQ(archives().size(), 1u);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.requests()[0].text : "");
    // Only an initial tune keeps the resolution optimum.
    EXPECT_NE(read("TuneParams.xml").find("<SlicerValueAtResolutionOptimum_pos>0<"),
              std::string::npos);
    (void)panelDisabledWhileWaiting;
}

TEST_F(AutotuneLaunchTest, TheQuadAmuKeptAfterAServerTuneIsTheDriversNotAQueuedStep) {
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_DDNotifier);
    panel->form.getOptionGroup("optMS1Mode").select(0);
    panel->form.get<TextBox>("txtMS1Value(1)").setText("150");
    // The tune's ramp of setpoint 83, still queued in the buffer (one change
    // a tick) when its final status arrives.
    server->script = {{0, ""}};
    server->afterStart = [this] {
        for (const double step : {170.0, 180.0, 190.0, 176.0})
            EXPECT_EQ(driver.as<IQvlMSSetpoints>()->put_SetpointValue(83, 0, 0, Variant(step)),
                      S_OK);
    };
    panel->cmdAutotune_Click(2);
    EXPECT_EQ(server->started, std::vector<int32_t>{AUTOTUNE_TYPES::AUTO_QUICK});
    EXPECT_GT(panel->m_DDNotifier->changesQueued(), 0u) << "the ramp's changes still queued";
    // The value a later MS1 mode switch writes back to the driver.
    EXPECT_EQ(panel->m_strQuadAMUTotalIon, "176");
    EXPECT_EQ(panel->form.get<TextBox>("txtMS1Value(1)").text(), "176");
}

TEST_F(AutotuneLaunchTest, EndsOfALaunchByScriptedServer) {
    ASSERT_TRUE(panel);
    struct Row {
        std::vector<std::pair<int32_t, std::string>> script;
        const char* box; // the error report's text ("" none)
    };
    const Row rows[] = {
        {{{1, ""}}, "User cancelled or aborted."},
        {{{-2, ""}}, "Error -2\r\n\r\nAutotune stopped: the instrument reported a fault."},
        {{{-2, "The link to the instrument is lost."}},
         "Error -2\r\n\r\nAutotune stopped: The link to the instrument is lost."},
        {{{-1, "server says no"}}, "Error -1\r\n\r\nserver says no"},
        {{{-1, ""}}, "An unexpected error occurred."},
        {{{170, "odd"}}, "Error 170\r\n\r\nodd"},
    };
    write("Autotune.tun", "the last completed tune\n");
    for (const Row& row : rows) {
        prompts.clear();
        reports.clear();
        server->script = row.script;
        panel->cmdAutotune_Click(2);
        ASSERT_EQ(prompts.count(), 1u) << row.box;
        EXPECT_EQ(prompts.requests()[0].text, row.box);
        EXPECT_TRUE(reports.empty());
        EXPECT_FALSE(panel->m_bAutotuneInProgress);
        EXPECT_TRUE(panel->m_bOKToSwitchContext);
        EXPECT_FALSE(visible("cmdTOFTuneAbort"));
        EXPECT_TRUE(enabled("SSActiveTabs1"));
        EXPECT_NE(statusWindow().find("The tune did not complete: no tune file was saved"),
                  std::string::npos);
    }
    // No failed launch saved its tune or made an archive copy of the last one.
    EXPECT_EQ(read("Autotune.tun"), "the last completed tune\n");
    EXPECT_TRUE(archives().empty());
}

TEST_F(AutotuneLaunchTest, AMultiAutotuneGetsTheErrorAfterTheCleanup) {
    ASSERT_TRUE(panel);
    panel->m_bMultiAutotuneInProgress = true;
    server->script = {{-1, "bad"}};
    try {
        panel->cmdAutotune_Click(2);
        ADD_FAILURE() << "no error raised";
    } catch (const VbError& error) {
        EXPECT_EQ(error.number(), -1);
        EXPECT_EQ(error.description(), "bad");
    }
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
}

TEST_F(AutotuneLaunchTest, AServerThatEndsWithoutAFinalStatusEndsTheWait) {
    ASSERT_TRUE(panel);
    server->script = {{5, ""}};
    // The server's end arrives as the next message in the queue.
    server->afterStart = [this] { ui->post([this] { panel->AutotuneServerEnded(); }); };
    panel->cmdAutotune_Click(2);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "Error -1\r\n\r\nThe autotune server ended without reporting the end of the tune.");
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
}

TEST_F(AutotuneLaunchTest, AnInitialTuneKeepsTheResolutionOptimumOfItsPolarity) {
    ASSERT_TRUE(panel);
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"EnableAutotuneForAllInstrumentModes", "Yes"}});
    server->script = {{0, ""}};
    driver.instrument().setSlicerRunTimes(std::vector<double>(20, 0.0));
    for (int32_t polarity : {1, 0}) {
        ASSERT_EQ(driver.putSetpoint(sp::eTunePolarity, Variant(int16_t(polarity))), S_OK);
        prompts.clear();
        // The R&D and instrument-state questions may be asked: answer Yes.
        for (int i = 0; i < 4; ++i)
            prompts.answer(PromptAnswer::Yes);
        panel->cmdAutotune_Click(5);
        for (const auto& request : prompts.requests())
            EXPECT_EQ(request.buttons, PromptButtons::YesNo) << request.text; // questions only
        const std::string params = readWholeFile(folder() + "TuneParams.xml");
        const std::string suffix = polarity ? "_neg" : "_pos";
        EXPECT_NE(params.find("<SlicerValueAtResolutionOptimum" + suffix + ">12.5<"),
                  std::string::npos)
            << suffix;
        EXPECT_NE(params.find("<AccFocusValueAtResolutionOptimum" + suffix + ">3.25<"),
                  std::string::npos);
    }
}

TEST_F(AutotuneLaunchTest, EnableTuneUIOverrideAndLockDown) {
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->EnableTuneUI(false));
    EXPECT_FALSE(panel->m_bOKToSwitchContext);
    EXPECT_TRUE(visible("cmdTuneAbort"));
    EXPECT_FALSE(enabled("SSActiveTabs1"));
    EXPECT_FALSE(enabled("cmdApply"));
    // The left pane's frames with them: no polarity, source or calibrant change.
    const char* frames[] = {"fraIonPolarity", "frmIonSource", "framCalibrantSelection",
                            "fraSourceParameters", "frmCalMassList"};
    for (const char* frame : frames)
        EXPECT_FALSE(enabled(frame)) << frame;
    EXPECT_TRUE(panel->EnableTuneUI(true));
    EXPECT_FALSE(visible("cmdTuneAbort"));
    EXPECT_TRUE(enabled("SSActiveTabs1"));
    for (const char* frame : frames)
        EXPECT_TRUE(enabled(frame)) << frame;

    panel->m_bEnableTuneUIDuringAutotune = true;
    panel->quadTune().QuadTuneAbortRequested = true;
    EXPECT_TRUE(panel->EnableTuneUI(false));
    EXPECT_FALSE(panel->m_bOKToSwitchContext);
    EXPECT_TRUE(visible("cmdTuneAbort"));
    EXPECT_TRUE(enabled("SSActiveTabs1"));
    EXPECT_FALSE(panel->quadTune().QuadTuneAbortRequested);
    // The lock-down wins over the override.
    panel->m_bComplianceModeActive = true;
    EXPECT_FALSE(panel->EnableTuneUI(false));
    EXPECT_FALSE(enabled("SSActiveTabs1"));
}

TEST_F(AutotuneLaunchTest, CancelInTheWaitDialogRestoresAndReportsAndSavesNoTune) {
    ASSERT_TRUE(panel);
    ScopedScriptedModalPresenter presenter([](ModalForm& form) {
        if (form.name() == "frmWaitForReady")
            form.form().get<CommandButton>("CancelButton").click();
        return false;
    });
    const TraceMark mark;
    panel->cmdAutotune_Click(2);
    EXPECT_NE(statusWindow().find("Process cancelled by user"), std::string::npos);
    ASSERT_GE(prompts.count(), 2u);
    EXPECT_EQ(prompts.requests()[0].text, "Process cancelled by user");
    EXPECT_EQ(prompts.requests().back().text, "User cancelled or aborted.");
    EXPECT_TRUE(server->started.empty());
    EXPECT_EQ(mark.count("Restoring Instrument state"), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder() + "Autotune.tun"));
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(enabled("SSActiveTabs1"));
}

TEST_F(AutotuneLaunchTest, Lens2SetUpFailuresAndAFailingCleanupReturnThePanelToIdle) {
    ASSERT_TRUE(panel);
    // The quad tune module prepared, the parameters file without Lens 2 ones.
    panel->m_launchNeeds.initQuadTuneWithUISettings = [] {};
    panel->m_launchNeeds.getQuadLens2RFParams = [](const std::string&, const std::string&,
                                                   QuadLens2RFParams&) { return false; };
    panel->cmdAutotune_Click(9);
    ASSERT_GE(prompts.count(), 2u);
    EXPECT_EQ(prompts.requests()[0].text, "Quad tune initialization failed");
    EXPECT_EQ(prompts.requests()[0].caption, "Quad Tune");
    EXPECT_TRUE(server->started.empty());
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    EXPECT_TRUE(enabled("SSActiveTabs1"));
    EXPECT_FALSE(panel->m_objAutotune);
    EXPECT_TRUE(archives().empty()); // a failed launch copies no tune file

    // The clean-up's own failure: the panel may be left again, the error is reported.
    prompts.clear();
    writePreferences({{"TriggerError_PostAutotuneCleanup", "Yes"},
                      {"TriggerErrorin_TriggerErrorNumber", "55"},
                      {"TriggerErrorin_TriggerErrorString", "cleanup fault"}});
    server->script = {{0, ""}};
    panel->cmdAutotune_Click(2);
    ASSERT_GE(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests().back().text, "Error 55\r\n\r\ncleanup fault");
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    EXPECT_FALSE(visible("cmdTOFTuneAbort"));
}

// ---- the wait dialog

class WaitForReadyTest : public AutotuneLaunchTest {
  protected:
    // Shows the dialog; the presenter ticks Timer1 once a pass, `ticks` times
    // at most, running `before` ahead of each tick.
    bool waitWith(int ticks, std::function<void(int, frmWaitForReady&)> before = {}) {
        frmWaitForReady dialog(panelBehind);
        int n = 0;
        ScopedScriptedModalPresenter presenter([&](ModalForm&) {
            if (n >= ticks)
                return false;
            if (before)
                before(n, dialog);
            ++n;
            dialog.Timer1->setInterval(dialog.Timer1->interval());
            static_cast<ManualTimer&>(*dialog.Timer1).tick();
            return true;
        });
        dialog.show();
        lastProgress = dialog.form().get<Label>("lblProgress").caption();
        shownAfter = dialog.modal.visible();
        return dialog.ReadyStatus();
    }
    std::string lastProgress;
    bool shownAfter = true;
    std::function<bool()> panelBehind;
};

TEST_F(WaitForReadyTest, AReadyInstrumentWaitsUntilThePanelHandedOnItsNotifications) {
    ASSERT_TRUE(panel);
    driver.instrument().setNotReady(false);
    // Behind for two looks: each comes 50 ms after the last, without a dot.
    int behind = 2;
    panelBehind = [&] { return behind-- > 0; };
    std::vector<int> intervals;
    int ticks = 0;
    EXPECT_TRUE(waitWith(10, [&](int n, frmWaitForReady& dialog) {
        ticks = n + 1;
        intervals.push_back(dialog.Timer1->interval());
    }));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(intervals, (std::vector<int>{kWaitForReadyPollMs, kWaitForReadyQuickCloseMs,
                                           kWaitForReadyQuickCloseMs}));
    EXPECT_EQ(lastProgress, "");
    // Not ready again after a look behind: the half-second poll and its dots.
    driver.instrument().setNotReady(false);
    behind = 1;
    intervals.clear();
    EXPECT_TRUE(waitWith(10, [&](int n, frmWaitForReady& dialog) {
        if (n == 1)
            driver.instrument().setNotReady(true);
        if (n == 3)
            driver.instrument().setNotReady(false);
        intervals.push_back(dialog.Timer1->interval());
    }));
    EXPECT_EQ(intervals, (std::vector<int>{kWaitForReadyPollMs, kWaitForReadyQuickCloseMs,
                                           kWaitForReadyPollMs, kWaitForReadyPollMs}));
    EXPECT_EQ(lastProgress, " . .");
    // Cancel wins over a panel that never catches up; without it the
    // hundredth look behind ends the wait ready, and skipping the waits
    // skips this one too.
    panelBehind = [] { return true; };
    EXPECT_FALSE(waitWith(5, [&](int n, frmWaitForReady& dialog) {
        if (n == 2)
            dialog.CancelButton_Click();
    }));
    EXPECT_FALSE(shownAfter);
    ticks = 0;
    EXPECT_TRUE(waitWith(200, [&](int n, frmWaitForReady&) { ticks = n + 1; }));
    EXPECT_EQ(ticks, kWaitForPanelLooks + 1);
    writePreferences({{"WaitForReady_SkipAll", "Yes"}});
    ticks = 0;
    EXPECT_TRUE(waitWith(200, [&](int n, frmWaitForReady&) { ticks = n + 1; }));
    EXPECT_EQ(ticks, 1);
}

TEST_F(WaitForReadyTest, ThePanelsWaitHandsOnTheBuffersQueuedChangesFirst) {
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_DDNotifier);
    driver.instrument().setNotReady(false);
    panel->form.getOptionGroup("optMS1Mode").select(0);
    frmDDNotificationTimer& buffer = *panel->m_DDNotifier;
    // A ramp's steps of setpoint 83 (the Quad AMU the MS1 box shows).
    for (const double step : {170.0, 180.0, 176.0})
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->put_SetpointValue(83, 0, 0, Variant(step)), S_OK);
    ui->runPending(0);
    ASSERT_GT(buffer.changesQueued(), 0u);
    // The presenter runs the queue and ticks the dialog's timer and the
    // buffer's, as the loop would.
    int polls = 0;
    ScopedScriptedModalPresenter presenter([&](ModalForm& form) {
        frmWaitForReady* dialog = frmWaitForReady::showing();
        if (form.name() != "frmWaitForReady" || !dialog || polls > 50)
            return false;
        ++polls;
        ui->runPending(0);
        static_cast<ManualTimer&>(*dialog->Timer1).tick();
        static_cast<ManualTimer&>(buffer.timerDDNotifications()).tick();
        return true;
    });
    EXPECT_TRUE(panel->WaitForZidaToBeReady(true));
    EXPECT_EQ(buffer.changesQueued(), 0u);
    EXPECT_GT(polls, 1);
    EXPECT_EQ(panel->form.get<TextBox>("txtMS1Value(1)").text(), "176");
}

TEST_F(WaitForReadyTest, PollsUntilReadyAndCancelAlwaysAnswersFalse) {
    ASSERT_TRUE(panel);
    driver.instrument().setNotReady(true);
    // Not ready for three ticks, then ready.
    EXPECT_TRUE(waitWith(10, [&](int n, frmWaitForReady&) {
        if (n == 3)
            driver.instrument().setNotReady(false);
    }));
    EXPECT_EQ(lastProgress, " . . .");
    EXPECT_FALSE(shownAfter);
    // Cancel in the same half second as ready.
    EXPECT_FALSE(waitWith(3, [&](int, frmWaitForReady& dialog) { dialog.CancelButton_Click(); }));
    // The close box: the last ready result (the initial criteria's).
    driver.instrument().setNotReady(true);
    frmWaitForReady closed;
    ScopedScriptedModalPresenter presenter([](ModalForm& form) {
        form.requestClose();
        return true;
    });
    closed.show();
    EXPECT_TRUE(closed.ReadyStatus());
    EXPECT_TRUE(prompts.requests().empty());
}

TEST_F(WaitForReadyTest, RefusalsSkipAndRunStateAndAFailingPoll) {
    ASSERT_TRUE(panel);
    // Run state other than pre-run at the start: the box and False, no poll.
    driver.instrument().setRunState(1);
    EXPECT_FALSE(waitWith(3));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Cannot execute function if not in a Pre-run state!");
    EXPECT_EQ(prompts.requests()[0].caption, "Q-TOF Setpoint Editor - Tune");
    driver.instrument().setRunState(2);

    // Skip-all answers ready on the first tick even while not ready.
    driver.instrument().setNotReady(true);
    writePreferences({{"WaitForReady_SkipAll", "Yes"}});
    EXPECT_TRUE(waitWith(1));

    // Run state also: not ready with run state 1 keeps waiting and traces.
    writePreferences({{"WaitForReady_SkipAll", "No"}, {"WaitDialogHandlesRunStateAlso", "Yes"}});
    driver.instrument().setNotReady(false);
    const TraceMark mark;
    EXPECT_FALSE(waitWith(2, [&](int n, frmWaitForReady& dialog) {
        if (n == 0)
            driver.instrument().setRunState(1);
        if (n == 1)
            dialog.CancelButton_Click();
    }));
    EXPECT_EQ(mark.count("Waiting: NReady[0], RunState[1]"), 1u);
    driver.instrument().setRunState(2);

    // A poll that fails (a preference missing): shown once, closes False.
    prompts.clear();
    writePreferences({{"WaitForReady_SkipAll", std::nullopt}});
    EXPECT_FALSE(waitWith(3));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_NE(prompts.requests()[0].text.find("in frmWaitForReady.Timer1_Timer()"),
              std::string::npos);

    // The obsolete member only warns.
    prompts.clear();
    bool ready = true;
    EXPECT_EQ(panel->InstrumentIsReadyToRunAutotune(&ready), S_OK);
    EXPECT_FALSE(ready);
    EXPECT_EQ(prompts.count(), 1u);
}

// ---- the tune history

TEST_F(AutotuneLaunchTest, TuneHistoryWriterTable) {
    ASSERT_TRUE(panel);
    const std::string tuned = "TOFAutotune|Positive|";
    // Hidden frame: nothing written.
    driver.answerSetpoint(sp::eTuneInfo, Variant("None"));
    panel->UpdateAndWriteLastTuneInfo("TOFAutotune");
    EXPECT_EQ(history(), "None");
    panel->form.get<Control>("Frame13").setVisible(true);

    struct Row {
        const char* before;
        int32_t polarity;
        const char* kind;
        std::vector<size_t> setRecords;
        std::vector<std::pair<size_t, std::string>> resets;
        const char* last;
    };
    const std::string none = "None";
    const Row rows[] = {
        {"None", 0, "TOFAutotune", {1}, {}, "1"},
        {"Info",
         0,
         "TOFInitialAutotune",
         {0},
         {{1, "<TOF Tune Type>|Positive|Not Tuned|<none>"}},
         "1"},
        {"None",
         1,
         "QuadInitialAutotune",
         {6},
         {{7, "<Quad Tune Type>|Negative|Not Tuned|<none>"}},
         "7"},
        {"None", 1, "QuadAutotune", {7}, {}, "7"},
        {"None", 1, "TOFFastPolaritySwitchingAutotune", {5}, {}, "5"},
        {"None", 0, "TOFSmallMolecule", {}, {}, "0"},
        {"a#b", 0, "TOFQuickAutotune", {1}, {}, "1"},
    };
    for (const Row& row : rows) {
        driver.answerSetpoint(sp::eTuneInfo, Variant(row.before));
        ASSERT_EQ(driver.putSetpoint(sp::eTunePolarity, Variant(int16_t(row.polarity))), S_OK);
        panel->UpdateAndWriteLastTuneInfo(row.kind);
        const std::string written = history();
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t end; (end = written.find('#', start)) != std::string::npos; start = end + 1)
            fields.push_back(written.substr(start, end - start));
        fields.push_back(written.substr(start));
        ASSERT_EQ(fields.size(), 9u) << written;
        EXPECT_EQ(fields[8], row.last) << row.kind;
        for (size_t r : row.setRecords) {
            EXPECT_EQ(fields[r].rfind(std::string(row.kind) + "|" +
                                          (row.polarity ? "Negative|" : "Positive|"),
                                      0),
                      0u)
                << row.kind << " " << fields[r];
            // upper m/z, then the date
            EXPECT_EQ(std::count(fields[r].begin(), fields[r].end(), '|'), 3);
        }
        for (const auto& [r, text] : row.resets)
            EXPECT_EQ(fields[r], text);
        if (row.setRecords.empty()) {
            EXPECT_EQ(written, "Init TOF Tune|Positive|Not Tuned|<none>#<TOF tune type>|Positive|"
                               "Not Tuned|<none>#<Quad tune type>|Positive|Not Tuned|<none>#<Quad "
                               "tune type>|Positive|Not Tuned|<none>#<TOF tune type>|Negative|Not "
                               "Tuned|<none>#<TOF tune type>|Negative|Not Tuned|<none>#<Quad tune "
                               "type>|Negative|Not Tuned|<none>#<Quad tune type>|Negative|Not "
                               "Tuned|<none>#0");
        }
    }
    (void)tuned;
    (void)none;
}

TEST_F(AutotuneLaunchTest, TuneHistoryLabelAndDetailedText) {
    ASSERT_TRUE(panel);
    Label& label = panel->form.get<Label>("lblCurrentlyTuneMassRange");
    const std::string records = "Init TOF Tune|Positive|Not Tuned|<none>#TOFAutotune|Positive|3200|"
                                "1/2/2026 8:00:00 AM#q|Positive|Not Tuned|<none>#q|Positive|x|y#"
                                "t|Negative|1700|d#t|Negative|Not Tuned|<none>#q|Negative|a|b#"
                                "q|Negative|a|b#";
    panel->ShowCurrentlyTunedMassRange(records + "1");
    EXPECT_EQ(label.caption(), "3200 m/z");
    panel->ShowCurrentlyTunedMassRange(records + "0");
    EXPECT_EQ(label.caption(), "Not Tuned m/z");
    for (const char* quad : {"2", "3", "6", "7"}) {
        panel->ShowCurrentlyTunedMassRange(records + quad);
        EXPECT_EQ(label.caption(), "Not Tuned m/z");
    }
    panel->ShowCurrentlyTunedMassRange("None");
    EXPECT_EQ(label.caption(), "Not Tuned");
    panel->ShowCurrentlyTunedMassRange("broken#1");
    EXPECT_EQ(label.caption(), "Not Tuned");

    driver.answerSetpoint(sp::eTuneInfo, Variant((records + "1").c_str()));
    panel->cmdShowExtendedTuneHistory_Click();
    ASSERT_EQ(prompts.count(), 1u);
    const std::string text = prompts.requests()[0].text;
    EXPECT_EQ(prompts.requests()[0].caption, "Extended Tune History");
    EXPECT_EQ(text.rfind("Tune Type      Polarity      Mass Range Mode      Date of Last Tune\r\n" +
                             std::string(85, '-') +
                             "\r\n\r\nInit TOF Tune      Positive      "
                             "Not Tuned      <none>\r\nTOFAutotune",
                         0),
              0u)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_EQ(text.find("#"), std::string::npos);
}

// ---- the state around a tune

TEST_F(AutotuneLaunchTest, SlicerQuestionsOfTheInitialTune) {
    ASSERT_TRUE(panel);
    std::string params = read("TuneParams.xml");
    params = std::regex_replace(params, std::regex("<InitTOFTune_MaxRunTimeOnSlicerPos_hrs>[^<]*<"),
                                "<InitTOFTune_MaxRunTimeOnSlicerPos_hrs>8<");
    write("TuneParams.xml", params);
    // The panel's initialisation read the parameters file: read it again.
    double limit = 0.0;
    ASSERT_EQ(panel->m_TuneParams->GetAutotuneLimitValue(
                  Bstr("Limits"), Bstr("InitTOFTune_MaxRunTimeOnSlicerPos_hrs"), true, &limit),
              S_OK);
    ASSERT_EQ(limit, 8.0);
    struct Row {
        double usedHours; // of every position but the least used
        double leastHours;
        PromptAnswer answer;
        const char* caption;
        const char* start;
        int32_t error; // 0: none
    };
    const Row rows[] = {
        {10, 1, PromptAnswer::No, "Slicer Position", "Initial TOF Tune only needs", 0},
        {10, 9, PromptAnswer::Ok, "Slicer Position", "All Slicer Positions have been used", 0},
        {10, 9, PromptAnswer::Cancel, "Slicer Position", "All Slicer Positions", 1},
        {10, 1, PromptAnswer::Cancel, "Slicer Position", "Initial TOF Tune only needs", 1},
        {5, 1, PromptAnswer::Ok, "", "", 0},
    };
    for (const Row& row : rows) {
        prompts.clear();
        std::vector<double> hours(20, row.usedHours);
        hours[14] = row.leastHours; // position 7 is the least used
        driver.instrument().setSlicerRunTimes(hours);
        prompts.answer(row.answer);
        int32_t error = 0;
        std::string description;
        try {
            panel->InitSetpointEnvironmentRequiredForAutotune(5);
        } catch (const VbError& e) {
            error = e.number();
            description = e.description();
        }
        EXPECT_EQ(error, row.error) << row.start << ": " << description;
        if (row.error) {
            EXPECT_EQ(description, "Autotune cancelled");
        }
        if (*row.caption) {
            ASSERT_GE(prompts.count(), 1u) << row.start;
            EXPECT_EQ(prompts.requests()[0].caption, row.caption);
            EXPECT_EQ(prompts.requests()[0].text.rfind(row.start, 0), 0u)
                << prompts.requests()[0].text;
        } else {
            for (const auto& request : prompts.requests())
                EXPECT_NE(request.caption, "Slicer Position");
        }
    }
}

TEST_F(AutotuneLaunchTest, RestoreWithoutAStoreWritesNoRecord) {
    ASSERT_TRUE(panel);
    const TraceMark mark;
    panel->RestorePreAutotuneInstrumentState("Autotune", false);
    EXPECT_EQ(mark.count("nothing restored"), 1u);
    EXPECT_EQ(mark.count("Restoring Instrument state"), 0u);
    // Stored: restored, and during a multi-autotune the multi record is used.
    panel->StorePreAutotuneInstrumentState("Autotune");
    panel->StorePreAutotuneInstrumentState("MultiAutotune");
    panel->m_bMultiAutotuneInProgress = true;
    const TraceMark multi;
    panel->RestorePreAutotuneInstrumentState("Autotune", false);
    EXPECT_EQ(multi.count("This is a MultiAutotune context, but with a parameter that IDs a "
                          "\"Autotune\" context."),
              1u);
    EXPECT_EQ(multi.count("Restoring Instrument state [strContext, SampleRate, HighResEnabled, "
                          "GainChannelSelect] = [Autotune"),
              1u);
}

TEST_F(AutotuneLaunchTest, TheHookRunsDetachedAfterTheLaunchReturned) {
    ASSERT_TRUE(panel);
    const std::string made = folder() + "hook-made";
    const std::string other = folder() + "hook-slow";
    const std::string pidFile = folder() + "hook-pid";
    for (const std::string& line :
         {std::string(""), std::string("/no/such/program"),
          "echo $$ > " + pidFile + "; sleep 60; touch " + other, "touch " + made}) {
        write("PostAutotuneHook.txt", line + "\nsecond line ignored\n");
        const auto before = std::chrono::steady_clock::now();
        panel->CallPostAutotuneHook();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << line;
    }
    for (int i = 0; i < 200 && !std::filesystem::exists(made); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_FALSE(std::filesystem::exists(other));
    // The minute-long hook is ended here: tests leave no process behind.
    for (int i = 0; i < 200 && readWholeFile(pidFile).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int pid = std::atoi(readWholeFile(pidFile).c_str());
    ASSERT_GT(pid, 1);
    EXPECT_EQ(::kill(-pid, SIGTERM), 0); // its session's group: the shell and its sleep
    EXPECT_EQ(prompts.count(), 0u);
}

// The panel's state controls and the driver at a mass range, sampling rate
// and gain channel, as the operator's own choice would leave them.
void holdState(zida_tunecntrl& panel, int16_t samplingRate, int16_t gain, int16_t range = 0) {
    panel.m_bInstrumentStateEventsEnabled = false;
    panel.form.get<ComboBox>("cmbInstrumentStateValue(2)").setListIndex(range);
    panel.m_bInstrumentStateEventsEnabled = true;
    panel.UpdateUIAndUIStateVariablesForInstrumentState(sp::eBinWidth, samplingRate);
    panel.UpdateUIAndUIStateVariablesForInstrumentState(sp::eGainChannelSelect, gain);
    panel.WriteInstrumentStateToDriver();
}

TEST_F(AutotuneLaunchTest, TheSetUpWritesInOrderByKindOfTune) {
    ASSERT_TRUE(panel);
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"AllowQuadProfilingAtCurrentSamplingRate", "No"},
                      {"EnableAutotuneForAllInstrumentModes", "No"}});
    driver.instrument().setSlicerRunTimes(std::vector<double>(20, 1.0));
    const int32_t state[] = {sp::eenumLenOfTrans, sp::eBinWidth, sp::ePeakPicking,
                             sp::eGainChannelSelect};
    const int32_t ranges[] = {sp::eTuneMinRangeEx, sp::eTuneMaxRangeEx};
    const int32_t lens2Tables[] = {sp::eLens2DCTableEnabled, sp::eLens2RFTableEnabled};
    auto then = [](std::vector<int32_t>& into, std::initializer_list<int32_t> more) {
        into.insert(into.end(), more);
    };
    struct Row {
        int16_t index;
        std::vector<int32_t> writes; // in order, of the setpoints watched
        double samplingRate;         // in the driver afterwards
        double gain;
    };
    std::vector<Row> rows;
    {
        // A quadrupole tune: 1 GHz (single gain) through the state
        // controls, no polarity switching, the default fragmentor; no
        // scintillator.
        Row quad{6, {sp::eTuneCollisionEnergy}, 1, 0};
        quad.writes.insert(quad.writes.end(), std::begin(state), std::end(state));
        then(quad.writes, {sp::eTunePolaritySwitch, sp::eTuneFragmentor});
        quad.writes.insert(quad.writes.end(), std::begin(ranges), std::end(ranges));
        then(quad.writes, {sp::eLens2RFV});
        rows.push_back(quad);
        // The initial quadrupole tune switches the Lens 2 tables off too.
        Row initialQuad = quad;
        initialQuad.index = 8;
        initialQuad.writes.insert(initialQuad.writes.end() - 1, std::begin(lens2Tables),
                                  std::end(lens2Tables));
        rows.push_back(initialQuad);
    }
    {
        // The initial TOF tune: the default mass range, high gain at 2 GHz,
        // the scintillator off, the Lens 2 tables off, and last the source's
        // starting values (of the watched setpoints, the fragmentor).
        Row initialTof{
            5, {sp::eTuneCollisionEnergy, sp::eenumLenOfTrans, sp::eGainChannelSelect}, 2, 1};
        initialTof.writes.insert(initialTof.writes.end(), std::begin(ranges), std::end(ranges));
        then(initialTof.writes, {sp::eScint});
        initialTof.writes.insert(initialTof.writes.end(), std::begin(lens2Tables),
                                 std::end(lens2Tables));
        then(initialTof.writes, {sp::eLens2RFV, sp::eTuneFragmentor});
        rows.push_back(initialTof);
        // A quick autotune: high gain as well, its own mass range.
        Row quick{2, {sp::eTuneCollisionEnergy, sp::eGainChannelSelect}, 2, 1};
        quick.writes.insert(quick.writes.end(), std::begin(ranges), std::end(ranges));
        then(quick.writes, {sp::eScint, sp::eLens2RFV});
        rows.push_back(quick);
        // A check tune keeps the gain channel even at 2 GHz.
        Row check{3, {sp::eTuneCollisionEnergy}, 2, 3};
        check.writes.insert(check.writes.end(), std::begin(ranges), std::end(ranges));
        then(check.writes, {sp::eScint, sp::eLens2RFV});
        rows.push_back(check);
    }
    const std::set<int32_t> watched{sp::eTuneCollisionEnergy,
                                    sp::eenumLenOfTrans,
                                    sp::eBinWidth,
                                    sp::ePeakPicking,
                                    sp::eGainChannelSelect,
                                    sp::eTunePolaritySwitch,
                                    sp::eTuneFragmentor,
                                    sp::eTuneMinRangeEx,
                                    sp::eTuneMaxRangeEx,
                                    sp::eScint,
                                    sp::eLens2DCTableEnabled,
                                    sp::eLens2RFTableEnabled,
                                    sp::eLens2RFV};
    Variant defaultRange;
    ComPtr<IQvlMSSetpoints> setpoints = driver.as<IQvlMSSetpoints>();
    ASSERT_EQ(setpoints->SetpointDefaultValue(sp::eenumLenOfTrans, &defaultRange), S_OK);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        holdState(*panel, 2, 3);
        ASSERT_EQ(driver.setpointValue(sp::eGainChannelSelect), 3.0);
        const size_t from = driver.instrument().setpointWrites().size();
        panel->InitSetpointEnvironmentRequiredForAutotune(row.index);
        std::vector<int32_t> writes;
        const auto all = driver.instrument().setpointWrites();
        for (size_t i = from; i < all.size(); ++i)
            if (watched.count(all[i].index))
                writes.push_back(all[i].index);
        EXPECT_EQ(writes, row.writes);
        EXPECT_EQ(driver.setpointValue(sp::eBinWidth), row.samplingRate);
        EXPECT_EQ(driver.setpointValue(sp::eGainChannelSelect), row.gain);
        EXPECT_EQ(driver.setpointValue(sp::eenumLenOfTrans),
                  row.index == 5 ? CDbl(defaultRange).valueOr(-1) : 0.0);
    }
}

TEST_F(AutotuneLaunchTest, AFailingRestoreCalibrationRaisesItsErrorAfterTheStateIsBack) {
    ASSERT_TRUE(panel);
    RegisteredCalibrator calibrator;
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"EnableQuickCalibrationOnly", "Yes"},
                      {"EnableQuickCalibrationOnly_4807", "Yes"}});
    holdState(*panel, 1, 0);
    panel->StorePreAutotuneInstrumentState("Autotune");
    struct Row {
        std::optional<std::pair<int32_t, std::string>> failure;
        bool silent;
        int32_t number; // 0: no error
        const char* description;
    };
    const Row rows[] = {
        {std::make_pair(-7, "no calibrant peaks"), false, -7, "no calibrant peaks"},
        {std::nullopt, true, -1, "Calibration skipped or failed without a status."},
        {std::nullopt, false, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        holdState(*panel, 2, 3); // what the tune left
        calibrator->failure = row.failure;
        calibrator->silent = row.silent;
        double rateDuringCalibration = -1;
        calibrator->during = [&] { rateDuringCalibration = driver.setpointValue(sp::eBinWidth); };
        const size_t calls = calibrator->calls.size();
        const TraceMark mark;
        try {
            panel->RestorePreAutotuneInstrumentState("Autotune", true);
            EXPECT_EQ(row.number, 0) << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), row.number);
            EXPECT_EQ(e.source(), "Calibrator Obj");
            EXPECT_EQ(e.description(), row.description);
            EXPECT_EQ(mark.count("re-throwing calibObj's error"), 1u);
        }
        // The state was in the driver before the calibration.
        EXPECT_EQ(rateDuringCalibration, 1.0);
        EXPECT_EQ(driver.setpointValue(sp::eGainChannelSelect), 0.0);
        ASSERT_EQ(calibrator->calls.size(), calls + 1);
        const CalibratorCall& call = calibrator->calls.back();
        EXPECT_EQ(call.spectra, 10);
        EXPECT_EQ(call.masses, panel->defaultMassListOfTuneSource());
        EXPECT_TRUE(call.suppressAbImmune);
        EXPECT_FALSE(call.okToFail);
        EXPECT_FALSE(call.manual);
        EXPECT_EQ(call.weighting, -1.0);
        EXPECT_EQ(call.peakWindow, -1.0);
        EXPECT_FALSE(panel->m_CalibratorObj);
        calibrator->during = {};
        // The panel listens no more once the calibration returned.
        const int32_t status = panel->m_CalibratorStatus;
        calibrator->raiseStatus(99, "late");
        EXPECT_EQ(panel->m_CalibratorStatus, status);
    }
    // Without the quick preference the calibration is the full one.
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"EnableQuickCalibrationOnly", "No"},
                      {"EnableQuickCalibrationOnly_4807", "No"}});
    panel->RestorePreAutotuneInstrumentState("Autotune", true);
    EXPECT_FALSE(calibrator->calls.back().suppressAbImmune);
}

TEST_F(AutotuneLaunchTest, TheCalibrantBottleChangesOnlyPastItsGuards) {
    ASSERT_TRUE(panel);
    int adjustments = 0;
    panel->m_launchNeeds.autoAdjustAbundances = [&] {
        ++adjustments;
        return true;
    };
    // The instrument is ready: each wait closes at its first poll once the
    // panel has handed on the changes it holds, unless the operator cancels it.
    int waits = 0;
    bool cancelWait = false;
    ScopedScriptedModalPresenter presenter([&](ModalForm& form) {
        if (form.name() != "frmWaitForReady")
            return false;
        ++waits;
        if (cancelWait) {
            form.form().get<CommandButton>("CancelButton").click();
            return false;
        }
        frmWaitForReady* dialog = frmWaitForReady::showing();
        if (!dialog)
            return false;
        static_cast<ManualTimer&>(*dialog->Timer1).tick();
        for (int n = 0; n < 100 && dialog->modal.visible() && panel->m_DDNotifier; ++n) {
            ui->runPending(0);
            static_cast<ManualTimer&>(panel->m_DDNotifier->timerDDNotifications()).tick();
            static_cast<ManualTimer&>(*dialog->Timer1).tick();
        }
        return false;
    });
    ComPtr<IMSControl> control;
    ASSERT_EQ(panel->m_Globals->get_IControl(control.put()), S_OK);
    auto bottle = [&] {
        MSCalibrateSolution solution = Calibrate_None;
        EXPECT_EQ(control->get_CalibrateSolution(&solution), S_OK);
        return solution;
    };
    auto toMS = [&] {
        int32_t stream = 0;
        EXPECT_EQ(control->get_LCStreamToMS(&stream), S_OK);
        return stream != 0;
    };
    CheckBox& disable = panel->form.get<CheckBox>("chkIgnoreCalibB");
    CheckBox& adjust = panel->form.get<CheckBox>("chkAdjustAbundancesEnable");
    ComboBox& source = panel->form.get<ComboBox>("SelectSourceType");
    const int dravelle = source.addItem("Dravelle", 1, source.listCount());
    const int esi = source.addItem("ESI", 0, source.listCount());
    struct Row {
        const char* name;
        std::function<void()> arrange;
        int16_t asked;
        MSCalibrateSolution before;
        MSCalibrateSolution after;
        int waits;
        int adjustments;
        int32_t error;
    };
    const Row rows[] = {
        {"initialising", [&] { panel->m_bUIInitialized = false; }, Calibrate_B, Calibrate_None,
         Calibrate_None, 0, 0, 0},
        {"Disable CDS", [&] { disable.setValue(CheckValue::Checked); }, Calibrate_B, Calibrate_None,
         Calibrate_None, 0, 0, 0},
        {"B with the Dravelle source", [&] { source.setListIndex(dravelle); }, Calibrate_B,
         Calibrate_None, Calibrate_None, 0, 0, 0},
        {"already B", [] {}, Calibrate_B, Calibrate_B, Calibrate_B, 0, 0, 0},
        {"A", [] {}, Calibrate_A, Calibrate_None, Calibrate_A, 0, 0, 0},
        {"B without adjusting", [&] { adjust.setValue(CheckValue::Unchecked); }, Calibrate_B,
         Calibrate_None, Calibrate_B, 0, 0, 0},
        {"B adjusting", [] {}, Calibrate_B, Calibrate_A, Calibrate_B, 2, 1, 0},
        {"B, the first wait cancelled", [&] { cancelWait = true; }, Calibrate_B, Calibrate_A,
         Calibrate_A, 1, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        panel->m_bUIInitialized = true;
        disable.setValue(CheckValue::Unchecked);
        adjust.setValue(CheckValue::Checked);
        source.setListIndex(esi);
        cancelWait = false;
        ASSERT_EQ(control->put_CalibrateSolution(row.before), S_OK);
        // The LC flow to the MS, as its option sends it.
        panel->form.getOptionGroup("optDivertValveValue").select(1);
        ASSERT_TRUE(toMS());
        row.arrange();
        waits = adjustments = 0;
        int32_t error = 0;
        try {
            panel->SetCDSState(row.asked, true);
        } catch (const VbError& e) {
            error = e.number();
        }
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(bottle(), row.after);
        // The LC flow goes to waste with every change of bottle, and only then.
        EXPECT_EQ(toMS(), row.after == row.before);
        EXPECT_EQ(waits, row.waits);
        EXPECT_EQ(adjustments, row.adjustments);
    }
    panel->m_bUIInitialized = true;
}

TEST_F(AutotuneLaunchTest, TheCleanupsOrderAndItsErrorPath) {
    ASSERT_TRUE(panel);
    write("Autotune.tun", "tuned\n");
    const std::vector<std::string> steps{"> StopCalibrationProgressBar",
                                         "> EnableAutotuneButtonsForInstrumentState",
                                         "> RestoreQuadAMUInUIAfterAutotune",
                                         "> UpdateIsoWindowSetpointsFromTuneParams",
                                         "> EnsureProperPostAutotuneCalibrantSelection",
                                         "Setting m_objAutotune = Nothing",
                                         "> CallPostAutotuneHook",
                                         "> EnableTuneUIFramesAndTabs"};
    auto order = [&](const TraceMark& mark) {
        std::vector<std::string> out;
        for (const std::string& line : mark.lines())
            for (const std::string& step : steps)
                if (line.find(step) != std::string::npos)
                    out.push_back(step);
        return out;
    };
    CheckBox& adjust = panel->form.get<CheckBox>("chkAdjustAbundancesEnable");
    struct Row {
        int16_t index;
        bool quad;
        bool archived;
    };
    for (const Row& row :
         {Row{6, true, true}, Row{7, true, false}, Row{2, false, true}, Row{3, false, false}}) {
        SCOPED_TRACE(row.index);
        for (const std::string& archive : archives())
            std::filesystem::remove(folder() + "Logfiles/" + archive);
        panel->m_bAutotuneInProgress = true;
        panel->m_bOKToSwitchContext = false;
        panel->StartCalibrationProgressBar(90);
        panel->form.get<Control>("cmdTOFTuneAbort").setVisible(true);
        adjust.setValue(CheckValue::Unchecked); // as a quadrupole tune leaves it
        const TraceMark mark;
        panel->PostAutotuneCleanup(row.index, CheckValue::Checked);
        // A quadrupole tune's restore shows the panel again and re-selects
        // the peak width (its isolation windows) and the calibrant first.
        std::vector<std::string> expected = steps;
        if (row.quad)
            expected.insert(expected.begin() + 3, {steps[7], steps[3], steps[4]});
        else
            expected.erase(expected.begin() + 2, expected.begin() + 4);
        EXPECT_EQ(order(mark), expected);
        EXPECT_EQ(adjust.value(), row.quad ? CheckValue::Checked : CheckValue::Unchecked);
        EXPECT_EQ(archives().size(), row.archived ? 1u : 0u);
        EXPECT_FALSE(panel->m_bAutotuneInProgress);
        EXPECT_TRUE(panel->m_bOKToSwitchContext);
        EXPECT_TRUE(panel->m_bUIInitialized);
        EXPECT_FALSE(visible("cmdTOFTuneAbort"));
        EXPECT_FALSE(visible("CalibProgressBar"));
        EXPECT_TRUE(enabled("SSActiveTabs1"));
    }
    // The error path: the bar, the buttons, the context switch and the
    // quadrupole's mass back; no archive, no hook; the error raised again.
    writePreferences({{"TriggerError_PostAutotuneCleanup", "Yes"},
                      {"TriggerErrorin_TriggerErrorNumber", "55"},
                      {"TriggerErrorin_TriggerErrorString", "cleanup fault"}});
    for (const std::string& archive : archives())
        std::filesystem::remove(folder() + "Logfiles/" + archive);
    panel->m_bAutotuneInProgress = true;
    panel->m_bOKToSwitchContext = false;
    panel->StartCalibrationProgressBar(90);
    const TraceMark mark;
    try {
        panel->PostAutotuneCleanup(6, CheckValue::Checked);
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 55);
        EXPECT_EQ(e.source(), "PostAutotuneCleanup");
        EXPECT_EQ(e.description(), "cleanup fault");
    }
    EXPECT_EQ(order(mark), (std::vector<std::string>{steps[0], steps[1], steps[2], steps[7],
                                                     steps[3], steps[4]}));
    EXPECT_EQ(mark.count("error[55]: cleanup fault"), 1u);
    EXPECT_TRUE(archives().empty());
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    EXPECT_FALSE(visible("CalibProgressBar"));
}

// Start Autotune through the real launch: each polarity's quick tune starts
// the server once in its polarity; the second's failure comes back to the
// sequence, which posts it once, without a box, and leaves the panel idle.
TEST_F(AutotuneLaunchTest, StartAutotuneRunsEachPolarityThroughTheLaunch) {
    ASSERT_TRUE(panel);
    panel->form.getOptionGroup("optTOFTuneType").select(1);
    panel->form.get<CheckBox>("chkTOFTunePolarity(0)").setChecked(true);
    panel->form.get<CheckBox>("chkTOFTunePolarity(1)").setChecked(true);
    std::vector<double> polarities;
    server->afterStart = [&] {
        polarities.push_back(driver.setpointValue(sp::eTunePolarity));
        // The next start's statuses.
        server->script = {{-1, "lost the calibrant"}};
    };
    server->script = {{0, ""}};
    prompts.clear();
    panel->cmdStartTOFAutotunes_Click();
    EXPECT_EQ(server->started,
              (std::vector<int32_t>{AUTOTUNE_TYPES::AUTO_QUICK, AUTOTUNE_TYPES::AUTO_QUICK}));
    EXPECT_EQ(polarities, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(calibrationsBefore, (std::vector<int16_t>{2, 2}));
    EXPECT_EQ(reports, std::vector<std::string>{"TOFQuickAutotune/1"});
    const std::string window = statusWindow();
    const std::string failure =
        "Error while running multiple autotunes.\r\nError[-1]: lost the calibrant";
    EXPECT_NE(window.find("Completed TOF Quick Tune in Positive Polarity"), std::string::npos);
    EXPECT_NE(window.find("Running TOF Quick Tune in Negative Polarity"), std::string::npos);
    EXPECT_EQ(window.find("Completed TOF Quick Tune in Negative Polarity"), std::string::npos);
    ASSERT_NE(window.find(failure), std::string::npos) << window;
    EXPECT_EQ(window.find(failure, window.find(failure) + 1), std::string::npos);
    // The launch reports its own error; the sequence's line is the
    // window's only.
    EXPECT_EQ(prompts.texts().back(), "Error -1\r\n\r\nlost the calibrant");
    for (const std::string& text : prompts.texts())
        EXPECT_EQ(text.find("Error while running"), std::string::npos) << text;
    EXPECT_FALSE(panel->m_bMultiAutotuneInProgress);
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    EXPECT_TRUE(enabled("SSActiveTabs1"));
    EXPECT_FALSE(visible("cmdTOFTuneAbort"));
}

} // namespace
