// The ion source block: the source list and the multimode mode list, the
// source fields' rows, labels and checks, the collision cell gas buttons, and
// the starting values a source change gives the source setpoints.
//
// Source values are those of the driver's InstrumentIonSources (-1 for no
// valid selection); the same numbers go to the tune spray-chamber type
// setpoint (117). A row of the source fields is one index shared by a name
// label, a box, a units label and a readback label, where the form has them.
#include "zida_tunecntrl.h"

#include <array>
#include <cmath>
#include <string>

#include "colours.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

// InstrumentIonSources.
constexpr int32_t kESI = 0;
constexpr int32_t kDravelle = 1;
constexpr int32_t kNanoESI = 2;
constexpr int32_t kMALDI = 3;
constexpr int32_t kMultimode = 4;
constexpr int32_t kDualESI = 5;
constexpr int32_t kDualNanoESI = 6;
constexpr int32_t kAPCI = 7;
constexpr int32_t kAPPI = 8;
constexpr int32_t kVRQESI = 9;
constexpr int32_t kGCAPCI = 10;
constexpr int32_t kDualVRQ = 11;
constexpr int32_t kUnknownSource = -1;

// Setpoints.
constexpr int32_t eCollisionCellSelectedGas = 94;
constexpr int32_t eCollisionCellGasFlow = 95;
constexpr int32_t eTuneGasTemp = 97;
constexpr int32_t eTuneDryingGas = 99;
constexpr int32_t eTuneNebulizerPressure = 100;
constexpr int32_t eTuneFragmentor = 101;
constexpr int32_t eMultimodeSource = 110;
constexpr int32_t eTuneSprayChamType = 117;
constexpr int32_t eTuneChargingElectrode = 143;
constexpr int32_t eTuneSheathGasFlow = 167;
constexpr int32_t eTuneSheathGasTemp = 169;
constexpr int32_t eTuneNozzleVoltage = 171;
constexpr int32_t eSlitExit = 194;

// Actuals.
constexpr int32_t eGasTemp = 0;
constexpr int32_t eVapor = 1;
constexpr int32_t eDryingGas = 2;
constexpr int32_t eNebPres = 3;
constexpr int32_t eCapCur = 6;
constexpr int32_t eChamCur = 7;
constexpr int32_t eCoronaVol = 8;
constexpr int32_t eSprayChamType = 21;
constexpr int32_t eVCap = 29;

// The rows that a source shows or hides; 0, 2, 4, 6 and 7 always show.
constexpr std::array<int32_t, 8> kSwitchableRows = {3, 1, 8, 5, 9, 10, 11, 12};

// Gas temperature limit of an ion funnel for a drying gas flow F (l/min):
// T must not exceed 3879.3 / F + 29.4 (deg C).
constexpr double kGasRuleNumerator = 3879.3;
constexpr double kGasRuleOffset = 29.4;

std::string sourceRowName(const char* array, int32_t row) {
    return std::string(array) + "(" + std::to_string(row) + ")";
}

// The number in a box, if it holds one.
std::optional<double> numberIn(const TextBox& box) {
    const VbResult<double> value = CDbl(box.text());
    if (!value)
        return std::nullopt;
    return value.value();
}

} // namespace

// ---- the source list

void zida_tunecntrl::AddSourceTypeToCombo(int32_t sourceType) {
    Bstr text;
    tuneCheck(required(m_Globals).GetFullSourceTypeStringFromEnum(sourceType, &text));
    form.get<ComboBox>("SelectSourceType").addItem(text.str(), sourceType, -1);
}

void zida_tunecntrl::PopulateSourceComboFromXML() {
    TraceObj trace;
    trace.TR_ENTRY(4, "PopulateSourceComboFromXML");
    try {
        form.get<ComboBox>("SelectSourceType").clear();
        AddSourceTypeToCombo(kESI);
        AddSourceTypeToCombo(kDualESI);
        bool vortaline = false;
        tuneCheck(required(m_Globals).ThisInstrumentModelAllowsVortalineTechnology(&vortaline));
        if (vortaline) {
            AddSourceTypeToCombo(kVRQESI);
            AddSourceTypeToCombo(kDualVRQ);
        }
        for (int32_t source :
             {kDravelle, kAPCI, kAPPI, kMultimode, kNanoESI, kDualNanoESI, kMALDI, kGCAPCI})
            AddSourceTypeToCombo(source);
        SetIonSource(GetTuneSprayChamberType());
        SelectSourceType_Change();
    } catch (const VbError& error) {
        trace.TR_PRINT(instrumentType() + "UI Error - " + error.description() + "\t" +
                       std::to_string(error.number()));
        throw;
    }
}

void zida_tunecntrl::SetIonSource(int32_t sourceCode) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetIonSource");
    ComboBox& box = form.get<ComboBox>("SelectSourceType");
    int found = -1;
    for (int i = 0; i < box.listCount() && found < 0; ++i)
        found = box.itemData(i) == sourceCode ? i : -1;
    if (found != box.listIndex())
        box.setListIndex(found);
}

int16_t zida_tunecntrl::GetTuneSetpointAsInteger(int32_t setpointIndex) {
    return must(CInt(readSetpoint(setpointIndex)));
}

int16_t zida_tunecntrl::GetTuneSprayChamberType() {
    return GetTuneSetpointAsInteger(eTuneSprayChamType);
}

bool zida_tunecntrl::InstalledSourceIsAVortalineESI() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InstalledSourceIsAVortalineESI");
    ComPtr<IQvlMSActuals> actuals;
    tuneCheck(required(m_Globals).get_IActuals(actuals.put()));
    Variant value;
    tuneCheck(required(actuals).ActualValue(eSprayChamType, &value));
    const int32_t installed = must(CLng(value));
    return installed == kVRQESI || installed == kDualVRQ;
}

// ---- the source change

bool zida_tunecntrl::sourceHasVaporizer() {
    const int32_t source = GetSelectedIonSource();
    return (source == kMultimode && form.get<ComboBox>("SelectMMI").text() != "ESI") ||
           source == kAPCI || source == kAPPI;
}

bool zida_tunecntrl::sourceHasCorona() {
    const int32_t source = GetSelectedIonSource();
    return (source == kMultimode && form.get<ComboBox>("SelectMMI").text() != "ESI") ||
           source == kAPCI || source == kGCAPCI;
}

void zida_tunecntrl::SelectSourceType_Change() {
    TraceObj trace;
    trace.TR_ENTRY(9, "SelectSourceType_Click");
    try {
        const int32_t source = GetSelectedIonSource();
        bool changed = false;
        if (source != kUnknownSource && source != m_LastIonSource) {
            m_LastIonSource = source;
            m_SourceInitializedPolarities = "One";
            changed = true;
        }
        for (int32_t row : kSwitchableRows)
            SetSourceFieldVisible(row, false);
        ComboBox& mode = form.get<ComboBox>("SelectMMI");
        mode.setVisible(false);
        // Its click handling follows every change of its value.
        form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Unchecked);

        auto show = [&](std::initializer_list<int32_t> rows) {
            for (int32_t row : rows)
                SetSourceFieldVisible(row, true);
        };
        if (source < kUnknownSource || source > kDualVRQ) {
            showPrompt("Unexpected source type selection: " + std::to_string(source), "Tune Error",
                       PromptButtons::Ok, PromptIcon::Warning);
        } else {
            switch (source) {
            case kESI:
            case kDualESI:
                show({3});
                break;
            case kDravelle:
            case kMALDI:
                form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Checked);
                break;
            case kMultimode:
                show({1});
                if (mode.text() != "APCI")
                    show({8});
                if (mode.text() != "ESI")
                    show({5, 9});
                show({3});
                mode.setVisible(true);
                break;
            case kAPCI:
                show({1, 5, 9, 3});
                break;
            case kAPPI:
                show({1, 3});
                break;
            case kVRQESI:
            case kDualVRQ:
                show({3, 10, 11, 12});
                break;
            case kGCAPCI:
                show({5, 9});
                break;
            default: // nanoESI, Dual nanoESI, none
                break;
            }
        }

        InitUISourceLabels();

        if (m_CalMassList) {
            const ComboBox& sources = form.get<ComboBox>("SelectSourceType");
            const int position = sources.listIndex();
            const std::string text =
                position >= 0 && position < sources.listCount() ? sources.list(position) : "";
            Bstr massListType;
            tuneCheck(required(m_TuneLibFunctions)
                          .GetMassListTypeFromSourceTypeString(Bstr(text), &massListType));
            LoadMassList(massListType.str(), GetPolarityStr());
            InitProfileMassListCombos();
            ComPtr<IQvlMSSetpoints> setpoints;
            tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
            if (setpoints) {
                writeSetpoint(eTuneSprayChamType, Variant(static_cast<int16_t>(source)));
                if (GetSelectedIonSource() == kMultimode)
                    writeSetpoint(eMultimodeSource,
                                  Variant(static_cast<int16_t>(mode.listIndex())));
            }
        }

        InitializeAutotunePreferenceCheckboxes();
        if (m_bUIInitialized && changed)
            tuneCheck(InitializeSourceParameterAndCellGasSetpointValues());
        UpdateAllSetpoints(-999);
        EnableAutotuneButtonsForInstrumentState();
    } catch (const VbError& error) {
        const std::string line = "error[" + std::to_string(error.number()) +
                                 "] in SelectSourceType_Change(): " + error.description();
        if (m_TuneLibFunctions)
            m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
        trace.TR_PRINT(line);
    }
}

void zida_tunecntrl::SelectMMI_Change() {
    TraceObj trace;
    trace.TR_ENTRY(9, "SelectMMI_Change");
    try {
        SelectSourceType_Change();
        if (!m_CalMassList)
            return;
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        if (setpoints)
            writeSetpoint(eMultimodeSource, Variant(static_cast<int16_t>(
                                                form.get<ComboBox>("SelectMMI").listIndex())));
    } catch (const VbError& error) {
        reportHandlerError("SelectMMI_Change", error);
    }
}

void zida_tunecntrl::optSelectedGas_Click(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optSelectedGas_Click");
    try {
        trace.TR_PRINT("Setting Selected Collision Cell Gas to " + std::to_string(Index));
        writeSetpoint(eCollisionCellSelectedGas, Variant(Index));
    } catch (const VbError& error) {
        reportHandlerError("optSelectedGas_Click", error);
    }
}

// ---- the rows and their labels

void zida_tunecntrl::SetSourceFieldVisible(int32_t row, bool visible) {
    for (const char* array : {"lblSourceName", "txtSource", "lblSourceUnits", "lblSource"}) {
        if (Control* control = form.find(sourceRowName(array, row)))
            control->setVisible(visible);
    }
}

void zida_tunecntrl::InitUISourceLabels() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitUISourceLabels");
    auto setpointText = [&](int32_t index, bool units) {
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        Bstr text;
        tuneCheck(units ? required(setpoints).SetpointUnits(index, &text)
                        : required(setpoints).SetpointLabel(index, &text));
        return text.str();
    };
    auto actualText = [&](int32_t index, bool units) {
        ComPtr<IQvlMSActuals> actuals;
        tuneCheck(required(m_Globals).get_IActuals(actuals.put()));
        Bstr text;
        tuneCheck(units ? required(actuals).ActualUnits(index, &text)
                        : required(actuals).ActualLabel(index, &text));
        return text.str();
    };
    auto vaporizer = [&] {
        int32_t index = 0;
        tuneCheck(required(m_TuneLibFunctions).GetSourceSpecificVaporizerSetpointIndex(&index));
        return index;
    };
    auto capillary = [&] {
        int32_t index = 0;
        tuneCheck(required(m_TuneLibFunctions).GetSourceSpecificVCapSetpointIndex(&index));
        return index;
    };
    // One label a step; a failing step asks the operator whether to go on.
    auto step = [&](const char* array, int32_t row, auto&& text) {
        try {
            form.get<Label>(sourceRowName(array, row)).setCaption(text());
            trace.TR_PRINT(sourceRowName(array, row) + " set");
        } catch (const VbError& error) {
            trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
            if (!UserWantsToIgnoreError())
                throw;
        }
    };
    const char* names = "lblSourceName";
    const char* units = "lblSourceUnits";
    step(names, 0, [&] { return setpointText(eTuneGasTemp, false); });
    step(names, 1, [&] { return setpointText(vaporizer(), false); });
    step(names, 2, [&] { return setpointText(eTuneDryingGas, false); });
    step(names, 3, [&] { return setpointText(eTuneNebulizerPressure, false); });
    step(names, 4, [&] { return setpointText(capillary(), false); });
    step(names, 12, [&] { return setpointText(eTuneNozzleVoltage, false); });
    step(names, 5, [&] { return setpointText(GetPolaritySpecificCoronaSetpointIndex(), false); });
    step(names, 8, [&] { return setpointText(eTuneChargingElectrode, false); });
    step(names, 6, [&] { return actualText(eChamCur, false); });
    step(units, 0, [&] { return actualText(eGasTemp, true); });
    step(units, 1, [&] { return actualText(eVapor, true); });
    step(units, 2, [&] { return actualText(eDryingGas, true); });
    step(units, 3, [&] { return actualText(eNebPres, true); });
    step(units, 4, [&] { return actualText(eVCap, true); });
    step(units, 7, [&] { return actualText(eCapCur, true); });
    step(units, 5, [&] { return setpointText(GetPolaritySpecificCoronaSetpointIndex(), true); });
    step(units, 9, [&] { return actualText(eCoronaVol, true); });
    step(units, 8, [&] { return setpointText(eTuneChargingElectrode, true); });
    step(units, 12, [&] { return setpointText(eTuneNozzleVoltage, true); });
    step(units, 6, [&] { return actualText(eChamCur, true); });
    step(units, 10, [&] { return setpointText(eTuneSheathGasTemp, true); });
    step(units, 11, [&] { return setpointText(eTuneSheathGasFlow, true); });
    trace.TR_PRINT("End of InitUISourceLabels");
}

// ---- the source fields' checks and events

void zida_tunecntrl::txtSource_Validate(int16_t Index, bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtSource_Validate");
    try {
        if (skipSetpointValidation()) {
            Cancel = false;
            return;
        }
        Cancel = false;
        auto box = [&](int32_t row) -> TextBox& {
            return form.get<TextBox>(sourceRowName("txtSource", row));
        };
        auto check = [&](int32_t setpoint) {
            const bool valid =
                GetSPInputIsValidAndColorTextboxIfInvalid(setpoint, box(Index), "True");
            Cancel = !valid;
            return valid;
        };
        int32_t index = 0;
        switch (Index) {
        case 0:
        case 2:
            if (check(Index == 0 ? eTuneGasTemp : eTuneDryingGas))
                IsValidGasTempAndFlow(Index, box(0), box(2));
            break;
        case 1:
            if (sourceHasVaporizer()) {
                tuneCheck(
                    required(m_TuneLibFunctions).GetSourceSpecificVaporizerSetpointIndex(&index));
                check(index);
            }
            break;
        case 3:
            check(eTuneNebulizerPressure);
            break;
        case 4:
            tuneCheck(required(m_TuneLibFunctions).GetSourceSpecificVCapSetpointIndex(&index));
            check(index);
            break;
        case 5:
            check(GetPolaritySpecificCoronaSetpointIndex());
            break;
        case 8:
            check(eTuneChargingElectrode);
            break;
        case 10:
            if (check(eTuneSheathGasTemp))
                adjustSheathGasPair(true);
            break;
        case 11:
            if (check(eTuneSheathGasFlow))
                adjustSheathGasPair(false);
            break;
        case 12:
            check(eTuneNozzleVoltage);
            break;
        default:
            break;
        }
    } catch (const VbError& error) {
        reportHandlerError("txtSource_Validate", error);
        Cancel = true;
    }
}

// After a valid sheath gas temperature the flow it needs at least, after a
// valid flow the temperature it allows at most: a non-zero answer of the
// globals library goes into the other box, so that Apply writes a pair the
// driver's interlock would not correct. Asked only when both boxes hold
// numbers.
void zida_tunecntrl::adjustSheathGasPair(bool temperatureEdited) {
    TraceObj trace;
    TextBox& temperature = form.get<TextBox>("txtSource(10)");
    TextBox& flow = form.get<TextBox>("txtSource(11)");
    const std::optional<double> t = numberIn(temperature);
    const std::optional<double> f = numberIn(flow);
    if (!t || !f)
        return;
    double adjusted = 0.0;
    if (temperatureEdited) {
        tuneCheck(required(m_Globals).AdjustSheathGasFlowIfNecessary(*t, *f, &adjusted));
        if (adjusted == 0.0)
            return;
        flow.setText(CStr(adjusted));
        flow.setBackColor(kColorWindow);
        trace.TR_PRINT("Sheath gas flow raised to " + CStr(adjusted) + " for temperature " +
                       CStr(*t));
    } else {
        tuneCheck(required(m_Globals).AdjustSheathGasTemperatureIfNecessary(*f, *t, &adjusted));
        if (adjusted == 0.0)
            return;
        temperature.setText(CStr(adjusted));
        temperature.setBackColor(kColorWindow);
        trace.TR_PRINT("Sheath gas temperature lowered to " + CStr(adjusted) + " for flow " +
                       CStr(*f));
    }
}

bool zida_tunecntrl::IsValidGasTempAndFlow(int16_t index, TextBox& gasTemperature,
                                           TextBox& dryingGas) {
    TraceObj trace;
    trace.TR_ENTRY(9, "IsValidGasTempAndFlow");
    try {
        if (!configurationHasIonFunnel() || (index != 0 && index != 2))
            return true;
        const double t = must(CDbl(gasTemperature.text()));
        const double f = must(CDbl(dryingGas.text()));
        // A floating division would give an infinite limit, not an error.
        if (f == 0.0)
            throw VbError(11, "Division by zero");
        // Rounded to the boxes' precision: the limit itself is valid, and
        // 3879.3 / 10 + 29.4 must not fall a hair below 417.33.
        const double limit = std::round((kGasRuleNumerator / f + kGasRuleOffset) * 1e9) / 1e9;
        if (t > limit) {
            gasTemperature.setBackColor(kColorInvalid);
            dryingGas.setBackColor(kColorInvalid);
            return false;
        }
        gasTemperature.setBackColor(kColorWindow);
        dryingGas.setBackColor(kColorWindow);
        return true;
    } catch (const VbError& error) {
        reportHandlerError("IsValidGasTempAndFlow", error);
        return true;
    }
}

void zida_tunecntrl::txtSource_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtSource_KeyUp");
    try {
        bool enter = false;
        tuneCheck(required(m_Globals).bUserPressedEnter(KeyCode, &enter));
        if (!enter)
            return;
        bool cancel = false;
        txtSource_Validate(Index, cancel);
        if (!cancel)
            cmdApply_Click();
    } catch (const VbError& error) {
        reportHandlerError("txtSource_KeyUp", error);
    }
}

// A press on the capillary box makes the source's capillary voltage the
// manual ramp's parameter; the other source boxes do nothing.
void zida_tunecntrl::txtSource_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtSource_MouseDown");
    if (Index != 4)
        return;
    try {
        int32_t index = 0;
        tuneCheck(required(m_TuneLibFunctions).GetSourceSpecificVCapSetpointIndex(&index));
        UpdateGUIRampParameterValues(index);
    } catch (const VbError& error) {
        // An error out of an event would end the program: report it.
        reportHandlerError("txtSource_MouseDown", error);
    }
}

void zida_tunecntrl::txtSlitExit_MouseDown(int16_t, int16_t, float, float) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtSlitExit_MouseDown");
    try {
        UpdateGUIRampParameterValues(eSlitExit);
    } catch (const VbError& error) {
        reportHandlerError("txtSlitExit_MouseDown", error);
    }
}

void zida_tunecntrl::connectSourceFieldHandlers() {
    form.get<ComboBox>("SelectSourceType").Click.connect([this] { SelectSourceType_Change(); });
    form.get<ComboBox>("SelectMMI").Click.connect([this] { SelectMMI_Change(); });
    form.getOptionGroup("optSelectedGas").Click.connect([this](int index) {
        optSelectedGas_Click(static_cast<int16_t>(index));
    });
    for (int16_t row : {0, 1, 2, 3, 4, 5, 8, 10, 11, 12}) {
        TextBox& box = form.get<TextBox>(sourceRowName("txtSource", row));
        box.Validate.connect([this, row](bool& cancel) { txtSource_Validate(row, cancel); });
        box.KeyUp.connect([this, row](const KeyEventArgs& key) {
            txtSource_KeyUp(row, static_cast<int16_t>(key.keyCode),
                            static_cast<int16_t>(key.shift));
        });
        box.MouseDown.connect([this, row](const MouseEventArgs& mouse) {
            txtSource_MouseDown(row, static_cast<int16_t>(mouse.button),
                                static_cast<int16_t>(mouse.shift), mouse.x, mouse.y);
        });
    }
    form.get<TextBox>("txtSlitExit").MouseDown.connect([this](const MouseEventArgs& mouse) {
        txtSlitExit_MouseDown(static_cast<int16_t>(mouse.button), static_cast<int16_t>(mouse.shift),
                              mouse.x, mouse.y);
    });
}

// ---- the starting values of the source setpoints

HRESULT zida_tunecntrl::InitializeSourceParameterAndCellGasSetpointValues() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitializeSourceParameterAndCellGasSetpointValues");
    return vbCall([&] {
        try {
            initializeSourceSetpoints();
        } catch (const VbError& error) {
            trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
            throw;
        }
    });
}

void zida_tunecntrl::initializeSourceSetpoints() {
    if (tunePreference("SkipSourceSetpointInitialization", true) == "Yes")
        return;
    _TuneGlobals& tune = required(m_TuneLibFunctions);
    auto value = [&](HRESULT (_TuneGlobals::*rule)(double*)) {
        double v = 0.0;
        tuneCheck((tune.*rule)(&v));
        return v;
    };
    auto starting = [&](const char* name) {
        double v = 0.0;
        tuneCheck(tune.GetAutotuneSetpointInitValue(Bstr(name), &v));
        return v;
    };
    auto defaultOf = [&](int32_t index) {
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        Variant v;
        tuneCheck(required(setpoints).SetpointDefaultValue(index, &v));
        return v;
    };
    auto index = [&](HRESULT (_TuneGlobals::*rule)(int32_t*)) {
        int32_t i = 0;
        tuneCheck((tune.*rule)(&i));
        return i;
    };
    // The nearest integer, a half to the even neighbour.
    auto rounded = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };

    writeSetpoint(eTuneGasTemp, Variant(value(&_TuneGlobals::GetDefaultGasTempValue)));
    if (sourceHasVaporizer())
        writeSetpoint(index(&_TuneGlobals::GetSourceSpecificVaporizerSetpointIndex),
                      Variant(starting("Vaporizer")));
    writeSetpoint(eTuneDryingGas, Variant(value(&_TuneGlobals::GetDefaultDryingGasValue)));
    writeSetpoint(eTuneNebulizerPressure, Variant(starting("NebulizerPressure")));
    writeSetpoint(index(&_TuneGlobals::GetSourceSpecificVCapSetpointIndex),
                  Variant(starting("VCap")));
    if (sourceHasCorona())
        writeSetpoint(GetPolaritySpecificCoronaSetpointIndex(), Variant(starting("Corona")));
    if (GetSelectedIonSource() == kMultimode)
        writeSetpoint(eTuneChargingElectrode, Variant(rounded(starting("ChargingVoltage"))));
    bool vortaline = false;
    tuneCheck(required(m_Globals).ShouldEnableVortalineTechnology(&vortaline));
    if (vortaline) {
        writeSetpoint(eTuneNozzleVoltage,
                      Variant(rounded(must(CDbl(defaultOf(eTuneNozzleVoltage))))));
        writeSetpoint(eTuneSheathGasTemp,
                      Variant(value(&_TuneGlobals::GetDefaultSheathGasTempValue)));
        writeSetpoint(eTuneSheathGasFlow,
                      Variant(value(&_TuneGlobals::GetDefaultSheathGasPressureValue)));
    }
    writeSetpoint(eTuneFragmentor, Variant(value(&_TuneGlobals::GetDefaultFragmentorValue)));
    writeSetpoint(
        eCollisionCellSelectedGas,
        Variant(static_cast<int16_t>(rounded(must(CDbl(defaultOf(eCollisionCellSelectedGas)))))));
    writeSetpoint(eCollisionCellGasFlow, Variant(must(CDbl(defaultOf(eCollisionCellGasFlow)))));
}
