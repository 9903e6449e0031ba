// The autotune preference boxes over the simulated driver: the keys each
// box writes (the source family decided at the click), the warnings that
// come before the write and only in their direction, nothing written while
// the panel is not initialised, the TOF pane's polarity boxes; and the
// abundance adjustment with its window over a scripted autotune server.
#include <filesystem>
#include <regex>

#include "calibration/frmAART.h"
#include "colours.h"
#include "modalForm.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

// The boxes shown, each with the value a key of the file had at that moment.
class PeekingPrompt : public IPrompt {
  public:
    std::function<std::string()> peek;
    std::vector<std::pair<std::string, std::string>> shown; // text, peeked value
    std::vector<PromptRequest> requests;
    PromptAnswer Show(const PromptRequest& request) override {
        requests.push_back(request);
        shown.emplace_back(request.text, peek ? peek() : std::string());
        return defaultAnswer(request);
    }
};

class AutotunePreferencesTest : public TunePanelTest {
  protected:
    AutotunePreferencesTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
        panel->m_bUIInitialized = true;
        prompts.clear();
    }
    std::string preference(const std::string& name) {
        std::smatch found;
        const std::string text = read("TunePreferences.xml");
        if (!std::regex_search(text, found, std::regex("<" + name + ">([^<]*)</" + name + ">")))
            return "<none>";
        return found[1].str();
    }
    CheckBox& box(const std::string& name) { return panel->form.get<CheckBox>(name); }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(AutotunePreferencesTest, EachBoxWritesItsKeysBothWays) {
    ASSERT_TRUE(panel);
    struct Row {
        const char* box;
        std::vector<std::pair<const char*, const char*>> checked; // key, value when checked
    };
    // This instrument has no VRQ source: the "without" keys, the plain
    // quick-calibration key (no ion funnel).
    const Row rows[] = {
        {"chkHideAutotuneUI",
         {{"ShowSpectralFeedInAutotune", "No"},
          {"AutotuneUI_CollapseToMinimalInterface", "Yes"},
          {"AutotuneUI_HideRampUI", "Yes"},
          {"newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", "Yes"},
          {"newAutotuneStatus_OnlyWriteStringsToTuneUIStatusWindow", "Yes"}}},
        {"chkAdjustAbundancesEnable", {{"AAAEnable_WithoutVRQ", "Yes"}}},
        {"chkDisableAbImmuneCalibration", {{"EnableQuickCalibrationOnly", "Yes"}}},
        {"chkCalibrateBeforeCheckTOFTune", {{"CalibrateWhenDoingACheckTOFTune", "Yes"}}},
        {"chkEnableAutotuneForAllInstrumentModes",
         {{"EnableAutotuneForAllInstrumentModes", "Yes"}}},
        {"chkEnableAutotuneForAllSources", {{"EnableAutotuneForAllSources", "Yes"}}},
        {"chkPauseForCalibrantSwap", {{"PauseBetweenAutotunes_WithoutVRQ", "Yes"}}},
    };
    const std::string untouched[] = {"AAAEnable_WithVRQ", "PauseBetweenAutotunes_WithVRQ",
                                     "EnableQuickCalibrationOnly_4807"};
    std::map<std::string, std::string> before;
    for (const std::string& key : untouched)
        before[key] = preference(key);
    for (const Row& row : rows) {
        for (bool checked : {true, false}) {
            box(row.box).setChecked(!checked);
            writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
            for (const auto& [key, value] : row.checked)
                writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {key, "unset"}});
            box(row.box).setChecked(checked);
            for (const auto& [key, value] : row.checked) {
                const std::string expected =
                    checked ? value : (std::string(value) == "Yes" ? "No" : "Yes");
                EXPECT_EQ(preference(key), expected) << row.box << " " << key << " " << checked;
            }
        }
    }
    for (const std::string& key : untouched)
        EXPECT_EQ(preference(key), before[key]) << key;
    EXPECT_EQ(prompts.misfits(), 0u);
}

TEST_F(AutotunePreferencesTest, WarningsComeBeforeTheWriteAndOnlyInTheirDirection) {
    ASSERT_TRUE(panel);
    struct Row {
        const char* box;
        const char* key;
        bool warnWhenChecked;
        const char* text;
        const char* caption;
        PromptIcon icon;
    };
    const Row rows[] = {
        {"chkAdjustAbundancesEnable", "AAAEnable_WithoutVRQ", true,
         "Dilution of tune mix is required for best performance.\r\nPlease see help file for "
         "dilution instructions.",
         "Warning", PromptIcon::None},
        {"chkDisableAbImmuneCalibration", "EnableQuickCalibrationOnly", true,
         "With this option selected, you may see small reductions in mass accuracy, in cases of "
         "large calibrant ion abundances.\r\nPlease see help file for more information.",
         "Warning", PromptIcon::None},
        {"chkCalibrateBeforeCheckTOFTune", "CalibrateWhenDoingACheckTOFTune", false,
         "Calibration is required periodically to maintain mass accuracy.\r\nDisabling this "
         "features allows you to track mass accuracy drift.",
         "Calibration", PromptIcon::Warning},
    };
    for (const Row& row : rows) {
        PeekingPrompt peeking;
        peeking.peek = [&] { return preference(row.key); };
        PromptOverride installed(peeking);
        for (bool checked : {true, false}) {
            box(row.box).setChecked(!checked);
            writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {row.key, "unset"}});
            const size_t shownBefore = peeking.shown.size();
            box(row.box).setChecked(checked);
            const bool warns = checked == row.warnWhenChecked;
            ASSERT_EQ(peeking.shown.size() - shownBefore, warns ? 1u : 0u)
                << row.box << " " << checked;
            if (warns) {
                EXPECT_EQ(peeking.shown.back().first, row.text);
                // The file still held the old value while the box was up.
                EXPECT_EQ(peeking.shown.back().second, "unset");
                EXPECT_EQ(peeking.requests.back().caption, row.caption);
                EXPECT_EQ(peeking.requests.back().icon, row.icon);
                EXPECT_EQ(peeking.requests.back().buttons, PromptButtons::Ok);
            }
            EXPECT_EQ(preference(row.key), checked ? "Yes" : "No") << row.box;
        }
    }
}

TEST_F(AutotunePreferencesTest, NothingIsWrittenWhileThePanelIsNotInitialised) {
    ASSERT_TRUE(panel);
    const std::string file = read("TunePreferences.xml");
    panel->m_bUIInitialized = false;
    for (const char* name :
         {"chkHideAutotuneUI", "chkAdjustAbundancesEnable", "chkDisableAbImmuneCalibration",
          "chkCalibrateBeforeCheckTOFTune", "chkEnableAutotuneForAllInstrumentModes",
          "chkEnableAutotuneForAllSources", "chkPauseForCalibrantSwap"}) {
        box(name).setChecked(!box(name).checked());
        box(name).setChecked(!box(name).checked());
    }
    EXPECT_EQ(read("TunePreferences.xml"), file);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(AutotunePreferencesTest, AllInstrumentModesOpensTheTypesAtOnceOnlyWhenChecked) {
    ASSERT_TRUE(panel);
    OptionGroup& types = panel->form.getOptionGroup("optTOFTuneType");
    panel->EnableAutotuneTypesForInstrumentMode(false);
    ASSERT_FALSE(types.option(4).enabled());
    box("chkEnableAutotuneForAllInstrumentModes").setChecked(true);
    EXPECT_TRUE(types.option(4).enabled());
    EXPECT_TRUE(types.option(2).enabled());
    EXPECT_TRUE(types.option(3).enabled());
    panel->EnableAutotuneTypesForInstrumentMode(false);
    box("chkEnableAutotuneForAllInstrumentModes").setChecked(false);
    EXPECT_FALSE(types.option(4).enabled());
    EXPECT_EQ(preference("EnableAutotuneForAllInstrumentModes"), "No");
}

TEST_F(AutotunePreferencesTest, FastPolaritySwitchingLocksBothPolaritiesOnlyForInitialTune) {
    ASSERT_TRUE(panel);
    OptionGroup& types = panel->form.getOptionGroup("optTOFTuneType");
    CheckBox& positive = box("chkTOFTunePolarity(0)");
    CheckBox& negative = box("chkTOFTunePolarity(1)");
    CheckBox& fps = box("chkTOFTunePolarity(2)");
    positive.setChecked(false);
    negative.setChecked(false);

    // Not Initial Tune: the box changes nothing else.
    types.select(1);
    fps.setChecked(true);
    EXPECT_FALSE(positive.checked());
    EXPECT_TRUE(positive.enabled());
    fps.setChecked(false);

    types.select(4);
    fps.setChecked(true);
    EXPECT_TRUE(positive.checked());
    EXPECT_TRUE(negative.checked());
    EXPECT_FALSE(positive.enabled());
    EXPECT_FALSE(negative.enabled());

    // Quick Tune unlocks them and leaves them checked.
    types.select(1);
    EXPECT_TRUE(positive.enabled());
    EXPECT_TRUE(negative.enabled());
    EXPECT_TRUE(positive.checked());
    EXPECT_TRUE(negative.checked());

    // Initial Tune again with the box still checked locks them again.
    types.select(4);
    EXPECT_FALSE(positive.enabled());
    fps.setChecked(false);
    EXPECT_TRUE(positive.enabled());
    EXPECT_TRUE(positive.checked());

    // Set Detector Gain takes the switching box away; Standard gives it back.
    types.select(3);
    EXPECT_FALSE(fps.enabled());
    EXPECT_TRUE(positive.enabled());
    types.select(2);
    EXPECT_TRUE(fps.enabled());
}

TEST_F(AutotunePreferencesTest, OverrideUnlocksTheTransientLengthAndLocksItAgain) {
    ASSERT_TRUE(panel);
    TextBox& length = panel->form.get<TextBox>("txtAdvancedMS2Value(1)");
    CheckBox& override = box("ChkOverrideLengthOfTransients");
    EXPECT_FALSE(override.visible());
    EXPECT_EQ(override.caption(), "Override");
    EXPECT_TRUE(length.locked());
    EXPECT_EQ(length.backColor(), kColorButtonFace);
    const std::string file = read("TunePreferences.xml");
    override.setChecked(true);
    EXPECT_FALSE(length.locked());
    EXPECT_EQ(length.backColor(), kColorWindow);
    override.setChecked(false);
    EXPECT_TRUE(length.locked());
    EXPECT_EQ(length.backColor(), kColorButtonFace);
    EXPECT_EQ(read("TunePreferences.xml"), file);
}

// The instrument with a VRQ source: the model allows it and a branded
// source hangs on it.
class VrqPreferencesTest : public TunePanelTest {
  protected:
    VrqPreferencesTest() {
        std::string list = "<MSOptions>\n";
        for (const char* option : {"1Ghz", "2Ghz", "4Ghz", "Keelboard4", "Polarity (seg)",
                                   "Polarity (scan)", "VortalineTechnology"})
            list += std::string("    <MSOption name=\"") + option + "\"/>\n";
        write("configuration.xml", std::regex_replace(readWholeFile(QTOF_SHIPPED_MS_CONFIGURATION),
                                                      std::regex("<MSOptions>[^]*?</MSOptions>"),
                                                      list + "  </MSOptions>"));
        driver = std::make_unique<SimulatedDriver>(SimulatedInstrumentOptions{}, &time_.clock());
        EXPECT_EQ(driver->status(), S_OK);
        driver->instrument().setActual(21, 9.0);
        driver->answerSetpoint(117, Variant(int16_t(9)));
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
        panel->m_bUIInitialized = true;
        prompts.clear();
    }
    std::string preference(const std::string& name) {
        std::smatch found;
        const std::string text = read("TunePreferences.xml");
        std::regex_search(text, found, std::regex("<" + name + ">([^<]*)</" + name + ">"));
        return found.size() > 1 ? found[1].str() : "<none>";
    }

    ScopedSetting configurationSetting{"QTOF_MS_CONFIGURATION", file("configuration.xml").c_str()};
    std::unique_ptr<SimulatedDriver> driver;
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(VrqPreferencesTest, TheVrqKeysAreWrittenAndTheOtherFamilyKeepsItsValue) {
    ASSERT_TRUE(panel);
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"AAAEnable_WithVRQ", "No"},
                      {"AAAEnable_WithoutVRQ", "kept"},
                      {"PauseBetweenAutotunes_WithVRQ", "No"},
                      {"PauseBetweenAutotunes_WithoutVRQ", "kept"}});
    panel->form.get<CheckBox>("chkAdjustAbundancesEnable").setChecked(false);
    panel->form.get<CheckBox>("chkPauseForCalibrantSwap").setChecked(false);
    panel->form.get<CheckBox>("chkAdjustAbundancesEnable").setChecked(true);
    panel->form.get<CheckBox>("chkPauseForCalibrantSwap").setChecked(true);
    EXPECT_EQ(preference("AAAEnable_WithVRQ"), "Yes");
    EXPECT_EQ(preference("AAAEnable_WithoutVRQ"), "kept");
    EXPECT_EQ(preference("PauseBetweenAutotunes_WithVRQ"), "Yes");
    EXPECT_EQ(preference("PauseBetweenAutotunes_WithoutVRQ"), "kept");
    EXPECT_TRUE(panel->bEnableAAA());
}

// ---- the abundance adjustment

// The server's abundance reduction: records its calls; may raise a status
// before it returns (as from its own thread, through the queue, or on the
// caller's thread) and one after.
class AbundanceServer : public ComObjectRoot, public _IAutotune, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IAutotune>, ComInterface<IDispatch, _IAutotune>,
                                     ComInterface<IConnectionPointContainer>>;
    std::optional<int32_t> statusDuringCall;
    std::function<void()> duringCall;
    std::vector<std::vector<double>> calls;

    void raise(int32_t code) {
        events_.raise([code](__IAutotune& sink) {
            int32_t raised = code;
            Bstr text("");
            return sink.newAutotuneStatus(&raised, &text);
        });
    }
    HRESULT ToggleAbundanceReductionTechnologyIfNecessary(bool* enable, Variant* masses) override {
        EXPECT_TRUE(*enable);
        std::vector<double> list;
        if (const SafeArray* array = masses->parray()) {
            int32_t lower = 0, upper = -1;
            array->lowerBound(1, &lower);
            array->upperBound(1, &upper);
            for (int32_t i = lower; i <= upper; ++i) {
                Variant mass;
                array->getElement(std::span<const int32_t>(&i, 1), mass);
                list.push_back(mass.dblVal());
            }
        }
        calls.push_back(list);
        if (statusDuringCall)
            raise(*statusDuringCall);
        if (duringCall)
            duringCall();
        return S_OK;
    }
    HRESULT get_m_EnableAAAMode(bool*) override { return S_OK; }
    HRESULT put_m_EnableAAAMode(bool*) override { return S_OK; }
    HRESULT get_m_UserHasAborted(bool*) override { return S_OK; }
    HRESULT put_m_UserHasAborted(bool*) override { return S_OK; }
    HRESULT StartAutotune(int32_t*, bool*, Variant) override { return E_FAIL; }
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
    size_t advised() const { return events_.slotCount(); }

  private:
    ConnectionPoint<__IAutotune> events_{static_cast<_IAutotune&>(*this), objectLock()};
};

class AbundanceAdjustTest : public AutotunePreferencesTest {
  protected:
    AbundanceAdjustTest() {
        std::filesystem::copy(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/MassLists",
                              folder() + "MassLists",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                          {"AAAEnable_WithVRQ", "No"},
                          {"AAAEnable_WithoutVRQ", "Yes"}});
        reloadPreferences();
    }
    // The "without VRQ" key is read from the file as last loaded.
    void reloadPreferences() { panel->tunePreference("AAAEnable_WithVRQ", true); }
    void setAbort(bool set) {
        Variant ignored;
        if (set)
            ASSERT_EQ(panel->m_AbortHelper->TriggerAbort(&ignored), S_OK);
        else
            ASSERT_EQ(panel->m_AbortHelper->Reset(), S_OK);
    }

    ComPtr<AbundanceServer> server = makeComObject<AbundanceServer>();
    ScopedClassRegistration serverClass{
        ClassInfo{CLSID_IAutotune, kProgId_IAutotune, "", "abundance server", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(
            ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<_IAutotune*>(server.get())))))};
    // A pass runs what is queued (the window's activation) and ticks the
    // wait for the instrument's timer; a wait nothing ended after that ends.
    ScopedScriptedModalPresenter presenter{[this](ModalForm& form) {
        const size_t ran = ui->pump();
        if (form.name() == "frmWaitForReady" && !timers.empty()) {
            timer().tick();
            return true;
        }
        return ran > 0;
    }};
};

TEST_F(AbundanceAdjustTest, NotWantedReturnsTrueAtOnceWithoutTheWindow) {
    ASSERT_TRUE(panel);
    // No VRQ here: only the "without" key counts.
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"AAAEnable_WithVRQ", "Yes"},
                      {"AAAEnable_WithoutVRQ", "No"}});
    reloadPreferences();
    EXPECT_TRUE(panel->AutoAdjustAbundances());
    EXPECT_TRUE(presenter.shownForms().empty());
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(AbundanceAdjustTest, TheCallsReturnEndsTheWindowAndALaterStatusIsIgnored) {
    ASSERT_TRUE(panel);
    const TraceMark mark;
    EXPECT_TRUE(panel->AutoAdjustAbundances());
    ASSERT_EQ(presenter.shownForms(), std::vector<std::string>{"frmAART"});
    EXPECT_EQ(presenter.hiddenForms(), std::vector<std::string>{"frmAART"});
    ASSERT_EQ(server->calls.size(), 1u);
    // The default calibrant list of the ESI type for the current polarity.
    EXPECT_FALSE(server->calls[0].empty());
    EXPECT_EQ(mark.count("back from ToggleAbundanceReductionTrchnology call"), 1u);
    EXPECT_EQ(mark.count("AAA completed successfully; setting AutoAdjustAbundances to true"), 1u);
    ui->pump();
    server->raise(-1);
    ui->pump();
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(AbundanceAdjustTest, StatusesBeforeTheReturnAndTheAbortFlagDecideTheResult) {
    ASSERT_TRUE(panel);
    struct Row {
        std::optional<int32_t> status;
        bool abortDuringCall;
        bool result;
        bool errorBox;
    };
    const Row rows[] = {
        {0, false, true, false}, {-5, false, true, true},
        {7, false, true, true},  {std::nullopt, true, false, false},
        {0, true, false, false},
    };
    for (const Row& row : rows) {
        prompts.clear();
        setAbort(false);
        server->statusDuringCall = row.status;
        server->duringCall = [&] {
            if (row.abortDuringCall)
                setAbort(true);
        };
        EXPECT_EQ(panel->AutoAdjustAbundances(), row.result) << row.status.value_or(99);
        ASSERT_EQ(prompts.count(), row.errorBox ? 1u : 0u);
        if (row.errorBox) {
            EXPECT_EQ(prompts.texts()[0], "Error Adjusting Abundances");
            EXPECT_EQ(prompts.requests()[0].caption, "");
        }
    }
    setAbort(false);
}

TEST_F(AbundanceAdjustTest, TheSwitchToBottleBTurnsAnAbortedAdjustmentIntoErrorOne) {
    ASSERT_TRUE(panel);
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"WaitForReady_SkipAll", "Yes"},
                      {"AAAEnable_WithVRQ", "No"},
                      {"AAAEnable_WithoutVRQ", "Yes"}});
    reloadPreferences();
    panel->m_bUIInitialized = false;
    box("chkAdjustAbundancesEnable").setChecked(true);
    panel->m_bUIInitialized = true;
    server->duringCall = [&] { setAbort(true); };
    const TraceMark mark;
    try {
        panel->SetCDSState(2, false);
        ADD_FAILURE() << "no error";
    } catch (const VbError& error) {
        EXPECT_EQ(error.number(), 1);
    }
    EXPECT_EQ(server->calls.size(), 1u);
    EXPECT_EQ(mark.count("AutoAdjustAbundances() returned false; throwing exception"), 1u);
    setAbort(false);
    server->duringCall = {};
    panel->SetCDSState(0, false);
    EXPECT_NO_THROW(panel->SetCDSState(2, false));
    EXPECT_EQ(server->calls.size(), 2u);
}

TEST_F(AbundanceAdjustTest, TheWindowsTextsAndSize) {
    frmAART window;
    EXPECT_EQ(frmAART::kCaption, "Automatic Abundance Adjustment");
    EXPECT_EQ(window.form().get<Label>("Label1").caption(),
              "Checking Abundances for Optimal Calibration...");
    EXPECT_EQ(frmAART::controls().at(0).rect.width, 6015);
    EXPECT_EQ(kAARTWidthTwips, 6285);
}

} // namespace
