// How the panel follows the driver: the dispatcher of the notification
// buffer's deliveries (recognise the location, log a "Notify: ..." line, run
// the updater), the whole-panel refresh in its fixed order, and the small
// updaters of the vacuum buttons, the calibrant bottle, the LC divert valve
// and the ion polarity.
#include "zida_tunecntrl.h"

#include "shell/tuneCalls.h"
#include "shell/tuneText.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t eTuneFileName = 37;
constexpr int32_t eTunePolarity = 119;
constexpr double kAllIndexes = -999.0;

constexpr int32_t kControlStateVenting = 3;
constexpr int32_t kControlStateVented = 4;
constexpr int32_t kControlStatePumpingDown = 5;
constexpr int32_t kRunStateReady = 2;

constexpr const char* kControlStateLocation = "REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]";
constexpr const char* kRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";

// The parts between the separators; none for an empty text.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Element i of a split; a part that is not there is the language's error 9.
const std::string& part(const std::vector<std::string>& parts, size_t i) {
    if (i >= parts.size())
        throw VbError(9, "Subscript out of range");
    return parts[i];
}

std::string upTo(const std::string& text, char end) {
    return text.substr(0, text.find(end));
}

Variant dataAccess(zida_tunecntrl& panel, const char* location) {
    ComPtr<IBrolDataAccess> cda;
    tuneCheck(required(panel.m_Globals).get_ICDA(cda.put()));
    Variant value;
    tuneCheck(required(cda).Get(Bstr(location), 0, &value));
    return value;
}

ComPtr<IMSControl> msControl(zida_tunecntrl& panel) {
    ComPtr<IMSControl> control;
    tuneCheck(required(panel.m_Globals).get_IControl(control.put()));
    required(control);
    return control;
}

} // namespace

// ---- setpoint access and the setpoint log

Variant zida_tunecntrl::readSetpoint(int32_t index) {
    ComPtr<IQvlMSSetpoints> setpoints;
    tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    int32_t ts = 0;
    int32_t ss = 0;
    tuneCheck(required(m_TuneLibFunctions).get_CurrentTimeSegment(&ts));
    tuneCheck(m_TuneLibFunctions->get_CurrentScanSegment(&ss));
    Variant value;
    tuneCheck(required(setpoints).get_SetpointValue(index, ts, ss, &value));
    return value;
}

void zida_tunecntrl::writeSetpoint(int32_t index, const Variant& value) {
    ComPtr<IQvlMSSetpoints> setpoints;
    tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    int32_t ts = 0;
    int32_t ss = 0;
    tuneCheck(required(m_TuneLibFunctions).get_CurrentTimeSegment(&ts));
    tuneCheck(m_TuneLibFunctions->get_CurrentScanSegment(&ss));
    tuneCheck(required(setpoints).put_SetpointValue(index, ts, ss, value));
    // Whatever the box carried is in the driver now.
    m_unwrittenOffsetMoves.erase(index);
}

void zida_tunecntrl::logSetpointLine(const std::string& line) {
    if (m_TuneLibFunctions)
        m_TuneLibFunctions->WriteLineToSetpointLogFile(Bstr(line));
}

// ---- the dispatcher

void zida_tunecntrl::m_DDNotifier_DeviceDriverNotificationOfChange(int32_t,
                                                                   const std::string& location,
                                                                   const std::string&,
                                                                   const Variant& Value) {
    TraceObj trace;
    trace.TR_ENTRY(8, "m_DDNotifier_DeviceDriverNotificationOfChange");
    m_bInDDNotificationHandler = true;
    try {
        ::ViewContext view = ViewContext_Acquisition;
        tuneCheck(msControl(*this)->get_ViewContext(&view));
        if (view != ViewContext_Tune) {
            m_bInDDNotificationHandler = false;
            return;
        }
        m_bUpdatingUIFromDDNotification = true;
        const std::string valueText = tuneValueText(Value);
        trace.TR_PRINT("location = " + location + "; value = " + valueText);
        const std::vector<std::string> parens = split(location, '(');
        const std::vector<std::string> dots = split(location, '.');
        const std::string& head = part(parens, 0);
        auto constant = [this](const char* name) {
            Bstr text;
            tuneCheck(required(m_Globals).GetStringConstant(Bstr(name), &text));
            return text.str();
        };
        auto notify = [&](const std::string& line) {
            trace.TR_PRINT(line);
            logSetpointLine(line);
        };
        auto actualLabel = [this](double index) {
            ComPtr<IQvlMSActuals> actuals;
            tuneCheck(required(m_Globals).get_IActuals(actuals.put()));
            Bstr label;
            tuneCheck(required(actuals).ActualLabel(must(CLng(index)), &label));
            return label.str();
        };

        if (head == constant("QTOFDRV_EVENT_ACTUALS")) {
            const double index = must(CDbl(upTo(part(parens, 1), ')')));
            notify("Notify: Actual[" + CStr(index) + ", " + actualLabel(index) +
                   "] = " + valueText);
            UpdateAllActuals(kAllIndexes, Variant(kAllIndexes));
        }
        if (part(dots, 0) == "REG[ACTUAL]" && m_bProcessNDRActualsUpdates) {
            std::string name = dots.back();
            if (name.rfind("NDR[", 0) == 0)
                name.erase(0, 4);
            if (!name.empty())
                name.pop_back();
            int32_t index = -1;
            tuneCheck(m_Globals->GetIndexForActualFromNDRName(Bstr(name), &index));
            if (index > -1) {
                notify("Notify: Actual[" + CStr(static_cast<double>(index)) + ", " +
                       actualLabel(index) + "] = " + valueText);
                UpdateAllActuals(index, Value);
            }
        }
        if (location == constant("QTOFDRV_EVENT_COEFFICIENTS")) {
            notify("Notify: Updating Calibration Coefficients");
            UpdateCalibrationCoefficients();
        }
        if (head == constant("QTOFDRV_EVENT_LOADTUNEPARAMETERS")) {
            notify("Notify: Tune File Loaded");
            UpdateAllUI();
            form.get<TextBox>("txtTuneFileName").setText(valueText);
            form.get<TextBox>("txtCurrentTuneFile")
                .setText(form.get<TextBox>("txtTuneFileName").text());
        }
        if (location == kControlStateLocation) {
            notify("Notify: Updating Control State");
            UpdateVentAndPumpDownButtonStates(Value);
        }
        if (head == constant("QTOFDRV_EVENT_SAVETUNEPARAMETERS")) {
            notify("Notify: Tune File Saved");
            trace.TR_PRINT("Tune setpoint labels, values, and units saved");
            form.get<TextBox>("txtTuneFileName").setText(valueText);
            form.get<TextBox>("txtCurrentTuneFile")
                .setText(form.get<TextBox>("txtTuneFileName").text());
        }
        if (head == constant("QTOFDRV_EVENT_PARAMETERVALUEFROMINDEX")) {
            const double index = must(CDbl(upTo(part(parens, 1), ',')));
            ComPtr<IQvlMSSetpoints> setpoints;
            tuneCheck(m_Globals->get_ISetpoints(setpoints.put()));
            Bstr label;
            tuneCheck(required(setpoints).SetpointLabel(must(CLng(index)), &label));
            notify("Notify: Setpoint[" + CStr(index) + ", " + label.str() + "] = " + valueText);
            UpdateAllSetpoints(index, Value);
        }
        if (location == "REG[ACTUAL].OBJ[1].NDR[LCSTREAMTOMS]" || location == "LCStreamToMS") {
            notify("Notify: Divert Value[" + valueText + "]");
            UpdateDivertValveGUI(Value);
        }
        if (location == "REG[ACTUAL].OBJ[1].NDR[CALIBRATESOLUTION]" ||
            location == "CalibrateSolution") {
            notify("Notify: CDS[" + valueText + "]");
            UpdateCalibrantDeliverySystemGUI(Value);
        }
        if (location == "REG[ACTUAL].OBJ[1].NDR[NRDYSTATE]")
            notify("Notify: NRdyState[" + valueText + "]");
        if (location == kRunStateLocation) {
            notify("Notify: RunState[" + valueText + "]");
            UpdateCalibrantDeliverySystemGUI();
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
    } catch (const std::bad_alloc&) {
        trace.TR_PRINT("Out of memory\t7");
    }
    m_bUpdatingUIFromDDNotification = false;
    m_bInDDNotificationHandler = false;
}

// ---- the whole-panel refresh

void zida_tunecntrl::UpdateAllUI() {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdateAllUI");
    logSetpointLine("  Updating Entire UI");
    UpdateMSControlState();
    trace.TR_PRINT("Done updating MS Control state");
    UpdateCalibrationCoefficients();
    trace.TR_PRINT("Done updating Co-efficients");
    UpdatePolaritySetpointValueInUI();
    trace.TR_PRINT("Done updating Polarity Setpoint");
    SelectSourceType_Change();
    trace.TR_PRINT("Done updating Source Type Drop-down");
    UpdateAllActuals(kAllIndexes, Variant(kAllIndexes));
    trace.TR_PRINT("Done updating Actuals");
    UpdateAllSetpoints(kAllIndexes);
    trace.TR_PRINT("Done updating Setpoints");
    UpdateInstrumentStateUIFromDriver();
    trace.TR_PRINT("Done updating Instrument State");
    UpdateVentAndPumpDownButtonStates();
    form.get<TextBox>("txtTuneFileName").setText(must(CStr(readSetpoint(eTuneFileName))));
    form.get<TextBox>("txtCurrentTuneFile").setText(form.get<TextBox>("txtTuneFileName").text());
    ValidateAndStoreQuadAMUInput();
    logSetpointLine("  Done updating Entire UI");
}

void zida_tunecntrl::UpdateMSControlState() {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdateMSControlState");
    UpdateCalibrantDeliverySystemGUI();
    UpdateDivertValveGUI();
}

void zida_tunecntrl::UpdateVentAndPumpDownButtonStates(const std::optional<Variant>& given) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateVentAndPumpDownButtonStates");
    const Variant value = given ? *given : dataAccess(*this, kControlStateLocation);
    const int32_t state = must(CLng(value));
    trace.TR_PRINT("ControlState just changed to " + tuneValueText(value));
    const bool busy = state == kControlStateVenting || state == kControlStatePumpingDown;
    trace.TR_PRINT(busy ? "Disabling Vent button" : "Enabling Vent button");
    setEnabledUnlessLocked(form.get<CommandButton>("cmdVent"), !busy);
    if (state == kControlStateVented) {
        trace.TR_PRINT("Enabling PumpDown button");
        setEnabledUnlessLocked(form.get<CommandButton>("cmdPumpDown"), true);
    } else {
        form.get<CommandButton>("cmdPumpDown").setEnabled(false);
        trace.TR_PRINT("Disabling PumpDown button");
    }
}

void zida_tunecntrl::UpdateCalibrantDeliverySystemGUI(const std::optional<Variant>& given) {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdateCalibrantDeliverySystemGUI");
    // Quiet on every error: no message, no trace, nothing passed on.
    try {
        int16_t selection = 0;
        if (!given) {
            trace.TR_PRINT("using MS Control state value");
            ::ACQ_CalibrateSolution solution = Calibrate_None;
            tuneCheck(msControl(*this)->get_CalibrateSolution(&solution));
            selection = must(CInt(static_cast<double>(solution)));
        } else {
            trace.TR_PRINT("using actual value");
            selection = must(CInt(*given));
        }
        trace.TR_PRINT("Calibrant selection = " + std::to_string(selection));
        OptionGroup& bottles = form.getOptionGroup("optCalibSelection");
        if (selection >= 0 && selection <= 2)
            bottles.option(selection).setValue(true);
        else
            trace.TR_PRINT("Received bad CDS state value for GUI update");
        const bool ready = must(CLng(dataAccess(*this, kRunStateLocation))) == kRunStateReady;
        if (!ready)
            bottles.option(0).setValue(true);
        for (int i = 0; i < bottles.count(); ++i)
            setEnabledUnlessLocked(bottles.option(i), ready);
    } catch (const VbError&) {
    } catch (const std::bad_alloc&) {
    }
}

bool zida_tunecntrl::UpdateDivertValveGUI(const std::optional<Variant>& given) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateDivertValveGUI");
    bool toMS = false;
    if (!given) {
        trace.TR_PRINT("using MS Control state value");
        int32_t stream = 0;
        tuneCheck(msControl(*this)->get_LCStreamToMS(&stream));
        toMS = stream != 0;
    } else {
        trace.TR_PRINT("using actual value");
        toMS = must(CBool(*given));
    }
    trace.TR_PRINT(std::string("DivertValve selection = ") + (toMS ? "True" : "False"));
    OptionGroup& valve = form.getOptionGroup("optDivertValveValue");
    if (toMS) {
        trace.TR_PRINT("about to set divertValve position to MS");
        valve.option(1).setValue(true);
    } else {
        trace.TR_PRINT("about to set divertValve position to Waste");
        valve.option(0).setValue(true);
    }
    return toMS;
}

void zida_tunecntrl::UpdatePolaritySetpointValueInUI() {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdatePolaritySetpointValueInUI");
    const int16_t polarity = must(CInt(readSetpoint(eTunePolarity)));
    trace.TR_PRINT("Update UI Polarity to " + std::to_string(polarity));
    form.getOptionGroup("optIonPolarity").option(polarity != 0 ? 1 : 0).setValue(true);
}
