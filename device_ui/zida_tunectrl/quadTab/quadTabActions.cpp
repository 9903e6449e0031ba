// The Quad tab's buttons that hand work to the quadrupole tune module: one
// profile of both profile masses, profiles repeated until Abort, and the
// manual calibrations of the mass axis and of the peak width. Each checks
// the source first, collects the profile settings, prepares the module with
// the panel's boxes and locks the panel while the module works; every end
// that passed the source check unlocks it again, the error path too. The
// module is reached through quadTuneActions() (a recording one in tests).
#include "zida_tunecntrl.h"

#include "QuadTune.h"
#include "shell/tuneCalls.h"

#include <cctype>

#include "prompt.h"
#include "quadTab/quadActions.h"
#include "quadTuneSupport.h"
#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

namespace sp = SetpointIndexes;

constexpr int32_t kQuadProfileRate1GHz = 1;
constexpr int32_t kQuadAnswerYes = static_cast<int32_t>(PromptAnswer::Yes);

} // namespace

void zida_tunecntrl::InitQuadTuneWithUISettings(bool bManual) {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitQuadTuneWithUISettings");
    if (!ValidateAllQuadTuneRelatedSetpointFields())
        return;
    QuadTuneUIControls controls;
    controls.widthGain = &form.get<TextBox>("txtMS1Value(4)");
    controls.widthOffset = &form.get<TextBox>("txtMS1Value(5)");
    controls.massGain = &form.get<TextBox>("txtMS1Value(6)");
    controls.massOffset = &form.get<TextBox>("txtMS1Value(7)");
    controls.step = &form.get<TextBox>("txtMS1Value(12)");
    controls.window = &form.get<TextBox>("txtMS1Value(11)");
    if (!bManual)
        controls.status = &form.get<TextBox>("txtAutotuneStatus");
    Bstr massListType;
    tuneCheck(required(m_TuneLibFunctions)
                  .GetMassListTypeFromSourceTypeString(
                      Bstr(form.get<ComboBox>("SelectSourceType").text()), &massListType));
    quadTuneActions().InitializeQuadTune(bManual, ZIDATuneSpecCtl, controls,
                                         form.get<ComboBox>("cmbSelectPeakWidth").text(),
                                         massListType.str(), GetPolarityStr());
}

int32_t zida_tunecntrl::QuadCalibrationWarning(const std::string& operation) {
    TraceObj trace;
    trace.TR_ENTRY(4, "QuadCalibrationWarning");
    if (m_bQuadCalibrationWarningShown)
        return kQuadAnswerYes;
    const PromptAnswer answer =
        showPrompt("Prior to running " + operation + ", the TOF must be tuned and calibrated, " +
                       kQuadLineBreak + "and there must be sufficient calibrant in Bottle B." +
                       kQuadLineBreak + kQuadLineBreak + "Continue with " + operation + "?",
                   "Quad Tune", PromptButtons::YesNo, PromptIcon::None);
    m_bQuadCalibrationWarningShown = true;
    return static_cast<int32_t>(answer);
}

// The first three letters of the polarity in lower case and the selected
// source's mass-list type; a refusal is told in a box without a title.
bool zida_tunecntrl::quadOperationSourceIsSupported() {
    std::string polarity = GetPolarityStr().substr(0, 3);
    for (char& c : polarity)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Bstr massListType;
    tuneCheck(required(m_TuneLibFunctions)
                  .GetMassListTypeFromSourceTypeString(
                      Bstr(form.get<ComboBox>("SelectSourceType").text()), &massListType));
    if (ThisQuadTuneSupportsThisSource(polarity, massListType.str()))
        return true;
    showPrompt("The currently active source is not supported for tune operations.", "",
               PromptButtons::Ok, PromptIcon::None);
    return false;
}

void zida_tunecntrl::cmdProfile_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdProfile_Click");
    try {
        Bstr allow;
        tuneCheck(
            required(m_TunePrefs)
                .GetTunePreference(Bstr("AllowQuadProfilingAtCurrentSamplingRate"), true, &allow));
        if (allow.str() == "No" &&
            must(CLng(readSetpoint(sp::eBinWidth))) != kQuadProfileRate1GHz) {
            showPrompt(std::string("The Profile function can only be used in 1GHz mode.") +
                           kQuadLineBreak + "Please switch to 1GHz mode to perform a Profile.",
                       "", PromptButtons::Ok, PromptIcon::None);
            return;
        }
        if (!quadOperationSourceIsSupported())
            return;
        tuneCheck(required(m_AbortHelper).Reset());
        ProfileParams params;
        if (!GetProfileParams(params))
            return;
        InitQuadTuneWithUISettings(true);
        EnableTuneUI(false);
        quadTuneActions().DoProfileScans(params);
        EnableTuneUI(true);
    } catch (const VbError& error) {
        showPrompt(error.description(), "Profile Error", PromptButtons::Ok, PromptIcon::None);
        try {
            EnableTuneUI(true);
        } catch (const VbError&) {
        }
    }
}

void zida_tunecntrl::cmdContinuousProfile_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdContinuousProfile_Click");
    try {
        if (!quadOperationSourceIsSupported())
            return;
        quadTuneActions().setAbortRequested(false);
        tuneCheck(required(m_AbortHelper).Reset());
        ProfileParams params;
        if (!GetProfileParams(params))
            return;
        InitQuadTuneWithUISettings(true);
        EnableTuneUI(false);
        while (!quadTuneActions().abortRequested())
            quadTuneActions().DoProfileScans(params);
        EnableTuneUI(true);
        quadTuneActions().setAbortRequested(false);
    } catch (const VbError& error) {
        showPrompt(error.description(), "Profile Error", PromptButtons::Ok, PromptIcon::None);
        try {
            EnableTuneUI(true);
        } catch (const VbError&) {
        }
    }
}

// The two manual calibrations: the warning (once), the settings, the
// module's calibration of the selected peak width, then the isolation
// windows copied whenever no error ended it (after a No too).
void zida_tunecntrl::runQuadManualCalibration(const std::string& operation, bool massAxis) {
    if (!quadOperationSourceIsSupported())
        return;
    tuneCheck(required(m_AbortHelper).Reset());
    if (QuadCalibrationWarning(operation) == kQuadAnswerYes) {
        ProfileParams params;
        if (GetProfileParams(params)) {
            InitQuadTuneWithUISettings(true);
            EnableTuneUI(false);
            const int32_t peakWidth = form.get<ComboBox>("cmbSelectPeakWidth").listIndex();
            if (massAxis)
                quadTuneActions().CalibrateMassAxis(params, peakWidth);
            else
                quadTuneActions().CalibratePeakWidth(params, peakWidth);
            EnableTuneUI(true);
        }
    }
    UpdateIsoWindowSetpointsFromTuneParams();
}

void zida_tunecntrl::cmdCalibrateMassAxis_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdCalibrateMassAxis_Click");
    try {
        runQuadManualCalibration("Cal Mass Axis", true);
    } catch (const VbError& error) {
        reportHandlerError("cmdCalibrateMassAxis_Click", error);
        try {
            EnableTuneUI(true);
        } catch (const VbError&) {
        }
    }
}

void zida_tunecntrl::cmdCalibratePeakWidth_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdCalibratePeakWidth_Click");
    try {
        runQuadManualCalibration("Cal Peak Width", false);
    } catch (const VbError& error) {
        trace.TR_PRINT("CalPeakWidth error: " + error.description());
        showPrompt(error.description(), "Quad Tune Error", PromptButtons::Ok, PromptIcon::Warning);
        try {
            EnableTuneUI(true);
        } catch (const VbError&) {
        }
    }
}
