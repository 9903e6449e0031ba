// The source page and the common area of the editor's own page set over a
// recording driver double (the shipped configuration's catalogue; every put
// recorded with its value, resolutions and actual readings scriptable, the
// driver's actual reads counted): the write plan of each ion source, the
// keep-method-value rule, the fragmentor refused in positive polarity, the
// boxes shown per source, the actual labels a notification updates, and the
// stop-time frame with the ion-source check against the installed source.
#include <map>

#include "editorTestSupport.h"
#include "methodAccess/capabilities.h"
#include "shell/AcqPages.h"
#include "sourcePage/sourcePage.h"
#include "sourcePageCases.h"

namespace sourcePageTest {

using namespace srcpage;

namespace {

class SourceDriverDouble : public EditorDriverDouble {
  public:
    struct Put {
        std::string name;
        Variant value;
    };
    std::vector<Put> puts;
    std::map<std::string, double> resolutions;
    std::map<std::string, double> actualValues;
    int actualReads = 0;

    std::string nameOf(int32_t index) {
        Bstr name;
        SetpointName(index, &name);
        return name.str();
    }
    std::vector<std::string> putNames() const {
        std::vector<std::string> names;
        for (const Put& put : puts)
            names.push_back(put.name);
        return names;
    }
    const Put* lastPut(const std::string& name) const {
        for (auto it = puts.rbegin(); it != puts.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& value) override {
        puts.push_back({nameOf(index), value});
        return EditorDriverDouble::put_SetpointValue(index, ts, ss, value);
    }
    HRESULT SetpointResolution(int32_t index, double* resolution) override {
        if (auto found = resolutions.find(nameOf(index)); found != resolutions.end()) {
            *resolution = found->second;
            return S_OK;
        }
        return EditorDriverDouble::SetpointResolution(index, resolution);
    }
    HRESULT ActualValue(int32_t index, Variant* value) override {
        ++actualReads;
        Bstr name;
        ActualName(index, &name);
        if (auto found = actualValues.find(name.str()); found != actualValues.end()) {
            *value = Variant(found->second);
            return S_OK;
        }
        return EditorDriverDouble::ActualValue(index, value);
    }
};

// The editor with its own page set, bound to the double; the ion-source
// combo lists every source with its code as item data.
class SourcePageTest : public EditorTest {
  protected:
    SourcePageTest() : SourcePageTest(makeComObject<SourceDriverDouble>()) {}
    ~SourcePageTest() override {
        if (editor)
            editor->UserControl_Terminate();
        editor.reset();
    }

    void start() {
        editor = makeComObject<UserControl1>(UserControl1::PagesFactory([this](UserControl1& c) {
            auto made = std::make_shared<AcqPages>(c);
            acqPages = made.get();
            return made;
        }));
        bind(*editor);
        ComboBox& sources = form().get<ComboBox>(ctl::comboIonSource);
        sources.clear();
        for (int32_t code : {0, 5, 9, 11, 1, 7, 8, 4, 2, 6, 3, 10})
            sources.addItem(GetFullSourceTypeStringFromEnum(code), code, -1);
        form().get<OptionButton>(ctl::optPositive).setValue(true);
        prompts.clear();
    }
    Form& form() { return editor->form; }
    TextBox& box(int row) { return form().get<TextBox>(txtSource(row)); }
    Label& actual(int row) { return form().get<Label>(lblSource(row)); }
    void select(int32_t code) {
        ComboBox& sources = form().get<ComboBox>(ctl::comboIonSource);
        if (code < 0) {
            sources.setListIndex(-1);
            return;
        }
        for (int i = 0; i < sources.listCount(); ++i)
            if (sources.itemData(i) == code)
                sources.setListIndex(i);
    }
    void set(const std::string& name, const Variant& value) { driver->set(name, value); }
    double stored(const std::string& name) {
        Variant value;
        driver->get_SetpointValue(driver->indexOf(name), 0, 0, &value);
        return CDbl(value).valueOr(-12345);
    }
    // Every box filled with a valid value for the positive polarity.
    void fillValidPage() {
        for (const auto& [row, text] : kValidSourcePage)
            box(row).setText(text);
    }
    AcqPages& acq() { return *acqPages; }

    // The base's driver, as the recording double it is.
    SourceDriverDouble* recording;
    AcqPages* acqPages = nullptr;
    ComPtr<UserControl1> editor;

  private:
    explicit SourcePageTest(const ComPtr<SourceDriverDouble>& recordingDouble)
        : EditorTest(recordingDouble), recording(recordingDouble.get()) {}
};

TEST_F(SourcePageTest, EachSourceWritesTheCommonValuesThenItsOwnInTheirOrder) {
    start();
    for (const SourceWriteCase& c : kSourceWriteCases) {
        SCOPED_TRACE(std::to_string(c.source) + " " + c.mode + (c.positive ? " +" : " -"));
        fillValidPage();
        select(c.source);
        form().get<OptionButton>(c.positive ? ctl::optPositive : ctl::optNegative).setValue(true);
        form().get<ComboBox>(comboMMSources).setText(c.mode);
        recording->puts.clear();
        acq().WriteSourceSetPoints();
        std::vector<std::string> expected = kCommonSourceWrites;
        expected.insert(expected.end(), c.own.begin(), c.own.end());
        EXPECT_EQ(recording->putNames(), expected);
        // Whole numbers and modes go as integers, the rest as reals.
        for (const auto& put : recording->puts) {
            const VARTYPE type = put.name == "ChargingVolt" || put.name == "NozzleVoltage" ? VT_I4
                                 : put.name == "MultimodeSource" || put.name == "APPIUV" ? VT_I2
                                                                                         : VT_R8;
            EXPECT_EQ(put.value.vt(), type) << put.name;
        }
    }
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(SourcePageTest, TheMultimodeSubModeAndTheLampGoAsTheirCodes) {
    start();
    fillValidPage();
    select(4);
    for (const auto& [mode, code] : {std::pair{"ESI", 0}, {"APCI", 1}, {"Mixed", 2}}) {
        form().get<ComboBox>(comboMMSources).setText(mode);
        acq().WriteSourceSetPoints();
        EXPECT_TRUE(recording->lastPut("MultimodeSource")->value == Variant(int16_t(code))) << mode;
    }
    select(8);
    for (bool lit : {true, false}) {
        form().get<CheckBox>(chkAPPIUVLamp).setChecked(lit);
        acq().WriteSourceSetPoints();
        EXPECT_TRUE(recording->lastPut("APPIUV")->value == Variant(int16_t(lit ? 1 : 0)));
    }
}

TEST_F(SourcePageTest, AnUnknownSubModeTextIsMarkedAndWritesOnlyTheNebulizerAndModeZero) {
    start();
    fillValidPage();
    select(4);
    form().get<ComboBox>(comboMMSources).setText("esi");
    recording->puts.clear();
    acq().WriteSourceSetPoints();
    EXPECT_EQ(recording->putNames(),
              (std::vector<std::string>{"GasTemp", "DryingGas", "Skim1", "Fragment", "OctPeak",
                                        "CollEnergy", "VCapMultimode", "NebPres",
                                        "MultimodeSource"}));
    EXPECT_TRUE(recording->lastPut("MultimodeSource")->value == Variant(int16_t(0)));
    EXPECT_EQ(form().get<ComboBox>(comboMMSources).backColor(), kColorInvalid);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Invalid input in for Multimode Source:"});
}

TEST_F(SourcePageTest, AnUnknownSourceCodeIsShownAndNothingOfItsOwnIsWritten) {
    start();
    fillValidPage();
    form().get<ComboBox>(ctl::comboIonSource).addItem("Other", 12, -1);
    select(12);
    recording->puts.clear();
    acq().WriteSourceSetPoints();
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Unknown ion source.12"});
    EXPECT_EQ(recording->puts.size(), 7u); // the common values and the capillary
}

TEST_F(SourcePageTest, AnEmptyBoxEndsTheWriteWithATypeMismatchAfterTheValuesBeforeIt) {
    start();
    fillValidPage();
    select(0);
    box(kRowOctRFV).setText("");
    recording->puts.clear();
    try {
        acq().WriteSourceSetPoints();
        FAIL() << "no error";
    } catch (const VbError& error) {
        EXPECT_EQ(error.number(), kVbErrorTypeMismatch);
    }
    EXPECT_EQ(recording->putNames(),
              (std::vector<std::string>{"GasTemp", "DryingGas", "Skim1", "Fragment"}));
    EXPECT_TRUE(traced("Q-TOFUI Error - Type mismatch"));
}

TEST_F(SourcePageTest, AVoltageTextThatIsNoWhole32BitNumberIsATypeMismatch) {
    start();
    for (const char* text : {"abc", "3000000000", ""}) {
        for (int32_t source : {4, 9}) {
            SCOPED_TRACE(std::string(text) + " " + std::to_string(source));
            fillValidPage();
            select(source);
            form().get<ComboBox>(comboMMSources).setText("ESI");
            box(source == 4 ? kRowChargingVoltage : kRowNozzleVoltage).setText(text);
            recording->puts.clear();
            EXPECT_THROW(acq().WriteSourceSetPoints(), VbError);
            EXPECT_EQ(recording->lastPut(source == 4 ? "ChargingVolt" : "NozzleVoltage"), nullptr);
        }
    }
    fillValidPage();
    box(kRowNozzleVoltage).setText("1000.5"); // halves to even
    acq().WriteSourceSetPoints();
    EXPECT_TRUE(recording->lastPut("NozzleVoltage")->value == Variant(int32_t(1000)));
}

TEST_F(SourcePageTest, ATypedValueWithinTheResolutionKeepsTheMethodsValue) {
    start();
    recording->resolutions = {{"GasTemp", 0.5}, {"VCapES", 0.5}};
    const struct {
        const char* typed;
        double written;
        const char* shown;
    } cases[] = {
        {"100", 100.25, "100.25"},
        {"100.5", 100.25, "100.25"},
        {"101", 101, "101"},
        {"100.75", 100.75, "100.75"}, // a difference of exactly the resolution
        {"99.75", 99.75, "99.75"},
    };
    for (const auto& c : cases) {
        for (const auto& [row, name] : {std::pair{kRowGasTemp, "GasTemp"}, {kRowCapillary, "VCapES"}}) {
            SCOPED_TRACE(std::string(name) + " " + c.typed);
            fillValidPage();
            select(0);
            set(name, Variant(100.25));
            box(row).setText(c.typed);
            acq().WriteSourceSetPoints();
            EXPECT_DOUBLE_EQ(stored(name), c.written);
            EXPECT_EQ(box(row).text(), c.shown);
        }
    }
}

TEST_F(SourcePageTest, AFragmentorTooFarAboveTheSkimmerIsRefusedAndTheWriteFailsAfterTheRest) {
    start();
    const struct {
        bool positive;
        const char* fragmentor;
        bool written;
    } cases[] = {
        {true, "400", true},   // exactly 365 above
        {true, "401", false},  // refused, reported after the rest is written
        {false, "401", true},  // negative polarity has no such limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.positive ? "+" : "-") + c.fragmentor);
        fillValidPage();
        select(0);
        form().get<OptionButton>(c.positive ? ctl::optPositive : ctl::optNegative).setValue(true);
        set("Fragment", Variant(175.0));
        box(kRowSkimmer).setText("35");
        box(kRowFragmentor).setText(c.fragmentor);
        box(kRowFragmentor).setBackColor(kColorInvalid);
        recording->puts.clear();
        bool raised = false;
        try {
            acq().WriteSourceSetPoints();
        } catch (const VbError& error) {
            raised = true;
            EXPECT_NE(error.description().find("Fragment"), std::string::npos);
        }
        EXPECT_EQ(raised, !c.written);
        EXPECT_DOUBLE_EQ(stored("Fragment"), c.written ? CDbl(std::string_view(c.fragmentor)).value()
                                                       : 175.0);
        EXPECT_EQ(box(kRowFragmentor).backColor(), c.written ? kColorWindow : kColorInvalid);
        // The values after the fragmentor are written in every case.
        EXPECT_NE(recording->lastPut("NebPres"), nullptr);
        EXPECT_NE(recording->lastPut("CollEnergy"), nullptr);
    }
}

TEST_F(SourcePageTest, ARefusedFragmentorFailsTheWholeWriteOfThePages) {
    start();
    fillValidPage();
    select(0);
    box(kRowSkimmer).setText("35");
    box(kRowFragmentor).setText("401");
    try {
        editor->WriteAllUItoDD();
        FAIL() << "the write reported success";
    } catch (const VbError& error) {
        EXPECT_NE(error.source().find("Error in UI - "), std::string::npos);
        EXPECT_NE(error.description().find("Fragment"), std::string::npos);
    }
}

TEST_F(SourcePageTest, ShowingFillsTheBoxesOfTheSelectedSourceOnly) {
    start();
    const CoronaCaptions captions = checkShowingTheSelectedSourcesBoxes(
        form(), acq(), [&](int32_t code) { select(code); },
        [&](const std::string& name, const Variant& value) { set(name, value); });
    EXPECT_EQ(captions.positive, "Corona");
    EXPECT_EQ(captions.negative, "Corona (neg)");
}

TEST_F(SourcePageTest, AMultimodeSubModeOutOfRangeIsShownAndTheComboReadsESI) {
    start();
    select(4);
    set("MultimodeSource", Variant(int16_t(1)));
    set("Vaporizer", Variant(215.0));
    acq().UpdateUISourceSetPoints();
    EXPECT_EQ(form().get<ComboBox>(comboMMSources).text(), "APCI");
    box(kRowVaporizer).setText("x");
    set("MultimodeSource", Variant(int16_t(3)));
    acq().UpdateUISourceSetPoints();
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Invalid input in from Q-TOF device driver for Multimode "
                                       "Source type, its enum value = 3"});
    // The combo reading "ESI" lays out and loads that sub-mode, as its click does.
    EXPECT_EQ(form().get<ComboBox>(comboMMSources).text(), "ESI");
    EXPECT_EQ(box(kRowVaporizer).text(), "215");
    EXPECT_FALSE(form().get<Control>(txtSource(kRowCorona)).visible());
}

TEST_F(SourcePageTest, ANotificationUpdatesTheFirstLabelOfItsActualOnly) {
    start();
    const auto index = [&](int32_t slot) {
        return static_cast<double>(editor->shared().ActualIntNameArray.at(slot));
    };
    recording->actualValues = {{"GasTemp", 301}, {"Vapor", 222}, {"DryingGas", 7.25},
                            {"NebPres", 35},  {"CapCur", 12.5}, {"CoronaVol", 1.5},
                            {"ChamCur", 0.25}, {"RefNeb", 4}};
    const auto captions = [&] {
        std::vector<std::string> all;
        for (int row : kActualRows)
            all.push_back(actual(row).caption());
        return all;
    };
    acq().UpdateUISourceActuals(kNoValue, kNoValue);
    EXPECT_EQ(captions(), (std::vector<std::string>{"301", "222", "7.3", "35.0", "12.500",
                                                    "1.500", "0.25", "222", "4.0"}));
    const std::vector<std::string> full = captions();

    recording->actualReads = 0;
    acq().UpdateUISourceActuals(index(kActualGasTemp), 250);
    EXPECT_EQ(recording->actualReads, 0);
    EXPECT_EQ(actual(0).caption(), "250");
    acq().UpdateUISourceActuals(index(kActualGasTemp), kNoValue);
    EXPECT_EQ(recording->actualReads, 1);
    EXPECT_EQ(actual(0).caption(), "301");

    recording->actualValues["Vapor"] = 180;
    acq().UpdateUISourceActuals(index(kActualVapor), kNoValue);
    EXPECT_EQ(actual(1).caption(), "180");
    EXPECT_EQ(actual(11).caption(), "222"); // follows at the next full refresh

    recording->actualReads = 0;
    const double roughVac = editor->shared().ActualIntNameArray.at(4);
    acq().UpdateUISourceActuals(roughVac, 1.0);
    EXPECT_EQ(recording->actualReads, 9);
    EXPECT_EQ(actual(11).caption(), "180");

    // The installed spray chamber re-checks the combo and changes no label.
    const std::vector<std::string> before = captions();
    recording->actualValues["SprayChamType"] = 7;
    select(0);
    form().get<ComboBox>(ctl::comboIonSource).setBackColor(kColorWindow);
    acq().UpdateUISourceActuals(index(kActualSprayChamType), 7);
    EXPECT_EQ(captions(), before);
    EXPECT_EQ(form().get<ComboBox>(ctl::comboIonSource).backColor(), kColorInvalid);
}

TEST_F(SourcePageTest, ANegativeReadingHasNoLeadingBlankBeforeItsFormat) {
    EXPECT_EQ(actualCaption(-2.5, ""), "-2.5");
    EXPECT_EQ(actualCaption(2.5, ""), " 2.5");
    EXPECT_EQ(actualCaption(2.5, "#0.00"), "2.50");
    EXPECT_EQ(actualCaption(0, "0.00E+00"), "0.00E+00");
}

TEST_F(SourcePageTest, TheDriversActualNotificationReachesOneLabel) {
    start();
    recording->actualValues = {{"DryingGas", 9}};
    acq().UpdateUISourceActuals(kNoValue, kNoValue);
    const int32_t drying = editor->shared().ActualIntNameArray.at(kActualDryingGas);
    recording->actualReads = 0;
    editor->m_DDNotifier_DeviceDriverNotificationOfChange(
        "NonscanActualsValueFromIndex(" + std::to_string(drying) + ")", Variant(11.0));
    EXPECT_EQ(actual(kRowDryingGas).caption(), "11.0");
    EXPECT_EQ(recording->actualReads, 0);
}

// ---- common area

TEST_F(SourcePageTest, TheStopModeAndStopTimeAreLoadedAndWritten) {
    start();
    set("StopMode", Variant(int16_t(0)));
    set("StopTime", Variant(12.5));
    set("TuneFileName", Variant("my.tune.xml"));
    acq().UpdateCommonArea();
    EXPECT_TRUE(form().get<OptionButton>(optStopTime).value());
    EXPECT_TRUE(form().get<TextBox>(txtStopTime).enabled());
    EXPECT_EQ(form().get<TextBox>(txtStopTime).text(), "12.5");
    EXPECT_EQ(form().get<TextBox>(txtTuneFile).text(), "my.tune.xml");

    // "No Limit/As Pump" disables the box; the number in it is written beside the mode.
    form().get<OptionButton>(optNoLimit).setValue(true);
    EXPECT_FALSE(form().get<TextBox>(txtStopTime).enabled());
    form().get<TextBox>(txtStopTime).setText("20");
    recording->puts.clear();
    acq().WriteCommonArea();
    EXPECT_EQ(recording->putNames(), (std::vector<std::string>{"StopMode", "StopTime"}));
    EXPECT_TRUE(recording->lastPut("StopMode")->value == Variant(int16_t(1)));
    EXPECT_DOUBLE_EQ(stored("StopTime"), 20);
    // An empty or non-numeric box writes the mode only.
    for (const char* text : {"", "soon"}) {
        form().get<TextBox>(txtStopTime).setText(text);
        recording->puts.clear();
        acq().WriteCommonArea();
        EXPECT_EQ(recording->putNames(), std::vector<std::string>{"StopMode"}) << text;
    }

    // A stored mode of 2 changes nothing and raises nothing.
    set("StopMode", Variant(int16_t(2)));
    set("StopTime", Variant(99.0));
    EXPECT_NO_THROW(acq().UpdateCommonArea());
    EXPECT_TRUE(form().get<OptionButton>(optNoLimit).value());
    EXPECT_EQ(form().get<TextBox>(txtStopTime).text(), "soon");
    EXPECT_TRUE(traced("UI Error - "));
}

TEST_F(SourcePageTest, AStopTimeTheRunCannotStopAtMakesTheAreaInvalid) {
    driver->offline = 1;
    start();
    select(0);
    editor->shared().g_bSaveDirty = false;
    TextBox& stopTime = form().get<TextBox>(txtStopTime);
    form().get<OptionButton>(optStopTime).setValue(true);
    editor->shared().g_bSaveDirty = false;
    // Typed: painted, and every entry marks the method changed, one that is
    // no number as one out of the limits (the save's check then names it).
    for (const char* text : {"abc", "20000", ""}) {
        editor->shared().g_bApplyDirty = false;
        editor->shared().g_bSaveDirty = false;
        stopTime.setText(text);
        EXPECT_EQ(stopTime.backColor(), kColorInvalid) << text;
        EXPECT_TRUE(editor->shared().g_bApplyDirty && editor->shared().g_bSaveDirty) << text;
    }
    editor->shared().g_bSaveDirty = false;
    for (const char* text : {"20000", "-1", "abc", ""}) {
        stopTime.setText(text);
        stopTime.setBackColor(kColorWindow);
        EXPECT_FALSE(acq().CommonArea_IsValid()) << text;
        EXPECT_EQ(stopTime.backColor(), kColorInvalid) << text;
    }
    stopTime.setText("15");
    EXPECT_EQ(stopTime.backColor(), kColorWindow);
    EXPECT_TRUE(editor->shared().g_bSaveDirty);
    EXPECT_TRUE(acq().CommonArea_IsValid());
    // "No Limit/As Pump" stops at no time: the disabled box blocks nothing,
    // and a stop time out of limits is not written.
    form().get<OptionButton>(optNoLimit).setValue(true);
    stopTime.setText("20000");
    EXPECT_TRUE(acq().CommonArea_IsValid());
    recording->puts.clear();
    acq().WriteCommonArea();
    EXPECT_EQ(recording->putNames(), std::vector<std::string>{"StopMode"});
}

TEST_F(SourcePageTest, TheSelectedSourceMustFitTheInstalledOne) {
    const auto accepted = [&](std::optional<double> installed) {
        std::vector<int32_t> codes;
        if (installed)
            recording->actualValues["SprayChamType"] = *installed;
        for (int32_t code = -1; code <= 11; ++code) {
            select(code);
            const bool valid = acq().CommonArea_IsValid();
            EXPECT_EQ(form().get<ComboBox>(ctl::comboIonSource).backColor(),
                      valid ? kColorWindow : kColorInvalid);
            if (valid)
                codes.push_back(code);
        }
        return codes;
    };
    start();
    ASSERT_FALSE(editor->m_bOfflineMethodEditor);
    form().get<TextBox>(txtStopTime).setText("10"); // the area judges the source alone
    EXPECT_EQ(accepted(-1), (std::vector<int32_t>{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(accepted(7), std::vector<int32_t>{7});
    EXPECT_EQ(accepted(0), std::vector<int32_t>{0});
    EXPECT_EQ(accepted(7.5), std::vector<int32_t>{});
    editor->m_bOfflineMethodEditor = true;
    EXPECT_EQ(accepted(std::nullopt), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// ---- checks

TEST_F(SourcePageTest, TheSheathGasTemperatureLimitFollowsItsSteps) {
    start();
    const std::pair<double, double> steps[] = {
        {12, 400}, {7.5, 400}, {7.49, 350}, {6.5, 350}, {6.49, 300}, {5.5, 300}, {5.49, 250},
        {4.5, 250}, {4.49, 200}, {3.5, 200}, {3.49, 150}, {2.02, 150}, {2.01, 125}, {0, 125}};
    for (auto [flow, limit] : steps) {
        double given = flow;
        EXPECT_EQ(editor->GetSheathGasTempLimit(given), limit) << flow;
        EXPECT_EQ(given, flow);
    }
}

TEST_F(SourcePageTest, TheSheathGasBoxesOfTheVRQSourcesAreCheckedTogether) {
    start();
    fillValidPage();
    for (int32_t source : {9, 11}) {
        select(source);
        box(kRowSheathGasTemp).setText("400");
        box(kRowSheathGasFlow).setText("7.5");
        EXPECT_EQ(box(kRowSheathGasTemp).backColor(), kColorWindow);
        box(kRowSheathGasFlow).setText("7.49");
        EXPECT_EQ(box(kRowSheathGasTemp).backColor(), kColorInvalid);
        EXPECT_EQ(box(kRowSheathGasFlow).backColor(), kColorInvalid);
        box(kRowSheathGasTemp).setText("350");
        EXPECT_EQ(box(kRowSheathGasTemp).backColor(), kColorWindow);
        EXPECT_EQ(box(kRowSheathGasFlow).backColor(), kColorWindow);
    }
    // Other sources leave the pair alone.
    select(0);
    box(kRowSheathGasTemp).setText("400");
    EXPECT_EQ(box(kRowSheathGasTemp).backColor(), kColorWindow);
}

TEST_F(SourcePageTest, TheDryingGasCrossChecksWithAndWithoutTheIonFunnel) {
    start();
    for (const DryingGasCase& c : kDryingGasCases) {
        SCOPED_TRACE(std::string(c.funnel ? "funnel " : "") + std::to_string(c.source) + " " +
                     c.drying + " " + c.gasTemp);
        editor->m_bIonFunnelOption = c.funnel;
        fillValidPage();
        select(c.source);
        box(kRowGasTemp).setText(c.gasTemp);
        box(kRowDryingGas).setText(c.drying);
        EXPECT_EQ(box(kRowDryingGas).backColor() == kColorWindow, c.valid);
        EXPECT_EQ(acq().SourceTab_IsValid(), c.valid);
    }
    // The curve itself: GC-APCI at drying gas 10 allows up to 417.33.
    editor->m_bIonFunnelOption = true;
    fillValidPage();
    select(10);
    box(kRowDryingGas).setText("10");
    box(kRowGasTemp).setText("417.33");
    EXPECT_TRUE(acq().SpecialSourceParamsValidation(kRowGasTemp, 10, "417.33"));
    box(kRowGasTemp).setText("417.34");
    EXPECT_FALSE(acq().SpecialSourceParamsValidation(kRowGasTemp, 10, "417.34"));
    // A drying gas of 0 fails for every source.
    for (int32_t source = -1; source <= 11; ++source) {
        fillValidPage();
        select(source);
        box(kRowDryingGas).setText("0");
        EXPECT_FALSE(acq().SpecialSourceParamsValidation(kRowDryingGas, source, "0")) << source;
        EXPECT_FALSE(acq().SourceTab_IsValid()) << source;
    }
}

TEST_F(SourcePageTest, TheFragmentorMayDifferFromTheSkimmerBy365) {
    start();
    TabStrip& tabs = form().get<TabStrip>(ctl::tabMain);
    fillValidPage();
    select(0);
    box(kRowSkimmer).setText("35");
    box(kRowFragmentor).setText("400");
    tabs.selectTab(1);
    EXPECT_TRUE(acq().SourceTab_IsValid());
    EXPECT_EQ(tabs.selectedTab(), 1);
    form().get<ComboBox>(ctl::comboIonSource).setBackColor(kColorWindow);
    for (const char* skimmer : {"34", "0"}) { // 366 and 400 apart, each box within its limits
        tabs.selectTab(1);
        box(kRowSkimmer).setText(skimmer);
        EXPECT_FALSE(acq().SourceTab_IsValid()) << skimmer;
        EXPECT_EQ(tabs.selectedTab(), 2);
        EXPECT_EQ(box(kRowFragmentor).backColor(), kColorInvalid);
    }
    box(kRowSkimmer).setText("35");
    tabs.selectTab(1);
    box(kRowFragmentor).setText("401"); // beyond its own limit as well
    EXPECT_FALSE(acq().SourceTab_IsValid());
    EXPECT_EQ(tabs.selectedTab(), 2);
}

TEST_F(SourcePageTest, TheFirstEmptyBoxEndsThePageCheck) {
    start();
    fillValidPage();
    select(0);
    box(kRowDryingGas).setText("");
    box(kRowOctRFV).setText("");
    box(kRowOctRFV).setBackColor(kColorWindow);
    form().get<TabStrip>(ctl::tabMain).selectTab(1);
    EXPECT_FALSE(acq().SourceTab_IsValid());
    EXPECT_EQ(box(kRowDryingGas).backColor(), kColorInvalid);
    EXPECT_EQ(box(kRowOctRFV).backColor(), kColorWindow); // not reached
    EXPECT_EQ(form().get<TabStrip>(ctl::tabMain).selectedTab(), 2);
}

TEST_F(SourcePageTest, ThePageChecksOnlyTheBoxesOfTheSelectedSource) {
    start();
    const struct {
        int32_t source;
        const char* mode;
        std::vector<int> checked;
    } cases[] = {
        {-1, "ESI", {3}},        {0, "ESI", {3}},         {5, "ESI", {3}},
        {1, "ESI", {}},          {2, "ESI", {}},          {3, "ESI", {}},
        {6, "ESI", {}},          {7, "ESI", {1, 3, 5}},   {8, "ESI", {1, 3}},
        {9, "ESI", {3, 11, 12, 13}}, {11, "ESI", {3, 11, 12, 13}}, {10, "ESI", {5}},
        {4, "ESI", {3, 10, 1}},  {4, "APCI", {3, 1, 5}},  {4, "Mixed", {3, 1, 5, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " " + c.mode);
        for (int row : {1, 3, 5, 10, 11, 12, 13}) {
            fillValidPage();
            select(c.source);
            form().get<ComboBox>(comboMMSources).setText(c.mode);
            if (c.source == 10)
                box(kRowDryingGas).setText("5"); // GC-APCI allows 0 to 6
            box(row).setText("-1");
            const bool checked =
                std::find(c.checked.begin(), c.checked.end(), row) != c.checked.end();
            EXPECT_EQ(acq().SourceTab_IsValid(), !checked) << row;
        }
    }
}

TEST_F(SourcePageTest, AnUnknownSubModeIsShownBecomesESIAndDoesNotFailThePage) {
    start();
    fillValidPage();
    select(4);
    form().get<ComboBox>(comboMMSources).setText("Both");
    EXPECT_TRUE(acq().SourceTab_IsValid());
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Invalid sub mode for multimode source: Both"});
    EXPECT_EQ(form().get<ComboBox>(comboMMSources).text(), "ESI");
}

TEST_F(SourcePageTest, AChangedBoxIsCheckedAgainstItsParameterAndMarksTheMethod) {
    start();
    select(0);
    editor->shared().g_bApplyDirty = editor->shared().g_bSaveDirty = false;
    box(kRowNebulizer).setText("61"); // NebPres allows 0 to 60
    EXPECT_EQ(box(kRowNebulizer).backColor(), kColorInvalid);
    EXPECT_TRUE(editor->shared().g_bApplyDirty && editor->shared().g_bSaveDirty);
    box(kRowNebulizer).setText("60");
    EXPECT_EQ(box(kRowNebulizer).backColor(), kColorWindow);
    // A vaporizer change under a source without one checks nothing.
    box(kRowVaporizer).setText("9999");
    EXPECT_EQ(box(kRowVaporizer).backColor(), kColorWindow);
    select(7);
    box(kRowVaporizer).setText("501"); // VaporAPCI allows 0 to 500
    EXPECT_EQ(box(kRowVaporizer).backColor(), kColorInvalid);
    // Keys reach the host's handler, which may change them.
    editor->OnKeyPress.push_back([](int16_t& key) { key = 'x'; });
    int16_t key = '5';
    box(kRowGasTemp).raiseKeyPress(key);
    EXPECT_EQ(key, 'x');
}

} // namespace

} // namespace sourcePageTest
