// The members of IAutotune on the server's side (see autotuneServerState.h).
#include "server/autotuneServerState.h"

#include "classRegistry.h"
#include "prompt.h"
#include "server/autotuneContext.h"
#include "status/autotuneStatusModel.h"
#include "status/dilutionDialogModel.h"
#include "trace.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;

namespace {

constexpr const char* kCollapse = "AutotuneUI_CollapseToMinimalInterface";
constexpr const char* kSpectralFeed = "ShowSpectralFeedInAutotune";
constexpr int32_t kReadyRunState = 2;
constexpr uint64_t kReadyWaitLimitMs = 10'000;
constexpr uint32_t kReadyPollMs = 100;
constexpr const char* kPromptCaption = "Kestrune";
constexpr double kCheckAbundanceMass = 622.0;
constexpr double kCheckAbundanceWindow = 0.6;
constexpr int32_t kCheckAbundanceMinimum = 5000;   // counts per 10,000 transients
constexpr int32_t kCheckAbundanceMaximum = 300000; // counts per 10,000 transients
constexpr int32_t kCheckAbundanceStep = 50;        // V

std::string errorIn(const VbError& e, const std::string& where) {
    return "Error[" + num(e.number()) + "] in " + where + ": " + e.description();
}

} // namespace

AutotuneServerState::AutotuneServerState(AutotuneContext& context, _IAutotune& object, Raise raise,
                                         AutotuneServerOptions options)
    : context_(context), object_(object), raise_(std::move(raise)), options_(std::move(options)) {
    TraceObj trace;
    trace.TR_ENTRY(4, "Class_Initialize");
    try {
        vbCheck(createInstance(CLSID_clsTOFGlobals, globals_));
        vbCheck(globals_->Init());
        vbCheck(globals_->get_ISetpoints(setpoints_.put()));
        vbCheck(createInstance(CLSID_TuneGlobals, tuneGlobals_));
        vbCheck(createInstance(CLSID_SpectrumParser, spectrumParser_));
        vbCheck(createInstance(CLSID_clsLogFileFunctions, logFileFunctions_));
        vbCheck(createInstance(CLSID_clsTunePrefsXML, prefs_));
        vbCheck(createInstance(CLSID_clsTuneParamsXML, params_));
    } catch (const VbError& e) {
        trace.TR_PRINT(errorIn(e, "Autotune.Initialize()"));
        throw;
    }
}

AutotuneServerState::~AutotuneServerState() {
    TraceObj trace;
    trace.TR_ENTRY(4, "Class_Terminate");
    window_.reset(); // AutotuneUI unloaded
    dilution_.reset();
    form_.reset(); // TimersUsedAsEvents unloaded
}

bool AutotuneServerState::collapsed() {
    return preferenceIsYes(prefs_, kCollapse);
}

AutotuneWindow& AutotuneServerState::window() {
    if (!window_)
        window_ =
            options_.window
                ? options_.window()
                : std::make_unique<AutotuneStatusModel>(AutotuneStatusModel::readInstrument());
    return *window_;
}

DilutionDialog* AutotuneServerState::dilutionDialog() {
    dilution_.reset();
    dilution_ = options_.dilution
                    ? options_.dilution()
                    : std::make_unique<DilutionDialogModel>(DilutionDialogModel::systemHelpFile());
    return dilution_.get();
}

TimersUsedAsEvents& AutotuneServerState::form() {
    if (!form_)
        form_ = std::make_unique<TimersUsedAsEvents>(*this, context_, options_.tuning);
    return *form_;
}

int32_t AutotuneServerState::requestedAutotuneMode() {
    return window().get_m_RequestedAutotuneMode();
}

void AutotuneServerState::reportStatus(int32_t newStatus, const std::string& message) {
    const ComPtr<_IAutotune> object = form().AutotuneCOMInterface;
    vbCheck(required(object).ReportNewAutotuneStatus(newStatus, Bstr(message)));
}

void AutotuneServerState::StartAutotune(int32_t RequestedAutotune, bool bShowUI) {
    TraceObj trace;
    trace.TR_ENTRY(4, "StartAutotune");
    bool referenceSet = false;
    try {
        const bool collapse = collapsed();
        if (!collapse)
            window().put_m_RequestedAutotuneMode(RequestedAutotune);
        const double polarity = setpointDouble(setpoints_, tuneGlobals_, kTunePolarity);
        trace.TR_PRINT(polarity == 0.0 ? "Positive autotune requested"
                                       : "Negative autotune requested");
        if (setpointDouble(setpoints_, tuneGlobals_, kScint) != 0.0) {
            trace.TR_PRINT("Scint NOT not TTI mode; setting scint=0");
            putSetpoint(setpoints_, tuneGlobals_, kScint, Variant(0.0));
        }
        form().AutotuneCOMInterface = ComPtr<_IAutotune>(&object_);
        referenceSet = true;
        if (!collapse) {
            window().ShowAppropriateAutotuneStatusPane(bShowUI);
            if (preferenceIsYes(prefs_, kSpectralFeed))
                window().StartSpectrumFeed();
        }
        form().TriggerEvent(RequestedAutotune);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorIn(e, "StartAutotune()"));
        // No tune was armed: the form lets the object go again, or it
        // would outlive every client.
        if (referenceSet && !form().timerEnabled() && !form().running())
            form().AutotuneCOMInterface.reset();
        throw;
    }
}

void AutotuneServerState::ToggleAbundanceReductionTechnologyIfNecessary() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ToggleAbundanceReductionTechnologyIfNecessary");
}

void AutotuneServerState::ReportNewAutotuneStatus(int32_t newStatus,
                                                  const std::string& sErrorMessage) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportNewAutotuneStatus");
    try {
        trace.TR_PRINT("newStatus = " + num(newStatus));
        if (!sErrorMessage.empty())
            trace.TR_PRINT("Error message = " + sErrorMessage);
        if (!collapsed())
            window().UpdateGUIWithStatusOfAlgorithm(newStatus, sErrorMessage);
        switch (newStatus) {
        case 0:
            trace.TR_PRINT("Autotune_Done");
            trace.TR_PRINT("Event Received: Autotune_DONE");
            break;
        case 1:
            trace.TR_PRINT("Autotune_Aborted");
            break;
        case -2:
            trace.TR_PRINT("ERROR_InstrumentFaultDetected");
            break;
        case -1:
            trace.TR_PRINT("Autotune_Unexpected_Error");
            break;
        default:
            trace.TR_PRINT("Received new status from Autotune Application: " + num(newStatus));
            break;
        }
        trace.TR_PRINT("Raising new AutotuneStatus event: " + num(newStatus));
        raise_(newStatus, sErrorMessage);
        trace.TR_PRINT("Just raised new AutotuneStatus event: " + num(newStatus));
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

bool AutotuneServerState::SetLens2Info(const QuadLens2RFParams& params,
                                       const typeLens2TuneResult& result, bool bLens2RF) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetLens2Info");
    try {
        module_.g_lens2RFParams = params;
        module_.g_lens2RFResult = result;
        module_.g_bLens2RF = bLens2RF;
        return true;
    } catch (const std::bad_alloc&) {
        trace.TR_PRINT("Error[7]: Out of memory");
        return false;
    }
}

bool AutotuneServerState::GetLens2Results(typeLens2TuneResult& result) {
    TraceObj trace;
    trace.TR_ENTRY(4, "GetLens2Results");
    try {
        result = module_.g_lens2RFResult;
        return true;
    } catch (const std::bad_alloc&) {
        trace.TR_PRINT("Error[7]: Out of memory");
        return false;
    }
}

bool AutotuneServerState::GetMaxResolutionSetpointValues(double& slicer, double& accFocus) {
    TraceObj trace;
    trace.TR_ENTRY(4, "GetMaxResolutionSetpointValues");
    slicer = module_.g_slicerValueAtResolutionOptimum;
    accFocus = module_.g_accFocusValueAtResolutionOptimum;
    return true;
}

void AutotuneServerState::AutotuneTestInterface_Initialize(int32_t RequestedAutotune, bool) {
    TraceObj trace;
    trace.TR_ENTRY(4, "AutotuneTestInterface_Initialize");
    form().AutotuneCOMInterface = ComPtr<_IAutotune>(&object_);
    if (!collapsed())
        window().put_m_RequestedAutotuneMode(RequestedAutotune);
}

void AutotuneServerState::AutotuneTestInterface_ShowUI() {
    TraceObj trace;
    trace.TR_ENTRY(4, "AutotuneTestInterface_ShowUI");
    if (!collapsed())
        window().ShowAppropriateAutotuneStatusPane(true);
}

std::string AutotuneServerState::AutotuneTestInterface_GetInstrumentState() {
    TraceObj trace;
    trace.TR_ENTRY(4, "AutotuneTestInterface_GetInstrumentState");
    ComPtr<IMSControl> control;
    vbCheck(required(globals_).get_IControl(control.put()));
    Bstr state;
    vbCheck(required(control).get_RunState(&state));
    return "Current Instrument State = " + state.str();
}

std::string AutotuneServerState::AutotuneTestInterface_WaitForInstrumentReadyState() {
    TraceObj trace;
    trace.TR_ENTRY(4, "AutotuneTestInterface_WaitForInstrumentReadyState");
    ComPtr<IBrolDataAccess> cda;
    vbCheck(required(globals_).get_ICDA(cda.put()));
    const auto runState = [&] {
        Variant value;
        vbCheck(required(cda).Get(Bstr(kRunStateLocation), 0, &value));
        const VbResult<int32_t> state = CLng(value);
        return state ? state.value() : -1; // an unreadable state is not ready
    };
    const uint64_t start = tuneMilliseconds();
    int32_t state = runState();
    while (tuneMilliseconds() - start < kReadyWaitLimitMs && state != kReadyRunState) {
        // A poll that lets calls and timers run between two reads.
        tunePumpingPause(kReadyPollMs);
        trace.TR_PRINT("Waiting for PreRun state; current state = " + num(state) + "; Timer = " +
                       num(static_cast<double>(tuneMilliseconds() - start) / 1000.0));
        state = runState();
    }
    return state == kReadyRunState ? "Reached Ready State" : "Did NOT reach ready state";
}

void AutotuneServerState::AutotuneTestInterface_CheckAbundance() {
    TraceObj trace;
    trace.TR_ENTRY(4, "AutotuneTestInterface_CheckAbundance");
    try {
        AutotuneTestInterface_Initialize(AUTOTUNE_TYPES::AUTO_SET_DETECTOR_GAIN, true);
        reportStatus(AUTOTUNE_STATUS::DET_ADJUST_ABUND_START, "");
        std::unique_ptr<CTuningAlgorithms> tuning =
            options_.tuning ? options_.tuning(*this) : std::make_unique<CTuningAlgorithms>(*this);
        // The check logs its moves: the logs are open while it runs.
        tuning->InitializeAutotuneLogFiles();
        const int32_t result = tuning->check_abundance(kCheckAbundanceMass, kCheckAbundanceWindow,
                                                       kCheckAbundanceMinimum,
                                                       kCheckAbundanceMaximum, kCheckAbundanceStep);
        if (result == 0)
            showPrompt("Error checking abundance", kPromptCaption);
        tuning->CloseAutotuneLogFiles();
        tuning.reset();
        reportStatus(AUTOTUNE_STATUS::DET_ADJUST_ABUND_END, "");
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        showPrompt("Error[" + num(e.number()) + "] " + e.description(), kPromptCaption);
    }
}

void AutotuneServerState::AutotuneTestInterface_CloseAutotune() {
    if (form_ && !form_->timerEnabled() && !form_->running())
        form_->AutotuneCOMInterface.reset();
}

RecordingAutotuneWindow::RecordingAutotuneWindow(Observer observer)
    : observer_(std::move(observer)) {}

RecordingAutotuneWindow::~RecordingAutotuneWindow() {
    note("Unload");
}

void RecordingAutotuneWindow::put_m_RequestedAutotuneMode(int32_t mode) {
    mode_ = mode;
    note("Mode(" + num(mode) + ")");
}

void RecordingAutotuneWindow::ShowAppropriateAutotuneStatusPane(bool bShowUI) {
    note(std::string("Show(") + (bShowUI ? "True" : "False") + ")");
}

void RecordingAutotuneWindow::UpdateGUIWithStatusOfAlgorithm(int32_t newStatus,
                                                             const std::string& sErrorMessage) {
    note("Update(" + num(newStatus) + ", " + sErrorMessage + ")");
}

void RecordingAutotuneWindow::StartSpectrumFeed() {
    note("StartFeed");
}

void RecordingAutotuneWindow::EndSpectrumFeed() {
    note("EndFeed");
}

void RecordingAutotuneWindow::note(const std::string& call) {
    calls_.push_back(call);
    if (observer_)
        observer_(call);
}
