// The Quad sub-tab's actions over the simulated driver with a recording
// quadrupole tune module and a scripted autotune server (its statuses raised
// from a thread of its own and posted to the panel's queue): the sampling
// rate rule of Profile, the repeated profile until Abort, the calibration
// warning asked once, the module's preparation, and the Quad AMU
// optimisation's final statuses and its two endings without a run.
#include <thread>

#include "QuadTune.h"
#include "describedSetpoints.h"
#include "modalForm.h"
#include "quadTab/quadActions.h"
#include "quadTuneTypes.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace quadActionsTest {

namespace sp = SetpointIndexes;

constexpr int32_t kQuadAMU = 83;

Variant reals(std::vector<double> values) {
    SafeArray array(VT_R8, {{static_cast<uint32_t>(values.size()), 0}});
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
        array.putElement(std::span<const int32_t>(&i, 1), Variant(values[i]));
    return Variant(std::move(array));
}

// The module as the buttons call it: each call by name; a hook runs in
// each profile (the operator's Abort).
class RecordingQuadTune : public QuadTuneActions {
  public:
    std::vector<std::string> calls;
    std::function<void(size_t)> duringProfile;
    const QuadTuneUIControls* lastControls = nullptr;
    QuadTuneUIControls controls;
    std::string peakWidth, source, polarity;
    ComPtr<_ZIDATuneSpecCtl> display;

    void InitializeQuadTune(bool bManual, ComPtr<_ZIDATuneSpecCtl> spec,
                            const QuadTuneUIControls& given, const std::string& width,
                            const std::string& listType, const std::string& polarityText) override {
        calls.push_back(std::string("InitializeQuadTune(") + (bManual ? "True" : "False") + ")");
        display = std::move(spec);
        controls = given;
        peakWidth = width;
        source = listType;
        polarity = polarityText;
    }
    void DoProfileScans(const ProfileParams& params) override {
        calls.push_back("DoProfileScans(" + CStr(params.mz1) + "," + CStr(params.mz2) + ")");
        if (duringProfile)
            duringProfile(calls.size());
    }
    void CalibrateMassAxis(ProfileParams&, int32_t index) override {
        calls.push_back("CalibrateMassAxis(" + std::to_string(index) + ")");
    }
    void CalibratePeakWidth(ProfileParams&, int32_t index) override {
        calls.push_back("CalibratePeakWidth(" + std::to_string(index) + ")");
    }
    bool abortRequested() const override { return abort; }
    void setAbortRequested(bool requested) override { abort = requested; }
    bool abort = false;
};

// The autotune server: StartAutotune raises the script's statuses from a
// thread of its own and returns; a hook runs after it.
class ScriptedAutotune : public ComObjectRoot, public _IAutotune, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IAutotune>, ComInterface<IDispatch, _IAutotune>,
                                     ComInterface<IConnectionPointContainer>>;
    std::vector<std::pair<int32_t, std::string>> script;
    std::vector<int32_t> started;
    std::function<void()> afterStart;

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
    HRESULT SetLens2Info(QuadLens2RFParams*, typeLens2TuneResult*, bool*, bool*) override {
        return S_OK;
    }
    HRESULT GetLens2Results(typeLens2TuneResult*, bool*) override { return S_OK; }
    HRESULT GetMaxResolutionSetpointValues(double*, double*, bool*) override { return S_OK; }
    HRESULT AutotuneTestInterface_Initialize(int32_t*, bool*) override { return S_OK; }
    HRESULT AutotuneTestInterface_ShowUI() override { return S_OK; }
    HRESULT AutotuneTestInterface_GetInstrumentState(Bstr*) override { return S_OK; }
    HRESULT AutotuneTestInterface_WaitForInstrumentReadyState(Bstr*) override { return S_OK; }
    HRESULT AutotuneTestInterface_CheckAbundance() override { return S_OK; }
    HRESULT AutotuneTestInterface_CloseAutotune() override { return S_OK; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_);
    }

  private:
    ConnectionPoint<__IAutotune> events_{static_cast<_IAutotune&>(*this), objectLock()};
};

class QuadActionsTest : public TunePanelTest {
  protected:
    QuadActionsTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                          {"EnableTuneUIDuringAutotune", "No"},
                          {"WaitForReady_SkipAll", "No"},
                          {"newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", "No"},
                          {"AllowQuadProfilingAtCurrentSamplingRate", "No"}});
        panel = createPanel();
        if (!panel)
            return;
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        for (int32_t index : {80, 81, 78, 79}) {
            DescribedSetpoints::Descriptor& d = (*described)[index];
            d.type = 1028;
            d.min = -100;
            d.max = 100;
            d.defaultValue = reals({5, 5, 5});
            d.toggle = false;
            d.value = reals({1, 2, 3});
        }
        DescribedSetpoints::Descriptor& amu = (*described)[kQuadAMU];
        amu.type = 4;
        amu.min = 0;
        amu.max = 2000;
        amu.defaultValue = Variant(150.0);
        amu.toggle = false;
        (*described)[138].value = reals({0.3, 0, 0});
        (*described)[139].value = reals({0, 1.23, 1});
        (*described)[140].value = Variant(0.0);
        EXPECT_EQ(driver.as<IMSControl>()->put_ViewContext(ViewContext_Tune), S_OK);
        panel->form.getOptionGroup("optIonPolarity").select(0);
        ComboBox& source = combo("SelectSourceType");
        source.addItem("ESI", 0, -1);
        source.setListIndex(0);
        for (const char* width : {"Narrow", "Medium", "Wide"})
            combo("cmbSelectPeakWidth").addItem(width);
        for (const auto& [name, items] :
             {std::pair<const char*, std::vector<const char*>>{"cmbProfileAverages", {"1", "2"}},
              {"cmbProfileTransients", {"1000", "5000"}},
              {"cmbProfileNumSteps", {"10", "20"}}}) {
            for (const char* item : items)
                combo(name).addItem(item);
            combo(name).setListIndex(1);
        }
        profile("322.0", "622.0");
        panel->form.get<CheckBox>("chkEnableAutotuneForAllSources").setValue(CheckValue::Checked);
        panel->setQuadTuneActions(module);
        prompts.clear();
    }
    ComboBox& combo(const char* name) { return panel->form.get<ComboBox>(name); }
    TextBox& box(const std::string& name) { return panel->form.get<TextBox>(name); }
    void profile(const std::string& mz1, const std::string& mz2) {
        for (const auto& [name, text] : {std::pair{"cmbMZ1", mz1}, std::pair{"cmbMZ2", mz2}}) {
            combo(name).clear();
            combo(name).addItem(text);
            combo(name).setListIndex(0);
        }
        combo("cmbSelectPeakWidth").setListIndex(1);
        box("txtMS1Value(11)").setText("20");
        for (int element = 4; element <= 7; ++element)
            box("txtMS1Value(" + std::to_string(element) + ")").setText(std::to_string(element));
    }
    void click(const char* name) { panel->form.get<CommandButton>(name).Click(); }
    void samplingRate(int16_t rate) {
        EXPECT_EQ(driver.putSetpoint(sp::eBinWidth, Variant(rate)), S_OK);
    }
    std::string statusWindow() { return box("txtAutotuneStatus").text(); }
    bool locked() {
        return panel->form.get<Control>("cmdTuneAbort").visible() || !panel->m_bOKToSwitchContext;
    }
    std::vector<std::string> moduleWork() {
        std::vector<std::string> out;
        for (const std::string& call : module->calls)
            if (call.rfind("InitializeQuadTune", 0) != 0)
                out.push_back(call);
        return out;
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ComPtr<DescribedSetpoints> described;
    std::shared_ptr<RecordingQuadTune> module = std::make_shared<RecordingQuadTune>();
    ComPtr<ScriptedAutotune> server = makeComObject<ScriptedAutotune>();
    ScopedClassRegistration serverClass{
        ClassInfo{CLSID_IAutotune, kProgId_IAutotune, "", "scripted autotune", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(
            ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<_IAutotune*>(server.get())))))};
};

const std::string kOneGHz = "The Profile function can only be used in 1GHz mode.\r\n"
                            "Please switch to 1GHz mode to perform a Profile.";

TEST_F(QuadActionsTest, ProfileKeepsToOneGHzOnlyWhenThePreferenceIsExactlyNo) {
    ASSERT_TRUE(panel);
    struct Case {
        const char* preference;
        int16_t rate;
        bool refused;
    };
    for (const Case& c :
         {Case{"No", 2, true}, Case{"No", 1, false}, Case{"no", 2, false}, Case{"Yes", 2, false}}) {
        SCOPED_TRACE(std::string(c.preference) + " at rate " + std::to_string(c.rate));
        writePreferences({{"AllowQuadProfilingAtCurrentSamplingRate", c.preference},
                          {"EnableTuneUIDuringAutotune", "No"}});
        samplingRate(c.rate);
        module->calls.clear();
        prompts.clear();
        click("cmdProfile");
        if (c.refused) {
            EXPECT_EQ(prompts.texts(), std::vector<std::string>{kOneGHz});
            EXPECT_EQ(prompts.requests()[0].caption, "");
            EXPECT_TRUE(module->calls.empty());
        } else {
            EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
            EXPECT_EQ(module->calls, (std::vector<std::string>{"InitializeQuadTune(True)",
                                                               "DoProfileScans(322,622)"}));
        }
        EXPECT_FALSE(locked());
    }
    // The rule is Profile's own: at 2 GHz with "No" the others run.
    writePreferences({{"AllowQuadProfilingAtCurrentSamplingRate", "No"}});
    samplingRate(2);
    module->calls.clear();
    module->duringProfile = [this](size_t) { click("cmdTuneAbort"); };
    click("cmdContinuousProfile");
    prompts.answer(PromptAnswer::Yes);
    click("cmdCalibrateMassAxis");
    EXPECT_EQ(moduleWork(),
              (std::vector<std::string>{"DoProfileScans(322,622)", "CalibrateMassAxis(1)"}));
}

TEST_F(QuadActionsTest, APreferencesFileWithoutTheRuleEndsInTheProfileErrorBox) {
    ASSERT_TRUE(panel);
    writePreferences({{"AllowQuadProfilingAtCurrentSamplingRate", std::nullopt}});
    click("cmdProfile");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].caption, "Profile Error");
    EXPECT_NE(prompts.texts()[0].find("AllowQuadProfilingAtCurrentSamplingRate"), std::string::npos)
        << prompts.texts()[0];
    EXPECT_TRUE(module->calls.empty());
    EXPECT_FALSE(locked());
}

TEST_F(QuadActionsTest, TheModuleIsPreparedWithTheSixBoxesAndNoStatusWindow) {
    ASSERT_TRUE(panel);
    samplingRate(1);
    click("cmdProfile");
    ASSERT_FALSE(module->calls.empty());
    EXPECT_EQ(module->controls.widthGain, &box("txtMS1Value(4)"));
    EXPECT_EQ(module->controls.widthOffset, &box("txtMS1Value(5)"));
    EXPECT_EQ(module->controls.massGain, &box("txtMS1Value(6)"));
    EXPECT_EQ(module->controls.massOffset, &box("txtMS1Value(7)"));
    EXPECT_EQ(module->controls.step, &box("txtMS1Value(12)"));
    EXPECT_EQ(module->controls.window, &box("txtMS1Value(11)"));
    EXPECT_EQ(module->controls.status, nullptr);
    EXPECT_EQ(module->peakWidth, "Medium");
    EXPECT_EQ(module->polarity, "Positive");
    EXPECT_EQ(module->display.get(), static_cast<_ZIDATuneSpecCtl*>(display.get()));
    // The autotunes' preparation hands the status window too.
    panel->InitQuadTuneWithUISettings(false);
    EXPECT_EQ(module->calls.back(), "InitializeQuadTune(False)");
    EXPECT_EQ(module->controls.status, &box("txtAutotuneStatus"));
}

TEST_F(QuadActionsTest, TheCalibrationWarningIsAskedOnceAndTheWindowsCopiedAfterANo) {
    ASSERT_TRUE(panel);
    const std::string warning =
        "Prior to running Cal Mass Axis, the TOF must be tuned and calibrated, \r\n"
        "and there must be sufficient calibrant in Bottle B.\r\n\r\n"
        "Continue with Cal Mass Axis?";
    TraceMark mark;
    prompts.answer(PromptAnswer::No);
    click("cmdCalibrateMassAxis");
    ASSERT_EQ(prompts.texts(), std::vector<std::string>{warning});
    EXPECT_EQ(prompts.requests()[0].caption, "Quad Tune");
    EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::None);
    EXPECT_TRUE(module->calls.empty());
    EXPECT_EQ(mark.count("> UpdateIsoWindowSetpointsFromTuneParams"), 1u);

    // Asked no more: the next calibration runs at once.
    prompts.clear();
    click("cmdCalibratePeakWidth");
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(moduleWork(), std::vector<std::string>{"CalibratePeakWidth(1)"});
    EXPECT_EQ(mark.count("> UpdateIsoWindowSetpointsFromTuneParams"), 2u);
    EXPECT_FALSE(locked());
}

TEST_F(QuadActionsTest, TooSmallAMassDifferenceCalibratesNothing) {
    ASSERT_TRUE(panel);
    profile("322.0", "521.9");
    prompts.answer(PromptAnswer::Yes);
    click("cmdCalibrateMassAxis");
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.texts()[1],
              "The mass difference between m/z 1 and m/z 2 is too small for accurate tuning.");
    EXPECT_TRUE(module->calls.empty());
    EXPECT_FALSE(locked());
}

TEST_F(QuadActionsTest, ContinuousProfileRepeatsUntilAbortAndUnlocks) {
    ASSERT_TRUE(panel);
    bool lockedDuring = false;
    module->abort = true; // left from an earlier run: cleared at the start
    module->duringProfile = [&](size_t call) {
        lockedDuring = locked();
        if (call == 4) // the preparation, then three profiles
            click("cmdTuneAbort");
    };
    click("cmdContinuousProfile");
    EXPECT_EQ(moduleWork().size(), 3u);
    EXPECT_TRUE(lockedDuring);
    EXPECT_FALSE(locked());
    EXPECT_FALSE(module->abort);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(QuadActionsTest, AnUnsupportedSourceRefusesEveryModuleButton) {
    ASSERT_TRUE(panel);
    panel->form.get<CheckBox>("chkEnableAutotuneForAllSources").setValue(CheckValue::Unchecked);
    EXPECT_EQ(driver.putSetpoint(sp::eTuneSprayChamType, Variant(int16_t(3))), S_OK);
    samplingRate(1);
    for (const char* button :
         {"cmdProfile", "cmdContinuousProfile", "cmdCalibrateMassAxis", "cmdCalibratePeakWidth"}) {
        SCOPED_TRACE(button);
        prompts.clear();
        click(button);
        EXPECT_EQ(prompts.texts(),
                  std::vector<std::string>{"The currently active source is not supported for tune "
                                           "operations."});
    }
    EXPECT_TRUE(module->calls.empty());
}

TEST_F(QuadActionsTest, TheQuadAMUOptimisationActsOnEachFinalStatus) {
    ASSERT_TRUE(panel);
    struct Row {
        std::vector<std::pair<int32_t, std::string>> script;
        bool result;
        std::string line; // the last status line
        std::string box;  // "" none
    };
    const std::vector<Row> rows = {
        {{{150, "progress"}, {0, ""}}, true, "Quad AMU Result: 151.5 amu\r\n", ""},
        {{{1, ""}}, false, "QuadAMU Optimization aborted by user", ""},
        {{{-1, "bad"}},
         false,
         "Unexpected Autotune Error[-1]: bad",
         "Unexpected Autotune Error[-1]: bad"},
        {{{-2, "fault"}}, false, "Error[-2]: fault", "Error[-2]: fault"},
        {{{152, "odd"}}, false, "Error[152]: odd", "Error[152]: odd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        prompts.clear();
        server->script = row.script;
        server->started.clear();
        box("txtAutotuneStatus").setText("");
        box("txtMS1Value(1)").setText("151.5");
        EXPECT_EQ(driver.putSetpoint(kQuadAMU, Variant(151.5)), S_OK);
        const bool result = panel->OptimizeQuadAMU();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(server->started, std::vector<int32_t>{AUTOTUNE_TYPES::AUTO_OPTIMIZE_QUADAMU});
        const std::string status = statusWindow();
        EXPECT_NE(status.find("Optimizing QuadAMU ..."), std::string::npos) << status;
        EXPECT_TRUE(status.ends_with(row.line)) << status;
        if (row.box.empty()) {
            EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        } else {
            ASSERT_EQ(prompts.count(), 1u);
            EXPECT_EQ(prompts.texts()[0], row.box);
            EXPECT_TRUE(prompts.requests()[0].caption.ends_with(" Quad Tune"));
            EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
        }
        EXPECT_FALSE(panel->m_objAutotune) << "released: this call created it";
        EXPECT_TRUE(panel->m_bOKToSwitchContext);
        EXPECT_TRUE(panel->form.get<Control>("SSActiveTabs1").enabled());
    }
}

TEST_F(QuadActionsTest, TheQuadAMUResultIsTheDriversValueNotARampStepTheBoxStillShows) {
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_DDNotifier);
    // The server's ramp moves setpoint 83 step by step and leaves it at its
    // best step; the buffer hands the panel one change a tick, so when the
    // final status arrives the box still shows the ramp's last step.
    server->script = {{0, ""}};
    server->afterStart = [this] {
        for (const double step : {208.0, 209.0, 210.0, 205.0})
            EXPECT_EQ(driver.putSetpoint(kQuadAMU, Variant(step)), S_OK);
    };
    box("txtMS1Value(1)").setText("210");
    box("txtAutotuneStatus").setText("");
    EXPECT_TRUE(panel->OptimizeQuadAMU());
    EXPECT_GT(panel->m_DDNotifier->changesQueued(), 0u) << "the ramp's changes still queued";
    EXPECT_EQ(box("txtMS1Value(1)").text(), "205");
    EXPECT_TRUE(statusWindow().ends_with("Quad AMU Result: 205 amu\r\n")) << statusWindow();
    EXPECT_EQ(panel->m_strQuadAMUTotalIon, "205") << "the value a mode switch writes back";
    // The late deliveries end on the same value.
    for (int tick = 0; tick < 1000 && panel->m_DDNotifier->changesQueued() > 0; ++tick)
        panel->m_DDNotifier->timerDDNotifications_Timer();
    EXPECT_EQ(box("txtMS1Value(1)").text(), "205");
}

TEST_F(QuadActionsTest, TheQuadAMUOptimisationEndsWithoutARun) {
    ASSERT_TRUE(panel);
    {
        SCOPED_TRACE("not ready: nothing locked, nothing posted");
        ScopedScriptedModalPresenter presenter([](ModalForm& form) {
            if (form.name() == "frmWaitForReady")
                form.form().get<CommandButton>("CancelButton").click();
            return false;
        });
        box("txtAutotuneStatus").setText("");
        bool lockedOnce = false;
        panel->form.get<Control>("SSActiveTabs1").setEnabled(true);
        EXPECT_FALSE(panel->OptimizeQuadAMU());
        lockedOnce = !panel->form.get<Control>("SSActiveTabs1").enabled();
        EXPECT_FALSE(lockedOnce);
        EXPECT_EQ(statusWindow(), "");
        EXPECT_TRUE(server->started.empty());
    }
    {
        SCOPED_TRACE("bottle B not selectable");
        panel->form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Checked);
        EXPECT_FALSE(panel->OptimizeQuadAMU());
        EXPECT_TRUE(
            statusWindow().ends_with("QuadAMU not run: calibrant bottle B could not be selected."))
            << statusWindow();
        EXPECT_TRUE(server->started.empty());
        EXPECT_TRUE(panel->m_bOKToSwitchContext);
        EXPECT_TRUE(panel->form.get<Control>("SSActiveTabs1").enabled());
        panel->form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Unchecked);
    }
    {
        SCOPED_TRACE("the server ends after a progress status");
        prompts.clear();
        server->script = {{150, "progress"}};
        server->afterStart = [this] { ui->post([this] { panel->AutotuneServerEnded(); }); };
        EXPECT_FALSE(panel->OptimizeQuadAMU());
        const std::string text = "Unexpected Autotune Error[-1]: The autotune server ended "
                                 "without reporting the end of the tune.";
        EXPECT_EQ(prompts.texts(), std::vector<std::string>{text});
        EXPECT_TRUE(statusWindow().ends_with(text));
        EXPECT_FALSE(panel->m_objAutotune);
        EXPECT_TRUE(panel->m_bOKToSwitchContext);
    }
}

TEST_F(QuadActionsTest, TheOptimizeButtonReportsARaisedErrorUnderItsName) {
    ASSERT_TRUE(panel);
    // A preference the optimisation's lock reads is missing: its error box,
    // the panel unlocked.
    writePreferences({{"EnableTuneUIDuringAutotune", std::nullopt}});
    click("cmdOptimizeQuadAMU");
    ASSERT_GE(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("Optimize QuadAMU Error: ", 0), 0u) << prompts.texts()[0];
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
}

} // namespace quadActionsTest
