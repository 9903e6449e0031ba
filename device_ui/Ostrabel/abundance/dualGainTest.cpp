// The dual-gain threshold test of SpectrumParser (see SpectrumParser.h):
// whether the low-mass, the most abundant and the high-mass calibrant peaks
// stay below the abundance at which the high-gain channel saturates.
#include "spectra/SpectrumParser.h"

#include "calibrantSelection.h"
#include "shell/variantArrays.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

// Runs a member's body; a failure is traced with the member's prefix and
// raised again unchanged.
template <class Body>
auto tracingErrors(const TraceObj& trace, const char* member, Body&& body) {
    try {
        return body();
    } catch (const VbError& e) {
        trace.TR_PRINT(std::string(member) + ".Error[" + std::to_string(e.number()) +
                       "]: " + e.description());
        throw;
    }
}

} // namespace

bool SpectrumParser::abundancesAreBelowDualGainThreshold(const Variant& varCalibrantMasses,
                                                         double dMassWindow) {
    TraceObj trace;
    trace.TR_ENTRY(6, "AbundancesAreBelowDualGainThreshold");
    return tracingErrors(trace, "AbundancesAreBelowDualGainThreshold", [&] {
        const double threshold = tuneGlobals_->getMaxAbBeforeSaturationOccurs();
        const SafeArray& masses = arrayIn(varCalibrantMasses);
        const double m0 = elementAsDouble(masses, {0});
        const double m1 =
            elementAsDouble(masses, {FindIndexOfMostAbundantMasses(varCalibrantMasses)});
        const double m2 = elementAsDouble(masses, {upperBoundOf(masses, 1)});
        double heights[3] = {};
        const double chosen[3] = {m0, m1, m2};
        for (int k = 0; k < 3; ++k)
            heights[k] =
                getPeakAttributes(chosen[k], dMassWindow, enumPeakInfoUnits::amu, false).pkHeight;
        const std::string abundances =
            CStr(heights[0]) + ", " + CStr(heights[1]) + ", " + CStr(heights[2]);
        trace.TR_PRINT("Abundances[" + CStr(m0) + ", " + CStr(m1) + ", " + CStr(m2) + "] = [" +
                       abundances + "]");
        trace.TR_PRINT("LowMassAb, MostAbMassAb, HighMassAb = [" + abundances + "]");
        trace.TR_PRINT("MaxAllowableAb = " + CStr(threshold));
        const bool below =
            heights[0] < threshold && heights[1] < threshold && heights[2] < threshold;
        trace.TR_PRINT(below ? "returning TRUE" : "returning FALSE");
        return below;
    });
}

int32_t SpectrumParser::FindIndexOfMostAbundantMasses(const Variant& varCalibrantMasses) {
    TraceObj trace;
    trace.TR_ENTRY(8, "FindIndexOfMostAbundantMasses");
    return tracingErrors(trace, "FindIndexOfMostAbundantMasses", [&] {
        double window = kPeakFindWindowFromPreferences;
        const std::vector<CalibrantPeak> peaks =
            calibrantPeaksInNs(getPeakInfoForCalibrantMasses(Variant(), window));
        const ComPtr<IQvlTskMTCalc> calculator = tunePolarityCalculator();
        const auto flightTime = [&](double mz) {
            double ns = 0.0;
            vbCheck(calculator->ConvertMassToTime(mz, &ns));
            return ns;
        };
        return mostAbundantCalibrantIndex(peaks, doublesOf(arrayIn(varCalibrantMasses)),
                                          flightTime);
    });
}
