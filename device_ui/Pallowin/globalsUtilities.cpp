// The instrument globals object: sheath gas limits, the instrument fault
// checks, actual names and formatted actuals, the clock text for log lines,
// the key tests of text boxes, rounding to a multiple and the pressure
// conversions.
#include <chrono>

#include "clsTOFGlobals.h"
#include "tofGlobalsRules.h"
#include "tofGlobalsSupport.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneTime.h"

namespace {

constexpr const char* kControlStateLocation = "REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]";
constexpr const char* kRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";
// The driver's run state while it has no link to the instrument.
constexpr int32_t kRunStateOffline = 4;
constexpr const char* kLinkLostText = "The link to the instrument is lost.";
constexpr int16_t kEnterKey = 13;
constexpr int32_t kInstrumentFaultDetected = RampStatusEnum::InstrumentFaultDetected;

} // namespace

HRESULT clsTOFGlobals::AdjustSheathGasFlowIfNecessary(double SheathGasTemperature,
                                                      double SheathGasFlow, double* flow) {
    return vbAnswer(flow, [&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "AdjustSheathGasFlowIfNecessary");
        return tofGlobalsRules::sheathGasFlowAdjustment(SheathGasTemperature, SheathGasFlow);
    });
}

HRESULT clsTOFGlobals::AdjustSheathGasTemperatureIfNecessary(double SheathGasFlow,
                                                             double SheathGasTemperature,
                                                             double* temperature) {
    return vbAnswer(temperature, [&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "AdjustSheathGasTemperatureIfNecessary");
        return tofGlobalsRules::sheathGasTemperatureAdjustment(SheathGasFlow, SheathGasTemperature);
    });
}

// The control state as text without blanks, read as a number (an empty
// answer or a text that is no number raises).
int32_t clsTOFGlobals::controlState() {
    Variant value;
    vbCheck(required(ICDA_).Get(Bstr(kControlStateLocation), 0, &value));
    std::string text = vbValue(CStr(value));
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    return vbValue(CLng(std::string_view(text)));
}

// The driver offline (its link to the instrument lost): a tune cannot go on
// any more than with a fault, and is ended the same way.
bool clsTOFGlobals::linkToInstrumentLost() {
    Variant value;
    vbCheck(required(ICDA_).Get(Bstr(kRunStateLocation), 0, &value));
    const VbResult<int32_t> state = CLng(value);
    return state && state.value() == kRunStateOffline;
}

bool clsTOFGlobals::instrumentHasFaulted() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InstrumentHasFaulted");
    if (controlState() == ControlStates_Faulting) {
        trace.TR_PRINT("INSTRUMENT FAULT DETECTED");
        return true;
    }
    if (linkToInstrumentLost()) {
        trace.TR_PRINT("INSTRUMENT LINK LOST");
        return true;
    }
    return false;
}

void clsTOFGlobals::throwErrorIfInstrumentFaultIsActive() {
    TraceObj trace;
    trace.TR_ENTRY(9, "CheckForActiveInstrumentFault");
    if (controlState() == ControlStates_Faulting) {
        trace.TR_PRINT("INSTRUMENT FAULT DETECTED");
        throw VbError(kInstrumentFaultDetected, "Instrument fault active");
    }
    if (linkToInstrumentLost()) {
        trace.TR_PRINT("INSTRUMENT LINK LOST");
        throw VbError(kInstrumentFaultDetected, kLinkLostText);
    }
}

HRESULT clsTOFGlobals::ThrowErrorIfInstrumentFaultIsActive() {
    return vbCall([&] { throwErrorIfInstrumentFaultIsActive(); });
}

HRESULT clsTOFGlobals::InstrumentHasFaulted(bool* faulted) {
    return vbAnswer(faulted, [&] { return instrumentHasFaulted(); });
}

HRESULT clsTOFGlobals::GetIndexForActualFromNDRName(const Bstr& NDRName, int32_t* index) {
    return vbAnswer(index, [&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetInternalNameForActualFromNDRName");
        return tofGlobalsRules::actualIndexForNDRName(NDRName.str());
    });
}

HRESULT clsTOFGlobals::GetFormattedActual(int16_t paramIdx, Bstr* text) {
    return vbAnswer(text, [&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetFormattedActual");
        Variant value;
        vbCheck(required(IActuals_).ActualValue(paramIdx, &value));
        Bstr format;
        vbCheck(IActuals_->ActualFormat(paramIdx, &format));
        return Bstr(vbValue(Format(value, format.str())));
    });
}

HRESULT clsTOFGlobals::TimeWithMillisecond(Bstr* text) {
    if (!text)
        return E_POINTER;
    // Hour, minute and second of the local clock; the milliseconds of the system time.
    const TuneLocalTime now = tuneLocalTime();
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const int milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    *text =
        Bstr(tofGlobalsRules::timeWithMillisecond(now.hour, now.minute, now.second, milliseconds));
    return S_OK;
}

HRESULT clsTOFGlobals::bUserPressedEnter(int16_t KeyCode, bool* pressed) {
    return vbAnswer(pressed, [&] {
        TraceObj trace;
        trace.TR_ENTRY(1, "bUserPressedEnter");
        if (KeyCode != kEnterKey)
            return false;
        trace.TR_PRINT("User pressed enter");
        return true;
    });
}

HRESULT clsTOFGlobals::bUserTypedSomethingAndPressedEnter(int16_t KeyCode, const Bstr& strTextInBox,
                                                          bool* entered) {
    return vbAnswer(entered, [&] {
        TraceObj trace;
        trace.TR_ENTRY(1, "bUserTypedSomethingAndPressedEnter");
        bool pressed = false;
        vbCheck(bUserPressedEnter(KeyCode, &pressed));
        if (!pressed)
            return false;
        trace.TR_PRINT("UserPressedEnter");
        if (strTextInBox.empty())
            return false;
        trace.TR_PRINT("User entered value and pressed return");
        return true;
    });
}

HRESULT clsTOFGlobals::RoundToValue(double nValue, double nCeiling, bool roundUp, double* rounded) {
    return vbAnswer(rounded,
                    [&] { return tofGlobalsRules::roundToValue(nValue, nCeiling, roundUp); });
}

HRESULT clsTOFGlobals::ConvertpsigTokPa(double psigValue, double* kPa) {
    return vbAnswer(kPa, [&] { return tofGlobalsRules::psigToKPa(psigValue); });
}

HRESULT clsTOFGlobals::ConverttorrTombar(double torrValue, double* mbar) {
    return vbAnswer(mbar, [&] { return tofGlobalsRules::torrToMbar(torrValue); });
}
