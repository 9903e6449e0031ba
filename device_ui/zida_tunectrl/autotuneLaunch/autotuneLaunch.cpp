// The autotune launch: an autotune button's road from the questions to the
// operator through the preparation of the panel and the instrument, the
// start of the server's tune (or the panel's quadrupole tune), the wait for
// its end in the event loop, and the save, history, report and clean-up
// afterwards; the handler of the server's status event; and the two
// procedures that disable the panel while any tune process runs.
//
// On the user-interface thread. The server raises its status on its own
// thread; the connection posts it to this thread's queue, which the wait
// pumps, so the handler always runs here, between two pumps.
#include <memory>

#include "QuadTune.h"
#include "executor.h"
#include "prompt.h"
#include "quadTab/quadActions.h"
#include "reports/ZIDATuneReports.h"
#include "shell/tuneCalls.h"
#include "tuneMessageQueue.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr int32_t kLaunchStatusLine = 3;
constexpr unsigned kLaunchWaitSliceMs = 100;
constexpr const char* kLaunchCrLf = "\r\n";
constexpr const char* kNoTuneFileSaved =
    "The tune did not complete: no tune file was saved (Autotune.tun keeps the last completed "
    "tune).";
constexpr const char* kStatusWindowPreference =
    "newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow";

bool isQuadTuneIndex(int16_t index) {
    return index == 6 || index == 7 || index == 8;
}

// The server's status connection: its events to the panel's handler, and
// its notice that the server's context ended.
class AutotuneStatusSink : public ComObjectRoot, public __IAutotune, public __IAutotuneServer {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__IAutotune>, ComInterface<IDispatch, __IAutotune>,
                      ComInterface<__IAutotuneServer>>;
    explicit AutotuneStatusSink(zida_tunecntrl& panel) : panel_(&panel) {}
    HRESULT newAutotuneStatus(int32_t* code, Bstr* message) override {
        if (panel_)
            panel_->m_objAutotune_newAutotuneStatus(code ? *code : 0,
                                                    message ? message->str() : std::string());
        return S_OK;
    }
    HRESULT ServerEnded() override {
        if (panel_)
            panel_->AutotuneServerEnded();
        return S_OK;
    }
    void detach() { panel_ = nullptr; }

  private:
    zida_tunecntrl* panel_;
};

} // namespace

AutotuneKind autotuneKindForIndex(int16_t index) {
    using namespace AUTOTUNE_TYPES;
    switch (index) {
    case 1:
        return {"TOFAutotune", AUTO_STANDARD, TOFAutotune};
    case 2:
        return {"TOFQuickAutotune", AUTO_QUICK, TOFAutotune};
    case 3:
        return {"TOFChecktune", AUTO_CHECKTUNEREPORT, TOFChecktune};
    case 4:
        return {"TOFSetDetectorGain", AUTO_SET_DETECTOR_GAIN, TOFAutotune};
    case 5:
        return {"TOFInitialAutotune", AUTO_FULL, TOFAutotune};
    case 6:
        return {"QuadAutotune", 0, QuadAutotune};
    case 7:
        return {"QuadChecktune", 0, QuadCheckTune};
    case 8:
        return {"QuadInitialAutotune", 0, QuadAutotune};
    case 9:
        return {"Optimize Lens2RF", AUTO_OPTIMIZE_LENS2RF, 0};
    case 10:
        return {"TOFFastPolaritySwitchingAutotune", AUTO_FASTPOLARITYSWITCHING, TOFAutotune};
    case 11:
        return {"TOFSmallMolecule", AUTO_SMALLMOLECULETUNE, TOFAutotune};
    default:
        return {};
    }
}

void zida_tunecntrl::SetAutotuneTypeInfoInPrepForAutotune(int16_t Index, std::string& kind,
                                                          int32_t& type, int32_t& reportType) {
    traced(4, "SetAutotuneTypeInfoInPrepForAutotune");
    const AutotuneKind found = autotuneKindForIndex(Index);
    kind = found.name;
    type = found.autotuneType;
    reportType = found.reportType;
}

void zida_tunecntrl::raiseErrorIfTriggered(const std::string& procedure) {
    auto preference = [&](const std::string& name, bool reload) {
        Bstr value;
        tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), reload, &value));
        return value.str();
    };
    if (preference("TriggerError_" + procedure, true) != "Yes")
        return;
    throw VbError(must(CLng(preference("TriggerErrorin_TriggerErrorNumber", false))),
                  preference("TriggerErrorin_TriggerErrorString", false), procedure);
}

void zida_tunecntrl::pumpMessagesUntil(const bool& flag) {
    while (!flag)
        tuneWaitForMessage(kLaunchWaitSliceMs);
}

void zida_tunecntrl::connectAutotuneStatus() {
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    tuneCheck(m_objAutotune.queryInterface(container));
    tuneCheck(container->FindConnectionPoint(__IAutotune::iid, point.put()));
    ComPtr<AutotuneStatusSink> sink = makeComObject<AutotuneStatusSink>(*this);
    uint32_t cookie = 0;
    tuneCheck(point->Advise(static_cast<__IAutotune*>(sink.get()), &cookie));
    m_autotunePoint = point;
    m_autotuneCookie = cookie;
    m_autotuneSink =
        ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<__IAutotune*>(sink.get())));
    // A server that does not tell its end leaves the notice out.
    ComPtr<IConnectionPoint> ended;
    if (SUCCEEDED(container->FindConnectionPoint(__IAutotuneServer::iid, ended.put())) && ended &&
        SUCCEEDED(ended->Advise(static_cast<__IAutotuneServer*>(sink.get()), &cookie))) {
        m_autotuneServerPoint = ended;
        m_autotuneServerCookie = cookie;
    }
}

// Drops the server: its status connection first, then the object; a
// release from inside the server's own raise happens after it returned.
void zida_tunecntrl::releaseAutotune() {
    if (m_autotuneSink) {
        static_cast<AutotuneStatusSink*>(static_cast<__IAutotune*>(m_autotuneSink.get()))->detach();
        if (m_autotunePoint)
            m_autotunePoint->Unadvise(m_autotuneCookie);
        if (m_autotuneServerPoint)
            m_autotuneServerPoint->Unadvise(m_autotuneServerCookie);
    }
    ComPtr<_IAutotune> server = std::move(m_objAutotune);
    ComPtr<IConnectionPoint> ended = std::move(m_autotuneServerPoint);
    m_autotuneServerCookie = 0;
    ComPtr<IConnectionPoint> point = std::move(m_autotunePoint);
    ComPtr<IUnknown> sink = std::move(m_autotuneSink);
    m_autotuneCookie = 0;
    if (!server)
        return;
    if (const std::shared_ptr<Executor> executor = Executor::current())
        executor->post([server, point, ended, sink] {});
}

void zida_tunecntrl::connectAutotuneHandlers() {
    for (const Control* control : form.controls()) {
        const std::string& name = control->name();
        if (name.rfind("cmdAutotune(", 0) != 0)
            continue;
        const int16_t index = static_cast<int16_t>(std::stoi(name.substr(12)));
        form.get<CommandButton>(name).Click.connect([this, index] { cmdAutotune_Click(index); });
    }
    connectMultipleAutotuneHandlers();
    if (auto* update = form.findAs<CommandButton>("cmdUpdateTuneInfo"))
        update->Click.connect([this] { cmdUpdateTuneInfo_Click(); });
    if (auto* history = form.findAs<CommandButton>("cmdShowExtendedTuneHistory"))
        history->Click.connect([this] { cmdShowExtendedTuneHistory_Click(); });
    if (auto* abort = form.findAs<CommandButton>("cmdTOFTuneAbort"))
        abort->Click.connect([this] {
            traced(4, "cmdTOFTuneAbort_Click");
            if (m_AbortHelper) {
                Variant ignored;
                m_AbortHelper->TriggerAbort(&ignored);
            }
        });
    if (auto* abort = form.findAs<CommandButton>("cmdTuneAbort"))
        abort->Click.connect([this, abort] {
            traced(4, "cmdTuneAbort_Click");
            quadTuneActions().setAbortRequested(true);
            abort->setCaption("Aborting ...");
        });
}

void zida_tunecntrl::AutotuneServerEnded() {
    TraceObj trace;
    trace.TR_ENTRY(4, "AutotuneServerEnded");
    if (!m_objAutotune || m_bAutotuneDone)
        return;
    trace.TR_PRINT("The autotune server ended without a final status");
    releaseAutotune();
    m_AutotuneStatus = -1;
    m_AutotuneErrorNumber = -1;
    m_AutotuneErrorMessage = "The autotune server ended without reporting the end of the tune.";
    m_AutotuneStatusMessage = m_AutotuneErrorMessage;
    m_bAutotuneDone = true;
}

void zida_tunecntrl::m_objAutotune_newAutotuneStatus(int32_t code, const std::string& message) {
    TraceObj trace;
    trace.TR_ENTRY(4, "m_objAutotune_newAutotuneStatus");
    try {
        raiseErrorIfTriggered("newAutotuneStatus");
        if (code == 1 || code < 0) {
            trace.TR_PRINT("setting m_Autotune = Nothing");
            releaseAutotune();
        }
        m_AutotuneStatus = code;
        m_AutotuneStatusMessage = message;
        trace.TR_PRINT("Receiving callback event from Autotune component; TaskID = " +
                       std::to_string(code));
        auto preference = [&](const char* name) {
            Bstr value;
            tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), false, &value));
            return value.str();
        };
        const bool toWindow = preference(kStatusWindowPreference) == "Yes";
        if (toWindow) {
            if (message.rfind("Ramping", 0) == 0)
                PostStatusMessage(message + "...", kLaunchStatusLine, "");
            else if (!message.empty() && code > 1)
                PostStatusMessage("[" + std::to_string(code) + "]: " + message + "...",
                                  kLaunchStatusLine, "");
            else if (message.empty() &&
                     preference("newAutotuneStatus_OnlyWriteStringsToTuneUIStatusWindow") != "Yes")
                PostStatusMessage("[" + std::to_string(code) + "]", kLaunchStatusLine, "");
        }
        if (code == 0) {
            trace.TR_PRINT("Event Received: Autotune_DONE");
            m_bAutotuneDone = true;
            m_AutotuneErrorNumber = 0;
            if (toWindow)
                PostStatusMessage("Autotune Completed Successfully", kLaunchStatusLine, "");
        } else if (code == 1) {
            trace.TR_PRINT("Setting m_bAutotuneDone = True");
            m_bAutotuneDone = true;
            m_AutotuneErrorNumber = 1;
            if (toWindow)
                PostStatusMessage("Autotune Aborted", kLaunchStatusLine, "");
            trace.TR_PRINT("end of ReportNewAutotuneStatus UserAborted Case");
        } else if (code == -2) {
            // An instrument fault is no abort: it keeps its own number and text.
            trace.TR_PRINT("Setting m_bAutotuneDone = True");
            m_bAutotuneDone = true;
            m_AutotuneErrorNumber = -2;
            // The server's reason where it gives one (a lost link, say).
            m_AutotuneErrorMessage = message.empty()
                                         ? "Autotune stopped: the instrument reported a fault."
                                         : "Autotune stopped: " + message;
            trace.TR_PRINT("end of ReportNewAutotuneStatus ERROR_InstrumentFaultDetected Case");
        } else if (code == -1) {
            m_bAutotuneDone = true;
            m_AutotuneErrorNumber = -1;
            m_AutotuneErrorMessage = message;
        } else if ((code >= 2 && code <= 151) || code == kRampInProgressStatus) {
            // progress
        } else {
            trace.TR_PRINT("Received unknown status from Autotune Application");
            m_bAutotuneDone = true;
            m_AutotuneErrorNumber = code;
            m_AutotuneErrorMessage = message;
        }
    } catch (const VbError& error) {
        const std::string line = "error[" + std::to_string(error.number()) +
                                 "] in m_objAutotune_newAutotuneStatus(): " + error.description() +
                                 "; reported code: " + std::to_string(code);
        trace.TR_PRINT(line);
        if (m_TuneLibFunctions)
            m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
        showPrompt(line, GetTuneUIMsgBoxTitle(), PromptButtons::Ok, PromptIcon::Warning);
    }
}

bool zida_tunecntrl::EnableTuneUI(bool bEnable) {
    TraceObj trace;
    trace.TR_ENTRY(4, "EnableTuneUI");
    m_bOKToSwitchContext = bEnable;
    bool tofOnly = false;
    tuneCheck(required(m_Globals).ThisIsATOF(&tofOnly));
    if (tofOnly)
        return bEnable;
    if (Control* abort = form.find("cmdTuneAbort")) {
        abort->setEnabled(!bEnable);
        abort->setVisible(!bEnable);
        abort->setCaption("Abort");
    }
    quadTuneActions().setAbortRequested(false);
    Bstr override;
    tuneCheck(required(m_TunePrefs)
                  .GetTunePreference(Bstr("EnableTuneUIDuringAutotune"), true, &override));
    if ((override.str() == "Yes" || m_bEnableTuneUIDuringAutotune) && !m_bComplianceModeActive)
        bEnable = true;
    const bool switching = must(CBool(readSetpoint(sp::eTunePolaritySwitch)));
    for (const char* name :
         {"cmdProfile", "cmdCalibrateMassAxis", "cmdCalibratePeakWidth", "optMS1Mode(2)"}) {
        if (Control* control = form.find(name))
            setEnabledUnlessLocked(*control, bEnable && !switching);
    }
    for (const char* name : {"optMS1Mode(0)", "optMS1Mode(1)"}) {
        if (Control* control = form.find(name))
            setEnabledUnlessLocked(*control, bEnable);
    }
    return EnableTuneUIFramesAndTabs(bEnable, false);
}

bool zida_tunecntrl::EnableTuneUIFramesAndTabs(bool bEnable, bool bKeepTabsDisabled) {
    TraceObj trace;
    trace.TR_ENTRY(4, "EnableTuneUIFramesAndTabs");
    Bstr override;
    tuneCheck(required(m_TunePrefs)
                  .GetTunePreference(Bstr("EnableTuneUIDuringAutotune"), true, &override));
    if ((override.str() == "Yes" || m_bEnableTuneUIDuringAutotune) && !m_bComplianceModeActive)
        bEnable = true;
    tuneCheck(required(ZIDATuneSpecCtl).PrepareSpecCtlForAutotune());
    for (const char* name : {"framCalibrantSelection", "frmCalMassList", "fraIonPolarity",
                             "frmIonSource", "fraSourceParameters"}) {
        if (Control* control = form.find(name))
            setEnabledUnlessLocked(*control, bEnable);
    }
    if (Control* inner = form.find("SSActiveTabs2"))
        setEnabledUnlessLocked(*inner, bEnable && !bKeepTabsDisabled);
    for (const char* name : {"SSActiveTabs1", "cmdApply"}) {
        if (Control* control = form.find(name))
            setEnabledUnlessLocked(*control, bEnable);
    }
    return bEnable;
}

bool zida_tunecntrl::IfNecessaryShowSetDetGainWarning() {
    TraceObj trace;
    trace.TR_ENTRY(4, "IfNecessaryShowSetDetGainWarning");
    double toggle = 0.0;
    tuneCheck(required(m_TuneParams)
                  .GetAutotuneLimitValue(Bstr("gainParams"), Bstr("AmpComponentToToggle"), false,
                                         &toggle));
    if (toggle != 1.0)
        return true;
    const std::string text = std::string("Instrument is running in a R&D Test Mode.") +
                             kLaunchCrLf + "MCP will be shutoff for SetDetGain." + kLaunchCrLf +
                             "If you don't expect to see this message," + kLaunchCrLf +
                             "your settings are probably wrong." + kLaunchCrLf + "Continue?";
    return showPrompt(text, "R&D Autotune Mode Check", PromptButtons::YesNo,
                      PromptIcon::Question) != PromptAnswer::No;
}

bool zida_tunecntrl::AskUserIfInstrumentStateIsAsIntended() {
    TraceObj trace;
    trace.TR_ENTRY(4, "AskUserIfInstrumentStateIsAsIntended");
    if (m_bMultiAutotuneInProgress)
        return true;
    Variant option;
    tuneCheck(required(m_Globals).get_MSOptionDecoder(4, &option));
    bool supports4GHz = false;
    tuneCheck(m_Globals->CurrentConfigurationSupportsThisMSOption(Bstr(must(CStr(option))),
                                                                  &supports4GHz));
    if (!supports4GHz)
        return true;
    std::string polarities;
    const char* names[] = {"Static Positive Polarity", "Static Negative Polarity",
                           "Fast Polarity Switching"};
    for (int i = 0; i < 3; ++i) {
        const std::string box = "chkTOFTunePolarity(" + std::to_string(i) + ")";
        const CheckBox* check = form.findAs<CheckBox>(box);
        if (check && check->checked())
            polarities += (polarities.empty() ? "" : ", ") + std::string(names[i]);
    }
    Bstr model;
    tuneCheck(m_Globals->GetInstrumentModelString(&model));
    const std::string valve = model.str() == "R4807A"
                                  ? std::string(kLaunchCrLf) + kLaunchCrLf +
                                        "Ensure you have closed the Dual VRQ splitter valve!"
                                  : std::string();
    bool qtof = false;
    tuneCheck(m_Globals->ThisIsAQTOF(&qtof));
    std::string amuNote;
    const ComboBox* range = form.findAs<ComboBox>("cmbInstrumentStateValue(2)");
    if (qtof && range && range->listIndex() == 0)
        amuNote = std::string(kLaunchCrLf) + kLaunchCrLf +
                  "Tuning in the selected mode requires manual adjustment and optimization of "
                  "the Quad AMU parameter set point." +
                  kLaunchCrLf + kLaunchCrLf +
                  "For detailed instructions, please see the Help Topic \"Set the Quad AMU "
                  "before tuning the 4807 for Small Molecule Applications\" and the Help Topic "
                  "\"Low Mass Range Mode Calibration\" in the Tellurbeck Data Acquisition Help.";
    Bstr state;
    tuneCheck(required(m_TuneLibFunctions).GetCurrentInstrumentStateAsString(&state));
    const std::string text =
        std::string("You are about to tune in the following Instrument "
                    "State(s):") +
        kLaunchCrLf + "\t" + state.str() + kLaunchCrLf + "\t" + polarities + amuNote + kLaunchCrLf +
        kLaunchCrLf + "Is this the Instrument State you want to Autotune?" + kLaunchCrLf +
        "Click No to cancel requested Autotune and change Instrument State." + valve;
    return showPrompt(text, "Autotune Instrument State Check", PromptButtons::YesNo,
                      PromptIcon::Question) != PromptAnswer::No;
}

bool zida_tunecntrl::ShowPreAutotuneMessagesAsAppropriate(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShowPreAutotuneMessagesAsAppropriate");
    try {
        if (Index == 6 || Index == 8 || Index == 7) {
            if (!m_launchNeeds.showQuadTuneWarning)
                return true;
            return m_launchNeeds.showQuadTuneWarning(Index == 7);
        }
        if (Index == 1 || Index == 4 || Index == 5 || Index == 10) {
            double preRelease = 0.0;
            tuneCheck(required(m_TuneParams)
                          .GetAutotuneLimitValue(Bstr("gainParams"), Bstr("PreRelease"), false,
                                                 &preRelease));
            if (preRelease != 0.0)
                return true;
            if (!IfNecessaryShowSetDetGainWarning())
                return false;
            return AskUserIfInstrumentStateIsAsIntended();
        }
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in ShowPreAutotuneMessagesAsAppropriate(): " + error.description());
        throw;
    }
}

void zida_tunecntrl::PrepGUIforAutotune(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(4, "PrepGUIforAutotune");
    try {
        if (isQuadTuneIndex(Index)) {
            if (CheckBox* adjust = form.findAs<CheckBox>("chkAdjustAbundancesEnable")) {
                const bool was = m_bUIInitialized;
                m_bUIInitialized = false;
                adjust->setChecked(false);
                m_bUIInitialized = was;
            }
        }
        m_bOKToSwitchContext = false;
        EnableTuneUIFramesAndTabs(false, false);
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in PrepGUIforAutotune(): " + error.description());
        throw;
    }
}

void zida_tunecntrl::PrepareToRunAutotune(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(4, "PrepareToRunAutotune");
    try {
        tuneCheck(required(m_AbortHelper).Reset());
        PrepGUIforAutotune(Index);
        if (m_launchNeeds.closeQuadTuneCsvLog)
            m_launchNeeds.closeQuadTuneCsvLog();
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in PrepareToRunAutotune(): " + error.description());
        throw;
    }
}

void zida_tunecntrl::cmdAutotune_Click(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdAutotune_Click");
    const bool isQuad = isQuadTuneIndex(Index);
    CheckValue savedAdjust = CheckValue::Unchecked;
    std::string kind;
    int32_t type = 0;
    int32_t reportType = 0;
    typeLens2TuneResult results;
    std::string quadMessage;
    auto clearInProgress = [&] {
        if (!m_bMultiAutotuneInProgress)
            m_bAutotuneInProgress = false;
    };
    auto preference = [&](const char* name) {
        Bstr value;
        tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), true, &value));
        return value.str();
    };
    auto abortButton = [&](bool visible) {
        if (Control* abort = form.find("cmdTOFTuneAbort"))
            abort->setVisible(visible);
    };
    auto report = [&] {
        if (m_launchNeeds.tuneReport)
            m_launchNeeds.tuneReport(kind, reportType, results);
        else
            GenerateAndShowTOFTuneReport(kind, reportType, results);
    };
    auto cancelled = [&] {
        PostStatusMessage("Process cancelled by user", 0, "");
        clearInProgress();
        throw VbError(1, "User Cancelled", "cmdAutotune_Click");
    };
    try {
        m_bAutotuneInProgress = true;
        raiseErrorIfTriggered("cmdAutotune_Click");
        tuneCheck(required(m_AbortHelper).Reset());
        if (Index == 0) {
            ShowSavedTuneReport();
            clearInProgress();
            return;
        }
        if (!isQuad)
            abortButton(true);
        m_AutotuneStatus = 0;
        bool bShowUI = true;
        m_PreAutotuneFragmentor = must(CDbl(readSetpoint(sp::eTuneFragmentor)));
        if (const CheckBox* adjust = form.findAs<CheckBox>("chkAdjustAbundancesEnable"))
            savedAdjust = adjust->value();
        if (!m_bMultiAutotuneInProgress)
            form.get<TextBox>("txtAutotuneStatus").setText("");

        StorePreAutotuneInstrumentState("Autotune");
        StartCalibrationProgressBar(90);
        if (isQuad)
            ValidateAndStoreQuadAMUInput();

        if (!ShowPreAutotuneMessagesAsAppropriate(Index)) {
            abortButton(false);
            StopCalibrationProgressBar();
            clearInProgress();
            return;
        }
        PrepareToRunAutotune(Index);
        SetAutotuneTypeInfoInPrepForAutotune(Index, kind, type, reportType);
        if (!WaitForZidaToBeReady(true))
            cancelled();

        if (preference("SkipAllAutotunes_JumpRightToReportGeneration") != "Yes") {
            if (Index != 3)
                InitSetpointEnvironmentRequiredForAutotune(Index);
            EnsureProperPreAutotuneCalibrantSelection();
            if (!WaitForZidaToBeReady(true))
                cancelled();
            if (m_launchNeeds.calibrateIfNeededBeforeAutotune)
                m_launchNeeds.calibrateIfNeededBeforeAutotune(Index);
            else
                CalibrateIfNeededBeforeAutotune(Index);

            if (preference("SkipAllAutotunes_InitSPsThenJumpRightToReportGeneration") != "Yes") {
                m_bAutotuneDone = false;
                if (!isQuad) {
                    releaseAutotune();
                    trace.TR_PRINT("Instantiating Autotune...");
                    m_objAutotune = created<_IAutotune>(CLSID_IAutotune);
                    connectAutotuneStatus();
                }
                if (Index == 9) {
                    bShowUI = false;
                    if (m_launchNeeds.initQuadTuneWithUISettings)
                        m_launchNeeds.initQuadTuneWithUISettings();
                    QuadLens2RFParams params;
                    Bstr massListType;
                    tuneCheck(required(m_TuneLibFunctions)
                                  .GetMassListTypeFromSourceTypeString(
                                      Bstr(form.get<ComboBox>("SelectSourceType").text()),
                                      &massListType));
                    const bool found = !m_launchNeeds.getQuadLens2RFParams ||
                                       m_launchNeeds.getQuadLens2RFParams(massListType.str(),
                                                                          GetPolarityStr(), params);
                    if (!found) {
                        PostStatusMessage("Quad tune initialization failed", 0, "Quad Tune");
                        throw VbError(-1, "Quad tune initialization failed", "cmdAutotune_Click");
                    }
                    const CheckBox* rf = form.findAs<CheckBox>("chkLens2RFSelect");
                    bool bLens2RF = rf && rf->checked();
                    bool ok = false;
                    tuneCheck(m_objAutotune->SetLens2Info(&params, &results, &bLens2RF, &ok));
                    if (!ok) {
                        PostStatusMessage("Error: unable to send data to Autotune component", 0,
                                          "");
                        throw VbError(-1, "Error: unable to send data to Autotune component",
                                      "cmdAutotune_Click");
                    }
                }
                if (Index == 3) {
                    report();
                    PostAutotuneCleanup(Index, savedAdjust);
                    clearInProgress();
                    return;
                }
                if (isQuad) {
                    if (m_launchNeeds.initQuadTuneWithUISettings)
                        m_launchNeeds.initQuadTuneWithUISettings();
                    writeSetpoint(sp::ePeakWidth, Variant(int16_t{2}));
                    writeSetpoint(sp::eScint, Variant(1.0));
                    if (preference("SkipHeartOfQuadTuneButGenerateReport") != "Yes") {
                        if (m_launchNeeds.performRequestedQuadTune)
                            m_launchNeeds.performRequestedQuadTune(Index == 8, Index == 7, results,
                                                                   quadMessage);
                        else
                            traced(4, "PerformRequestedQuadTune");
                        writeSetpoint(sp::eScint, Variant(0.0));
                    } else {
                        trace.TR_PRINT("Based on XML flag, skipping heart of Quad Tune");
                    }
                } else {
                    int32_t requested = type;
                    tuneCheck(required(m_objAutotune)
                                  .StartAutotune(&requested, &bShowUI,
                                                 Variant(SafeArray::vector(VT_R8, 0))));
                    trace.TR_PRINT("back from launching " + kind);
                    pumpMessagesUntil(m_bAutotuneDone);
                    trace.TR_PRINT("m_bAutotuneDone = True");
                }
                if (m_AutotuneStatus != 0) {
                    trace.TR_PRINT("rethrowing error from Autotune object - Error[" +
                                   std::to_string(m_AutotuneErrorNumber) +
                                   "]: " + m_AutotuneErrorMessage);
                    throw VbError(m_AutotuneErrorNumber, m_AutotuneErrorMessage,
                                  "cmdAutotune_click");
                }
                trace.TR_PRINT("Autotune completed without error");
                // What the tune left, not a step its changes still queued show.
                showDriverQuadAMU();
                ValidateAndStoreQuadAMUInput();
                if (Index == 5 && m_objAutotune) {
                    double slicer = 0.0;
                    double accFocus = 0.0;
                    bool ok = false;
                    tuneCheck(
                        m_objAutotune->GetMaxResolutionSetpointValues(&slicer, &accFocus, &ok));
                    int32_t polarity = 0;
                    tuneCheck(required(m_TuneLibFunctions).GetPolarityTuneSetpointValue(&polarity));
                    const std::string suffix = polarity != 0 ? "_neg" : "_pos";
                    tuneCheck(
                        required(m_TuneParams)
                            .WriteTuneParamValue(Bstr("resolutionParams"),
                                                 Bstr("SlicerValueAtResolutionOptimum" + suffix),
                                                 Bstr(CStr(slicer)), Bstr("AutotuneParameters")));
                    tuneCheck(m_TuneParams->WriteTuneParamValue(
                        Bstr("resolutionParams"), Bstr("AccFocusValueAtResolutionOptimum" + suffix),
                        Bstr(CStr(accFocus)), Bstr("AutotuneParameters")));
                }
            }
        }

        if (m_AutotuneStatus == 0) {
            trace.TR_PRINT("m_AutotuneStatus = AUTOTUNE_DONE");
            if (Index == 9 && m_objAutotune) {
                bool ok = false;
                tuneCheck(m_objAutotune->GetLens2Results(&results, &ok));
                trace.TR_PRINT("Number Element in Lens2TuneResults.masses = " +
                               std::to_string(results.masses.size()));
                for (size_t i = 0; i < results.masses.size(); ++i)
                    trace.TR_PRINT("Lens2TuneResults.masses[" + std::to_string(i) +
                                   "] = " + CStr(results.masses[i]));
                const CheckBox* rf = form.findAs<CheckBox>("chkLens2RFSelect");
                if (m_launchNeeds.writeLens2RFSetpointsToDrive)
                    m_launchNeeds.writeLens2RFSetpointsToDrive(results, rf && rf->checked());
                else
                    traced(4, "WriteLens2RFSetpointsToDrive");
            }
            clearInProgress();
            RestorePreAutotuneInstrumentState("Autotune", isQuad);
            m_bAutotuneInProgress = true;
            if (Index != 9 && !(isQuad && quadTuneActions().abortRequested())) {
                trace.TR_PRINT("1.1");
                if (Index != 3 && Index != 7) {
                    SaveTuneFile("Autotune.tun");
                    UpdateAndWriteLastTuneInfo(kind);
                }
                trace.TR_PRINT("1.2");
                if (preference(kStatusWindowPreference) == "Yes")
                    PostStatusMessage("Generating Report...", kLaunchStatusLine, "");
                report();
            }
            abortButton(false);
            PostAutotuneCleanup(Index, savedAdjust);
            if (isQuad) {
                if (Index != 7)
                    quadMessage += std::string(kLaunchCrLf) + "Final Quad Calibration completed. " +
                                   kLaunchCrLf + kLaunchCrLf +
                                   "Quad Autotune completed successfully.";
                showPrompt(quadMessage, "Quad Tune Complete", PromptButtons::Ok,
                           PromptIcon::Information);
            }
            clearInProgress();
            return;
        }
        // A status other than done that raised nothing. A tune that did not
        // end well saves nothing: "Autotune.tun" keeps the last good tune.
        trace.TR_PRINT("m_AutotuneStatus = " + std::to_string(m_AutotuneStatus));
        ignoringVbErrors([&] { RestorePreAutotuneInstrumentState("Autotune", isQuad); });
        ignoringVbErrors([&] { PostStatusMessage(kNoTuneFileSaved, kLaunchStatusLine, ""); });
        ignoringVbErrors([&] { PostAutotuneCleanup(Index, savedAdjust, false); });
        clearInProgress();
    } catch (const VbError& error) {
        m_AutotuneStatus = error.number();
        m_AutotuneStatusMessage = error.description();
        ignoringVbErrors([&] { abortButton(false); });
        trace.TR_PRINT("Error[" + std::to_string(error.number()) +
                       "] in cmdAutotune_Click(): " + error.description());
        m_bOKToSwitchContext = true;
        if (!m_bMultiAutotuneInProgress)
            ignoringVbErrors([&] { RestorePreAutotuneInstrumentState("Autotune", false); });
        ignoringVbErrors([&] { PostStatusMessage(kNoTuneFileSaved, kLaunchStatusLine, ""); });
        ignoringVbErrors([&] { PostAutotuneCleanup(Index, savedAdjust, false); });
        trace.TR_PRINT("Reporting the Abort as an error");
        ignoringVbErrors(
            [&] { ReportError(error.number(), error.description(), true, true, true); });
        if (m_bMultiAutotuneInProgress)
            throw;
    }
}
