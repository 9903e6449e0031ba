// The detector gain's tuning mass: from the largest calibrant mass up its
// isotope pattern, one m/z at a time, while the averaged height lies above
// 80 % of the single-to-double-ion event threshold, refusing a peak below the
// minimum abundance; the averaged height with its widening window; the
// presence test of the full autotune; the shift after a new amplifier
// voltage. Members of CTuningAlgorithms, on the context's thread; every
// measurement takes a new spectrum.
#include "detector/detectorGainSupport.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;

namespace {

constexpr const char* kProcedure = "CalculateMassOffsetToUseForSetDetectorGain";
constexpr double kWalkShareOfThreshold = 0.8;
constexpr double kStartWindow = 0.2;  // m/z
constexpr double kWindowGrowth = 0.1; // m/z a retry
constexpr double kWidestWindow = 5.0; // m/z
constexpr double kNotFound = -1.0;

} // namespace

void CTuningAlgorithms::CalculateMassOffsetToUseForSetDetectorGain(double mass, double& massOffset,
                                                                   double& TargetCountsPerIon) {
    TraceObj trace;
    trace.TR_ENTRY(4, kProcedure);
    try {
        const VbResult<double> enabled =
            CDbl(preference(m_TunePrefsXML, "EnableIsotopicSelectionInSDG"));
        if (!enabled)
            throw enabled.error();
        if (enabled.value() == 0.0) {
            massOffset = 0.0;
            return;
        }
        const double transients = setpointDouble(setpointsOf(m_TOFGlobals), m_TuneGlobals,
                                                 tuneTransientsIndex(m_TuneGlobals));
        const double threshold = TargetCountsPerIon * transients;
        writeAutotuneLog("SingleIonToDoubleIonEventTreshold = " + num(threshold));
        const double walkLevel = kWalkShareOfThreshold * threshold;
        massOffset = 0.0;
        double d = GetValidPeakHeight(mass, Variant(int16_t{3}));
        const double minimum =
            limitValue(m_TuneParamsXML, "RampParams", "MinimumAcceptableAbundance");
        writeAutotuneLog("MinRequiredAbund = " + num(minimum));
        if (d < minimum)
            throw VbError(-1,
                          "Can't find High Mass Tuning cluster.  Please calibrate before running "
                          "Set Detector Gain.",
                          kProcedure);
        writeAutotuneLog("Abundance[" + num(d) + "] > " + num(walkLevel) + "?");
        while (walkLevel < d) {
            massOffset += 1.0;
            d = GetValidPeakHeight(mass + massOffset, Variant(int16_t{3}));
            if (d < minimum)
                throw VbError(-1,
                              "Can't find High Mass Tuning cluster.  Please calibrant before "
                              "running Set Detector Gain.",
                              kProcedure);
            writeAutotuneLog("Abundance[" + num(mass + massOffset) + ", " + num(d) + "] > " +
                             num(walkLevel) + "?");
        }
        writeAutotuneLog("[Mass, Abundance] = [" + num(mass + massOffset) + ", " + num(d) +
                         "] will be used for Detector Gain Tuning");
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

double CTuningAlgorithms::GetValidPeakHeight(double mass, const Variant& numberOfMeasurements) {
    TraceObj trace;
    trace.TR_ENTRY(4, "GetValidPeakHeight");
    try {
        const VbResult<int16_t> n = CInt(numberOfMeasurements);
        if (!n)
            throw n.error();
        double window = kStartWindow;
        double sum = 0.0;
        for (int16_t i = 0; i < n.value(); ++i) {
            double h = peakAbundance(m_SpectrumParser, mass, window);
            writeAutotuneLog("MeasuredIsotopeHeight = " + num(h));
            while (h == kNotFound && window < kWidestWindow) {
                h = peakAbundance(m_SpectrumParser, mass, window);
                writeAutotuneLog("MeasuredIsotopeHeight = " + num(h) +
                                 ", masswindow = " + num(window));
                window += kWindowGrowth;
            }
            sum += h;
        }
        if (window >= kWidestWindow) {
            writeAutotuneLog("Couldn't find mass after expanding peak find mass window to 5.0 m/z");
            throw VbError(-1, "");
        }
        // No measurement asked for: the language's 0 / 0 (overflow).
        if (n.value() == 0)
            throw VbError::fromNumber(kVbErrorOverflow);
        const double result = sum / n.value();
        writeAutotuneLog("Abundance[" + num(mass) + "] = AveragedHeight[" + num(result) + "]");
        return result;
    } catch (const VbError& e) {
        trace.TR_PRINT("GetValidPeakHeight." + errorLine(e));
        throw;
    }
}

bool CTuningAlgorithms::ThisMassIsPresentAtAcceptableAbundance(double& mass, double peakWindow) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ThisMassIsPresentAtAcceptableAbundance");
    try {
        const double minimum =
            limitValue(m_TuneParamsXML, "RampParams", "MinimumAcceptableAbundance");
        return peakAbundance(m_SpectrumParser, mass, peakWindow) > minimum;
    } catch (const VbError& e) {
        trace.TR_PRINT("ThisMassIsPresentAtAcceptableAbundance." + errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::ShiftSelectedIsotopeIfNecessary(double& mass, double& massOffset,
                                                        double& TargetCountsPerIon) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShiftSelectedIsotopeIfNecessary");
    try {
        const double previous = massOffset;
        CalculateMassOffsetToUseForSetDetectorGain(mass, massOffset, TargetCountsPerIon);
        if (massOffset != previous)
            writeAutotuneLog("Shifting Detector Tuning mass from " + num(mass + previous) + " to " +
                             num(mass + massOffset));
    } catch (const VbError& e) {
        trace.TR_PRINT("ShiftSelectedIsotopeIfNecessary." + errorLine(e));
        throw;
    }
}
