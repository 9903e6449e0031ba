// The panel's hidden panels: the engineering access (the gesture on the
// invisible label under Apply, remembered in the preference
// "RnDPluginEnable", and the control set it shows or hides), the cycle of
// the Instrument State tab's three mode frames, the setpoint fields that
// gestures reveal on the Detector, TOF and Optics 2 sub-tabs, the group-ramp
// shortcuts on the field labels and the frames' help clicks. Every gesture
// compares the whole modifier state (1 Shift, 2 Ctrl, 4 Alt) for equality;
// no secret is asked for. Reveals other than the access are not kept.
#include "zida_tunecntrl.h"

#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int hidden_kShiftCtrlAlt = kShiftMask | kCtrlMask | kAltMask;
constexpr int hidden_kShiftCtrl = kShiftMask | kCtrlMask;
constexpr int hidden_kShiftOnly = kShiftMask;
constexpr int hidden_kRnDTabKey = 7;
constexpr int hidden_kAutotuneTabKey = 2;

// Shown and hidden by the engineering access, in this order (the R && D
// tab comes after them, the tune-history controls last).
constexpr const char* hidden_kEngineeringControls[] = {"cmdOptimizeQuadAMU",
                                                       "cmdAutotune(9)",
                                                       "chkDisableAbImmuneCalibration",
                                                       "cmdAutotune(11)",
                                                       "chkAbImmuneTargetAbEnable",
                                                       "chkCalibSaveAsXML",
                                                       "txtAbImmuneTargetAb",
                                                       "txtAbImmuneDeltaAb",
                                                       "cmdContinuousProfile",
                                                       "cmdAdjAcqRateForProfiling",
                                                       "chkEnableAutotuneForAllInstrumentModes"};
constexpr const char* hidden_kTuneHistoryControls[] = {"cmdUpdateTuneInfo", "Frame13",
                                                       "cmdShowExtendedTuneHistory"};

// The Detector sub-tab's hidden fields, flipped together.
constexpr const char* hidden_kDetectorReveals[] = {
    "lblDetectorName(100)",  "txtDetectorValue(100)", "lblDetectorUnits(100)",
    "lblDetectorName(101)",  "txtDetectorValue(101)", "lblDetectorName(102)",
    "txtDetectorValue(102)", "lblSetpointName(0)",    "txtSetpointValue(0)"};
constexpr const char* hidden_kTOFReveals[] = {"lblMS2Name(9)", "txtMS2Value(9)", "lblMS2Units(9)"};

constexpr int16_t hidden_kCompressorLabel = 8;
constexpr int16_t hidden_kLens1Label = 4;
constexpr int16_t hidden_kHorizQLabel = 2;
constexpr int16_t hidden_kTopSlitLabel = 4;
constexpr int16_t hidden_kLens3Label = 11;

void hidden_flip(Form& form, const char* name) {
    Control& control = form.get<Control>(name);
    control.setVisible(!control.visible());
}

bool hidden_globalsAnswer(zida_tunecntrl& panel, HRESULT (_clsTOFGlobals::*question)(bool*)) {
    bool answer = false;
    tuneCheck((required(panel.m_Globals).*question)(&answer));
    return answer;
}

} // namespace

void zida_tunecntrl::connectEngineeringHandlers() {
    const auto mouse = [this](const char* name,
                              void (zida_tunecntrl::*handler)(int16_t, int16_t, float, float),
                              bool up) {
        Control& control = form.get<Control>(name);
        (up ? control.MouseUp : control.MouseDown)
            .connect([this, handler](const MouseEventArgs& e) {
                (this->*handler)(static_cast<int16_t>(e.button), static_cast<int16_t>(e.shift), e.x,
                                 e.y);
            });
    };
    mouse("lblBackdoorAccess", &zida_tunecntrl::lblBackdoorAccess_MouseUp, true);
    mouse("fraInstStateUI_Basic", &zida_tunecntrl::fraInstStateUI_Basic_MouseUp, true);
    mouse("FraInstStateUI_Advanced", &zida_tunecntrl::FraInstStateUI_Advanced_MouseUp, true);
    mouse("fraRAndDUI", &zida_tunecntrl::fraRAndDUI_MouseUp, true);
    mouse("fraDetector", &zida_tunecntrl::fraDetector_MouseUp, true);
    mouse("fraTOFSPs", &zida_tunecntrl::fraTOFSPs_MouseUp, true);
    // The label arrays: every element reaches the handler with its index.
    for (Control* control : form.controls()) {
        const std::string& name = control->name();
        const auto indexOf = [&](const char* array) -> int {
            const std::string prefix = std::string(array) + "(";
            if (name.rfind(prefix, 0) != 0)
                return -1;
            return std::stoi(name.substr(prefix.size()));
        };
        if (const int i = indexOf("lblCellName"); i >= 0)
            control->MouseDown.connect([this, i](const MouseEventArgs& e) {
                lblCellName_MouseDown(static_cast<int16_t>(i), static_cast<int16_t>(e.button),
                                      static_cast<int16_t>(e.shift), e.x, e.y);
            });
        if (const int i = indexOf("lblOptics1Name"); i >= 0)
            form.get<Label>(name).Click.connect(
                [this, i] { lblOptics1Name_Click(static_cast<int16_t>(i)); });
        if (const int i = indexOf("lblOptics2Name"); i >= 0) {
            form.get<Label>(name).Click.connect(
                [this, i] { lblOptics2Name_Click(static_cast<int16_t>(i)); });
            control->MouseDown.connect([this, i](const MouseEventArgs& e) {
                lblOptics2Name_MouseDown(static_cast<int16_t>(i), static_cast<int16_t>(e.button),
                                         static_cast<int16_t>(e.shift), e.x, e.y);
            });
        }
    }
    form.get<Frame>("fraSourceParameters").Click.connect([this] { fraSourceParameters_Click(); });
    form.get<Frame>("frmCalMassList").Click.connect([this] { frmCalMassList_Click(); });
    connectEngineeringTools();
}

// ---- the engineering access

void zida_tunecntrl::lblBackdoorAccess_MouseUp(int16_t, int16_t Shift, float, float) {
    TraceObj trace;
    trace.TR_ENTRY(9, "lblBackdoorAccess_MouseUp");
    try {
        TabStrip& tabs = form.get<TabStrip>("SSActiveTabs1");
        const bool show = !tabs.tabVisible(tabs.findTabByKey(hidden_kRnDTabKey));
        if (Shift != hidden_kShiftCtrlAlt)
            return;
        // Written first: a preference that cannot be written leaves the access as it is.
        tuneCheck(required(m_TunePrefs)
                      .WriteTunePreference(Bstr("RnDPluginEnable"), Bstr(show ? "1" : "0")));
        BackDoorAccessEnable(show);
    } catch (const VbError& error) {
        reportHandlerError("lblBackdoorAccess_MouseUp", error);
    }
}

void zida_tunecntrl::BackDoorAccessEnable(bool visible) {
    TraceObj trace;
    trace.TR_ENTRY(9, "BackDoorAccessEnable");
    try {
        m_bEnableTuneUIDuringAutotune = visible;
        for (const char* name : hidden_kEngineeringControls)
            form.get<Control>(name).setVisible(visible);
        TabStrip& tabs = form.get<TabStrip>("SSActiveTabs1");
        const int rnd = tabs.findTabByKey(hidden_kRnDTabKey);
        if (tabs.selectedTab() == rnd)
            tabs.selectTab(tabs.findTabByKey(hidden_kAutotuneTabKey));
        tabs.setTabVisible(rnd, visible);
        for (const char* name : hidden_kTuneHistoryControls)
            form.get<Control>(name).setVisible(visible);
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in BackDoorAccessEnable(): " + error.description());
        throw;
    }
}

// ---- the Instrument State tab's mode frames

void zida_tunecntrl::fraInstStateUI_Basic_MouseUp(int16_t, int16_t Shift, float, float) {
    traced(9, "fraInstStateUI_Basic_MouseUp");
    if (Shift != hidden_kShiftCtrl)
        return;
    form.get<Control>("fraRAndDUI").setVisible(true);
    form.get<Control>("fraInstStateUI_Basic").setVisible(false);
    form.get<Control>("FraInstStateUI_Advanced").setVisible(false);
    Control& advanced = form.get<Control>("cmdInstStateAdvanced");
    advanced.setCaption("Basic");
    advanced.setVisible(false);
}

void zida_tunecntrl::FraInstStateUI_Advanced_MouseUp(int16_t, int16_t Shift, float, float) {
    traced(9, "FraInstStateUI_Advanced_MouseUp");
    if (Shift != hidden_kShiftCtrl)
        return;
    form.get<Control>("fraRAndDUI").setVisible(true);
    form.get<Control>("fraInstStateUI_Basic").setVisible(false);
    form.get<Control>("FraInstStateUI_Advanced").setVisible(false);
}

void zida_tunecntrl::fraRAndDUI_MouseUp(int16_t, int16_t Shift, float, float) {
    traced(9, "fraRAndDUI_MouseUp");
    if (Shift != hidden_kShiftCtrl)
        return;
    // The cycle never leads back to the basic frame.
    form.get<Control>("FraInstStateUI_Advanced").setVisible(true);
    form.get<Control>("fraInstStateUI_Basic").setVisible(false);
    form.get<Control>("fraRAndDUI").setVisible(false);
}

// ---- the hidden setpoint fields

void zida_tunecntrl::fraDetector_MouseUp(int16_t, int16_t Shift, float, float) {
    traced(9, "fraDetector_MouseUp");
    if (Shift != hidden_kShiftCtrl)
        return;
    for (const char* name : hidden_kDetectorReveals)
        hidden_flip(form, name);
}

void zida_tunecntrl::fraTOFSPs_MouseUp(int16_t, int16_t Shift, float, float) {
    traced(9, "fraTOFSPs_MouseUp");
    if (Shift != hidden_kShiftCtrl)
        return;
    for (const char* name : hidden_kTOFReveals)
        hidden_flip(form, name);
}

void zida_tunecntrl::lblOptics2Name_MouseDown(int16_t Index, int16_t, int16_t Shift, float, float) {
    traced(9, "lblOptics2Name_MouseDown");
    try {
        if (Index != hidden_kLens3Label || Shift != hidden_kShiftCtrl ||
            !hidden_globalsAnswer(*this, &_clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit))
            return;
        // Both follow the slit exit's box, so they come and go together.
        const bool shown = !form.get<Control>("txtSlitExit").visible();
        form.get<Control>("txtMidSlit").setVisible(shown);
        form.get<Control>("txtSlitExit").setVisible(shown);
    } catch (const VbError& error) {
        reportHandlerError("lblOptics2Name_MouseDown", error);
    }
}

// ---- the group-ramp shortcuts

void zida_tunecntrl::presetGroupRamp(const std::string& group) {
    form.get<Label>("lblRampParamName").setCaption(group);
    lblRampParamName_Change();
    form.get<TextBox>("txtRampParamFrom").setText(CStr(int16_t{-5}));
    form.get<TextBox>("txtRampParamTo").setText(CStr(int16_t{5}));
    form.get<TextBox>("txtRampParamStep").setText(CStr(0.1));
}

void zida_tunecntrl::lblCellName_MouseDown(int16_t Index, int16_t, int16_t Shift, float, float) {
    traced(9, "lblCellName_MouseDown");
    if (Index != hidden_kCompressorLabel)
        return;
    presetGroupRamp(Shift == hidden_kShiftOnly ? "EverythingBeforeCompressor Offset"
                                               : "Compressor Offset");
}

void zida_tunecntrl::lblOptics1Name_Click(int16_t Index) {
    traced(9, "lblOptics1Name_Click");
    try {
        if (Index == hidden_kLens1Label &&
            hidden_globalsAnswer(*this, &_clsTOFGlobals::ThisInstrumentHasAnOct2DC))
            presetGroupRamp("Octopole Offset");
    } catch (const VbError& error) {
        reportHandlerError("lblOptics1Name_Click", error);
    }
}

void zida_tunecntrl::lblOptics2Name_Click(int16_t Index) {
    traced(9, "lblOptics2Name_Click");
    try {
        if (Index == hidden_kTopSlitLabel)
            presetGroupRamp("Slits Offset");
        else if (Index == hidden_kHorizQLabel &&
                 !hidden_globalsAnswer(*this, &_clsTOFGlobals::ThisIsA160cmFlightTube))
            presetGroupRamp("DC Quad Offset");
    } catch (const VbError& error) {
        reportHandlerError("lblOptics2Name_Click", error);
    }
}

// ---- the help clicks

void zida_tunecntrl::fraSourceParameters_Click() {
    HtmlHelpControl1.setProperty(kHelpDispidTopic, Variant(kDefaultHelpTopic));
}

void zida_tunecntrl::frmCalMassList_Click() {
    HtmlHelpControl1.setProperty(kHelpDispidTopic, Variant(kDefaultHelpTopic));
}
