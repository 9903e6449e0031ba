// The shared input checks of the editor's pages over the driver's limits.
// Each routine traces its entry; a text test traces "Invalid, exit" when it
// answers False and traces and raises again any error of the driver.
#include "methodAccess/inputValidation.h"

#include <cmath>
#include <functional>
#include <optional>

#include "methodAccess/capabilities.h"
#include "prompt.h"
#include "shell/editorErrors.h"
#include "trace.h"
#include "vbcompat.h"

namespace {

constexpr const char* kInvalidExit = "Invalid, exit";

struct Limits {
    double min = 0.0;
    double max = 0.0;
};

enum class Source { Setpoint, DataDependent };

// A limit of the parameter, read from the driver at every call.
template <class Interface>
double limit(const ComPtr<Interface>& parameters, HRESULT (Interface::*read)(int32_t, double*),
             int32_t index) {
    double value = 0.0;
    vbCheck((required(parameters).*read)(index, &value));
    return value;
}
double setpointMin(EditorThreadState& state, int32_t index) {
    return limit(state.g_QvlMSSetpoints, &IQvlMSSetpoints::SetpointMin, index);
}
double setpointMax(EditorThreadState& state, int32_t index) {
    return limit(state.g_QvlMSSetpoints, &IQvlMSSetpoints::SetpointMax, index);
}
double ddeMin(EditorThreadState& state, int32_t index) {
    return limit(state.g_QvlMSDDESetpoint, &IQvlMSDataDependentExperiments::DDESetpointMin, index);
}
double ddeMax(EditorThreadState& state, int32_t index) {
    return limit(state.g_QvlMSDDESetpoint, &IQvlMSDataDependentExperiments::DDESetpointMax, index);
}

Limits limitsOf(EditorThreadState& state, Source source, int32_t index) {
    if (source == Source::Setpoint)
        return {setpointMin(state, index), setpointMax(state, index)};
    return {ddeMin(state, index), ddeMax(state, index)};
}

bool within(double value, const Limits& limits) {
    return !(value > limits.max) && !(value < limits.min);
}

// A numeric text's value (C locale); nothing for any other text.
std::optional<double> numberOf(const std::string& text) {
    const VbNumber number = vbParseNumber(text);
    if (number.kind != VbNumber::Number)
        return std::nullopt;
    return number.value;
}

// Runs a text test under its trace entry. The test answers nothing for a
// valid text, else the line to trace; a raised error is traced as
// "Error in <name> - <number> - <description>" and raised again.
using Verdict = std::optional<std::string>;
const Verdict kValid = std::nullopt;
Verdict verdict(bool valid) {
    return valid ? kValid : Verdict(kInvalidExit);
}

bool textTest(const char* name, const std::function<Verdict(const TraceObj&)>& test) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, name);
    try {
        const Verdict invalid = test(trace);
        if (invalid)
            trace.TR_PRINT(*invalid);
        return !invalid;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText(name, error));
        throw;
    }
}

bool doubleIsValid(EditorThreadState& state, Source source, int32_t index,
                   const std::string& text) {
    const Limits limits = limitsOf(state, source, index);
    const std::optional<double> value = numberOf(text);
    return value && within(*value, limits);
}

bool minRangeIsValid(double minimum, const std::string& lower, const std::string& upper) {
    const std::optional<double> low = numberOf(lower);
    if (!low)
        return false;
    const std::optional<double> high = numberOf(upper);
    if (!high)
        return true;
    return !(*low < minimum) && !(*low > *high - kMinimumMassRangeWidth);
}

// A text-box routine: paints the box by the test's answer and raises the
// invalid input as "<name>: Invalid Parameter <index>".
bool validateBox(const char* name, int32_t index, TextBox& box,
                 const std::function<bool(const std::string&)>& test) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, name);
    if (test(box.text())) {
        box.setBackColor(kColorWindow);
        return true;
    }
    box.setBackColor(kColorInvalid);
    trace.TR_PRINT("Invalid parameter " + std::to_string(index) + " = " + box.text());
    throw VbError(kVbErrorInvalidParameter,
                  std::string(name) + ": Invalid Parameter " + std::to_string(index));
}

// A change handler: validates, and marks the method changed when the text is
// valid and marking is wanted; any error is traced and left there.
void changeHandler(const char* name, EditorThreadState& state, bool markDirty,
                   const std::function<bool()>& validate) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, name);
    try {
        if (validate() && markDirty) {
            state.g_bApplyDirty = true;
            state.g_bSaveDirty = true;
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText(name, error));
    }
}

} // namespace

std::string errorInText(const std::string& routine, const VbError& error) {
    return "Error in " + routine + " - " + std::to_string(error.number()) + " - " +
           error.description();
}

bool InputDouble_IsValid(EditorThreadState& state, int32_t index, const std::string& text) {
    return textTest("InputDouble_IsValid", [&](const TraceObj&) {
        return verdict(doubleIsValid(state, Source::Setpoint, index, text));
    });
}

bool DDEInputDouble_IsValid(EditorThreadState& state, int32_t index, const std::string& text) {
    return textTest("DDEInputDouble_IsValid", [&](const TraceObj&) {
        return verdict(doubleIsValid(state, Source::DataDependent, index, text));
    });
}

bool DDEInputDoubleAllowEmpty_IsValid(EditorThreadState& state, int32_t index,
                                      const std::string& text) {
    return textTest("DDEInputDoubleAllowEmpty_IsValid", [&](const TraceObj&) {
        return verdict(text.empty() || DDEInputDouble_IsValid(state, index, text));
    });
}

bool DDECollisionEnergy_IsValid(EditorThreadState& state, int32_t index,
                                const std::string& text) {
    return textTest("DDECollisionEnergy_IsValid", [&](const TraceObj&) {
        if (text.empty())
            return kValid;
        const std::optional<double> energy = numberOf(text);
        if (energy && *energy == kNoCollisionEnergy)
            return kValid;
        const Limits limits = limitsOf(state, Source::DataDependent, index);
        return verdict(energy && *energy >= 0.0 && within(*energy, limits));
    });
}

bool DDEInputLong_IsValid(EditorThreadState& state, int32_t index, const std::string& text) {
    return textTest("DDEInputLong_IsValid", [&](const TraceObj&) -> Verdict {
        const Limits limits = limitsOf(state, Source::DataDependent, index);
        if (!numberOf(text))
            return kInvalidExit;
        if (text.find('.') != std::string::npos)
            return "Invalid - not a long, exit";
        return verdict(within(TextToLong(text), limits));
    });
}

bool InputMinRange_IsValid(EditorThreadState& state, int32_t index, const std::string& lower,
                           const std::string& upper) {
    return textTest("InputMinRange_IsValid", [&](const TraceObj&) {
        return verdict(minRangeIsValid(setpointMin(state, index), lower, upper));
    });
}

bool DDEInputMinRange_IsValid(EditorThreadState& state, int32_t index, const std::string& lower,
                              const std::string& upper) {
    return textTest("DDEInputMinRange_IsValid", [&](const TraceObj&) {
        return verdict(minRangeIsValid(ddeMin(state, index), lower, upper));
    });
}

bool InputMaxRange_IsValid(EditorThreadState& state, int32_t index, const std::string& upper,
                           const std::string& lower) {
    return textTest("InputMaxRange_IsValid", [&](const TraceObj& trace) -> Verdict {
        const VbResult<int16_t> instState = CInt(setpointBySlot(state, kSlot_enumLenOfTrans));
        if (!instState)
            throw instState.error();
        trace.TR_PRINT("iInstState = " + std::to_string(instState.value()));
        double limit = 0.0;
        switch (instState.value()) {
        case 0:
            limit = kUpperMassLimitState0;
            break;
        case 1:
            limit = kUpperMassLimitState1;
            break;
        case 2:
            limit = setpointMax(state, index);
            break;
        default: {
            const std::string message =
                "Invalid instrument state: " + std::to_string(instState.value());
            showPrompt(message, "", PromptButtons::Ok);
            return message;
        }
        }
        const std::optional<double> high = numberOf(upper);
        if (!high)
            return kInvalidExit;
        const std::optional<double> low = numberOf(lower);
        if (!low)
            return kValid;
        return verdict(!(*high > limit) && !(*high < *low + kMinimumMassRangeWidth));
    });
}

int32_t TextToLong(const std::string& text) {
    const std::optional<double> value = numberOf(text);
    if (!value)
        return kTextToLongInvalid;
    const double rounded = roundHalfEven(*value);
    if (!(std::fabs(rounded) < 2147483647.0))
        return kTextToLongInvalid;
    return static_cast<int32_t>(rounded);
}

bool ValidateParamTextBox(EditorThreadState& state, int32_t index, TextBox& box) {
    return validateBox("ValidateParamTextBox", index, box, [&](const std::string& text) {
        return InputDouble_IsValid(state, index, text);
    });
}

bool ValidateDDEDoubleParamTextBox(EditorThreadState& state, int32_t index, TextBox& box) {
    return validateBox("ValidateDDEDoubleParamTextBox", index, box, [&](const std::string& text) {
        return DDEInputDouble_IsValid(state, index, text);
    });
}

bool ValidateDDELongParamTextBox(EditorThreadState& state, int32_t index, TextBox& box) {
    return validateBox("ValidateDDELongParamTextBox", index, box, [&](const std::string& text) {
        return DDEInputLong_IsValid(state, index, text);
    });
}

void TextBoxChanged_Handler(EditorThreadState& state, int32_t index, TextBox& box, bool markDirty) {
    changeHandler("TextBoxChanged_Handler", state, markDirty,
                  [&] { return ValidateParamTextBox(state, index, box); });
}

void DDELongTextBoxChanged_Handler(EditorThreadState& state, int32_t index, TextBox& box) {
    changeHandler("DDELongTextBoxChanged_Handler", state, true,
                  [&] { return ValidateDDELongParamTextBox(state, index, box); });
}

void DDEDoubleTextBoxChanged_Handler(EditorThreadState& state, int32_t index, TextBox& box) {
    changeHandler("DDEDoubleTextBoxChanged_Handler", state, true,
                  [&] { return ValidateDDEDoubleParamTextBox(state, index, box); });
}

void ColorCellForValidity(GridModel& grid, int row, int column, bool valid) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "ColorCellForValidity");
    if (!valid) {
        grid.setCellBackColor(row, column, kColorInvalid);
        return;
    }
    if (grid.cellBackColor(row, column) != kColorButtonFace)
        grid.setCellBackColor(row, column, kColorWindow);
}

bool ValidateDDEDoubleCell(EditorThreadState& state, GridModel& grid, int row, int column,
                           int32_t index, bool allowEmpty) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "ValidateDDEDoubleCell");
    const std::string text = grid.cellText(row, column);
    const bool valid = allowEmpty ? DDEInputDoubleAllowEmpty_IsValid(state, index, text)
                                  : DDEInputDouble_IsValid(state, index, text);
    ColorCellForValidity(grid, row, column, valid);
    return valid;
}

bool ValidateDDECollisionEnergyCell(EditorThreadState& state, GridModel& grid, int row,
                                    int column, int32_t index) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "ValidateDDECollisionEnergyCell");
    const bool valid = DDECollisionEnergy_IsValid(state, index, grid.cellText(row, column));
    ColorCellForValidity(grid, row, column, valid);
    return valid;
}

bool ValidateDDELongCell(EditorThreadState& state, GridModel& grid, int row, int column,
                         int32_t index) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "ValidateDDELongCell");
    const bool valid = DDEInputLong_IsValid(state, index, grid.cellText(row, column));
    ColorCellForValidity(grid, row, column, valid);
    return valid;
}
