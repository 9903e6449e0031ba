// The manual ramp's parameter and its inputs: a setpoint made the ramp
// parameter with a default range of ten resolution steps either side of its
// value (clipped to its limits), the frame caption naming it, and the checks
// of the From, To, By and Settling Time boxes, which run when the operator
// leaves a box and again when a ramp starts. The parameter is the caption of
// the hidden label lblRampParamName: a setpoint's internal name, a group
// name, or empty for none. Each check reports its own errors and refuses.
#include "zida_tunecntrl.h"

#include <cmath>

#include "asciiText.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr const char* kFramePrefix = "Ramp Parameter:  ";
constexpr const char* kCollisionEnergyOffset = "Collision Energy Offset";
constexpr const char* kTOFEnergyOffsetGroup = "TOF Energy Offset";
// The ramp server's group parameters, compared exactly.
constexpr const char* kGroupNames[] = {"TOF Energy Offset",
                                       "Collision Energy Offset",
                                       "DC Quad Offset",
                                       "Slits Offset",
                                       "Octopole Offset",
                                       "Compressor Offset",
                                       "EverythingBeforeCompressor Offset"};
constexpr double kCollisionEnergyOffsetLimitV = 200.0;
constexpr double kTOFEnergyOffsetLimitV = 10.0;
constexpr double kMinSettlingMs = 10.0;
constexpr double kMaxSettlingMs = 5000.0;
// Steps either side of the value in the default range.
constexpr double kDefaultRangeSteps = 10.0;
// Below a thousandth's half the step test's divisor rounds to 0: the
// multiple is then tested in doubles, within this tolerance.
constexpr double kMultipleTolerance = 1e-6;

bool isGroupName(const std::string& caption) {
    for (const char* group : kGroupNames)
        if (caption == group)
            return true;
    return false;
}

bool endsWithOffset(const std::string& caption) {
    return caption.size() >= 6 && caption.compare(caption.size() - 6, 6, "Offset") == 0;
}

// Not empty, numeric and within -limit..limit.
bool withinSymmetricLimit(const std::string& text, double limit) {
    if (text.empty() || !IsNumeric(text))
        return false;
    const double value = must(CDbl(text));
    return value >= -limit && value <= limit;
}

int32_t indexOfName(zida_tunecntrl& panel, const std::string& name) {
    int32_t index = -1;
    tuneCheck(panel.setpointInterface()->SetpointIndex(Bstr(name), &index));
    return index;
}

void markRampInput(TextBox& box, bool valid, bool& Cancel) {
    box.setBackColor(valid ? kColorWindow : kColorInvalid);
    Cancel = !valid;
}

} // namespace

void zida_tunecntrl::setRampParameterName(const std::string& name) {
    Label& label = form.get<Label>("lblRampParamName");
    if (label.caption() == name)
        return;
    label.setCaption(name);
    lblRampParamName_Change();
}

void zida_tunecntrl::UpdateGUIRampParameterValues(int32_t SetpointIndex) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateGUIRampParameterValues");
    const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
    Bstr name;
    tuneCheck(setpoints->SetpointName(SetpointIndex, &name));
    setRampParameterName(name.str());
    double min = 0.0;
    double max = 0.0;
    double resolution = 0.0;
    tuneCheck(setpoints->SetpointMin(SetpointIndex, &min));
    tuneCheck(setpoints->SetpointMax(SetpointIndex, &max));
    tuneCheck(setpoints->SetpointResolution(SetpointIndex, &resolution));
    const double value = must(CDbl(readSetpoint(SetpointIndex)));
    const double from = std::max(value - kDefaultRangeSteps * resolution, min);
    const double to = std::min(value + kDefaultRangeSteps * resolution, max);
    form.get<TextBox>("txtRampParamFrom").setText(CStr(from));
    form.get<TextBox>("txtRampParamTo").setText(CStr(to));
    form.get<TextBox>("txtRampParamStep").setText(CStr(resolution));
}

void zida_tunecntrl::lblRampParamName_Change() {
    TraceObj trace;
    trace.TR_ENTRY(9, "lblRampParamName_Change");
    const std::string caption = form.get<Label>("lblRampParamName").caption();
    std::string shown = caption;
    try {
        Bstr label;
        tuneCheck(setpointInterface()->SetpointLabel(indexOfName(*this, caption), &label));
        shown = label.str();
    } catch (const VbError&) {
        // A group name, or no driver: the name itself.
    }
    form.get<Frame>("frmRamp").setCaption(kFramePrefix + shown);
}

// The start of every check: the skip rule, then no parameter chosen.
bool zida_tunecntrl::rampInputCheckApplies(bool& Cancel) {
    if (skipSetpointValidation()) {
        Cancel = false;
        return false;
    }
    Cancel = false;
    return !form.get<Label>("lblRampParamName").caption().empty();
}

void zida_tunecntrl::txtRampParamFrom_Validate(bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtRampParamFrom_Validate");
    try {
        if (!rampInputCheckApplies(Cancel))
            return;
        const std::string caption = form.get<Label>("lblRampParamName").caption();
        TextBox& box = form.get<TextBox>("txtRampParamFrom");
        trace.TR_PRINT("lblRampParamName = " + caption);
        bool valid = true;
        if (caption == kCollisionEnergyOffset) {
            valid = withinSymmetricLimit(box.text(), kCollisionEnergyOffsetLimitV);
        } else if (caption == kTOFEnergyOffsetGroup) {
            valid = withinSymmetricLimit(box.text(), kTOFEnergyOffsetLimitV);
        } else if (!endsWithOffset(caption)) {
            const int32_t index = indexOfName(*this, caption);
            trace.TR_PRINT("m_Globals.ISetpoints.SetpointIndex(lblRampParamName) = " +
                           std::to_string(index));
            trace.TR_PRINT("ParamIndex = " + std::to_string(index));
            valid = rampLimitIsValid(index, box);
            trace.TR_PRINT(std::string("bValid = ") + (valid ? "True" : "False"));
        }
        markRampInput(box, valid, Cancel);
    } catch (const VbError& error) {
        reportHandlerError("txtRampParamFrom_Validate", error);
        Cancel = true;
    }
}

void zida_tunecntrl::txtRampParamTo_Validate(bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtRampParamTo_Validate");
    try {
        if (!rampInputCheckApplies(Cancel))
            return;
        const std::string caption = form.get<Label>("lblRampParamName").caption();
        TextBox& box = form.get<TextBox>("txtRampParamTo");
        bool valid = true;
        if (caption == kCollisionEnergyOffset) {
            valid = withinSymmetricLimit(box.text(), kCollisionEnergyOffsetLimitV);
        } else if (caption == kTOFEnergyOffsetGroup) {
            valid = withinSymmetricLimit(box.text(), kTOFEnergyOffsetLimitV);
        } else if (endsWithOffset(caption)) {
            return; // the other groups: the colour stays as it is
        } else {
            valid = rampLimitIsValid(indexOfName(*this, caption), box);
        }
        markRampInput(box, valid, Cancel);
    } catch (const VbError& error) {
        reportHandlerError("txtRampParamTo_Validate", error);
        Cancel = true;
    }
}

// The range a ramp's start and stop must lie in, as the refusal names it:
// the two offsets' own limits, a setpoint's limits in the driver with its
// units and, where its sign follows the polarity, the sign of the polarity;
// empty for the other groups (their members are checked by the ramp server).
std::string zida_tunecntrl::RampStartStopRangeText() {
    const std::string caption = form.get<Label>("lblRampParamName").caption();
    if (caption == kCollisionEnergyOffset || caption == kTOFEnergyOffsetGroup) {
        const double limit = caption == kCollisionEnergyOffset ? kCollisionEnergyOffsetLimitV
                                                               : kTOFEnergyOffsetLimitV;
        return caption + ": " + CStr(-limit) + " to " + CStr(limit) + " V";
    }
    if (endsWithOffset(caption))
        return {};
    const int32_t index = indexOfName(*this, caption);
    IQvlMSSetpoints& setpoints = *setpointInterface();
    double min = 0.0;
    double max = 0.0;
    tuneCheck(setpoints.SetpointMin(index, &min));
    tuneCheck(setpoints.SetpointMax(index, &max));
    Bstr label;
    Bstr units;
    tuneCheck(setpoints.SetpointLabel(index, &label));
    tuneCheck(setpoints.SetpointUnits(index, &units));
    // A driver label names its units in brackets; the others get them here.
    const std::string name = label.str().empty() ? caption : label.str();
    const bool unitsNamed = !name.empty() && name.back() == ')';
    std::string text = name + ": " + CStr(min) + " to " + CStr(max) +
                       (unitsNamed || units.str().empty() ? "" : " " + units.str());
    VARIANT_BOOL toggle = VARIANT_FALSE;
    tuneCheck(setpoints.SetpointPolarityToggle(index, &toggle));
    const bool signed_ = index != SetpointIndexes::eIonFocus &&
                         index != SetpointIndexes::eSlitLeft &&
                         index != SetpointIndexes::eSlitRight;
    if (toggle != VARIANT_FALSE && signed_)
        text += " (its sign follows the polarity)";
    return text;
}

// A ramp limit of a setpoint: ion focus and the slits take either sign (the
// check colours and shows its message itself); the others are checked as a
// value text with the sign rules, without colour or message.
bool zida_tunecntrl::rampLimitIsValid(int32_t SetpointIndex, TextBox& box) {
    namespace sp = SetpointIndexes;
    if (SetpointIndex == sp::eIonFocus || SetpointIndex == sp::eSlitLeft ||
        SetpointIndex == sp::eSlitRight)
        return GetSPInputNoSignIsValidAndColorIfInvalid(SetpointIndex, box, "True");
    return GetSPInputIsValidAndDoNotColorTextboxIfInvalid(SetpointIndex, box.text());
}

void zida_tunecntrl::txtRampParamStep_Validate(bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtRampParamStep_Validate");
    try {
        if (!rampInputCheckApplies(Cancel))
            return;
        const std::string caption = form.get<Label>("lblRampParamName").caption();
        TextBox& box = form.get<TextBox>("txtRampParamStep");
        const std::string text = box.text();
        bool valid = false;
        if (trimBlanks(text).empty()) {
            trace.TR_PRINT("not valid - txtRampParamStep is empty");
        } else if (!IsNumeric(text)) {
            trace.TR_PRINT("txtRampParamStep is non-numeric");
        } else if (const double step = must(CDbl(text)); step == 0) {
            trace.TR_PRINT("not valid - txtRampParamStep = 0");
        } else {
            valid = true;
            if (!isGroupName(caption))
                keepStepAMultipleOfTheResolution(caption, step, box);
        }
        markRampInput(box, valid, Cancel);
        if (!valid)
            showPrompt("Please enter a valid step value.", "", PromptButtons::Ok);
    } catch (const VbError& error) {
        reportHandlerError("txtRampParamStep_Validate", error);
        Cancel = true;
    }
}

// A step below the resolution, or no multiple of it, is shown the rule and
// replaced by the resolution times the whole steps it holds (toward zero);
// it is accepted either way. The multiple test is made in thousandths.
void zida_tunecntrl::keepStepAMultipleOfTheResolution(const std::string& caption, double step,
                                                      TextBox& box) {
    double resolution = 0.0;
    tuneCheck(setpointInterface()->SetpointResolution(indexOfName(*this, caption), &resolution));
    const bool negativeAllowed = tunePreference("Ramper_AllowNegativeStepSize", false) == "Yes";
    const double compared = negativeAllowed && step < 0 ? std::fabs(step) : step;
    const int32_t thousandths = must(CLng(step * 1000.0));
    const int32_t resolutionThousandths = must(CLng(resolution * 1000.0));
    bool multiple = false;
    if (resolutionThousandths == 0) {
        // A resolution finer than the thousandths: the quotient in doubles.
        const double quotient = step / resolution;
        multiple = std::fabs(quotient - roundHalfEven(quotient)) < kMultipleTolerance;
    } else {
        const int32_t quotient =
            must(CLng(static_cast<double>(thousandths) / resolutionThousandths));
        multiple = static_cast<int64_t>(thousandths) ==
                   static_cast<int64_t>(resolutionThousandths) * quotient;
    }
    if (compared < resolution || !multiple) {
        showPrompt("Step must be greater than " + CStr(resolution) + " and a multiple of " +
                       CStr(resolution) + ".",
                   "", PromptButtons::Ok);
        box.setText(CStr(resolution * std::trunc(step / resolution)));
    }
}

void zida_tunecntrl::txtSettlingTime_Validate(bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtSettlingTime_Validate");
    try {
        if (!rampInputCheckApplies(Cancel))
            return;
        TextBox& box = form.get<TextBox>("txtSettlingTime");
        const std::string text = box.text();
        bool valid = false;
        if (!text.empty() && IsNumeric(text)) {
            const double ms = must(CDbl(text));
            valid = ms >= kMinSettlingMs && ms <= kMaxSettlingMs;
        }
        markRampInput(box, valid, Cancel);
    } catch (const VbError& error) {
        reportHandlerError("txtSettlingTime_Validate", error);
        Cancel = true;
    }
}
