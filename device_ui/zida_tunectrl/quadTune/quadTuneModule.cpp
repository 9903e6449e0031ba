// The quad tune module's state and records (see QuadTune.h): initialisation,
// the profile request of the current parameters, the DAC array writes, the
// status window and the test whether an initial tune is needed.
#include "QuadTune.h"

#include <cctype>
#include <span>

#include "controls.h"
#include "prompt.h"
#include "quadTuneSupport.h"
#include "trace.h"
#include "tuneMessageQueue.h"
#include "vbcompat.h"

namespace {

bool containsPos(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("pos") != std::string::npos;
}

} // namespace

std::vector<double> quadDoubles(const SafeArray& array) {
    if (array.dims() != 1)
        throw VbError(13, "Type mismatch");
    int32_t lower = 0;
    int32_t upper = -1;
    array.lowerBound(1, &lower);
    array.upperBound(1, &upper);
    std::vector<double> values;
    for (int32_t i = lower; i <= upper; ++i) {
        Variant element;
        Variant real;
        if (FAILED(array.getElement(std::span<const int32_t>(&i, 1), element)) ||
            FAILED(Variant::changeType(real, element, VT_R8)))
            throw VbError(13, "Type mismatch");
        values.push_back(real.dblVal());
    }
    return values;
}

std::vector<double> quadDoubles(const Variant& value) {
    if (value.vt() == VT_EMPTY)
        return {};
    const SafeArray* array = (value.vt() & VT_ARRAY) ? value.parray() : nullptr;
    if (!array)
        throw VbError(13, "Type mismatch");
    return quadDoubles(*array);
}

Variant quadDoubleArray(const std::vector<double>& values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

const char* quadPeakWidthName(int32_t index) {
    switch (index) {
    case kPeakWidthNarrow:
        return "Narrow";
    case kPeakWidthMedium:
        return "Medium";
    default:
        return "Wide";
    }
}

std::string quadNumberText(double value) {
    return vbNumberText(value, 15);
}

QuadTune::QuadTune(QuadTuneHost& host) : host_(host) {}

QuadTune::~QuadTune() = default;

_clsTOFGlobals& QuadTune::globals() const {
    if (!globals_)
        throw VbError(91, "Object variable or With block variable not set");
    return *globals_;
}

_TuneGlobals& QuadTune::tuneGlobals() const {
    if (!tuneGlobals_)
        throw VbError(91, "Object variable or With block variable not set");
    return *tuneGlobals_;
}

ComPtr<IQvlMSSetpoints> QuadTune::setpoints() const {
    ComPtr<IQvlMSSetpoints> setpoints;
    vbCheck(globals().get_ISetpoints(setpoints.put()));
    if (!setpoints)
        throw VbError(91, "Object variable or With block variable not set");
    return setpoints;
}

int32_t QuadTune::timeSegment() const {
    int32_t segment = 0;
    vbCheck(tuneGlobals().get_CurrentTimeSegment(&segment));
    return segment;
}

int32_t QuadTune::scanSegment() const {
    int32_t segment = 0;
    vbCheck(tuneGlobals().get_CurrentScanSegment(&segment));
    return segment;
}

int32_t QuadTune::transientsSetpoint() const {
    int32_t index = 0;
    vbCheck(tuneGlobals().GetNumTransTuneSPForCurrentSamplingRate(&index));
    return index;
}

double QuadTune::readScalar(int32_t index) const {
    Variant value;
    vbCheck(setpoints()->get_SetpointValue(index, timeSegment(), scanSegment(), &value));
    Variant real;
    if (FAILED(Variant::changeType(real, value, VT_R8)))
        throw VbError(13, "Type mismatch");
    return real.dblVal();
}

void QuadTune::writeScalar(int32_t index, double value) const {
    vbCheck(setpoints()->put_SetpointValue(index, timeSegment(), scanSegment(), Variant(value)));
}

std::vector<double> QuadTune::readArray(int32_t index) const {
    Variant value;
    vbCheck(setpoints()->get_SetpointValue(index, timeSegment(), scanSegment(), &value));
    return quadDoubles(value);
}

std::string QuadTune::preference(const std::string& name, bool reread) {
    if (!prefs_)
        throw VbError(91, "Object variable or With block variable not set");
    Bstr value;
    vbCheck(prefs_->GetTunePreference(Bstr(name), reread, &value));
    return value.str();
}

void QuadTune::InitializeQuadTune(bool bManual, ComPtr<_ZIDATuneSpecCtl> display,
                                  const QuadTuneUIControls& controls, const std::string& peakWidth,
                                  const std::string& source, const std::string& polarity) {
    TraceObj trace;
    trace.TR_ENTRY(1, "InitializeQuadTune");
    globals_ = quadCreated<_clsTOFGlobals>(CLSID_clsTOFGlobals);
    vbCheck(globals_->Init());
    tuneGlobals_ = quadCreated<_TuneGlobals>(CLSID_TuneGlobals);
    prefs_ = quadCreated<_clsTunePrefsXML>(CLSID_clsTunePrefsXML);
    display_ = std::move(display);
    controls_ = controls;
    QuadTuneAbortRequested = false;
    paramsFile_ = std::make_unique<clsQuadTuneParamsXML>();
    std::string polarityKey = polarity;
    if (!paramsFile_->GetQuadTuneParams(source, polarityKey, bManual ? peakWidth : "Wide",
                                        params_)) {
        showPrompt("Quad tune initialization failed", "Quad Tune", PromptButtons::Ok,
                   PromptIcon::Warning);
        throw VbError(-1, "Failure reading zidaTuneParams.xml", "Quad Tune Initialization");
    }
    ManualOperation = bManual;
    source_ = source;
    polarity_ = containsPos(polarity) ? "Positive" : "Negative";
}

void QuadTune::BuildQuadProfileParams(ProfileParams& profile) const {
    profile.mz1 = params_.mz1;
    profile.mz2 = params_.mz2;
    profile.window = params_.Window;
    profile.steps = params_.Steps;
    // A parameters file without steps gives no step (not a division fault).
    profile.step = params_.Steps != 0
                       ? static_cast<float>(quadRound2(static_cast<double>(params_.Window) /
                                                       static_cast<double>(params_.Steps)))
                       : 0.0f;
    profile.averages = params_.TOFAverages;
    profile.transients = params_.TOFTransients;
    profile.polarity = containsPos(polarity_) ? 0 : 1;
}

void QuadTune::SetQuadDACArrayElement(int32_t peakWidthIndex, int32_t setpointIndex, float value) {
    Variant current;
    vbCheck(setpoints()->get_SetpointValue(setpointIndex, timeSegment(), scanSegment(), &current));
    const SafeArray* array = (current.vt() & VT_ARRAY) ? current.parray() : nullptr;
    if (!array || array->dims() != 1)
        throw VbError(13, "Type mismatch");
    int32_t lower = 0;
    array->lowerBound(1, &lower);
    std::vector<double> values = quadDoubles(*array);
    const int64_t at = static_cast<int64_t>(peakWidthIndex);
    if (at < 0 || at >= static_cast<int64_t>(values.size()))
        throw VbError(9, "Subscript out of range");
    values[static_cast<size_t>(at)] = static_cast<double>(value);
    SafeArray written = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()), lower);
    std::copy(values.begin(), values.end(), written.data<double>().begin());
    vbCheck(setpoints()->put_SetpointValue(setpointIndex, timeSegment(), scanSegment(),
                                           Variant(std::move(written))));
}

void QuadTune::WriteQuadDACs(int32_t peakWidthIndex, int16_t widthGain, int16_t widthOffset,
                             int16_t massGain, int16_t massOffset) {
    SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eWidthGain, widthGain);
    SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eWidthOffset, widthOffset);
    SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eMassGain, massGain);
    SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eMassOffset, massOffset);
    tunePumpMessageQueue();
}

void QuadTune::ShowQuadStatus(const std::string& line) {
    if (!controls_.status)
        return;
    controls_.status->setText(controls_.status->text() + kQuadLineBreak + line);
}

void QuadTune::ShowQuadIterationResult(const std::string& label, const QuadCalResult& r) {
    ShowQuadStatus("Result for " + label + " Iteration: " + std::to_string(r.Iterations) +
                   " Window: " + Format(r.ProfileWindow, "#.#") +
                   "  Step: " + Format(r.ProfileStep, "#.00") + kQuadLineBreak +
                   "mz1: " + Format(r.ActualMz1, "#.00") + " PW: " + Format(r.Width1, "#.00") +
                   " Ab: " + std::to_string(r.Peak1.abundance) +
                   " mz2: " + Format(r.ActualMz2, "#.00") + " PW: " + Format(r.Width2, "#.00") +
                   " Ab: " + std::to_string(r.Peak2.abundance) + kQuadLineBreak +
                   "WG: " + std::to_string(r.WidthGain) + "  WO: " + std::to_string(r.WidthOffset) +
                   "  MG: " + std::to_string(r.MassGain) + "  MO: " + std::to_string(r.MassOffset));
}

void QuadTune::SetProfileWindowFromWidth(QuadCalResult& result, ProfileParams& profile) const {
    // The width of the parameters in force: the record may still hold the
    // previous peak width's target.
    const float window = 4.0f * params_.Width + 4.0f;
    profile.window = window;
    profile.steps = params_.Steps;
    profile.step =
        params_.Steps != 0 ? static_cast<float>(quadRound2(window / params_.Steps)) : 0.0f;
    result.ProfileWindow = profile.window;
    result.ProfileSteps = profile.steps;
    result.ProfileStep = profile.step;
}

bool QuadTune::InitialTuneRequired() {
    TraceObj trace;
    trace.TR_ENTRY(1, "InitialTuneRequired");
    try {
        const auto wide = [&](int32_t index) {
            const std::vector<double> values = readArray(index);
            if (values.size() <= static_cast<size_t>(kPeakWidthWide))
                throw VbError(9, "Subscript out of range");
            return values[kPeakWidthWide];
        };
        const double wg = wide(SetpointIndexes::eWidthGain);
        const double wo = wide(SetpointIndexes::eWidthOffset);
        const double mg = wide(SetpointIndexes::eMassGain);
        const double mo = wide(SetpointIndexes::eMassOffset);
        return (wg == params_.WidthGain && wo == params_.WidthOffset) ||
               (mg == params_.MassGain && mo == params_.MassOffset);
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
        throw VbError(error.number(),
                      "InitialTuneRequired.Err.number[" + std::to_string(error.number()) +
                          "], err.Description[" + error.description() + "]",
                      error.source());
    }
}
