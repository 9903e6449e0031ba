// The Quad tab's settings that the quadrupole operations read: the two
// profile masses from the default calibrant mass list (m/z 1 kept not above
// m/z 2), the step size from the window and the number of steps, the peak
// width and what follows from it (the four calibration values shown, the
// isolation-window setpoints copied from the tune parameters file), the
// collection and check of the profile settings, and the two dynamic Lens 2
// table switches. Numbers in texts are read in the C locale; a refused box
// turns light red and says why in a box without a title of its own.
#include "zida_tunecntrl.h"

#include "QuadTune.h"
#include "tuneCalls.h"

#include <cmath>

#include "colours.h"
#include "prompt.h"
#include "quadTuneSupport.h"
#include "safeArray.h"
#include "trace.h"
#include "tuneFiles.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

namespace sp = SetpointIndexes;

constexpr int32_t kQuadIsoWindowShift = 138;
constexpr int32_t kQuadIsoWindowFactor = 139;
constexpr int32_t kQuadIsoPeakWidthReserved = 140;

// The four calibration boxes in the order they are checked, with their
// setpoints and the words of a refusal.
struct QuadDacBox {
    const char* box;
    int32_t setpoint;
    const char* refusal;
};
constexpr QuadDacBox kQuadDacBoxes[] = {
    {"txtMS1Value(4)", sp::eWidthGain,
     "Invalid input for Width Gain in Manual Tune - Quad tab, input = "},
    {"txtMS1Value(5)", sp::eWidthOffset,
     "Invalid input for Width Offset in Manual Tune - Quad tab, input = "},
    {"txtMS1Value(6)", sp::eMassGain,
     "Invalid input for Axis Gain in Manual Tune - Quad tab, input = "},
    {"txtMS1Value(7)", sp::eMassOffset,
     "Invalid input for Axis Offset in Manual Tune - Quad tab, input = "},
};
constexpr const char* kQuadWindowRefusal =
    "Invalid input for Window in Manual Tune - Quad tab, input = ";

float quadSingleOf(const std::string& text) {
    return static_cast<float>(must(CDbl(text)));
}

bool quadDifferAtTwoDecimals(double a, double b) {
    return quadRound2(a) != quadRound2(b);
}

} // namespace

void zida_tunecntrl::InitProfileMassListCombos() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitProfileMassListCombos");
    ComboBox& mz1 = form.get<ComboBox>("cmbMZ1");
    ComboBox& mz2 = form.get<ComboBox>("cmbMZ2");
    std::vector<double> masses;
    std::string path;
    const auto ignoring = [](auto&& step) {
        try {
            step();
        } catch (const VbError&) {
        }
    };
    ignoring([&] {
        mz1.clear();
        mz2.clear();
    });
    ignoring([&] {
        Bstr name;
        tuneCheck(required(m_Globals).GetStringConstant(Bstr("DEFAULT_CAL_MASS_LIST_FILE"), &name));
        path = tuneFolder().value() + "MassLists\\" + name.str() + ".xml";
    });
    ignoring([&] {
        Bstr type;
        tuneCheck(required(m_TuneLibFunctions)
                      .GetMassListTypeFromSourceTypeString(
                          Bstr(form.get<ComboBox>("SelectSourceType").text()), &type));
        SafeArray list = SafeArray::vector(VT_R8, 0);
        tuneCheck(required(m_CalMassList)
                      .GetMassListArrayFromFile(Bstr(path), type, Bstr(GetPolarityStr()), &list));
        masses = quadDoubles(list);
    });
    if (masses.empty()) {
        // The lists hold one empty entry and nothing is selected.
        ignoring([&] {
            mz1.addItem("");
            mz2.addItem("");
        });
        return;
    }
    for (size_t i = 0; i < masses.size(); ++i) {
        ignoring([&] {
            const std::string text = Format(masses[i], "####.0");
            mz1.addItem(text, static_cast<int>(i));
            mz2.addItem(text, static_cast<int>(i));
        });
    }
    const bool was = m_bUIInitialized;
    m_bUIInitialized = false;
    ignoring([&] { mz1.setListIndex(1); });
    ignoring([&] { mz2.setListIndex(7); });
    m_bUIInitialized = was;
}

// m/z 1 above m/z 2 moves m/z 2 to the entry after m/z 1 (the same entry at
// the end of the list); equal masses stay.
void zida_tunecntrl::cmbMZ1_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmbMZ1_Click");
    ComboBox& mz1 = form.get<ComboBox>("cmbMZ1");
    ComboBox& mz2 = form.get<ComboBox>("cmbMZ2");
    if (mz1.text().empty() || mz2.text().empty())
        return;
    if (quadSingleOf(mz1.text()) > quadSingleOf(mz2.text()))
        mz2.setListIndex(std::min(mz1.listIndex() + 1, mz1.listCount() - 1));
}

// m/z 2 below m/z 1 moves m/z 1 to the entry before m/z 2 (the same entry at
// the start of the list).
void zida_tunecntrl::cmbMZ2_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmbMZ2_Click");
    ComboBox& mz1 = form.get<ComboBox>("cmbMZ1");
    ComboBox& mz2 = form.get<ComboBox>("cmbMZ2");
    if (mz1.text().empty() || mz2.text().empty())
        return;
    if (quadSingleOf(mz2.text()) < quadSingleOf(mz1.text()))
        mz1.setListIndex(std::max(mz2.listIndex() - 1, 0));
}

// The profile window's limits, read at every use.
bool zida_tunecntrl::quadProfileWindowIsUsable(const std::string& text) {
    if (text.empty() || !IsNumeric(text))
        return false;
    double low = 0.0;
    double high = 0.0;
    tuneCheck(
        required(m_TuneParams)
            .GetManualTuneValue(Bstr("SetpointUI"), Bstr("QuadProfileWindow_Min"), false, &low));
    tuneCheck(m_TuneParams->GetManualTuneValue(Bstr("SetpointUI"), Bstr("QuadProfileWindow_Max"),
                                               false, &high));
    const double value = must(CDbl(text));
    return low <= value && value <= high;
}

void zida_tunecntrl::UpdateProfileStepSize() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateProfileStepSize");
    const int16_t steps = must(CInt(form.get<ComboBox>("cmbProfileNumSteps").text()));
    const std::string window = form.get<TextBox>("txtMS1Value(11)").text();
    if (!quadProfileWindowIsUsable(window))
        return;
    const float step = quadSingleOf(window) / static_cast<float>(steps);
    form.get<TextBox>("txtMS1Value(12)").setText(Format(static_cast<double>(step), "#.0"));
}

void zida_tunecntrl::cmbSelectPeakWidth_Change() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmbSelectPeakWidth_Change");
    ComPtr<IQvlMSSetpoints> setpoints;
    if (!m_Globals || FAILED(m_Globals->get_ISetpoints(setpoints.put())) || !setpoints)
        return;
    const int position = form.get<ComboBox>("cmbSelectPeakWidth").listIndex();
    writeSetpoint(sp::ePeakWidth, Variant(static_cast<int16_t>(position)));
    UpdateQuadDACSetpointsInGUI();
    UpdateIsoWindowSetpointsFromTuneParams();
}

void zida_tunecntrl::UpdateIsoWindowSetpointsFromTuneParams() {
    TraceObj trace;
    trace.TR_ENTRY(4, "UpdateIsoWindowSetpointsFromTuneParams");
    clsQuadTuneParamsXML file;
    double reserved = 0.0;
    double narrowShift = 0.0;
    double mediumFactor = 0.0;
    double wideFactor = 0.0;
    if (!file.GetQuadPeakWidthParams(reserved, narrowShift, mediumFactor, wideFactor))
        return;
    try {
        const auto elements = [&](int32_t index) {
            Variant value = readSetpoint(index);
            if (!(value.vt() & VT_ARRAY) || !value.parray())
                throw VbError(13, "Type mismatch");
            return value;
        };
        const auto element = [](Variant& array, int32_t at) -> double {
            Variant item;
            if (FAILED(array.parray()->getElement(std::span<const int32_t>(&at, 1), item)))
                throw VbError(9, "Subscript out of range");
            return must(CDbl(item));
        };
        const auto put = [](Variant& array, int32_t at, double value) {
            if (FAILED(
                    array.parray()->putElement(std::span<const int32_t>(&at, 1), Variant(value))))
                throw VbError(9, "Subscript out of range");
        };
        Variant shifts = elements(kQuadIsoWindowShift);
        if (quadDifferAtTwoDecimals(element(shifts, 0), narrowShift)) {
            put(shifts, 0, narrowShift);
            writeSetpoint(kQuadIsoWindowShift, shifts);
        }
        Variant factors = elements(kQuadIsoWindowFactor);
        bool changed = false;
        if (quadDifferAtTwoDecimals(element(factors, 1), mediumFactor)) {
            put(factors, 1, mediumFactor);
            changed = true;
        }
        if (quadDifferAtTwoDecimals(element(factors, 2), wideFactor)) {
            put(factors, 2, wideFactor);
            changed = true;
        }
        if (changed)
            writeSetpoint(kQuadIsoWindowFactor, factors);
        if (quadDifferAtTwoDecimals(must(CDbl(readSetpoint(kQuadIsoPeakWidthReserved))), reserved))
            writeSetpoint(kQuadIsoPeakWidthReserved, Variant(reserved));
    } catch (const VbError& error) {
        showPrompt(error.description(), "Quad Setpoint Error", PromptButtons::Ok,
                   PromptIcon::Warning);
    }
}

// The first refused box of the four turns light red and says why; those
// before it take the window colour.
bool zida_tunecntrl::quadDacBoxesAreValid() {
    const int16_t element =
        static_cast<int16_t>(form.get<ComboBox>("cmbSelectPeakWidth").listIndex());
    for (const QuadDacBox& row : kQuadDacBoxes) {
        TextBox& box = form.get<TextBox>(row.box);
        if (!InputSPArrayIsValid(row.setpoint, box.text(), element)) {
            box.setBackColor(kColorInvalid);
            showPrompt(row.refusal + box.text(), "", PromptButtons::Ok, PromptIcon::None);
            return false;
        }
        box.setBackColor(kColorWindow);
    }
    return true;
}

bool zida_tunecntrl::GetProfileParams(ProfileParams& params) {
    TraceObj trace;
    trace.TR_ENTRY(4, "GetProfileParams");
    const float mz1 = quadSingleOf(form.get<ComboBox>("cmbMZ1").text());
    const float mz2 = quadSingleOf(form.get<ComboBox>("cmbMZ2").text());
    if (mz2 - mz1 < 200.0f) {
        showPrompt("The mass difference between m/z 1 and m/z 2 is too small for accurate tuning.",
                   "Quad Manual Tune Error", PromptButtons::Ok, PromptIcon::Warning);
        return false;
    }
    TextBox& window = form.get<TextBox>("txtMS1Value(11)");
    if (!quadProfileWindowIsUsable(window.text())) {
        window.setBackColor(kColorInvalid);
        showPrompt(kQuadWindowRefusal + window.text(), "", PromptButtons::Ok, PromptIcon::None);
        return false;
    }
    window.setBackColor(kColorWindow);
    params.mz1 = mz1;
    params.mz2 = mz2;
    params.window = quadSingleOf(window.text());
    params.step = quadSingleOf(form.get<TextBox>("txtMS1Value(12)").text());
    params.steps = must(CInt(form.get<ComboBox>("cmbProfileNumSteps").text()));
    params.averages = must(CLng(form.get<ComboBox>("cmbProfileAverages").text()));
    params.transients = must(CLng(form.get<ComboBox>("cmbProfileTransients").text()));
    params.polarity = form.getOptionGroup("optIonPolarity").option(0).value() ? 0 : 1;
    if (!quadDacBoxesAreValid())
        return false;
    for (const QuadDacBox& row : kQuadDacBoxes)
        SendNewQuadDACSetpointIfValueIsValid(row.setpoint, form.get<TextBox>(row.box).text());
    return true;
}

bool zida_tunecntrl::ValidateAllQuadTuneRelatedSetpointFields() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ValidateAllQuadTuneRelatedSetpointFields");
    if (!quadDacBoxesAreValid())
        return false;
    TextBox& window = form.get<TextBox>("txtMS1Value(11)");
    if (quadProfileWindowIsUsable(window.text())) {
        window.setBackColor(kColorWindow);
        return true;
    }
    window.setBackColor(kColorInvalid);
    // A positive window under the minimum is only coloured: it is being typed.
    bool underMinimum = false;
    if (IsNumeric(window.text())) {
        double low = 0.0;
        tuneCheck(required(m_TuneParams)
                      .GetManualTuneValue(Bstr("SetpointUI"), Bstr("QuadProfileWindow_Min"), false,
                                          &low));
        const double value = must(CDbl(window.text()));
        underMinimum = value > 0.0 && value < low;
    }
    if (!underMinimum)
        showPrompt(kQuadWindowRefusal + window.text(), "", PromptButtons::Ok, PromptIcon::None);
    return false;
}

// A value within the setpoint's limits replaces the element of the peak
// width selected; one outside them is dropped without a word.
void zida_tunecntrl::SendNewQuadDACSetpointIfValueIsValid(int32_t SetpointIndex,
                                                          const std::string& newValue) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SendNewQuadDACSetpointIfValueIsValid");
    ComPtr<IQvlMSSetpoints> setpoints;
    tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    double low = 0.0;
    double high = 0.0;
    tuneCheck(required(setpoints).SetpointMin(SetpointIndex, &low));
    tuneCheck(setpoints->SetpointMax(SetpointIndex, &high));
    const VbResult<double> value = CDbl(newValue);
    if (!value || value.value() < low || value.value() > high)
        return;
    Variant array = readSetpoint(SetpointIndex);
    if (!(array.vt() & VT_ARRAY) || !array.parray())
        throw VbError(13, "Type mismatch");
    int32_t at = form.get<ComboBox>("cmbSelectPeakWidth").listIndex();
    if (FAILED(
            array.parray()->putElement(std::span<const int32_t>(&at, 1), Variant(value.value()))))
        throw VbError(9, "Subscript out of range");
    writeSetpoint(SetpointIndex, array);
}

// An accepted Quad AMU text is kept for the MS1 mode in force ("Total Ion",
// or "Isolation" and "Profile" together); nothing is written here.
void zida_tunecntrl::ValidateAndStoreQuadAMUInput() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ValidateAndStoreQuadAMUInput");
    TextBox& box = form.get<TextBox>("txtMS1Value(1)");
    const std::string text = box.text();
    bool valid = !text.empty() && IsNumeric(text);
    if (valid) {
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        double low = 0.0;
        double high = 0.0;
        tuneCheck(required(setpoints).SetpointMin(sp::eQuadAMU, &low));
        tuneCheck(setpoints->SetpointMax(sp::eQuadAMU, &high));
        const double value = must(CDbl(text));
        valid = low <= value && value <= high;
    }
    if (!valid) {
        box.setBackColor(kColorInvalid);
        showPrompt("Invalid input for Quad AMU in Manual Tune - Quad tab, input = " + text, "",
                   PromptButtons::Ok, PromptIcon::None);
        return;
    }
    box.setBackColor(kColorWindow);
    if (form.getOptionGroup("optMS1Mode").option(0).value())
        m_TotalIonQuadAMU = text;
    else
        m_IsolationQuadAMU = text;
}

// The switches are Boolean setpoints: 1 reads as on (not as True's -1) and
// a real is written in the type the driver holds.
double zida_tunecntrl::readSwitchSetpoint(int32_t index) {
    const Variant value = readSetpoint(index);
    if (value.vt() == VT_BOOL)
        return value.boolVal() ? 1.0 : 0.0;
    return must(CDbl(value));
}

void zida_tunecntrl::writeSwitchSetpoint(int32_t index, double value) {
    const Variant held = readSetpoint(index);
    if (held.vt() == VT_BOOL)
        writeSetpoint(index, Variant::fromBool(value != 0.0));
    else
        writeSetpoint(index, Variant(value));
}

void zida_tunecntrl::chkLens2DCTableEnable_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "chkLens2DCTableEnable_Click");
    const CheckValue state = form.get<CheckBox>("chkLens2DCTableEnable").value();
    writeSwitchSetpoint(sp::eLens2DCTableEnabled, static_cast<double>(state));
}

void zida_tunecntrl::chkLens2RFTableEnable_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "chkLens2RFTableEnable_Click");
    const CheckValue state = form.get<CheckBox>("chkLens2RFTableEnable").value();
    writeSwitchSetpoint(sp::eLens2RFTableEnabled, static_cast<double>(state));
}

// Forced: both boxes ticked and both setpoints written 1, even when the
// boxes were ticked already (a box that does not change raises no Click).
void zida_tunecntrl::EnableLens2Tables(bool bForce) {
    TraceObj trace;
    trace.TR_ENTRY(9, "EnableLens2Tables");
    if (!bForce)
        return;
    trace.TR_PRINT("forcing Lens2 Tables enabled");
    const bool was = m_bUIInitialized;
    m_bUIInitialized = false;
    form.get<CheckBox>("chkLens2DCTableEnable").setChecked(true);
    form.get<CheckBox>("chkLens2RFTableEnable").setChecked(true);
    m_bUIInitialized = was;
    chkLens2DCTableEnable_Click();
    chkLens2RFTableEnable_Click();
}
