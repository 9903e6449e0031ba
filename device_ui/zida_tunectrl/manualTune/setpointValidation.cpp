// The setpoint checks of the manual tune: a typed value against the driver's
// value type, limits and default sign for the current polarity, asked of the
// setpoint interface at every check (nothing cached), only in the tune view
// context. They colour the box and show the range message, never write a
// setpoint. An error inside a check is traced and raised again unchanged;
// the field handlers report it. The public members DisplaySetpointLimitError
// and SendNewSetpointValueIfValueIsValid do nothing.
#include "zida_tunecntrl.h"

#include <optional>
#include <span>

#include "prompt.h"
#include "safeArray.h"
#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

namespace sp = SetpointIndexes;
// The value types the instrument configuration declares.
constexpr int32_t kTypeWholeNumber = 3;
constexpr int32_t kTypeReal = 4;
constexpr int32_t kTypeRealArray = 1028;
constexpr const char* kRangeMessageLineBreak = "\r\n";

struct SetpointLimits {
    double min = 0.0;
    double max = 0.0;
};

SetpointLimits setpointLimitsOf(IQvlMSSetpoints& setpoints, int32_t index) {
    SetpointLimits limits;
    tuneCheck(setpoints.SetpointMin(index, &limits.min));
    tuneCheck(setpoints.SetpointMax(index, &limits.max));
    return limits;
}

int32_t setpointTypeOf(IQvlMSSetpoints& setpoints, int32_t index) {
    int32_t type = 0;
    tuneCheck(setpoints.SetpointType(index, &type));
    return type;
}

bool followsPolarity(IQvlMSSetpoints& setpoints, int32_t index) {
    VARIANT_BOOL toggle = VARIANT_FALSE;
    tuneCheck(setpoints.SetpointPolarityToggle(index, &toggle));
    return toggle != VARIANT_FALSE;
}

Variant setpointDefaultOf(IQvlMSSetpoints& setpoints, int32_t index) {
    Variant value;
    tuneCheck(setpoints.SetpointDefaultValue(index, &value));
    return value;
}

std::string indexAndText(int32_t index, const std::string& text) {
    return std::to_string(index) + ", " + text;
}

std::string limitsTrace(int32_t index, const SetpointLimits& limits) {
    return "Setpoint index, min and max = " + std::to_string(index) + ", " + CStr(limits.min) +
           ", " + CStr(limits.max);
}

// The refusal's trace of the polarity sign rule (a default of zero counts as
// non-negative; zero passes), or null when the value passes. The whole-number
// branch has texts of its own.
const char* polaritySignRefusal(double value, bool defaultNonNegative, bool negative,
                                bool wholeNumberTexts) {
    if (defaultNonNegative) {
        if (!negative && value < 0)
            return wholeNumberTexts
                       ? "SP is not valid - input < 0 in positive mode "
                       : "SP is not valid - default>0, but input < 0 in positive mode ";
        if (negative && value > 0)
            return wholeNumberTexts ? "SP is not valid - input > 0 in negtive mode "
                                    : "SP is not valid - default>0, but input > 0 in negtive mode ";
        return nullptr;
    }
    if (!negative && value > 0)
        return wholeNumberTexts ? "SP is not valid - defaultvalue < 0, input > 0 in positive mode "
                                : "SP is not valid - default < 0, but input > 0 in positive mode ";
    if (negative && value < 0)
        return wholeNumberTexts ? "SP is not valid - defaultvalue < 0, input < 0 in negtive mode "
                                : "SP is not valid - default < 0, but input < 0 in negtive mode ";
    return nullptr;
}

// A setpoint whose sign does not follow the polarity keeps its default's.
const char* defaultSignRefusal(double value, bool defaultNonNegative) {
    if (defaultNonNegative && value < 0)
        return "SP is not valid - Toggle = false, defaultValue>=0, but input < 0";
    if (!defaultNonNegative && value > 0)
        return "SP is not valid - Toggle = false, defaultValue < 0, but input > 0";
    return nullptr;
}

// Which sign rules a branch applies.
enum class SignRules {
    None,
    PolarityOnly,      // when the setpoint follows the polarity; else none
    PolarityOrDefault, // the polarity rule when it follows it, else the default's sign
};

// The range rule with its two traces.
bool inRange(const TraceObj& trace, int32_t index, const SetpointLimits& limits, double value,
             const std::string& valueText, bool wholeNumber) {
    const std::string name = wholeNumber ? "lInput" : "dInput";
    if (value < limits.min || value > limits.max) {
        trace.TR_PRINT("SP is not valid(min/max), SetpointIndex and " + name + " = " +
                       std::to_string(index) + ", " + valueText);
        return false;
    }
    trace.TR_PRINT("SP is valid, SetpointIndex and " + name + " = " + std::to_string(index) + ", " +
                   valueText);
    return true;
}

// The verdict on a text for a setpoint of one of the two plain types
// (type 4 real, type 3 whole number), with the sign rules given; null when
// the type is none of them.
std::optional<bool> plainVerdict(const TraceObj& trace, IQvlMSSetpoints& setpoints, int32_t index,
                                 int32_t type, const std::string& text,
                                 const SetpointLimits& limits, bool negative, SignRules rules) {
    if (type != kTypeReal && type != kTypeWholeNumber)
        return std::nullopt;
    if (text.empty()) {
        trace.TR_PRINT("SP is not valid - input is empty");
        return false;
    }
    if (!IsNumeric(text)) {
        trace.TR_PRINT("SP is not valid - input is not a number");
        return false;
    }
    const bool wholeNumber = type == kTypeWholeNumber;
    double value = 0.0;
    std::string valueText;
    if (wholeNumber) {
        if (text.find('.') != std::string::npos) {
            trace.TR_PRINT("Invalid - not a long, exit");
            return false;
        }
        const int32_t whole = must(CLng(text)); // beyond 32 bits: overflow, raised
        value = whole;
        valueText = std::to_string(whole);
    } else {
        value = must(CDbl(text));
        valueText = CStr(value);
    }
    if (rules != SignRules::None) {
        const Variant defaultValue = setpointDefaultOf(setpoints, index);
        const double byDefault = wholeNumber ? must(CLng(defaultValue)) : must(CDbl(defaultValue));
        const char* refusal = nullptr;
        if (followsPolarity(setpoints, index))
            refusal = polaritySignRefusal(value, byDefault >= 0, negative, wholeNumber);
        else if (rules == SignRules::PolarityOrDefault)
            refusal = defaultSignRefusal(value, byDefault >= 0);
        if (refusal) {
            trace.TR_PRINT(refusal);
            return false;
        }
    }
    return inRange(trace, index, limits, value, valueText, wholeNumber);
}

void showTypeMessage(int32_t type) {
    showPrompt("tune setpoint type = " + std::to_string(type), "", PromptButtons::Ok);
}

// The check's body under its error trap: the error traced as its description,
// a tab and its number, then raised again unchanged.
template <class Body>
bool trapped(const TraceObj& trace, Body&& body) {
    try {
        return body();
    } catch (const VbError& error) {
        trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
        throw;
    }
}

} // namespace

ComPtr<IQvlMSSetpoints> zida_tunecntrl::setpointInterface() {
    ComPtr<IQvlMSSetpoints> setpoints;
    tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    required(setpoints);
    return setpoints;
}

bool zida_tunecntrl::inTuneViewContext() {
    ComPtr<IMSControl> control;
    tuneCheck(required(m_Globals).get_IControl(control.put()));
    ::ViewContext view = ViewContext_Acquisition;
    tuneCheck(required(control).get_ViewContext(&view));
    return view == ViewContext_Tune;
}

bool zida_tunecntrl::negativeTunePolarity() {
    return must(CLng(readSetpoint(sp::eTunePolarity))) == 1;
}

std::string zida_tunecntrl::tunePreference(const std::string& name, bool reload) {
    Bstr value;
    tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), reload, &value));
    return value.str();
}

bool zida_tunecntrl::GetSPInputIsValidAndColorTextboxIfInvalid(int32_t SetpointIndex,
                                                               TextBox& theTextBox,
                                                               const std::string& bShowMessage) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSPInputIsValidAndColorTextboxIfInvalid");
    return trapped(trace, [&] {
        if (!inTuneViewContext()) {
            trace.TR_PRINT("Don't validate tune UI if it is not in tune context.");
            return true;
        }
        trace.TR_PRINT("SP index and theTextBox.text = " +
                       indexAndText(SetpointIndex, theTextBox.text()));
        bool valid = false;
        if (tunePreference("SignCheckSPValuesDuringTextboxValidation", true) == "No") {
            valid = noSignVerdict(SetpointIndex, theTextBox.text());
        } else {
            const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
            const std::string text = theTextBox.text();
            const SetpointLimits limits = setpointLimitsOf(*setpoints, SetpointIndex);
            trace.TR_PRINT(limitsTrace(SetpointIndex, limits));
            const bool negative = negativeTunePolarity();
            trace.TR_PRINT("m_Globals.ISetpoints.SetpointValue(SetpointIndexes.eTunePolarity, "
                           "m_TuneLibFunctions.CurrentTimeSegment, "
                           "m_TuneLibFunctions.CurrentScanSegment), bNegativeMode = " +
                           std::string(negative ? "True" : "False"));
            if (SetpointIndex == sp::eTuneFragmentor) {
                trace.TR_PRINT("Validate tune fragmentor, SP index and theTextBox.text = " +
                               indexAndText(SetpointIndex, text));
                trace.TR_PRINT("Validate tune fragmentor, bNegativeMode = " +
                               std::string(negative ? "True" : "False"));
            }
            const int32_t type = setpointTypeOf(*setpoints, SetpointIndex);
            // Reals apply only the polarity rule; whole numbers either rule.
            const std::optional<bool> verdict = plainVerdict(
                trace, *setpoints, SetpointIndex, type, text, limits, negative,
                type == kTypeReal ? SignRules::PolarityOnly : SignRules::PolarityOrDefault);
            if (!verdict)
                showTypeMessage(type);
            valid = verdict.value_or(true);
        }
        markVerdict(theTextBox, SetpointIndex, valid, must(CBool(bShowMessage)));
        return valid;
    });
}

bool zida_tunecntrl::GetSPInputNoSignIsValidAndColorIfInvalid(int32_t SetpointIndex,
                                                              TextBox& theTextBox,
                                                              const std::string& bShowMessage) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSPInputNoSignIsValidAndColorIfInvalid");
    return trapped(trace, [&] {
        if (!inTuneViewContext()) {
            trace.TR_PRINT("Don't validate tune UI if it is not in tune context.");
            return true;
        }
        const bool valid = noSignVerdict(SetpointIndex, theTextBox.text());
        markVerdict(theTextBox, SetpointIndex, valid, must(CBool(bShowMessage)));
        return valid;
    });
}

bool zida_tunecntrl::noSignVerdict(int32_t SetpointIndex, const std::string& text) {
    // Traced under the calling check's entry.
    const TraceObj trace;
    trace.TR_PRINT("SP index and theTextBox.text = " + indexAndText(SetpointIndex, text));
    const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
    const SetpointLimits limits = setpointLimitsOf(*setpoints, SetpointIndex);
    trace.TR_PRINT(limitsTrace(SetpointIndex, limits));
    const int32_t type = setpointTypeOf(*setpoints, SetpointIndex);
    const std::optional<bool> verdict =
        plainVerdict(trace, *setpoints, SetpointIndex, type, text, limits, false, SignRules::None);
    if (!verdict)
        showTypeMessage(type);
    return verdict.value_or(true);
}

bool zida_tunecntrl::GetSPInputIsValidAndDoNotColorTextboxIfInvalid(int32_t SetpointIndex,
                                                                    const std::string& newValue) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSPInputIsValidAndDoNotColorTextboxIfInvalid");
    return trapped(trace, [&] {
        if (!inTuneViewContext()) {
            trace.TR_PRINT("Don't validate tune UI if it is not in tune context.");
            return true;
        }
        trace.TR_PRINT("SP index and newValue = " + indexAndText(SetpointIndex, newValue));
        const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
        const SetpointLimits limits = setpointLimitsOf(*setpoints, SetpointIndex);
        trace.TR_PRINT(limitsTrace(SetpointIndex, limits));
        const bool negative = negativeTunePolarity();
        trace.TR_PRINT("m_Globals.ISetpoints.SetpointValue(SetpointIndexes.eTunePolarity, "
                       "m_TuneLibFunctions.CurrentTimeSegment, "
                       "m_TuneLibFunctions.CurrentScanSegment), bNegativeMode = " +
                       std::string(negative ? "True" : "False"));
        if (SetpointIndex == sp::eTuneFragmentor) {
            trace.TR_PRINT("Validate tune fragmentor, SP index and newValue = " +
                           indexAndText(SetpointIndex, newValue));
            trace.TR_PRINT("Validate tune fragmentor, bNegativeMode = " +
                           std::string(negative ? "True" : "False"));
        }
        const int32_t type = setpointTypeOf(*setpoints, SetpointIndex);
        const std::optional<bool> verdict =
            plainVerdict(trace, *setpoints, SetpointIndex, type, newValue, limits, negative,
                         SignRules::PolarityOrDefault);
        if (!verdict)
            showTypeMessage(type);
        return verdict.value_or(false);
    });
}

bool zida_tunecntrl::InputSPArrayIsValid(int32_t SetpointIndex, const std::string& newValue,
                                         int16_t ArrayIndex) {
    TraceObj trace;
    trace.TR_ENTRY(9, "InputSPArrayIsValid");
    return trapped(trace, [&] {
        if (!inTuneViewContext()) {
            trace.TR_PRINT("Don't validate tune UI if it is not in tune context.");
            return true;
        }
        trace.TR_PRINT("SP index and newValue = " + indexAndText(SetpointIndex, newValue));
        const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
        const SetpointLimits limits = setpointLimitsOf(*setpoints, SetpointIndex);
        trace.TR_PRINT(limitsTrace(SetpointIndex, limits));
        const bool negative = negativeTunePolarity();
        const int32_t type = setpointTypeOf(*setpoints, SetpointIndex);
        if (type != kTypeRealArray) {
            showTypeMessage(type);
            return false;
        }
        if (newValue.empty()) {
            trace.TR_PRINT("SP is not valid - input is empty");
            return false;
        }
        if (!IsNumeric(newValue)) {
            trace.TR_PRINT("SP is not valid - input is not a number");
            return false;
        }
        const double value = must(CDbl(newValue));
        // The element in the index base of the default array; beyond it, error 9.
        const Variant defaults = setpointDefaultOf(*setpoints, SetpointIndex);
        const SafeArray* array = defaults.parray();
        if (!(defaults.vt() & VT_ARRAY) || !array)
            throw VbError::fromNumber(kVbErrorTypeMismatch);
        int32_t lower = 0;
        int32_t upper = -1;
        tuneCheck(array->lowerBound(1, &lower));
        tuneCheck(array->upperBound(1, &upper));
        const int32_t at = ArrayIndex;
        if (at < lower || at > upper)
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        Variant element;
        tuneCheck(array->getElement(std::span<const int32_t>(&at, 1), element));
        const bool defaultNonNegative = must(CDbl(element)) >= 0;
        const char* refusal = followsPolarity(*setpoints, SetpointIndex)
                                  ? polaritySignRefusal(value, defaultNonNegative, negative, true)
                                  : defaultSignRefusal(value, defaultNonNegative);
        if (refusal) {
            trace.TR_PRINT(refusal);
            return false;
        }
        return inRange(trace, SetpointIndex, limits, value, CStr(value), false);
    });
}

bool zida_tunecntrl::ValueEnteredInGUIIsValid(int32_t SetpointIndex, const std::string& newValue) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ValueEnteredInGUIIsValid");
    return trapped(trace, [&] {
        trace.TR_PRINT("SP index and newValue = " + indexAndText(SetpointIndex, newValue));
        const SetpointLimits limits = setpointLimitsOf(*setpointInterface(), SetpointIndex);
        trace.TR_PRINT(limitsTrace(SetpointIndex, limits));
        const double value = must(CDbl(newValue)); // no number: its conversion error
        if (value < limits.min || value > limits.max)
            return false;
        trace.TR_PRINT("SP is valid, SetpointIndex and newValue = " +
                       indexAndText(SetpointIndex, newValue));
        return true;
    });
}

void zida_tunecntrl::ColorTextboxAndShowRangeIfInvalid(TextBox& theTextBox, int32_t SetpointIndex,
                                                       bool bValid) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ColorTextboxAndShowRangeIfInvalid");
    markVerdict(theTextBox, SetpointIndex, bValid, true);
}

void zida_tunecntrl::markVerdict(TextBox& box, int32_t SetpointIndex, bool valid,
                                 bool showMessage) {
    if (valid) {
        box.setBackColor(kColorWindow);
        return;
    }
    box.setBackColor(kColorInvalid);
    if (showMessage)
        ShowSetpointRangeMessage(SetpointIndex);
}

void zida_tunecntrl::ShowSetpointRangeMessage(int32_t SetpointIndex) {
    const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
    Bstr label;
    tuneCheck(setpoints->SetpointLabel(SetpointIndex, &label));
    const SetpointLimits limits = setpointLimitsOf(*setpoints, SetpointIndex);
    const std::string polarity =
        must(CLng(readSetpoint(sp::eTunePolarity))) == 0 ? "Positive" : "Negative";
    showPrompt("Invalid input for " + label.str() + "." + kRangeMessageLineBreak +
                   "Full valid setpoint range (both polarities) is " + CStr(limits.min) + " to " +
                   CStr(limits.max) + kRangeMessageLineBreak + "Current polarity is " + polarity +
                   ".",
               "", PromptButtons::Ok);
}

// ---- the public members of _zida_tunecntrl

HRESULT zida_tunecntrl::ValueEnteredInGUIIsValid(int32_t* SetpointIndex, Bstr* newValue,
                                                 bool* valid) {
    if (!SetpointIndex || !newValue || !valid)
        return E_POINTER;
    return vbCall([&] { *valid = ValueEnteredInGUIIsValid(*SetpointIndex, newValue->str()); });
}

HRESULT zida_tunecntrl::DisplaySetpointLimitError(int32_t*) {
    return S_OK;
}

HRESULT zida_tunecntrl::SendNewSetpointValueIfValueIsValid(int32_t*, Bstr*) {
    return S_OK;
}
