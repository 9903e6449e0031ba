// The "Quad" sub-tab's own settings: the two profile masses offered from the
// default calibrant list (m/z 1 kept not above m/z 2), the profile step size
// derived from the window, the peak-width choice with the calibration values
// it shows and the isolation-window setpoints it copies from the tune
// parameters file, the Quad AMU text kept per MS1 mode, the collection and
// check of the profile settings before a quadrupole operation, and the two
// dynamic Lens 2 table switches of the "Optics 1" sub-tab.
//
// Masses, window and step are 32-bit reals as the quadrupole module takes
// them; the four calibration setpoints are arrays with one element per peak
// width, always read and written whole.
#include "zida_tunecntrl.h"

#include <span>

#include "SystemInfo.h"
#include "clsQuadTuneParamsXML.h"
#include "prompt.h"
#include "safeArray.h"
#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t kQuadAMUSetpoint = 83;
constexpr int32_t kPeakWidthSetpoint = 115;
constexpr int32_t kIsoWindowShift = 138;
constexpr int32_t kIsoWindowFactor = 139;
constexpr int32_t kQuadPeakWidthReserved = 140;
constexpr int32_t kLens2DCTableEnabled = 199;
constexpr int32_t kLens2RFTableEnabled = 200;
// The profile masses offered by default: the second and the eighth.
constexpr int kDefaultMZ1Entry = 1;
constexpr int kDefaultMZ2Entry = 7;
constexpr float kMinimumProfileMassSpan = 200.0f;

// The calibration boxes, their setpoints and the word of their message.
struct QuadCalibrationBox {
    const char* field;
    int32_t setpoint;
    const char* message;
};
constexpr QuadCalibrationBox kQuadCalibrationBoxes[] = {
    {"txtMS1Value(4)", 80, "Invalid input for Width Gain in Manual Tune - Quad tab, input = "},
    {"txtMS1Value(5)", 81, "Invalid input for Width Offset in Manual Tune - Quad tab, input = "},
    {"txtMS1Value(6)", 78, "Invalid input for Axis Gain in Manual Tune - Quad tab, input = "},
    {"txtMS1Value(7)", 79, "Invalid input for Axis Offset in Manual Tune - Quad tab, input = "},
};
constexpr const char* kWindowField = "txtMS1Value(11)";
constexpr const char* kStepSizeField = "txtMS1Value(12)";
constexpr const char* kWindowMessage =
    "Invalid input for Window in Manual Tune - Quad tab, input = ";

float asSingle(const std::string& text) {
    return static_cast<float>(must(CDbl(text)));
}

// Element `at` (in the array's own index base) of an array setpoint's value.
Variant arrayElementOf(const Variant& values, int32_t at) {
    const SafeArray* array = values.parray();
    if (!(values.vt() & VT_ARRAY) || !array)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    Variant element;
    if (FAILED(array->getElement(std::span<const int32_t>(&at, 1), element)))
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    return element;
}

void putArrayElement(Variant& values, int32_t at, double value) {
    SafeArray* array = values.parray();
    if (!(values.vt() & VT_ARRAY) || !array)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    if (FAILED(array->putElement(std::span<const int32_t>(&at, 1), Variant(value))))
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
}

bool differAtTwoDecimals(double a, double b) {
    return must(Round(a, 2)) != must(Round(b, 2));
}

} // namespace

void zida_tunecntrl::connectQuadTabHandlers() {
    form.get<ComboBox>("cmbSelectPeakWidth").Click.connect([this] {
        if (m_bSelectingPeakWidthFromCode)
            return;
        try {
            cmbSelectPeakWidth_Change();
        } catch (const VbError& error) {
            reportHandlerError("cmbSelectPeakWidth_Change", error);
        }
    });
    form.get<ComboBox>("cmbMZ1").Click.connect([this] { cmbMZ1_Change(); });
    form.get<ComboBox>("cmbMZ2").Click.connect([this] { cmbMZ2_Change(); });
    form.get<ComboBox>("cmbProfileNumSteps").Click.connect([this] {
        try {
            cmbProfileNumSteps_Change();
        } catch (const VbError& error) {
            reportHandlerError("cmbProfileNumSteps_Change", error);
        }
    });
    form.get<CheckBox>("chkLens2DCTableEnable").Click.connect([this] {
        try {
            chkLens2DCTableEnable_Click();
        } catch (const VbError& error) {
            reportHandlerError("chkLens2DCTableEnable_Click", error);
        }
    });
    form.get<CheckBox>("chkLens2RFTableEnable").Click.connect([this] {
        try {
            chkLens2RFTableEnable_Click();
        } catch (const VbError& error) {
            reportHandlerError("chkLens2RFTableEnable_Click", error);
        }
    });
}

void zida_tunecntrl::selectPeakWidth(int index) {
    // The change runs once, here, its errors going to the caller.
    m_bSelectingPeakWidthFromCode = true;
    try {
        form.get<ComboBox>("cmbSelectPeakWidth").setListIndex(index);
    } catch (...) {
        m_bSelectingPeakWidthFromCode = false;
        throw;
    }
    m_bSelectingPeakWidthFromCode = false;
    cmbSelectPeakWidth_Change();
}

void zida_tunecntrl::InitProfileMassListCombos() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitProfileMassListCombos");
    ComboBox& mz1 = form.get<ComboBox>("cmbMZ1");
    ComboBox& mz2 = form.get<ComboBox>("cmbMZ2");
    // Each step passes its error over and the next one goes on.
    auto step = [&](auto&& body) {
        try {
            body();
        } catch (const VbError& error) {
            trace.TR_PRINT("Passed over: " + std::to_string(error.number()) + " - " +
                           error.description());
        }
    };
    step([&] {
        mz1.clear();
        mz2.clear();
    });
    std::string path;
    step([&] {
        std::string tuneFolder;
        vbCheck(systemInfoItem(kSystemInfoTuneFolder, &tuneFolder));
        Bstr name;
        tuneCheck(required(m_Globals).GetStringConstant(Bstr("DEFAULT_CAL_MASS_LIST_FILE"), &name));
        path = tuneFolder + "MassLists\\" + name.str() + ".xml";
    });
    std::vector<double> masses;
    step([&] {
        Bstr type;
        tuneCheck(required(m_TuneLibFunctions)
                      .GetMassListTypeFromSourceTypeString(
                          Bstr(form.get<ComboBox>("SelectSourceType").text()), &type));
        SafeArray list = SafeArray::vector(VT_R8, 0);
        tuneCheck(required(m_CalMassList)
                      .GetMassListArrayFromFile(Bstr(path), type, Bstr(GetPolarityStr()), &list));
        int32_t lower = 0;
        int32_t upper = -1;
        vbCheck(list.lowerBound(1, &lower));
        vbCheck(list.upperBound(1, &upper));
        for (int32_t i = lower; i <= upper; ++i) {
            Variant mass;
            vbCheck(list.getElement(std::span<const int32_t>(&i, 1), mass));
            masses.push_back(must(CDbl(mass)));
        }
    });
    step([&] {
        for (size_t i = 0; i < masses.size(); ++i) {
            const std::string text = Format(masses[i], "####.0");
            mz1.addItem(text, static_cast<int>(i));
            mz2.addItem(text, static_cast<int>(i));
        }
    });
    // An unreadable list leaves one empty entry in each, nothing selected.
    step([&] {
        if (masses.empty()) {
            mz1.addItem("");
            mz2.addItem("");
        }
    });
    step([&] { mz1.setListIndex(kDefaultMZ1Entry); });
    step([&] { mz2.setListIndex(kDefaultMZ2Entry); });
}

void zida_tunecntrl::cmbMZ1_Change() {
    ComboBox& mz1 = form.get<ComboBox>("cmbMZ1");
    ComboBox& mz2 = form.get<ComboBox>("cmbMZ2");
    if (mz1.text().empty() || mz2.text().empty())
        return;
    try {
        if (asSingle(mz1.text()) > asSingle(mz2.text()))
            mz2.setListIndex(std::min(mz1.listIndex() + 1, mz1.listCount() - 1));
    } catch (const VbError& error) {
        reportHandlerError("cmbMZ1_Change", error);
    }
}

void zida_tunecntrl::cmbMZ2_Change() {
    ComboBox& mz1 = form.get<ComboBox>("cmbMZ1");
    ComboBox& mz2 = form.get<ComboBox>("cmbMZ2");
    if (mz1.text().empty() || mz2.text().empty())
        return;
    try {
        if (asSingle(mz2.text()) < asSingle(mz1.text()))
            mz1.setListIndex(std::max(mz2.listIndex() - 1, 0));
    } catch (const VbError& error) {
        reportHandlerError("cmbMZ2_Change", error);
    }
}

void zida_tunecntrl::cmbProfileNumSteps_Change() {
    UpdateProfileStepSize();
}

void zida_tunecntrl::UpdateProfileStepSize() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateProfileStepSize");
    const int16_t steps = must(CInt(form.get<ComboBox>("cmbProfileNumSteps").text()));
    const std::string window = form.get<TextBox>(kWindowField).text();
    if (window.empty() || !IsNumeric(window))
        return;
    const double value = must(CDbl(window));
    if (value < profileWindowLimit("QuadProfileWindow_Min") ||
        value > profileWindowLimit("QuadProfileWindow_Max"))
        return;
    if (steps == 0)
        throw VbError::fromNumber(11); // division by zero
    const float step = static_cast<float>(value) / static_cast<float>(steps);
    form.get<TextBox>(kStepSizeField).setText(Format(step, "#.0"));
}

void zida_tunecntrl::cmbSelectPeakWidth_Change() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmbSelectPeakWidth_Change");
    ComPtr<IQvlMSSetpoints> setpoints;
    tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    if (!setpoints)
        return;
    const int index = form.get<ComboBox>("cmbSelectPeakWidth").listIndex();
    writeSetpoint(kPeakWidthSetpoint, Variant(static_cast<int16_t>(index)));
    UpdateQuadDACSetpointsInGUI();
    UpdateIsoWindowSetpointsFromTuneParams();
}

void zida_tunecntrl::UpdateIsoWindowSetpointsFromTuneParams() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateIsoWindowSetpointsFromTuneParams");
    // A reader that cannot be made goes to the caller.
    clsQuadTuneParamsXML reader;
    double reserved = 0.0;
    double narrowShift = 0.0;
    double mediumFactor = 0.0;
    double wideFactor = 0.0;
    if (!reader.GetQuadPeakWidthParams(reserved, narrowShift, mediumFactor, wideFactor))
        return;
    try {
        Variant shifts = readSetpoint(kIsoWindowShift);
        if (differAtTwoDecimals(must(CDbl(arrayElementOf(shifts, 0))), narrowShift)) {
            putArrayElement(shifts, 0, narrowShift);
            writeSetpoint(kIsoWindowShift, shifts);
        }
        Variant factors = readSetpoint(kIsoWindowFactor);
        bool changed = false;
        if (differAtTwoDecimals(must(CDbl(arrayElementOf(factors, 1))), mediumFactor)) {
            putArrayElement(factors, 1, mediumFactor);
            changed = true;
        }
        if (differAtTwoDecimals(must(CDbl(arrayElementOf(factors, 2))), wideFactor)) {
            putArrayElement(factors, 2, wideFactor);
            changed = true;
        }
        if (changed)
            writeSetpoint(kIsoWindowFactor, factors);
        if (differAtTwoDecimals(must(CDbl(readSetpoint(kQuadPeakWidthReserved))), reserved))
            writeSetpoint(kQuadPeakWidthReserved, Variant(reserved));
    } catch (const VbError& error) {
        showPrompt(error.description(), "Quad Setpoint Error", PromptButtons::Ok,
                   PromptIcon::Warning);
    }
}

void zida_tunecntrl::ValidateAndStoreQuadAMUInput() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ValidateAndStoreQuadAMUInput");
    TextBox& box = form.get<TextBox>("txtMS1Value(1)");
    const std::string text = box.text();
    if (!GetSPInputIsValidAndDoNotColorTextboxIfInvalid(kQuadAMUSetpoint, text)) {
        box.setBackColor(kColorInvalid);
        showPrompt("Invalid input for Quad AMU in Manual Tune - Quad tab, input = " + text, "",
                   PromptButtons::Ok);
        return;
    }
    box.setBackColor(kColorWindow);
    if (form.getOptionGroup("optMS1Mode").option(0).value())
        m_strQuadAMUTotalIon = text;
    else
        m_strQuadAMUIsolation = text;
}

void zida_tunecntrl::showDriverQuadAMU() {
    UpdateAllSetpoints(kQuadAMUSetpoint, readSetpoint(kQuadAMUSetpoint));
}

bool zida_tunecntrl::profileWindowIsValid(const std::string& text) {
    if (text.empty() || !IsNumeric(text))
        return false;
    const double value = must(CDbl(text));
    return value >= profileWindowLimit("QuadProfileWindow_Min") &&
           value <= profileWindowLimit("QuadProfileWindow_Max");
}

bool zida_tunecntrl::quadCalibrationBoxesAreValid() {
    const int16_t element =
        static_cast<int16_t>(form.get<ComboBox>("cmbSelectPeakWidth").listIndex());
    for (const QuadCalibrationBox& entry : kQuadCalibrationBoxes) {
        TextBox& box = form.get<TextBox>(entry.field);
        if (!InputSPArrayIsValid(entry.setpoint, box.text(), element)) {
            box.setBackColor(kColorInvalid);
            showPrompt(entry.message + box.text(), "", PromptButtons::Ok);
            return false;
        }
        box.setBackColor(kColorWindow);
    }
    return true;
}

bool zida_tunecntrl::GetProfileParams(ProfileParams& params) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetProfileParams");
    const float mz1 = asSingle(form.get<ComboBox>("cmbMZ1").text());
    const float mz2 = asSingle(form.get<ComboBox>("cmbMZ2").text());
    if (mz2 - mz1 < kMinimumProfileMassSpan) {
        showPrompt("The mass difference between m/z 1 and m/z 2 is too small for accurate tuning.",
                   "Quad Manual Tune Error", PromptButtons::Ok, PromptIcon::Warning);
        return false;
    }
    TextBox& window = form.get<TextBox>(kWindowField);
    if (!profileWindowIsValid(window.text())) {
        window.setBackColor(kColorInvalid);
        showPrompt(kWindowMessage + window.text(), "", PromptButtons::Ok);
        return false;
    }
    window.setBackColor(kColorWindow);
    params.mz1 = mz1;
    params.mz2 = mz2;
    params.window = asSingle(window.text());
    params.step = asSingle(form.get<TextBox>(kStepSizeField).text());
    params.steps = must(CInt(form.get<ComboBox>("cmbProfileNumSteps").text()));
    params.averages = must(CLng(form.get<ComboBox>("cmbProfileAverages").text()));
    params.transients = must(CLng(form.get<ComboBox>("cmbProfileTransients").text()));
    params.polarity = form.getOptionGroup("optIonPolarity").option(0).value() ? 0 : 1;
    if (!quadCalibrationBoxesAreValid())
        return false;
    // Outside the tune view the array check accepts any text while the
    // limits still hold: a value beyond them is shown, never dropped, so no
    // profile starts with the driver's old value.
    for (const QuadCalibrationBox& entry : kQuadCalibrationBoxes) {
        TextBox& box = form.get<TextBox>(entry.field);
        if (!ValueEnteredInGUIIsValid(entry.setpoint, box.text())) {
            box.setBackColor(kColorInvalid);
            ShowSetpointRangeMessage(entry.setpoint);
            return false;
        }
    }
    for (const QuadCalibrationBox& entry : kQuadCalibrationBoxes)
        SendNewQuadDACSetpointIfValueIsValid(entry.setpoint, form.get<TextBox>(entry.field).text());
    return true;
}

bool zida_tunecntrl::ValidateAllQuadTuneRelatedSetpointFields() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ValidateAllQuadTuneRelatedSetpointFields");
    if (!quadCalibrationBoxesAreValid())
        return false;
    TextBox& window = form.get<TextBox>(kWindowField);
    const std::string text = window.text();
    if (profileWindowIsValid(text)) {
        window.setBackColor(kColorWindow);
        return true;
    }
    window.setBackColor(kColorInvalid);
    // A window merely too narrow is marked without a message.
    const bool tooNarrow = !text.empty() && IsNumeric(text) && must(CDbl(text)) > 0 &&
                           must(CDbl(text)) < profileWindowLimit("QuadProfileWindow_Min");
    if (!tooNarrow)
        showPrompt(kWindowMessage + text, "", PromptButtons::Ok);
    return false;
}

bool zida_tunecntrl::SendNewQuadDACSetpointIfValueIsValid(int32_t SetpointIndex,
                                                          const std::string& newValue) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SendNewQuadDACSetpointIfValueIsValid");
    if (!ValueEnteredInGUIIsValid(SetpointIndex, newValue)) {
        int32_t index = SetpointIndex;
        DisplaySetpointLimitError(&index); // does nothing: the value is dropped
        return false;
    }
    UpdateQuadDACSetpointValue(SetpointIndex, newValue);
    return true;
}

void zida_tunecntrl::UpdateQuadDACSetpointValue(int32_t SetpointIndex,
                                                const std::string& newValue) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateQuadDACSetpointValue");
    Variant values = readSetpoint(SetpointIndex);
    putArrayElement(values, form.get<ComboBox>("cmbSelectPeakWidth").listIndex(),
                    must(CDbl(newValue)));
    writeSetpoint(SetpointIndex, values);
}

// A check box's state (0, 1, 2 grayed) into its switch setpoint. The driver
// holds the switches as Booleans and refuses a real: the state goes in the
// type the setpoint holds (a Boolean true for any state but unchecked).
void zida_tunecntrl::writeCheckState(int32_t SetpointIndex, const CheckBox& box) {
    const auto state = static_cast<int16_t>(box.value());
    const Variant held = readSetpoint(SetpointIndex);
    if (held.vt() == VT_BOOL)
        writeSetpoint(SetpointIndex, Variant::fromBool(state != 0));
    else if (held.vt() == VT_I2 || held.vt() == VT_UI1)
        writeSetpoint(SetpointIndex, Variant::fromInt(held.vt(), state));
    else
        writeSetpoint(SetpointIndex, Variant(static_cast<double>(state)));
}

void zida_tunecntrl::chkLens2DCTableEnable_Click() {
    traced(9, "chkLens2DCTableEnable_Click");
    writeCheckState(kLens2DCTableEnabled, form.get<CheckBox>("chkLens2DCTableEnable"));
}

void zida_tunecntrl::chkLens2RFTableEnable_Click() {
    traced(9, "chkLens2RFTableEnable_Click");
    writeCheckState(kLens2RFTableEnabled, form.get<CheckBox>("chkLens2RFTableEnable"));
}

void zida_tunecntrl::EnableLens2Tables(bool bForce) {
    TraceObj trace;
    trace.TR_ENTRY(9, "EnableLens2Tables");
    if (!bForce)
        return;
    trace.TR_PRINT("forcing Lens2 Tables enabled");
    // Checking a box runs its Click; one already checked runs it here, so
    // both setpoints are written either way.
    CheckBox& dc = form.get<CheckBox>("chkLens2DCTableEnable");
    if (dc.checked())
        chkLens2DCTableEnable_Click();
    else
        dc.setChecked(true);
    CheckBox& rf = form.get<CheckBox>("chkLens2RFTableEnable");
    if (rf.checked())
        chkLens2RFTableEnable_Click();
    else
        rf.setChecked(true);
}
