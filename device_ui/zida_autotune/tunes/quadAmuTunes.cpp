// The quadrupole AMU tune (a coarse ramp of eQuadAMU over two calibrants, a
// recalibration, a fine ramp about the coarse optimum) and the small-molecule
// tune (the eighth calibrant's abundance bisected down with eQuadAMU in its
// low range, then the hexapole DC moved against the polarity; a range that
// cannot bring the calibrant down fails it). Both work with the scintillator
// at 0 and put eQuadAMU back after an error.
#include <optional>

#include "Vemmacor.h"
#include "calibration/autotuneCalibration.h"
#include "classRegistry.h"
#include "detector/detectorGainSupport.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuneTime.h"

using namespace kestrune;

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr uint32_t kPauseBeforeCalibrationMs = 2000;
constexpr int32_t kSmallMoleculeMass = 7; // the eighth calibrant

// eScint read and, when it is not 0, set to 0; its value before.
double zeroScintillator(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                        TraceObj& trace) {
    const double scint = setpointDouble(setpoints, tune, kScint);
    if (scint != 0.0) {
        trace.TR_PRINT("Scint NOT not TTI mode; setting scint=0");
        putSetpoint(setpoints, tune, kScint, Variant(0.0));
    }
    return scint;
}

// When no setting the search tried brought the calibrant to or below the
// target, it answers the value eQuadAMU held before it (as it also does when
// one of its steps tried that very value and found it best), and the tune
// would end as done with the abundance where it started. So on that answer a
// spectrum that carries the value decides, and an abundance above the target
// fails the tune. Any other answer measured at most the target when the
// search tried it; measuring it again would only add its counting noise.
void failUnlessBroughtDown(const ComPtr<_TuneGlobals>& tune, const ComPtr<_SpectrumParser>& parser,
                           double found, double before, double mass, int32_t target, double from,
                           double to) {
    if (found != before)
        return;
    setTuneSetpoint(tune, kQuadAMU, found, true);
    double abundance = 0.0;
    vbCheck(required(parser).GetPeakAttribute(PeakCalculationtype::abund, mass, 2.0, true, true,
                                              &abundance));
    if (abundance <= target)
        return;
    throw VbError(AUTOTUNE_STATUS::ERROR_CheckAbundance_CouldNotReachTargetAbundance,
                  "The abundance of m/z " + num(mass) + " (" + num(abundance) +
                      ") stays above its target of " + num(target) +
                      " with the quadrupole AMU between " + num(from) + " and " + num(to) + ".",
                  "runSmallMoleculeTune");
}

} // namespace

void CTuningAlgorithms::OptimizeQuadAMU(Variant& vAutotuneMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "OptimizeQuadAMU");
    std::optional<double> savedQuadAMU;
    try {
        // Run as a tune of its own it forgets an earlier abort; as a stage of
        // another tune an abort clicked just before still ends it.
        if (host().requestedAutotuneMode() == AUTOTUNE_TYPES::AUTO_OPTIMIZE_QUADAMU)
            vbCheck(required(m_AbortHelper).Reset());
        else
            raiseIfUserAborted();
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        savedQuadAMU = setpointDouble(setpoints, m_TuneGlobals, kQuadAMU);
        const double scint = zeroScintillator(setpoints, m_TuneGlobals, trace);
        Variant largest;
        vbCheck(required(m_TuneGlobals).LargestMassInMassList(vAutotuneMasses, &largest));
        const VbResult<double> second = CDbl(largest);
        if (!second)
            throw second.error();
        const double first = element9(doublesOf(vAutotuneMasses), 0);
        trace.TR_PRINT("Masses: " + num(first) + " and " + num(second.value()));
        Variant pair = doubleArray({first, second.value()});
        Ramp_Parameter(kQuadAMU, pair, Height, 20.0, 100.0f, 200.0f, 10.0f, 200, 0, 1, false);
        tunePause(kPauseBeforeCalibrationMs);
        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateOverTuneRange(calibrator, m_TuneGlobals, 4, vAutotuneMasses, true);
        }
        const double v = setpointByIdx(m_TuneGlobals, kQuadAMU);
        Ramp_Parameter(kQuadAMU, pair, Height, 20.0, static_cast<float>(v - 10.0),
                       static_cast<float>(v + 10.0), 1.0f, 200, 0, 0, false);
        if (scint != 0.0)
            putSetpoint(setpoints, m_TuneGlobals, kScint, Variant(scint));
    } catch (const VbError& e) {
        trace.TR_PRINT("error[" + num(e.number()) + "] in OptimizeQuadAMU(): " + e.description());
        if (savedQuadAMU) {
            try {
                putSetpoint(setpointsOf(m_TOFGlobals), m_TuneGlobals, kQuadAMU,
                            Variant(*savedQuadAMU));
            } catch (const VbError& failed) {
                trace.TR_PRINT(errorLine(failed));
            }
        }
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}

void CTuningAlgorithms::runSmallMoleculeTune(Variant& vAutotuneMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "runSmallMoleculeTune");
    std::optional<double> savedQuadAMU;
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double sign = polaritySign(setpoints, m_TuneGlobals);
        vbCheck(required(m_AbortHelper).Reset());
        savedQuadAMU = setpointDouble(setpoints, m_TuneGlobals, kQuadAMU);
        const double scint = zeroScintillator(setpoints, m_TuneGlobals, trace);
        const double mass = element9(doublesOf(vAutotuneMasses), kSmallMoleculeMass);
        trace.TR_PRINT("Small Molecule QuadAMU Mass: " + num(mass));
        double scale = 0.0;
        vbCheck(required(m_TuneGlobals).GetNumTransScalingFactor(&scale));
        bool longTube = false;
        vbCheck(required(m_TOFGlobals).ThisIsA160cmFlightTube(&longTube));
        const VbResult<int32_t> target =
            CLng(scale * 0.05 *
                 limitValue(m_TuneParamsXML, "RampParams",
                            longTube ? "AbAdj_TargetAb_160cm" : "AbAdj_TargetAb"));
        if (!target)
            throw target.error();
        const double from =
            limitValue(m_TuneParamsXML, "Calibration", "AIC_LowQuadAMUStartValue", true);
        const double to =
            limitValue(m_TuneParamsXML, "Calibration", "AIC_LowQuadAMUStopValue", true);
        double found = 0.0;
        vbCheck(required(m_SpectrumParser)
                    .BinaryAdjustAbundanceDownUsingThisSetpoint(
                        kQuadAMU, mass, target.value(), 2.0, Variant::fromBool(true), from, to,
                        kSetpointSearchValueNotGiven, &found));
        failUnlessBroughtDown(m_TuneGlobals, m_SpectrumParser, found, *savedQuadAMU, mass,
                              target.value(), from, to);
        if (scint != 0.0)
            putSetpoint(setpoints, m_TuneGlobals, kScint, Variant(scint));
        setSetpointByIdx(m_TuneGlobals, kHexDC, setpointByIdx(m_TuneGlobals, kHexDC) - 2.0 * sign);
    } catch (const VbError& e) {
        trace.TR_PRINT("error[" + num(e.number()) +
                       "] in runSmallMoleculeTune(): " + e.description());
        if (savedQuadAMU) {
            try {
                putSetpoint(setpointsOf(m_TOFGlobals), m_TuneGlobals, kQuadAMU,
                            Variant(*savedQuadAMU));
            } catch (const VbError& failed) {
                trace.TR_PRINT(errorLine(failed));
            }
        }
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}
