// The tune control's shell: its class, creation sequence and life cycle, the
// shared routines (message-box title, not-yet-implemented box, polarity
// text, the background's help topic) and the interface members whose bodies
// belong to the other pages.
#include "zida_tunecntrl.h"

#include "shell/tuneCalls.h"

#include "classRegistry.h"
#include "prompt.h"
#include "shell/tuneForm.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

using namespace tunecalls;

ComModule& zida_tunecntrl::comModule() {
    static ComModule module;
    return module;
}

const ClassInfo& tuneControlClassInfo() {
    static const ClassInfo info{CLSID_zida_tunecntrl, std::string(kProgId_zida_tunecntrl) + ".1",
                                kProgId_zida_tunecntrl, "zida_tunecntrl", "Apartment"};
    return info;
}

zida_tunecntrl::zida_tunecntrl() {
    buildTuneForm(form);
    // The spectrum display lies on the form; without it, its calls fail.
    createInstance(CLSID_ZIDATuneSpecCtl, ZIDATuneSpecCtl);
    connectQuadTuneHandlers();
    form.get<PictureBox>("Picture1").Click.connect([this] { Picture1_Click(); });
    connectFormHandlers();
    connectSetpointFieldHandlers();
    connectAutotuneHandlers();
    connectCalibrationHandlers();
    connectCalibrationSeriesHandlers();
    connectContextHandlers();
    connectEngineeringHandlers();
    connectTuneFileHandlers();
    connectAutotunePreferenceHandlers();
    connectPeakWindowHandlers();
    connectManualRampHandlers();
}

void zida_tunecntrl::connectFormHandlers() {
    form.getOptionGroup("optIonPolarity").Click.connect([this](int index) {
        optIonPolarity_Click(static_cast<int16_t>(index));
    });
    form.getOptionGroup("optMS1Mode").Click.connect([this](int index) {
        optMS1Mode_Click(static_cast<int16_t>(index));
    });
    form.get<CommandButton>("cmdApply").Click.connect([this] { cmdApply_Click(); });
    for (int16_t box : {int16_t{2}, int16_t{3}}) {
        ComboBox& combo =
            form.get<ComboBox>("cmbInstrumentStateValue(" + std::to_string(box) + ")");
        combo.Click.connect([this, box] { cmbInstrumentStateValue_Click(box); });
        combo.KeyUp.connect([this, box](const KeyEventArgs& key) {
            cmbInstrumentStateValue_KeyUp(box, static_cast<int16_t>(key.keyCode),
                                          static_cast<int16_t>(key.shift));
        });
    }
    const std::pair<const char*, void (zida_tunecntrl::*)(int16_t)> groups[] = {
        {"optAdv4GHzInstrumentState", &zida_tunecntrl::optAdv4GHzInstrumentState_Click},
        {"optSlicerPosition", &zida_tunecntrl::optSlicerPosition_Click},
        {"optSamplingRate", &zida_tunecntrl::optSamplingRate_Click},
        {"optGainChannelSelect", &zida_tunecntrl::optGainChannelSelect_Click}};
    for (const auto& [name, handler] : groups) {
        form.getOptionGroup(name).Click.connect(
            [this, handler](int index) { (this->*handler)(static_cast<int16_t>(index)); });
    }
    form.get<CheckBox>("chkPeakPicking").Click.connect([this] { chkPeakPicking_Click(); });
    form.get<CommandButton>("cmdVent").Click.connect([this] { cmdVent_Click(); });
    form.get<CommandButton>("cmdPumpDown").Click.connect([this] { cmdPumpDown_Click(); });
    form.getOptionGroup("optCalibSelection").Click.connect([this](int index) {
        optCalibSelection_Click(static_cast<int16_t>(index));
    });
    form.getOptionGroup("optDivertValveValue").Click.connect([this](int index) {
        optDivertValveValue_Click(static_cast<int16_t>(index));
    });
    form.get<CheckBox>("chkIgnoreCalibB").Click.connect([this] { chkIgnoreCalibB_Click(); });
    connectSourceFieldHandlers();
}

zida_tunecntrl::~zida_tunecntrl() {
    UserControl_Terminate();
    releaseDDNotifier();
}

HRESULT zida_tunecntrl::create(ComPtr<zida_tunecntrl>& control) {
    ComPtr<zida_tunecntrl> made;
    try {
        made = makeComObject<zida_tunecntrl>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = vbCall([&] { made->UserControl_Initialize(); });
    if (SUCCEEDED(hr))
        control = std::move(made);
    return hr;
}

std::string zida_tunecntrl::instrumentType() {
    try {
        Bstr type;
        vbCheck(required(m_Globals).InstrumentTypeString(&type));
        return type.str();
    } catch (const VbError&) {
        return "";
    }
}

// ---- life cycle

void zida_tunecntrl::UserControl_Initialize() {
    TR_INIT("vavode_tune");
    TraceObj trace;
    trace.TR_ENTRY(9, "UserControl_Initialize");
    resumeNext([&] { m_Globals = created<_clsTOFGlobals>(CLSID_clsTOFGlobals); });
    resumeNext([&] { tuneCheck(required(m_Globals).Init()); });
    resumeNext([&] { m_TuneLibFunctions = created<_TuneGlobals>(CLSID_TuneGlobals); });
    resumeNext([&] { tuneCheck(required(m_TuneLibFunctions).put_CurrentTimeSegment(0)); });
    resumeNext([&] { tuneCheck(required(m_TuneLibFunctions).put_CurrentScanSegment(0)); });
    resumeNext([&] { m_AbortHelper = created<_AbortHelper>(CLSID_AbortHelper); });
    resumeNext([&] { m_SpectrumParser = created<_SpectrumParser>(CLSID_SpectrumParser); });
    resumeNext(
        [&] { m_LogFileFunctions = created<_clsLogFileFunctions>(CLSID_clsLogFileFunctions); });
    resumeNext([&] { m_TunePrefs = created<_clsTunePrefsXML>(CLSID_clsTunePrefsXML); });
    resumeNext([&] { m_TuneParams = created<_clsTuneParamsXML>(CLSID_clsTuneParamsXML); });
    resumeNext([&] { m_XMLReaderWriter = created<_clsXMLReaderWriter>(CLSID_clsXMLReaderWriter); });
    resumeNext([&] {
        ComPtr<ITextStream> log;
        tuneCheck(required(m_LogFileFunctions)
                      .CreateNewLogFile(Bstr("ManualTune"), Bstr("Manual Tune Log File"),
                                        ForWriting, Bstr("TXT"), &log));
        m_ManualTuneLog = std::move(log);
    });

    bool noDriver = false;
    resumeNextIf(
        [&] {
            ComPtr<IMSControl> control;
            tuneCheck(required(m_Globals).get_IControl(control.put()));
            return !control;
        },
        [&] {
            trace.TR_PRINT("m_Globals.IControl Is Nothing");
            noDriver = true;
        });
    if (noDriver)
        return;

    m_bOKToSwitchContext = true;
    resumeNextIf(
        [&] {
            Bstr run;
            tuneCheck(required(m_TunePrefs)
                          .GetTunePreference(Bstr("RunTuneUIInTellurbeckApp"), false, &run));
            return run.str() == "No";
        },
        [&] { resumeNext([&] { InitializeTuneUI(); }); });
}

void zida_tunecntrl::UserControl_Show() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UserControl_Show");
    SelectSourceType_Change();
}

void zida_tunecntrl::UserControl_Resize() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UserControl_Resize");
    // 1, not true (-1): the first resize after a switch into Tune.
    if (m_SpecCtlResizeState != 1)
        return;
    try {
        tuneCheck(required(ZIDATuneSpecCtl).TriggerResize());
    } catch (const VbError& error) {
        reportHandlerError("UserControl_Resize", error);
    }
    m_SpecCtlResizeState = -1;
}

void zida_tunecntrl::UserControl_Terminate() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UserControl_Terminate");
}

void zida_tunecntrl::releaseDDNotifier() {
    std::shared_ptr<frmDDNotificationTimer> buffer = std::move(m_DDNotifier);
    if (!buffer)
        return;
    buffer->release();
    // Dropped from inside its own delivery: it goes once that has returned.
    if (buffer->delivering()) {
        if (const std::shared_ptr<Executor> executor = Executor::current())
            executor->post([buffer] {});
    }
}

// ---- shared routines

std::string zida_tunecntrl::GetTuneUIMsgBoxTitle() {
    try {
        Bstr type;
        vbCheck(required(m_Globals).InstrumentTypeString(&type));
        return type.str() + " Setpoint Editor - Tune UI";
    } catch (const VbError&) {
        return "";
    }
}

void zida_tunecntrl::NotYetImplemented(const std::string& feature) {
    showPrompt("The " + feature + " is not yet implemented.", instrumentType() + " Tune",
               PromptButtons::Ok, PromptIcon::Information);
}

std::string zida_tunecntrl::GetPolarityStr() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetPolarityStr");
    return form.get<OptionButton>("optIonPolarity(0)").value() ? "Positive" : "Negative";
}

void zida_tunecntrl::Picture1_Click() {
    HtmlHelpControl1.setProperty(kHelpDispidTopic, Variant(kDefaultHelpTopic));
}

// ---- the window

HRESULT zida_tunecntrl::GetWindow(void** widget) {
    if (!widget)
        return E_POINTER;
    *widget = widget_;
    return S_OK;
}

void zida_tunecntrl::attachWindow(std::shared_ptr<void> owner, void* widget) {
    window_ = std::move(owner);
    widget_ = widget;
}

// ---- members whose bodies belong to the other pages

HRESULT zida_tunecntrl::InputSPArrayIsValid(int32_t* SetpointIndex, Bstr* newValue,
                                            int16_t* ArrayIndex, bool* valid) {
    if (!SetpointIndex || !newValue || !ArrayIndex || !valid)
        return E_POINTER;
    return vbCall(
        [&] { *valid = InputSPArrayIsValid(*SetpointIndex, newValue->str(), *ArrayIndex); });
}
HRESULT zida_tunecntrl::UserWantsToIgnoreError(bool* ignore) {
    if (!ignore)
        return E_POINTER;
    return vbCall([&] { *ignore = UserWantsToIgnoreError(); });
}
