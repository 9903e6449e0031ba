// The tune control's shell over the tuning side's simulated driver: the
// creation sequence and its member objects, the manual tune log, the
// no-driver path, the deferred initialisation, the error prompt and its
// helpers, the shared routines and the spectrum display's wake-up.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <locale>
#include <regex>
#include <span>

#include "commaLocale.h"
#include "shell/tuneText.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

// Records the classes the panel itself creates (not those its member
// objects create in turn), in order, and hands each request to the real
// factory.
class CreationRecorder : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    CreationRecorder(ComPtr<IClassFactory> real, std::string name, std::vector<std::string>& order,
                     int& depth)
        : real_(std::move(real)), name_(std::move(name)), order_(order), depth_(depth) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (depth_ == 0)
            order_.push_back(name_);
        ++depth_;
        const HRESULT hr = real_->CreateInstance(outer, iid, object);
        --depth_;
        return hr;
    }
    HRESULT LockServer(bool lock) override { return real_->LockServer(lock); }

  private:
    ComPtr<IClassFactory> real_;
    std::string name_;
    std::vector<std::string>& order_;
    int& depth_;
};

class TuneShellTest : public TunePanelTest {
  protected:
    // Every file in the tune folder's Logfiles whose name starts with prefix.
    std::vector<std::filesystem::path> logFiles(const std::string& prefix) const {
        std::vector<std::filesystem::path> found;
        const std::filesystem::path folder = tuneFolder_.path() / "Logfiles";
        if (!std::filesystem::exists(folder))
            return found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                found.push_back(entry.path());
        }
        return found;
    }
    size_t initialisations(const TraceMark& mark) const { return mark.count("> InitializeTuneUI"); }
};

class TuneShellDriverTest : public TuneShellTest {
  protected:
    TuneShellDriverTest() { EXPECT_EQ(driver.status(), S_OK); }
    SimulatedDriver driver{{}, &time_.clock()};
};

TEST_F(TuneShellDriverTest, CreationMakesTheMemberObjectsInOrderAndOpensTheManualTuneLog) {
    struct Member {
        CLSID clsid;
        const char* name;
    };
    const std::vector<Member> members = {
        {CLSID_clsTOFGlobals, "m_Globals"},
        {CLSID_TuneGlobals, "m_TuneLibFunctions"},
        {CLSID_AbortHelper, "m_AbortHelper"},
        {CLSID_SpectrumParser, "m_SpectrumParser"},
        {CLSID_clsLogFileFunctions, "m_LogFileFunctions"},
        {CLSID_clsTunePrefsXML, "m_TunePrefs"},
        {CLSID_clsTuneParamsXML, "m_TuneParams"},
        {CLSID_clsXMLReaderWriter, "m_XMLReaderWriter"},
    };
    std::vector<std::string> order;
    int depth = 0;
    std::vector<std::unique_ptr<ScopedClassRegistration>> recorders;
    for (const Member& m : members) {
        ComPtr<IClassFactory> real;
        ASSERT_EQ(ClassRegistry::instance().getClassObject(m.clsid, IClassFactory::iid,
                                                           reinterpret_cast<void**>(real.put())),
                  S_OK)
            << m.name;
        recorders.push_back(std::make_unique<ScopedClassRegistration>(
            ClassInfo{m.clsid, "", "", m.name, "Apartment"},
            ComPtr<IClassFactory>(makeComObject<CreationRecorder>(real, m.name, order, depth))));
    }
    const TraceMark mark;
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    std::vector<std::string> expected;
    for (const Member& m : members)
        expected.push_back(m.name);
    // The buffer and its own objects come later, with the initialisation.
    EXPECT_EQ(order, expected);

    int32_t segment = -1;
    ASSERT_EQ(panel->m_TuneLibFunctions->get_CurrentTimeSegment(&segment), S_OK);
    EXPECT_EQ(segment, 0);
    ASSERT_EQ(panel->m_TuneLibFunctions->get_CurrentScanSegment(&segment), S_OK);
    EXPECT_EQ(segment, 0);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    EXPECT_FALSE(panel->m_bUIInitialized); // the shipped preference defers it
    EXPECT_EQ(initialisations(mark), 0u);
    EXPECT_EQ(prompts.count(), 0u);

    const auto logs = logFiles("ManualTuneLog_");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].filename().string(), "ManualTuneLog_20120305_140709.txt");
    ASSERT_TRUE(panel->m_ManualTuneLog);
    panel.reset(); // the stream closes with the control
    EXPECT_EQ(readWholeFile(logs[0].string()).rfind("Manual Tune Log File", 0), 0u);
    // Traced under the panel's own module.
    EXPECT_TRUE(mark.has("vavode_tune 9 > UserControl_Initialize"));
}

TEST_F(TuneShellTest, WithoutADriverTheLogStillOpensAndThePanelMayNotBeLeft) {
    const TraceMark mark;
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(logFiles("ManualTuneLog_").size(), 1u);
    EXPECT_FALSE(panel->m_bOKToSwitchContext);
    EXPECT_FALSE(panel->m_bUIInitialized);
    EXPECT_EQ(mark.count("m_Globals.IControl Is Nothing"), 1u);
    EXPECT_EQ(prompts.count(), 0u);
    VARIANT_BOOL ready = VARIANT_TRUE;
    ASSERT_EQ(panel->IsReadyToSwitch(nullptr, &ready, nullptr), S_OK);
    EXPECT_EQ(ready, VARIANT_FALSE);
}

TEST_F(TuneShellDriverTest, RunTuneUIPreferenceDecidesWhenTheUserInterfaceInitialises) {
    struct Case {
        const char* value;
        bool atCreation;
    };
    for (const Case& c : {Case{"No", true}, Case{"Yes", false}, Case{"no", false}, Case{"", false},
                          Case{"NO", false}}) {
        SCOPED_TRACE(c.value);
        writePreferences({{"RunTuneUIInTellurbeckApp", c.value}});
        prompts.clear();
        const TraceMark mark;
        ComPtr<zida_tunecntrl> panel = createPanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->m_bUIInitialized, c.atCreation);
        EXPECT_EQ(initialisations(mark), c.atCreation ? 1u : 0u);
        switchTo(*panel, "Acquisition");
        EXPECT_EQ(initialisations(mark), c.atCreation ? 1u : 0u);
        switchTo(*panel, "Tune");
        switchTo(*panel, "Acquisition");
        switchTo(*panel, "Tune");
        EXPECT_TRUE(panel->m_bUIInitialized);
        EXPECT_EQ(initialisations(mark), 1u);
        EXPECT_TRUE(panel->m_bConnectedToDD);
        // Only the one switch out of a visited Tune offers to save; a switch
        // out before any visit asks nothing.
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_EQ(prompts.requests()[0].caption, "Save Tune File");
    }
}

TEST_F(TuneShellDriverTest, AMissingRunTuneUIPreferenceAsksAndOkInitialisesAtOnce) {
    writePreferences({{"RunTuneUIInTellurbeckApp", std::nullopt}});
    prompts.answer(PromptAnswer::Ok);
    const TraceMark mark;
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    ASSERT_EQ(prompts.count(), 1u);
    const PromptRequest asked = prompts.requests()[0];
    EXPECT_EQ(asked.caption, "Q-TOF Tune UI Error");
    EXPECT_EQ(asked.buttons, PromptButtons::OkCancel);
    EXPECT_NE(asked.text.find("Number[-904]"), std::string::npos) << asked.text;
    EXPECT_NE(asked.text.find("Item[RunTuneUIInTellurbeckApp] not found"), std::string::npos);
    EXPECT_TRUE(panel->m_bUIInitialized);
    EXPECT_EQ(initialisations(mark), 1u);
}

TEST_F(TuneShellDriverTest, CancelOnTheMissingPreferenceFailsTheCreationWithItsError) {
    writePreferences({{"RunTuneUIInTellurbeckApp", std::nullopt}});
    prompts.answer(PromptAnswer::Cancel);
    ComPtr<zida_tunecntrl> panel;
    const HRESULT hr = zida_tunecntrl::create(panel);
    EXPECT_EQ(hr, vbErrorHresult(-904));
    EXPECT_FALSE(panel);
    const VbError error = vbErrorFromCall(hr);
    EXPECT_EQ(error.number(), -904);
    EXPECT_EQ(error.description(),
              "Item[RunTuneUIInTellurbeckApp] not found in Tune XML config file");
}

TEST_F(TuneShellDriverTest, ThePromptShowsTheErrorExactlyAndOkReturnsTrue) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    const std::string crlf = "\r\n";
    struct Case {
        bool duringInit;
        std::string expected;
        std::string traced;
    };
    const std::vector<Case> cases = {
        {true,
         "WARNING! Error during Tune Control initialization!" + crlf + crlf +
             "Error Info: Number[0], Source[], Description[]" + crlf + crlf +
             "Click OK to ignore error and continue: Cancel to show error.",
         "Q-TOF Tune Control Initialization Error[0] -"},
        {false,
         "Error Info: Number[0], Source[], Description[]" + crlf + crlf +
             "Click OK to ignore error and continue: Cancel to show error.",
         "Q-TOF Tune Control Error[0] -"},
    };
    for (const Case& c : cases) {
        prompts.clear();
        const TraceMark mark;
        EXPECT_TRUE(panel->UserWantsToIgnoreError_NotDuringInit(c.duringInit));
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_EQ(prompts.texts()[0], c.expected);
        EXPECT_EQ(prompts.requests()[0].caption, "Q-TOF Tune UI Error");
        EXPECT_EQ(mark.count(c.traced), 1u);
        EXPECT_EQ(mark.count("Beep"), 1u);
    }
    // The public member: the initialisation's text.
    prompts.clear();
    bool ignore = false;
    ASSERT_EQ(panel->UserWantsToIgnoreError(&ignore), S_OK);
    EXPECT_TRUE(ignore);
    EXPECT_EQ(prompts.texts()[0], cases[0].expected);
}

TEST_F(TuneShellDriverTest, OkGoesOnWithTheNextStatementAndCancelRaisesTheSameError) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    const VbError refused(-2147024809, "The parameter is incorrect.", "Marrowick");
    std::vector<std::string> ran;
    auto procedure = [&] {
        panel->resumeNext([&] {
            ran.push_back("first");
            throw refused;
        });
        ran.push_back("second");
    };

    prompts.answer(PromptAnswer::Ok);
    procedure();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_NE(prompts.texts().back().find(
                  "Number[-2147024809], Source[Marrowick], Description[The parameter is "
                  "incorrect.]"),
              std::string::npos);
    EXPECT_FALSE(panel->pendingError());

    ran.clear();
    prompts.answer(PromptAnswer::Cancel);
    try {
        procedure();
        ADD_FAILURE() << "Cancel raised nothing";
    } catch (const VbError& e) {
        EXPECT_EQ(e, refused);
    }
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_FALSE(panel->pendingError());
}

TEST_F(TuneShellDriverTest, AFailingGuardedTestRunsItsStatementsAfterOkNotAfterCancel) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    struct Case {
        const char* what;
        std::function<bool()> test;
        std::optional<PromptAnswer> answer;
        bool bodyRuns;
        bool raises;
    };
    const std::vector<Case> cases = {
        {"test holds", [] { return true; }, std::nullopt, true, false},
        {"test fails plainly", [] { return false; }, std::nullopt, false, false},
        {"test raises, OK", []() -> bool { throw VbError(13, "Type mismatch"); }, PromptAnswer::Ok,
         true, false},
        {"test raises, Cancel", []() -> bool { throw VbError(13, "Type mismatch"); },
         PromptAnswer::Cancel, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        if (c.answer)
            prompts.answer(*c.answer);
        bool ran = false;
        bool raised = false;
        try {
            panel->resumeNextIf(c.test, [&] { ran = true; });
        } catch (const VbError& e) {
            raised = true;
            EXPECT_EQ(e.number(), 13);
        }
        EXPECT_EQ(ran, c.bodyRuns);
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(prompts.count(), c.answer ? 1u : 0u);
    }
}

TEST_F(TuneShellDriverTest, AHandlersReportGoesToTheErrorLogAndAWarningBox) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    panel->reportHandlerError("cmdVent_Click", VbError(5, "Invalid procedure call or argument"));
    ASSERT_EQ(prompts.count(), 1u);
    const PromptRequest shown = prompts.requests()[0];
    EXPECT_EQ(shown.text, "error[5] in cmdVent_Click(): Invalid procedure call or argument");
    EXPECT_EQ(shown.caption, "Q-TOF Setpoint Editor - Tune UI");
    EXPECT_EQ(shown.icon, PromptIcon::Warning);
    bool logged = false;
    for (const auto& file : logFiles(""))
        logged |= readWholeFile(file.string()).find(shown.text) != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(TuneShellDriverTest, SharedRoutinesGiveTheirTexts) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->GetTuneUIMsgBoxTitle(), "Q-TOF Setpoint Editor - Tune UI");
    panel->NotYetImplemented("Check Tune");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0], "The Check Tune is not yet implemented.");
    EXPECT_EQ(prompts.requests()[0].caption, "Q-TOF Tune");
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Information);

    OptionGroup& polarity = panel->form.getOptionGroup("optIonPolarity");
    EXPECT_EQ(polarity.selectedIndex(), 0); // "Positive" as the panel is made
    polarity.select(1);
    EXPECT_EQ(panel->GetPolarityStr(), "Negative");
    polarity.select(0);
    EXPECT_EQ(panel->GetPolarityStr(), "Positive");
    EXPECT_EQ(panel->GetPolaritySpecificCoronaSetpointIndex(), 125);
    polarity.select(1);
    EXPECT_EQ(panel->GetPolarityStr(), "Negative");

    // A click on the background points the help viewer at the default topic.
    panel->form.get<PictureBox>("Picture1").click();
    EXPECT_EQ(panel->HtmlHelpControl1.helpTopic, 56820);

    // The globals object gone: the title is empty, the box shown all the same.
    panel->m_Globals.reset();
    EXPECT_EQ(panel->GetTuneUIMsgBoxTitle(), "");
}

TEST_F(TuneShellDriverTest, TheSpectrumDisplayWakesOnceAfterEachInitialisationsFirstSwitch) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    auto resizes = [&] {
        return std::count(display->calls.begin(), display->calls.end(), "TriggerResize");
    };
    panel->UserControl_Resize(); // before any switch into Tune
    EXPECT_EQ(resizes(), 0);
    switchTo(*panel, "Tune");
    EXPECT_EQ(panel->m_SpecCtlResizeState, 1);
    panel->UserControl_Resize();
    panel->UserControl_Resize();
    EXPECT_EQ(resizes(), 1);
    EXPECT_EQ(panel->m_SpecCtlResizeState, -1);
    switchTo(*panel, "Acquisition");
    switchTo(*panel, "Tune");
    panel->UserControl_Resize();
    EXPECT_EQ(resizes(), 1);
    // A new initialisation starts the count again.
    panel->InitializeTuneUI();
    panel->UserControl_Resize();
    EXPECT_EQ(resizes(), 1);
    switchTo(*panel, "Tune");
    panel->UserControl_Resize();
    EXPECT_EQ(resizes(), 2);
}

TEST_F(TuneShellDriverTest, LeastProceduresOfThePagesKeepToTheirLines) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    ComboBox& sources = panel->form.get<ComboBox>("SelectSourceType");
    EXPECT_EQ(panel->GetSelectedIonSource(), -1);
    sources.addItem("ESI", 0, -1);
    sources.addItem("APCI", 7, -1);
    panel->SetIonSource(7);
    EXPECT_EQ(panel->GetSelectedIonSource(), 7);
    panel->SetIonSource(3);
    EXPECT_EQ(sources.listIndex(), -1);

    panel->EnableTuneUI(false);
    EXPECT_FALSE(panel->m_bOKToSwitchContext);
    panel->EnableTuneUI(true);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    display->calls.clear(); // the display prepared for and after a tune

    EXPECT_EQ(tuneValueText(panel->GetTOFVacuumLabelIndex()), "9");
    EXPECT_EQ(tuneValueText(panel->GetTOFVacuumActualIndex()), "38");

    panel->SetTuneSpectrumDisplayMode(MULTI_DISP);
    panel->SetTuneSpectrumDisplayMode(SINGLE_DISP_WITH_INFO);
    EXPECT_EQ(display->calls,
              (std::vector<std::string>{"SetSpecDisplay(2,0,2)", "SetSpecDisplay(0,1,1)"}));

    int16_t key = 'x';
    panel->txtCalCoef_KeyPress(1, key);
    EXPECT_TRUE(panel->CalCoeffDirty);
    panel->WriteAAndToCoefficientsIfChanged();
    EXPECT_FALSE(panel->CalCoeffDirty);
}

// A number format with a decimal comma.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(TuneShellTest, ADecimalCommaLocaleChangesNoText) {
    const std::locale before =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const std::string one = tuneValueText(Variant(1234.5));
    SafeArray list(VT_R8, {{3, 0}});
    const double values[] = {0.25, -1.5, 1e-7};
    for (int32_t i = 0; i < 3; ++i)
        list.putElement(std::span<const int32_t>(&i, 1), Variant(values[i]));
    const std::string array = tuneValueText(Variant(list));
    const VbResult<double> read = CDbl(std::string_view("2.5"));
    std::locale::global(before);
    EXPECT_EQ(one, "1234.5");
    EXPECT_EQ(array, "[0.25, -1.5, 1E-07]");
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), 2.5);
}

// The streams' locale for a scope.
class ScopedGlobalLocale {
  public:
    explicit ScopedGlobalLocale(const std::locale& locale) : before_(std::locale::global(locale)) {}
    ~ScopedGlobalLocale() { std::locale::global(before_); }
    ScopedGlobalLocale(const ScopedGlobalLocale&) = delete;
    ScopedGlobalLocale& operator=(const ScopedGlobalLocale&) = delete;

  private:
    std::locale before_;
};

// Every text the panel shows: captions, box texts and list items, by control.
std::vector<std::string> panelTexts(zida_tunecntrl& panel) {
    std::vector<std::string> texts;
    for (Control* control : panel.form.controls()) {
        std::string text = control->name() + ": " + control->caption();
        if (const auto* box = dynamic_cast<const TextBox*>(control))
            text += " | " + box->text();
        if (const auto* list = dynamic_cast<const ListControl*>(control)) {
            text += " | " + list->text();
            for (int i = 0; i < list->listCount(); ++i)
                text += " ; " + list->list(i);
        }
        texts.push_back(text);
    }
    return texts;
}

TEST_F(TuneShellDriverTest, ADecimalCommaLocaleChangesNoTextOfThePanel) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    for (const auto& [actual, value] : {std::pair{0, 301.25}, {3, 29.8}, {5, 3.1e-5}})
        driver.instrument().setActual(actual, value);
    ASSERT_EQ(driver.putSetpoint(148, Variant(12.5)), S_OK);
    // The panel initialised and refreshed from the driver.
    const auto shown = [&]() -> std::vector<std::string> {
        try {
            ComPtr<zida_tunecntrl> panel = createPanel();
            EXPECT_TRUE(panel && panel->m_bUIInitialized);
            if (!panel)
                return {};
            panel->UpdateAllUI();
            panel->UpdateAllActuals(-999, Variant(int16_t(-999)));
            return panelTexts(*panel);
        } catch (const VbError& e) {
            ADD_FAILURE() << "raised " << e.number() << ": " << e.description();
            return {};
        }
    };
    const std::vector<std::string> inC = shown();
    // Decimal points are there to be turned into commas.
    EXPECT_TRUE(std::any_of(inC.begin(), inC.end(), [](const std::string& t) {
        return std::regex_search(t, std::regex("[0-9]\\.[0-9]"));
    }));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    const CommaDecimalLocale comma; // the C library's numbers (printf, strtod)
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale can be built here";
    std::vector<std::string> inComma;
    {
        const ScopedGlobalLocale streams(std::locale(std::locale::classic(), new CommaDecimal));
        inComma = shown();
    }
    EXPECT_EQ(inComma, inC);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

} // namespace

namespace {

// The initialisation by the engineering preference: "1" and "1.0" show the
// R && D tab with engineering access, "0" and "2" do not, an empty value
// fails its conversion and, after OK, shows it too.
TEST_F(TuneShellDriverTest, TheEngineeringPreferenceDecidesTheRAndDTab) {
    struct Case {
        const char* value;
        bool shown;
        size_t boxes;
    };
    for (const Case& c : {Case{"1", true, 0}, Case{"1.0", true, 0}, Case{"0", false, 0},
                          Case{"2", false, 0}, Case{"", true, 1}}) {
        SCOPED_TRACE(std::string("RnDPluginEnable \"") + c.value + "\"");
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {"RnDPluginEnable", c.value}});
        prompts.clear();
        ComPtr<zida_tunecntrl> panel = createPanel();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->m_bUIInitialized);
        EXPECT_EQ(panel->form.get<TabStrip>("SSActiveTabs1").tabVisible(7), c.shown);
        EXPECT_EQ(panel->m_bEnableTuneUIDuringAutotune, c.shown);
        EXPECT_EQ(prompts.count(), c.boxes) << (prompts.count() ? prompts.texts()[0] : "");
    }
}

// Preferences compared exactly, a negative peak width, the profile lists,
// the help viewer's file and topic, the R && D frame.
TEST_F(TuneShellDriverTest, TheInitialisationFillsTheListsAndTakesThePreferencesExactly) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"ProcessNDRActualsUpdates", "yes"},
                      {"RnDInstrumentStateEnable", "Yes"},
                      {"EnableAutotuneForAllSources", "Yes"}});
    driver.answerSetpoint(115, Variant(int16_t(-1)));
    ScopedSetting help("QTOF_HELP_FILE", "/opt/qtof/help/tune.html");
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_FALSE(panel->m_bProcessNDRActualsUpdates);
    EXPECT_EQ(panel->form.get<ComboBox>("cmbSelectPeakWidth").text(), "Narrow");
    EXPECT_EQ(panel->form.get<ComboBox>("cmbProfileTransients").text(), "5000");
    EXPECT_EQ(panel->form.get<ComboBox>("cmbProfileNumSteps").text(), "20");
    EXPECT_EQ(panel->form.get<ComboBox>("cmbProfileAverages").text(), "1");
    EXPECT_EQ(panel->form.get<ComboBox>("cmbInstrumentStateValue(3)").text(), "Disabled");
    EXPECT_EQ(panel->HtmlHelpControl1.helpFile, "/opt/qtof/help/tune.html");
    EXPECT_EQ(panel->HtmlHelpControl1.helpTopic, 56820);
    EXPECT_TRUE(panel->form.get<Control>("fraRAndDUI").visible());
    EXPECT_FALSE(panel->form.get<Control>("FraInstStateUI_Advanced").visible());
    EXPECT_EQ(panel->form.get<CheckBox>("chkEnableAutotuneForAllSources").value(),
              CheckValue::Checked);
    EXPECT_EQ(panel->form.get<CheckBox>("chkCalibrateBeforeCheckTOFTune").value(),
              CheckValue::Unchecked);
    EXPECT_EQ(panel->m_SourceInitializedPolarities, "Both");
}

// Autotune kinds for the instrument mode: not allowed selects "Check Tune"
// from "Standard Tune" and keeps "Quick Tune"; detector gain algorithm "2"
// leaves "Set Detector Gain" alone; compliance keeps the full kinds and the
// quad buttons disabled; fast polarity switching disables the quad buttons.
TEST_F(TuneShellDriverTest, TheAutotuneKindsFollowTheInstrumentModeAndTheLocks) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {"DetectorGainTuneAlg", "2"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    OptionGroup& types = panel->form.getOptionGroup("optTOFTuneType");
    Control& quad = panel->form.get<Control>("cmdAutotune(6)");
    types.select(2);
    types.option(3).setEnabled(false);
    panel->EnableAutotuneTypesForInstrumentMode(false);
    EXPECT_TRUE(types.option(0).value());
    EXPECT_FALSE(types.option(2).enabled());
    EXPECT_FALSE(types.option(3).enabled()) << "left alone under algorithm 2";
    EXPECT_FALSE(quad.enabled());
    types.select(1);
    panel->EnableAutotuneTypesForInstrumentMode(false);
    EXPECT_TRUE(types.option(1).value());
    panel->EnableAutotuneTypesForInstrumentMode(true);
    EXPECT_TRUE(types.option(2).enabled());
    EXPECT_TRUE(types.option(4).enabled());
    EXPECT_FALSE(types.option(3).enabled());
    EXPECT_TRUE(quad.enabled());
    driver.answerSetpoint(162, Variant(1.0));
    panel->EnableAutotuneTypesForInstrumentMode(true);
    EXPECT_FALSE(quad.enabled());
    EXPECT_FALSE(panel->form.get<Control>("cmdAutotune(8)").enabled());
    driver.answerSetpoint(162, Variant(0.0));
    panel->m_bComplianceModeActive = true;
    panel->EnableAutotuneTypesForInstrumentMode(true);
    EXPECT_FALSE(types.option(2).enabled());
    EXPECT_FALSE(types.option(4).enabled());
    EXPECT_FALSE(quad.enabled());
}

} // namespace
