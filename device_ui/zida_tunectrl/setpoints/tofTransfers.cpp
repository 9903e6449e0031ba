// The transfers of the "TOF" sub-tab that the setpoint transfers call: the
// mass range of the current instrument state (one element of the range
// arrays 135 and 136) and the acquisition rate, time and transients per
// spectrum. Halves go to the even neighbour wherever a value is rounded.
#include "zida_tunecntrl.h"

#include <optional>
#include <span>
#include <string>

#include "prompt.h"
#include "safeArray.h"
#include "shell/tuneCalls.h"
#include "shell/tuneText.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t eTuneMinRange = 112;
constexpr int32_t eenumLenOfTrans = 128;
constexpr int32_t eTuneMinRangeEx = 135;
constexpr int32_t eTuneMaxRangeEx = 136;
constexpr int32_t eTuneAcquisitionRate = 172;

// The elements of a one-dimensional array as 64-bit floats, with its lower bound.
struct RangeArray {
    int32_t lower = 0;
    std::vector<double> values;
};

RangeArray elementsOf(const Variant& value) {
    const SafeArray* array = value.parray();
    if (!(value.vt() & VT_ARRAY) || !array)
        throw VbError::fromNumber(13); // no array: a type mismatch
    RangeArray out;
    int32_t upper = -1;
    vbCheck(array->lowerBound(1, &out.lower));
    vbCheck(array->upperBound(1, &upper));
    for (int32_t i = out.lower; i <= upper; ++i) {
        Variant element;
        vbCheck(array->getElement(std::span<const int32_t>(&i, 1), element));
        out.values.push_back(must(CDbl(element)));
    }
    return out;
}

// Element `state` of the array; outside its bounds the language's error 9.
double& element(RangeArray& array, int16_t state) {
    const int64_t at = static_cast<int64_t>(state) - array.lower;
    if (at < 0 || at >= static_cast<int64_t>(array.values.size()))
        throw VbError(9, "Subscript out of range");
    return array.values[static_cast<size_t>(at)];
}

// The source's elements at the indexes lower..upper (another array's
// bounds); an index outside the source is the language's error 9.
RangeArray withBounds(const RangeArray& source, int32_t lower, int32_t upper) {
    RangeArray out;
    out.lower = lower;
    for (int32_t i = lower; i <= upper; ++i) {
        const int64_t at = static_cast<int64_t>(i) - source.lower;
        if (at < 0 || at >= static_cast<int64_t>(source.values.size()))
            throw VbError(9, "Subscript out of range");
        out.values.push_back(source.values[static_cast<size_t>(at)]);
    }
    return out;
}

// The instrument state and the driver's range arrays, the maxima taken on
// the minima's bounds, traced as both range transfers trace them (`index`
// names the loop's index in the trace); nothing when the driver gives no
// arrays.
struct StateRanges {
    int16_t state = 0;
    RangeArray mins;
    RangeArray maxs;
};

template <class ReadSetpoint>
std::optional<StateRanges> readStateRanges(TraceObj& trace, const ReadSetpoint& read,
                                           const std::string& index) {
    StateRanges out;
    out.state = must(CInt(read(eenumLenOfTrans)));
    trace.TR_PRINT("iInstState = " + std::to_string(out.state));
    const Variant mins = read(eTuneMinRangeEx);
    const Variant maxs = read(eTuneMaxRangeEx);
    if (mins.isEmpty() || maxs.isEmpty())
        return std::nullopt;
    out.mins = elementsOf(mins);
    const int32_t upper = out.mins.lower + static_cast<int32_t>(out.mins.values.size()) - 1;
    out.maxs = withBounds(elementsOf(maxs), out.mins.lower, upper);
    trace.TR_PRINT("lower11:  " + std::to_string(out.mins.lower));
    trace.TR_PRINT("upper11:  " + std::to_string(upper));
    for (int32_t i = out.mins.lower; i <= upper; ++i) {
        const size_t at = static_cast<size_t>(i - out.mins.lower);
        trace.TR_PRINT("Inside loop, " + index + " =  " + std::to_string(i));
        trace.TR_PRINT("vMinRange(" + index + ") =  " + CStr(out.mins.values[at]));
        trace.TR_PRINT("vMaxRange(" + index + ") =  " + CStr(out.maxs.values[at]));
    }
    return out;
}

Variant toVariant(const RangeArray& array) {
    SafeArray out(VT_R8, {{static_cast<uint32_t>(array.values.size()), array.lower}});
    for (size_t i = 0; i < array.values.size(); ++i) {
        const int32_t at = array.lower + static_cast<int32_t>(i);
        vbCheck(out.putElement(std::span<const int32_t>(&at, 1), Variant(array.values[i])));
    }
    return Variant(std::move(out));
}

} // namespace

bool zida_tunecntrl::NewMinAndMaxRanges_IsValid() {
    TraceObj trace;
    trace.TR_ENTRY(9, "NewMinAndMaxRanges_IsValid");
    try {
        TextBox& minBox = form.get<TextBox>("txtAdvancedMS2Value(2)");
        TextBox& maxBox = form.get<TextBox>("txtAdvancedMS2Value(3)");
        const std::string minText = minBox.text();
        const std::string maxText = maxBox.text();
        if (InputMinRange_IsValid(eTuneMinRange, minText, maxText)) {
            minBox.setBackColor(kColorWindow);
            if (InputMaxRange_IsValid(maxText, minText)) {
                maxBox.setBackColor(kColorWindow);
                return true;
            }
            maxBox.setBackColor(kColorInvalid);
            trace.TR_PRINT("MS2AdvancedID_MaxRange Invalid, exit");
            return false;
        }
        minBox.setBackColor(kColorInvalid);
        trace.TR_PRINT("MS2AdvancedID_MinRange Invalid, exit");
        return false;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in NewMinAndMaxRanges_IsValid - " + std::to_string(error.number()) +
                       " - " + error.description());
        throw VbError(error.number(), error.description());
    }
}

void zida_tunecntrl::WriteNewMinAndMaxRangesToDriver() {
    TraceObj trace;
    trace.TR_ENTRY(1, "WriteNewMinAndMaxRangesToDriver");
    TextBox& minBox = form.get<TextBox>("txtAdvancedMS2Value(2)");
    TextBox& maxBox = form.get<TextBox>("txtAdvancedMS2Value(3)");
    if (!NewMinAndMaxRanges_IsValid()) {
        maxBox.setBackColor(kColorInvalid);
        showPrompt("Invalid input for Min Range or Max Range in Manual Tune - TOF tab", "",
                   PromptButtons::Ok);
        return;
    }
    minBox.setBackColor(kColorWindow);
    maxBox.setBackColor(kColorWindow);
    trace.TR_PRINT("Write MS/MS parameters");
    const std::optional<StateRanges> ranges = readStateRanges(
        trace, [this](int32_t index) { return readSetpoint(index); }, "index1");
    if (!ranges) {
        showPrompt("vMinRange or vMaxRange from DD is empty", "", PromptButtons::Ok);
        return;
    }
    const int16_t state = ranges->state;
    RangeArray newMins = ranges->mins;
    RangeArray newMaxs = ranges->maxs;
    element(newMins, state) = must(CDbl(minBox.text()));
    writeSetpoint(eTuneMinRangeEx, toVariant(newMins));
    element(newMaxs, state) = must(CDbl(maxBox.text()));
    writeSetpoint(eTuneMaxRangeEx, toVariant(newMaxs));
}

void zida_tunecntrl::UpdateMinAndMaxRangeInGUIFromDriver() {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdateMinAndMaxRangeInGUIFromDriver");
    const std::optional<StateRanges> ranges = readStateRanges(
        trace, [this](int32_t index) { return readSetpoint(index); }, "index11");
    if (!ranges) {
        showPrompt("vMinRange or vMaxRange from DD is empty", "", PromptButtons::Ok);
        return;
    }
    const int16_t state = ranges->state;
    RangeArray newMins = ranges->mins;
    RangeArray newMaxs = ranges->maxs;
    form.get<TextBox>("txtAdvancedMS2Value(2)").setText(CStr(element(newMins, state)));
    form.get<TextBox>("txtAdvancedMS2Value(3)").setText(CStr(element(newMaxs, state)));
}

void zida_tunecntrl::UpdateNumberOfTransientsPerSpectrum() {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdateNumberOfTransientsPerSpectrum");
    const double time = must(CDbl(form.get<TextBox>("txtAdvancedMS2Value(7)").text()));
    if (time == 0.0)
        throw VbError::fromNumber(11); // division by zero
    double transients = 0.0;
    tuneCheck(required(m_Globals).CalcNumTransientsForScanRate(1000.0 / time, &transients));
    trace.TR_PRINT("NumTransientsPerSpectrum =  " + CStr(transients));
    int32_t index = 0;
    tuneCheck(required(m_TuneLibFunctions).GetNumTransTuneSPForCurrentSamplingRate(&index));
    writeSetpoint(index, Variant(transients));
    form.get<TextBox>("txtAdvancedMS2Value(0)").setText(CStr(must(Round(transients, 0))));
}

void zida_tunecntrl::UpdateUIAcquisitionRateAndTimeFromNumTrans(int32_t transients) {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdateUIAcquisitionRateAndTimeFromNumTrans");
    double rate = 0.0;
    tuneCheck(required(m_Globals).CalcScanRateBasedOnNumTransients(transients, &rate));
    const double shownRate = must(Round(rate, 2));
    const std::string rateText = CStr(shownRate);
    form.get<TextBox>("txtAdvancedMS2Value(6)").setText(rateText);
    trace.TR_PRINT("NumTrans::UpdateUIAcquisitionRateAndTimeFromNumTrans.Putting " + rateText +
                   " in UI.AcquisitionRate");
    trace.TR_PRINT("NumTrans::UpdateUIAcquisitionRateAndTimeFromNumTrans.Writing " + rateText +
                   " to DD.AcquisitionRate");
    writeSetpoint(eTuneAcquisitionRate, Variant(shownRate));
    double time = 0.0;
    if (rate != 0.0) {
        time = must(Round(1000.0 / rate, 1));
        trace.TR_PRINT("NumTrans::UpdateUIAcquisitionRateAndTimeFromNumTrans.Updating " +
                       CStr(time) + " into UI.AcqTime");
        form.get<TextBox>("txtAdvancedMS2Value(7)").setText(CStr(time));
    }
    trace.TR_PRINT("NumTransientPerSpectrum = " + std::to_string(transients));
    trace.TR_PRINT("dScanRate = " + CStr(rate));
    if (rate != 0.0)
        trace.TR_PRINT("ScanTime = " + CStr(time));
}
