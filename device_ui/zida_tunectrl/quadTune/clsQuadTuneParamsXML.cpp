// The quadrupole tune parameters of TuneParams.xml (see clsQuadTuneParamsXML.h).
#include "clsQuadTuneParamsXML.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "classRegistry.h"
#include "prompt.h"
#include "quadTuneSupport.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneFiles.h"
#include "vbcompat.h"

namespace {

constexpr const char* kErrorTitle = "Quad Tune Error";

// A failed read inside GetQuadTuneParams: no box, the result False.
struct ReadFailed {};

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The text of the child at a relative path ("DACDefaults/WidthGain").
std::string childText(pugi::xml_node node, const std::string& path) {
    size_t from = 0;
    while (node) {
        const size_t slash = path.find('/', from);
        node = node.child(path.substr(from, slash - from).c_str());
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    if (!node)
        throw ReadFailed{};
    return xmlNodeText(node);
}

template <class T>
T converted(const VbResult<T>& result) {
    if (!result)
        throw ReadFailed{};
    return result.value();
}

double asDouble(pugi::xml_node node, const std::string& path) {
    return converted(CDbl(childText(node, path)));
}
float asSingle(pugi::xml_node node, const std::string& path) {
    const double value = asDouble(node, path);
    if (!(std::fabs(value) <= 3.4028234663852886e38))
        throw ReadFailed{};
    return static_cast<float>(value);
}
int16_t asInteger(pugi::xml_node node, const std::string& path) {
    return converted(CInt(childText(node, path)));
}
// Text to single, then rounded to an integer.
int16_t asRoundedSingle(pugi::xml_node node, const std::string& path) {
    return converted(CInt(static_cast<double>(asSingle(node, path))));
}
int32_t asLong(pugi::xml_node node, const std::string& path) {
    return converted(CLng(childText(node, path)));
}
bool asBoolean(pugi::xml_node node, const std::string& path) {
    return converted(CBool(childText(node, path)));
}

} // namespace

std::string quadPolarityKey(const std::string& polarity) {
    return lower(polarity).find("pos") != std::string::npos ? "pos" : "neg";
}

clsQuadTuneParamsXML::clsQuadTuneParamsXML() {
    try {
        globals_ = quadCreated<_clsTOFGlobals>(CLSID_clsTOFGlobals);
        vbCheck(globals_->Init());
        tuneGlobals_ = quadCreated<_TuneGlobals>(CLSID_TuneGlobals);
    } catch (const VbError&) {
        throw VbError(QuadTuneParamXMLFileStatusEnum::ERROR_AutotuneParamsXMLFileNotFound,
                      "Autotune Config XML file doesn't exist",
                      "AutotuneParameterXMLConfigFileReader");
    }
    const VbResult<std::string> folder = tuneFolder();
    if (!folder || !document_.loadFile(tunePath(folder.value() + GetAutotuneParameterXMLPath()))) {
        document_ = XmlDocument();
        showPrompt("Failed to load XML file", "");
    }
}

pugi::xml_node clsQuadTuneParamsXML::tuneEntry(const std::string& source,
                                               const std::string& polarityKey) const {
    const pugi::xml_node mode = document_.document().child("ZIDATuneParams").child("Mode");
    for (const pugi::xml_node tune : mode.children("Tune")) {
        const pugi::xml_attribute p = tune.attribute("polarity");
        const pugi::xml_attribute s = tune.attribute("source");
        if (p && s && polarityKey == p.value() && source == s.value())
            return tune;
    }
    return {};
}

bool clsQuadTuneParamsXML::inMassRange(double mz) const {
    bool in = false;
    vbCheck(tuneGlobals_->IsThisMassInCurrentMassRange(mz, &in));
    return in;
}

bool clsQuadTuneParamsXML::GetQuadTuneParams(const std::string& source, std::string& polarity,
                                             const std::string& peakWidth, QuadTuneParams& params) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetQuadTuneParams");
    polarity = quadPolarityKey(polarity);
    const pugi::xml_node masses = tuneEntry(source, polarity).child("QuadMasses");
    if (!masses) {
        showPrompt("Failed to access zidaTuneParams.xml <QuadMasses> parameter for " + source +
                       " " + polarity,
                   kErrorTitle, PromptButtons::Ok, PromptIcon::Warning);
        return false;
    }
    try {
        params.mz1 = static_cast<float>(asDouble(masses, "mz1"));
        params.mz2 = static_cast<float>(asDouble(masses, "mz2"));

        // Both masses into the instrument's current mass range, from its own
        // source type's default calibrant list.
        const bool mz1In = inMassRange(params.mz1);
        const bool mz2In = inMassRange(params.mz2);
        if (!mz1In || !mz2In) {
            double sourceValue = 0.0;
            vbCheck(tuneGlobals_->GetMSSetpointValueByIdx(SetpointIndexes::eTuneSprayChamType,
                                                          &sourceValue));
            Bstr fullSource;
            vbCheck(globals_->GetFullSourceTypeStringFromEnum(converted(CLng(sourceValue)),
                                                              &fullSource));
            Bstr listType;
            vbCheck(tuneGlobals_->GetMassListTypeFromSourceTypeString(fullSource, &listType));
            Bstr instrumentPolarity;
            vbCheck(tuneGlobals_->GetPolarityStr(&instrumentPolarity));
            SafeArray list = SafeArray::vector(VT_R8, 0);
            vbCheck(tuneGlobals_->GetDefaultMassList(listType, instrumentPolarity, &list));
            const std::vector<double> defaults = quadDoubles(list);
            if (!mz1In) {
                const auto found = std::find_if(defaults.begin(), defaults.end(),
                                                [&](double m) { return inMassRange(m); });
                if (found == defaults.end())
                    throw ReadFailed{};
                params.mz1 = static_cast<float>(*found);
            }
            if (!mz2In) {
                const auto found = std::find_if(defaults.rbegin(), defaults.rend(),
                                                [&](double m) { return inMassRange(m); });
                if (found == defaults.rend())
                    throw ReadFailed{};
                params.mz2 = static_cast<float>(*found);
            }
        }

        const pugi::xml_node quad = document_.document().child("ZIDATuneParams").child("Quad");
        if (!quad) {
            showPrompt("Failed to access zidaTuneParams.xml <Quad> section", "");
            return false;
        }
        params.WidthGain = asInteger(quad, "DACDefaults/WidthGain");
        params.WidthOffset = asInteger(quad, "DACDefaults/WidthOffset");
        params.MassGain = asInteger(quad, "DACDefaults/MassGain");
        params.MassOffset = asInteger(quad, "DACDefaults/MassOffset");
        const std::string pw = "PeakWidth/" + peakWidth + "/";
        params.MassTolerance = asSingle(quad, pw + "MassTolerance");
        params.WidthTolerance = asSingle(quad, pw + "WidthTolerance");
        params.Width = asSingle(quad, pw + "Width");
        params.Steps = asInteger(quad, pw + "Steps");
        params.Window = asSingle(quad, pw + "Window");
        params.TOFAverages = asLong(quad, pw + "TOFAverages");
        params.MinAbundance = asLong(quad, pw + "MinAbundance");
        params.MassAdjustTrigger = asSingle(quad, "CalPeakWidth/MassAdjustTrigger");
        params.PeakWidthMaxIterations = asInteger(quad, "CalPeakWidth/MaxIterations");
        params.PeakWidthMaxDeltaGain = asRoundedSingle(quad, "CalPeakWidth/MaxDeltaGain");
        params.PeakWidthMaxDeltaOffset = asRoundedSingle(quad, "CalPeakWidth/MaxDeltaOffset");
        params.MassAxisMaxIterations = asInteger(quad, "CalMassAxis/MaxIterations");
        params.MassAxisMaxDeltaGain = asRoundedSingle(quad, "CalMassAxis/MaxDeltaGain");
        params.MassAxisMaxDeltaOffset = asRoundedSingle(quad, "CalMassAxis/MaxDeltaOffset");
        params.MaxSteps = static_cast<float>(asInteger(quad, "MaxSteps"));
        params.MaxWindow = asSingle(quad, "MaxWindow");
        params.MinWindow = asSingle(quad, "MinWindow");
        params.WindowShrinkOffset = asSingle(quad, "WindowShrinkOffset");
        params.WindowShrinkFactor = asRoundedSingle(quad, "WindowShrinkFactor");
        params.GainCorrectionFactor = asSingle(quad, "GainCorrectionFactor");
        params.OffsetCorrectionFactor = asSingle(quad, "OffsetCorrectionFactor");
        params.TOFWindow = asSingle(quad, "TOFWindow");
        bool longTube = false;
        vbCheck(globals_->ThisIsA160cmFlightTube(&longTube));
        params.TOFTransients = asLong(quad, longTube ? "TOFTransients_4807" : "TOFTransients");
        params.EnableDeltaLimits = asBoolean(quad, "EnableDeltaLimits");
        params.EnableWiderTolerance = asBoolean(quad, "EnableWiderTolerance");
        params.WriteParamsToFile = asBoolean(quad, "WriteParamsToFile");
        params.InteractiveAutoTune = asBoolean(quad, "InteractiveAutoTune");
        return true;
    } catch (const ReadFailed&) {
        return false;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
        return false;
    }
}

bool clsQuadTuneParamsXML::GetQuadPeakWidthParams(double& reserved, double& narrowShift,
                                                  double& mediumFactor, double& wideFactor) {
    const pugi::xml_node widths =
        document_.document().child("ZIDATuneParams").child("Quad").child("PeakWidth");
    try {
        reserved = asDouble(widths, "ReservedValue");
        narrowShift = asDouble(widths, "Narrow/IsoWindowShift");
        mediumFactor = asDouble(widths, "Medium/IsoWindowFactor");
        wideFactor = asDouble(widths, "Wide/IsoWindowFactor");
        return true;
    } catch (const ReadFailed&) {
        return false;
    }
}

bool clsQuadTuneParamsXML::GetQuadLens2RFParams(const std::string& source, std::string& polarity,
                                                QuadLens2RFParams& params) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetQuadLens2RFParams");
    polarity = quadPolarityKey(polarity);
    const pugi::xml_node lens = tuneEntry(source, polarity).child("Lens2RF");
    if (!lens) {
        showPrompt("Failed to access zidaTuneParams.xml <Lens2RF> parameter for " + source + " " +
                       polarity,
                   kErrorTitle, PromptButtons::Ok, PromptIcon::Warning);
        return false;
    }
    try {
        try {
            params.rampSettling = converted(CLng(asDouble(lens, "RampSettlingTime")));
            params.Lens2RFPhaseMass = asDouble(lens, "DefaultPhaseMass");
            params.Lens2RFDefault = asDouble(lens, "DefaultVoltage");
            params.Lens2RFVoltageRampStartValue = asSingle(lens, "VoltageRampStartValue");
            params.Lens2RFVoltageRampStopValue = asSingle(lens, "VoltageRampStopValue");
            params.Lens2RFVoltageRampStepValue = asSingle(lens, "VoltageRampStepValue");
            std::vector<Lens2RFMassRampParams> ramp;
            for (const pugi::xml_node mass : lens.child("Masses").children("Mass")) {
                const double mz = converted(CDbl(xmlNodeText(mass)));
                if (!inMassRange(mz))
                    continue;
                const auto attribute = [&](const char* name) {
                    const pugi::xml_attribute a = mass.attribute(name);
                    if (!a)
                        throw ReadFailed{};
                    return converted(CDbl(a.value()));
                };
                ramp.push_back({mz, attribute("start"), attribute("stop"), attribute("step")});
            }
            if (ramp.empty())
                throw VbError(9, "Subscript out of range");
            params.rampMasses = std::move(ramp);
        } catch (const ReadFailed&) {
            throw VbError(13, "Type mismatch");
        }
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
        throw;
    }
}
