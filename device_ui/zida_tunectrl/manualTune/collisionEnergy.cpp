// The collision energy box: the common check of its setpoint, then the ion
// path in front of the collision cell shifted by the signed energy, each sum
// checked against its own setpoint. A shifted voltage out of range only marks
// the box; the entry is not refused. Without the ion funnel the fragmentor
// box is first pulled to within 365 V of the skimmer box. Values are the
// boxes' texts, never the driver's.
#include "zida_tunecntrl.h"

#include "manualTune/setpointFieldFamilies.h"
#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

// The largest fragmentor-to-skimmer distance left alone, in volts.
constexpr double kFragmentorSpreadV = 365.0;

struct ShiftedVoltage {
    const char* box;
    int32_t setpoint;
    bool onlyWithoutIonFunnel;
};

// In the order they are tested.
constexpr ShiftedVoltage kShifted[] = {
    {"txtOptics1Value(0)", 101, false}, // Fragmentor
    {"txtOptics1Value(1)", 102, true},  // Skimmer
    {"txtOptics1Value(3)", 51, false},  // OCT DC1
    {"txtOptics1Value(4)", 77, false},  // Lens1
    {"txtOptics1Value(5)", 70, false},  // Lens2DC
    {"txtMS1Value(2)", 82, false},      // Quad DC
    {"txtMS1Value(3)", 53, false},      // PostFilter
    {"txtCellValue(4)", 86, false},     // Cell Entrance
};

} // namespace

void zida_tunecntrl::txtCollisionEnergy_Validate(bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtCollisionEnergy_Validate");
    try {
        if (skipSetpointValidation()) {
            Cancel = false;
            return;
        }
        TextBox& box = form.get<TextBox>("txtCollisionEnergy");
        trace.TR_PRINT("txtCollisionEnergy = " + box.text());
        Cancel = !GetSPInputIsValidAndColorTextboxIfInvalid(kCollisionEnergySetpoint, box, "True");
        if (Cancel)
            return;
        box.setBackColor(NewCollisionEnergyIsValid() ? kColorWindow : kColorInvalid);
    } catch (const VbError& error) {
        reportHandlerError("txtCollisionEnergy_Validate", error);
        Cancel = true;
    }
}

bool zida_tunecntrl::NewCollisionEnergyIsValid() {
    TraceObj trace;
    trace.TR_ENTRY(9, "NewCollisionEnergyIsValid");
    const bool ionFunnel = configurationHasIonFunnel();
    if (!ionFunnel) {
        TextBox& fragmentor = form.get<TextBox>("txtOptics1Value(0)");
        const double f = must(CDbl(fragmentor.text()));
        const double s = must(CDbl(form.get<TextBox>("txtOptics1Value(1)").text()));
        if (f > s + kFragmentorSpreadV)
            fragmentor.setText(CStr(s + kFragmentorSpreadV));
        else if (f < s - kFragmentorSpreadV)
            fragmentor.setText(CStr(s - kFragmentorSpreadV));
    }
    double energy = must(CDbl(form.get<TextBox>("txtCollisionEnergy").text()));
    if (!form.get<OptionButton>("optIonPolarity(0)").value())
        energy = -energy;
    bool valid = true;
    for (const ShiftedVoltage& shifted : kShifted) {
        if (shifted.onlyWithoutIonFunnel && ionFunnel)
            continue;
        const double voltage = must(CDbl(form.get<TextBox>(shifted.box).text()));
        // Every test runs, also after one has failed.
        valid = GetSPInputIsValidAndDoNotColorTextboxIfInvalid(shifted.setpoint,
                                                               CStr(energy + voltage)) &&
                valid;
    }
    return valid;
}

void zida_tunecntrl::txtCollisionEnergy_KeyUp(int16_t KeyCode, int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtCollisionEnergy_KeyUp");
    try {
        bool entered = false;
        tuneCheck(required(m_Globals).bUserTypedSomethingAndPressedEnter(
            KeyCode, Bstr(form.get<TextBox>("txtCollisionEnergy").text()), &entered));
        if (!entered)
            return;
        bool cancel = false;
        txtCollisionEnergy_Validate(cancel);
        if (!cancel)
            cmdApply_Click();
    } catch (const VbError& error) {
        reportHandlerError("txtCollisionEnergy_KeyUp", error);
    }
}

void zida_tunecntrl::txtCollisionEnergy_MouseDown(int16_t, int16_t, float, float) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtCollisionEnergy_MouseDown");
    try {
        UpdateGUIRampParameterValues(kCollisionEnergySetpoint);
    } catch (const VbError& error) {
        reportHandlerError("txtCollisionEnergy_MouseDown", error);
    }
}
