// The rules behind TuneGlobals' source, detector and state answers (see
// tuneValueRules.h).
#include "setpoints/tuneValueRules.h"

#include <string_view>
#include <vector>

#include "TOFGlobals.h"
#include "shell/variantArrays.h"
#include "vbcompat.h"

namespace tunevalues {

namespace {

// Spray-chamber codes of the driver's ion-source enumeration.
enum SprayChamber : int32_t {
    ESI = 0,
    Dravelle = 1,
    nanoESI = 2,
    MALDI = 3,
    Multimode = 4,
    DualESI = 5,
    DualnanoESI = 6,
    APCI = 7,
    APPI = 8,
    XESI = 9,
    GCAPCI = 10,
    DualVRQ = 11,
};

// The order in which the source text is looked for.
struct SourceText {
    int32_t code;
    const char* text;
};
constexpr SourceText kSourceTexts[] = {
    {ESI, "ESI"},        {DualESI, "ESI"},         {DualVRQ, "ESI"},     {XESI, "ESI"},
    {GCAPCI, "GC-APCI"}, {Dravelle, "Dravelle"},   {nanoESI, "nanoESI"}, {DualnanoESI, "nanoESI"},
    {MALDI, "MALDI"},    {Multimode, "Multimode"}, {APCI, "APCI"},       {APPI, "APPI"},
};

std::string_view part(const std::vector<std::string_view>& parts, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= parts.size())
        throw subscriptOutOfRange();
    return parts[static_cast<size_t>(index)];
}

} // namespace

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    if (text.empty())
        return parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::string sourceTypeText(double sprayChamberCode) {
    for (const SourceText& entry : kSourceTexts)
        if (sprayChamberCode == entry.code)
            return entry.text;
    return "";
}

std::string massListTypeFromSourceTypeString(const std::string& sourceType) {
    if (sourceType == "Unknown" || sourceType == "VRQ ESI" || sourceType == "Dual VRQ ESI" ||
        sourceType == "Dual ESI")
        return "ESI";
    if (sourceType == "Dual nanoESI")
        return "nanoESI";
    return sourceType;
}

SetpointChoice vCapSetpointFor(int32_t sprayChamberCode) {
    using namespace SetpointIndexes;
    switch (sprayChamberCode) {
    case ESI:
    case DualESI:
        return {eTuneVCapESI, "Selecting ESI"};
    case Dravelle:
        return {eTuneVCapDravelle, "Selecting Dravelle"};
    case nanoESI:
    case DualnanoESI:
        return {eTuneVCapNanoESI, "Selecting nanoESI"};
    case Multimode:
        return {eTuneVCapMultiMode, "Selecting MultiMode"};
    case APCI:
    case GCAPCI:
        return {eTuneVCapAPCI, "Selecting APCI"};
    case APPI:
        return {eTuneVCapAPPI, "Selecting APPI"};
    case XESI:
    case DualVRQ:
        return {eTuneVCapXES, "Selecting VRQ"};
    default:
        return {eTuneVCapESI, "Unrecognized Source Type selected [" +
                                  std::to_string(sprayChamberCode) +
                                  "]; defaulting VCap actual to ESI VCap"};
    }
}

SetpointChoice vaporizerSetpointFor(const std::string& massListType) {
    using namespace SetpointIndexes;
    if (massListType == "APPI")
        return {eTuneVaporizerAPCI, "Selecting APPI"};
    if (massListType == "APCI")
        return {eTuneVaporizerAPCI, "Selecting APCI"};
    if (massListType == "Multimode")
        return {eTuneVaporizerMultiMode, "Selecting Multimode"};
    return {eTuneVaporizerMultiMode, "Vaporizer-less Source Type selected [" + massListType +
                                         "]; defaulting to MultiMode Vaporizer"};
}

SetpointChoice numTransTuneSetpointFor(int16_t binWidth) {
    using namespace SetpointIndexes;
    switch (binWidth) {
    case SamplingRateSetpoint::SamplingRateSetpoint_1GHz:
        return {eNumTransTune, ""};
    case SamplingRateSetpoint::SamplingRateSetpoint_2GHz:
        return {eNumTrans2GHzTune, ""};
    case SamplingRateSetpoint::SamplingRateSetpoint_4GHz:
        return {eNumTrans4GHzTune, ""};
    default:
        return {eNumTransTune, "Error: invalid Sample Rate; defaulting to 1GHz"};
    }
}

std::string pulseHeightTargetKey(bool tube160cm, bool option4GHz, bool qtof, bool positive) {
    if (tube160cm)
        return "CntPerIon_160cm";
    if (option4GHz)
        return "CntPerIon_Tarnix4";
    if (qtof && positive)
        return "CntPerIon_Tarnix1ZIDAPos";
    return "CntPerIon_Tarnix1";
}

std::string baselineCutoffKey(bool tube160cm, bool option4GHz) {
    return tube160cm || option4GHz ? "PHDTransmission_Tarnix4" : "PHDTransmission_Tarnix1";
}

std::string preAmpOffsetRampKey(const std::string& stem, bool option4GHz, bool tube160cm,
                                bool lowGain) {
    if (!option4GHz)
        return stem;
    return stem + (tube160cm ? "_160cm" : "_4GHz") + (lowGain ? "_LowGain" : "_HighGain");
}

std::string preAmpOffsetStepKey(bool option4GHz, bool tube160cm, bool lowGainChannel) {
    if (!option4GHz)
        return "amp_step";
    if (lowGainChannel)
        return tube160cm ? "PreAmpOffset_step_LowGain_160cm" : "PreAmpOffset_step_LowGain";
    return tube160cm ? "amp_step_160cm" : "amp_step_4GHz";
}

std::string instrumentStateText(double binWidth, bool peakPicking, int16_t gainChannel,
                                double massRange, bool tube160cm) {
    std::string text;
    if (binWidth == 1)
        text = "Minimum Storage Size (1 GHz)";
    else if (binWidth == 2)
        text = "2 GHz";
    else if (binWidth == 3)
        text = "4 GHz";
    if (binWidth == 3 && peakPicking)
        text += ", High Resolution";
    if (binWidth == 2) {
        using namespace GainChannelSelectSetpointIndexes;
        switch (gainChannel) {
        case DualGainDisabled:
            text += tube160cm ? ", Extended Mass Range" : ", Extended Dynamic Range Disabled";
            break;
        case DualGainEnabled:
            text = "Extended Dynamic Range (2 GHz)";
            break;
        case HighGain:
            text += ", High Gain";
            break;
        case LowGain:
            text += ", Low Gain";
            break;
        default:
            break;
        }
    }
    if (massRange == 0)
        text += " in 1700 m/z Mass Range";
    else if (massRange == 1)
        text += " in 3200 m/z Mass Range";
    else if (tube160cm && binWidth == 2)
        text += " in 10,000 m/z Mass Range";
    else
        text += " in 20,000 m/z Mass Range";
    return text;
}

double maxMassFromUnitsText(const std::string& units, int32_t range) {
    const std::string_view entry = part(splitAt(units, ','), range);
    const std::string_view afterParenthesis = part(splitAt(entry, '('), 1);
    const std::string_view number = part(splitAt(afterParenthesis, ' '), 0);
    const VbResult<double> mass = CDbl(number);
    if (!mass)
        throw mass.error();
    return mass.value();
}

std::optional<int32_t> firstCleanNarrowSlicerPosition(const std::function<bool(int32_t)>& wornOut) {
    int32_t p = enumSlicerPositions::NarrowSlicer_FirstPos;
    while (p < enumSlicerPositions::NarrowSlicer_LastPos && wornOut(p))
        ++p;
    if (p == enumSlicerPositions::NarrowSlicer_LastPos && wornOut(p))
        ++p;
    if (p <= enumSlicerPositions::NarrowSlicer_LastPos)
        return p;
    return std::nullopt;
}

} // namespace tunevalues
