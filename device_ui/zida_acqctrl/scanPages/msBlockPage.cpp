// The MS block of the "MS (Seg)" panel and the rate, time and transients of
// the two survey blocks: captions from the driver, the fill from the method
// (the transients are recomputed from the rate online, shown as stored
// offline), the change and key handlers, the writers and the acquisition
// tab's check. The rate writers test the rate box before they write
// anything, so that a method never keeps transients without their rate.
#include "methodAccess/pageAccess.h"
#include "scanPages/scanSourceControls.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

namespace {

using namespace pages;

constexpr int32_t kAcquisitionTab = 3;
constexpr int32_t kScanKindMS = ScanKind_MS;
constexpr int32_t kScanKindAutoSurvey = ScanKind_AutoSurvey;
constexpr int32_t kScanKindTargetSurvey = ScanKind_TargetSurvey;

// A block's rate, time and transients boxes and the changed index of its rate box.
struct RateBoxes {
    int32_t kind;
    const char* rate;
    const char* time;
    const char* transients;
    int16_t rateIndex;
    int32_t (*transientsParameter)(EditorThreadState&);
};

constexpr RateBoxes kMSBlock = {kScanKindMS,   ctl::txtRate, ctl::txtTime, ctl::txtTransients,
                                2,             GetNumTransSPForCurrentSamplingRate};
constexpr RateBoxes kAutoSurveyBlock = {kScanKindAutoSurvey,
                                        ctl::txtAutoSurveyRate,
                                        ctl::txtAutoSurveyTime,
                                        ctl::txtAutoSurveyTransients,
                                        2,
                                        GetNumTransSurveySPForCurrentSamplingRate};
constexpr RateBoxes kTargetSurveyBlock = {kScanKindTargetSurvey,
                                          ctl::txtTargetSurveyRate,
                                          ctl::txtTargetSurveyTime,
                                          ctl::txtTargetSurveyTransients,
                                          8,
                                          GetNumTransTargetSPForCurrentSamplingRate};

std::string roundedText(double value, int32_t digits) {
    return CStr(must(Round(value, digits)));
}

} // namespace

EditorThreadState& AcqPages::state() {
    return control_.shared();
}

Form& AcqPages::form() {
    return control_.form;
}

void AcqPages::raiseKeyPress(int16_t& key) {
    for (const auto& handler : control_.OnKeyPress)
        handler(key);
}

void AcqPages::InitUITOFmodeLabels() {
    pageRoutine(state(), "InitUITOFmodeLabels", [&](const TraceObj&) {
        EditorThreadState& s = state();
        form().get<Label>(ctl::lblMinRange).setCaption(label(s, "MinRangeTOF"));
        form().get<Label>(ctl::lblMaxRange).setCaption(label(s, "MaxRangeTOF"));
        form().get<Label>(ctl::lblMinRangeUnit).setCaption(units(s, "MinRangeTOF"));
        form().get<Label>(ctl::lblMaxRangeUnit).setCaption(units(s, "MaxRangeTOF"));
    });
}

void AcqPages::InitUISurveyScanLabels() {
    pageRoutine(state(), "InitUISurveyScanLabels", [&](const TraceObj&) {
        EditorThreadState& s = state();
        form().get<Label>(ctl::lblAutoSurveyMin).setCaption(label(s, "MinRangeSurvey"));
        form().get<Label>(ctl::lblAutoSurveyMax).setCaption(label(s, "MaxRangeSurvey"));
        form().get<Label>(ctl::lblAutoSurveyMinUnit).setCaption(units(s, "MinRangeSurvey"));
        form().get<Label>(ctl::lblAutoSurveyMaxUnit).setCaption(units(s, "MaxRangeSurvey"));
    });
}

namespace {

// The fill of a block's rate, time and transients: the stored rate, then
// the scan-rate rules online, or the stored transients and the time offline.
// Offline the rules compute nothing, so the cycle time follows the time here:
// the pages filled before this block computed it from the previous method's.
template <class Calc>
void fillRate(AcqPages& pages, UserControl1& control, const RateBoxes& block, Calc calc) {
    EditorThreadState& s = control.shared();
    const double rate = must(CDbl(current(s, "AcquisitionRateMS")));
    control.form.get<TextBox>(block.rate).setText(roundedText(rate, 2));
    calc(pages, block);
    if (!control.m_bOfflineMethodEditor)
        return;
    control.form.get<TextBox>(block.transients)
        .setText(must(CStr(currentAt(s, block.transientsParameter(s)))));
    if (rate == 0.0)
        throw VbError::fromNumber(kVbErrorDivisionByZero);
    control.form.get<TextBox>(block.time).setText(roundedText(1.0 / rate * 1000.0, 1));
    pages.CalculateCycleTime();
}

// The write of a block's transients and rate. Both boxes are read first: no
// transients leave nothing to write, and a rate that is no number raises its
// conversion error before anything is written.
template <class CycleTime>
void writeRate(UserControl1& control, const RateBoxes& block, CycleTime cycleTime) {
    EditorThreadState& s = control.shared();
    const std::string transients = control.form.get<TextBox>(block.transients).text();
    if (!numericText(transients))
        return;
    const double rate = must(CDbl(control.form.get<TextBox>(block.rate).text()));
    putAt(s, block.transientsParameter(s), Variant(must(CDbl(transients))));
    cycleTime();
    put(s, "AcquisitionRateMS", Variant(rate));
}

} // namespace

void AcqPages::UpdateUITOFmode() {
    pageRoutine(state(), "UpdateUITOFmode", [&](const TraceObj&) {
        update_ScanRange(kScanKindMS);
        UpdateScanRate_TOF();
    });
}

void AcqPages::UpdateScanRate_TOF() {
    pageRoutine(state(), "UpdateScanRate_TOF", [&](const TraceObj&) {
        fillRate(*this, control_, kMSBlock, [](AcqPages& p, const RateBoxes& b) {
            p.CalcForScanRateScanRangeAndNumTransients(b.kind, b.rateIndex);
        });
    });
}

void AcqPages::UpdateScanRate_SurveyScan() {
    pageRoutine(state(), "UpdateScanRate_SurveyScan", [&](const TraceObj&) {
        fillRate(*this, control_, kAutoSurveyBlock, [](AcqPages& p, const RateBoxes& b) {
            p.CalcForScanRateScanRangeAndNumTransients(b.kind, b.rateIndex);
        });
    });
}

void AcqPages::UpdateUIMSScan() {
    pageRoutine(state(), "UpdateUIMSScan", [&](const TraceObj&) {
        EditorThreadState& s = state();
        update_ScanRange(kScanKindTargetSurvey);
        TextBox& maxTime = form().get<TextBox>(ctl::txtTargetMaxTimeMS1);
        maxTime.setText(must(CStr(currentDDE(s, "TargetMSFreq"))));
        CheckBox& enabled = form().get<CheckBox>(ctl::chkTargetMaxTimeMS1);
        enabled.setChecked(must(CBool(currentDDE(s, "TargetMSFreqEnabled"))));
        maxTime.setEnabled(enabled.checked());
        fillRate(*this, control_, kTargetSurveyBlock, [](AcqPages& p, const RateBoxes& b) {
            p.CalcForScanRateScanRangeAndNumTransients(b.kind, b.rateIndex);
        });
    });
}

void AcqPages::txtAcquireTTI_Change(int16_t index) {
    pageHandler(state(), "txtAcquireTTI_Change", [&](const TraceObj&) {
        if (index == 3 || control_.m_bReadingMethod)
            return;
        CalcForScanRateScanRangeAndNumTransients(kScanKindMS, index);
        pages::markChanged(state());
    });
}

void AcqPages::txtAcquireTTI_KeyPress(int16_t& key) {
    keyHandler("txtAcquireTTI_KeyPress", [&] { raiseKeyPress(key); });
}

void AcqPages::WriteTOFmode() {
    pageRoutine(state(), "WriteTOFmode", [&](const TraceObj& trace) {
        if (must(CInt(current(state(), "MSMSMode"))) != 0) {
            trace.TR_PRINT("Current mode is not TOF");
            return;
        }
        if (control_.m_bOfflineMethodEditor)
            return;
        write_ScanRange(kScanKindMS);
        SetScanRate_TOF();
    });
}

void AcqPages::SetScanRate_TOF() {
    pageRoutine(state(), "SetScanRate_TOF", [&](const TraceObj&) {
        writeRate(control_, kMSBlock, [&] { CalculateCycleTime(); });
    });
}

void AcqPages::SetScanRate_SurveyScan() {
    pageRoutine(state(), "SetScanRate_SurveyScan", [&](const TraceObj&) {
        writeRate(control_, kAutoSurveyBlock, [&] { CalculateCycleTime(); });
    });
}

bool AcqPages::AcqTOFTab_IsValid() {
    return pageRoutine(state(), "AcqTOFTab_IsValid", [&](const TraceObj&) {
        if (control_.m_bOfflineMethodEditor)
            return true;
        return CalcForScanRateScanRangeAndNumTransients(kScanKindMS, kMSBlock.rateIndex);
    });
}

bool AcqPages::AcqTab_IsValid() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "AcqTab_IsValid");
    TabStrip& tabs = form().get<TabStrip>(ctl::tabMain);
    const auto selected = [&](const char* option) {
        return form().get<OptionButton>(option).value();
    };
    try {
        if (selected(ctl::optMS) && !AcqTOFTab_IsValid()) {
            tabs.selectTab(kAcquisitionTab);
            return false;
        }
        if (selected(ctl::optAuto) && !AcqAutoTab_IsValid()) {
            tabs.selectTab(kAcquisitionTab);
            return false;
        }
        if (selected(ctl::optTargeted) && !AcqTargetedTab_IsValid()) {
            tabs.selectTab(kAcquisitionTab);
            return false;
        }
        return true;
    } catch (const VbError& error) {
        tabs.selectTab(kAcquisitionTab);
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state()), error));
        throw;
    }
}
