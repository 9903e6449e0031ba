// The setpoint transfers over the field map: the by-index update of one
// setpoint, the refresh-all of every field in its fixed order, and the
// write-all with its statement-by-statement error trap (a Yes/No box: Yes
// goes on with the next statement, No raises the error to the caller).
#include "zida_tunecntrl.h"

#include <span>

#include "prompt.h"
#include "safeArray.h"
#include "setpoints/setpointFieldMap.h"
#include "shell/tuneCalls.h"
#include "shell/tuneText.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t kTuneFileNameSetpoint = 37;
constexpr int32_t eBinWidth = 18;
constexpr int32_t kTunePolaritySetpoint = 119;
constexpr int32_t eTuneInfo = 118;
constexpr int32_t eGainChannelSelect = 149;
constexpr int32_t ePeakPicking = 150;
constexpr int32_t eSlicerPosition = 196;
constexpr int32_t eTunePolaritySwitch = 162;
constexpr int32_t ePeakWidth = 115;
constexpr int32_t eQuadAMU = 83;
constexpr int32_t eCollisionCellSelectedGas = 94;
constexpr int32_t enumPts = 10;
constexpr int32_t kMultimode = 4;
constexpr int32_t kAPCI = 7;
constexpr int32_t kAPPI = 8;
constexpr int32_t kGCAPCI = 10;
constexpr const char* kCrLf = "\r\n";

// The element at position p of a one-dimensional array value; error 9
// outside its bounds, 13 for a value that is no array.
Variant arrayElement(const Variant& value, int32_t p) {
    const SafeArray* array = value.parray();
    if (!(value.vt() & VT_ARRAY) || !array)
        throw VbError(13, "Type mismatch");
    int32_t lower = 0;
    int32_t upper = -1;
    vbCheck(array->lowerBound(1, &lower));
    vbCheck(array->upperBound(1, &upper));
    if (p < lower || p > upper)
        throw VbError(9, "Subscript out of range");
    Variant element;
    vbCheck(array->getElement(std::span<const int32_t>(&p, 1), element));
    return element;
}

int32_t peakWidthPosition(zida_tunecntrl& panel) {
    return panel.form.get<ComboBox>("cmbSelectPeakWidth").listIndex();
}

} // namespace

// ---- the by-index update

void zida_tunecntrl::UpdateAllSetpoints(double index, const std::optional<Variant>& value) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateAllSetpoints");
    trace.TR_PRINT("Before Select");
    const Variant passed = value.value_or(Variant());
    const std::string valueText = tuneValueText(passed);
    logSetpointLine("    Updating setpoint[" + CStr(index) + "] in UI with new value[" + valueText +
                    "]");
    auto text = [this](const char* name) -> TextBox& { return form.get<TextBox>(name); };
    // An index with a fraction matches no row.
    const bool integral = index == static_cast<double>(static_cast<int32_t>(index));
    const int32_t i = integral ? static_cast<int32_t>(index) : INT32_MIN;
    int32_t transientsIndex = 0;
    tuneCheck(
        required(m_TuneLibFunctions).GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex));

    if (integral && i == transientsIndex) {
        trace.TR_PRINT("NumTrans::UpdateAllSetpoints.Putting " + valueText + " in UI.NumTrans");
        text("txtAdvancedMS2Value(0)").setText(valueText);
        UpdateUIAcquisitionRateAndTimeFromNumTrans(must(CLng(passed)));
    } else if (integral && i == kTunePolaritySetpoint) {
        UpdatePolaritySetpointValueInUI();
    } else if (integral && (i == eBinWidth || i == eGainChannelSelect || i == eSlicerPosition)) {
        UpdateUIAndUIStateVariablesForInstrumentState(i, must(CDbl(passed)));
        if (i == eBinWidth)
            UpdateNumberOfTransientsPerSpectrum();
    } else if (integral && i == ePeakPicking) {
        // 1.0 only for true (a Boolean true, -1 as an integer).
        const bool isTrue = passed.vt() == VT_BOOL ? passed.boolVal() != 0
                                                   : IsNumeric(passed) && must(CDbl(passed)) == -1;
        UpdateUIAndUIStateVariablesForInstrumentState(i, isTrue ? 1.0 : 0.0);
    } else if (integral && i == eTuneInfo) {
        ShowCurrentlyTunedMassRange(valueText);
    } else if (const SetpointFieldRow* row = integral ? fieldRowForIndex(i) : nullptr;
               row && row->rule != ByIndexRule::RefreshAll) {
        const std::string field(row->field);
        switch (row->rule) {
        case ByIndexRule::Value:
            if (i == 101)
                trace.TR_PRINT("txtOptics1Value(optics1ID_Frag) = " +
                               text("txtOptics1Value(0)").text());
            if (i == 56)
                trace.TR_PRINT("Updating HorizQ in UI with value [" + valueText + "]");
            if (i == 57)
                trace.TR_PRINT("Updating VerticalQ in UI with value [" + valueText + "]");
            if (i == eQuadAMU)
                logSetpointLine("        Updating QuadAMU[" + std::to_string(eQuadAMU) +
                                "] in UI with value[" + valueText + "]");
            form.get<TextBox>(field).setText(valueText);
            if (i == 101)
                trace.TR_PRINT("txtOptics1Value(optics1ID_Frag) = value, value = " + valueText);
            if (i == 52)
                trace.TR_PRINT("Updated Oct2dc to " + text("txtOptics2Value(0)").text());
            break;
        case ByIndexRule::Driver:
        case ByIndexRule::Driver10:
            form.get<TextBox>(field).setText(tuneValueText(readSetpoint(i)));
            break;
        case ByIndexRule::QuadElement:
            form.get<TextBox>(field).setText(
                tuneValueText(arrayElement(passed, peakWidthPosition(*this))));
            break;
        case ByIndexRule::CheckState:
            form.get<CheckBox>(field).setValue(static_cast<CheckValue>(must(CInt(passed))));
            break;
        case ByIndexRule::PeakWidth:
            selectPeakWidth(must(CInt(passed)));
            break;
        case ByIndexRule::Range:
            UpdateMinAndMaxRangeInGUIFromDriver();
            break;
        case ByIndexRule::Format3:
            form.get<TextBox>(field).setText(must(Format(passed, "0.000")));
            break;
        case ByIndexRule::Format6:
            form.get<TextBox>(field).setText(must(Format(passed, "0.000000")));
            break;
        case ByIndexRule::TuneFile:
            text("txtTuneFileName").setText(valueText);
            text("txtCurrentTuneFile").setText(valueText);
            break;
        case ByIndexRule::Pusher:
            if (form.get<TextBox>(field).visible())
                form.get<TextBox>(field).setText(valueText);
            break;
        case ByIndexRule::Transients:
        case ByIndexRule::RefreshAll:
            break;
        }
        keepUnwrittenOffsetMoves(i);
    } else {
        refreshAllSetpoints();
    }
    trace.TR_PRINT("After Select");
}

// ---- the conditions of the rows

bool zida_tunecntrl::fieldConditionHolds(FieldCondition condition) {
    switch (condition) {
    case FieldCondition::Always:
        return true;
    case FieldCondition::Never:
        return false;
    case FieldCondition::VaporizerSource: {
        // Each comparison asks the source box afresh.
        return GetSelectedIonSource() == kMultimode || GetSelectedIonSource() == kAPCI ||
               GetSelectedIonSource() == kAPPI;
    }
    case FieldCondition::CoronaSource:
        return GetSelectedIonSource() == kGCAPCI || GetSelectedIonSource() == kAPCI ||
               (GetSelectedIonSource() == kMultimode &&
                form.get<ComboBox>("SelectMMI").text() != "ESI");
    case FieldCondition::Multimode:
        return GetSelectedIonSource() == kMultimode;
    case FieldCondition::HasIBC: {
        bool has = false;
        tuneCheck(required(m_Globals).ThisInstrumentHasAnIBC(&has));
        return has;
    }
    case FieldCondition::WithHVSlits:
    case FieldCondition::WithoutHVSlits: {
        bool has = false;
        tuneCheck(required(m_Globals).ThisInstrumentHasHVSlitsAndMidSlit(&has));
        return condition == FieldCondition::WithHVSlits ? has : !has;
    }
    case FieldCondition::PusherVisible:
        return form.get<TextBox>("txtMS2Value(9)").visible();
    }
    return false;
}

// ---- the refresh-all

void zida_tunecntrl::refreshAllSetpoints() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateAllSetpoints.RefreshAll");
    auto text = [this](const char* name) -> TextBox& { return form.get<TextBox>(name); };
    auto show = [&](int32_t index, const char* field) {
        text(field).setText(tuneValueText(readSetpoint(index)));
    };
    auto sourceIndex = [this](bool vaporizer) {
        int32_t index = 0;
        tuneCheck(vaporizer
                      ? required(m_TuneLibFunctions).GetSourceSpecificVaporizerSetpointIndex(&index)
                      : required(m_TuneLibFunctions).GetSourceSpecificVCapSetpointIndex(&index));
        return index;
    };
    logSetpointLine("        no recognized index provided; Updating ALL Setpoints");
    const bool fastSwitching = must(CBool(readSetpoint(eTunePolaritySwitch)));
    if (fastSwitching != m_bLastTunePolaritySwitch) {
        m_bLastTunePolaritySwitch = fastSwitching;
        setEnabledUnlessLocked(form.get<OptionButton>("optMS1Mode(2)"),
                               !fastSwitching && !m_bComplianceModeActive);
    }
    show(148, "txtCollisionEnergy");
    show(97, "txtSource(0)");
    if (fieldConditionHolds(FieldCondition::VaporizerSource))
        show(sourceIndex(true), "txtSource(1)");
    show(99, "txtSource(2)");
    show(100, "txtSource(3)");
    show(sourceIndex(false), "txtSource(4)");
    if (fieldConditionHolds(FieldCondition::CoronaSource))
        show(GetPolaritySpecificCoronaSetpointIndex(), "txtSource(5)");
    if (fieldConditionHolds(FieldCondition::Multimode))
        show(143, "txtSource(8)");
    show(169, "txtSource(10)");
    show(167, "txtSource(11)");
    show(171, "txtSource(12)");
    show(187, "txtFunnelValue(0)");
    show(188, "txtFunnelValue(1)");
    show(190, "txtFunnelValue(2)");
    show(189, "txtFunnelValue(3)");
    show(191, "txtFunnelValue(4)");
    trace.TR_PRINT("Old txtOptics1Value(optics1ID_Frag) = " + text("txtOptics1Value(0)").text());
    const std::string fragmentor = tuneValueText(readSetpoint(101));
    trace.TR_PRINT("m_Globals.ISetpoints.SetpointValue(SetpointIndexes.eTuneFragmentor, "
                   "m_TuneLibFunctions.CurrentTimeSegment, m_TuneLibFunctions.CurrentScanSegment) "
                   "= " +
                   fragmentor);
    show(101, "txtOptics1Value(0)");
    trace.TR_PRINT("txtOptics1Value(optics1ID_Frag) = m_Globals.ISetpoints.SetpointValue("
                   "SetpointIndexes.eTuneFragmentor, m_TuneLibFunctions.CurrentTimeSegment, "
                   "m_TuneLibFunctions.CurrentScanSegment) = " +
                   fragmentor);
    show(102, "txtOptics1Value(1)");
    show(103, "txtOptics1Value(2)");
    show(51, "txtOptics1Value(3)");
    show(77, "txtOptics1Value(4)");
    form.get<CheckBox>("chkLens2RFTableEnable")
        .setValue(static_cast<CheckValue>(must(CInt(readSetpoint(200)))));
    form.get<CheckBox>("chkLens2DCTableEnable")
        .setValue(static_cast<CheckValue>(must(CInt(readSetpoint(199)))));
    show(90, "txtOptics1Value(6)");
    show(70, "txtOptics1Value(5)");
    show(91, "txtOptics1Value(7)");
    trace.TR_PRINT("12");
    UpdateQuadDACSetpointsInGUI();
    show(82, "txtMS1Value(2)");
    show(53, "txtMS1Value(3)");
    const std::string quadAMU = tuneValueText(readSetpoint(eQuadAMU));
    logSetpointLine("        Updating QuadAMU[" + std::to_string(eQuadAMU) + "] in UI with value[" +
                    quadAMU + "]");
    text("txtMS1Value(1)").setText(quadAMU);
    trace.TR_PRINT("13");
    show(92, "txtCellValue(0)");
    show(50, "txtCellValue(1)");
    show(85, "txtCellValue(2)");
    show(86, "txtCellValue(4)");
    show(84, "txtCellValue(5)");
    show(95, "txtCellValue(6)");
    const Variant gas = readSetpoint(eCollisionCellSelectedGas);
    trace.TR_PRINT("Selected Gas = " + tuneValueText(gas));
    const int16_t gasOption = must(CInt(gas));
    OptionGroup& gases = form.getOptionGroup("optSelectedGas");
    if (gasOption < 0 || gasOption >= gases.count())
        throw VbError(340,
                      "Control array element '" + std::to_string(gasOption) + "' doesn't exist");
    gases.option(gasOption).setValue(true);
    trace.TR_PRINT("14");
    if (fieldConditionHolds(FieldCondition::HasIBC)) {
        show(175, "txtCellValue(8)");
        show(176, "txtCellValue(9)");
        show(177, "txtCellValue(10)");
        show(178, "txtOptics2Value(8)");
        trace.TR_PRINT("Hex3DC updated to " + text("txtOptics2Value(8)").text());
        show(179, "txtOptics2Value(9)");
    }
    trace.TR_PRINT("Updating Oct2dc to " + tuneValueText(readSetpoint(52)));
    show(52, "txtOptics2Value(0)");
    trace.TR_PRINT("Updated Oct2dc to " + text("txtOptics2Value(0)").text());
    show(93, "txtOptics2Value(7)");
    show(54, "txtOptics2Value(1)");
    trace.TR_PRINT("TunePolarity = [" + tuneValueText(readSetpoint(kTunePolaritySetpoint)) + "]");
    trace.TR_PRINT("Updating HorizQ with value [" + tuneValueText(readSetpoint(56)) + "]");
    trace.TR_PRINT("Updating VerticalQ with value [" + tuneValueText(readSetpoint(57)) + "]");
    show(56, "txtOptics2Value(2)");
    show(57, "txtOptics2Value(3)");
    show(58, "txtOptics2Value(4)");
    show(59, "txtOptics2Value(5)");
    if (fieldConditionHolds(FieldCondition::WithHVSlits)) {
        show(193, "txtOptics2Value(11)");
        show(192, "txtMidSlit");
        show(194, "txtSlitExit");
    } else {
        show(60, "txtOptics2Value(6)");
    }
    trace.TR_PRINT("15");
    if (fieldConditionHolds(FieldCondition::PusherVisible))
        show(201, "txtMS2Value(9)");
    show(63, "txtMS2Value(0)");
    show(64, "txtMS2Value(1)");
    show(65, "txtMS2Value(2)");
    show(62, "txtMS2Value(3)");
    show(61, "txtMS2Value(4)");
    show(66, "txtMS2Value(5)");
    show(67, "txtMS2Value(6)");
    show(180, "txtSetpointValue(0)");
    int32_t transientsIndex = 0;
    tuneCheck(m_TuneLibFunctions->GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex));
    show(transientsIndex, "txtAdvancedMS2Value(0)");
    show(enumPts, "txtAdvancedMS2Value(1)");
    UpdateUIAcquisitionRateAndTimeFromNumTrans(must(CLng(text("txtAdvancedMS2Value(0)").text())));
    UpdateMinAndMaxRangeInGUIFromDriver();
    trace.TR_PRINT("16");
    show(68, "txtDetectorValue(0)");
    show(75, "txtDetectorValue(1)");
    show(152, "txtDetectorValue(100)");
    text("txtDetectorValue(101)").setText(must(Format(readSetpoint(153), "0.000")));
    text("txtDetectorValue(102)").setText(must(Format(readSetpoint(151), "0.000000")));
    show(74, "txtDetectorValue(2)");
    trace.TR_PRINT("17");
    show(kTuneFileNameSetpoint, "txtTuneFileName");
    text("txtCurrentTuneFile").setText(text("txtTuneFileName").text());
    keepUnwrittenOffsetMoves();
    trace.TR_PRINT("18");
    trace.TR_PRINT("Updated Oct2dc to " + text("txtOptics2Value(0)").text());
    trace.TR_PRINT("Hex3DC updated to " + text("txtOptics2Value(8)").text());
}

// ---- the write-all

void zida_tunecntrl::WriteAllSetpoints() {
    TraceObj trace;
    trace.TR_ENTRY(1, "WriteAllSetpoints");
    if (!m_bUIInitialized)
        return;
    // One statement under the trap: Yes goes on, No raises the error.
    auto step = [&](auto&& statement) {
        try {
            statement();
        } catch (const VbError& error) {
            trace.TR_PRINT("Error - " + error.description() + "\t" +
                           std::to_string(error.number()));
            trace.TR_PRINT("Beep");
            const PromptAnswer answer = showPrompt(
                "Error writing setpoint: " + error.description() + kCrLf + kCrLf + "Ignore error?",
                instrumentType() + " Apply Error", PromptButtons::YesNo);
            if (answer != PromptAnswer::Yes)
                throw error;
        }
    };
    // A conditional step: a test that fails with Yes runs its statements.
    auto stepIf = [&](auto&& test, auto&& body) {
        bool holds = true;
        step([&] { holds = test(); });
        if (holds)
            body();
    };
    auto text = [this](const char* name) -> TextBox& { return form.get<TextBox>(name); };
    auto put = [&](int32_t index, const char* field) {
        step([&] { writeSetpoint(index, Variant(must(CDbl(text(field).text())))); });
    };
    auto putLong = [&](int32_t index, const char* field) {
        step([&] { writeSetpoint(index, Variant(must(CLng(text(field).text())))); });
    };
    auto holds = [this](FieldCondition c) { return [this, c] { return fieldConditionHolds(c); }; };
    auto sourceIndex = [this](bool vaporizer) {
        int32_t index = 0;
        tuneCheck(vaporizer
                      ? required(m_TuneLibFunctions).GetSourceSpecificVaporizerSetpointIndex(&index)
                      : required(m_TuneLibFunctions).GetSourceSpecificVCapSetpointIndex(&index));
        return index;
    };
    auto readBack = [&](int32_t index) {
        std::string value;
        step([&] { value = tuneValueText(readSetpoint(index)); });
        return value;
    };

    logSetpointLine("  Writing ALL Setpoints");
    put(148, "txtCollisionEnergy");
    put(97, "txtSource(0)");
    stepIf(holds(FieldCondition::VaporizerSource), [&] {
        step([&] {
            writeSetpoint(sourceIndex(true), Variant(must(CDbl(text("txtSource(1)").text()))));
        });
    });
    put(99, "txtSource(2)");
    put(100, "txtSource(3)");
    step([&] {
        writeSetpoint(sourceIndex(false), Variant(must(CDbl(text("txtSource(4)").text()))));
    });
    stepIf(holds(FieldCondition::CoronaSource), [&] {
        step([&] {
            writeSetpoint(GetPolaritySpecificCoronaSetpointIndex(),
                          Variant(must(CDbl(text("txtSource(5)").text()))));
        });
    });
    stepIf(holds(FieldCondition::Multimode), [&] {
        trace.TR_PRINT("Sending MM Charging voltage");
        putLong(143, "txtSource(8)");
    });
    put(167, "txtSource(11)");
    put(169, "txtSource(10)");
    putLong(171, "txtSource(12)");
    trace.TR_PRINT("Passed Source");
    put(187, "txtFunnelValue(0)");
    put(188, "txtFunnelValue(1)");
    put(190, "txtFunnelValue(2)");
    put(189, "txtFunnelValue(3)");
    put(191, "txtFunnelValue(4)");
    put(101, "txtOptics1Value(0)");
    put(102, "txtOptics1Value(1)");
    put(103, "txtOptics1Value(2)");
    put(51, "txtOptics1Value(3)");
    put(77, "txtOptics1Value(4)");
    put(70, "txtOptics1Value(5)");
    put(90, "txtOptics1Value(6)");
    put(91, "txtOptics1Value(7)");
    trace.TR_PRINT("Passed optics1");
    const int32_t p = peakWidthPosition(*this);
    step([&] { writeSetpoint(ePeakWidth, Variant(must(CInt(static_cast<double>(p))))); });
    struct Quad {
        int32_t index;
        const char* field;
        const char* message;
    };
    bool valid = false; // an error in the check keeps the previous verdict
    for (const Quad& q :
         {Quad{80, "txtMS1Value(4)",
               "Invalid input for Width Gain in Manual Tune - Quad tab, input = "},
          Quad{81, "txtMS1Value(5)",
               "Invalid input for Width Offset in Manual Tune - Quad tab, input = "},
          Quad{78, "txtMS1Value(6)",
               "Invalid input for Axis Gain in Manual Tune - Quad tab, input = "},
          Quad{79, "txtMS1Value(7)",
               "Invalid input for Axis Offset in Manual Tune - Quad tab, input = "}}) {
        TextBox& box = text(q.field);
        step([&] { valid = InputSPArrayIsValid(q.index, box.text(), static_cast<int16_t>(p)); });
        if (!valid) {
            box.setBackColor(kColorInvalid);
            showPrompt(q.message + box.text(), "", PromptButtons::Ok);
            return;
        }
        box.setBackColor(kColorWindow);
        step([&] {
            const Variant current = readSetpoint(q.index);
            const SafeArray* array = current.parray();
            if (!(current.vt() & VT_ARRAY) || !array)
                throw VbError(13, "Type mismatch");
            SafeArray changed = *array;
            vbCheck(changed.putElement(std::span<const int32_t>(&p, 1),
                                       Variant(must(CDbl(box.text())))));
            writeSetpoint(q.index, Variant(std::move(changed)));
        });
    }
    put(82, "txtMS1Value(2)");
    put(53, "txtMS1Value(3)");
    step([&] {
        logSetpointLine("    Writing QuadAMU[" + std::to_string(eQuadAMU) +
                        "] to driver; new value[" +
                        CStr(must(CDbl(text("txtMS1Value(1)").text()))) + "]");
    });
    put(eQuadAMU, "txtMS1Value(1)");
    put(92, "txtCellValue(0)");
    put(50, "txtCellValue(1)");
    put(85, "txtCellValue(2)");
    put(86, "txtCellValue(4)");
    put(84, "txtCellValue(5)");
    stepIf(holds(FieldCondition::HasIBC), [&] {
        put(175, "txtCellValue(8)");
        put(176, "txtCellValue(9)");
        put(177, "txtCellValue(10)");
    });
    put(95, "txtCellValue(6)");
    {
        OptionGroup& gases = form.getOptionGroup("optSelectedGas");
        for (int16_t g = 0; g < gases.count(); ++g) {
            if (gases.option(g).value()) {
                step([&] { writeSetpoint(eCollisionCellSelectedGas, Variant(g)); });
                break;
            }
        }
    }
    trace.TR_PRINT("Passed Cell");
    trace.TR_PRINT("Writing to Oct2dc " + text("txtOptics2Value(0)").text());
    put(52, "txtOptics2Value(0)");
    trace.TR_PRINT("Wrote to Oct2dc " + readBack(52));
    put(93, "txtOptics2Value(7)");
    put(54, "txtOptics2Value(1)");
    put(56, "txtOptics2Value(2)");
    {
        const std::string horizontal = readBack(56);
        const std::string vertical = readBack(57);
        trace.TR_PRINT("Writing HorizontalQ and VerticalQ to driver: [" + horizontal + ", " +
                       vertical + "]");
    }
    put(57, "txtOptics2Value(3)");
    put(58, "txtOptics2Value(4)");
    put(59, "txtOptics2Value(5)");
    bool hvSlits = true;
    step([&] { hvSlits = fieldConditionHolds(FieldCondition::WithHVSlits); });
    if (hvSlits) {
        put(193, "txtOptics2Value(11)");
        put(192, "txtMidSlit");
        put(194, "txtSlitExit");
    } else {
        put(60, "txtOptics2Value(6)");
    }
    stepIf(holds(FieldCondition::HasIBC), [&] {
        step([&] {
            trace.TR_PRINT("Writing to Hex3DC: " +
                           CStr(must(CDbl(text("txtOptics2Value(8)").text()))));
        });
        put(178, "txtOptics2Value(8)");
        put(179, "txtOptics2Value(9)");
        trace.TR_PRINT("new Hex3DC value in  SPIMO: " + readBack(178));
    });
    trace.TR_PRINT("Passed Optics2");
    stepIf(holds(FieldCondition::PusherVisible), [&] { put(201, "txtMS2Value(9)"); });
    put(63, "txtMS2Value(0)");
    put(64, "txtMS2Value(1)");
    put(65, "txtMS2Value(2)");
    put(62, "txtMS2Value(3)");
    put(61, "txtMS2Value(4)");
    put(66, "txtMS2Value(5)");
    put(67, "txtMS2Value(6)");
    putLong(180, "txtSetpointValue(0)");
    step([&] { WriteNewMinAndMaxRangesToDriver(); });
    step([&] { WriteNumTransientsToDD(); });
    trace.TR_PRINT("Passed MS2");
    put(68, "txtDetectorValue(0)");
    put(75, "txtDetectorValue(1)");
    put(152, "txtDetectorValue(100)");
    put(74, "txtDetectorValue(2)");
    put(153, "txtDetectorValue(101)");
    put(151, "txtDetectorValue(102)");
    trace.TR_PRINT("Passed Detector");
    trace.TR_PRINT("Wrote to Oct2dc " + readBack(52));
    trace.TR_PRINT("new Hex3DC value in  SPIMO: " + readBack(178));
}
