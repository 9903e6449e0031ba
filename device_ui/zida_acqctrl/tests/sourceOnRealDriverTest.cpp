// The source page and the common area of the editor's own page set over the
// real driver and method object, for a Q-TOF with every MS option ("IonFunnel"
// among them) and a TOF without: which values of each ion source reach the
// method, the keep-method-value rule at the configured resolutions, the
// fragmentor refused in positive polarity, the boxes shown per source, the
// actual labels a load or a notification refreshes, the drying-gas and
// sheath-gas checks as the instrument's options decide them, and the stop
// time. The order of the writes, the value types and readings the driver
// cannot be made to give stay with the recording double (sourcePageTest).
#include <set>

#include "editorTestSupport.h"
#include "instrumentVariants.h"
#include "shell/AcqPages.h"
#include "sourcePage/sourcePage.h"
#include "sourcePageCases.h"

using namespace srcpage;

namespace {

// Every setpoint a source page may write.
const std::vector<std::string> kSourceSetpoints = {
    "GasTemp",        "DryingGas",     "Skim1",         "Fragment",       "OctPeak",
    "CollEnergy",     "VCapES",        "VCapChip",      "VCapMicroES",    "VCapMALDI",
    "VCapAPCI",       "VCapAPPI",      "VCapXESI",      "VCapGCAPCI",     "VCapMultimode",
    "NebPres",        "VaporAPCI",     "Vaporizer",     "CoronaPositive", "CoronaNegative",
    "APPIUV",         "SheathGasTemp", "SheathGasFlow", "NozzleVoltage",  "ChargingVolt",
    "MultimodeSource"};

class SourceOnRealDriverTest : public RealDriverTest,
                               public ::testing::WithParamInterface<InstrumentVariant> {
  protected:
    // The driver (online unless told) and the editor with its own page set,
    // bound to it and loaded from a new method as the host loads one.
    void start(bool offline = false) {
        startDriver(offline);
        editor = makeComObject<UserControl1>(UserControl1::PagesFactory([this](UserControl1& c) {
            auto made = std::make_shared<AcqPages>(c);
            acqPages = made.get();
            return made;
        }));
        bind(*editor);
        ASSERT_EQ(editor->ReadFromSPIMOToUI(newMethod().get()), S_OK);
        pump();
        form().get<OptionButton>(ctl::optPositive).setValue(true);
        prompts.clear();
    }
    void pump() {
        while (executor->pump() > 0) {
        }
    }
    Form& form() { return editor->form; }
    AcqPages& acq() { return *acqPages; }
    TextBox& box(int row) { return form().get<TextBox>(txtSource(row)); }
    Label& actual(int row) { return form().get<Label>(lblSource(row)); }
    // Selects the source with that code (-1: none); false when the
    // instrument does not list it.
    bool select(int32_t code) {
        ComboBox& sources = form().get<ComboBox>(ctl::comboIonSource);
        if (code < 0) {
            sources.setListIndex(-1);
            return true;
        }
        for (int i = 0; i < sources.listCount(); ++i)
            if (sources.itemData(i) == code) {
                sources.setListIndex(i);
                return true;
            }
        return false;
    }
    std::vector<int32_t> listedSources() {
        ComboBox& sources = form().get<ComboBox>(ctl::comboIonSource);
        std::vector<int32_t> codes;
        for (int i = 0; i < sources.listCount(); ++i)
            codes.push_back(CLng(sources.itemData(i)).valueOr(-1));
        return codes;
    }
    double stored(const std::string& name) {
        Variant value;
        EXPECT_EQ(setpoints->get_SetpointValue(indexOf(name), 0, 0, &value), S_OK) << name;
        return CDbl(value).valueOr(-12345);
    }
    void store(const std::string& name, double value) {
        Variant typed(value);
        Variant current;
        ASSERT_EQ(setpoints->get_SetpointValue(indexOf(name), 0, 0, &current), S_OK);
        if (current.vt() == VT_I2)
            typed = Variant(static_cast<int16_t>(value));
        else if (current.vt() == VT_I4)
            typed = Variant(static_cast<int32_t>(value));
        ASSERT_EQ(setpoints->put_SetpointValue(indexOf(name), 0, 0, typed), S_OK) << name;
    }
    // The setpoints the page's write changes in the method: written twice,
    // over every candidate set to its minimum and then to its maximum, so
    // that no written value can equal the one it replaces both times.
    std::set<std::string> writtenByThePage(bool* raised = nullptr) {
        std::set<std::string> written;
        for (bool toMax : {false, true}) {
            std::map<std::string, double> before;
            for (const std::string& name : kSourceSetpoints) {
                double limit = 0;
                const int32_t index = indexOf(name);
                EXPECT_EQ(toMax ? setpoints->SetpointMax(index, &limit)
                                : setpoints->SetpointMin(index, &limit),
                          S_OK);
                store(name, limit);
                before[name] = stored(name);
            }
            try {
                acq().WriteSourceSetPoints();
            } catch (const VbError&) {
                if (!raised)
                    throw;
                *raised = true;
            }
            for (const std::string& name : kSourceSetpoints)
                if (stored(name) != before[name])
                    written.insert(name);
        }
        return written;
    }
    // Every box filled with a valid value for the positive polarity, none
    // at a parameter's limit.
    void fillValidPage() {
        for (const auto& [row, text] : kValidSourcePage)
            box(row).setText(text);
    }

    VariantSettings variant{GetParam(), QTOF_CONFIG_DIR};
    AcqPages* acqPages = nullptr;
};

std::string variantName(const ::testing::TestParamInfo<InstrumentVariant>& info) {
    return info.param.name;
}

TEST_P(SourceOnRealDriverTest, TheInstrumentsOptionsReachTheEditor) {
    start();
    EXPECT_EQ(editor->m_bIonFunnelOption, GetParam().has("IonFunnel"));
    EXPECT_EQ(editor->m_bPolarityScanOption, GetParam().has("Polarity (scan)"));
    const std::vector<int32_t> listed = listedSources();
    const bool vrq = std::find(listed.begin(), listed.end(), 9) != listed.end();
    EXPECT_EQ(vrq, GetParam().has("VortalineTechnology"));
    EXPECT_EQ(listed.size(), vrq ? 12u : 10u);
    // The ion funnel takes the skimmer's place.
    EXPECT_EQ(box(kRowSkimmer).enabled(), !GetParam().has("IonFunnel"));
}

TEST_P(SourceOnRealDriverTest, EachSourceWritesTheCommonValuesAndItsOwnToTheMethod) {
    start();
    std::vector<SourceWriteCase> cases = kSourceWriteCases;
    cases.push_back({4, "esi", true, {"VCapMultimode", "NebPres", "MultimodeSource"}});
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " " + c.mode + (c.positive ? " +" : " -"));
        if (!select(c.source)) {
            EXPECT_FALSE(GetParam().has("VortalineTechnology"));
            continue;
        }
        fillValidPage(); // after the selection, which shows the method's values
        ++run;
        form().get<OptionButton>(c.positive ? ctl::optPositive : ctl::optNegative).setValue(true);
        form().get<ComboBox>(comboMMSources).setText(c.mode);
        form().get<CheckBox>(chkAPPIUVLamp).setChecked(true);
        std::set<std::string> expected(kCommonSourceWrites.begin(), kCommonSourceWrites.end());
        expected.insert(c.own.begin(), c.own.end());
        EXPECT_EQ(writtenByThePage(), expected);
        if (c.mode == std::string("esi")) {
            EXPECT_EQ(form().get<ComboBox>(comboMMSources).backColor(), kColorInvalid);
            EXPECT_EQ(prompts.texts().at(0), "Invalid input in for Multimode Source:");
            EXPECT_EQ(stored("MultimodeSource"), 0);
        }
        prompts.clear();
    }
    EXPECT_EQ(run, GetParam().has("VortalineTechnology") ? 18 : 16);
    // The sub-mode and the lamp arrive as their codes.
    select(4);
    for (const auto& [mode, code] : {std::pair{"ESI", 0}, {"APCI", 1}, {"Mixed", 2}}) {
        form().get<ComboBox>(comboMMSources).setText(mode);
        acq().WriteSourceSetPoints();
        EXPECT_EQ(stored("MultimodeSource"), code) << mode;
    }
    select(8);
    for (bool lit : {true, false}) {
        form().get<CheckBox>(chkAPPIUVLamp).setChecked(lit);
        acq().WriteSourceSetPoints();
        EXPECT_EQ(stored("APPIUV"), lit ? 1 : 0);
    }
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_P(SourceOnRealDriverTest, AnEmptyBoxEndsTheWriteAfterTheValuesBeforeIt) {
    start();
    select(0);
    fillValidPage();
    box(kRowOctRFV).setText("");
    bool raised = false;
    EXPECT_EQ(writtenByThePage(&raised),
              (std::set<std::string>{"GasTemp", "DryingGas", "Skim1", "Fragment"}));
    EXPECT_TRUE(raised);
}

TEST_P(SourceOnRealDriverTest, ATypedValueWithinTheResolutionKeepsTheMethodsValue) {
    start();
    double gasResolution = 0, capResolution = 0;
    ASSERT_EQ(setpoints->SetpointResolution(indexOf("GasTemp"), &gasResolution), S_OK);
    ASSERT_EQ(setpoints->SetpointResolution(indexOf("VCapES"), &capResolution), S_OK);
    ASSERT_EQ(gasResolution, 1.0); // the shipped configuration's
    ASSERT_EQ(capResolution, 1.0);
    const struct {
        const char* typed;
        double written;
        const char* shown;
    } cases[] = {
        {"300.5", 300, "300"},
        {"299.25", 300, "300"},
        {"301", 301, "301"}, // a difference of exactly the resolution
        {"298", 298, "298"},
        {"302", 302, "302"},
    };
    for (const auto& c : cases) {
        for (const auto& [row, name] : {std::pair{kRowGasTemp, "GasTemp"}, {kRowCapillary, "VCapES"}}) {
            SCOPED_TRACE(std::string(name) + " " + c.typed);
            select(0);
            fillValidPage();
            store(name, 300);
            box(row).setText(c.typed);
            acq().WriteSourceSetPoints();
            EXPECT_DOUBLE_EQ(stored(name), c.written);
            EXPECT_EQ(box(row).text(), c.shown);
        }
    }
}

TEST_P(SourceOnRealDriverTest, AFragmentorTooFarAboveTheSkimmerIsNotStoredAndTheSaveFails) {
    start();
    // Skimmer 30: within the fragmentor's own limit of 400 on both sides of the span.
    const struct {
        bool positive;
        const char* fragmentor;
        bool written;
    } cases[] = {
        {true, "395", true},   // exactly 365 above
        {true, "396", false},  // not stored, reported after the rest is written
        {false, "396", true},  // negative polarity has no such limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.positive ? "+" : "-") + c.fragmentor);
        select(0);
        fillValidPage();
        form().get<OptionButton>(c.positive ? ctl::optPositive : ctl::optNegative).setValue(true);
        store("Fragment", 175.0);
        store("NebPres", 10.0);
        box(kRowSkimmer).setText("30");
        box(kRowFragmentor).setText(c.fragmentor);
        bool raised = false;
        try {
            acq().WriteSourceSetPoints();
        } catch (const VbError& error) {
            raised = true;
            EXPECT_NE(error.description().find("Fragment"), std::string::npos);
        }
        EXPECT_EQ(raised, !c.written);
        EXPECT_DOUBLE_EQ(stored("Fragment"), c.written ? std::stod(c.fragmentor) : 175.0);
        EXPECT_DOUBLE_EQ(stored("NebPres"), 30.0); // the rest of the page is written
    }
    // The save of the whole method reports it.
    fillValidPage();
    box(kRowSkimmer).setText("30");
    box(kRowFragmentor).setText("396");
    form().get<OptionButton>(ctl::optPositive).setValue(true);
    EXPECT_THROW(editor->WriteAllUItoDD(), VbError);
}

TEST_P(SourceOnRealDriverTest, ShowingFillsTheBoxesOfTheSelectedSourceFromTheMethod) {
    start();
    const CoronaCaptions captions = checkShowingTheSelectedSourcesBoxes(
        form(), acq(), [&](int32_t code) { select(code); },
        [&](const std::string& name, const Variant& value) { store(name, CDbl(value).valueOr(-1)); });
    EXPECT_EQ(box(kRowGasTemp).text(), "310");
    EXPECT_NE(captions.negative, captions.positive);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_P(SourceOnRealDriverTest, AMultimodeSubModeTheMethodCannotHoldIsRefusedByTheDriver) {
    // The driver keeps the sub-mode within 0 to 2, so the editor's message
    // for a stored 3 is reached only through the recording double.
    start();
    EXPECT_NE(setpoints->put_SetpointValue(indexOf("MultimodeSource"), 0, 0, Variant(int16_t(3))),
              S_OK);
    EXPECT_EQ(stored("MultimodeSource"), 0);
    store("MultimodeSource", 2);
    store("Vaporizer", 215.0);
    select(4);
    acq().UpdateUISourceSetPoints();
    EXPECT_EQ(form().get<ComboBox>(comboMMSources).text(), "Mixed");
    EXPECT_EQ(box(kRowVaporizer).text(), "215");
}

TEST_P(SourceOnRealDriverTest, ALoadRefreshesEveryActualLabelAndANotificationOne) {
    start();
    const auto index = [&](int32_t slot) {
        return static_cast<double>(editor->shared().ActualIntNameArray.at(slot));
    };
    const auto captions = [&] {
        std::vector<std::string> all;
        for (int row : kActualRows)
            all.push_back(actual(row).caption());
        return all;
    };
    const auto clearAll = [&] {
        for (int row : kActualRows)
            actual(row).setCaption("x");
    };
    clearAll();
    acq().UpdateUISourceActuals(kNoValue, kNoValue);
    for (const std::string& caption : captions())
        EXPECT_NE(caption, "x");

    const struct {
        int32_t slot;
        int row; // -1: every label
    } cases[] = {
        {kActualGasTemp, 0}, {kActualVapor, 1}, {kActualDryingGas, 2}, {kActualRefNeb, 12},
        {4, -1}, // an actual the page does not show
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        clearAll();
        acq().UpdateUISourceActuals(index(c.slot), 250);
        for (int row : kActualRows)
            EXPECT_EQ(actual(row).caption() == "x", c.row >= 0 && row != c.row) << row;
        if (c.row >= 0) {
            EXPECT_NE(actual(c.row).caption().find("250"), std::string::npos);
        }
    }
    // The driver's own notification reaches its label.
    clearAll();
    editor->m_DDNotifier_DeviceDriverNotificationOfChange(
        "NonscanActualsValueFromIndex(" + std::to_string(int(index(kActualDryingGas))) + ")",
        Variant(11.0));
    EXPECT_EQ(actual(kRowDryingGas).caption(), "11.0");
    EXPECT_EQ(actual(kRowGasTemp).caption(), "x");
    // The installed spray chamber changes no label.
    acq().UpdateUISourceActuals(kNoValue, kNoValue);
    const std::vector<std::string> before = captions();
    acq().UpdateUISourceActuals(index(kActualSprayChamType), 7);
    EXPECT_EQ(captions(), before);
}

TEST_P(SourceOnRealDriverTest, TheDryingGasCrossCheckFollowsTheInstrumentsIonFunnel) {
    start();
    const bool funnel = GetParam().has("IonFunnel");
    int run = 0;
    for (const DryingGasCase& c : kDryingGasCases) {
        if (c.funnel != funnel)
            continue;
        ++run;
        SCOPED_TRACE(std::to_string(c.source) + " " + c.drying + " " + c.gasTemp);
        ASSERT_TRUE(select(c.source));
        fillValidPage();
        box(kRowGasTemp).setText(c.gasTemp);
        box(kRowDryingGas).setText(c.drying);
        EXPECT_EQ(box(kRowDryingGas).backColor() == kColorWindow, c.valid);
        EXPECT_EQ(acq().SourceTab_IsValid(), c.valid);
    }
    EXPECT_GT(run, 4);
    // With the funnel, GC-APCI follows the curve alone (above the gas
    // temperature's own limit of 400), and a drying gas of 0 fails for
    // every source the instrument lists; without, it fails none.
    select(10);
    fillValidPage();
    box(kRowDryingGas).setText("10");
    box(kRowGasTemp).setText("417.33");
    EXPECT_TRUE(acq().SpecialSourceParamsValidation(kRowGasTemp, 10, "417.33"));
    box(kRowGasTemp).setText("417.34");
    EXPECT_EQ(acq().SpecialSourceParamsValidation(kRowGasTemp, 10, "417.34"), !funnel);
    for (int32_t source : listedSources()) {
        select(source);
        fillValidPage();
        box(kRowDryingGas).setText("0");
        const bool dravelle = source == InstrumentIonSource_Dravelle; // needs 1.5 without
        EXPECT_EQ(acq().SpecialSourceParamsValidation(kRowDryingGas, source, "0"),
                  !funnel && !dravelle)
            << source;
        EXPECT_EQ(acq().SourceTab_IsValid(), !funnel && !dravelle) << source;
    }
}

TEST_P(SourceOnRealDriverTest, TheVRQSheathGasAndTheFragmentorChecks) {
    start();
    TabStrip& tabs = form().get<TabStrip>(ctl::tabMain);
    for (int32_t source : {9, 11}) {
        if (!select(source))
            continue;
        fillValidPage();
        box(kRowSheathGasTemp).setText("400");
        box(kRowSheathGasFlow).setText("7.5");
        EXPECT_EQ(box(kRowSheathGasTemp).backColor(), kColorWindow);
        box(kRowSheathGasFlow).setText("7.49");
        EXPECT_EQ(box(kRowSheathGasTemp).backColor(), kColorInvalid);
        EXPECT_EQ(box(kRowSheathGasFlow).backColor(), kColorInvalid);
    }
    select(0);
    fillValidPage();
    box(kRowSkimmer).setText("35");
    box(kRowFragmentor).setText("400");
    tabs.selectTab(1);
    EXPECT_TRUE(acq().SourceTab_IsValid());
    EXPECT_EQ(tabs.selectedTab(), 1);
    box(kRowFragmentor).setText("401");
    EXPECT_FALSE(acq().SourceTab_IsValid());
    EXPECT_EQ(tabs.selectedTab(), 2);
    // The first empty box ends the check.
    fillValidPage();
    box(kRowDryingGas).setText("");
    box(kRowOctRFV).setText("");
    box(kRowOctRFV).setBackColor(kColorWindow);
    EXPECT_FALSE(acq().SourceTab_IsValid());
    EXPECT_EQ(box(kRowDryingGas).backColor(), kColorInvalid);
    EXPECT_EQ(box(kRowOctRFV).backColor(), kColorWindow);
}

TEST_P(SourceOnRealDriverTest, TheStopTimeReachesTheMethodAndComesBack) {
    start();
    store("StopMode", 0);
    store("StopTime", 12.5);
    acq().UpdateCommonArea();
    EXPECT_TRUE(form().get<OptionButton>(optStopTime).value());
    EXPECT_EQ(form().get<TextBox>(txtStopTime).text(), "12.5");
    form().get<OptionButton>(optNoLimit).setValue(true);
    EXPECT_FALSE(form().get<TextBox>(txtStopTime).enabled());
    form().get<TextBox>(txtStopTime).setText("20");
    acq().WriteCommonArea();
    EXPECT_EQ(stored("StopMode"), 1);
    EXPECT_EQ(stored("StopTime"), 20);
    form().get<OptionButton>(optStopTime).setValue(true);
    acq().UpdateCommonArea();
    EXPECT_TRUE(form().get<OptionButton>(optNoLimit).value());
    EXPECT_EQ(form().get<TextBox>(txtStopTime).text(), "20");
}

TEST_P(SourceOnRealDriverTest, OfflineEverySelectedSourceFitsAndNoneDoesNot) {
    start(true);
    ASSERT_TRUE(editor->m_bOfflineMethodEditor);
    for (int32_t source : listedSources()) {
        select(source);
        EXPECT_TRUE(acq().CommonArea_IsValid()) << source;
    }
    select(-1);
    EXPECT_FALSE(acq().CommonArea_IsValid());
}

INSTANTIATE_TEST_SUITE_P(Instruments, SourceOnRealDriverTest,
                         ::testing::Values(kQTofVariant, kTofVariant), variantName);

} // namespace
