// Peak finding and DAC conversions of the quad tune module (see QuadTune.h):
// the tallest peak of a finished profile through the framework's profile
// peak finder, m/z corrections as quadrupole DAC counts, and the box that
// shows a calibration's result with its deviations.
#include "QuadTune.h"

#include "quadTuneSupport.h"

#include <algorithm>

#include "ProfilePeakFinder.h"
#include "prompt.h"
#include "trace.h"
#include "vbcompat.h"

namespace {

constexpr double kDacFullScale = 3276.0;

bool isQuad4k(_TuneGlobals& tuneGlobals) {
    int32_t type = 0;
    vbCheck(tuneGlobals.QuadType(&type));
    return type == enumQuadType::MaxMass4k;
}

} // namespace

ProfilePeak QuadTune::FindBasePeakAnnotations(const std::vector<float>& profileMasses,
                                              const std::vector<int32_t>& profileIntensities,
                                              double stepActual) {
    TraceObj trace;
    trace.TR_ENTRY(9, "FindBasePeakAnnotations");
    ProfilePeak result;
    try {
        ComPtr<IProfilePeakFinder> finder;
        if (FAILED(createInstance(CLSID_ProfilePeakFinder, finder)) || !finder)
            throw VbError(429, "ActiveX component can't create object");
        if (profileMasses.empty())
            throw VbError(9, "Subscript out of range");
        SafeArray abundances =
            SafeArray::vector(VT_I4, static_cast<uint32_t>(profileIntensities.size()));
        std::copy(profileIntensities.begin(), profileIntensities.end(),
                  abundances.data<int32_t>().begin());
        ComPtr<IQvlTskPeakList> peaks;
        vbCheck(finder->FindPeaks(&abundances, static_cast<double>(profileMasses[0]), stepActual,
                                  Variant(static_cast<int16_t>(kProfilePeakFindStandard)),
                                  peaks.put()));
        if (!peaks) {
            trace.TR_PRINT("PeakList is null!");
            return result;
        }
        int32_t count = 0;
        vbCheck(peaks->get_PeakCount(&count));
        trace.TR_PRINT(" - numPeaks: " + std::to_string(count));
        int32_t best = 0;
        for (int32_t i = 0; i < count; ++i) {
            PeakAttribs peak{};
            vbCheck(peaks->GetPeakAttributeInfo(i, true, &peak));
            if (peak.pkHeight > best) {
                const VbResult<int32_t> rounded = CLng(peak.pkHeight);
                if (!rounded)
                    throw rounded.error();
                best = rounded.value();
                result.abundance = best;
                result.center = peak.pkCenter;
                result.width = static_cast<float>(peak.pkFWHM);
            }
        }
        return result;
    } catch (const VbError& error) {
        trace.TR_PRINT("ERROR! in FindPeaks... " + error.description());
        throw VbError(error.number(), error.description(), "Quad Tune");
    }
}

double QuadTune::ConvertAMUGainToDAC(double amu) {
    const double range = isQuad4k(tuneGlobals()) ? 4000.0 : 8000.0;
    return kDacFullScale / range * 20.0 * amu * params_.GainCorrectionFactor;
}

double QuadTune::ConvertAMUOffsetToDAC(double amu) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ConvertAMUOffsetToDAC");
    const bool quad4k = isQuad4k(tuneGlobals());
    const double range = quad4k ? 4000.0 : 8000.0;
    const double multiplier = quad4k ? 500.0 : 250.0;
    return kDacFullScale / range * multiplier * amu * 0.5 * params_.OffsetCorrectionFactor;
}

void QuadTune::ShowQuadCalDeltas(const QuadCalResult& r, const std::string& title) {
    const auto n = [](double value) { return quadNumberText(value); };
    const std::string text =
        "mz1 (delta): \t" + n(r.ActualMz1) + " (" + n(r.ActualMz1 - r.TargetMz1) + ")" +
        kQuadLineBreak + "mz1 PW (delta): \t" + n(r.Width1) + " (" + n(r.Width1 - r.TargetWidth) +
        ")" + kQuadLineBreak + "mz2 (delta): \t" + n(r.ActualMz2) + " (" +
        n(r.ActualMz2 - r.TargetMz2) + ")" + kQuadLineBreak + "mz2 PW (delta): \t" + n(r.Width2) +
        " (" + n(r.Width2 - r.TargetWidth) + ")" + kQuadLineBreak + "Width Gain: \t" +
        std::to_string(r.WidthGain) + kQuadLineBreak + "Width Offset: \t" +
        std::to_string(r.WidthOffset) + kQuadLineBreak + "Mass Gain: \t" +
        std::to_string(r.MassGain) + kQuadLineBreak + "Mass Offset: \t" +
        std::to_string(r.MassOffset);
    showPrompt(text, title, PromptButtons::OkCancel);
}
