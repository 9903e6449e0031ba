// The TOF pane's sequences of autotunes over the simulated driver, with a
// recording launch in place of each single autotune (it notes the tune
// button, the polarity and the fast-polarity-switching state the driver
// holds at the launch, and fails a chosen run), scripted boxes, the
// equilibration countdown stopped at its first pass, and simulated time:
// the run table, the checks before a sequence, the failure of a run, the
// high-resolution check tune, the repeat passes, the calibration before a
// tune, the source lists by model and the autotune buttons by state.
#include <set>

#include "instrumentState/frmWaitForFastPolaritySwitching.h"
#include "modalForm.h"
#include "recordingCalibrator.h"
#include "shell/tuneForm.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

namespace sp = SetpointIndexes;

// A setpoint a tune finds (the TOF's Acc Focus).
constexpr int32_t kAccFocus = 62;

constexpr const char* kPauseText =
    "The previous autotune has completed.  The next autotune is about to start.\r\n"
    "If you need to change your calibrant solution, please do so now and press 'OK'.";

class MultipleAutotunesTest : public TunePanelTest {
  protected:
    MultipleAutotunesTest() {
        EXPECT_EQ(driver.status(), S_OK);
        usePreferences({});
        panel = createPanel();
        if (!panel)
            return;
        panel->m_launchNeeds.launchAutotune = [this](int16_t index) { launched(index); };
        // A switch to bottle B adjusts no abundances here.
        panel->m_launchNeeds.autoAdjustAbundances = [] { return true; };
        // The countdown after fast polarity switching is turned on: noted,
        // then stopped.
        presenter.setScript([this](ModalForm& form) {
            frmWaitForFastPolaritySwitching& wait = frmWaitForFastPolaritySwitching::instance();
            if (&form != &wait.modal)
                return false;
            log.push_back("equilibrate");
            wait.form().get<CommandButton>("cmdStop").click();
            return true;
        });
        setBox("chkEnableAutotuneForAllSources", true);
        prompts.clear();
    }
    void usePreferences(Preferences changes) {
        Preferences all = {{"RunTuneUIInTellurbeckApp", "No"},
                           {"newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", "Yes"},
                           {"EnableTuneUIDuringAutotune", "No"},
                           {"WaitForReady_SkipAll", "No"},
                           {"Enable1700mzTune", "Yes"},
                           {"GenerateHiResCheckTuneAfter2GHzTune", "No"}};
        for (auto& [name, value] : changes)
            all[name] = value;
        writePreferences(all);
        // The panel's copy, read again.
        if (panel) {
            Bstr value;
            EXPECT_EQ(panel->m_TunePrefs->GetTunePreference(Bstr("AbortFlag"), true, &value), S_OK);
        }
    }
    // A run as the launch sees it; the calibrant pauses shown since the last
    // run come first.
    void launched(int16_t index) {
        const size_t pauses = pauseCount();
        for (; pausesLogged < pauses; ++pausesLogged)
            log.push_back("pause");
        log.push_back("tune " + std::to_string(index) + " pol " +
                      std::to_string(static_cast<int>(driver.setpointValue(sp::eTunePolarity))) +
                      " fps " + (driver.setpointValue(sp::eTunePolaritySwitch) != 0.0 ? "1" : "0"));
        ++runs;
        if (duringRun)
            duringRun(runs);
        if (runs == failingRun)
            throw VbError(-5, "no calibrant peaks", "cmdAutotune_click");
    }
    size_t pauseCount() const {
        size_t n = 0;
        for (const std::string& text : prompts.texts())
            n += text == kPauseText;
        return n;
    }
    void setBox(const char* name, bool checked) {
        const bool was = panel->m_bUIInitialized;
        panel->m_bUIInitialized = false;
        panel->form.get<CheckBox>(name).setChecked(checked);
        panel->m_bUIInitialized = was;
    }
    void choose(int16_t type, bool positive, bool negative, bool fps) {
        panel->form.getOptionGroup("optTOFTuneType").select(type);
        CheckBox& fpsBox = panel->form.get<CheckBox>("chkTOFTunePolarity(2)");
        fpsBox.setEnabled(true);
        setBox("chkTOFTunePolarity(0)", positive);
        setBox("chkTOFTunePolarity(1)", negative);
        setBox("chkTOFTunePolarity(2)", fps);
    }
    void reset() {
        panel->SetFastPolaritySwitchingSelection(false);
        ASSERT_EQ(driver.setpointValue(sp::eTunePolaritySwitch), 0.0);
        log.clear();
        prompts.clear();
        pausesLogged = 0;
        runs = 0;
        failingRun = 0;
        duringRun = {};
        panel->form.get<TextBox>("txtAutotuneStatus").setText("");
    }
    // The sequence's lines of the status window.
    std::vector<std::string> sequenceLines() {
        std::vector<std::string> lines;
        const std::string text = panel->form.get<TextBox>("txtAutotuneStatus").text();
        size_t from = 0;
        while (from <= text.size()) {
            size_t end = text.find("\r\n", from);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(from, end - from);
            if (line.rfind("Error[", 0) == 0 && !lines.empty())
                lines.back() += "\r\n" + line;
            else if (line.rfind("Running", 0) == 0 || line.rfind("Completed", 0) == 0 ||
                     line.rfind("Error while", 0) == 0)
                lines.push_back(line);
            from = end + 2;
        }
        return lines;
    }

  public:
    static std::vector<std::string> ranAndDone(const std::vector<std::string>& whats) {
        std::vector<std::string> lines;
        for (const std::string& what : whats) {
            lines.push_back("Running " + what);
            lines.push_back("Completed " + what);
        }
        return lines;
    }

  protected:
    // Runs the run table's rows of a tune type (0: check and quick).
    void runSequenceRows(int16_t type);

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ScopedScriptedModalPresenter presenter;
    std::vector<std::string> log;
    size_t pausesLogged = 0;
    int runs = 0;
    int failingRun = 0;
    std::function<void(int run)> duringRun;
};

// The run table: a choice on the pane, the runs it makes (with the pauses
// and the countdown among them) and the lines it posts.
struct SequenceRow {
    const char* what;
    int16_t type;
    bool positive, negative, fps;
    const char* fpsPolarities;
    const char* gainPositiveOnly;
    std::vector<std::string> runs;
    std::vector<std::string> lines;
};

std::vector<SequenceRow> sequenceRows() {
    auto ranAndDone = [](const std::vector<std::string>& whats) {
        return MultipleAutotunesTest::ranAndDone(whats);
    };
    const std::string check = "TOF Check Tune in ";
    return {
        {"check, both polarities: the pause only before the negative",
         0,
         true,
         true,
         false,
         "Both",
         "No",
         {"tune 3 pol 0 fps 0", "pause", "tune 3 pol 1 fps 0"},
         ranAndDone({check + "Positive Polarity", check + "Negative Polarity"})},
        {"check with fast polarity switching",
         0,
         false,
         false,
         true,
         "Both",
         "No",
         {"equilibrate", "tune 3 pol 0 fps 1", "pause", "tune 3 pol 1 fps 1"},
         ranAndDone({check + "Fast Polarity Switching Positive Polarity",
                     check + "Fast Polarity Switching Negative Polarity"})},
        {"quick, positive",
         1,
         true,
         false,
         false,
         "Both",
         "No",
         {"tune 2 pol 0 fps 0"},
         ranAndDone({"TOF Quick Tune in Positive Polarity"})},
        {"standard, everything",
         2,
         true,
         true,
         true,
         "Both",
         "No",
         {"tune 1 pol 0 fps 0", "pause", "tune 1 pol 1 fps 0", "equilibrate", "pause",
          "tune 10 pol 0 fps 1", "pause", "tune 10 pol 1 fps 1"},
         ranAndDone({"TOF Standard Tune in Positive Polarity",
                     "TOF Standard Tune in Negative Polarity",
                     "TOF Standard Fast Polarity Switching Tune in Positive Polarity",
                     "TOF Fast Polarity Switching Tune in Negative Polarity"})},
        {"standard, fast switching negative only",
         2,
         false,
         false,
         true,
         "Neg",
         "No",
         {"equilibrate", "tune 10 pol 1 fps 1"},
         ranAndDone({"TOF Fast Polarity Switching Tune in Negative Polarity"})},
        {"standard, fast switching positive only",
         2,
         false,
         false,
         true,
         "Pos",
         "No",
         {"equilibrate", "tune 10 pol 0 fps 1"},
         ranAndDone({"TOF Standard Fast Polarity Switching Tune in Positive Polarity"})},
        {"detector gain positive only whatever the boxes",
         3,
         false,
         true,
         false,
         "Both",
         "Yes",
         {"tune 4 pol 0 fps 0"},
         {"Running TOF Set Detector Gain", "Completed TOF Set Detector Gain in Positive Mode"}},
        {"detector gain, both polarities, no pauses",
         3,
         true,
         true,
         false,
         "Both",
         "No",
         {"tune 4 pol 0 fps 0", "tune 4 pol 1 fps 0"},
         {"Running TOF Set Detector Gain", "Completed TOF Set Detector Gain in Positive Mode",
          "Completed TOF Set Detector Gain in Negative Mode"}},
        {"detector gain, no polarity: no run",
         3,
         false,
         false,
         false,
         "Both",
         "No",
         {},
         {"Running TOF Set Detector Gain"}},
        {"initial with fast switching: all four",
         4,
         false,
         false,
         true,
         "Both",
         "No",
         {"tune 5 pol 0 fps 0", "pause", "tune 5 pol 1 fps 0", "equilibrate", "pause",
          "tune 10 pol 0 fps 1", "pause", "tune 10 pol 1 fps 1"},
         ranAndDone({"TOF Initial Tune in Positive Polarity",
                     "TOF Initial Tune in Negative Polarity",
                     "TOF Fast Polarity Switching Tune in Positive Polarity",
                     "TOF Fast Polarity Switching Tune in Negative Polarity"})},
        {"initial, negative: no pause without a run before",
         4,
         false,
         true,
         false,
         "Both",
         "No",
         {"tune 5 pol 1 fps 0"},
         ranAndDone({"TOF Initial Tune in Negative Polarity"})},
    };
}

void MultipleAutotunesTest::runSequenceRows(int16_t type) {
    setBox("chkPauseForCalibrantSwap", true);
    for (const SequenceRow& row : sequenceRows()) {
        if (row.type != type && !(type == 0 && row.type == 1))
            continue;
        SCOPED_TRACE(row.what);
        usePreferences({{"FPS_PolaritiesToTune", row.fpsPolarities},
                        {"SDG_RunOnlyInPositiveAutotune", row.gainPositiveOnly},
                        // Not the low mass range: no refusal of the detector gain tune.
                        {"Enable1700mzTune", "Yes"}});
        reset();
        choose(row.type, row.positive, row.negative, row.fps);
        panel->cmdStartTOFAutotunes_Click();
        EXPECT_EQ(log, row.runs);
        EXPECT_EQ(sequenceLines(), row.lines);
        EXPECT_FALSE(panel->m_bMultiAutotuneInProgress);
        EXPECT_FALSE(panel->m_bAutotuneInProgress);
        EXPECT_TRUE(panel->m_bInstrumentStateEventsEnabled);
        EXPECT_TRUE(panel->form.get<Control>("SSActiveTabs1").enabled());
    }
}

TEST_F(MultipleAutotunesTest, CheckAndQuickTunesRunEachPolarityWithThePauseBeforeTheSecond) {
    ASSERT_TRUE(panel);
    runSequenceRows(0);
}

TEST_F(MultipleAutotunesTest, StandardTunesAndTheFastSwitchingPolaritiesTheyTune) {
    ASSERT_TRUE(panel);
    runSequenceRows(2);
}

TEST_F(MultipleAutotunesTest, DetectorGainTunesWithoutPausesAndPositiveOnlyByPreference) {
    ASSERT_TRUE(panel);
    runSequenceRows(3);
}

TEST_F(MultipleAutotunesTest, InitialTunesAllFourWithFastSwitching) {
    ASSERT_TRUE(panel);
    runSequenceRows(4);
}

TEST_F(MultipleAutotunesTest, AFailedSecondRunKeepsTheFirstsResultsAndPostsOneErrorLine) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.putSetpoint(sp::eBinWidth, Variant(int16_t{2})), S_OK);
    reset();
    choose(0, true, true, false);
    failingRun = 2;
    duringRun = [this](int run) {
        // The first run's result, and a state the second run leaves.
        if (run == 1)
            ASSERT_EQ(driver.putSetpoint(kAccFocus, Variant(123.0)), S_OK);
        else
            ASSERT_EQ(driver.putSetpoint(sp::eBinWidth, Variant(int16_t{3})), S_OK);
    };
    panel->cmdStartTOFAutotunes_Click();
    EXPECT_EQ(log, (std::vector<std::string>{"tune 3 pol 0 fps 0", "tune 3 pol 1 fps 0"}));
    EXPECT_EQ(sequenceLines(),
              (std::vector<std::string>{
                  "Running TOF Check Tune in Positive Polarity",
                  "Completed TOF Check Tune in Positive Polarity",
                  "Running TOF Check Tune in Negative Polarity",
                  "Error while running multiple autotunes.\r\nError[-5]: no calibrant peaks"}));
    // The status window and the log only: no box for it.
    for (const std::string& text : prompts.texts())
        EXPECT_EQ(text.find("Error while running"), std::string::npos) << text;
    // (a value of the positive polarity's tune)
    ASSERT_EQ(driver.putSetpoint(sp::eTunePolarity, Variant(int16_t{0})), S_OK);
    EXPECT_EQ(driver.setpointValue(kAccFocus), 123.0);
    EXPECT_EQ(driver.setpointValue(sp::eBinWidth), 2.0);
    EXPECT_TRUE(panel->m_bErrorPosted);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    EXPECT_FALSE(panel->m_bMultiAutotuneInProgress);
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->form.get<Control>("SSActiveTabs1").enabled());

    // An error before the sequence (the injected one) shows its box too.
    usePreferences({{"TriggerError_cmdStartAutotune_Click", "Yes"},
                    {"TriggerErrorin_TriggerErrorNumber", "42"},
                    {"TriggerErrorin_TriggerErrorString", "injected"}});
    reset();
    panel->cmdStartTOFAutotunes_Click();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(
        prompts.texts(),
        std::vector<std::string>{"Error while running multiple autotunes.\r\nError[42]: injected"});
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
}

TEST_F(MultipleAutotunesTest, TheHighResolutionCheckTuneWritesItsStateAndOnlyTracesAFailure) {
    ASSERT_TRUE(panel);
    usePreferences({{"GenerateHiResCheckTuneAfter2GHzTune", "Yes"}});
    ASSERT_EQ(driver.putSetpoint(sp::eBinWidth, Variant(int16_t{2})), S_OK);
    ASSERT_EQ(driver.putSetpoint(sp::eGainChannelSelect, Variant(int16_t{3})), S_OK);
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the check tune fails" : "the check tune runs");
        reset();
        choose(1, true, false, false);
        failingRun = fails ? 2 : 0;
        size_t from = 0;
        std::vector<std::pair<int32_t, double>> writes;
        duringRun = [&](int run) {
            if (run == 1) {
                from = driver.instrument().setpointWrites().size();
                return;
            }
            const auto all = driver.instrument().setpointWrites();
            for (size_t i = from; i < all.size(); ++i)
                if (all[i].index == sp::eGainChannelSelect || all[i].index == sp::eBinWidth ||
                    all[i].index == sp::ePeakPicking)
                    writes.emplace_back(all[i].index, all[i].value);
        };
        const TraceMark mark;
        panel->cmdStartTOFAutotunes_Click();
        EXPECT_EQ(log, (std::vector<std::string>{"tune 2 pol 0 fps 0", "tune 3 pol 0 fps 0"}));
        EXPECT_EQ(writes, (std::vector<std::pair<int32_t, double>>{{sp::eGainChannelSelect, 0.0},
                                                                   {sp::eBinWidth, 3.0},
                                                                   {sp::ePeakPicking, -1.0}}));
        EXPECT_NE(panel->form.get<TextBox>("txtAutotuneStatus")
                      .text()
                      .find("Running TOF Check Tune in Positive Polarity in HiRes"),
                  std::string::npos);
        EXPECT_EQ(
            mark.count("error[-5] in GenerateHiResCheckTuneReportForCorvanePerformanceTracking(): "
                       "no calibrant peaks"),
            fails ? 1u : 0u);
        for (const std::string& line : sequenceLines())
            EXPECT_EQ(line.find("Error while"), std::string::npos) << line;
        // The sequence's restore puts the state back.
        EXPECT_EQ(driver.setpointValue(sp::eBinWidth), 2.0);
        EXPECT_EQ(driver.setpointValue(sp::eGainChannelSelect), 3.0);
        EXPECT_EQ(driver.setpointValue(sp::ePeakPicking), 0.0);
    }
}

TEST_F(MultipleAutotunesTest, TheChecksBeforeASequenceInTheirOrder) {
    ASSERT_TRUE(panel);
    Bstr instrument;
    ASSERT_EQ(panel->m_Globals->InstrumentTypeString(&instrument), S_OK);
    const std::string title = instrument.str() + " Tune";
    const std::string source = panel->form.get<ComboBox>("SelectSourceType").text();
    const std::string refused =
        "Autotuning with a " + source +
        " is not supported.\r\nPlease use a Dual ESI or Dual VRQ "
        "ESI source.\r\nYou can enable Autotuning with an unsupported source in the "
        "Autotune tab.";
    const std::string lowRange = "Detector Gain cannot be run in Low Mass Range mode.\r\nPlease "
                                 "switch to Standard Mass Range mode to run Set Detector Gain.";
    const std::string positiveMix = "Detector Gain requires positive Calibration Mix.\r\nIf you "
                                    "need to install positive Calibration Mix, please do so now "
                                    "and press OK.";
    const std::string negativeOnly = "Detector Gain is not run in Negative Autotunes.\r\nTo tune "
                                     "the detector, run a Positive Initial Autotune or a Set "
                                     "Detector Gain.";
    struct Row {
        const char* what;
        int16_t type;
        bool positive, negative, fps, fpsEnabled, allSources;
        int16_t source, range, polarity;
        const char* wideRange;
        const char* gainPositiveOnly;
        bool valid;
        std::vector<std::string> boxes;
        std::string title;
    };
    const std::vector<Row> rows = {
        {"an ESI source for a standard tune",
         2,
         true,
         false,
         false,
         true,
         false,
         0,
         1,
         0,
         "Yes",
         "No",
         false,
         {refused},
         ""},
        {"any source for a quick tune",
         1,
         true,
         false,
         false,
         true,
         false,
         0,
         1,
         0,
         "Yes",
         "No",
         true,
         {},
         ""},
        {"the box allows every source",
         4,
         true,
         false,
         false,
         true,
         true,
         0,
         1,
         0,
         "Yes",
         "No",
         true,
         {},
         ""},
        {"no polarity",
         0,
         false,
         false,
         false,
         true,
         true,
         5,
         1,
         0,
         "Yes",
         "No",
         false,
         {"Please select at least one polarity."},
         title},
        {"only a disabled fast switching box",
         0,
         false,
         false,
         true,
         false,
         true,
         5,
         1,
         0,
         "Yes",
         "No",
         false,
         {"Please select at least one polarity."},
         title},
        {"detector gain without polarity in the low mass range",
         3,
         false,
         false,
         false,
         false,
         true,
         5,
         0,
         0,
         "No",
         "No",
         false,
         {lowRange},
         title},
        {"detector gain in the low range allowed",
         3,
         false,
         false,
         false,
         false,
         true,
         5,
         0,
         0,
         "Yes",
         "No",
         true,
         {},
         ""},
        {"detector gain in negative polarity",
         3,
         true,
         false,
         false,
         false,
         true,
         5,
         1,
         1,
         "Yes",
         "Yes",
         true,
         {positiveMix},
         title},
        {"a negative-only standard tune",
         2,
         false,
         true,
         false,
         true,
         true,
         5,
         1,
         0,
         "Yes",
         "Yes",
         true,
         {negativeOnly},
         title},
        {"a negative-only tune with the gain tune in both polarities",
         2,
         false,
         true,
         false,
         true,
         true,
         5,
         1,
         0,
         "Yes",
         "No",
         true,
         {},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        usePreferences({{"Enable1700mzTune", row.wideRange},
                        {"SDG_RunOnlyInPositiveAutotune", row.gainPositiveOnly}});
        setBox("chkEnableAutotuneForAllSources", row.allSources);
        ASSERT_EQ(driver.putSetpoint(sp::eTuneSprayChamType, Variant(row.source)), S_OK);
        ASSERT_EQ(driver.putSetpoint(sp::eenumLenOfTrans, Variant(row.range)), S_OK);
        ASSERT_EQ(driver.putSetpoint(sp::eTunePolarity, Variant(row.polarity)), S_OK);
        choose(row.type, row.positive, row.negative, row.fps);
        panel->form.get<CheckBox>("chkTOFTunePolarity(2)").setEnabled(row.fpsEnabled);
        prompts.clear();
        panel->form.get<TextBox>("txtAutotuneStatus").setText("");
        EXPECT_EQ(panel->TOFAutotuneSelectionIsValid(), row.valid);
        EXPECT_EQ(prompts.texts(), row.boxes);
        if (!row.boxes.empty() && prompts.count() > 0) {
            EXPECT_EQ(prompts.requests()[0].caption, row.title);
        }
        // The source refusal is a status line too.
        EXPECT_EQ(panel->form.get<TextBox>("txtAutotuneStatus").text().find(refused) !=
                      std::string::npos,
                  row.boxes == std::vector<std::string>{refused});
    }
    // The refusal names the tab where the box is.
    const TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    for (const TuneControlSpec& spec : tuneFormControls())
        if (spec.name == "chkEnableAutotuneForAllSources") {
            ASSERT_EQ(spec.container, "SSActiveTabs1");
            const std::string tab = tabs.tabCaption(tabs.findTabByKey(spec.tabKey));
            EXPECT_NE(refused.find("in the " + tab + " tab."), std::string::npos) << tab;
        }
    // A refused sequence runs nothing and leaves the panel idle.
    reset();
    choose(0, false, false, false);
    panel->cmdStartTOFAutotunes_Click();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
}

TEST_F(MultipleAutotunesTest, TheNegativeOnlyWarningOnALongTubeWatchesItsPreferredElement) {
    ASSERT_TRUE(panel);
    // This model's tube is 160 cm long.
    bool longTube = false;
    ASSERT_EQ(panel->m_Globals->ThisIsA160cmFlightTube(&longTube), S_OK);
    ASSERT_TRUE(longTube);
    ComPtr<IQvlMSSetpoints> setpoints = driver.as<IQvlMSSetpoints>();
    auto defaultOf = [&](int32_t index) {
        Variant value;
        EXPECT_EQ(setpoints->SetpointDefaultValue(index, &value), S_OK);
        return CDbl(value).value();
    };
    choose(2, false, true, false);
    // The element the preference names (the PMT here), at its default or not.
    for (bool atDefault : {true, false}) {
        SCOPED_TRACE(atDefault ? "at its default" : "moved");
        usePreferences(
            {{"SDG_RunOnlyInPositiveAutotune", "Yes"}, {"ElementToUseToKillIonBeamForSDG", "75"}});
        ASSERT_EQ(driver.putSetpoint(75, Variant(defaultOf(75) + (atDefault ? 0.0 : 50.0))), S_OK);
        ASSERT_EQ(driver.putSetpoint(68, Variant(defaultOf(68) + 50.0)), S_OK);
        prompts.clear();
        EXPECT_TRUE(panel->TOFAutotuneSelectionIsValid());
        EXPECT_EQ(prompts.count(), atDefault ? 1u : 0u);
    }
}

TEST_F(MultipleAutotunesTest, TheSourceListsByModel) {
    ASSERT_TRUE(panel);
    struct Row {
        const char* model;
        const char* list;
    };
    const Row rows[] = {
        {"R4807A", "Dual ESI or Dual VRQ ESI"},
        {"R4803A", "Dual ESI, VRQ ESI, or Dual VRQ ESI"},
        {"R4803B", "Dual ESI, VRQ ESI, or Dual VRQ ESI"},
        {"R4704A", "Dual ESI, VRQ ESI, or Dual VRQ ESI"},
        {"R4804A", "Dual ESI"},
        {"R4805B", "Dual ESI"},
        {"R4901A", "Dual ESI"},
        {"R4702A", "Dual ESI"},
        {"R4999Z", "Dual ESI"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        driver.instrument().setModel(std::string(row.model));
        ComPtr<_clsTOFGlobals> globals;
        ASSERT_EQ(createInstance(CLSID_clsTOFGlobals, globals), S_OK);
        ASSERT_EQ(globals->Init(), S_OK);
        panel->m_Globals = globals;
        EXPECT_EQ(panel->GetListOfAutotunableSources(), row.list);
    }
}

TEST_F(MultipleAutotunesTest, RepeatPassesRefuseBadCountsAndZeroRunsUntilANumberIsTyped) {
    ASSERT_TRUE(panel);
    TextBox& count = panel->form.get<TextBox>("txtNumberRepeatAutotunes");
    EXPECT_EQ(count.text(), "1");
    for (const char* bad : {"-1", "abc"}) {
        reset();
        count.setText(bad);
        panel->cmdRepeatTOFandQuadAutotunes_Click(0);
        EXPECT_EQ(prompts.texts(),
                  std::vector<std::string>{"Please enter value non-negative number."})
            << bad;
        EXPECT_TRUE(log.empty());
    }
    // "0": passes until "2" is typed during the third; two more follow. The
    // second pass fails and the passes go on with the kept bottle back.
    reset();
    choose(1, true, false, false);
    setBox("chkCDSToNoneAfterAutotune", false);
    count.setText("0");
    ASSERT_EQ(driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_B), S_OK);
    failingRun = 2;
    duringRun = [&](int run) {
        ASSERT_EQ(driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_A), S_OK);
        if (run == 3)
            count.setText("2");
        ASSERT_LT(run, 10) << "the passes did not end";
    };
    panel->cmdRepeatTOFandQuadAutotunes_Click(0);
    EXPECT_EQ(runs, 5);
    ::ACQ_CalibrateSolution bottle = Calibrate_None;
    ASSERT_EQ(driver.as<IMSControl>()->get_CalibrateSolution(&bottle), S_OK);
    EXPECT_EQ(bottle, Calibrate_B);
    EXPECT_FALSE(panel->m_bMultiAutotuneInProgress);
    // Each pass clears the window: the last one's lines.
    EXPECT_EQ(sequenceLines(), ranAndDone({"TOF Quick Tune in Positive Polarity"}));

    // The quadrupole pair after the TOF pass.
    reset();
    count.setText("1");
    panel->cmdRepeatTOFandQuadAutotunes_Click(1);
    EXPECT_EQ(log, (std::vector<std::string>{"tune 2 pol 0 fps 0", "tune 8 pol 0 fps 0",
                                             "tune 8 pol 1 fps 0"}));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0].substr(40) : "");
}

TEST_F(MultipleAutotunesTest, TheCalibrationBeforeATune) {
    ASSERT_TRUE(panel);
    RegisteredCalibrator calibrator;
    calibrator->failure = std::make_pair(-7, std::string("no calibrant peaks"));
    // The check tune calibrates nothing.
    panel->CalibrateIfNeededBeforeAutotune(3);
    EXPECT_TRUE(calibrator->calls.empty());
    // The initial tune may fail its calibration.
    EXPECT_NO_THROW(panel->CalibrateIfNeededBeforeAutotune(5));
    ASSERT_EQ(calibrator->calls.size(), 1u);
    EXPECT_TRUE(calibrator->calls.back().okToFail);
    // The others raise the calibrator's error.
    panel->m_bOKToSwitchContext = false;
    try {
        panel->CalibrateIfNeededBeforeAutotune(1);
        ADD_FAILURE() << "no error";
    } catch (const VbError& error) {
        EXPECT_EQ(error.number(), -7);
        EXPECT_EQ(error.source(), "Calibrator Obj");
        EXPECT_EQ(error.description(), "no calibrant peaks");
    }
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    ASSERT_EQ(calibrator->calls.size(), 2u);
    const CalibratorCall& call = calibrator->calls.back();
    EXPECT_EQ(call.spectra, 3);
    EXPECT_EQ(call.masses, panel->defaultMassListOfTuneSource());
    EXPECT_TRUE(call.suppressAbImmune);
    EXPECT_FALSE(call.okToFail);
    EXPECT_FALSE(call.manual);
    EXPECT_EQ(call.weighting, -1.0);
    EXPECT_EQ(call.peakWindow, -1.0);
    EXPECT_FALSE(panel->m_CalibratorObj);
    // A calibration that succeeds raises nothing.
    calibrator->failure.reset();
    EXPECT_NO_THROW(panel->CalibrateIfNeededBeforeAutotune(2));
}

TEST_F(MultipleAutotunesTest, TheAutotuneButtonsByInstrumentState) {
    ASSERT_TRUE(panel);
    struct Row {
        const char* what;
        bool fps, compliance, inProgress, allModes;
        int16_t gain, rate, range;
        bool checkQuad, quad, fullTOF;
    };
    const Row rows[] = {
        {"dual gain at 2 GHz", false, false, false, false, 3, 2, 1, true, true, true},
        {"fast polarity switching", true, false, false, false, 3, 2, 1, false, false, true},
        {"compliance lock-down", false, true, false, false, 3, 2, 1, true, false, true},
        {"a tune runs", false, false, true, false, 3, 2, 1, false, false, true},
        // A mode that allows no full TOF tune allows no quadrupole tune
        // either (the types' own rule).
        {"single gain", false, false, false, false, 0, 2, 1, true, false, false},
        {"4 GHz", false, false, false, false, 3, 3, 1, true, false, false},
        // Dual gain at 2 GHz, but in the high mass range.
        {"high mass range", false, false, false, false, 3, 2, 2, true, false, false},
        {"every mode allowed", false, false, false, true, 0, 3, 2, true, true, true},
    };
    // The Mass Range list offers the high range only in a mode that reaches
    // it (on this 160 cm instrument 2 GHz with one gain channel): built
    // there once, it keeps its three entries while the rows put the rate and
    // gain they need.
    panel->m_SamplingRate = 2;
    panel->m_GainChannelSelect = 0;
    panel->InitializeMassRangeList();
    ASSERT_EQ(panel->form.get<ComboBox>("cmbInstrumentStateValue(2)").listCount(), 3);
    OptionGroup& types = panel->form.getOptionGroup("optTOFTuneType");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Types enabled before: a stop before them keeps their state.
        types.option(2).setEnabled(true);
        types.option(4).setEnabled(true);
        ASSERT_EQ(driver.putSetpoint(sp::eGainChannelSelect, Variant(row.gain)), S_OK);
        ASSERT_EQ(driver.putSetpoint(sp::eBinWidth, Variant(row.rate)), S_OK);
        panel->m_bInstrumentStateEventsEnabled = false;
        panel->form.get<ComboBox>("cmbInstrumentStateValue(3)").setListIndex(row.fps ? 0 : 1);
        ComboBox& range = panel->form.get<ComboBox>("cmbInstrumentStateValue(2)");
        range.setListIndex(row.range);
        panel->m_bInstrumentStateEventsEnabled = true;
        ASSERT_EQ(range.listIndex(), row.range) << range.listCount() << " ranges";
        setBox("chkEnableAutotuneForAllInstrumentModes", row.allModes);
        panel->m_bComplianceModeActive = row.compliance;
        panel->m_bAutotuneInProgress = row.inProgress;
        panel->EnableAutotuneButtonsForInstrumentState();
        EXPECT_EQ(panel->form.get<Control>("cmdAutotune(7)").enabled(), row.checkQuad);
        EXPECT_EQ(panel->form.get<Control>("cmdAutotune(6)").enabled(), row.quad);
        EXPECT_EQ(panel->form.get<Control>("cmdAutotune(8)").enabled(), row.quad);
        EXPECT_EQ(types.option(2).enabled(), row.fullTOF);
        EXPECT_EQ(types.option(4).enabled(), row.fullTOF);
        panel->m_bComplianceModeActive = false;
        panel->m_bAutotuneInProgress = false;
    }
}

} // namespace
