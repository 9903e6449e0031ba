// The manual ramp's parameter and inputs over the simulated driver, Lens1
// (77) described by the test: the default range around the driver's value,
// the frame caption, the From and To checks by parameter kind, the step
// check with its message and correction (a resolution finer than the
// thousandths included), the settling time, the skip rule and the reports.
#include "describedSetpoints.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace rampInputsTest {

constexpr int32_t kLens1 = 77;
constexpr OleColor kUntouched = 0x00123456u;

class RampInputsTest : public TunePanelTest {
  protected:
    RampInputsTest() {
        EXPECT_EQ(driver.status(), S_OK);
        panel = createPanel();
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        DescribedSetpoints::Descriptor& lens = (*described)[kLens1];
        lens.type = 4;
        lens.min = 0;
        lens.max = 200;
        lens.resolution = 0.5;
        lens.defaultValue = Variant(5.0);
        lens.toggle = true;
        lens.label = "Lens 1 (V)";
        lens.value = Variant(100.0);
        EXPECT_EQ(driver.putSetpoint(119, Variant(int16_t(0))), S_OK);
    }
    TextBox& box(const char* name) { return panel->form.get<TextBox>(name); }
    std::string lens1Name() {
        Bstr name;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->SetpointName(kLens1, &name), S_OK);
        return name.str();
    }
    std::string frame() { return panel->form.get<Frame>("frmRamp").caption(); }
    // A box's check with its text: Cancel, the colour and the messages it left.
    struct Outcome {
        bool cancel;
        OleColor color;
        std::vector<std::string> messages;
    };
    Outcome check(const char* name, const std::string& text) {
        TextBox& b = box(name);
        b.setText(text);
        b.setBackColor(kUntouched);
        prompts.clear();
        bool cancel = true;
        const std::string which(name);
        if (which == "txtRampParamFrom")
            panel->txtRampParamFrom_Validate(cancel);
        else if (which == "txtRampParamTo")
            panel->txtRampParamTo_Validate(cancel);
        else if (which == "txtRampParamStep")
            panel->txtRampParamStep_Validate(cancel);
        else
            panel->txtSettlingTime_Validate(cancel);
        return {cancel, b.backColor(), prompts.texts()};
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ComPtr<DescribedSetpoints> described;
};

TEST_F(RampInputsTest, ASetpointBecomesTheParameterWithTenStepsEitherSide) {
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->form.get<Label>("lblRampParamName").caption(), "");
    EXPECT_FALSE(panel->form.get<Label>("lblRampParamName").visible());
    EXPECT_EQ(frame(), "Ramp Parameter");
    box("txtRampParamFrom").setBackColor(kColorInvalid);
    panel->UpdateGUIRampParameterValues(kLens1);
    EXPECT_EQ(panel->form.get<Label>("lblRampParamName").caption(), lens1Name());
    EXPECT_EQ(frame(), "Ramp Parameter:  Lens 1 (V)");
    EXPECT_EQ(box("txtRampParamFrom").text(), "95");
    EXPECT_EQ(box("txtRampParamTo").text(), "105");
    EXPECT_EQ(box("txtRampParamStep").text(), "0.5");
    EXPECT_EQ(box("txtRampParamFrom").backColor(), kColorInvalid); // colours left alone
    // Clipped to the limits at either end.
    (*described)[kLens1].value = Variant(3.0);
    panel->UpdateGUIRampParameterValues(kLens1);
    EXPECT_EQ(box("txtRampParamFrom").text(), "0");
    EXPECT_EQ(box("txtRampParamTo").text(), "8");
    (*described)[kLens1].value = Variant(198.0);
    panel->UpdateGUIRampParameterValues(kLens1);
    EXPECT_EQ(box("txtRampParamFrom").text(), "193");
    EXPECT_EQ(box("txtRampParamTo").text(), "200");

    // A group name is shown as it is; the label's change makes the caption.
    panel->setRampParameterName("Slits Offset");
    EXPECT_EQ(frame(), "Ramp Parameter:  Slits Offset");
    // A failing lookup is only shown, never reported.
    (*described)[kLens1].failure = E_FAIL;
    panel->setRampParameterName(lens1Name());
    EXPECT_EQ(frame(), "Ramp Parameter:  " + lens1Name());
    EXPECT_EQ(prompts.count(), 0u);
    // A failure of the choice goes to the selector: the name may already be new.
    panel->setRampParameterName("");
    try {
        panel->UpdateGUIRampParameterValues(kLens1);
        ADD_FAILURE() << "no error reached the selector";
    } catch (const VbError&) {
    }
    EXPECT_EQ(panel->form.get<Label>("lblRampParamName").caption(), lens1Name());
    EXPECT_EQ(box("txtRampParamFrom").text(), "193");
}

TEST_F(RampInputsTest, FromAndToAreCheckedByTheKindOfParameter) {
    ASSERT_TRUE(panel);
    struct Case {
        const char* parameter; // "" for Lens1's internal name
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"Slits Offset", "-50", true},
        {"Compressor Offset", "abc", true},
        {"TOF Energy Offset", "-10", true},
        {"TOF Energy Offset", "10", true},
        {"TOF Energy Offset", "-10.5", false},
        {"TOF Energy Offset", "", false},
        {"Collision Energy Offset", "-200", true},
        {"Collision Energy Offset", "200.5", false},
        {"", "150", true},
        {"", "200", true},
        {"", "201", false},
        {"", "-1", false}, // Lens1 follows the polarity: a value-text refusal
        {"", "", false},
    };
    for (const Case& c : cases) {
        const std::string parameter = *c.parameter ? c.parameter : lens1Name();
        SCOPED_TRACE(parameter + " \"" + c.text + "\"");
        panel->setRampParameterName(parameter);
        const Outcome from = check("txtRampParamFrom", c.text);
        EXPECT_EQ(from.cancel, !c.valid);
        EXPECT_EQ(from.color, c.valid ? kColorWindow : kColorInvalid);
        EXPECT_TRUE(from.messages.empty());
        const Outcome to = check("txtRampParamTo", c.text);
        EXPECT_EQ(to.cancel, !c.valid);
        const bool otherGroup = *c.parameter && std::string(c.parameter) != "TOF Energy Offset" &&
                                std::string(c.parameter) != "Collision Energy Offset";
        // The other groups leave the To box's colour as it was.
        EXPECT_EQ(to.color, otherGroup ? kUntouched : (c.valid ? kColorWindow : kColorInvalid));
    }
    // A red To stays red when a group is chosen; From turns valid.
    panel->setRampParameterName(lens1Name());
    ASSERT_TRUE(check("txtRampParamTo", "999").cancel);
    panel->setRampParameterName("Slits Offset");
    bool cancel = true;
    panel->txtRampParamTo_Validate(cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(box("txtRampParamTo").backColor(), kColorInvalid);
    box("txtRampParamFrom").setText("-50");
    box("txtRampParamFrom").setBackColor(kColorInvalid);
    panel->txtRampParamFrom_Validate(cancel);
    EXPECT_EQ(box("txtRampParamFrom").backColor(), kColorWindow);

    // Ion focus and the slits take either sign, with the check's own message.
    (*described)[54] = (*described)[kLens1];
    (*described)[54].value.reset();
    (*described)[54].label = "Ion Focus";
    (*described)[54].min = -200;
    Bstr focus;
    ASSERT_EQ(driver.as<IQvlMSSetpoints>()->SetpointName(54, &focus), S_OK);
    panel->setRampParameterName(focus.str());
    EXPECT_FALSE(check("txtRampParamFrom", "-1").cancel);
    const Outcome refused = check("txtRampParamFrom", "201");
    EXPECT_TRUE(refused.cancel);
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.messages[0].rfind("Invalid input for Ion Focus.", 0), 0u);
}

TEST_F(RampInputsTest, TheStepIsAMultipleOfTheResolutionOrCorrected) {
    ASSERT_TRUE(panel);
    (*described)[kLens1].resolution = 0.1;
    panel->setRampParameterName(lens1Name());
    const std::string rule = "Step must be greater than 0.1 and a multiple of 0.1.";
    struct Case {
        const char* text;
        bool message;
        const char* after;
    };
    for (const Case& c :
         {Case{"0.25", true, "0.2"}, Case{"0.3", false, "0.3"}, Case{"0.05", true, "0"},
          Case{"-0.2", true, "-0.2"}, Case{"2", false, "2"}}) {
        SCOPED_TRACE(c.text);
        const Outcome step = check("txtRampParamStep", c.text);
        EXPECT_FALSE(step.cancel);
        EXPECT_EQ(step.color, kColorWindow);
        EXPECT_EQ(step.messages,
                  c.message ? std::vector<std::string>{rule} : std::vector<std::string>{});
        EXPECT_EQ(box("txtRampParamStep").text(), c.after);
    }
    // The corrected 0 is refused at the next check, as "", "abc" and " ".
    for (const char* text : {"0", "", "abc", "  "}) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        const Outcome step = check("txtRampParamStep", text);
        EXPECT_TRUE(step.cancel);
        EXPECT_EQ(step.color, kColorInvalid);
        EXPECT_EQ(step.messages, std::vector<std::string>{"Please enter a valid step value."});
    }
    // Negative steps allowed: -0.2 is compared as 0.2.
    writePreferences({{"Ramper_AllowNegativeStepSize", "Yes"}});
    EXPECT_TRUE(check("txtRampParamStep", "-0.2").messages.empty());
    EXPECT_EQ(check("txtRampParamStep", "-0.25").messages, std::vector<std::string>{rule});
    EXPECT_EQ(box("txtRampParamStep").text(), "-0.2");
    // A group's step needs only to be a non-zero number.
    panel->setRampParameterName("DC Quad Offset");
    EXPECT_FALSE(check("txtRampParamStep", "0.0123").cancel);
    EXPECT_TRUE(check("txtRampParamStep", "0.0123").messages.empty());
}

TEST_F(RampInputsTest, AResolutionFinerThanTheThousandthsIsTestedWithoutDividingByZero) {
    ASSERT_TRUE(panel);
    panel->setRampParameterName(lens1Name());
    for (double resolution : {0.0001, 0.0005}) {
        SCOPED_TRACE(resolution);
        (*described)[kLens1].resolution = resolution;
        const std::string rule = "Step must be greater than " + CStr(resolution) +
                                 " and a multiple of " + CStr(resolution) + ".";
        const Outcome multiple = check("txtRampParamStep", CStr(resolution * 3));
        EXPECT_FALSE(multiple.cancel);
        EXPECT_TRUE(multiple.messages.empty());
        const Outcome between = check("txtRampParamStep", CStr(resolution * 2.5));
        EXPECT_FALSE(between.cancel);
        EXPECT_EQ(between.messages, std::vector<std::string>{rule});
        EXPECT_EQ(box("txtRampParamStep").text(), CStr(resolution * 2));
        EXPECT_EQ(check("txtRampParamStep", CStr(resolution / 2)).messages,
                  std::vector<std::string>{rule});
    }
}

TEST_F(RampInputsTest, TheSettlingTimeLiesBetween10And5000MsWithoutAMessage) {
    ASSERT_TRUE(panel);
    panel->setRampParameterName(lens1Name());
    for (const auto& [text, valid] :
         {std::pair{"10", true}, std::pair{"5000", true}, std::pair{"200", true},
          std::pair{"9.9", false}, std::pair{"5001", false}, std::pair{"", false},
          std::pair{"ms", false}}) {
        SCOPED_TRACE(text);
        const Outcome settling = check("txtSettlingTime", text);
        EXPECT_EQ(settling.cancel, !valid);
        EXPECT_EQ(settling.color, valid ? kColorWindow : kColorInvalid);
        EXPECT_TRUE(settling.messages.empty());
    }
}

TEST_F(RampInputsTest, SkippedOrWithoutAParameterEveryCheckAcceptsAndColoursNothing) {
    ASSERT_TRUE(panel);
    const auto allAccept = [&] {
        for (const char* name :
             {"txtRampParamFrom", "txtRampParamTo", "txtRampParamStep", "txtSettlingTime"}) {
            SCOPED_TRACE(name);
            const Outcome outcome = check(name, "abc");
            EXPECT_FALSE(outcome.cancel);
            EXPECT_EQ(outcome.color, kUntouched);
            EXPECT_TRUE(outcome.messages.empty());
        }
    };
    allAccept(); // no parameter chosen
    panel->setRampParameterName(lens1Name());
    writePreferences({{"SkipAllTuneUISetpointValidation", "Yes"}});
    const TraceMark mark;
    allAccept();
    EXPECT_EQ(mark.count("Skipping Validation..."), 4u);
    writePreferences({});
    panel->m_bAutotuneInProgress = true;
    allAccept();
}

TEST_F(RampInputsTest, AnErrorInACheckIsReportedAndRefuses) {
    ASSERT_TRUE(panel);
    panel->setRampParameterName(lens1Name());
    writePreferences({{"Ramper_AllowNegativeStepSize", std::nullopt}});
    const Outcome step = check("txtRampParamStep", "0.5");
    EXPECT_TRUE(step.cancel);
    const std::string line = "error[-904] in txtRampParamStep_Validate(): "
                             "Item[Ramper_AllowNegativeStepSize] not found in Tune XML config file";
    ASSERT_EQ(step.messages, std::vector<std::string>{line});
    EXPECT_EQ(prompts.requests()[0].caption, panel->GetTuneUIMsgBoxTitle());
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    writePreferences({{"SkipAllTuneUISetpointValidation", std::nullopt}});
    EXPECT_EQ(check("txtSettlingTime", "100").messages,
              std::vector<std::string>{
                  "error[-904] in txtSettlingTime_Validate(): "
                  "Item[SkipAllTuneUISetpointValidation] not found in Tune XML config file"});
}

} // namespace rampInputsTest
