// The host's side of the panel: the switch into and out of the "Tune"
// context (the deferred initialisation, the compliance decision and its
// lock-down, the driver's tune view, what leaving puts back), the
// setpoint-UI members the host's setpoint editors share, the energy
// offsets' reset, the two tab strips' handlers with the help topic they
// select, the shared-menu procedures nothing binds and the disabled status
// timer. On the host's user-interface thread, as every procedure here.
#include "zida_tunecntrl.h"

#include <cctype>

#include "prompt.h"
#include "safeArray.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "uiServices.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr const char* host_kTuneContextName = "Tune";
constexpr const char* host_kAcquisitionContextName = "Acquisition";
constexpr const char* host_kTuningAction = "TUNEP.ENABLETUNING";
constexpr const char* host_kCrLf = "\r\n";
constexpr int32_t host_kFourGhzOption = 4;
constexpr int32_t host_eScint = 69;
constexpr int32_t host_eQuadAMU = 83;
constexpr int32_t host_eTuneCollisionEnergy = 148;
constexpr int32_t host_eTunePolaritySwitch = 162;
constexpr int16_t host_kEnterKey = 13;
constexpr int host_kManualTuneTabKey = 3;
constexpr int host_kQuadSubTabKey = 2;

// The help topics of the main tabs by key (0: none yet) and of the Manual
// Tune sub-tabs; any other sub-tab gives the Funnel's.
constexpr int32_t host_kMainTabTopics[] = {kDefaultHelpTopic, 56830, 56831, 0, 56832, 56833, 56835,
                                           kDefaultHelpTopic};
constexpr int32_t host_kSubTabTopics[] = {56834, 56840, 56841, 56842, 56843, 56844, 56845, 56846};
constexpr int32_t host_kOtherSubTabTopic = 56834;

std::string host_contextName(IQvlTskContextInfo& context) {
    Bstr name;
    vbCheck(context.get_Name(&name));
    return name.str();
}

std::string host_upperCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Element i of a one-dimensional string list; raises 9 outside its bounds.
std::string host_listEntry(const Variant& list, int32_t i) {
    const SafeArray* array = list.parray();
    if (!array)
        throw VbError(13, "Type mismatch");
    Variant entry;
    const int32_t index[] = {i};
    if (FAILED(array->getElement(index, entry)))
        throw VbError(9, "Subscript out of range");
    return must(CStr(entry));
}

int32_t host_upperBoundOf(const Variant& list) {
    const SafeArray* array = list.parray();
    int32_t upper = -1;
    if (!array || FAILED(array->upperBound(1, &upper)))
        throw VbError(13, "Type mismatch");
    return upper;
}

// The trace of the members that only trace their failures.
void host_traceError(const TraceObj& trace, const VbError& error) {
    trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
}

} // namespace

// ---- IQvlTskContext

HRESULT zida_tunecntrl::IsReadyToSwitch(IQvlTskContextInfo* next, VARIANT_BOOL* ready,
                                        Bstr* reason) {
    if (!ready)
        return E_POINTER;
    TraceObj trace;
    trace.TR_ENTRY(1, "IQvlTskContext_IsReadyToSwitch()");
    trace.TR_PRINT("Ready to Switch context?");
    try {
        if (!m_bOKToSwitchContext) {
            trace.TR_PRINT("NOT ready to switch");
            *ready = VARIANT_FALSE;
            if (reason)
                *reason = Bstr("One of the Tune processes is currently running and must not be "
                               "interrupted.");
            return S_OK;
        }
        if (!next) {
            trace.TR_PRINT("Next context is null - exiting App");
            *ready = VARIANT_TRUE;
            if (reason)
                *reason = Bstr("");
            return S_OK;
        }
        if (host_contextName(*next) == host_kAcquisitionContextName && confirmationIsAsked() &&
            !userConfirmsInstrumentState()) {
            *ready = VARIANT_FALSE;
            if (reason)
                *reason = Bstr("User cancelled the context switch");
            return S_OK;
        }
        trace.TR_PRINT("Ready to switch");
        *ready = VARIANT_TRUE;
    } catch (const VbError& error) {
        // The results stay as the host passed them.
        reportHandlerError("IQvlTskContext_IsReadyToSwitch", error);
    }
    return S_OK;
}

bool zida_tunecntrl::confirmationIsAsked() {
    Variant option;
    tuneCheck(required(m_Globals).get_MSOptionDecoder(host_kFourGhzOption, &option));
    bool fourGhz = false;
    tuneCheck(
        m_Globals->CurrentConfigurationSupportsThisMSOption(Bstr(must(CStr(option))), &fourGhz));
    if (!fourGhz)
        return false;
    double preRelease = 0.0;
    tuneCheck(
        required(m_TuneParams)
            .GetAutotuneLimitValue(Bstr("gainParams"), Bstr("PreRelease"), false, &preRelease));
    return preRelease == 0.0;
}

bool zida_tunecntrl::userConfirmsInstrumentState() {
    Bstr state;
    tuneCheck(required(m_TuneLibFunctions).GetCurrentInstrumentStateAsString(&state));
    std::string text = std::string("Your Current Instrument State:") + host_kCrLf + "\t" +
                       state.str() + host_kCrLf + host_kCrLf +
                       "Have you tuned and calibrated in this mass range?";
    if (must(CBool(readSetpoint(host_eTunePolaritySwitch))))
        text += std::string(host_kCrLf) + "\tFast Polarity Switching Enabled";
    text += std::string(host_kCrLf) +
            "If not, click No and select the Mass Range you plan to acquire in BEFORE you leave "
            "Tune Context." +
            host_kCrLf + "Proceed to Acquisition Context? ";
    return showPrompt(text, "Instrument State Confirmation", PromptButtons::YesNo,
                      PromptIcon::None) == PromptAnswer::Yes;
}

HRESULT zida_tunecntrl::SetContext(IQvlTskContextInfo* context) {
    TraceObj trace;
    trace.TR_ENTRY(1, "IQvlTskContext_SetContext");
    bool deciding = false;
    try {
        const std::string name = context ? host_contextName(*context) : "";
        trace.TR_PRINT(context ? "Switching to " + name + " Context"
                               : "Next context is null - exit app");
        if (context && name == host_kTuneContextName) {
            trace.TR_PRINT("Telling Driver to switch to Tune Context");
            deciding = true;
            m_bComplianceModeActive = complianceModeIsActive(*context);
            deciding = false;
            if (m_bComplianceModeActive) {
                trace.TR_PRINT("Compliance Mode Active");
                ComplianceMode_LockDownTuneUI();
            } else {
                trace.TR_PRINT("Compliance Mode Not Active");
            }
            enterTuneContext();
        } else {
            leaveTuneContext();
        }
    } catch (const VbError& error) {
        if (deciding) {
            // An undecided compliance mode locks: the user may lack the right.
            m_bComplianceModeActive = true;
            try {
                ComplianceMode_LockDownTuneUI();
            } catch (const VbError&) {
            }
        }
        reportHandlerError("IQvlTskContext_SetContext", error);
        if (m_objAutotune)
            releaseAutotune();
    }
    return S_OK;
}

bool zida_tunecntrl::complianceModeIsActive(IQvlTskContextInfo& context) {
    TraceObj trace;
    trace.TR_ENTRY(9, "complianceModeIsActive");
    Bstr override;
    tuneCheck(required(m_TunePrefs)
                  .GetTunePreference(Bstr("EnableComplianceOverride"), false, &override));
    if (override.str() == "Yes")
        return true;
    ComPtr<IUnknown> object;
    tuneCheck(context.get_ComplianceObject(object.put()));
    m_ComplianceContext.reset();
    if (object) {
        ComPtr<IQvlTskCompliance> compliance;
        tuneCheck(object.queryInterface(compliance));
        m_ComplianceContext = ComPtr<IUnknown>(static_cast<IUnknown*>(compliance.get()));
    }
    if (!m_ComplianceContext) {
        trace.TR_PRINT("Compliance is disabled");
        return false;
    }
    Variant actions;
    Variant privileges;
    tuneCheck(context.GetActionsAndPrivileges(&actions, &privileges));
    const int32_t upper = host_upperBoundOf(actions);
    for (int32_t i = 0; i <= upper; ++i) {
        const std::string action = host_listEntry(actions, i);
        trace.TR_PRINT("Action : " + action + " privilege : " + host_listEntry(privileges, i));
        if (host_upperCase(action) == host_kTuningAction) {
            trace.TR_PRINT("Compliance Mode: Tune Action disabled");
            return false;
        }
    }
    return true;
}

void zida_tunecntrl::enterTuneContext() {
    TraceObj trace;
    trace.TR_ENTRY(9, "enterTuneContext");
    if (!m_bUIInitialized)
        InitializeTuneUI();
    ComPtr<IMSControl> control;
    tuneCheck(required(m_Globals).get_IControl(control.put()));
    tuneCheck(required(control).put_ViewContext(ViewContext_Tune));
    m_bInTuneContext = true;
    if (m_SpecCtlResizeState == 0)
        m_SpecCtlResizeState = 1;
    trace.TR_PRINT("setting proper MS1 mode");
    OptionGroup& modes = form.getOptionGroup("optMS1Mode");
    if (modes.option(0).value())
        optMS1Mode_Click(0);
    else if (modes.option(1).value())
        optMS1Mode_Click(1);
    else if (modes.option(2).enabled() && modes.option(2).value())
        optMS1Mode_Click(2);
    tuneCheck(required(ZIDATuneSpecCtl).EnableAllPlots());
    UpdateAllUI();
    // The initialisation and the refresh enable controls again: the lock
    // goes last so that it holds.
    if (m_bComplianceModeActive)
        ComplianceMode_LockDownTuneUI();
}

void zida_tunecntrl::leaveTuneContext() {
    TraceObj trace;
    trace.TR_ENTRY(9, "leaveTuneContext");
    if (!m_bUIInitialized)
        return;
    trace.TR_PRINT("Context Switching Status [Exiting app or switching to Acquisition] - "
                   "resetting some setpoints");
    writeSetpoint(host_eScint, Variant(0.0));
    if (!m_strQuadAMUTotalIon.empty()) {
        TextBox& quadAmu = form.get<TextBox>("txtMS1Value(1)");
        quadAmu.setText(m_strQuadAMUTotalIon);
        writeSetpoint(host_eQuadAMU, Variant(must(CDbl(quadAmu.text()))));
    }
    const std::string tuneFile = form.get<TextBox>("txtTuneFileName").text();
    if (tuneFile == "Autotune.tun") {
        trace.TR_PRINT("tune file is autotune.tun - forcing Lens2 tables to be enabled");
        EnableLens2Tables(true);
    }
    if (!m_bComplianceModeActive && m_bInTuneContext &&
        showPrompt(std::string("There may be unsaved changes to your Tune file.") + host_kCrLf +
                       "Would you like to save your Tune file before exiting the Tune Context.",
                   "Save Tune File", PromptButtons::YesNo) == PromptAnswer::Yes)
        SaveTuneFile(tuneFile);
    if (!form.get<CheckBox>("chkEnableCalibBInAcq").checked() &&
        !form.get<CheckBox>("chkIgnoreCalibB").checked()) {
        ComPtr<IMSControl> control;
        tuneCheck(required(m_Globals).get_IControl(control.put()));
        tuneCheck(required(control).put_LCStreamToMS(-1));
        tuneCheck(control->put_CalibrateSolution(Calibrate_None));
    }
    ResetEnergyOffets();
    tuneCheck(required(ZIDATuneSpecCtl).DisableAllPlots());
}

HRESULT zida_tunecntrl::PreSetContext(IQvlTskContextInfo*) {
    TraceObj trace;
    trace.TR_ENTRY(1, "IQvlTskContext_PreSetContext");
    trace.TR_PRINT("Before context switch");
    return S_OK;
}

void zida_tunecntrl::ResetEnergyOffets() {
    TraceObj trace;
    trace.TR_ENTRY(1, "ResetEnergyOffets");
    writeSetpoint(host_eTuneCollisionEnergy, Variant(0.0));
    form.get<TextBox>("txtTOFEnergyOffSet").setText("0");
    zeroTOFEnergyOffset();
    ApplyTOFEnergyOffsetEntry(host_kEnterKey, 0, false);
}

// ---- the setpoint-UI members

namespace {
// A member that only traces: its failures are traced, never raised.
template <class Body>
HRESULT host_traceOnly(const char* member, Body&& body) {
    TraceObj trace;
    trace.TR_ENTRY(1, member);
    try {
        body();
    } catch (const VbError& error) {
        host_traceError(trace, error);
    }
    return S_OK;
}
} // namespace

HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_Activate(bool) {
    return host_traceOnly("IQvlTskDeviceSetpointUI_Activate", [] {});
}
HRESULT zida_tunecntrl::put_IQvlTskDeviceSetpointUI_ApplyDirty(bool*) {
    return host_traceOnly("IQvlTskDeviceSetpointUI_ApplyDirty", [] {});
}
HRESULT zida_tunecntrl::get_IQvlTskDeviceSetpointUI_ApplyDirty(bool* dirty) {
    if (!dirty)
        return E_POINTER;
    *dirty = false;
    return host_traceOnly("IQvlTskDeviceSetpointUI_ApplyDirty", [] {});
}
HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId(int32_t* topic) {
    if (!topic)
        return E_POINTER;
    *topic = kDefaultHelpTopic;
    return host_traceOnly("IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId", [] {});
}
HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_Init() {
    return host_traceOnly("IQvlTskDeviceSetpointUI_Init", [] {});
}
HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_IsConsistent(bool* consistent) {
    if (!consistent)
        return E_POINTER;
    *consistent = true;
    return host_traceOnly("IQvlTskDeviceSetpointUI_IsConsistent", [] {});
}
HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_NotifyLockedRunState(bool) {
    return host_traceOnly("IQvlTskDeviceSetpointUI_NotifyLockedRunState", [] {});
}
HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_NotifyRunState(bool) {
    return host_traceOnly("IQvlTskDeviceSetpointUI_NotifyRunState", [] {});
}
HRESULT zida_tunecntrl::put_IQvlTskDeviceSetpointUI_SaveDirty(bool*) {
    return host_traceOnly("IQvlTskDeviceSetpointUI_SaveDirty", [] {});
}
HRESULT zida_tunecntrl::get_IQvlTskDeviceSetpointUI_SaveDirty(bool* dirty) {
    if (!dirty)
        return E_POINTER;
    *dirty = false;
    return host_traceOnly("IQvlTskDeviceSetpointUI_SaveDirty", [] {});
}
HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_SetDeviceDriver(IBrolInstrumentComponent**) {
    // The driver is the one the globals object found.
    return host_traceOnly("IQvlTskDeviceSetpointUI_SetDeviceDriver", [] {});
}

HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI(IBrolDataAccess** pICDA) {
    TraceObj trace;
    trace.TR_ENTRY(1, "IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI");
    return vbCall([&] {
        try {
            if (!pICDA || !*pICDA)
                throw VbError(-1, "ReadFromSPIMOToUI:  pICDA is nothing");
            UpdateAllUI();
        } catch (const VbError& error) {
            host_traceError(trace, error);
            throw;
        }
    });
}

HRESULT zida_tunecntrl::IQvlTskDeviceSetpointUI_WriteUISPToSPIMO(IBrolDataAccess** pICDA) {
    TraceObj trace;
    trace.TR_ENTRY(1, "IQvlTskDeviceSetpointUI_WriteUISPToSPIMO");
    return vbCall([&] {
        const auto fail = [&](const VbError& pending) {
            host_traceError(trace, pending);
            const VbError refused(5, "Invalid procedure call or argument");
            host_traceError(trace, refused);
            throw refused;
        };
        if (!pICDA || !*pICDA) {
            trace.TR_PRINT("Error: pICDA is nothing");
            fail(VbError());
        }
        Variant type;
        try {
            Bstr location;
            tuneCheck(required(m_Globals).GetStringConstant(Bstr("OBJECT_TYPE"), &location));
            tuneCheck((*pICDA)->Get(location, 0, &type));
        } catch (const VbError& error) {
            fail(error);
        }
        if (type.vt() == VT_EMPTY || type.vt() == VT_NULL ||
            (type.vt() == VT_BSTR && CStr(type).valueOr("").empty())) {
            trace.TR_PRINT("Error: Could not access Object Type ID");
            fail(VbError());
        }
        try {
            WriteAllUItoDD();
        } catch (const VbError& error) {
            host_traceError(trace, error);
            throw;
        }
    });
}

// ---- the tab strips and the help topic

void zida_tunecntrl::connectContextHandlers() {
    form.get<TabStrip>("SSActiveTabs1").BeforeTabClick.connect([this](int tab, bool& cancel) {
        SSActiveTabs1_BeforeTabClick(static_cast<int16_t>(tab), cancel);
    });
    form.get<TabStrip>("SSActiveTabs2").BeforeTabClick.connect([this](int tab, bool& cancel) {
        SSActiveTabs2_BeforeTabClick(static_cast<int16_t>(tab), cancel);
    });
    StatusTimer = createTimer();
    StatusTimer->setEnabled(false);
    StatusTimer->Tick.connect([this] { StatusTimer_Timer(); });
}

void zida_tunecntrl::SSActiveTabs1_BeforeTabClick(int16_t newTab, bool&) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SSActiveTabs1_BeforeTabClick");
    try {
        TabStrip& tabs = form.get<TabStrip>("SSActiveTabs1");
        OptionGroup& modes = form.getOptionGroup("optMS1Mode");
        if (tabs.tabCaption(newTab) != "Manual Tune" && !modes.option(0).value()) {
            modes.option(0).setValue(true);
            optMS1Mode_Click(0);
            EnableLens2Tables(true);
        }
        m_CurrentMainTabKey = static_cast<int16_t>(tabs.tabKey(newTab));
        SetCurrentHelpTopicId();
    } catch (const VbError& error) {
        logHandlerError("SSActiveTabs1_BeforeTabClick", error);
    }
}

void zida_tunecntrl::SSActiveTabs2_BeforeTabClick(int16_t newTab, bool&) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SSActiveTabs2_BeforeTabClick");
    try {
        TabStrip& tabs = form.get<TabStrip>("SSActiveTabs2");
        if (tabs.tabKey(newTab) == host_kQuadSubTabKey) {
            const bool profile = form.getOptionGroup("optMS1Mode").option(2).value();
            form.get<Control>("frmProfile").setVisible(profile);
            form.get<Control>("frmRamp").setVisible(!profile);
        } else {
            form.get<Control>("frmRamp").setVisible(true);
        }
        m_CurrentSubTabKey = static_cast<int16_t>(tabs.tabKey(newTab));
        SetCurrentHelpTopicId();
    } catch (const VbError& error) {
        logHandlerError("SSActiveTabs2_BeforeTabClick", error);
    }
}

int32_t zida_tunecntrl::currentHelpTopic() const {
    if (m_CurrentMainTabKey == host_kManualTuneTabKey) {
        const int sub = m_CurrentSubTabKey;
        return sub >= 0 && sub < static_cast<int>(std::size(host_kSubTabTopics))
                   ? host_kSubTabTopics[sub]
                   : host_kOtherSubTabTopic;
    }
    const int main = m_CurrentMainTabKey;
    return main >= 0 && main < static_cast<int>(std::size(host_kMainTabTopics))
               ? host_kMainTabTopics[main]
               : kDefaultHelpTopic;
}

void zida_tunecntrl::SetCurrentHelpTopicId() {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetCurrentHelpTopicId");
    HtmlHelpControl1.setProperty(kHelpDispidTopic, Variant(currentHelpTopic()));
}

void zida_tunecntrl::logHandlerError(const std::string& procedure, const VbError& error) {
    const std::string line = "error[" + std::to_string(error.number()) + "] in " + procedure +
                             "(): " + error.description();
    if (m_TuneLibFunctions)
        m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
}

// ---- the shared menu and toolbar (nothing binds them) and the status timer

void zida_tunecntrl::ISharedMenu_SelectEditMenu(int32_t) {
    traced(1, "ISharedMenu_SelectEditMenu");
}

Variant zida_tunecntrl::ISharedMenu_UpdateEditMenu() {
    traced(4, "ISharedMenu_UpdateEditMenu");
    SafeArray states = SafeArray::vector(VT_I4, 4);
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t index[] = {i};
        states.putElement(index, Variant(int32_t{1}));
    }
    return Variant(std::move(states));
}

void zida_tunecntrl::ISharedToolbarButton_SelectEditButton(int32_t) {
    traced(1, "ISharedToolbarButton_SelectEditButton");
}

// Disabled in the form and enabled by nothing: the R && D panel's three
// status labels stay empty.
void zida_tunecntrl::StatusTimer_Timer() {}
