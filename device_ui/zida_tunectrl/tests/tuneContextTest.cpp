// The host's context switch over the simulated driver: whether the panel may
// be left, the compliance decision and its lock-down on entering Tune, what
// leaving Tune puts back, the setpoint-UI members' failures, the tab
// handlers and the help topics.
#include <filesystem>
#include <regex>

#include "safeArray.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

// The host's compliance object: the panel only keeps it.
class ComplianceObject : public ComObjectRoot, public IQvlTskCompliance {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlTskCompliance>>;
};

// A context of the host with its actions (each with the privilege "p" + its
// position) and, when asked for, a compliance object.
class HostContext : public ComObjectRoot, public IQvlTskContextInfo {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlTskContextInfo>>;
    HostContext(std::string name, bool compliance, std::vector<std::string> actions)
        : name_(std::move(name)), actions_(std::move(actions)) {
        if (compliance)
            compliance_ = makeComObject<ComplianceObject>();
    }
    HRESULT get_Name(Bstr* name) override {
        *name = Bstr(name_);
        return S_OK;
    }
    HRESULT get_DisplayName(Bstr* name) override { return get_Name(name); }
    HRESULT get_Reserved9(Variant*) override { return S_OK; }
    HRESULT get_Reserved10(Variant*) override { return S_OK; }
    HRESULT GetActionsAndPrivileges(Variant* actions, Variant* privileges) override {
        std::vector<std::string> granted;
        for (size_t i = 0; i < actions_.size(); ++i)
            granted.push_back("p" + std::to_string(i));
        *actions = strings(actions_);
        *privileges = strings(granted);
        return S_OK;
    }
    HRESULT get_ComplianceObject(IUnknown** object) override {
        *object = compliance_ ? static_cast<IUnknown*>(compliance_.get()) : nullptr;
        if (*object)
            (*object)->AddRef();
        return S_OK;
    }

  private:
    static Variant strings(const std::vector<std::string>& items) {
        SafeArray array = SafeArray::vector(VT_BSTR, static_cast<uint32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            const int32_t index[] = {static_cast<int32_t>(i)};
            array.putElement(index, Variant(items[i].c_str()));
        }
        return Variant(std::move(array));
    }
    std::string name_;
    std::vector<std::string> actions_;
    ComPtr<ComplianceObject> compliance_;
};

// A method object as the host hands it: its object type, nothing else.
class MethodAccess : public ComObjectRoot, public BrolDataAccessGetSet {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolDataAccess>>;
    explicit MethodAccess(Variant type) : type_(std::move(type)) {}
    HRESULT Get(const Bstr& location, int32_t, Variant* value) override {
        asked.push_back(location.str());
        *value = location.str() == "ObjType" ? type_ : Variant();
        return S_OK;
    }
    HRESULT Set(const Bstr&, int32_t, const Variant&) override { return E_NOTIMPL; }
    std::vector<std::string> asked;

  private:
    Variant type_;
};

class TuneContextTest : public TunePanelTest {
  protected:
    TuneContextTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"RunTuneUIInTellurbeckApp", "Yes"}});
        writeTuneParams("0");
        panel = createPanel();
    }
    void writeTuneParams(const std::string& preRelease) {
        const std::string shipped =
            readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TuneParams.xml");
        write("TuneParams.xml", std::regex_replace(shipped, std::regex("<PreRelease>[^<]*<"),
                                                   "<PreRelease>" + preRelease + "<"));
    }
    static ComPtr<HostContext> context(const std::string& name, bool compliance = false,
                                       std::vector<std::string> actions = {}) {
        return makeComObject<HostContext>(name, compliance, std::move(actions));
    }
    // IsReadyToSwitch with a reason the host filled in beforehand.
    std::pair<bool, std::string> ready(IQvlTskContextInfo* next) {
        VARIANT_BOOL answer = VARIANT_FALSE;
        Bstr reason("as passed");
        EXPECT_EQ(panel->IsReadyToSwitch(next, &answer, &reason), S_OK);
        return {answer != VARIANT_FALSE, reason.str()};
    }
    // The panel's loaded copies of the files, read again as a re-reading
    // call does.
    void rereadTuneParams() {
        double value = 0;
        EXPECT_EQ(panel->m_TuneParams->GetAutotuneLimitValue(Bstr("gainParams"), Bstr("PreRelease"),
                                                             true, &value),
                  S_OK);
    }
    void rereadPreferences() {
        Bstr value;
        EXPECT_EQ(panel->m_TunePrefs->GetTunePreference(Bstr("AbortFlag"), true, &value), S_OK);
    }
    std::string errorLogText() const {
        std::string text;
        const std::filesystem::path logs = tuneFolder_.path() / "Logfiles";
        for (const auto& entry : std::filesystem::directory_iterator(logs))
            if (entry.path().filename().string().rfind("TuneErrorLog_", 0) == 0)
                text += readWholeFile(entry.path().string());
        return text;
    }
    void enter(IQvlTskContextInfo* info) { EXPECT_EQ(panel->SetContext(info), S_OK); }
    bool locked(const char* name) { return !panel->form.get<Control>(name).enabled(); }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(TuneContextTest, TheSwitchIsRefusedOrConfirmedAsTheProcessTheContextAndTheStateSay) {
    ASSERT_TRUE(panel);
    enter(context("Tune").get()); // initialises
    struct Case {
        const char* what;
        const char* next; // null: the application exits
        bool running = false;
        std::string preRelease = "0";
        double polaritySwitch = 0.0;
        std::optional<PromptAnswer> answer; // a confirmation is expected
        bool ready = true;
        std::string reason = "as passed";
    };
    const std::string busy =
        "One of the Tune processes is currently running and must not be interrupted.";
    const std::vector<Case> cases = {
        {"a running process refuses the exit", nullptr, true, "0", 0, {}, false, busy},
        {"and the acquisition", "Acquisition", true, "0", 0, {}, false, busy},
        {"the exit asks nothing", nullptr, false, "0", 0, {}, true, ""},
        {"acquisition confirmed", "Acquisition", false, "0", 0, PromptAnswer::Yes, true},
        {"acquisition refused", "Acquisition", false, "0", 0, PromptAnswer::No, false,
         "User cancelled the context switch"},
        {"with fast polarity switching", "Acquisition", false, "0", 1, PromptAnswer::Yes, true},
        {"a prerelease instrument", "Acquisition", false, "1", 0, {}, true},
        {"the name's case counts", "acquisition", false, "0", 0, {}, true},
        {"another context", "Tune", false, "0", 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        panel->m_bOKToSwitchContext = !c.running;
        writeTuneParams(c.preRelease);
        rereadTuneParams();
        driver.answerSetpoint(162, Variant(c.polaritySwitch));
        if (c.answer)
            prompts.answer(*c.answer);
        const auto [isReady, reason] =
            ready(c.next ? static_cast<IQvlTskContextInfo*>(context(c.next).get()) : nullptr);
        EXPECT_EQ(isReady, c.ready);
        EXPECT_EQ(reason, c.reason);
        ASSERT_EQ(prompts.count(), c.answer ? 1u : 0u);
        if (!c.answer)
            continue;
        const PromptRequest asked = prompts.requests()[0];
        EXPECT_EQ(asked.caption, "Instrument State Confirmation");
        EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
        EXPECT_EQ(asked.icon, PromptIcon::None);
        EXPECT_EQ(asked.text.rfind("Your Current Instrument State:\r\n\t", 0), 0u);
        const std::string tail =
            std::string("\r\n\r\nHave you tuned and calibrated in this mass range?") +
            (c.polaritySwitch != 0 ? "\r\n\tFast Polarity Switching Enabled" : "") +
            "\r\nIf not, click No and select the Mass Range you plan to acquire in BEFORE you "
            "leave Tune Context.\r\nProceed to Acquisition Context? ";
        ASSERT_GE(asked.text.size(), tail.size());
        EXPECT_EQ(asked.text.substr(asked.text.size() - tail.size()), tail);
    }
}

// A TOF-only instrument whose configuration lacks "4Ghz" (the driver made over it).
class TofContextTest : public TunePanelTest {};

TEST_F(TofContextTest, ATofOnlyConfigurationWithoutTheFourGigahertzOptionNeverConfirms) {
    std::string configuration = readWholeFile(QTOF_SHIPPED_MS_CONFIGURATION);
    configuration = std::regex_replace(configuration, std::regex(".*\"4Ghz\".*\n"), "");
    write("noFourGhz.xml", configuration);
    ScopedSetting setting("QTOF_MS_CONFIGURATION", file("noFourGhz.xml").c_str());
    SimulatedInstrumentOptions tof;
    tof.qtof = false;
    SimulatedDriver tofDriver(tof, &time_.clock(), kTofDeviceId);
    ASSERT_EQ(tofDriver.status(), S_OK);
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    const std::string shipped =
        readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TuneParams.xml");
    write("TuneParams.xml",
          std::regex_replace(shipped, std::regex("<PreRelease>[^<]*<"), "<PreRelease>0<"));
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    switchTo(*panel, "Tune");
    prompts.clear();
    const ComPtr<ContextInfo> acquisition = makeComObject<ContextInfo>("Acquisition");
    VARIANT_BOOL ready = VARIANT_FALSE;
    Bstr reason("as passed");
    EXPECT_EQ(panel->IsReadyToSwitch(acquisition.get(), &ready, &reason), S_OK);
    EXPECT_NE(ready, VARIANT_FALSE);
    EXPECT_EQ(reason.str(), "as passed");
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(TuneContextTest, EnteringTuneDecidesComplianceEachTimeAndInitialisesOnce) {
    ASSERT_TRUE(panel);
    enter(context("Tune").get()); // initialises
    struct Case {
        const char* what;
        const char* override;
        bool object;
        std::vector<std::string> actions;
        bool active;
    };
    const std::vector<Case> cases = {
        {"no compliance object", "No", false, {"TUNEP.ENABLETUNING"}, false},
        {"the tuning action in any case",
         "No",
         true,
         {"MEP.ENABLEMSSPUI", "tunep.EnableTuning"},
         false},
        {"the override without an object", "Yes", false, {}, true},
        {"an empty action list", "No", true, {}, true},
        {"other actions only", "No", true, {"MEP.ENABLEMSSPUI", "TUNEP.ENABLE"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every source and instrument mode may be autotuned: only the
        // lock-down keeps "Quad Tune" disabled.
        writePreferences({{"RunTuneUIInTellurbeckApp", "Yes"},
                          {"EnableComplianceOverride", c.override},
                          {"EnableAutotuneForAllSources", "Yes"},
                          {"EnableAutotuneForAllInstrumentModes", "Yes"}});
        rereadPreferences();
        const TraceMark mark;
        display->calls.clear();
        driver.as<IMSControl>()->put_ViewContext(ViewContext_Acquisition);
        enter(context("Tune", c.object, c.actions).get());
        EXPECT_EQ(panel->m_bComplianceModeActive, c.active);
        // Kept from the last entry that read it.
        if (std::string(c.override) != "Yes") {
            EXPECT_EQ(static_cast<bool>(panel->m_ComplianceContext), c.object);
        }
        EXPECT_EQ(mark.count(c.active ? "- IQvlTskContext_SetContext: Compliance Mode Active"
                                      : "- IQvlTskContext_SetContext: Compliance Mode Not Active"),
                  1u);
        // Redone each time: the view context, the plots and the refresh.
        ::ViewContext view = ViewContext_Acquisition;
        driver.as<IMSControl>()->get_ViewContext(&view);
        EXPECT_EQ(view, ViewContext_Tune);
        EXPECT_EQ(std::count(display->calls.begin(), display->calls.end(), "EnableAllPlots"), 1);
        EXPECT_EQ(mark.count("> UpdateAllUI"), 1u);
        // Locked: every field and button but the few a user without tuning
        // rights may use, also after the initialisation and the refresh.
        EXPECT_EQ(locked("txtOptics1Value(4)"), c.active);
        EXPECT_EQ(locked("cmdAutotune(6)"), c.active);
        if (c.active) {
            // The lock-down went last: running it again changes nothing.
            std::vector<bool> enabled;
            for (const Control* control : panel->form.controls())
                enabled.push_back(control->enabled());
            panel->ComplianceMode_LockDownTuneUI();
            for (size_t i = 0; i < enabled.size(); ++i)
                EXPECT_EQ(panel->form.controls()[i]->enabled(), enabled[i])
                    << panel->form.controls()[i]->name();
            EXPECT_FALSE(locked("cmdStartTOFAutotunes"));
        }
        if (c.object && std::string(c.override) != "Yes") {
            EXPECT_EQ(mark.count("- complianceModeIsActive: Action : "),
                      c.active ? c.actions.size() : 2u);
        }
    }
}

TEST_F(TuneContextTest, TheFirstEntryInitialisesAndTheLockHoldsAfterItsRefresh) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "Yes"}, {"EnableComplianceOverride", "Yes"}});
    panel = createPanel();
    ASSERT_TRUE(panel);
    ASSERT_FALSE(panel->m_bUIInitialized);
    const TraceMark mark;
    enter(context("Tune").get());
    enter(context("Tune").get());
    EXPECT_EQ(mark.count("> InitializeTuneUI"), 1u);
    EXPECT_TRUE(panel->m_bComplianceModeActive);
    // The initialisation enabled the tune UI after the first lock-down.
    for (const char* name : {"txtOptics1Value(4)", "cmdAutotune(6)", "cmdApply", "cmdVent"})
        EXPECT_TRUE(locked(name)) << name;
    // Nothing the initialisation or the refresh enabled is left open: the
    // lock-down run once more changes nothing.
    std::vector<bool> enabled;
    for (const Control* control : panel->form.controls())
        enabled.push_back(control->enabled());
    panel->ComplianceMode_LockDownTuneUI();
    for (size_t i = 0; i < enabled.size(); ++i)
        EXPECT_EQ(panel->form.controls()[i]->enabled(), enabled[i])
            << panel->form.controls()[i]->name();
    // The steps keep their trace order.
    const std::vector<std::string> lines = mark.lines();
    auto at = lines.begin();
    for (const char* step :
         {"Telling Driver to switch to Tune Context", "Compliance Mode Active",
          "> ComplianceMode_LockDownTuneUI", "> InitializeTuneUI", "setting proper MS1 mode",
          "> UpdateAllUI", "> ComplianceMode_LockDownTuneUI"}) {
        at = std::find_if(at, lines.end(), [&](const std::string& line) {
            return line.find(step) != std::string::npos;
        });
        ASSERT_NE(at, lines.end()) << step;
        ++at;
    }
}

TEST_F(TuneContextTest, AFailureWhileDecidingComplianceLocksThePanelAndStillReports) {
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"EnableComplianceOverride", std::nullopt}});
    panel = createPanel();
    ASSERT_TRUE(panel);
    prompts.clear();
    enter(context("Tune").get());
    EXPECT_TRUE(panel->m_bComplianceModeActive);
    EXPECT_TRUE(locked("txtOptics1Value(4)"));
    EXPECT_FALSE(locked("cmdStartTOFAutotunes"));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    EXPECT_EQ(prompts.texts()[0].rfind("error[-904] in IQvlTskContext_SetContext(): ", 0), 0u)
        << prompts.texts()[0];
    const std::string errors = errorLogText();
    EXPECT_NE(errors.find("error[-904] in IQvlTskContext_SetContext(): "), std::string::npos);
}

TEST_F(TuneContextTest, LeavingTunePutsTheAcquisitionSetpointsBackAndOffersToSave) {
    ASSERT_TRUE(panel);
    struct Case {
        const char* what;
        bool visited = true;     // the panel was initialised by a switch into Tune
        bool compliance = false; // entered with compliance active
        std::string quadAmu;     // m_strQuadAMUTotalIon
        std::string tuneFile = "My.tun";
        bool calibB = false;     // "Enable CalibB in Acq"
        bool disableCds = false; // "Disable CDS"
    };
    const std::vector<Case> cases = {
        {"never initialised", false, false, "", "My.tun", false, false},
        {"plain", true, false, "", "My.tun", false, false},
        {"under compliance", true, true, "", "My.tun", false, false},
        {"a kept quad AMU", true, false, "422.5", "My.tun", false, false},
        {"the autotune file", true, false, "", "Autotune.tun", false, false},
        {"only its case differs", true, false, "", "autotune.tun", false, false},
        {"calibrant B in acquisition", true, false, "", "My.tun", true, false},
        {"CDS disabled", true, false, "", "My.tun", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel = createPanel();
        ASSERT_TRUE(panel);
        if (c.visited) {
            writePreferences({{"RunTuneUIInTellurbeckApp", "Yes"},
                              {"EnableComplianceOverride", c.compliance ? "Yes" : "No"}});
            rereadPreferences();
            enter(context("Tune").get());
            panel->m_strQuadAMUTotalIon = c.quadAmu;
            panel->form.get<TextBox>("txtTuneFileName").setText(c.tuneFile);
            panel->form.get<CheckBox>("chkEnableCalibBInAcq")
                .setValue(c.calibB ? CheckValue::Checked : CheckValue::Unchecked);
            panel->form.get<CheckBox>("chkIgnoreCalibB")
                .setValue(c.disableCds ? CheckValue::Checked : CheckValue::Unchecked);
        }
        ASSERT_EQ(driver.putSetpoint(69, Variant(2100.0)), S_OK);
        ASSERT_EQ(driver.putSetpoint(148, Variant(12.0)), S_OK);
        driver.as<IMSControl>()->put_LCStreamToMS(0);
        driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_B);
        panel->form.get<TextBox>("txtTOFEnergyOffSet").setText("3");
        const double quadBefore = driver.setpointValue(83);
        prompts.clear();
        prompts.answer(PromptAnswer::No);
        display->calls.clear();
        const TraceMark mark;
        enter(context("Acquisition").get());

        const bool acted = c.visited;
        EXPECT_EQ(driver.setpointValue(69), acted ? 0.0 : 2100.0);
        EXPECT_EQ(driver.setpointValue(148), acted ? 0.0 : 12.0);
        EXPECT_EQ(panel->form.get<TextBox>("txtTOFEnergyOffSet").text(), acted ? "0" : "3");
        EXPECT_EQ(driver.setpointValue(83), c.quadAmu.empty() ? quadBefore : 422.5);
        EXPECT_EQ(mark.count("forcing Lens2 tables to be enabled"),
                  c.tuneFile == "Autotune.tun" && acted ? 1u : 0u);
        EXPECT_EQ(prompts.count(), acted && !c.compliance ? 1u : 0u);
        if (prompts.count()) {
            EXPECT_EQ(prompts.requests()[0].caption, "Save Tune File");
        }
        int32_t toMS = 0;
        MSCalibrateSolution bottle = Calibrate_None;
        driver.as<IMSControl>()->get_LCStreamToMS(&toMS);
        driver.as<IMSControl>()->get_CalibrateSolution(&bottle);
        const bool putBack = acted && !c.calibB && !c.disableCds;
        EXPECT_EQ(toMS, putBack ? -1 : 0);
        EXPECT_EQ(bottle, putBack ? Calibrate_None : Calibrate_B);
        EXPECT_EQ(std::count(display->calls.begin(), display->calls.end(), "DisableAllPlots"),
                  acted ? 1 : 0);
    }
}

TEST_F(TuneContextTest, TheSetpointUiMembersAnswerAndFailAsTheHostExpects) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    panel = createPanel();
    ASSERT_TRUE(panel);
    int32_t topic = 0;
    bool flag = true;
    EXPECT_EQ(panel->IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId(&topic), S_OK);
    EXPECT_EQ(topic, 56820);
    EXPECT_EQ(panel->IQvlTskDeviceSetpointUI_IsConsistent(&flag), S_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(panel->get_IQvlTskDeviceSetpointUI_ApplyDirty(&flag), S_OK);
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(panel->get_IQvlTskDeviceSetpointUI_SaveDirty(&flag), S_OK);
    EXPECT_FALSE(flag);
    const Variant menu = panel->ISharedMenu_UpdateEditMenu();
    ASSERT_NE(menu.parray(), nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        Variant state;
        ASSERT_EQ(menu.parray()->getElement(std::span<const int32_t>(&i, 1), state), S_OK);
        EXPECT_EQ(state.lVal(), 1);
    }

    // Reading: none fails with -1, a method refreshes the panel.
    IBrolDataAccess* none = nullptr;
    HRESULT hr = panel->IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI(&none);
    const VbError unread = vbErrorFromCall(hr);
    EXPECT_EQ(unread.number(), -1);
    EXPECT_EQ(unread.description(), "ReadFromSPIMOToUI:  pICDA is nothing");
    ComPtr<MethodAccess> shown = makeComObject<MethodAccess>(Variant("MSSPIMO"));
    IBrolDataAccess* shownMethod = shown.get();
    const TraceMark reading;
    EXPECT_EQ(panel->IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI(&shownMethod), S_OK);
    EXPECT_EQ(reading.count("> UpdateAllUI"), 1u);

    // Writing: an object type is needed before anything is written.
    struct Case {
        const char* what;
        std::optional<Variant> type; // nullopt: no object
        bool writes;
    };
    for (const Case& c :
         {Case{"no object", std::nullopt, false}, Case{"an empty object type", Variant(), false},
          Case{"an empty text", Variant(""), false}, Case{"a method", Variant("MSSPIMO"), true}}) {
        SCOPED_TRACE(c.what);
        ComPtr<MethodAccess> access = c.type ? makeComObject<MethodAccess>(*c.type) : nullptr;
        IBrolDataAccess* method = access.get();
        const size_t before = driver.instrument().setpointWrites().size();
        const TraceMark mark;
        hr = panel->IQvlTskDeviceSetpointUI_WriteUISPToSPIMO(&method);
        const size_t written = driver.instrument().setpointWrites().size() - before;
        if (c.writes) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_GT(written, 20u);
            EXPECT_EQ(access->asked, std::vector<std::string>{"ObjType"});
        } else {
            EXPECT_EQ(vbErrorFromCall(hr).number(), 5);
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(mark.count(access ? "Error: Could not access Object Type ID"
                                        : "Error: pICDA is nothing"),
                      1u);
        }
    }
}

TEST_F(TuneContextTest, TabClicksKeepTheModeAndFramesAndPointTheHelpAtTheirPage) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {"RnDPluginEnable", "1"}});
    panel = createPanel();
    ASSERT_TRUE(panel);
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    OptionGroup& modes = panel->form.getOptionGroup("optMS1Mode");
    EXPECT_EQ(panel->HtmlHelpControl1.helpTopic, 56820);
    const auto topic = [&] { return panel->HtmlHelpControl1.helpTopic; };
    for (const auto& [key, expected] :
         {std::pair{2, 56831}, {1, 56830}, {4, 56832}, {5, 56833}, {6, 56835}, {7, 56820}}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(key)));
        EXPECT_EQ(topic(), expected);
        EXPECT_EQ(panel->m_CurrentMainTabKey, key);
    }
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    EXPECT_EQ(topic(), 56834); // no sub-tab chosen yet
    for (const auto& [key, expected] : {std::pair{2, 56841},
                                        {1, 56840},
                                        {3, 56842},
                                        {4, 56843},
                                        {5, 56844},
                                        {6, 56845},
                                        {7, 56846},
                                        {8, 56834}}) {
        SCOPED_TRACE(key);
        const int index = sub.findTabByKey(key);
        ASSERT_NE(index, 0);
        sub.setTabVisible(index, true);
        ASSERT_TRUE(sub.selectTab(index));
        EXPECT_EQ(topic(), expected);
        EXPECT_EQ(panel->m_CurrentSubTabKey, key);
    }
    int32_t member = 0;
    panel->IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId(&member);
    EXPECT_EQ(member, 56820);

    // The Quad sub-tab shows the profile frame with "Profile", else the ramp frame.
    Control& profile = panel->form.get<Control>("frmProfile");
    Control& ramp = panel->form.get<Control>("frmRamp");
    modes.option(2).setEnabled(true);
    modes.option(2).setValue(true);
    ASSERT_TRUE(sub.selectTab(sub.findTabByKey(2)));
    EXPECT_TRUE(profile.visible());
    EXPECT_FALSE(ramp.visible());
    ASSERT_TRUE(sub.selectTab(sub.findTabByKey(5)));
    EXPECT_TRUE(ramp.visible());
    EXPECT_TRUE(profile.visible()) << "kept by the other sub-tabs";
    // Leaving Manual Tune brings "Total Ion" back.
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(2)));
    EXPECT_TRUE(modes.option(0).value());
}

} // namespace
