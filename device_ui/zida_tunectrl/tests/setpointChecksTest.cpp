// The setpoint checks over the simulated driver with a setpoint interface in
// between that gives one setpoint (Lens1, 77) the type, limits, default and
// polarity toggle of each case: the verdicts of the full, the no-sign, the
// value-text, the array-element and the limits-only check as tables, the
// colours and the range message, the view context, the sign-check
// preference, the type message and the errors raised to the caller.
#include "describedSetpoints.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace setpointChecksTest {

constexpr int32_t kLens1 = 77;
constexpr int32_t kWidthGain = 80; // an array of reals, one per peak width
constexpr int32_t kReal = 4;
constexpr int32_t kWholeNumber = 3;
constexpr int32_t kRealArray = 1028;
constexpr OleColor kUntouched = 0x00123456u;

Variant reals(std::vector<double> values) {
    SafeArray array(VT_R8, {{static_cast<uint32_t>(values.size()), 0}});
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
        array.putElement(std::span<const int32_t>(&i, 1), Variant(values[i]));
    return Variant(std::move(array));
}

class SetpointChecksTest : public TunePanelTest {
  protected:
    SetpointChecksTest() {
        EXPECT_EQ(driver.status(), S_OK);
        panel = createPanel();
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        describe(kReal, true, 5.0);
        DescribedSetpoints::Descriptor& width = (*described)[kWidthGain];
        width.type = kRealArray;
        width.min = -20;
        width.max = 30;
        width.defaultValue = reals({5, -5, 0});
        width.toggle = true;
    }
    void describe(int32_t type, bool toggle, double defaultValue) {
        DescribedSetpoints::Descriptor& lens = (*described)[kLens1];
        lens.type = type;
        lens.min = -20;
        lens.max = 30;
        lens.defaultValue = Variant(defaultValue);
        lens.toggle = toggle;
        lens.label = "Lens1";
    }
    void negativePolarity(bool negative) {
        ASSERT_EQ(driver.putSetpoint(119, Variant(int16_t(negative ? 1 : 0))), S_OK);
    }
    void view(ViewContext context) {
        ASSERT_EQ(driver.as<IMSControl>()->put_ViewContext(context), S_OK);
    }
    TextBox& box() { return panel->form.get<TextBox>("txtOptics1Value(4)"); }
    bool full(const std::string& text, const std::string& showMessage = "True") {
        box().setText(text);
        return panel->GetSPInputIsValidAndColorTextboxIfInvalid(kLens1, box(), showMessage);
    }
    bool noSign(const std::string& text) {
        box().setText(text);
        return panel->GetSPInputNoSignIsValidAndColorIfInvalid(kLens1, box(), "True");
    }
    bool valueText(const std::string& text) {
        return panel->GetSPInputIsValidAndDoNotColorTextboxIfInvalid(kLens1, text);
    }
    bool element(const std::string& text, int16_t index) {
        return panel->InputSPArrayIsValid(kWidthGain, text, index);
    }
    bool limits(const std::string& text) { return panel->ValueEnteredInGUIIsValid(kLens1, text); }
    // The error a check raised (number 0 when it raised none).
    template <class Check>
    VbError raised(Check&& check) {
        try {
            check();
        } catch (const VbError& error) {
            return error;
        }
        return {};
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ComPtr<DescribedSetpoints> described;
};

struct VerdictCase {
    const char* text;
    int32_t type;
    bool toggle;
    double defaultValue;
    bool negative;
    bool full;           // with the sign rules of the text-box check
    bool valueText;      // with those of the value-text check
    const char* refusal; // the verdict's trace, trimmed ("" when accepted)
};

TEST_F(SetpointChecksTest, TheFullAndTheValueTextChecksApplyTheirSignAndRangeRules) {
    ASSERT_TRUE(panel);
    const VerdictCase cases[] = {
        // Reals that follow the polarity (default 5, then -5).
        {"5", kReal, true, 5, false, true, true, ""},
        {"-1", kReal, true, 5, false, false, false,
         "SP is not valid - default>0, but input < 0 in positive mode"},
        {"1", kReal, true, 5, true, false, false,
         "SP is not valid - default>0, but input > 0 in negtive mode"},
        {"-1", kReal, true, 5, true, true, true, ""},
        {"1", kReal, true, -5, false, false, false,
         "SP is not valid - default < 0, but input > 0 in positive mode"},
        {"-1", kReal, true, -5, true, false, false,
         "SP is not valid - default < 0, but input < 0 in negtive mode"},
        // A real that keeps its default's sign: only the value-text check minds.
        {"-1", kReal, false, 5, false, true, false,
         "SP is not valid - Toggle = false, defaultValue>=0, but input < 0"},
        {"1", kReal, false, -5, true, true, false,
         "SP is not valid - Toggle = false, defaultValue < 0, but input > 0"},
        // Zero passes every sign rule; both limits belong to the range.
        {"0", kReal, true, 5, true, true, true, ""},
        {"0", kReal, true, -5, false, true, true, ""},
        {"0", kReal, false, -5, false, true, true, ""},
        {"-20", kReal, false, -5, false, true, true, ""},
        {"30", kReal, true, 5, false, true, true, ""},
        {"30.01", kReal, true, 5, false, false, false,
         "SP is not valid(min/max), SetpointIndex and dInput = 77, 30.01"},
        {"-20.5", kReal, false, -5, true, false, false,
         "SP is not valid(min/max), SetpointIndex and dInput = 77, -20.5"},
        {"", kReal, true, 5, false, false, false, "SP is not valid - input is empty"},
        {"abc", kReal, true, 5, false, false, false, "SP is not valid - input is not a number"},
        {"12.0", kReal, true, 5, false, true, true, ""},
        // Whole numbers: no point, and the default's sign without the toggle.
        {"12.0", kWholeNumber, true, 5, false, false, false, "Invalid - not a long, exit"},
        {"12", kWholeNumber, true, 5, false, true, true, ""},
        {"-1", kWholeNumber, false, 5, false, false, false,
         "SP is not valid - Toggle = false, defaultValue>=0, but input < 0"},
        {"-1", kWholeNumber, true, 5, false, false, false,
         "SP is not valid - input < 0 in positive mode"},
        {"1", kWholeNumber, true, 5, true, false, false,
         "SP is not valid - input > 0 in negtive mode"},
        {"1", kWholeNumber, true, -5, false, false, false,
         "SP is not valid - defaultvalue < 0, input > 0 in positive mode"},
        {"-1", kWholeNumber, true, -5, true, false, false,
         "SP is not valid - defaultvalue < 0, input < 0 in negtive mode"},
        {"0", kWholeNumber, false, -5, true, true, true, ""},
        {"31", kWholeNumber, true, 5, false, false, false,
         "SP is not valid(min/max), SetpointIndex and lInput = 77, 31"},
        {"", kWholeNumber, true, 5, false, false, false, "SP is not valid - input is empty"},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" type " + std::to_string(c.type) +
                     (c.toggle ? " toggle" : "") + " default " + std::to_string(c.defaultValue) +
                     (c.negative ? " negative" : " positive"));
        describe(c.type, c.toggle, c.defaultValue);
        negativePolarity(c.negative);
        prompts.clear();
        TraceMark mark;
        EXPECT_EQ(full(c.text), c.full);
        EXPECT_EQ(box().backColor(), c.full ? kColorWindow : kColorInvalid);
        EXPECT_EQ(prompts.count(), c.full ? 0u : 1u);
        if (!c.full) {
            EXPECT_EQ(mark.count(c.refusal), 1u);
        }
        mark = TraceMark();
        EXPECT_EQ(valueText(c.text), c.valueText);
        if (!c.valueText) {
            EXPECT_EQ(mark.count(c.refusal), 1u);
        }
        EXPECT_EQ(prompts.count(), c.full ? 0u : 1u); // the value-text check shows nothing
    }
}

TEST_F(SetpointChecksTest, TheChecksWithoutSignRulesAndOfArrayElements) {
    ASSERT_TRUE(panel);
    negativePolarity(false);
    struct Case {
        const char* text;
        int32_t type;
        bool valid;
    };
    for (const Case& c :
         {Case{"-1", kReal, true}, Case{"-20", kReal, true}, Case{"30", kReal, true},
          Case{"30.5", kReal, false}, Case{"", kReal, false}, Case{"abc", kReal, false},
          Case{"-1", kWholeNumber, true}, Case{"12.0", kWholeNumber, false},
          Case{"", kWholeNumber, false}}) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" type " + std::to_string(c.type));
        describe(c.type, true, 5);
        EXPECT_EQ(noSign(c.text), c.valid);
        EXPECT_EQ(box().backColor(), c.valid ? kColorWindow : kColorInvalid);
    }
    // Array elements, the default of the element given: [5, -5, 0].
    struct ElementCase {
        const char* text;
        int16_t index;
        bool toggle;
        bool negative;
        bool valid;
        const char* refusal;
    };
    const ElementCase elements[] = {
        {"-1", 0, true, false, false, "SP is not valid - input < 0 in positive mode"},
        {"-1", 1, true, false, true, ""},
        {"1", 1, true, false, false,
         "SP is not valid - defaultvalue < 0, input > 0 in positive mode"},
        {"1", 0, true, true, false, "SP is not valid - input > 0 in negtive mode"},
        {"-1", 2, true, true, true, ""}, // a zero default counts as non-negative
        {"-1", 0, false, true, false,
         "SP is not valid - Toggle = false, defaultValue>=0, but input < 0"},
        {"0", 1, false, false, true, ""},
        {"30", 0, true, false, true, ""},
        {"31", 0, true, false, false,
         "SP is not valid(min/max), SetpointIndex and dInput = 80, 31"},
        {"", 0, true, false, false, "SP is not valid - input is empty"},
        {"abc", 0, true, false, false, "SP is not valid - input is not a number"},
    };
    for (const ElementCase& c : elements) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" element " + std::to_string(c.index));
        (*described)[kWidthGain].toggle = c.toggle;
        negativePolarity(c.negative);
        const TraceMark mark;
        EXPECT_EQ(element(c.text, c.index), c.valid);
        if (!c.valid) {
            EXPECT_EQ(mark.count(c.refusal), 1u);
        }
    }
    // One range message for each refusal of the no-sign check; none of the element check.
    EXPECT_EQ(prompts.count(), 5u);
}

TEST_F(SetpointChecksTest, OutsideTheTuneViewEveryTextPassesButTheLimitsStillHold) {
    ASSERT_TRUE(panel);
    view(ViewContext_Acquisition);
    for (const char* text : {"", "abc", "99", "-99", "12.0"}) {
        SCOPED_TRACE(text);
        box().setBackColor(kUntouched);
        EXPECT_TRUE(full(text));
        EXPECT_TRUE(noSign(text));
        EXPECT_EQ(box().backColor(), kUntouched);
        EXPECT_TRUE(valueText(text));
        EXPECT_TRUE(element(text, 7)); // not even the element is looked at
    }
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_TRUE(limits("30"));
    EXPECT_FALSE(limits("99"));
    EXPECT_EQ(raised([&] { limits(""); }).number(), kVbErrorTypeMismatch);
    EXPECT_EQ(raised([&] { limits("abc"); }).number(), kVbErrorTypeMismatch);
}

TEST_F(SetpointChecksTest, TheLimitsOnlyCheckAsksNothingButTheLimits) {
    ASSERT_TRUE(panel);
    describe(kWholeNumber, false, 5); // no type, point or sign rule applies
    const TraceMark mark;
    for (const auto& [text, valid] : {std::pair{"-20", true}, std::pair{"30", true},
                                      std::pair{"-1.5", true}, std::pair{"30.5", false}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(limits(text), valid);
    }
    EXPECT_EQ(mark.count("SP is valid, SetpointIndex and newValue = 77, -1.5"), 1u);
    EXPECT_EQ(raised([&] { limits(""); }).number(), kVbErrorTypeMismatch);
    EXPECT_EQ(raised([&] { limits("abc"); }).number(), kVbErrorTypeMismatch);
}

TEST_F(SetpointChecksTest, TheRangeMessageNamesTheLimitsAndThePolarityOnce) {
    ASSERT_TRUE(panel);
    negativePolarity(true);
    EXPECT_FALSE(full("31"));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "Invalid input for Lens1.\r\nFull valid setpoint range (both polarities) is -20 to "
              "30\r\nCurrent polarity is Negative.");
    EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::Ok);
    negativePolarity(false);
    EXPECT_FALSE(full("31"));
    EXPECT_EQ(prompts.texts().back().substr(prompts.texts().back().size() - 29),
              "Current polarity is Positive.");

    // The flag "False": light red, no message.
    prompts.clear();
    EXPECT_FALSE(full("31", "False"));
    EXPECT_EQ(box().backColor(), kColorInvalid);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_TRUE(full("3", "False"));
    EXPECT_EQ(box().backColor(), kColorWindow);

    // A verdict made elsewhere marks the box; refused, always with the message.
    panel->ColorTextboxAndShowRangeIfInvalid(box(), kLens1, false);
    EXPECT_EQ(box().backColor(), kColorInvalid);
    EXPECT_EQ(prompts.count(), 1u);
    panel->ColorTextboxAndShowRangeIfInvalid(box(), kLens1, true);
    EXPECT_EQ(box().backColor(), kColorWindow);
    EXPECT_EQ(prompts.count(), 1u);
}

TEST_F(SetpointChecksTest, WithoutSignChecksTheFullCheckIsTheNoSignCheckWithOneMessage) {
    writePreferences({{"SignCheckSPValuesDuringTextboxValidation", "No"}});
    ASSERT_TRUE(panel);
    negativePolarity(false);
    EXPECT_TRUE(full("-1")); // follows the polarity, default 5: refused with sign checks
    EXPECT_FALSE(full("31"));
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_FALSE(full("31", "False"));
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_FALSE(valueText("-1")); // the value-text check keeps its sign rules
    // Any other value leaves the sign rules on.
    writePreferences({{"SignCheckSPValuesDuringTextboxValidation", "no"}});
    EXPECT_FALSE(full("-1"));
}

TEST_F(SetpointChecksTest, AnUnhandledTypeIsShownAcceptedInTheBoxesAndRefusedOtherwise) {
    ASSERT_TRUE(panel);
    describe(1, true, 5);
    box().setBackColor(kColorInvalid);
    EXPECT_TRUE(full("-999"));
    EXPECT_EQ(box().backColor(), kColorWindow);
    EXPECT_TRUE(noSign("abc"));
    EXPECT_FALSE(valueText("3"));
    (*described)[kWidthGain].type = 1;
    EXPECT_FALSE(element("3", 0));
    (*described)[kWidthGain].type = kReal;
    EXPECT_FALSE(element("3", 0));
    EXPECT_EQ(prompts.texts(),
              (std::vector<std::string>{"tune setpoint type = 1", "tune setpoint type = 1",
                                        "tune setpoint type = 1", "tune setpoint type = 1",
                                        "tune setpoint type = 4"}));
}

TEST_F(SetpointChecksTest, ErrorsInsideACheckReachTheCallerAndMarkNothing) {
    ASSERT_TRUE(panel);
    describe(kWholeNumber, true, 5);
    box().setBackColor(kUntouched);
    TraceMark mark;
    // Beyond 32 bits: the overflow error, in all three checks that read a whole number.
    EXPECT_EQ(raised([&] { full("99999999999"); }).number(), kVbErrorOverflow);
    EXPECT_EQ(raised([&] { noSign("99999999999"); }).number(), kVbErrorOverflow);
    EXPECT_EQ(raised([&] { valueText("99999999999"); }).number(), kVbErrorOverflow);
    EXPECT_EQ(box().backColor(), kUntouched);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(mark.count("Overflow\t6"), 3u);

    // An element beyond the default array.
    EXPECT_EQ(raised([&] { element("1", 3); }).number(), kVbErrorSubscriptOutOfRange);
    // A driver call that fails.
    (*described)[kLens1].failure = E_FAIL;
    EXPECT_NE(raised([&] { full("1"); }).number(), 0);
    EXPECT_NE(raised([&] { limits("1"); }).number(), 0);
    (*described)[kLens1].failure = S_OK;
    // The sign-check preference must exist.
    writePreferences({{"SignCheckSPValuesDuringTextboxValidation", std::nullopt}});
    const VbError missing = raised([&] { full("1"); });
    EXPECT_EQ(missing.number(), -904);
    EXPECT_EQ(missing.description(),
              "Item[SignCheckSPValuesDuringTextboxValidation] not found in Tune XML config file");
    EXPECT_EQ(box().backColor(), kUntouched);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(SetpointChecksTest, NothingIsCachedBetweenChecks) {
    ASSERT_TRUE(panel);
    negativePolarity(false);
    EXPECT_TRUE(full("25"));
    (*described)[kLens1].max = 20;
    EXPECT_FALSE(full("25"));
    (*described)[kLens1].max = 30;
    EXPECT_TRUE(full("25"));
    negativePolarity(true);
    EXPECT_FALSE(full("25"));
}

TEST_F(SetpointChecksTest, ThePublicMembersAnswerOutsideCallers) {
    ASSERT_TRUE(panel);
    _zida_tunecntrl& control = *panel;
    int32_t index = kLens1;
    Bstr value("25");
    bool valid = false;
    EXPECT_EQ(control.ValueEnteredInGUIIsValid(&index, &value, &valid), S_OK);
    EXPECT_TRUE(valid);
    value = Bstr("abc");
    EXPECT_EQ(vbErrorNumber(control.ValueEnteredInGUIIsValid(&index, &value, &valid)),
              kVbErrorTypeMismatch);
    EXPECT_EQ(control.ValueEnteredInGUIIsValid(nullptr, &value, &valid), E_POINTER);
    index = kWidthGain;
    int16_t element = 1;
    value = Bstr("-3");
    EXPECT_EQ(control.InputSPArrayIsValid(&index, &value, &element, &valid), S_OK);
    EXPECT_TRUE(valid);
    // The two members that do nothing.
    const size_t writes = driver.instrument().setpointWrites().size();
    index = kLens1;
    value = Bstr("999");
    EXPECT_EQ(control.DisplaySetpointLimitError(&index), S_OK);
    EXPECT_EQ(control.SendNewSetpointValueIfValueIsValid(&index, &value), S_OK);
    EXPECT_EQ(driver.instrument().setpointWrites().size(), writes);
    EXPECT_EQ(prompts.count(), 0u);
}

} // namespace setpointChecksTest
