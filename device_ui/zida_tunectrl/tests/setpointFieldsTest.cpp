// The setpoint field families over the simulated driver on two instruments
// (a 160 cm Q-TOF with the compressor and high-voltage slits; an
// octopole-2-DC Q-TOF with the ion-funnel option), every setpoint of the
// families described alike (a real that follows the polarity, default 5,
// -100..100): one table of each element's check and ramp choice on each; the
// skip rule, Enter (check, then Apply) through the boxes' own events, the
// error report; the collision energy's shifted voltages and the fragmentor's
// pull to the skimmer.
#include <filesystem>

#include "describedSetpoints.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace setpointFieldsTest {

constexpr OleColor kUntouched = 0x00123456u;
constexpr int kEnter = 13;

struct Instrument {
    const char* name;
    const char* model;
    bool ionFunnel;
};
void PrintTo(const Instrument& instrument, std::ostream* os) {
    *os << instrument.name;
}
const Instrument kCompressorQTof{"R4807A", "R4807A", false};
const Instrument kFunnelQTof{"R4702A_funnel", "R4702A", true};

// The shipped configuration, with the ion-funnel option when asked, in a
// folder of the test's own.
std::string configurationFile(const TempFolder& folder, bool ionFunnel) {
    std::string text = readWholeFile(QTOF_SHIPPED_MS_CONFIGURATION);
    if (ionFunnel) {
        const size_t end = text.find("</MSOptions>");
        text.insert(end, "<MSOption name=\"IonFunnel\"/>\n    ");
    }
    const std::string path = folder.file("qvlmsconfiguration.xml");
    writeWholeFile(path, text);
    return path;
}

SimulatedInstrumentOptions optionsOf(const Instrument& instrument) {
    SimulatedInstrumentOptions options;
    options.model = instrument.model;
    return options;
}

// The setpoints of the families and the collision energy.
const int32_t kFamilySetpoints[] = {187, 188, 190, 189, 191, 101, 102, 103, 51,  77,  70,  90, 91,
                                    52,  54,  56,  57,  58,  59,  60,  93,  178, 179, 193, 83, 82,
                                    53,  92,  50,  85,  86,  84,  95,  175, 176, 177, 63,  64, 65,
                                    62,  61,  66,  67,  201, 68,  75,  74,  152, 180, 148};
const int32_t kPeakWidthSetpoints[] = {80, 81, 78, 79};

class SetpointFieldsTest : public TunePanelTest {
  protected:
    explicit SetpointFieldsTest(const Instrument& instrument = kCompressorQTof)
        : configuration_("QTOF_MS_CONFIGURATION",
                         configurationFile(configurationFolder_, instrument.ionFunnel).c_str()),
          driver(optionsOf(instrument), &time_.clock()) {
        EXPECT_EQ(driver.status(), S_OK);
        panel = createPanel();
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        if (panel) {
            EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        }
        for (int32_t index : kFamilySetpoints) {
            DescribedSetpoints::Descriptor& d = (*described)[index];
            d.type = 4;
            d.min = -100;
            d.max = 100;
            d.defaultValue = Variant(5.0);
            d.toggle = true;
            d.resolution = 0.5;
        }
        for (int32_t index : kPeakWidthSetpoints) {
            DescribedSetpoints::Descriptor& d = (*described)[index];
            d.type = 1028;
            d.min = -100;
            d.max = 100;
            d.defaultValue = doubles({5, 5, 5});
            d.toggle = true;
        }
        EXPECT_EQ(driver.putSetpoint(119, Variant(int16_t(0))), S_OK);
        if (!panel)
            return;
        panel->form.getOptionGroup("optIonPolarity").select(0);
        ComboBox& widths = panel->form.get<ComboBox>("cmbSelectPeakWidth");
        for (const char* width : {"Narrow", "Medium", "Wide"})
            widths.addItem(width);
        widths.setListIndex(1);
        // The profile's steps as the initialisation lists them.
        ComboBox& steps = panel->form.get<ComboBox>("cmbProfileNumSteps");
        for (const char* count : {"10", "20", "30"})
            steps.addItem(count);
        steps.setListIndex(1);
    }
    static Variant doubles(std::vector<double> values) {
        SafeArray array(VT_R8, {{static_cast<uint32_t>(values.size()), 0}});
        for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
            array.putElement(std::span<const int32_t>(&i, 1), Variant(values[i]));
        return Variant(std::move(array));
    }
    TextBox& box(const std::string& name) { return panel->form.get<TextBox>(name); }
    std::string nameOf(int32_t index) {
        Bstr name;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->SetpointName(index, &name), S_OK);
        return name.str();
    }
    std::string rampParameter() { return panel->form.get<Label>("lblRampParamName").caption(); }
    // Enter in a box, through its own event.
    void enter(const std::string& name) { box(name).raiseKeyUp({kEnter, 0}); }

    TempFolder configurationFolder_;
    ScopedSetting configuration_;
    SimulatedDriver driver;
    ComPtr<zida_tunecntrl> panel;
    ComPtr<DescribedSetpoints> described;
};

class SetpointFieldsByInstrumentTest : public SetpointFieldsTest,
                                       public ::testing::WithParamInterface<Instrument> {
  protected:
    SetpointFieldsByInstrumentTest() : SetpointFieldsTest(GetParam()) {}
};

enum class Check { Full, NoSign, None, PeakWidthElement, Window };

// Each element as the family's rules have it on the two instruments: the
// check and the setpoint a mouse press chooses (-1: none), on the compressor
// Q-TOF (160 cm, compressor, HV slits) and on the funnel Q-TOF (Oct2 DC).
struct ElementRule {
    const char* box;
    Check onCompressor;
    Check onFunnel;
    int32_t rampOnCompressor;
    int32_t rampOnFunnel;
};
const ElementRule kRules[] = {
    {"txtFunnelValue(0)", Check::Full, Check::Full, 187, 187},
    {"txtFunnelValue(1)", Check::Full, Check::Full, 188, 188},
    {"txtFunnelValue(2)", Check::Full, Check::Full, 190, 190},
    {"txtFunnelValue(3)", Check::Full, Check::Full, 189, 189},
    {"txtFunnelValue(4)", Check::Full, Check::Full, 191, 191},
    {"txtOptics1Value(0)", Check::Full, Check::Full, 101, -1},
    {"txtOptics1Value(1)", Check::Full, Check::Full, 102, -1},
    {"txtOptics1Value(2)", Check::Full, Check::Full, 103, 103},
    {"txtOptics1Value(3)", Check::Full, Check::Full, 51, 51},
    {"txtOptics1Value(4)", Check::Full, Check::Full, 77, 77},
    {"txtOptics1Value(5)", Check::Full, Check::Full, 70, 70},
    {"txtOptics1Value(6)", Check::Full, Check::Full, 90, 90},
    {"txtOptics1Value(7)", Check::Full, Check::Full, 91, 91},
    {"txtOptics2Value(0)", Check::None, Check::Full, 52, 52},
    {"txtOptics2Value(1)", Check::NoSign, Check::NoSign, 54, 54},
    {"txtOptics2Value(2)", Check::None, Check::Full, 56, 56},
    {"txtOptics2Value(3)", Check::None, Check::Full, 57, 57},
    {"txtOptics2Value(4)", Check::NoSign, Check::Full, 58, 58},
    {"txtOptics2Value(5)", Check::NoSign, Check::Full, 59, 59},
    {"txtOptics2Value(6)", Check::None, Check::Full, 60, 60},
    {"txtOptics2Value(7)", Check::Full, Check::Full, 93, 93},
    {"txtOptics2Value(8)", Check::Full, Check::None, 178, 178},
    {"txtOptics2Value(9)", Check::Full, Check::None, 179, 179},
    {"txtOptics2Value(11)", Check::Full, Check::None, 193, 193},
    {"txtMS1Value(1)", Check::Full, Check::Full, 83, 83},
    {"txtMS1Value(2)", Check::Full, Check::Full, 82, 82},
    {"txtMS1Value(3)", Check::Full, Check::Full, 53, 53},
    {"txtMS1Value(4)", Check::PeakWidthElement, Check::PeakWidthElement, -1, -1},
    {"txtMS1Value(5)", Check::PeakWidthElement, Check::PeakWidthElement, -1, -1},
    {"txtMS1Value(6)", Check::PeakWidthElement, Check::PeakWidthElement, -1, -1},
    {"txtMS1Value(7)", Check::PeakWidthElement, Check::PeakWidthElement, -1, -1},
    {"txtMS1Value(11)", Check::Window, Check::Window, -1, -1},
    {"txtMS1Value(12)", Check::None, Check::None, -1, -1},
    {"txtCellValue(0)", Check::Full, Check::Full, 92, 92},
    {"txtCellValue(1)", Check::Full, Check::Full, 50, 50},
    {"txtCellValue(2)", Check::Full, Check::Full, 85, 85},
    {"txtCellValue(4)", Check::Full, Check::Full, 86, 86},
    {"txtCellValue(5)", Check::None, Check::Full, 84, 84},
    {"txtCellValue(6)", Check::Full, Check::Full, -1, -1},
    {"txtCellValue(8)", Check::Full, Check::None, 175, 175},
    {"txtCellValue(9)", Check::Full, Check::None, 176, 176},
    {"txtCellValue(10)", Check::Full, Check::None, 177, 177},
    {"txtMS2Value(0)", Check::Full, Check::Full, 63, 63},
    {"txtMS2Value(1)", Check::Full, Check::Full, 64, 64},
    {"txtMS2Value(2)", Check::Full, Check::Full, 65, 65},
    {"txtMS2Value(3)", Check::Full, Check::Full, 62, 62},
    {"txtMS2Value(4)", Check::Full, Check::Full, 61, 61},
    {"txtMS2Value(5)", Check::Full, Check::Full, 66, 66},
    {"txtMS2Value(6)", Check::Full, Check::Full, 67, 67},
    {"txtMS2Value(9)", Check::Full, Check::Full, 201, 201},
    {"txtDetectorValue(0)", Check::Full, Check::Full, 68, 68},
    {"txtDetectorValue(1)", Check::Full, Check::Full, 75, 75},
    {"txtDetectorValue(2)", Check::Full, Check::Full, 74, 74},
    {"txtDetectorValue(100)", Check::None, Check::None, 152, 152},
    {"txtDetectorValue(101)", Check::None, Check::None, -1, -1},
    {"txtDetectorValue(102)", Check::None, Check::None, -1, -1},
    {"txtSetpointValue(0)", Check::Full, Check::Full, -1, -1},
    {"txtCollisionEnergy", Check::Full, Check::Full, 148, 148},
};

// "-1" into each box: refused by the check with the polarity sign rule (and
// as a window), accepted without it; then a mouse press.
TEST_P(SetpointFieldsByInstrumentTest, EachElementChecksAndChoosesAsItsFamilyRuleSays) {
    ASSERT_TRUE(panel);
    const bool compressor = std::string(GetParam().model) == "R4807A";
    // "Pusher Offset" counts only while shown (below): the gesture on the
    // TOF frame shows it.
    panel->fraTOFSPs_MouseUp(kLeftButton, 3, 0, 0);
    ASSERT_TRUE(box("txtMS2Value(9)").visible());
    for (const ElementRule& rule : kRules) {
        SCOPED_TRACE(rule.box);
        const Check check = compressor ? rule.onCompressor : rule.onFunnel;
        TextBox& b = box(rule.box);
        b.setText("-1");
        b.setBackColor(kUntouched);
        prompts.clear();
        const TraceMark mark;
        const bool mayLeave = b.raiseValidate();
        switch (check) {
        case Check::Full:
        case Check::PeakWidthElement:
            EXPECT_FALSE(mayLeave);
            EXPECT_EQ(b.backColor(), kColorInvalid);
            ASSERT_EQ(prompts.count(), 1u);
            EXPECT_EQ(prompts.texts()[0].rfind("Invalid input for ", 0), 0u);
            break;
        case Check::NoSign:
            EXPECT_TRUE(mayLeave);
            EXPECT_EQ(b.backColor(), kColorWindow);
            EXPECT_EQ(prompts.count(), 0u);
            break;
        case Check::Window: // marked with its message, never keeping the focus
            EXPECT_TRUE(mayLeave);
            EXPECT_EQ(b.backColor(), kColorInvalid);
            ASSERT_EQ(prompts.count(), 1u);
            EXPECT_EQ(prompts.texts()[0], "Invalid input for Quad Profile Window.\r\nFull valid "
                                          "setpoint range (both polarities) is 0.5 to 30.");
            break;
        case Check::None:
            EXPECT_TRUE(mayLeave);
            EXPECT_EQ(b.backColor(), kUntouched);
            EXPECT_EQ(prompts.count(), 0u);
            EXPECT_EQ(mark.count("> GetSPInput"), 0u);
            break;
        }
        panel->setRampParameterName("");
        b.raiseMouseDown({kRightButton, 0, 1, 1}); // any button
        b.raiseMouseUp({kLeftButton, 0, 1, 1});    // the quadrupole array's click
        const int32_t ramp = compressor ? rule.rampOnCompressor : rule.rampOnFunnel;
        EXPECT_EQ(rampParameter(), ramp < 0 ? "" : nameOf(ramp));
    }
}

INSTANTIATE_TEST_SUITE_P(Instruments, SetpointFieldsByInstrumentTest,
                         ::testing::Values(kCompressorQTof, kFunnelQTof),
                         [](const ::testing::TestParamInfo<Instrument>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SetpointFieldsTest, PusherOffsetCountsOnlyWhileItIsShown) {
    ASSERT_TRUE(panel);
    TextBox& pusher = box("txtMS2Value(9)");
    pusher.setVisible(false);
    pusher.setText("-1");
    pusher.setBackColor(kUntouched);
    EXPECT_TRUE(pusher.raiseValidate());
    EXPECT_EQ(pusher.backColor(), kUntouched);
    pusher.raiseMouseDown({kLeftButton, 0, 1, 1});
    EXPECT_EQ(rampParameter(), "");
    pusher.setVisible(true);
    EXPECT_FALSE(pusher.raiseValidate());
    pusher.raiseMouseDown({kLeftButton, 0, 1, 1});
    EXPECT_EQ(rampParameter(), nameOf(201));
}

TEST_F(SetpointFieldsTest, SkippedChecksColourNothingAndEnterAppliesAtOnce) {
    ASSERT_TRUE(panel);
    for (bool autotune : {false, true}) {
        SCOPED_TRACE(autotune ? "an autotune runs" : "the skip preference");
        writePreferences({{"SkipAllTuneUISetpointValidation", autotune ? "No" : "Yes"}});
        panel->m_bAutotuneInProgress = autotune;
        for (const char* name : {"txtOptics1Value(4)", "txtCellValue(1)", "txtMS1Value(11)",
                                 "txtMS1Value(5)", "txtCollisionEnergy", "txtSetpointValue(0)"}) {
            SCOPED_TRACE(name);
            for (const char* text : {"", "abc", "-1"}) {
                box(name).setText(text);
                box(name).setBackColor(kUntouched);
                const TraceMark mark;
                EXPECT_TRUE(box(name).raiseValidate());
                EXPECT_EQ(box(name).backColor(), kUntouched);
                EXPECT_EQ(mark.count("Skipping Validation..."), 1u);
            }
            const TraceMark mark;
            enter(name);
            // The collision energy's Enter needs a text ("-1" is one); Enter
            // in the profile window never applies.
            EXPECT_EQ(mark.count("> cmdApply_Click"),
                      name == std::string("txtMS1Value(11)") ? 0u : 1u);
            EXPECT_EQ(mark.count("> GetSPInput"), 0u);
        }
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    }
}

TEST_F(SetpointFieldsTest, ARefusedEnterKeepsTheFocusAndDoesNotApply) {
    ASSERT_TRUE(panel);
    TextBox& lens = box("txtOptics1Value(4)");
    lens.setText("150");
    panel->form.setActiveControl(&lens);
    const TraceMark mark;
    enter("txtOptics1Value(4)");
    EXPECT_EQ(mark.count("> cmdApply_Click"), 0u);
    EXPECT_EQ(lens.backColor(), kColorInvalid);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("Invalid input for ", 0), 0u);
    // Leaving the box asks its check again, which keeps the focus there.
    EXPECT_FALSE(panel->form.moveFocus(&box("txtOptics1Value(5)")));
    EXPECT_EQ(panel->form.activeControl(), &lens);
    // Accepted, Enter applies; any other key does nothing.
    lens.setText("50");
    const TraceMark accepted;
    lens.raiseKeyUp({65, 0});
    EXPECT_EQ(accepted.count("> cmdApply_Click"), 0u);
    enter("txtOptics1Value(4)");
    EXPECT_EQ(accepted.count("> cmdApply_Click"), 1u);
    EXPECT_EQ(lens.backColor(), kColorWindow);
    EXPECT_TRUE(panel->form.moveFocus(&box("txtOptics1Value(5)")));
}

TEST_F(SetpointFieldsTest, EnterInABoxWithoutARuleAppliesUnchecked) {
    ASSERT_TRUE(panel); // the compressor's instrument: no Cell Exit check
    for (const char* name : {"txtDetectorValue(101)", "txtMS1Value(12)", "txtCellValue(5)"}) {
        SCOPED_TRACE(name);
        box(name).setText("abc");
        const TraceMark mark;
        enter(name);
        EXPECT_EQ(mark.count("> cmdApply_Click"), 1u);
        EXPECT_EQ(mark.count("> GetSPInput"), 0u);
    }
    // An empty collision energy: Enter does nothing at all.
    box("txtCollisionEnergy").setText("");
    const TraceMark mark;
    enter("txtCollisionEnergy");
    EXPECT_EQ(mark.count("> cmdApply_Click"), 0u);
    EXPECT_EQ(mark.count("> txtCollisionEnergy_Validate"), 0u);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(SetpointFieldsTest, AMissingSkipPreferenceEndsTheHandlerInItsReport) {
    ASSERT_TRUE(panel);
    writePreferences({{"SkipAllTuneUISetpointValidation", std::nullopt}});
    bool cancel = false;
    panel->txtOptics1Value_Validate(4, cancel);
    EXPECT_TRUE(cancel);
    const std::string line =
        "error[-904] in txtOptics1Value_Validate(): "
        "Item[SkipAllTuneUISetpointValidation] not found in Tune XML config file";
    ASSERT_EQ(prompts.texts(), std::vector<std::string>{line});
    EXPECT_EQ(prompts.requests()[0].caption, panel->GetTuneUIMsgBoxTitle());
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(tuneFolder_.path() / "Logfiles"))
        log += readWholeFile(entry.path().string());
    EXPECT_NE(log.find(line), std::string::npos);
    // Enter refuses too, and so does not apply.
    const TraceMark mark;
    enter("txtFunnelValue(2)");
    EXPECT_EQ(mark.count("> cmdApply_Click"), 0u);
    EXPECT_EQ(prompts.texts().back(),
              "error[-904] in txtFunnelValue_Validate(): "
              "Item[SkipAllTuneUISetpointValidation] not found in Tune XML config file");
}

TEST_F(SetpointFieldsTest, TheOptics1CheckTracesTheTextsAndTheCheckOfTheFragmentor) {
    ASSERT_TRUE(panel);
    box("txtOptics1Value(0)").setText("60");
    const TraceMark mark;
    EXPECT_TRUE(box("txtOptics1Value(0)").raiseValidate());
    EXPECT_EQ(mark.count("new txtOptics1Value value = 60"), 1u);
    EXPECT_EQ(mark.count("txtOptics1Value(optics1ID_Frag) = 60"), 1u);
    EXPECT_EQ(mark.count("Validate tune fragmentor, SP index and theTextBox.text = 101, 60"), 1u);
    EXPECT_EQ(mark.count("Validate tune fragmentor, bNegativeMode = False"), 1u);
}

// ---- the collision energy

class CollisionEnergyTest : public SetpointFieldsTest {
  protected:
    explicit CollisionEnergyTest(const Instrument& instrument = kCompressorQTof)
        : SetpointFieldsTest(instrument) {
        // The energy itself keeps a non-negative sign in either polarity.
        (*described)[148].toggle = false;
        (*described)[148].defaultValue = Variant(0.0);
        (*described)[148].max = 200;
    }
    // The shifted boxes at these values (fragmentor, skimmer, the rest).
    void voltages(double fragmentor, double skimmer, double others) {
        box("txtOptics1Value(0)").setText(CStr(fragmentor));
        box("txtOptics1Value(1)").setText(CStr(skimmer));
        for (const char* name : {"txtOptics1Value(3)", "txtOptics1Value(4)", "txtOptics1Value(5)",
                                 "txtMS1Value(2)", "txtMS1Value(3)", "txtCellValue(4)"})
            box(name).setText(CStr(others));
    }
    void polarity(bool negative) {
        panel->form.getOptionGroup("optIonPolarity").select(negative ? 1 : 0);
        ASSERT_EQ(driver.putSetpoint(119, Variant(int16_t(negative ? 1 : 0))), S_OK);
    }
    // The energy checked as leaving its box: Cancel and the box's colour.
    std::pair<bool, OleColor> validate(const std::string& energy) {
        TextBox& b = box("txtCollisionEnergy");
        b.setText(energy);
        b.setBackColor(kUntouched);
        bool cancel = false;
        panel->txtCollisionEnergy_Validate(cancel);
        return {cancel, b.backColor()};
    }
    // The shifted values the checks were given, in order.
    static std::vector<std::string> shifted(const TraceMark& mark) {
        std::vector<std::string> values;
        for (const std::string& line : mark.lines()) {
            const size_t at = line.find("SP index and newValue = ");
            if (at != std::string::npos && line.find("fragmentor") == std::string::npos)
                values.push_back(line.substr(at + 24));
        }
        return values;
    }
};

TEST_F(CollisionEnergyTest, TheEnergyWithThePolaritysSignShiftsEachVoltageInFrontOfTheCell) {
    ASSERT_TRUE(panel);
    polarity(false);
    voltages(10, 5, 10);
    TraceMark mark;
    EXPECT_EQ(validate("20"), std::make_pair(false, kColorWindow));
    EXPECT_EQ(shifted(mark), (std::vector<std::string>{"101, 30", "102, 25", "51, 30", "77, 30",
                                                       "70, 30", "82, 30", "53, 30", "86, 30"}));
    // One voltage pushed past its maximum: marked, not refused, no message.
    box("txtOptics1Value(4)").setText("85");
    EXPECT_EQ(validate("20"), std::make_pair(false, kColorInvalid));
    EXPECT_EQ(prompts.count(), 0u);
    // Enter in the box still applies.
    mark = TraceMark();
    enter("txtCollisionEnergy");
    EXPECT_EQ(mark.count("> cmdApply_Click"), 1u);
    EXPECT_EQ(box("txtCollisionEnergy").backColor(), kColorInvalid);

    // Negative polarity: each voltage minus the energy.
    polarity(true);
    voltages(-10, -5, -10);
    mark = TraceMark();
    EXPECT_EQ(validate("20"), std::make_pair(false, kColorWindow));
    EXPECT_EQ(shifted(mark),
              (std::vector<std::string>{"101, -30", "102, -25", "51, -30", "77, -30", "70, -30",
                                        "82, -30", "53, -30", "86, -30"}));
    box("txtCellValue(4)").setText("-85");
    EXPECT_EQ(validate("20"), std::make_pair(false, kColorInvalid));
}

TEST_F(CollisionEnergyTest, TheFragmentorIsPulledToWithin365VOfTheSkimmerAndThenTested) {
    ASSERT_TRUE(panel);
    (*described)[101].min = -1000;
    (*described)[101].max = 1000;
    (*described)[102].min = -1000;
    (*described)[102].max = 1000;
    polarity(false);
    struct Case {
        double fragmentor;
        double skimmer;
        const char* after;
    };
    for (const Case& c : {Case{440, 40, "405"}, Case{405, 40, "405"}, Case{0, 400, "35"},
                          Case{35, 400, "35"}, Case{100, 40, "100"}}) {
        SCOPED_TRACE(c.fragmentor);
        voltages(c.fragmentor, c.skimmer, 10);
        const TraceMark mark;
        validate("20");
        EXPECT_EQ(box("txtOptics1Value(0)").text(), c.after);
        // The moved value is the one tested.
        ASSERT_FALSE(shifted(mark).empty());
        EXPECT_EQ(shifted(mark)[0], "101, " + CStr(std::stod(c.after) + 20));
    }
    // A refused energy leaves the fragmentor alone and tests nothing more.
    voltages(440, 40, 10);
    const TraceMark mark;
    EXPECT_EQ(validate("250"), std::make_pair(true, kColorInvalid));
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_EQ(box("txtOptics1Value(0)").text(), "440");
    EXPECT_TRUE(shifted(mark).empty());
}

TEST_F(CollisionEnergyTest, AShiftedBoxWithoutANumberEndsInTheReportAndRefuses) {
    ASSERT_TRUE(panel);
    polarity(false);
    voltages(10, 5, 10);
    box("txtMS1Value(3)").setText("abc");
    EXPECT_EQ(validate("20").first, true);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{
                                   "error[13] in txtCollisionEnergy_Validate(): Type mismatch"});
    // The mouse makes the energy the ramp parameter.
    box("txtCollisionEnergy").raiseMouseDown({kLeftButton, 0, 1, 1});
    EXPECT_EQ(rampParameter(), nameOf(148));
}

class FunnelCollisionEnergyTest : public CollisionEnergyTest {
  protected:
    FunnelCollisionEnergyTest() : CollisionEnergyTest(kFunnelQTof) {}
};

TEST_F(FunnelCollisionEnergyTest, WithTheIonFunnelTheSkimmerIsNotTestedNorTheFragmentorMoved) {
    ASSERT_TRUE(panel);
    (*described)[101].max = 1000;
    polarity(false);
    voltages(440, 40, 10);
    const TraceMark mark;
    EXPECT_EQ(validate("20"), std::make_pair(false, kColorWindow));
    EXPECT_EQ(box("txtOptics1Value(0)").text(), "440");
    EXPECT_EQ(shifted(mark), (std::vector<std::string>{"101, 460", "51, 30", "77, 30", "70, 30",
                                                       "82, 30", "53, 30", "86, 30"}));
}

} // namespace setpointFieldsTest
