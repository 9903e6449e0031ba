// The Quad sub-tab's actions: Profile (only at 1 GHz when the preference
// "AllowQuadProfilingAtCurrentSamplingRate" is "No"), Continuous Profile
// until the Abort button, Cal. Mass Axis and Cal. Peak Width behind a
// warning asked once per initialisation of the panel, and "Optimize
// QuadAMU", which has the autotune server optimise the Quad AMU setpoint
// and waits for its final status in the event loop. The module operations
// lock the panel with EnableTuneUI and unlock it on every ending that is no
// refusal before the lock; the Quad AMU optimisation locks only the frames,
// tabs and Apply. The preparation of the module and the spectrum display's
// layout serve the autotunes too.
#include "quadActions.h"

#include "QuadTune.h"
#include "prompt.h"
#include "safeArray.h"
#include "tuneCalls.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr const char* kQuadCrLf = "\r\n";
constexpr int32_t kSamplingRate1GHz = 1;
constexpr int32_t kYes = static_cast<int32_t>(PromptAnswer::Yes);
constexpr const char* kQuadTuneTitle = " Quad Tune";

// The module of the control, as the actions call it.
class ModuleQuadTuneActions : public QuadTuneActions {
  public:
    explicit ModuleQuadTuneActions(QuadTune& module) : module_(module) {}
    void InitializeQuadTune(bool bManual, ComPtr<_ZIDATuneSpecCtl> display,
                            const QuadTuneUIControls& controls, const std::string& peakWidth,
                            const std::string& source, const std::string& polarity) override {
        module_.InitializeQuadTune(bManual, std::move(display), controls, peakWidth, source,
                                   polarity);
    }
    void DoProfileScans(const ProfileParams& params) override { module_.DoProfileScans(params); }
    void CalibrateMassAxis(const ProfileParams& params, int32_t peakWidthIndex) override {
        module_.CalibrateMassAxis(params, peakWidthIndex);
    }
    void CalibratePeakWidth(const ProfileParams& params, int32_t peakWidthIndex) override {
        module_.CalibratePeakWidth(params, peakWidthIndex);
    }
    bool abortRequested() const override { return module_.QuadTuneAbortRequested; }
    void setAbortRequested(bool requested) override { module_.QuadTuneAbortRequested = requested; }

  private:
    QuadTune& module_;
};

} // namespace

std::shared_ptr<QuadTuneActions> moduleQuadTuneActions(QuadTune& module) {
    return std::make_shared<ModuleQuadTuneActions>(module);
}

QuadTuneActions& zida_tunecntrl::quadTuneActions() {
    if (!quadActions_)
        quadActions_ = moduleQuadTuneActions(quadTune());
    return *quadActions_;
}

void zida_tunecntrl::setQuadTuneActions(std::shared_ptr<QuadTuneActions> actions) {
    quadActions_ = std::move(actions);
}

void zida_tunecntrl::connectQuadActionHandlers() {
    const auto connect = [this](const char* name, void (zida_tunecntrl::*handler)()) {
        if (auto* button = form.findAs<CommandButton>(name))
            button->Click.connect([this, handler] { (this->*handler)(); });
    };
    connect("cmdProfile", &zida_tunecntrl::cmdProfile_Click);
    connect("cmdContinuousProfile", &zida_tunecntrl::cmdContinuousProfile_Click);
    connect("cmdCalibrateMassAxis", &zida_tunecntrl::cmdCalibrateMassAxis_Click);
    connect("cmdCalibratePeakWidth", &zida_tunecntrl::cmdCalibratePeakWidth_Click);
    connect("cmdOptimizeQuadAMU", &zida_tunecntrl::cmdOptimizeQuadAMU_Click);
}

void zida_tunecntrl::PostStatusLine(const std::string& text) {
    PostStatusMessage(text, 3, "");
}

// Whether the installed source may be tuned: every source when the
// engineering check box allows it; else the dual sources, and on some
// models the single ones.
bool zida_tunecntrl::autotunableSourceInstalled() {
    TraceObj trace;
    trace.TR_ENTRY(9, "IsAnAutotunableSourceOnTheInstrument");
    try {
        if (const CheckBox* all = form.findAs<CheckBox>("chkEnableAutotuneForAllSources");
            all && all->checked())
            return true;
        Bstr model;
        tuneCheck(required(m_Globals).GetInstrumentModelString(&model));
        const std::string m = model.str();
        const auto modelIs = [&m](const char* prefix) { return m.rfind(prefix, 0) == 0; };
        const int32_t source = must(CLng(readSetpoint(sp::eTuneSprayChamType)));
        constexpr int32_t kEsi = 0;
        constexpr int32_t kDualEsi = 5;
        constexpr int32_t kDualVortalineEsi = 11;
        if ((modelIs("R4804") || modelIs("R4805")) && source == kDualVortalineEsi)
            return false;
        if (source == kDualEsi || source == kDualVortalineEsi)
            return true;
        if (modelIs("R4803") || m == "R4704A")
            return TuneSourceIsAVortalineESI();
        if (m == "R4901A" || m == "R4702A")
            return source == kEsi;
        return false;
    } catch (const VbError&) {
        m_bOKToSwitchContext = true;
        throw;
    }
}

bool zida_tunecntrl::ThisQuadTuneSupportsThisSource() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ThisQuadTuneSupportsThisSource");
    // "Check Quad Tune" runs its tune with any source: none of its steps
    // passes through these buttons.
    return autotunableSourceInstalled();
}

bool zida_tunecntrl::quadSourceCheck() {
    if (ThisQuadTuneSupportsThisSource())
        return true;
    showPrompt("The currently active source is not supported for tune operations.", "",
               PromptButtons::Ok);
    return false;
}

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
    Bstr listType;
    tuneCheck(required(m_TuneLibFunctions)
                  .GetMassListTypeFromSourceTypeString(
                      Bstr(form.get<ComboBox>("SelectSourceType").text()), &listType));
    quadTuneActions().InitializeQuadTune(bManual, ZIDATuneSpecCtl, controls,
                                         form.get<ComboBox>("cmbSelectPeakWidth").text(),
                                         listType.str(), GetPolarityStr());
}

void zida_tunecntrl::cmdProfile_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdProfile_Click");
    try {
        if (tunePreference("AllowQuadProfilingAtCurrentSamplingRate", true) == "No" &&
            must(CLng(readSetpoint(sp::eBinWidth))) != kSamplingRate1GHz) {
            showPrompt(std::string("The Profile function can only be used in 1GHz mode.") +
                           kQuadCrLf + "Please switch to 1GHz mode to perform a Profile.",
                       "", PromptButtons::Ok);
            return;
        }
        if (!quadSourceCheck())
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
        try {
            EnableTuneUI(true);
        } catch (const VbError&) {
        }
        showPrompt(error.description(), "Profile Error", PromptButtons::Ok);
    }
}

void zida_tunecntrl::cmdContinuousProfile_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdContinuousProfile_Click");
    try {
        if (!quadSourceCheck())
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
        try {
            EnableTuneUI(true);
        } catch (const VbError&) {
        }
        showPrompt(error.description(), "Profile Error", PromptButtons::Ok);
    }
}

int32_t zida_tunecntrl::QuadCalibrationWarning(const std::string& operation) {
    TraceObj trace;
    trace.TR_ENTRY(4, "QuadCalibrationWarning");
    if (m_bQuadCalibrationWarningShown)
        return kYes;
    const PromptAnswer answer =
        showPrompt("Prior to running " + operation + ", the TOF must be tuned and calibrated, " +
                       kQuadCrLf + "and there must be sufficient calibrant in Bottle B." +
                       kQuadCrLf + kQuadCrLf + "Continue with " + operation + "?",
                   "Quad Tune", PromptButtons::YesNo);
    m_bQuadCalibrationWarningShown = true;
    return static_cast<int32_t>(answer);
}

void zida_tunecntrl::cmdCalibrateMassAxis_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdCalibrateMassAxis_Click");
    try {
        if (!quadSourceCheck())
            return;
        tuneCheck(required(m_AbortHelper).Reset());
        ProfileParams params;
        if (QuadCalibrationWarning("Cal Mass Axis") == kYes && GetProfileParams(params)) {
            InitQuadTuneWithUISettings(true);
            EnableTuneUI(false);
            quadTuneActions().CalibrateMassAxis(
                params, form.get<ComboBox>("cmbSelectPeakWidth").listIndex());
            EnableTuneUI(true);
        }
        UpdateIsoWindowSetpointsFromTuneParams();
    } catch (const VbError& error) {
        try {
            EnableTuneUI(true);
        } catch (const VbError&) {
        }
        reportHandlerError("cmdCalibrateMassAxis_Click", error);
    }
}

void zida_tunecntrl::cmdCalibratePeakWidth_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdCalibratePeakWidth_Click");
    try {
        if (!quadSourceCheck())
            return;
        tuneCheck(required(m_AbortHelper).Reset());
        ProfileParams params;
        if (QuadCalibrationWarning("Cal Peak Width") == kYes && GetProfileParams(params)) {
            InitQuadTuneWithUISettings(true);
            EnableTuneUI(false);
            quadTuneActions().CalibratePeakWidth(
                params, form.get<ComboBox>("cmbSelectPeakWidth").listIndex());
            EnableTuneUI(true);
        }
        UpdateIsoWindowSetpointsFromTuneParams();
    } catch (const VbError& error) {
        try {
            EnableTuneUI(true);
        } catch (const VbError&) {
        }
        trace.TR_PRINT("CalPeakWidth error: " + error.description());
        showPrompt(error.description(), "Quad Tune Error", PromptButtons::Ok, PromptIcon::Warning);
    }
}

void zida_tunecntrl::cmdOptimizeQuadAMU_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdOptimizeQuadAMU_Click");
    try {
        OptimizeQuadAMU();
    } catch (const VbError& error) {
        reportHandlerError("cmdOptimizeQuadAMU_Click", error);
    }
}

bool zida_tunecntrl::OptimizeQuadAMU() {
    TraceObj trace;
    trace.TR_ENTRY(4, "OptimizeQuadAMU");
    bool result = true;
    bool createdHere = false;
    try {
        if (!WaitForZidaToBeReady(true))
            return false;
        m_bOKToSwitchContext = false;
        EnableTuneUIFramesAndTabs(false, false);
        if (!EnsureProperPreAutotuneCalibrantSelection()) {
            // Nothing ran: the quadrupole tune must not count it as done.
            PostStatusLine("QuadAMU not run: calibrant bottle B could not be selected.");
            result = false;
        } else {
            PostStatusLine("Optimizing QuadAMU ...");
            m_bAutotuneDone = false;
            if (!m_objAutotune) {
                m_objAutotune = created<_IAutotune>(CLSID_IAutotune);
                createdHere = true;
                connectAutotuneStatus();
            }
            int32_t type = AUTOTUNE_TYPES::AUTO_OPTIMIZE_QUADAMU;
            bool showUI = false;
            tuneCheck(required(m_objAutotune)
                          .StartAutotune(&type, &showUI, Variant(SafeArray::vector(VT_R8, 0))));
            pumpMessagesUntil(m_bAutotuneDone);
            if (createdHere) {
                trace.TR_PRINT("m_bAutotuneDone = True");
                trace.TR_PRINT("Setting m_objAutotune = Nothing");
                releaseAutotune();
            }
            const int32_t code = m_AutotuneStatus;
            const std::string& message = m_AutotuneStatusMessage;
            const std::string title = instrumentType() + kQuadTuneTitle;
            if (code == -1) {
                const std::string text =
                    "Unexpected Autotune Error[" + std::to_string(code) + "]: " + message;
                PostStatusLine(text);
                showPrompt(text, title, PromptButtons::Ok, PromptIcon::Warning);
                result = false;
            } else if (code == 0) {
                const std::string amu = form.get<TextBox>("txtMS1Value(1)").text();
                PostStatusLine("Quad AMU Result: " + amu + " amu" + kQuadCrLf);
                trace.TR_PRINT("QuadAMU TTI value set to " + amu + " amu");
                ValidateAndStoreQuadAMUInput();
            } else if (code == 1) {
                PostStatusLine("QuadAMU Optimization aborted by user");
                result = false;
            } else {
                const std::string text = "Error[" + std::to_string(code) + "]: " + message;
                PostStatusLine(text);
                showPrompt(text, title, PromptButtons::Ok, PromptIcon::Warning);
                result = false;
            }
        }
        EnableTuneUIFramesAndTabs(true, false);
        m_bOKToSwitchContext = true;
        return result;
    } catch (const VbError& error) {
        showPrompt("Optimize QuadAMU Error: " + error.description(),
                   instrumentType() + kQuadTuneTitle, PromptButtons::Ok, PromptIcon::Warning);
        if (createdHere)
            releaseAutotune();
        try {
            EnableTuneUIFramesAndTabs(true, false);
        } catch (const VbError&) {
        }
        trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
        m_bOKToSwitchContext = true;
        return false;
    }
}
