// The tune user interface's initialisation over the simulated driver: its
// steps in their order (a golden list of what each step does, directly
// under the initialisation), what it shows, hides and enables on four
// instruments, the failing tests whose guarded statements run after OK,
// the calibrant bottle outside READY and the Autotune page's check boxes
// with the branded source.
#include <filesystem>
#include <regex>

#include "shell/tuneForm.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

// The shipped instrument configuration with its MS options replaced.
std::string configurationWith(const std::vector<std::string>& options) {
    std::string list = "<MSOptions>\n";
    for (const std::string& option : options)
        list += "    <MSOption name=\"" + option + "\"/>\n";
    list += "  </MSOptions>";
    return std::regex_replace(readWholeFile(QTOF_SHIPPED_MS_CONFIGURATION),
                              std::regex("<MSOptions>[^]*?</MSOptions>"), list);
}

const std::vector<std::string> kShippedOptions = {
    "1Ghz", "2Ghz", "4Ghz", "Keelboard4", "Polarity (seg)", "Polarity (scan)"};

class TuneInitializationTest : public TunePanelTest {
  protected:
    struct Instrument {
        SimulatedInstrumentOptions simulated;
        std::vector<std::string> options = kShippedOptions;
        bool tof = false;
    };
    // The driver over an instrument of its own (one driver at a time).
    void makeDriver(const Instrument& instrument) {
        panel.reset();
        driver.reset();
        typeSetting.reset();
        write("configuration.xml", configurationWith(instrument.options));
        if (instrument.tof)
            typeSetting.emplace("QTOF_INSTRUMENT_TYPE", "TOF");
        driver = std::make_unique<SimulatedDriver>(instrument.simulated, &time_.clock(),
                                                   instrument.tof ? kTofDeviceId : kQTofDeviceId);
        ASSERT_EQ(driver->status(), S_OK);
    }
    bool shown(const std::string& name) { return panel->form.get<Control>(name).visible(); }
    bool enabled(const std::string& name) { return panel->form.get<Control>(name).enabled(); }
    // The control's state in the form description.
    static const TuneControlSpec& design(const std::string& name) {
        for (const TuneControlSpec& spec : tuneFormControls())
            if (tuneControlName(spec) == name)
                return spec;
        throw std::runtime_error("no control " + name);
    }

    ScopedSetting configurationSetting{"QTOF_MS_CONFIGURATION", file("configuration.xml").c_str()};
    std::optional<ScopedSetting> typeSetting;
    std::unique_ptr<SimulatedDriver> driver;
    ComPtr<zida_tunecntrl> panel;
};

// The golden list: each trace entry or line directly under the
// initialisation and each property a step itself changes on a control, in
// order, the folders replaced by names. QTOF_UPDATE_GOLDEN set writes it.
TEST_F(TuneInitializationTest, TheStepsRunInTheirOrder) {
    // The method object's calls are steps too: every module's records.
    const TraceCapture everyModule("all");
    makeDriver({});
    writePreferences({{"RunTuneUIInTellurbeckApp", "Yes"}, {"RnDPluginEnable", "1"}});
    ScopedSetting help("QTOF_HELP_FILE", "/opt/qtof/help/help.html");
    panel = createPanel();
    ASSERT_TRUE(panel);
    ASSERT_FALSE(panel->m_bUIInitialized);

    std::vector<std::string> steps;
    size_t read = everyModule.recordCount();
    int depth = 0; // entries open below the initialisation's own
    bool inside = false;
    bool done = false;
    const auto follow = [&] {
        for (const std::string& record : everyModule.records(read)) {
            ++read;
            // "time thread module level kind procedure[: text]"
            std::istringstream fields(record);
            std::string time, thread, module, level, kind;
            fields >> time >> thread >> module >> level >> kind;
            std::string rest;
            std::getline(fields, rest);
            rest = rest.substr(rest.find_first_not_of(' '));
            if (!inside) {
                inside = kind == ">" && rest == "InitializeTuneUI";
                continue;
            }
            if (done)
                continue;
            if (kind == ">") {
                if (depth++ == 0)
                    steps.push_back(module + " > " + rest);
            } else if (kind == "<") {
                if (depth-- == 0)
                    done = true;
            } else if (depth == 0) {
                steps.push_back(rest.substr(rest.find(": ") + 2));
            }
        }
    };
    const auto propertyName = [](ControlProperty property) {
        switch (property) {
        case ControlProperty::Enabled:
            return "enabled";
        case ControlProperty::Visible:
            return "visible";
        case ControlProperty::Text:
            return "text";
        case ControlProperty::Value:
            return "value";
        case ControlProperty::Items:
            return "items";
        case ControlProperty::ListIndex:
            return "list index";
        case ControlProperty::Tabs:
            return "tabs";
        case ControlProperty::SelectedTab:
            return "selected tab";
        default:
            return "";
        }
    };
    std::vector<ScopedConnection> watching;
    for (Control* control : panel->form.controls()) {
        watching.push_back(control->PropertyChanged.connect([&, control](ControlProperty p) {
            follow();
            const std::string what = propertyName(p);
            if (!inside || done || depth != 0 || what.empty())
                return;
            std::string line = "  " + control->name() + " " + what;
            if (p == ControlProperty::Visible)
                line += control->visible() ? " true" : " false";
            if (p == ControlProperty::Enabled)
                line += control->enabled() ? " true" : " false";
            if (steps.empty() || steps.back() != line)
                steps.push_back(line);
        }));
    }
    switchTo(*panel, "Tune");
    follow();
    watching.clear();
    ASSERT_TRUE(done);
    std::string text;
    for (std::string line : steps) {
        line = std::regex_replace(
            line,
            std::regex(std::regex_replace(folder(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&")),
            "<tune folder>/");
        text += line + "\n";
    }
    const std::string golden = std::string(QTOF_GOLDEN_DIR) + "/initializeTuneUI.txt";
    if (std::getenv("QTOF_UPDATE_GOLDEN")) {
        writeWholeFile(golden, text);
        GTEST_SKIP() << "written " << golden;
    }
    EXPECT_EQ(text, readWholeFile(golden));
    EXPECT_TRUE(panel->m_bUIInitialized);
    EXPECT_EQ(panel->m_SourceInitializedPolarities, "Both");
}

TEST_F(TuneInitializationTest, TheInstrumentAndItsOptionsDecideWhatShows) {
    struct Case {
        const char* what;
        Instrument instrument;
        std::vector<std::pair<std::string, std::string>> preferences;
        bool polarityScan;
        bool fourGhz;
        bool tube160;
        bool r4807a;
        bool qtof;
    };
    SimulatedInstrumentOptions plain;
    plain.model = "R4802A";
    SimulatedInstrumentOptions tofOnly = plain;
    tofOnly.qtof = false;
    const std::vector<std::pair<std::string, std::string>> allOptions = {
        {"UseRnDInstrComponentFlagOverrides", "Yes"},
        {"RnDOverride_ThisInstrIsZIDA", "Yes"},
        {"RnDOverride_ThisInstrHasHighVoltSlits", "Yes"},
        {"RnDOverride_ThisInstrHasIBC", "Yes"},
        {"RnDOverride_ThisInstrHasIonFunnel", "Yes"},
        {"RnDOverride_ThisInstrHasOct2DC", "Yes"}};
    std::vector<std::pair<std::string, std::string>> tube = allOptions;
    tube.push_back({"RnDOverride_ThisInstrHas160cmFlightTube", "Yes"});
    const std::vector<Case> cases = {
        {"a Q-TOF with all options",
         {plain, kShippedOptions, false},
         allOptions,
         true,
         true,
         false,
         false,
         true},
        {"a 160 cm Q-TOF", {plain, kShippedOptions, false}, tube, true, true, true, false, true},
        {"R4807A", {{}, kShippedOptions, false}, {}, true, true, true, true, true},
        {"a TOF-only instrument",
         {tofOnly, {"1Ghz", "2Ghz"}, true},
         {},
         false,
         false,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeDriver(c.instrument);
        Preferences preferences = {{"RunTuneUIInTellurbeckApp", "No"}};
        for (const auto& [name, value] : c.preferences)
            preferences[name] = value;
        writePreferences(preferences);
        panel = createPanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        prompts.clear();
        bool tube160 = !c.tube160;
        ASSERT_EQ(panel->m_Globals->ThisIsA160cmFlightTube(&tube160), S_OK);
        ASSERT_EQ(tube160, c.tube160) << "the instrument is not the one the case means";

        for (const char* name :
             {"lblInstrumentStateName(3)", "cmbInstrumentStateValue(3)", "chkTOFTunePolarity(2)"})
            EXPECT_EQ(shown(name), c.polarityScan) << name;
        for (const char* name :
             {"lblInstrumentStateName(1)", "optSamplingRate(1)", "optSamplingRate(2)",
              "optSamplingRate(3)", "lblInstrumentStateName(4)", "chkPeakPicking",
              "lblInstrumentStateName(5)", "FraInstStateUI_Advanced"})
            EXPECT_EQ(shown(name), c.fourGhz || design(name).visible) << name;
        // A 160 cm tube shows its 1 GHz option only while the driver runs at 1 GHz.
        EXPECT_EQ(shown("optAdv4GHzInstrumentState(3)"),
                  c.tube160 ? panel->m_SamplingRate == 1
                            : design("optAdv4GHzInstrumentState(3)").visible);
        EXPECT_EQ(enabled("optSamplingRate(1)"), !c.tube160);
        EXPECT_EQ(shown("cmdAutoIndexSlicer"), c.r4807a);
        // Shown on the R4807A first, then on every Q-TOF by the field visibility.
        EXPECT_EQ(shown("chkDisableAbImmuneCalibration"), c.qtof);
        EXPECT_EQ(shown("FraQuadAutotunes"), c.qtof);
        // Operating and READY: the vent button and the bottle are free.
        EXPECT_TRUE(enabled("cmdVent"));
        EXPECT_FALSE(enabled("cmdPumpDown"));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(enabled("optCalibSelection(" + std::to_string(i) + ")"));
        // The engineering tab and the R && D frame stay closed by default.
        EXPECT_FALSE(panel->form.get<TabStrip>("SSActiveTabs1").tabVisible(7));
        EXPECT_FALSE(shown("fraRAndDUI"));
        EXPECT_EQ(shown("fraInstStateUI_Basic"), design("fraInstStateUI_Basic").visible);
    }
}

// Each failing test of the steps, made to fail, runs what it guards after OK.
TEST_F(TuneInitializationTest, AFailedTestRunsItsStatementsAfterOk) {
    makeDriver({});
    // Vented, not READY, and the run state unreadable (it overflows a 16-bit integer).
    driver->instrument().setControlState(ControlStates_Operating);
    driver->instrument().setRunState(100000);
    driver->as<IMSControl>()->put_ViewContext(ViewContext_Acquisition);
    writePreferences({{"RunTuneUIInTellurbeckApp", std::nullopt},
                      {"UseRnDInstrComponentFlagOverrides", "Yes"},
                      {"RnDOverride_ThisInstrIsZIDA", "Yes"},
                      {"RnDOverride_ThisInstrHas160cmFlightTube", std::nullopt},
                      {"ProcessNDRActualsUpdates", std::nullopt},
                      {"RnDInstrumentStateEnable", std::nullopt},
                      {"RnDPluginEnable", std::nullopt}});
    for (int i = 0; i < 20; ++i)
        prompts.answer(PromptAnswer::Ok);
    const TraceMark mark;
    panel = createPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_bUIInitialized);
    std::vector<std::string> asked;
    for (const PromptRequest& request : prompts.requests())
        asked.push_back(request.text);
    const auto askedAbout = [&](const std::string& item) {
        return std::count_if(asked.begin(), asked.end(), [&](const std::string& text) {
            return text.find(item) != std::string::npos;
        });
    };
    // The 160 cm flight tube: the 1 GHz option hidden, sampling rate 1 disabled.
    EXPECT_GE(askedAbout("RnDOverride_ThisInstrHas160cmFlightTube"), 1);
    // The field visibility shows the 1 GHz option again before its own
    // 160 cm test fails, and ends there.
    EXPECT_TRUE(shown("optAdv4GHzInstrumentState(3)"));
    EXPECT_FALSE(enabled("optSamplingRate(1)"));
    // The view context or the preference: the refresh runs.
    EXPECT_GE(askedAbout("Item[RunTuneUIInTellurbeckApp] not found"), 2);
    EXPECT_GE(mark.count("> UpdateAllUI"), 1u);
    // The run state: "None" selected and the bottle locked.
    EXPECT_TRUE(panel->form.getOptionGroup("optCalibSelection").option(0).value());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(enabled("optCalibSelection(" + std::to_string(i) + ")"));
    // The actuals' preference: the flag set.
    EXPECT_EQ(askedAbout("Item[ProcessNDRActualsUpdates] not found"), 1);
    EXPECT_TRUE(panel->m_bProcessNDRActualsUpdates);
    // The R && D frame in place of the instrument-mode frames.
    EXPECT_EQ(askedAbout("Item[RnDInstrumentStateEnable] not found"), 1);
    EXPECT_TRUE(shown("fraRAndDUI"));
    EXPECT_FALSE(shown("fraInstStateUI_Basic"));
    EXPECT_FALSE(shown("FraInstStateUI_Advanced"));
    // The engineering tab and its access.
    EXPECT_GE(askedAbout("Item[RnDPluginEnable] not found"), 1);
    EXPECT_TRUE(panel->form.get<TabStrip>("SSActiveTabs1").tabVisible(7));
    EXPECT_TRUE(panel->m_bEnableTuneUIDuringAutotune);
}

TEST_F(TuneInitializationTest, OutsideReadyTheBottleShowsNoneAndCannotChange) {
    SimulatedInstrumentOptions busy;
    busy.runState = 5;
    makeDriver({busy, kShippedOptions, false});
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    panel = createPanel();
    ASSERT_TRUE(panel);
    OptionGroup& bottle = panel->form.getOptionGroup("optCalibSelection");
    EXPECT_EQ(bottle.selectedIndex(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(bottle.option(i).enabled()) << i;
    // Vented: pump down, not vent.
    SimulatedInstrumentOptions vented;
    vented.controlState = ControlStates_Vented;
    makeDriver({vented, kShippedOptions, false});
    const TraceMark mark;
    panel = createPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(mark.count("InitializeTuneUI: ControlState = Vented"), 1u);
    EXPECT_TRUE(enabled("cmdPumpDown"));
    // The refresh that follows enables Vent again: a vented instrument
    // is not venting.
    EXPECT_TRUE(enabled("cmdVent"));
}

// A damaged tune file the driver replaced at its start: the panel's start-up
// tells which one and what was loaded instead, in the status window and in
// a box; a driver with nothing to tell shows nothing.
TEST_F(TuneInitializationTest, TheDriversDamagedTuneFileNoticeIsShownOnce) {
    SimulatedInstrumentOptions replaced;
    replaced.tuneFileNotice = "The tune file /t/atunes.tune.xml cannot be read; it was kept as "
                              "/t/atunes.tune.xml.damaged-20261229-120000, and a default tune "
                              "file was created in its place.\nA second line.";
    makeDriver({replaced, kShippedOptions, false});
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    panel = createPanel();
    ASSERT_TRUE(panel);
    const std::string shown = "The tune file /t/atunes.tune.xml cannot be read; it was kept as "
                              "/t/atunes.tune.xml.damaged-20261229-120000, and a default tune "
                              "file was created in its place.\r\nA second line.";
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, shown);
    Bstr type;
    ASSERT_EQ(panel->m_Globals->InstrumentTypeString(&type), S_OK);
    EXPECT_EQ(prompts.requests()[0].caption, type.str() + " Tune File");
    EXPECT_NE(panel->form.get<TextBox>("txtAutotuneStatus").text().find(shown), std::string::npos);

    prompts.clear();
    makeDriver({{}, kShippedOptions, false});
    panel = createPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(prompts.count(), 0u);
}

// Source type 11 is a branded source for the pause between autotunes (9 or
// 11) but not for the abundance adjustment (9 alone).
TEST_F(TuneInitializationTest, TheBrandedSourceDecidesTheAutotunePageCheckBoxesByItsType) {
    std::vector<std::string> options = kShippedOptions;
    options.push_back("VortalineTechnology");
    makeDriver({{}, options, false});
    driver->instrument().setActual(21, 11.0);
    driver->answerSetpoint(117, Variant(int16_t(11)));
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"PauseBetweenAutotunes_WithVRQ", "Yes"},
                      {"PauseBetweenAutotunes_WithoutVRQ", "No"},
                      {"AAAEnable_WithVRQ", "Yes"},
                      {"AAAEnable_WithoutVRQ", "No"}});
    panel = createPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    bool branded = false;
    ASSERT_EQ(panel->m_Globals->ShouldEnableVortalineTechnology(&branded), S_OK);
    ASSERT_TRUE(branded);
    EXPECT_EQ(panel->form.get<CheckBox>("chkPauseForCalibrantSwap").value(), CheckValue::Checked);
    EXPECT_EQ(panel->form.get<CheckBox>("chkAdjustAbundancesEnable").value(),
              CheckValue::Unchecked);
}

} // namespace
