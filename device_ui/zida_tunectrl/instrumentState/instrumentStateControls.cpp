// The Instrument State tab: the state variables of the chosen sampling rate,
// high-resolution mode, gain channel and slicer position with their rules,
// the Mass Range list from the driver's configuration, the read from and the
// write to the driver (Apply's), and the options that write to the driver at
// once: the ion polarity (which reloads the calibrant masses, writes the
// polarity and refreshes the whole panel) and the quadrupole's MS1 mode
// (spectrum display, frames, Quad AMU and setpoint 69). The handlers report
// their errors as handlers do; the routines pass theirs to their caller.
#include "zida_tunecntrl.h"

#include <cmath>

#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneTime.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {
constexpr int32_t kSamplingRateSetpoint = 18;
constexpr int32_t kMassRangeSetpoint = 128;
constexpr int32_t kGainChannelSetpoint = 149;
constexpr int32_t kHighResSetpoint = 150;
constexpr int32_t kFastPolaritySwitchSetpoint = 162;
constexpr int32_t kSlicerSetpoint = 196;
constexpr int32_t kRate1GHz = 1;
constexpr int32_t kRate2GHz = 2;
constexpr int32_t kRate4GHz = 3;
constexpr int32_t kDualGain = 3;
constexpr int kMassRangeBox = 2;
constexpr int kFastPolarityBox = 3;
constexpr int kFullMassRange = 2;
constexpr int kFastPolarityEnabled = 0;
constexpr int kModeRowTwips = 360; // from one instrument-mode option to the next
constexpr int32_t kMSOptionPolaritySwitchingWithScanSegments = 9;
constexpr int32_t kMSOptionHighEnergySlicer = 14;
constexpr uint32_t kStatePauseMs = 300;
constexpr int kStatePauses = 3;
constexpr int32_t kMS1ModeSetpoint = 69;
constexpr const char* kStateCrLf = "\r\n";
constexpr int32_t kQuadAMUSetpoint = 83;
constexpr int32_t kIonPolaritySetpoint = 119;
constexpr int16_t kTotalIon = 0;
constexpr int16_t kProfile = 2;
constexpr uint32_t kPolaritySettleMs = 2;
constexpr const char* kTOFEnergyOffset = "TOF Energy Offset";

ComboBox& stateBox(zida_tunecntrl& panel, int index) {
    return panel.form.get<ComboBox>("cmbInstrumentStateValue(" + std::to_string(index) + ")");
}

bool supportsOption(zida_tunecntrl& panel, int32_t option) {
    Variant name;
    tuneCheck(required(panel.m_Globals).get_MSOptionDecoder(option, &name));
    bool supported = false;
    tuneCheck(panel.m_Globals->CurrentConfigurationSupportsThisMSOption(Bstr(must(CStr(name))),
                                                                        &supported));
    return supported;
}

// The whole number a value stands for, halves to even.
int32_t wholeNumber(double value) {
    return must(CLng(value));
}
} // namespace

// ---- the state variables and the redraw

void zida_tunecntrl::UpdateUIAndUIStateVariablesForInstrumentState(int32_t index, double value) {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdateUIAndUIStateVariablesForInstrumentState()");
    if (!m_bInstrumentStateUIReady)
        return;
    m_bInstrumentStateEventsEnabled = false;
    const int32_t v = wholeNumber(value);
    switch (index) {
    case kSamplingRateSetpoint:
        m_SamplingRate = v;
        if (v == kRate1GHz) {
            m_bHighResEnabled = false;
            m_GainChannelSelect = 0;
        } else if (v == kRate2GHz) {
            m_bHighResEnabled = false;
        } else if (v == kRate4GHz) {
            m_GainChannelSelect = 0;
        }
        break;
    case kHighResSetpoint:
        m_bHighResEnabled = std::abs(v) == 1;
        if (m_bHighResEnabled) {
            m_SamplingRate = kRate4GHz;
            m_GainChannelSelect = 0;
        }
        break;
    case kGainChannelSetpoint:
        if (m_SamplingRate == kRate2GHz) {
            m_GainChannelSelect = v;
            m_bHighResEnabled = false;
        }
        break;
    case kSlicerSetpoint:
        m_SlicerPosition = static_cast<double>(v);
        break;
    default:
        break;
    }
    m_bInstrumentStateUIReady = false;
    UpdateInstrumentModeOptions();
    UpdateRAndDInstrumentStateControls();
    InitializeMassRangeList();
    m_bInstrumentStateUIReady = true;
    m_bInstrumentStateEventsEnabled = true;
}

void zida_tunecntrl::UpdateInstrumentModeOptions() {
    OptionGroup& modes = form.getOptionGroup("optAdv4GHzInstrumentState");
    for (int i = 0; i <= 3; ++i)
        modes.option(i).setValue(false);
    if (m_SamplingRate == kRate4GHz)
        modes.option(m_bHighResEnabled ? 0 : 1).setValue(true);
    modes.option(2).setValue(m_GainChannelSelect == kDualGain && m_SamplingRate == kRate2GHz);
    bool flightTube160 = false;
    tuneCheck(required(m_Globals).ThisIsA160cmFlightTube(&flightTube160));
    if (!flightTube160) {
        modes.option(3).setValue(m_SamplingRate == kRate1GHz && !m_bHighResEnabled &&
                                 m_GainChannelSelect == 0);
    } else {
        modes.option(4).setValue(m_SamplingRate == kRate2GHz && !m_bHighResEnabled &&
                                 m_GainChannelSelect == 0);
        ShowOneGHzStateOn160cmFlightTube();
        modes.option(3).setValue(m_SamplingRate == kRate1GHz);
    }
    if (supportsOption(*this, kMSOptionHighEnergySlicer))
        form.getOptionGroup("optSlicerPosition").select(m_SlicerPosition > 3 ? 0 : 1);
}

// A 160 cm flight tube has no 1 GHz mode, but its driver may run at 1 GHz
// (the configuration's default tune does): the 1 GHz option is then shown
// below the tube's own modes, selected and disabled, so that the mode the
// instrument runs in is always shown; any other mode hides it again.
void zida_tunecntrl::ShowOneGHzStateOn160cmFlightTube() {
    OptionButton& oneGHz = form.getOptionGroup("optAdv4GHzInstrumentState").option(3);
    const OptionButton& tubeMode = form.getOptionGroup("optAdv4GHzInstrumentState").option(4);
    oneGHz.setTop(tubeMode.top() + kModeRowTwips);
    oneGHz.setEnabled(false);
    oneGHz.setVisible(m_SamplingRate == kRate1GHz);
}

void zida_tunecntrl::UpdateRAndDInstrumentStateControls() {
    OptionGroup& rates = form.getOptionGroup("optSamplingRate");
    rates.select(-1);
    if (m_SamplingRate >= kRate1GHz && m_SamplingRate <= kRate4GHz)
        rates.select(m_SamplingRate);
    OptionGroup& gains = form.getOptionGroup("optGainChannelSelect");
    gains.select(-1);
    gains.select(m_GainChannelSelect);
    form.get<CheckBox>("chkPeakPicking").setChecked(m_bHighResEnabled);
}

void zida_tunecntrl::WarnOfInstrumentStateChange() {
    if (!m_bUIInitialized || !m_bInstrumentStateEventsEnabled)
        return;
    double preRelease = 0.0;
    tuneCheck(
        required(m_TuneParams)
            .GetAutotuneLimitValue(Bstr("gainParams"), Bstr("PreRelease"), false, &preRelease));
    Bstr type;
    tuneCheck(required(m_Globals).InstrumentTypeString(&type));
    if (preRelease == 1.0) {
        showPrompt(std::string("A change in the Mass Range will require a recalibration of the "
                               "TOF mass axis.") +
                       kStateCrLf + kStateCrLf +
                       "The change will not take effect unless you click Apply or press Enter "
                       "within the Mass Range field.",
                   type.str() + " Mass Range Change", PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    const int range = stateBox(*this, kMassRangeBox).listIndex();
    const bool rangeDiffers = range != must(CInt(readSetpoint(kMassRangeSetpoint)));
    const bool switchingOn =
        stateBox(*this, kFastPolarityBox).listIndex() == kFastPolarityEnabled &&
        must(CDbl(readSetpoint(kFastPolaritySwitchSetpoint))) == 0.0;
    if (!rangeDiffers && !switchingOn)
        return;
    bool qtof = false;
    tuneCheck(m_Globals->ThisIsAQTOF(&qtof));
    std::string quadNote;
    if (qtof && range == 0)
        quadNote = std::string(kStateCrLf) + kStateCrLf +
                   "The selected mode requires manual adjustment and optimization of the Quad "
                   "AMU parameter set point." +
                   kStateCrLf + kStateCrLf +
                   "For detailed instructions, please see the Help Topic \"Set the Quad AMU "
                   "before tuning the 4807 for Small Molecule Applications\" and the Help Topic "
                   "\"Low Mass Range Mode Calibration\" in the Tellurbeck Data Acquisition Help.";
    Variant kind;
    tuneCheck(m_Globals->GetInstrumentType(&kind));
    showPrompt(std::string("Changes to the Instrument Mode including the Mass Range require the "
                           "instrument to equilibrate and be recalibrated for optimal "
                           "performance.") +
                   kStateCrLf + kStateCrLf +
                   "If the instrument does not equilibrate, the instrument will not produce "
                   "reliable data." +
                   quadNote + kStateCrLf + kStateCrLf +
                   "Changes to the Instrument State will not take effect until you click Apply.",
               must(CStr(kind)) + " Instrument State Change", PromptButtons::Ok,
               PromptIcon::Warning);
}

void zida_tunecntrl::InitializeMassRangeList() {
    ComboBox& box = stateBox(*this, kMassRangeBox);
    try {
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        Bstr units;
        tuneCheck(required(setpoints).SetpointUnits(kMassRangeSetpoint, &units));
        std::vector<std::string> pairs;
        for (size_t start = 0;;) {
            const size_t end = units.str().find(',', start);
            pairs.push_back(
                units.str().substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        bool flightTube160 = false;
        tuneCheck(m_Globals->ThisIsA160cmFlightTube(&flightTube160));
        const bool extended = flightTube160
                                  ? m_SamplingRate == kRate2GHz && m_GainChannelSelect == 0
                                  : m_SamplingRate == kRate1GHz;
        const int offered = static_cast<int>(pairs.size()) - (extended ? 0 : 1);
        // A programmatic change: no warning while the list is rebuilt.
        struct Quiet {
            bool& flag;
            bool kept;
            ~Quiet() { flag = kept; }
        } quiet{m_bInstrumentStateEventsEnabled, m_bInstrumentStateEventsEnabled};
        m_bInstrumentStateEventsEnabled = false;
        const int selected = box.listIndex();
        box.clear();
        for (int i = 0; i < offered; ++i) {
            // A pair without "=" is shown whole (its position is its value).
            const std::string& pair = pairs[static_cast<size_t>(i)];
            const size_t equals = pair.find('=');
            box.addItem(equals == std::string::npos ? pair : pair.substr(equals + 1));
        }
        const int last = static_cast<int>(pairs.size()) - 1;
        box.setListIndex(!extended && selected == last ? last - 1
                         : selected < offered          ? selected
                                                       : -1);
    } catch (const VbError&) {
        showPrompt("Failed to initialize Tune Instrument State Mass Range list",
                   "Tune Initialization Error", PromptButtons::Ok, PromptIcon::Information);
    }
}

void zida_tunecntrl::UpdateInstrumentStateUIFromDriver() {
    const double rate = must(CDbl(readSetpoint(kSamplingRateSetpoint)));
    const double gain = must(CDbl(readSetpoint(kGainChannelSetpoint)));
    const bool highRes = must(CBool(readSetpoint(kHighResSetpoint)));
    const bool slicer = supportsOption(*this, kMSOptionHighEnergySlicer);
    const double position = slicer ? must(CDbl(readSetpoint(kSlicerSetpoint))) : 0.0;
    UpdateUIAndUIStateVariablesForInstrumentState(kSamplingRateSetpoint, rate);
    UpdateUIAndUIStateVariablesForInstrumentState(kHighResSetpoint, highRes ? 1.0 : 0.0);
    UpdateUIAndUIStateVariablesForInstrumentState(kGainChannelSetpoint, gain);
    if (slicer)
        UpdateUIAndUIStateVariablesForInstrumentState(kSlicerSetpoint, position);
    InitializeMassRangeList();
    const bool kept = m_bInstrumentStateEventsEnabled;
    m_bInstrumentStateEventsEnabled = false;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{m_bInstrumentStateEventsEnabled, kept};
    // A range the current mode does not offer shows no entry.
    ComboBox& range = stateBox(*this, kMassRangeBox);
    const int16_t driverRange = must(CInt(readSetpoint(kMassRangeSetpoint)));
    range.setListIndex(driverRange >= 0 && driverRange < range.listCount() ? driverRange : -1);
    const bool switching = must(CBool(readSetpoint(kFastPolaritySwitchSetpoint)));
    stateBox(*this, kFastPolarityBox).setListIndex(switching ? 0 : 1);
    ShowMassRangeOnSpectra();
    setEnabledUnlessLocked(form.get<OptionButton>("optMS1Mode(2)"),
                           !switching && !m_bComplianceModeActive);
}

void zida_tunecntrl::WriteInstrumentStateToDriver() {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteInstrumentStateToDriver");
    const int rangeIndex = stateBox(*this, kMassRangeBox).listIndex();
    const bool switchingChosen =
        stateBox(*this, kFastPolarityBox).listIndex() == kFastPolarityEnabled;
    // No entry shown: the driver's mass range stays as it is.
    const bool rangeShown = rangeIndex >= 0;
    const bool rangeChanged =
        rangeShown && rangeIndex != must(CInt(readSetpoint(kMassRangeSetpoint)));
    const bool switchingChanged =
        switchingChosen != must(CBool(readSetpoint(kFastPolaritySwitchSetpoint)));
    if (rangeShown) {
        writeSetpoint(kMassRangeSetpoint, Variant(static_cast<int16_t>(rangeIndex)));
        ShowMassRangeOnSpectra();
    }
    writeSetpoint(kSamplingRateSetpoint, Variant(must(CInt(static_cast<double>(m_SamplingRate)))));
    writeSetpoint(kHighResSetpoint, Variant::fromBool(m_bHighResEnabled));
    writeSetpoint(kGainChannelSetpoint,
                  Variant(must(CInt(static_cast<double>(m_GainChannelSelect)))));
    if (supportsOption(*this, kMSOptionHighEnergySlicer))
        writeSetpoint(kSlicerSetpoint, Variant(m_SlicerPosition));
    if (supportsOption(*this, kMSOptionPolaritySwitchingWithScanSegments) && switchingChanged)
        writeSetpoint(kFastPolaritySwitchSetpoint, Variant::fromBool(switchingChosen));
    for (int i = 0; i < kStatePauses; ++i)
        tunePause(kStatePauseMs);
    if (rangeChanged || switchingChanged)
        SetDefaultScanRate();
    if (m_bUIInitialized) {
        const bool all = form.get<CheckBox>("chkEnableAutotuneForAllInstrumentModes").value() ==
                         CheckValue::Checked;
        EnableAutotuneTypesForInstrumentMode(
            all || (must(CInt(readSetpoint(kGainChannelSetpoint))) == kDualGain &&
                    must(CInt(readSetpoint(kSamplingRateSetpoint))) == kRate2GHz &&
                    stateBox(*this, kMassRangeBox).listIndex() != kFullMassRange));
    }
    EnableAutotuneButtonsForInstrumentState();
}

void zida_tunecntrl::optIonPolarity_Click(int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optIonPolarity_Click");
    try {
        if (!m_bUIInitialized)
            return;
        OptionGroup& polarity = form.getOptionGroup("optIonPolarity");
        if (m_CalMassList) {
            Bstr massListType;
            tuneCheck(required(m_TuneLibFunctions)
                          .GetMassListTypeFromSourceTypeString(
                              Bstr(form.get<ComboBox>("SelectSourceType").text()), &massListType));
            LoadMassList(massListType.str(), GetPolarityStr());
            InitProfileMassListCombos();
        }
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        if (!setpoints)
            return;
        // Selecting "Total Ion" runs its own click when it changes the selection.
        form.getOptionGroup("optMS1Mode").select(kTotalIon);
        const int16_t value = polarity.option(0).value() ? 0 : 1;
        const bool changed = must(CInt(readSetpoint(kIonPolaritySetpoint))) != value;
        const std::string text = std::to_string(value);
        trace.TR_PRINT("Setting TunePolarity SP to " + text);
        logSetpointLine("Writing Polarity[" + std::to_string(kIonPolaritySetpoint) +
                        "]; new value[" + text + "]");
        writeSetpoint(kIonPolaritySetpoint, Variant(value));
        if (changed && m_SourceInitializedPolarities == "One") {
            m_SourceInitializedPolarities = "Both";
            tuneCheck(InitializeSourceParameterAndCellGasSetpointValues());
        }
        tunePause(kPolaritySettleMs);
        UpdateQuadDACSetpointsInGUI();
        UpdateAllUI();
        // The Ramp frame follows the parameter it shows; none chosen yet,
        // nothing to follow (no setpoint bears the empty name).
        const std::string ramped = form.get<Label>("lblRampParamName").caption();
        if (ramped.empty()) {
            trace.TR_PRINT("No ramp parameter chosen");
        } else if (ramped != kTOFEnergyOffset) {
            int32_t index = -1;
            ComPtr<IQvlMSSetpoints> named;
            tuneCheck(m_Globals->get_ISetpoints(named.put()));
            tuneCheck(required(named).SetpointIndex(Bstr(ramped), &index));
            UpdateGUIRampParameterValues(index);
        } else {
            txtTOFEnergyOffSet_MouseDown(0, 0, 1.0f, 1.0f);
        }
        if (polarity.option(1).value())
            ValidateAllSetpointFields();
    } catch (const VbError& error) {
        reportHandlerError("optIonPolarity_Click", error);
    }
}

void zida_tunecntrl::optMS1Mode_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optMS1Mode_Click");
    try {
        const std::string kept = index == kTotalIon ? m_strQuadAMUTotalIon : m_strQuadAMUIsolation;
        const bool profile = index == kProfile;
        SetTuneSpectrumDisplayMode(profile ? MULTI_DISP : SINGLE_DISP_WITH_INFO);
        for (const char* name :
             {"frmProfile", "cmdProfile", "cmdCalibratePeakWidth", "cmdCalibrateMassAxis"})
            form.get<Control>(name).setVisible(profile);
        form.get<Control>("frmRamp").setVisible(!profile);
        if (!kept.empty() && !m_bInDDNotificationHandler) {
            TextBox& quadAMU = form.get<TextBox>("txtMS1Value(1)");
            quadAMU.setText(kept);
            writeSetpoint(kQuadAMUSetpoint, Variant(must(CDbl(quadAMU.text()))));
        }
        writeSetpoint(kMS1ModeSetpoint, Variant(index == kTotalIon ? 0.0 : 1.0));
    } catch (const VbError& error) {
        reportHandlerError("optMS1Mode_Click", error);
    }
}

// ---- the handlers of the tab

void zida_tunecntrl::cmbInstrumentStateValue_Click(int16_t) {
    try {
        WarnOfInstrumentStateChange();
    } catch (const VbError& error) {
        reportHandlerError("cmbInstrumentStateValue_Click", error);
    }
}

void zida_tunecntrl::cmbInstrumentStateValue_KeyUp(int16_t, int16_t KeyCode, int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmbInstrumentStateValue_KeyUp");
    try {
        bool enter = false;
        tuneCheck(required(m_Globals).bUserPressedEnter(KeyCode, &enter));
        if (!enter)
            return;
        const int range = stateBox(*this, kMassRangeBox).listIndex();
        // No entry shown: nothing to write.
        if (range >= 0) {
            writeSetpoint(kMassRangeSetpoint, Variant(static_cast<int16_t>(range)));
            ShowMassRangeOnSpectra();
        }
    } catch (const VbError& error) {
        reportHandlerError("cmbInstrumentStateValue_KeyUp", error);
    }
}

void zida_tunecntrl::optAdv4GHzInstrumentState_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(1, "optAdv4GHzInstrumentState_Click");
    try {
        WarnOfInstrumentStateChange();
        switch (index) {
        case 0:
            UpdateUIAndUIStateVariablesForInstrumentState(kHighResSetpoint, 1.0);
            break;
        case 1:
            UpdateUIAndUIStateVariablesForInstrumentState(kHighResSetpoint, 0.0);
            UpdateUIAndUIStateVariablesForInstrumentState(kSamplingRateSetpoint, kRate4GHz);
            break;
        case 2:
            UpdateUIAndUIStateVariablesForInstrumentState(kSamplingRateSetpoint, kRate2GHz);
            UpdateUIAndUIStateVariablesForInstrumentState(kGainChannelSetpoint, kDualGain);
            break;
        case 3:
            UpdateUIAndUIStateVariablesForInstrumentState(kSamplingRateSetpoint, kRate1GHz);
            break;
        case 4:
            UpdateUIAndUIStateVariablesForInstrumentState(kSamplingRateSetpoint, kRate2GHz);
            UpdateUIAndUIStateVariablesForInstrumentState(kGainChannelSetpoint, 0.0);
            break;
        default:
            break;
        }
    } catch (const VbError& error) {
        reportHandlerError("optAdv4GHzInstrumentState_Click", error);
    }
}

void zida_tunecntrl::optSlicerPosition_Click(int16_t index) {
    try {
        WarnOfInstrumentStateChange();
        const double position = must(CDbl(readSetpoint(kSlicerSetpoint)));
        double value = position;
        const bool keep = (index == 0 && position >= 4) || (index == 1 && position <= 3);
        if (!keep) {
            tuneCheck(required(m_TuneParams)
                          .GetManualTuneValue(Bstr("IndexedSlicer"),
                                              Bstr(index == 0 ? "MostRecentNarrowPosition"
                                                              : "MostRecentWidePosition"),
                                              true, &value));
        }
        UpdateUIAndUIStateVariablesForInstrumentState(kSlicerSetpoint, value);
    } catch (const VbError& error) {
        reportHandlerError("optSlicerPosition_Click", error);
    }
}

void zida_tunecntrl::optSamplingRate_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optSamplingRate_Click");
    try {
        WarnOfInstrumentStateChange();
        UpdateUIAndUIStateVariablesForInstrumentState(kSamplingRateSetpoint, index);
    } catch (const VbError& error) {
        reportHandlerError("optSamplingRate_Click", error);
    }
}

void zida_tunecntrl::chkPeakPicking_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "chkPeakPicking_Click");
    try {
        const bool checked = form.get<CheckBox>("chkPeakPicking").value() == CheckValue::Checked;
        UpdateUIAndUIStateVariablesForInstrumentState(kHighResSetpoint, checked ? 1.0 : 0.0);
    } catch (const VbError& error) {
        reportHandlerError("chkPeakPicking_Click", error);
    }
}

void zida_tunecntrl::optGainChannelSelect_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optGainChannelSelect_Click");
    try {
        UpdateUIAndUIStateVariablesForInstrumentState(kGainChannelSetpoint, index);
    } catch (const VbError& error) {
        reportHandlerError("optGainChannelSelect_Click", error);
    }
}
