// The shared input checks against a driver double whose limits are scripted:
// the text and range tests at and beyond their bounds, the whole number of a
// text, the text boxes that raise their invalid input (so a page check ends
// at the first invalid box), the change handlers' dirty flags and the cells'
// colours.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "editorTestSupport.h"
#include "methodAccess/inputValidation.h"
#include "tuneErrors.h"

namespace {

// The editor's driver double with limits of its own per index, a mass-range
// state that may be any number, and a switch that fails every limit read.
class LimitsDriver : public EditorDriverDouble {
  public:
    std::map<int32_t, std::pair<double, double>> limits;
    std::map<int32_t, std::pair<double, double>> ddeLimits;
    int32_t massStateIndex = -1;
    std::optional<int16_t> massState;
    bool failLimits = false;

    HRESULT SetpointMin(int32_t index, double* min) override { return read(limits, index, min, 0); }
    HRESULT SetpointMax(int32_t index, double* max) override { return read(limits, index, max, 1); }
    HRESULT DDESetpointMin(int32_t index, double* min) override {
        return read(ddeLimits, index, min, 0);
    }
    HRESULT DDESetpointMax(int32_t index, double* max) override {
        return read(ddeLimits, index, max, 1);
    }
    HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) override {
        if (index == massStateIndex && massState && value) {
            *value = Variant(*massState);
            return S_OK;
        }
        return EditorDriverDouble::get_SetpointValue(index, ts, ss, value);
    }

  private:
    HRESULT read(const std::map<int32_t, std::pair<double, double>>& table, int32_t index,
                 double* out, int which) {
        if (!out)
            return E_POINTER;
        if (failLimits)
            return raiseVbError(VbError(1001, "limits unavailable"));
        const auto found = table.find(index);
        if (found == table.end())
            return E_INVALIDARG;
        *out = which == 0 ? found->second.first : found->second.second;
        return S_OK;
    }
};

constexpr int32_t kValue = 7;   // a setpoint limited to 10 .. 20
constexpr int32_t kMass = 8;    // the mass setpoint: minimum 50, maximum 10000
constexpr int32_t kDDE = 9;     // a data-dependent parameter limited to 1 .. 50
constexpr int32_t kDDEMass = 4; // a data-dependent mass: minimum 50

class InputValidationTest : public EditorTest {
  protected:
    InputValidationTest() : editor(makeEditor()), state(editor->shared()) {
        limitsDriver->limits = {{kValue, {10, 20}}, {kMass, {50, 10000}}};
        limitsDriver->ddeLimits = {{kDDE, {1, 50}}, {kDDEMass, {50, 4000}}};
        limitsDriver->massStateIndex = limitsDriver->indexOf("enumLenOfTrans");
        limitsDriver->massState = 0;
        state.ParmIntNameArray[kSlot_enumLenOfTrans] = limitsDriver->massStateIndex;
        state.g_QvlMSSetpoints = limitsDriver;
        state.g_QvlMSDDESetpoint = limitsDriver;
    }
    ComPtr<LimitsDriver> limitsDriver = makeComObject<LimitsDriver>();
    ComPtr<UserControl1> editor; // traces under the editor's module
    EditorThreadState& state;
};

int64_t yes(bool value) {
    return value ? 1 : 0;
}

TEST_F(InputValidationTest, TextAndRangeTestsAndTextToLongAnswerAtTheirEdges) {
    struct Case {
        const char* what;
        int16_t massState;
        std::function<int64_t(EditorThreadState&)> run;
        int64_t expected;
    };
    using S = EditorThreadState&;
    const Case cases[] = {
        {"minimum is valid", 0, [](S s) { return yes(InputDouble_IsValid(s, kValue, "10")); }, 1},
        {"maximum is valid", 0, [](S s) { return yes(InputDouble_IsValid(s, kValue, "20")); }, 1},
        {"below the minimum", 0, [](S s) { return yes(InputDouble_IsValid(s, kValue, "9.99")); },
         0},
        {"above the maximum", 0, [](S s) { return yes(InputDouble_IsValid(s, kValue, "20.01")); },
         0},
        {"empty setpoint text", 0, [](S s) { return yes(InputDouble_IsValid(s, kValue, "")); }, 0},
        {"not a number", 0, [](S s) { return yes(InputDouble_IsValid(s, kValue, "abc")); }, 0},
        {"comma is no decimal point", 0,
         [](S s) { return yes(InputDouble_IsValid(s, kValue, "12,5")); }, 0},
        {"exponent form", 0, [](S s) { return yes(InputDouble_IsValid(s, kValue, "1.5e1")); }, 1},
        {"DDE maximum", 0, [](S s) { return yes(DDEInputDouble_IsValid(s, kDDE, "50")); }, 1},
        {"DDE empty", 0, [](S s) { return yes(DDEInputDouble_IsValid(s, kDDE, "")); }, 0},
        {"DDE above", 0, [](S s) { return yes(DDEInputDouble_IsValid(s, kDDE, "50.5")); }, 0},
        {"allow empty: empty", 0,
         [](S s) { return yes(DDEInputDoubleAllowEmpty_IsValid(s, kDDE, "")); }, 1},
        {"allow empty: above", 0,
         [](S s) { return yes(DDEInputDoubleAllowEmpty_IsValid(s, kDDE, "51")); }, 0},
        {"long 5", 0, [](S s) { return yes(DDEInputLong_IsValid(s, kDDE, "5")); }, 1},
        {"long 5.0 has a point", 0, [](S s) { return yes(DDEInputLong_IsValid(s, kDDE, "5.0")); },
         0},
        {"long 5e1 is 50", 0, [](S s) { return yes(DDEInputLong_IsValid(s, kDDE, "5e1")); }, 1},
        {"long 6e1 is 60", 0, [](S s) { return yes(DDEInputLong_IsValid(s, kDDE, "6e1")); }, 0},
        {"long empty", 0, [](S s) { return yes(DDEInputLong_IsValid(s, kDDE, "")); }, 0},
        {"long below", 0, [](S s) { return yes(DDEInputLong_IsValid(s, kDDE, "0")); }, 0},
        {"min range 100..200", 0,
         [](S s) { return yes(InputMinRange_IsValid(s, kMass, "100", "200")); }, 1},
        {"max range 100..200", 0,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "200", "100")); }, 1},
        {"min range 101..200 too narrow", 0,
         [](S s) { return yes(InputMinRange_IsValid(s, kMass, "101", "200")); }, 0},
        {"max range 100..199 too narrow", 0,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "199", "100")); }, 0},
        {"min range below the minimum", 0,
         [](S s) { return yes(InputMinRange_IsValid(s, kMass, "40", "200")); }, 0},
        {"min range, upper empty: any lower", 0,
         [](S s) { return yes(InputMinRange_IsValid(s, kMass, "40", "")); }, 1},
        {"min range, upper no number", 0,
         [](S s) { return yes(InputMinRange_IsValid(s, kMass, "40", "abc")); }, 1},
        {"min range, lower empty", 0,
         [](S s) { return yes(InputMinRange_IsValid(s, kMass, "", "200")); }, 0},
        {"DDE min range uses the DDE minimum", 0,
         [](S s) { return yes(DDEInputMinRange_IsValid(s, kDDEMass, "49", "200")); }, 0},
        {"DDE min range 50..150", 0,
         [](S s) { return yes(DDEInputMinRange_IsValid(s, kDDEMass, "50", "150")); }, 1},
        {"max range, lower empty: any upper", 0,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "90000", "")); }, 1},
        {"max range, upper empty", 0,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "", "100")); }, 0},
        {"state 0: 1700", 0,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "1700", "100")); }, 1},
        {"state 0: 1700.1", 0,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "1700.1", "100")); }, 0},
        {"state 1: 3200", 1,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "3200", "100")); }, 1},
        {"state 1: 3200.1", 1,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "3200.1", "100")); }, 0},
        {"state 2: the setpoint maximum", 2,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "10000", "100")); }, 1},
        {"state 2: above the maximum", 2,
         [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "10000.5", "100")); }, 0},
        {"unknown state", 3, [](S s) { return yes(InputMaxRange_IsValid(s, kMass, "200", "100")); },
         0},
        {"TextToLong 2.5", 0, [](S) { return int64_t{TextToLong("2.5")}; }, 2},
        {"TextToLong 3.5", 0, [](S) { return int64_t{TextToLong("3.5")}; }, 4},
        {"TextToLong -2.5", 0, [](S) { return int64_t{TextToLong("-2.5")}; }, -2},
        {"TextToLong 5e1", 0, [](S) { return int64_t{TextToLong("5e1")}; }, 50},
        {"TextToLong abc", 0, [](S) { return int64_t{TextToLong("abc")}; }, INT32_MIN},
        {"TextToLong empty", 0, [](S) { return int64_t{TextToLong("")}; }, INT32_MIN},
        {"TextToLong 2147483646", 0, [](S) { return int64_t{TextToLong("2147483646")}; },
         2147483646},
        {"TextToLong 2147483647", 0, [](S) { return int64_t{TextToLong("2147483647")}; },
         INT32_MIN},
        {"TextToLong -2147483647", 0, [](S) { return int64_t{TextToLong("-2147483647")}; },
         INT32_MIN},
        {"TextToLong 1e12", 0, [](S) { return int64_t{TextToLong("1e12")}; }, INT32_MIN},
    };
    for (const Case& c : cases) {
        limitsDriver->massState = c.massState;
        EXPECT_EQ(c.run(state), c.expected) << c.what;
    }
}

TEST_F(InputValidationTest, TestsTraceWhyTheyRefuseAndAnUnknownMassStateIsShown) {
    EXPECT_FALSE(DDEInputLong_IsValid(state, kDDE, "5.0"));
    EXPECT_TRUE(traced("Invalid - not a long, exit"));
    EXPECT_FALSE(InputDouble_IsValid(state, kValue, "30"));
    EXPECT_TRUE(traced("Invalid, exit"));
    EXPECT_EQ(prompts.count(), 0u);

    limitsDriver->massState = 7;
    EXPECT_FALSE(InputMaxRange_IsValid(state, kMass, "200", "100"));
    EXPECT_TRUE(traced("iInstState = 7"));
    ASSERT_EQ(prompts.texts(), std::vector<std::string>{"Invalid instrument state: 7"});
    EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::Ok);
}

TEST_F(InputValidationTest, DriverErrorIsTracedAndRaisedToTheCaller) {
    limitsDriver->failLimits = true;
    try {
        InputDouble_IsValid(state, kValue, "15");
        FAIL() << "no error raised";
    } catch (const VbError& error) {
        EXPECT_EQ(error.number(), 1001);
    }
    EXPECT_TRUE(traced("Error in InputDouble_IsValid - 1001 - limits unavailable"));
    // A cell routine has no handling of its own: the error reaches its caller.
    GridModel grid("grid");
    auto recordset = std::make_shared<Recordset>();
    recordset->appendField("Value", adBSTR);
    recordset->open();
    recordset->addNew();
    recordset->setValue(0, Variant("3"));
    recordset->update();
    grid.setDataSource(recordset);
    EXPECT_THROW(ValidateDDELongCell(state, grid, 0, 0, kDDE), VbError);
}

TEST_F(InputValidationTest, PageCheckEndsAtTheFirstInvalidBoxAndLeavesTheRestUntested) {
    TextBox first("first", "15"), second("second", "99"), third("third", "42");
    third.setBackColor(kColorButtonFace); // shows whether it was tested
    std::vector<std::pair<int32_t, TextBox*>> boxes = {
        {kValue, &first}, {kValue, &second}, {kValue, &third}};
    // A page check as the pages write it: any raised error ends it with False.
    const auto pageCheck = [&] {
        try {
            for (auto& [index, box] : boxes)
                ValidateParamTextBox(state, index, *box);
            return true;
        } catch (const VbError& error) {
            EXPECT_EQ(error.number(), kVbErrorInvalidParameter);
            EXPECT_EQ(error.description(), "ValidateParamTextBox: Invalid Parameter 7");
            return false;
        }
    };
    EXPECT_FALSE(pageCheck());
    EXPECT_EQ(first.backColor(), kColorWindow);
    EXPECT_EQ(second.backColor(), kColorInvalid);
    EXPECT_EQ(third.backColor(), kColorButtonFace);
    EXPECT_TRUE(traced("Invalid parameter 7 = 99"));

    second.setText("12");
    third.setText("20");
    EXPECT_TRUE(pageCheck());
    EXPECT_EQ(second.backColor(), kColorWindow);
    EXPECT_EQ(third.backColor(), kColorWindow);

    TextBox dde("dde", "5.5");
    try {
        ValidateDDELongParamTextBox(state, kDDE, dde);
        FAIL() << "no error raised";
    } catch (const VbError& error) {
        EXPECT_EQ(error.description(), "ValidateDDELongParamTextBox: Invalid Parameter 9");
    }
    dde.setText("55");
    EXPECT_THROW(ValidateDDEDoubleParamTextBox(state, kDDE, dde), VbError);
    dde.setText("45.5");
    EXPECT_TRUE(ValidateDDEDoubleParamTextBox(state, kDDE, dde));
}

TEST_F(InputValidationTest, ChangeHandlersMarkTheMethodChangedOnlyForValidText) {
    struct Case {
        const char* what;
        std::function<void(EditorThreadState&, TextBox&)> handler;
        const char* text;
        bool dirty;
        OleColor color;
    };
    using S = EditorThreadState&;
    const Case cases[] = {
        {"setpoint valid, marking",
         [](S s, TextBox& b) { TextBoxChanged_Handler(s, kValue, b, true); }, "12", true,
         kColorWindow},
        {"setpoint valid, not marking",
         [](S s, TextBox& b) { TextBoxChanged_Handler(s, kValue, b, false); }, "12", false,
         kColorWindow},
        {"setpoint invalid", [](S s, TextBox& b) { TextBoxChanged_Handler(s, kValue, b, true); },
         "21", false, kColorInvalid},
        {"DDE long valid", [](S s, TextBox& b) { DDELongTextBoxChanged_Handler(s, kDDE, b); }, "3",
         true, kColorWindow},
        {"DDE long with a point",
         [](S s, TextBox& b) { DDELongTextBoxChanged_Handler(s, kDDE, b); }, "3.0", false,
         kColorInvalid},
        {"DDE double valid", [](S s, TextBox& b) { DDEDoubleTextBoxChanged_Handler(s, kDDE, b); },
         "3.5", true, kColorWindow},
        {"DDE double empty", [](S s, TextBox& b) { DDEDoubleTextBoxChanged_Handler(s, kDDE, b); },
         "", false, kColorInvalid},
    };
    for (const Case& c : cases) {
        state.g_bApplyDirty = false;
        state.g_bSaveDirty = false;
        TextBox box("box", c.text);
        EXPECT_NO_THROW(c.handler(state, box)) << c.what;
        EXPECT_EQ(state.g_bApplyDirty, c.dirty) << c.what;
        EXPECT_EQ(state.g_bSaveDirty, c.dirty) << c.what;
        EXPECT_EQ(box.backColor(), c.color) << c.what;
    }
    EXPECT_TRUE(traced("Error in TextBoxChanged_Handler - 380 - ValidateParamTextBox: Invalid "
                       "Parameter 7"));
    // A failing driver is caught the same way: the flags stay.
    limitsDriver->failLimits = true;
    TextBox box("box", "12");
    EXPECT_NO_THROW(TextBoxChanged_Handler(state, kValue, box, true));
    EXPECT_FALSE(state.g_bApplyDirty);
}

TEST_F(InputValidationTest, CellsArePaintedByValidityAndButtonFaceCellsKeepTheirColour) {
    auto recordset = std::make_shared<Recordset>();
    recordset->appendField("Energy", adBSTR);
    recordset->open();
    for (const char* text : {"30", "30", "99", "", "4.0"}) {
        recordset->addNew();
        if (*text)
            recordset->setValue(0, Variant(text));
        recordset->update();
    }
    GridModel grid("grid");
    grid.setDataSource(recordset);
    grid.setCellBackColor(1, 0, kColorButtonFace);
    grid.setCellBackColor(0, 0, kColorInvalid);

    EXPECT_TRUE(ValidateDDEDoubleCell(state, grid, 0, 0, kDDE, false));
    EXPECT_EQ(grid.cellBackColor(0, 0), kColorWindow); // repainted once valid
    EXPECT_TRUE(ValidateDDEDoubleCell(state, grid, 1, 0, kDDE, false));
    EXPECT_EQ(grid.cellBackColor(1, 0), kColorButtonFace);
    EXPECT_FALSE(ValidateDDEDoubleCell(state, grid, 2, 0, kDDE, true));
    EXPECT_EQ(grid.cellBackColor(2, 0), kColorInvalid);
    EXPECT_TRUE(ValidateDDEDoubleCell(state, grid, 3, 0, kDDE, true));
    EXPECT_FALSE(ValidateDDEDoubleCell(state, grid, 3, 0, kDDE, false));
    EXPECT_FALSE(ValidateDDELongCell(state, grid, 4, 0, kDDE));
    EXPECT_EQ(grid.cellBackColor(4, 0), kColorInvalid);

    // An invalid value typed into a button-face cell paints it invalid.
    ColorCellForValidity(grid, 1, 0, false);
    EXPECT_EQ(grid.cellBackColor(1, 0), kColorInvalid);
    // A cell that is not there is ignored.
    EXPECT_NO_THROW(ColorCellForValidity(grid, 9, 0, false));
}

} // namespace
