// The ion source block over the simulated driver, the panel initialised as a
// container starts it: the source list with and without the Vortaline option,
// a VRQ source installed without it, the rows of every source and multimode
// mode, re-selection, the mode's setpoint, the corona of the polarity; the
// source fields' checks (the ion funnel's gas rule, the sheath gas pair, the
// skip preference, Enter, the capillary as ramp parameter); the starting
// values a source change writes, row by row, and where they stop.
#include <filesystem>
#include <set>

#include "colours.h"
#include "describedSetpoints.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace sourceFieldsTest {

constexpr int kEnter = 13;
constexpr OleColor kUntouched = 0x00123456u;

struct Instrument {
    const char* name;
    const char* model;
    std::vector<const char*> options; // MS options added to the configuration
    int installed = 0;                // the spray chamber (actual 21)
};
void PrintTo(const Instrument& instrument, std::ostream* os) {
    *os << instrument.name;
}
const Instrument kPlain{"R4807A", "R4807A", {}};
const Instrument kVortaline{"R4807A_vortaline", "R4807A", {"VortalineTechnology"}};
const Instrument kVortalineInstalled{"vortaline_installed", "R4807A", {"VortalineTechnology"}, 9};
const Instrument kVRQWithoutOption{"vrq_without_option", "R4807A", {}, 9};
const Instrument kFunnel{"R4702A_funnel", "R4702A", {"IonFunnel"}};

std::string configurationFile(const TempFolder& folder, const Instrument& instrument) {
    std::string text = readWholeFile(QTOF_SHIPPED_MS_CONFIGURATION);
    for (const char* option : instrument.options)
        text.insert(text.find("</MSOptions>"),
                    std::string("<MSOption name=\"") + option + "\"/>\n    ");
    const std::string path = folder.file("qvlmsconfiguration.xml");
    writeWholeFile(path, text);
    return path;
}

SimulatedInstrumentOptions optionsOf(const Instrument& instrument) {
    SimulatedInstrumentOptions options;
    options.model = instrument.model;
    return options;
}

class SourceFieldsTest : public TunePanelTest {
  protected:
    explicit SourceFieldsTest(const Instrument& instrument = kPlain,
                              const std::string& tuneParams = {})
        : configuration_("QTOF_MS_CONFIGURATION",
                         configurationFile(configurationFolder_, instrument).c_str()),
          driver(optionsOf(instrument), &time_.clock()) {
        EXPECT_EQ(driver.status(), S_OK);
        // The panel initialises as it is created.
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
        if (!tuneParams.empty())
            write("TuneParams.xml", tuneParams);
        driver.instrument().setActual(21, instrument.installed);
        EXPECT_EQ(driver.putSetpoint(117, Variant(int16_t(instrument.installed))), S_OK);
        EXPECT_EQ(driver.putSetpoint(119, Variant(int16_t(0))), S_OK);
        panel = createPanel();
    }
    ComboBox& sources() { return panel->form.get<ComboBox>("SelectSourceType"); }
    ComboBox& modes() { return panel->form.get<ComboBox>("SelectMMI"); }
    TextBox& box(int row) {
        return panel->form.get<TextBox>("txtSource(" + std::to_string(row) + ")");
    }
    // The switchable rows shown (each of its controls agrees).
    std::set<int> rowsShown() {
        std::set<int> shown;
        for (int row : {1, 3, 5, 8, 9, 10, 11, 12}) {
            std::vector<bool> states;
            for (const char* array : {"lblSourceName", "txtSource", "lblSourceUnits", "lblSource"})
                if (Control* c =
                        panel->form.find(std::string(array) + "(" + std::to_string(row) + ")"))
                    states.push_back(c->visible());
            EXPECT_FALSE(states.empty()) << row;
            EXPECT_EQ(std::count(states.begin(), states.end(), states.front()),
                      static_cast<long>(states.size()))
                << "row " << row;
            if (states.front())
                shown.insert(row);
        }
        return shown;
    }
    std::vector<int32_t> writtenSince(size_t first) {
        std::vector<int32_t> indexes;
        const auto writes = driver.instrument().setpointWrites();
        for (size_t i = first; i < writes.size(); ++i)
            indexes.push_back(writes[i].index);
        return indexes;
    }
    std::optional<double> lastWriteOf(int32_t index, size_t first = 0) {
        std::optional<double> value;
        const auto writes = driver.instrument().setpointWrites();
        for (size_t i = first; i < writes.size(); ++i)
            if (writes[i].index == index)
                value = writes[i].value;
        return value;
    }
    size_t writes() { return driver.instrument().setpointWrites().size(); }
    void selectMode(const char* mode) { ASSERT_TRUE(modes().setText(mode)); }
    std::string setpointLabel(int32_t index) {
        Bstr label;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->SetpointLabel(index, &label), S_OK);
        return label.str();
    }

    TempFolder configurationFolder_;
    ScopedSetting configuration_;
    SimulatedDriver driver;
    ComPtr<zida_tunecntrl> panel;
};

class SourceFieldsByInstrumentTest : public SourceFieldsTest,
                                     public ::testing::WithParamInterface<Instrument> {
  protected:
    SourceFieldsByInstrumentTest() : SourceFieldsTest(GetParam()) {}
};

// ---- the list and the rows

TEST_P(SourceFieldsByInstrumentTest, TheSourceListHoldsTheVRQEntriesOnlyWithTheOption) {
    ASSERT_TRUE(panel);
    std::vector<int32_t> data;
    std::vector<std::string> texts;
    for (int i = 0; i < sources().listCount(); ++i) {
        data.push_back(sources().itemData(i));
        texts.push_back(sources().list(i));
    }
    const bool vortaline = !GetParam().options.empty();
    const std::vector<int32_t> expected =
        vortaline ? std::vector<int32_t>{0, 5, 9, 11, 1, 7, 8, 4, 2, 6, 3, 10}
                  : std::vector<int32_t>{0, 5, 1, 7, 8, 4, 2, 6, 3, 10};
    EXPECT_EQ(data, expected);
    EXPECT_EQ(texts.front(), "ESI");
    EXPECT_EQ(texts.back(), "GC-APCI");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "VRQ ESI"), vortaline ? 1 : 0);
    // The installed ESI selected, without a starting-value run.
    EXPECT_EQ(panel->GetSelectedIonSource(), 0);
}
INSTANTIATE_TEST_SUITE_P(Options, SourceFieldsByInstrumentTest,
                         ::testing::Values(kPlain, kVortaline),
                         [](const auto& info) { return std::string(info.param.name); });

class VRQWithoutOptionTest : public SourceFieldsTest {
  protected:
    VRQWithoutOptionTest() : SourceFieldsTest(kVRQWithoutOption) {}
};

TEST_F(VRQWithoutOptionTest, AVRQSourceInstalledWithoutTheOptionLeavesNoSelection) {
    ASSERT_TRUE(panel);
    EXPECT_EQ(sources().listIndex(), -1);
    EXPECT_EQ(panel->GetSelectedIonSource(), -1);
    EXPECT_EQ(rowsShown(), std::set<int>{});
    // Showing the panel: no starting values, -1 to the tune source.
    const size_t first = writes();
    const TraceMark mark;
    panel->UserControl_Show();
    EXPECT_EQ(mark.count("> InitializeSourceParameterAndCellGasSetpointValues"), 0u);
    const std::vector<int32_t> written = writtenSince(first);
    EXPECT_EQ(std::count(written.begin(), written.end(), 117), 1);
    EXPECT_EQ(lastWriteOf(117, first), -1.0);
    EXPECT_EQ(lastWriteOf(97, first), std::nullopt);
}

TEST_F(SourceFieldsTest, EachSourceAndModeShowsItsRows) {
    ASSERT_TRUE(panel);
    struct Case {
        int32_t source;
        const char* mode; // nullptr: not Multimode
        std::set<int> rows;
        bool disableCDS;
    };
    const Case cases[] = {
        {5, nullptr, {3}, false},
        {0, nullptr, {3}, false},
        {1, nullptr, {}, true},
        {7, nullptr, {1, 5, 9, 3}, false},
        {3, nullptr, {}, true},
        {8, nullptr, {1, 3}, false},
        {4, "ESI", {1, 8, 3}, false},
        {4, "APCI", {1, 5, 9, 3}, false},
        {4, "MIXED", {1, 8, 5, 9, 3}, false},
        {2, nullptr, {}, false},
        {6, nullptr, {}, false},
        {10, nullptr, {5, 9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + (c.mode ? std::string(" ") + c.mode : ""));
        const size_t first = writes();
        panel->SetIonSource(c.source);
        if (c.mode)
            selectMode(c.mode);
        EXPECT_EQ(panel->GetSelectedIonSource(), c.source);
        EXPECT_EQ(rowsShown(), c.rows);
        EXPECT_EQ(panel->form.get<CheckBox>("chkIgnoreCalibB").value() == CheckValue::Checked,
                  c.disableCDS);
        EXPECT_EQ(modes().visible(), c.source == 4);
        EXPECT_EQ(lastWriteOf(117, first), double(c.source));
        if (c.mode) {
            EXPECT_EQ(lastWriteOf(110, first), double(modes().listIndex()));
        }
    }
    // The capillary row is labelled for the source the tune setpoint held
    // when the labels were set: the one before, until the source is applied again.
    EXPECT_EQ(panel->form.get<Label>("lblSourceName(4)").caption(), setpointLabel(106));
    panel->SelectSourceType_Change();
    EXPECT_EQ(panel->form.get<Label>("lblSourceName(4)").caption(), setpointLabel(121));
}

TEST_F(SourceFieldsTest, TheLastSourceAgainReappliesWithoutStartingValues) {
    ASSERT_TRUE(panel);
    panel->SetIonSource(7);
    const size_t first = writes();
    const TraceMark mark;
    panel->SelectSourceType_Change();
    EXPECT_EQ(mark.count("> InitializeSourceParameterAndCellGasSetpointValues"), 0u);
    EXPECT_EQ(mark.count("> InitUISourceLabels"), 1u);
    EXPECT_EQ(mark.count("> LoadMassList"), 1u);
    const std::vector<int32_t> written = writtenSince(first);
    EXPECT_EQ(std::count(written.begin(), written.end(), 117), 1);
    for (int32_t started : {97, 99, 100, 101, 94, 95})
        EXPECT_EQ(std::count(written.begin(), written.end(), started), 0) << started;
    EXPECT_EQ(rowsShown(), (std::set<int>{1, 3, 5, 9}));
    EXPECT_EQ(panel->m_SourceInitializedPolarities, "One");
}

TEST_F(SourceFieldsTest, AModeChangeUnderAnotherSourceStillWritesIt) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetSelectedIonSource(), 0);
    const size_t first = writes();
    selectMode("MIXED");
    EXPECT_EQ(lastWriteOf(110, first), 2.0);
    EXPECT_EQ(lastWriteOf(117, first), 0.0);
}

TEST_F(SourceFieldsTest, TheCoronaFollowsThePolarityButton) {
    ASSERT_TRUE(panel);
    OptionGroup& polarity = panel->form.getOptionGroup("optIonPolarity");
    polarity.select(0);
    EXPECT_EQ(panel->GetPolaritySpecificCoronaSetpointIndex(), 125);
    polarity.select(1);
    EXPECT_EQ(panel->GetPolaritySpecificCoronaSetpointIndex(), 126);
    // The gas option writes its index.
    const size_t first = writes();
    panel->form.getOptionGroup("optSelectedGas").select(2);
    EXPECT_EQ(lastWriteOf(94, first), 2.0);
}

// ---- the checks

class FunnelSourceFieldsTest : public SourceFieldsTest {
  protected:
    // The gas temperature up to 500 (the shipped limit, 400, is below the
    // rule's values for a flow of 10).
    FunnelSourceFieldsTest() : SourceFieldsTest(kFunnel) {
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        (*described)[97].max = 500;
        if (panel) {
            EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        }
    }
    ComPtr<DescribedSetpoints> described;
    // Leaves the box and answers whether the focus may go.
    bool leave(int row) { return box(row).raiseValidate(); }
    void pair(const char* temperature, const char* flow) {
        box(0).setText(temperature);
        box(2).setText(flow);
        box(0).setBackColor(kUntouched);
        box(2).setBackColor(kUntouched);
    }
};

TEST_F(FunnelSourceFieldsTest, TheGasRuleMarksBothBoxesWithoutRefusing) {
    ASSERT_TRUE(panel);
    pair("417.33", "10");
    EXPECT_TRUE(leave(0));
    EXPECT_EQ(box(0).backColor(), kColorWindow);
    EXPECT_EQ(box(2).backColor(), kColorWindow);
    pair("417.34", "10");
    EXPECT_TRUE(leave(2));
    EXPECT_EQ(box(0).backColor(), kColorInvalid);
    EXPECT_EQ(box(2).backColor(), kColorInvalid);
    // 352.675 for a flow of 12; Enter applies a marked pair (within the
    // driver's limits).
    pair("352.675", "12");
    EXPECT_TRUE(leave(0));
    EXPECT_EQ(box(0).backColor(), kColorWindow);
    pair("360", "12");
    const TraceMark enter;
    box(0).raiseKeyUp({kEnter, 0});
    EXPECT_EQ(box(2).backColor(), kColorInvalid);
    EXPECT_EQ(enter.count("> cmdApply_Click"), 1u);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    // Drying gas 0: the error box, the rule's colours not given.
    pair("300", "0");
    EXPECT_TRUE(leave(2));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_NE(prompts.texts()[0].find("error[11] in IsValidGasTempAndFlow(): Division by zero"),
              std::string::npos)
        << prompts.texts()[0];
    // The rule coloured neither (the drying gas box its own check's colour).
    EXPECT_EQ(box(0).backColor(), kUntouched);
    EXPECT_EQ(box(2).backColor(), kColorWindow);

    // Not after a failed check of the box itself (beyond the maximum).
    pair("550", "10");
    EXPECT_FALSE(leave(0));
    EXPECT_EQ(box(0).backColor(), kColorInvalid);
    EXPECT_EQ(box(2).backColor(), kUntouched);
    // Nor for another row.
    pair("417.34", "10");
    box(3).setText("30");
    EXPECT_TRUE(leave(3));
    EXPECT_EQ(box(0).backColor(), kUntouched);
    EXPECT_EQ(box(2).backColor(), kUntouched);
}

TEST_F(SourceFieldsTest, WithoutTheFunnelOptionTheGasRuleDoesNotRun) {
    ASSERT_TRUE(panel);
    // 352.675 is the limit for a flow of 12.
    box(0).setText("360");
    box(2).setText("12");
    box(2).setBackColor(kUntouched);
    EXPECT_TRUE(box(0).raiseValidate());
    EXPECT_EQ(box(2).backColor(), kUntouched);
    EXPECT_TRUE(panel->IsValidGasTempAndFlow(0, box(0), box(2)));
}

TEST_F(SourceFieldsTest, TheSkipPreferenceLetsEnterApplyUnchecked) {
    ASSERT_TRUE(panel);
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"SkipAllTuneUISetpointValidation", "Yes"}});
    box(3).setText("not a number");
    const TraceMark mark;
    box(3).raiseKeyUp({kEnter, 0});
    EXPECT_EQ(mark.count("Skipping Validation..."), 1u);
    EXPECT_EQ(mark.count("> cmdApply_Click"), 1u);
    // Checked again: the same text is refused and Enter does not apply.
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    const TraceMark checked;
    box(3).raiseKeyUp({kEnter, 0});
    EXPECT_EQ(checked.count("> cmdApply_Click"), 0u);
}

TEST_F(SourceFieldsTest, TheCapillaryBoxUnderAPCIChoosesItsSetpointForTheRamp) {
    ASSERT_TRUE(panel);
    panel->SetIonSource(7);
    box(3).raiseMouseDown({kLeftButton, 0, 1, 1});
    EXPECT_EQ(panel->form.get<Label>("lblRampParamName").caption(), "");
    box(4).raiseMouseDown({kLeftButton, 0, 1, 1});
    Bstr name;
    ASSERT_EQ(driver.as<IQvlMSSetpoints>()->SetpointName(121, &name), S_OK);
    EXPECT_EQ(panel->form.get<Label>("lblRampParamName").caption(), name.str());
}

class VortalineSourceFieldsTest : public SourceFieldsTest {
  protected:
    VortalineSourceFieldsTest() : SourceFieldsTest(kVortaline) {}
};

TEST_F(VortalineSourceFieldsTest, ASheathGasValueThatNeedsTheOtherFillsItsBox) {
    ASSERT_TRUE(panel);
    panel->SetIonSource(9);
    EXPECT_EQ(rowsShown(), (std::set<int>{3, 10, 11, 12}));
    box(10).setText("360");
    box(11).setText("5");
    EXPECT_TRUE(box(10).raiseValidate());
    EXPECT_EQ(box(11).text(), "7.5");
    box(10).setText("300");
    box(11).setText("4");
    EXPECT_TRUE(box(11).raiseValidate());
    EXPECT_EQ(box(10).text(), "200");
    // Within the rule: nothing changes.
    box(10).setText("150");
    EXPECT_TRUE(box(10).raiseValidate());
    EXPECT_EQ(box(11).text(), "4");
}

// ---- the starting values

TEST_F(SourceFieldsTest, EachSourceWritesItsStartingValuesInOrder) {
    ASSERT_TRUE(panel);
    struct Case {
        int32_t source;
        const char* mode;
        std::vector<int32_t> written;
    };
    const Case cases[] = {
        {4, "ESI", {97, 99, 100, 105, 143, 101, 94, 95}},
        {4, "APCI", {97, 124, 99, 100, 105, 125, 143, 101, 94, 95}},
        {4, "MIXED", {97, 124, 99, 100, 105, 125, 143, 101, 94, 95}},
        {10, nullptr, {97, 99, 100, 121, 125, 101, 94, 95}},
        {8, nullptr, {97, 123, 99, 100, 107, 101, 94, 95}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + (c.mode ? std::string(" ") + c.mode : ""));
        panel->SetIonSource(c.source);
        if (c.mode)
            selectMode(c.mode);
        const size_t first = writes();
        ASSERT_EQ(panel->InitializeSourceParameterAndCellGasSetpointValues(), S_OK);
        EXPECT_EQ(writtenSince(first), c.written);
    }
    // The file's charging voltage (2000) and the driver's defaults.
    EXPECT_EQ(driver.setpointValue(143), 2000.0);
    EXPECT_EQ(driver.setpointValue(95), 18.0);

    // A source change writes them; the first polarity change after it again, the second not.
    panel->SetIonSource(0);
    panel->form.getOptionGroup("optIonPolarity").select(0);
    const TraceMark mark;
    panel->SetIonSource(7);
    panel->form.getOptionGroup("optIonPolarity").select(1);
    panel->form.getOptionGroup("optIonPolarity").select(0);
    EXPECT_EQ(mark.count("> InitializeSourceParameterAndCellGasSetpointValues"), 2u);

    // The skip preference: nothing written.
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"SkipSourceSetpointInitialization", "Yes"}});
    const size_t skipped = writes();
    ASSERT_EQ(panel->InitializeSourceParameterAndCellGasSetpointValues(), S_OK);
    EXPECT_EQ(writtenSince(skipped), std::vector<int32_t>{});
}

class VortalineInstalledTest : public SourceFieldsTest {
  protected:
    VortalineInstalledTest() : SourceFieldsTest(kVortalineInstalled) {}
};

TEST_F(VortalineInstalledTest, AnInstalledVortalineSourceGetsItsSettingsWhateverIsSelected) {
    ASSERT_TRUE(panel);
    panel->SetIonSource(0);
    const size_t first = writes();
    ASSERT_EQ(panel->InitializeSourceParameterAndCellGasSetpointValues(), S_OK);
    EXPECT_EQ(writtenSince(first),
              (std::vector<int32_t>{97, 99, 100, 104, 171, 169, 167, 101, 94, 95}));
    EXPECT_EQ(driver.setpointValue(171), 1000.0);
}

// The shipped parameters with the positive ESI mode's values changed.
std::string tuneParamsWith(const std::string& from, const std::string& to) {
    std::string text = readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TuneParams.xml");
    const size_t mode = text.find("<Tune polarity=\"pos\" source=\"ESI\">");
    const size_t at = text.find(from, mode);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

class FractionalChargingTest : public SourceFieldsTest {
  protected:
    FractionalChargingTest()
        : SourceFieldsTest(
              kPlain, tuneParamsWith("\"ChargingVoltage\">2000<", "\"ChargingVoltage\">2.5<")) {}
};

TEST_F(FractionalChargingTest, TheChargingVoltageIsWrittenWholeHalfToEven) {
    ASSERT_TRUE(panel);
    panel->SetIonSource(4);
    EXPECT_EQ(driver.setpointValue(143), 2.0);
}

class MissingNebulizerTest : public SourceFieldsTest {
  protected:
    MissingNebulizerTest()
        : SourceFieldsTest(
              kPlain, tuneParamsWith("<Param internalName=\"NebulizerPressure\">30</Param>", "")) {}
};

TEST_F(MissingNebulizerTest, AMissingParameterStopsAtItsRowKeepingTheEarlierWrites) {
    ASSERT_TRUE(panel);
    const size_t first = writes();
    const TraceMark mark;
    EXPECT_TRUE(FAILED(panel->InitializeSourceParameterAndCellGasSetpointValues()));
    EXPECT_EQ(writtenSince(first), (std::vector<int32_t>{97, 99}));
    EXPECT_EQ(mark.count("Error[-904]: "), 1u);
    // In a source change: logged, no box, the rest of the change skipped.
    const TraceMark change;
    panel->SetIonSource(7);
    EXPECT_EQ(change.count("] in SelectSourceType_Change(): "), 1u);
    EXPECT_EQ(change.count("> EnableAutotuneButtonsForInstrumentState"), 0u);
    EXPECT_EQ(prompts.count(), 0u);
}

} // namespace sourceFieldsTest
