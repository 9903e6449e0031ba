// Direct commands of the left pane and the Vacuum frame: Vent and Pump Down
// (the request, then a wait for the driver to report venting or pumping
// down), the calibrant bottle, the divert valve and "Disable CDS". Clicks the
// notification dispatcher causes write nothing.
//
// Vent and Pump Down disable both buttons before they send their request,
// so a second click cannot send a second request or nest a second wait; a
// refused request hands the buttons back to the control-state updater; a
// vent already vented or a pump-down already over when the driver is first
// asked ends the wait as the state it starts would; the wait ends after BRANNOCK_VENT_WAIT_S seconds of the tune clock (default 30)
// with a box, and the updater decides the buttons.
#include "zida_tunecntrl.h"

#include <algorithm>
#include <cstdlib>

#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {
constexpr uint32_t kVacuumPollMs = 500;
constexpr double kDefaultVacuumWaitSeconds = 30.0;
constexpr const char* kVacuumWaitSetting = "BRANNOCK_VENT_WAIT_S";
constexpr const char* kVacuumCrLf = "\r\n";

// BRANNOCK_VENT_WAIT_S, when it is a number above 0; else the default.
double vacuumWaitSeconds() {
    const char* text = std::getenv(kVacuumWaitSetting);
    if (!text || !IsNumeric(std::string_view(text)))
        return kDefaultVacuumWaitSeconds;
    const VbResult<double> seconds = CDbl(std::string_view(text));
    return seconds && seconds.value() > 0.0 ? seconds.value() : kDefaultVacuumWaitSeconds;
}

ComPtr<IMSControl> controlOrNull(zida_tunecntrl& panel) {
    ComPtr<IMSControl> control;
    tuneCheck(required(panel.m_Globals).get_IControl(control.put()));
    return control;
}
} // namespace

void zida_tunecntrl::requestVacuumState(int32_t request, std::initializer_list<int32_t> awaited,
                                        const std::string& waitTrace) {
    TraceObj trace;
    trace.TR_ENTRY(9, "requestVacuumState");
    const ComPtr<IMSControl> control = controlOrNull(*this);
    CommandButton& vent = form.get<CommandButton>("cmdVent");
    CommandButton& pumpDown = form.get<CommandButton>("cmdPumpDown");
    vent.setEnabled(false);
    pumpDown.setEnabled(false);
    struct Pending {
        bool& flag;
        explicit Pending(bool& f) : flag(f) { flag = true; }
        ~Pending() { flag = false; }
    } pending(m_bVacuumRequestPending);
    // The updater decides the buttons from the driver's state; its own
    // failure leaves them as they are.
    auto handBack = [this] {
        try {
            UpdateVentAndPumpDownButtonStates();
        } catch (const VbError&) {
        }
    };
    const HRESULT hr = control->put_ControlState(static_cast<MSControlStates>(request));
    if (FAILED(hr)) {
        handBack();
        tuneCheck(hr);
    }
    const uint64_t limitMs = static_cast<uint64_t>(vacuumWaitSeconds() * 1000.0);
    const uint64_t start = tuneMilliseconds();
    for (;;) {
        MSControlStates state = ControlStates_Undetermined;
        tuneCheck(control->get_ControlState(&state));
        if (std::find(awaited.begin(), awaited.end(), state) != awaited.end())
            return;
        if (tuneMilliseconds() - start >= limitMs) {
            trace.TR_PRINT("No control state " + std::to_string(*awaited.begin()) + " after " +
                           CStr(vacuumWaitSeconds()) + " s; last state " +
                           std::to_string(static_cast<int32_t>(state)));
            handBack();
            showPrompt("The instrument did not report the requested vacuum state in time.",
                       instrumentType() + " Tune", PromptButtons::Ok, PromptIcon::Warning);
            return;
        }
        tunePumpMessageQueue();
        trace.TR_PRINT(waitTrace);
        tunePause(kVacuumPollMs);
    }
}

void zida_tunecntrl::cmdPumpDown_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdPumpDown_Click");
    if (m_bVacuumRequestPending) {
        trace.TR_PRINT("A vacuum request is waiting; the click is passed over");
        return;
    }
    try {
        UpdateAllActuals(-999, Variant(int16_t(-999)));
        if (!controlOrNull(*this)) {
            showPrompt("Error in cmdPumpDown_Click: m_Globals.IControl is Nothing", "",
                       PromptButtons::Ok);
            return;
        }
        // A pump-down that finished before the first poll counts as begun.
        requestVacuumState(ControlStates_PumpDown,
                           {ControlStates_PumpingDown, ControlStates_StandingBy},
                           "Waiting for pump down to begin");
    } catch (const VbError& error) {
        const std::string text = "Error[" + std::to_string(error.number()) +
                                 "]: " + error.description() + " in cmdPumpDown_Click";
        trace.TR_PRINT(text);
        showPrompt(text, instrumentType() + " Tune", PromptButtons::Ok, PromptIcon::Warning);
    }
}

void zida_tunecntrl::cmdVent_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdVent_Click");
    if (m_bVacuumRequestPending) {
        trace.TR_PRINT("A vacuum request is waiting; the click is passed over");
        return;
    }
    // The read-backs' traces report their errors as the rest of the handler does.
    try {
        const std::pair<const char*, int16_t> readbacks[] = {
            {"Formatted RoughVac = ", 4},    {"Formatted HiVac = ", 38},
            {"Formatted Turbo1 Spd = ", 9},  {"Formatted Turbo2 Spd = ", 10},
            {"Formatted Turbo1 Pwr = ", 12}, {"Formatted Turbo2 Pwr = ", 13}};
        for (const auto& [label, actual] : readbacks) {
            Bstr text;
            tuneCheck(required(m_Globals).GetFormattedActual(actual, &text));
            trace.TR_PRINT(label + text.str());
        }
        const PromptAnswer answer = showPrompt(
            std::string("ONCE THE VENT CYCLE HAS STARTED, THE VENT CYCLE MUST COMPLETE BEFORE THE "
                        "INSTRUMENT CAN BE PUMPED DOWN AGAIN!") +
                kVacuumCrLf +
                "Once vented, the instrument must be powered off and unplugged before servicing." +
                kVacuumCrLf + "Do you wish to proceed with venting?",
            instrumentType() + " Vent WARNING", PromptButtons::YesNo, PromptIcon::Warning);
        if (answer != PromptAnswer::Yes) {
            trace.TR_PRINT("User Selected not to Vent System");
            return;
        }
        if (!controlOrNull(*this)) {
            showPrompt("Error in cmdVent_Click: m_Globals.IControl is Nothing", "",
                       PromptButtons::Ok);
            return;
        }
        // A vent that finished before the first poll counts as begun.
        requestVacuumState(ControlStates_Vent, {ControlStates_Venting, ControlStates_Vented},
                           "Waiting for venting to begin");
    } catch (const VbError& error) {
        const std::string text = "Error[" + std::to_string(error.number()) +
                                 "]: " + error.description() + " in cmdVent_Click";
        trace.TR_PRINT(text);
        showPrompt(text, instrumentType() + " Tune", PromptButtons::Ok, PromptIcon::Warning);
    }
}

void zida_tunecntrl::optCalibSelection_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(1, "optCalibSelection_Click");
    if (m_bInDDNotificationHandler)
        return;
    // Silent on every error.
    try {
        switch (index) {
        case 0:
        case 1: {
            const char* name = index == 0 ? "None" : "A";
            trace.TR_PRINT(std::string("Setting Calibrant Selection to ") + name);
            tuneCheck(required(controlOrNull(*this))
                          .put_CalibrateSolution(index == 0 ? Calibrate_None : Calibrate_A));
            trace.TR_PRINT(std::string("Just set Calibrant Selection to ") + name);
            break;
        }
        case 2:
            trace.TR_PRINT("Just got notice of driver or user changing Calibrant selection to "
                           "Bottle B");
            SetCDSState(Calibrate_B, false);
            break;
        default:
            break;
        }
    } catch (const VbError&) {
    }
}

void zida_tunecntrl::optDivertValveValue_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optDivertValveValue_Click");
    if (m_bInDDNotificationHandler)
        return;
    try {
        if (index == 1) {
            // Bottle B and the MS position are never selected together.
            OptionGroup& bottles = form.getOptionGroup("optCalibSelection");
            if (bottles.option(2).value())
                bottles.select(0);
            trace.TR_PRINT("about to set LCStreamToMS = True");
            tuneCheck(required(controlOrNull(*this)).put_LCStreamToMS(-1));
        } else if (index == 0) {
            trace.TR_PRINT("about to set LCStreamToMS = False");
            int32_t ts = 0;
            int32_t ss = 0;
            tuneCheck(required(m_TuneLibFunctions).get_CurrentTimeSegment(&ts));
            tuneCheck(m_TuneLibFunctions->get_CurrentScanSegment(&ss));
            trace.TR_PRINT("m_TuneLibFunctions.CurrentTimeSegment, "
                           "m_TuneLibFunctions.CurrentScanSegment = " +
                           std::to_string(ts) + ", " + std::to_string(ss));
            tuneCheck(required(controlOrNull(*this)).put_LCStreamToMS(0));
        }
    } catch (const VbError&) {
    }
}

void zida_tunecntrl::chkIgnoreCalibB_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "chkIgnoreCalibB_Click");
    try {
        const CheckValue value = form.get<CheckBox>("chkIgnoreCalibB").value();
        if (value == CheckValue::Grayed)
            return;
        const bool disable = value == CheckValue::Checked;
        OptionGroup& bottles = form.getOptionGroup("optCalibSelection");
        if (disable && bottles.option(2).value())
            bottles.select(0);
        for (Control* control : {static_cast<Control*>(&bottles.option(2)),
                                 &form.get<Control>("chkCDSToNoneAfterAutotune"),
                                 &form.get<Control>("chkEnableCalibBInAcq")})
            setEnabledUnlessLocked(*control, !disable);
    } catch (const VbError& error) {
        reportHandlerError("chkIgnoreCalibB_Click", error);
    }
}
