// The quadrupole array's own rules: the width and mass calibration boxes
// checked against the element of the selected peak width, the profile
// window against its limits in the tune parameters file (never keeping the
// focus), and the array's KeyUp, which after every key refreshes the profile
// step size from a numeric window.
#include "zida_tunecntrl.h"

#include "manualTune/setpointFieldFamilies.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {
constexpr int16_t kProfileWindowElement = 11;
constexpr const char* kWindowMessageLineBreak = "\r\n";
} // namespace

bool zida_tunecntrl::validatePeakWidthElement(int32_t SetpointIndex, TextBox& box) {
    const int16_t element =
        static_cast<int16_t>(form.get<ComboBox>("cmbSelectPeakWidth").listIndex());
    const bool valid = InputSPArrayIsValid(SetpointIndex, box.text(), element);
    ColorTextboxAndShowRangeIfInvalid(box, SetpointIndex, valid);
    return valid;
}

double zida_tunecntrl::profileWindowLimit(const char* name) {
    double value = 0.0;
    tuneCheck(
        required(m_TuneParams).GetManualTuneValue(Bstr("SetpointUI"), Bstr(name), false, &value));
    return value;
}

void zida_tunecntrl::validateProfileWindow(TextBox& box) {
    const std::string text = box.text();
    const bool number = !text.empty() && IsNumeric(text);
    double window = 0.0;
    bool valid = false;
    if (number) {
        window = must(CDbl(text));
        valid = window >= profileWindowLimit("QuadProfileWindow_Min") &&
                window <= profileWindowLimit("QuadProfileWindow_Max");
    }
    if (valid) {
        box.setBackColor(kColorWindow);
        return;
    }
    box.setBackColor(kColorInvalid);
    // A window that is merely too narrow is marked without a message.
    if (number && window > 0 && window < profileWindowLimit("QuadProfileWindow_Min"))
        return;
    showPrompt("Invalid input for Quad Profile Window." + std::string(kWindowMessageLineBreak) +
                   "Full valid setpoint range (both polarities) is " +
                   CStr(profileWindowLimit("QuadProfileWindow_Min")) + " to " +
                   CStr(profileWindowLimit("QuadProfileWindow_Max")) + ".",
               "", PromptButtons::Ok);
}

void zida_tunecntrl::txtMS1Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtMS1Value_KeyUp");
    try {
        bool enter = false;
        tuneCheck(required(m_Globals).bUserPressedEnter(KeyCode, &enter));
        bool cancel = false;
        if (enter && Index != kProfileWindowElement) {
            txtMS1Value_Validate(Index, cancel);
            if (!cancel)
                cmdApply_Click();
        }
        // Every key keeps the step size in line with a numeric window; a
        // refused Enter above holds the refresh back.
        if (IsNumeric(form.get<TextBox>("txtMS1Value(11)").text())) {
            txtMS1Value_Validate(kProfileWindowElement, cancel);
            if (!cancel)
                UpdateProfileStepSize();
        }
    } catch (const VbError& error) {
        reportHandlerError("txtMS1Value_KeyUp", error);
    }
}
