// Scan rate, time per spectrum and transients per spectrum of the five scan
// kinds, kept consistent with each other and with the driver's limits of the
// kind's transients setpoint, and the cycle time the editor shows. The box
// that changed wins: a changed rate rewrites the time, a changed time the
// rate, a changed mass range only the transients. Writing a box raises its
// change handling again (the page's handler calls back in here), which ends
// once a box is given the text it already shows.
#include <utility>

#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1Procedure.h"

using pages::numericText;
using pages::paint;

namespace {

constexpr double kMaxScanRate = 50.0; // spectra/s, for every kind

struct ScanKindInfo {
    int32_t minRangeSlot;
    int32_t maxLimitSlot; // the upper box's bound in the extended state
    bool dataDependent;
    const char* boxes[5]; // min, max, rate, time, transients
    int32_t maxRangeSlot; // the upper box's own setpoint
};

const ScanKindInfo& kindInfo(int32_t kind) {
    static const ScanKindInfo kinds[] = {
        {kSlot_MinRangeTOF,
         kSlot_MaxRangeTOF,
         false,
         {"txtMinRange", "txtMaxRange", "txtRate", "txtTime", "txtTransients"},
         kSlot_MaxRangeTOF},
        {kSlot_MinRangeAutoMS1,
         kSlot_MassDAC,
         false,
         {"txtAutoSurveyMin", "txtAutoSurveyMax", "txtAutoSurveyRate", "txtAutoSurveyTime",
          "txtAutoSurveyTransients"},
         kSlot_MaxRangeAutoMS1},
        {kSlot_MinRangeAutoMS2,
         kSlot_MassDAC,
         true,
         {"txtAutoMSMSMin", "txtAutoMSMSMax", "txtAutoMSMSRate", "txtAutoMSMSTime",
          "txtAutoMSMSTransients"},
         kSlot_MaxRangeAutoMS2},
        {kSlot_MinRangeTargetMS1,
         kSlot_MassDAC,
         false,
         {"txtTargetSurveyMin", "txtTargetSurveyMax", "txtTargetSurveyRate",
          "txtTargetSurveyTime", "txtTargetSurveyTransients"},
         kSlot_MaxRangeTargetMS1},
        {kSlot_MinRangeTargetMS2,
         kSlot_MassDAC,
         true,
         {"txtTargetMSMSMin", "txtTargetMSMSMax", "txtTargetMSMSRate", "txtTargetMSMSTime",
          "txtTargetMSMSTransients"},
         kSlot_MaxRangeTargetMS2},
    };
    if (kind < 0 || kind >= static_cast<int32_t>(std::size(kinds)))
        throw VbError::fromNumber(kVbErrorInvalidArgument);
    return kinds[kind];
}

// The lowest and highest transients a scan's setpoint allows.
std::pair<double, double> transientsRange(IQvlMSSetpoints& sp, int32_t index) {
    double low = 0.0, high = 0.0;
    vbCheck(sp.SetpointMin(index, &low));
    vbCheck(sp.SetpointMax(index, &high));
    return {low, high};
}

double quotient(double numerator, double denominator) {
    if (denominator == 0.0)
        throw VbError::fromNumber(kVbErrorDivisionByZero);
    return numerator / denominator;
}

double rounded(double value, int32_t digits) {
    const VbResult<double> result = Round(value, digits);
    if (!result)
        throw result.error();
    return result.value();
}

double numberOrZero(const std::string& text) {
    return CDbl(std::string_view(text)).valueOr(0.0);
}

// A rate or time box: a number, not 0, within the inclusive limits.
bool withinLimits(const std::string& text, double low, double high) {
    if (!numericText(text))
        return false;
    const double value = numberOrZero(text);
    return value != 0.0 && value >= low && value <= high;
}

} // namespace

void AcqPages::CalcRateAndTimeLimits(double minTransients, double maxTransients, double rateCap,
                                     double& minRate, double& maxRate, double& minTime,
                                     double& maxTime, double minMz, double maxMz, bool isMSMS) {
    EditorThreadState& s = control_.shared();
    minRate = CalcScanRateBasedOnNumTransients(s, maxTransients, minMz, maxMz, isMSMS);
    maxRate = CalcScanRateBasedOnNumTransients(s, minTransients, minMz, maxMz, isMSMS);
    if (maxRate > rateCap)
        maxRate = rateCap;
    minTime = rounded(quotient(1.0, maxRate) * 1000.0, 1);
    maxTime = rounded(quotient(1.0, minRate) * 1000.0, 1);
}

void AcqPages::GetMSScanRateAndTimeLimits(double& minRate, double& maxRate, double& minTime,
                                          double& maxTime, double minMz, double maxMz) {
    EditorThreadState& s = control_.shared();
    const auto [low, high] =
        transientsRange(required(s.g_QvlMSSetpoints), GetNumTransSPForCurrentSamplingRate(s));
    CalcRateAndTimeLimits(low, high, kMaxScanRate, minRate, maxRate, minTime, maxTime, minMz,
                          maxMz, false);
}

void AcqPages::GetSurveyScanRateAndTimeLimits(double& minRate, double& maxRate, double& minTime,
                                              double& maxTime, double minMz, double maxMz,
                                              bool isSurvey) {
    EditorThreadState& s = control_.shared();
    const int32_t index = isSurvey ? GetNumTransSurveySPForCurrentSamplingRate(s)
                                   : GetNumTransTargetSPForCurrentSamplingRate(s);
    const auto [low, high] = transientsRange(required(s.g_QvlMSSetpoints), index);
    CalcRateAndTimeLimits(low, high, kMaxScanRate, minRate, maxRate, minTime, maxTime, minMz,
                          maxMz, false);
}

void AcqPages::GetMSMSScanRateAndTimeLimits(double& minRate, double& maxRate, double& minTime,
                                            double& maxTime, double minMz, double maxMz,
                                            bool isAuto) {
    EditorThreadState& s = control_.shared();
    IQvlMSDataDependentExperiments& dde = required(s.g_QvlMSDDESetpoint);
    const int32_t index = isAuto ? GetNumTransIonSPForCurrentSamplingRate(s)
                                 : GetNumTransTargetIonSPForCurrentSamplingRate(s);
    double low = 0.0, high = 0.0;
    vbCheck(dde.DDESetpointMin(index, &low));
    vbCheck(dde.DDESetpointMax(index, &high));
    CalcRateAndTimeLimits(low, high, kMaxScanRate, minRate, maxRate, minTime, maxTime, minMz,
                          maxMz, true);
}

bool AcqPages::CalcForScanRateScanRangeAndNumTransients(int32_t kind, int16_t changedIndex) {
    TextBox* boxes[5] = {};
    try {
        const ScanKindInfo& info = kindInfo(kind);
        for (int i = 0; i < 5; ++i)
            boxes[i] = &control_.form.get<TextBox>(info.boxes[i]);
    } catch (const VbError&) {
        return false;
    }
    return CalcForScanRateScanRangeAndNumTransients(*boxes[0], *boxes[1], *boxes[2], *boxes[3],
                                                    *boxes[4], kind, changedIndex);
}

void AcqPages::update_ScanRange(int32_t kind) {
    const ScanKindInfo& info = kindInfo(kind);
    update_ScanRange(info.minRangeSlot, info.maxRangeSlot, info.dataDependent,
                     control_.form.get<TextBox>(info.boxes[0]),
                     control_.form.get<TextBox>(info.boxes[1]));
}

void AcqPages::write_ScanRange(int32_t kind) {
    const ScanKindInfo& info = kindInfo(kind);
    write_ScanRange(info.minRangeSlot, info.maxRangeSlot, info.dataDependent,
                    control_.form.get<TextBox>(info.boxes[0]),
                    control_.form.get<TextBox>(info.boxes[1]));
}

bool AcqPages::CalcForScanRateScanRangeAndNumTransients(TextBox& minBox, TextBox& maxBox,
                                                        TextBox& rateBox, TextBox& timeBox,
                                                        TextBox& transientsBox, int32_t kind,
                                                        int16_t changedIndex) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "CalcForScanRateScanRangeAndNumTransients");
    EditorThreadState& s = control_.shared();
    try {
        if (control_.m_bOfflineMethodEditor)
            return true;
        const ScanKindInfo& info = kindInfo(kind);
        const int32_t minIndex = s.ParmIntNameArray[info.minRangeSlot];
        const int32_t maxIndex = s.ParmIntNameArray[info.maxLimitSlot];
        bool failed = false;

        const std::string minText = minBox.text();
        const std::string maxText = maxBox.text();
        const bool minValid =
            info.dataDependent ? DDEInputMinRange_IsValid(s, minIndex, minText, maxText)
                               : InputMinRange_IsValid(s, minIndex, minText, maxText);
        paint(minBox, minValid);
        failed |= !minValid;
        const double minMz = minValid ? numberOrZero(minText) : -1.0;

        const bool maxValid = InputMaxRange_IsValid(s, maxIndex, maxText, minText);
        if (!maxValid)
            paint(minBox, false);
        paint(maxBox, maxValid);
        failed |= !maxValid;
        const double maxMz = maxValid ? numberOrZero(maxText) : -1.0;

        double minRate = 0.0, maxRate = 0.0, minTime = 0.0, maxTime = 0.0;
        switch (kind) {
        case ScanKind_MS:
            GetMSScanRateAndTimeLimits(minRate, maxRate, minTime, maxTime, minMz, maxMz);
            break;
        case ScanKind_AutoSurvey:
        case ScanKind_TargetSurvey:
            GetSurveyScanRateAndTimeLimits(minRate, maxRate, minTime, maxTime, minMz, maxMz,
                                           kind == ScanKind_AutoSurvey);
            break;
        default:
            GetMSMSScanRateAndTimeLimits(minRate, maxRate, minTime, maxTime, minMz, maxMz,
                                         kind == ScanKind_AutoMSMS);
            break;
        }

        const bool rateValid = withinLimits(rateBox.text(), minRate, maxRate);
        paint(rateBox, rateValid);
        failed |= !rateValid;
        double rate = rateValid ? numberOrZero(rateBox.text()) : 0.0;
        if (rateValid && (changedIndex == kScanBoxRate || changedIndex == kScanBoxTargetRate))
            timeBox.setText(CStr(rounded(quotient(1.0, rate) * 1000.0, 1)));

        const std::string timeText = timeBox.text();
        const bool timeValid = withinLimits(timeText, minTime, maxTime);
        paint(timeBox, timeValid);
        if (!timeValid)
            return false;
        if (changedIndex == kScanBoxTime || changedIndex == kScanBoxTargetTime) {
            rate = quotient(1.0, numberOrZero(timeText) / 1000.0);
            setScanRate(rateBox, rate);
        }

        if (!failed) {
            const double transients =
                CalcNumTransientsForScanRate(s, rate, minMz, maxMz, info.dataDependent);
            transientsBox.setText(CStr(rounded(transients, 0)));
        }
        CalculateCycleTime();
        return minValid && maxValid && rateValid;
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        showPrompt("UI Error - CalcForScanRateScanRangeAndNumTransients" + error.description(), "",
                   PromptButtons::Ok);
        return false;
    }
}

// A rate box the operator is typing in is left alone.
void AcqPages::setScanRate(TextBox& rateBox, double rate) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "setScanRate");
    if (control_.form.activeControl() == &rateBox)
        return;
    try {
        rateBox.setText(CStr(rounded(rate, 2)));
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
        throw;
    }
}

void AcqPages::CalculateCycleTime() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "CalculateCycleTime");
    EditorThreadState& s = control_.shared();
    try {
        Form& form = control_.form;
        Label& cycleTime = form.get<Label>(ctl::CycleTime);
        int32_t experiments = 0;
        vbCheck(required(s.g_QvlMSSetpoints)
                    .NumberOfScanSegments(s.g_CurrentTimeSegment, &experiments));
        const int type = form.getOptionGroup(ctl::grpExperiment).selectedIndex();
        if (type == 0) {
            const std::string time = form.get<TextBox>("txtTime").text();
            cycleTime.setCaption(numericText(time)
                                     ? CStr(rounded(numberOrZero(time) / 1000.0 * experiments, 3))
                                     : "");
            return;
        }
        if (type == 1) {
            cycleTime.setCaption("");
            return;
        }
        const std::string survey = form.get<TextBox>("txtAutoSurveyTime").text();
        const std::string msms = form.get<TextBox>("txtAutoMSMSTime").text();
        if (!numericText(survey) || !numericText(msms)) {
            cycleTime.setCaption("");
            return;
        }
        const TextBox* precursors = form.findAs<TextBox>(autoCtl::txtMaxPrecursors);
        if (!precursors || !numericText(precursors->text()))
            return;
        const int32_t perCycle = TextToLong(precursors->text());
        const double cycle =
            rounded(numberOrZero(msms) / 1000.0 * perCycle + numberOrZero(survey) / 1000.0 +
                        GetCycleOverheadInSeconds(),
                    3);
        cycleTime.setCaption(CStr(cycle));
        Label& delay = form.get<Label>(ctl::lblDelayTime);
        const TextBox* cycles = form.findAs<TextBox>(autoCtl::txtActiveDelay);
        delay.setCaption(cycles && numericText(cycles->text())
                             ? CStr(rounded(numberOrZero(cycles->text()) * cycle, 3))
                             : "");
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        throw;
    }
}
