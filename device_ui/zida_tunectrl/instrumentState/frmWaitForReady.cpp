// The wait for the instrument (frmWaitForReady.h) and the panel's two
// members that use it.
#include "instrumentState/frmWaitForReady.h"

#include <utility>

#include "BrolNotify.h"
#include "notifications/frmDDNotificationTimer.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "uiServices.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;

namespace {
using CK = ControlKind;
constexpr const char* wait_kRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";
constexpr const char* kNotReadyLocation = "ACTUAL.NDR[NRDYSTATE]";
constexpr int16_t kPreRunState = 2;
thread_local frmWaitForReady* t_showing = nullptr;

std::vector<TuneControlSpec> makeWaitControls() {
    return {
        {"Label1",
         -1,
         CK::Label,
         "",
         0,
         "Please wait while the instrument reaches the Ready state.",
         {240, 240, 5520, 375}},
        {"lblProgress", -1, CK::Label, "", 0, ". . . . . . .", {240, 780, 5520, 375}},
        {"CancelButton", -1, CK::CommandButton, "", 0, "Cancel", {2160, 1320, 1575, 495}},
    };
}
} // namespace

const std::vector<TuneControlSpec>& frmWaitForReady::controls() {
    static const std::vector<TuneControlSpec> rows = makeWaitControls();
    return rows;
}

frmWaitForReady::frmWaitForReady(std::function<bool()> panelBehind)
    : Timer1(createTimer()), m_panelBehind(std::move(panelBehind)) {
    for (const TuneControlSpec& spec : controls()) {
        Control* control = nullptr;
        if (spec.kind == CK::CommandButton)
            control = &form().add<CommandButton>(std::string(spec.name));
        else
            control = &form().add<Label>(std::string(spec.name));
        control->setCaption(std::string(spec.caption));
    }
    Timer1->setEnabled(false);
    Timer1->Tick.connect([this] { Timer1_Timer(); });
    form().get<CommandButton>("CancelButton").Click.connect([this] { CancelButton_Click(); });
    // The close box unloads the dialog; the answer is the last ready result.
    modal.CloseRequested.connect([this] { unload(); });
}

frmWaitForReady* frmWaitForReady::showing() {
    return t_showing;
}

void frmWaitForReady::show() {
    Form_Load();
    frmWaitForReady* const outer = std::exchange(t_showing, this);
    try {
        modal.showModal();
    } catch (...) {
        t_showing = outer;
        throw;
    }
    t_showing = outer;
}

bool frmWaitForReady::ReadyStatus() {
    if (m_bCancelled)
        m_bReady = false;
    return m_bReady;
}

std::string frmWaitForReady::preference(const std::string& name, bool reload) {
    Bstr value;
    tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), reload, &value));
    return value.str();
}

Variant frmWaitForReady::dataAccess(const char* location, const char*) {
    ComPtr<IBrolDataAccess> cda;
    tuneCheck(required(m_Globals).get_ICDA(cda.put()));
    Variant value;
    tuneCheck(required(cda).Get(Bstr(location), 0, &value));
    return value;
}

void frmWaitForReady::Form_Load() {
    TraceObj trace;
    trace.TR_ENTRY(4, "WaitForReady-Load");
    m_Globals = created<_clsTOFGlobals>(CLSID_clsTOFGlobals);
    tuneCheck(m_Globals->Init());
    m_TuneGlobals = created<_TuneGlobals>(CLSID_TuneGlobals);
    m_TunePrefs = created<_clsTunePrefsXML>(CLSID_clsTunePrefsXML);
    m_bCancelled = false;
    m_bReady = false;
    m_bPollFailed = false;
    form().get<Label>("lblProgress").setCaption("");
    m_bReady = CheckInitialReadyCriteria();
    if (m_bReady) {
        trace.TR_PRINT("Initial readyCriteria was True - starting timer");
        Timer1->setInterval(kWaitForReadyPollMs);
    } else {
        trace.TR_PRINT("Initial readyCriteria was false - cancelling with quick timer");
        m_bCancelled = true;
        Timer1->setInterval(kWaitForReadyQuickCloseMs);
    }
    Timer1->setEnabled(true);
}

bool frmWaitForReady::CheckInitialReadyCriteria() {
    TraceObj trace;
    trace.TR_ENTRY(4, "CheckInitialReadyCriteria");
    int32_t timeSegment = 0;
    int32_t scanSegment = 0;
    tuneCheck(required(m_TuneGlobals).get_CurrentTimeSegment(&timeSegment));
    tuneCheck(m_TuneGlobals->get_CurrentScanSegment(&scanSegment));
    Bstr type;
    tuneCheck(required(m_Globals).InstrumentTypeString(&type));
    const std::string title = type.str() + " Setpoint Editor - Tune";
    if (timeSegment != 0 || scanSegment != 0) {
        trace.TR_PRINT("Invalid time or scan segments!");
        showPrompt("Cannot do \"Autotune\" with other than time segment 0.00 and scan 1.", title,
                   PromptButtons::Ok);
        return false;
    }
    const int16_t runState = must(CInt(dataAccess(wait_kRunStateLocation, "VARIANT")));
    trace.TR_PRINT("RunState is " + std::to_string(runState));
    if (runState == kPreRunState)
        return true;
    showPrompt("Cannot execute function if not in a Pre-run state!", title, PromptButtons::Ok);
    trace.TR_PRINT("Returning False");
    return false;
}

bool frmWaitForReady::CheckInstrumentReadyState() {
    TraceObj trace;
    trace.TR_ENTRY(9, "CheckInstrumentReadyState");
    m_bSkipAll = preference("WaitForReady_SkipAll", true) == "Yes";
    if (m_bSkipAll)
        return true;
    const double notReady = must(CDbl(dataAccess(kNotReadyLocation, "")));
    if (preference("WaitDialogHandlesRunStateAlso", false) != "Yes") {
        trace.TR_PRINT("NrdyState is " + CStr(notReady));
        return must(CInt(notReady)) >= 0;
    }
    const double runState = must(CDbl(dataAccess(wait_kRunStateLocation, "VARIANT")));
    const bool ready = must(CInt(notReady)) >= 0 && must(CInt(runState)) == kPreRunState;
    if (!ready)
        trace.TR_PRINT("Waiting: NReady[" + CStr(notReady) + "], RunState[" + CStr(runState) + "]");
    return ready;
}

void frmWaitForReady::Timer1_Timer() {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmWaitForReady.Timer1_Timer");
    if (!m_bCancelled) {
        try {
            m_bReady = CheckInstrumentReadyState();
        } catch (const VbError& error) {
            // A poll that fails is shown once and ends the wait unready.
            const std::string line = "error[" + std::to_string(error.number()) +
                                     "] in frmWaitForReady.Timer1_Timer(): " + error.description();
            trace.TR_PRINT(line);
            m_bReady = false;
            m_bCancelled = true;
            if (!m_bPollFailed) {
                m_bPollFailed = true;
                showPrompt(line, "Waiting for Instrument...", PromptButtons::Ok,
                           PromptIcon::Warning);
            }
        }
    }
    if (!m_bCancelled && m_bReady && !m_bSkipAll && m_panelBehind &&
        m_panelLooks < kWaitForPanelLooks && m_panelBehind()) {
        trace.TR_PRINT("Ready; the panel still hands on notifications");
        ++m_panelLooks;
        m_bReady = false;
        Timer1->setInterval(kWaitForReadyQuickCloseMs);
        return;
    }
    if (m_bCancelled || m_bReady) {
        Timer1->setEnabled(false);
        trace.TR_PRINT("Unloading WaitForReady Form");
        unload();
        trace.TR_PRINT("Unloaded WaitForReady Form");
        return;
    }
    if (Timer1->interval() != kWaitForReadyPollMs)
        Timer1->setInterval(kWaitForReadyPollMs);
    Label& progress = form().get<Label>("lblProgress");
    progress.setCaption(progress.caption() + " .");
}

void frmWaitForReady::CancelButton_Click() {
    traced(4, "CancelButton_Click");
    m_bCancelled = true;
}

void frmWaitForReady::unload() {
    Form_Unload();
    modal.hide();
}

void frmWaitForReady::Form_Unload() {
    traced(4, "frmWaitForReady.Form_Unload");
    Timer1->setEnabled(false);
}

bool zida_tunecntrl::WaitForZidaToBeReady(bool) {
    traced(4, "WaitForZidaToBeReady");
    // From inside one of the buffer's deliveries its timer is off: the
    // wait does not wait for it then.
    frmWaitForReady dialog([this] {
        const frmDDNotificationTimer* buffer = m_DDNotifier.get();
        return buffer && !buffer->delivering() &&
               buffer->changesQueued() + buffer->methodChangesQueued() > 0;
    });
    dialog.show();
    return dialog.ReadyStatus();
}

HRESULT zida_tunecntrl::InstrumentIsReadyToRunAutotune(bool* ready) {
    traced(4, "InstrumentIsReadyToRunAutotune");
    showPrompt("INTERNAL ERROR WARNING: Obsolete function InstrumentIsReadyToRunAutotune called",
               instrumentType() + " Tune", PromptButtons::Ok, PromptIcon::Warning);
    if (ready)
        *ready = false;
    return S_OK;
}
