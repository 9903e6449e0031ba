// Status lines (the Autotune page's status window, the manual tune log and
// a box by kind), the error report of the tune processes, and the
// compliance lock-down: the panel disabled but for what a user without
// tuning rights may still do. Every control the lock-down disables enters the
// compliance lock: while compliance is active, code that would enable one of
// them again (the vacuum buttons' updater, the Profile option's rules) is
// refused and traced. The lock is never lifted as a whole.
#include "zida_tunecntrl.h"

#include "ErrorDialog.h"
#include "prompt.h"
#include "shell/tuneCalls.h"

using namespace tunecalls;

namespace {
constexpr int32_t kProgressLine = 2;
constexpr int32_t kStatusLine = 3;
constexpr int32_t kErrorReportCategory = 32;
constexpr int32_t kErrorReportSeverity = 5;
constexpr int kAutotuneTabKey = 2;
constexpr const char* kStatusLineBreak = "\r\n";

// The names whose every element the lock-down leaves alone.
bool leftAlone(const Control& control) {
    switch (control.kind()) {
    case ControlKind::Frame:
    case ControlKind::TabStrip:
        return true;
    default:
        break;
    }
    const std::string& name = control.name();
    for (const char* array : {"optIonPolarity(", "optCalibSelection(", "chkTOFTunePolarity("}) {
        if (name.rfind(array, 0) == 0)
            return true;
    }
    return name == "cmdStartTOFAutotunes" || name == "optTOFTuneType(0)" || name == "cmdCalCoef(0)";
}
} // namespace

void zida_tunecntrl::PostStatusMessage(const std::string& strMessage, int32_t lMessageKind,
                                       const std::string& strTitle) {
    TraceObj trace;
    trace.TR_ENTRY(9, "PostStatusMessage");
    TextBox& window = form.get<TextBox>("txtAutotuneStatus");
    window.setText(window.text() + kStatusLineBreak + strMessage);
    if (lMessageKind == 0)
        m_bErrorPosted = true;
    if (lMessageKind != kProgressLine && lMessageKind != kStatusLine && !m_bMultiAutotuneInProgress)
        showPrompt(strMessage, strTitle, PromptButtons::Ok, PromptIcon::Information);
    tuneCheck(required(m_ManualTuneLog).WriteLine(Bstr(strMessage)));
}

void zida_tunecntrl::ReportError(int32_t lErrNumber, const std::string& strDescription,
                                 bool bShowMessage, bool bTrace, bool bShowErrorDialog) {
    TraceObj trace;
    trace.TR_ENTRY(1, "ReportError");
    if (bTrace) {
        TraceObj detail;
        detail.TR_ENTRY(4, "ReportError");
        detail.TR_PRINT("Error description = " + strDescription);
        detail.TR_PRINT("Error number = " + std::to_string(lErrNumber));
    }
    if (bShowErrorDialog) {
        ComPtr<IErrorDialog> dialog = created<IErrorDialog>(CLSID_ErrorDialog);
        tuneCheck(dialog->ReportError(kErrorReportCategory, Bstr(strDescription),
                                      kErrorReportSeverity, 0, 0, Bstr("")));
    }
    if (!bShowMessage) {
        trace.TR_PRINT("Error[" + std::to_string(lErrNumber) + "]: " + strDescription);
        return;
    }
    trace.TR_PRINT("Switching CDS to None before showing error message");
    ComPtr<IMSControl> control;
    tuneCheck(required(m_Globals).get_IControl(control.put()));
    tuneCheck(required(control).put_LCStreamToMS(-1));
    tuneCheck(control->put_CalibrateSolution(Calibrate_None));
    std::string text;
    if (lErrNumber == 1)
        text = "User cancelled or aborted.";
    else if (lErrNumber == -1 && strDescription.empty())
        text = "An unexpected error occurred.";
    else
        text = "Error " + std::to_string(lErrNumber) + kStatusLineBreak + kStatusLineBreak +
               strDescription;
    showPrompt(text, GetTuneUIMsgBoxTitle(), PromptButtons::Ok, PromptIcon::Warning);
}

void zida_tunecntrl::ComplianceMode_LockDownTuneUI() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ComplianceMode_LockDownTuneUI");
    for (Control* control : form.controls()) {
        trace.TR_PRINT("Compliance::Control Name: " + control->name());
        if (leftAlone(*control))
            continue;
        control->setEnabled(false);
        m_ComplianceLocked.insert(control);
    }
    for (const char* name : {"Picture1", "SSSplitter1"}) {
        Control& container = form.get<Control>(name);
        m_ComplianceLocked.erase(&container);
        container.setEnabled(true);
    }
    TabStrip& tabs = form.get<TabStrip>("SSActiveTabs1");
    tabs.selectTab(tabs.findTabByKey(kAutotuneTabKey));
    for (const char* name :
         {"cmdStartTOFAutotunes", "chkTOFTunePolarity(2)", "chkTOFTunePolarity(0)",
          "chkTOFTunePolarity(1)", "txtAutotuneStatus"}) {
        Control& control = form.get<Control>(name);
        m_ComplianceLocked.erase(&control);
        control.setEnabled(true);
    }
    form.getOptionGroup("optTOFTuneType").select(0);
}

bool zida_tunecntrl::setEnabledUnlessLocked(Control& control, bool enabled) {
    if (enabled && m_bComplianceModeActive && m_ComplianceLocked.contains(&control)) {
        TraceObj trace;
        trace.TR_ENTRY(9, "setEnabledUnlessLocked");
        trace.TR_PRINT("Compliance::kept disabled: " + control.name());
        return false;
    }
    control.setEnabled(enabled);
    return true;
}
