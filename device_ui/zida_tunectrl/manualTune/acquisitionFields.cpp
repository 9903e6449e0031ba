// The "TOF" sub-tab's acquisition boxes (txtAdvancedMS2Value): the rate in
// spectra a second and the time in milliseconds a spectrum, linked to each
// other and to the transients a spectrum, and the tune mass range. Their
// limits are worked out at every check from the driver's limits of the
// transients setpoint of the current sampling rate; a refused box turns red
// without a message and keeps the focus. Accepted rates and times change the
// linked boxes only; WriteNumTransientsToDD (Apply) writes the transients and
// the rate. Rounding takes halves to the even neighbour.
#include "zida_tunecntrl.h"

#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t kTuneMinRange = 112;
constexpr int32_t kTuneAcquisitionRate = 172;
constexpr int32_t kTunePolaritySwitch = 162;
constexpr int32_t kPolaritySwitchingWithScanSegments =
    9; // MSOption_PolaritySwitchingWithScanSegments
constexpr int16_t kTransientsElement = 0;
constexpr int16_t kMinRangeElement = 2;
constexpr int16_t kMaxRangeElement = 3;
constexpr int16_t kRateElement = 6;
constexpr int16_t kTimeElement = 7;
constexpr int16_t kAcquisitionElements[] = {0, 1, 2, 3, 6, 7};
constexpr double kMinimumMassSpan = 100.0;

std::string acquisitionBox(int16_t element) {
    return "txtAdvancedMS2Value(" + std::to_string(element) + ")";
}

// The language's division: a zero divisor is its error 11.
double divided(double dividend, double divisor) {
    if (divisor == 0.0)
        throw VbError::fromNumber(11);
    return dividend / divisor;
}

std::string pair(double a, double b) {
    return CStr(a) + ", " + CStr(b);
}

} // namespace

void zida_tunecntrl::connectAcquisitionFieldHandlers() {
    for (const int16_t element : kAcquisitionElements) {
        TextBox& box = form.get<TextBox>(acquisitionBox(element));
        box.Validate.connect(
            [this, element](bool& cancel) { txtAdvancedMS2Value_Validate(element, cancel); });
        box.KeyUp.connect([this, element](const KeyEventArgs& key) {
            txtAdvancedMS2Value_KeyUp(element, static_cast<int16_t>(key.keyCode),
                                      static_cast<int16_t>(key.shift));
        });
    }
}

void zida_tunecntrl::txtAdvancedMS2Value_Validate(int16_t Index, bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtAdvancedMS2Value_Validate");
    try {
        if (skipSetpointValidation()) {
            Cancel = false;
            return;
        }
        const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
        int32_t transientsSetpoint = 0;
        tuneCheck(required(m_TuneLibFunctions)
                      .GetNumTransTuneSPForCurrentSamplingRate(&transientsSetpoint));
        double dMinTrans = 0.0;
        double dMaxTrans = 0.0;
        tuneCheck(setpoints->SetpointMin(transientsSetpoint, &dMinTrans));
        tuneCheck(setpoints->SetpointMax(transientsSetpoint, &dMaxTrans));
        trace.TR_PRINT("dMinTrans, dMaxTrans = " + pair(dMinTrans, dMaxTrans));
        // The most transients give the lowest rate.
        double dMinRate = 0.0;
        double dMaxRate = 0.0;
        tuneCheck(required(m_Globals).CalcScanRateBasedOnNumTransients(dMaxTrans, &dMinRate));
        tuneCheck(m_Globals->CalcScanRateBasedOnNumTransients(dMinTrans, &dMaxRate));
        trace.TR_PRINT("dMinRate, dMaxRate = " + pair(dMinRate, dMaxRate));
        const double dMinTime = divided(1000.0, dMaxRate);
        const double dMaxTime = divided(1000.0, dMinRate);
        trace.TR_PRINT("dMinTime, dMaxTime = " + pair(dMinTime, dMaxTime));

        TextBox& box = form.get<TextBox>(acquisitionBox(Index));
        const auto mark = [&](bool valid) {
            box.setBackColor(valid ? kColorWindow : kColorInvalid);
            if (!valid)
                Cancel = true;
        };
        const auto numberIn = [](const std::string& text, double low, double high) {
            if (text.empty() || !IsNumeric(text))
                return false;
            const double value = must(CDbl(text));
            return value != 0.0 && value >= low && value <= high;
        };
        TextBox& transients = form.get<TextBox>(acquisitionBox(kTransientsElement));
        switch (Index) {
        case kMinRangeElement:
            mark(InputMinRange_IsValid(kTuneMinRange, box.text(),
                                       form.get<TextBox>(acquisitionBox(kMaxRangeElement)).text()));
            break;
        case kMaxRangeElement:
            mark(InputMaxRange_IsValid(box.text(),
                                       form.get<TextBox>(acquisitionBox(kMinRangeElement)).text()));
            break;
        case kRateElement: {
            if (!numberIn(box.text(), dMinRate, dMaxRate)) {
                mark(false);
                break;
            }
            mark(true);
            const double rate = must(CDbl(box.text()));
            const std::string time = CStr(must(Round(divided(1.0, rate) * 1000.0, 1)));
            form.get<TextBox>(acquisitionBox(kTimeElement)).setText(time);
            trace.TR_PRINT("NumTrans::AcqRate_Validate().Putting " + time +
                           " in the AcqTime Textbox");
            double count = 0.0;
            tuneCheck(m_Globals->CalcNumTransientsForScanRate(rate, &count));
            const std::string text = CStr(must(Round(count, 0)));
            transients.setText(text);
            trace.TR_PRINT("NumTrans::AcqRate_Validate().Putting " + text +
                           " in the NumTrans Textbox");
            break;
        }
        case kTimeElement: {
            if (!numberIn(box.text(), dMinTime, dMaxTime)) {
                mark(false);
                break;
            }
            mark(true);
            const double rate = divided(1.0, must(CDbl(box.text())) / 1000.0);
            form.get<TextBox>(acquisitionBox(kRateElement)).setText(CStr(must(Round(rate, 2))));
            double count = 0.0;
            tuneCheck(m_Globals->CalcNumTransientsForScanRate(rate, &count));
            transients.setText(CStr(must(Round(count, 0))));
            break;
        }
        default:
            break;
        }
    } catch (const VbError& error) {
        reportHandlerError("txtAdvancedMS2Value_Validate", error);
        Cancel = true;
    }
}

void zida_tunecntrl::txtAdvancedMS2Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtAdvancedMS2Value_KeyUp");
    try {
        bool enter = false;
        tuneCheck(required(m_Globals).bUserPressedEnter(KeyCode, &enter));
        if (!enter)
            return;
        bool cancel = false;
        txtAdvancedMS2Value_Validate(Index, cancel);
        if (!cancel)
            cmdApply_Click();
    } catch (const VbError& error) {
        reportHandlerError("txtAdvancedMS2Value_KeyUp", error);
    }
}

void zida_tunecntrl::WriteNumTransientsToDD() {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteNumTransientsToDD");
    try {
        const std::string transients = form.get<TextBox>(acquisitionBox(kTransientsElement)).text();
        trace.TR_PRINT("NumTrans::WriteNumTransientsToDD.Writing calculated NumTrans to DD: " +
                       transients);
        int32_t transientsSetpoint = 0;
        tuneCheck(required(m_TuneLibFunctions)
                      .GetNumTransTuneSPForCurrentSamplingRate(&transientsSetpoint));
        writeSetpoint(transientsSetpoint, Variant(must(CDbl(transients))));
        const double rate =
            must(Round(must(CDbl(form.get<TextBox>(acquisitionBox(kRateElement)).text())), 2));
        trace.TR_PRINT("NumTrans::WriteNumTransientsToDD.Writing calculated AcqRate to DD: " +
                       CStr(rate));
        writeSetpoint(kTuneAcquisitionRate, Variant(rate));
        trace.TR_PRINT("NumTrans::WriteNumTransientsToDD.Wrote calculated NumTrans to DD: " +
                       transients);
    } catch (const VbError& error) {
        trace.TR_PRINT(instrumentType() + " UI Error - " + error.description() + "\t" +
                       std::to_string(error.number()));
        throw VbError(error.number(), error.description());
    }
}

bool zida_tunecntrl::InputMinRange_IsValid(int32_t SetpointIndex, const std::string& minText,
                                           const std::string& maxText) {
    TraceObj trace;
    trace.TR_ENTRY(9, "InputMinRange_IsValid");
    try {
        double dMinMassLimit = 0.0;
        tuneCheck(setpointInterface()->SetpointMin(SetpointIndex, &dMinMassLimit));
        double dMaxMassLimit = 0.0;
        tuneCheck(required(m_TuneLibFunctions).GetMaxMassForCurrentMassRange(&dMaxMassLimit));
        if (minText.empty()) {
            trace.TR_PRINT("Invalid, exit - input is empty");
            return false;
        }
        if (!IsNumeric(minText)) {
            trace.TR_PRINT("Invalid, exit - not a number");
            return false;
        }
        if (maxText.empty() || !IsNumeric(maxText))
            return true;
        const double dMinRange = must(CDbl(minText));
        if (dMinRange >= dMinMassLimit && dMinRange < dMaxMassLimit)
            return true;
        trace.TR_PRINT("Invalid, exit - dMinRange < dMinMassLimit");
        trace.TR_PRINT("dMinRange, dMinMassLimit, dMaxMassLimit = " + CStr(dMinRange) + ", " +
                       CStr(dMinMassLimit) + ", " + CStr(dMaxMassLimit));
        return false;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in InputMinRange_IsValid - " + std::to_string(error.number()) +
                       " - " + error.description());
        throw VbError(error.number(), error.description());
    }
}

bool zida_tunecntrl::InputMaxRange_IsValid(const std::string& maxText, const std::string& minText) {
    TraceObj trace;
    trace.TR_ENTRY(9, "InputMaxRange_IsValid");
    try {
        double dMaxMassLimit = 0.0;
        tuneCheck(required(m_TuneLibFunctions).GetMaxMassForCurrentMassRange(&dMaxMassLimit));
        if (maxText.empty()) {
            trace.TR_PRINT("Invalid, exit - input is empty");
            return false;
        }
        if (!IsNumeric(maxText)) {
            trace.TR_PRINT("Invalid, exit - not a number");
            return false;
        }
        if (minText.empty() || !IsNumeric(minText))
            return true;
        const double dMaxRange = must(CDbl(maxText));
        const double dMinRange = must(CDbl(minText));
        if (dMaxRange < dMinRange + kMinimumMassSpan || dMaxRange > dMaxMassLimit) {
            trace.TR_PRINT(
                "Invalid, exit - (dMaxRange < (dMinRange + 100)) Or (dMaxRange > dMaxMassLimit)");
            return false;
        }
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in InputMaxRange_IsValid - " + std::to_string(error.number()) +
                       " - " + error.description());
        throw VbError(error.number(), error.description());
    }
}

void zida_tunecntrl::SetDefaultScanRate() {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDefaultScanRate");
    std::string rate = "1";
    if (must(CBool(readSetpoint(kTunePolaritySwitch))) &&
        configurationSupportsMSOption(kPolaritySwitchingWithScanSegments)) {
        bool longTube = false;
        tuneCheck(required(m_Globals).ThisIsA160cmFlightTube(&longTube));
        if (longTube) {
            double value = 0.0;
            tuneCheck(required(m_TuneParams)
                          .GetTuneParamByXMLPath(Bstr("/ZIDATuneParams/Misc"),
                                                 Bstr("FPSDefaultScanRate_160cm"), false, &value));
            rate = CStr(value);
        } else {
            rate = "2";
        }
    }
    form.get<TextBox>(acquisitionBox(kRateElement)).setText(rate);
    // The rate is checked even while an autotune runs.
    const bool autotune = m_bAutotuneInProgress;
    m_bAutotuneInProgress = false;
    bool cancel = false;
    txtAdvancedMS2Value_Validate(kRateElement, cancel);
    m_bAutotuneInProgress = autotune;
    WriteNumTransientsToDD();
}
