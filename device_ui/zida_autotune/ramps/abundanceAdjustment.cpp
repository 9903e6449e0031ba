// The per-ramp abundance adjustment: before a ramp of one calibrant mass on
// a Q-TOF with an ion funnel (or with the override preference), a peak above
// the trigger level is brought down to the target level by bisecting one
// other setpoint, whose value before is kept for the ramp to write back.
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuneTime.h"

using namespace kestrune;

namespace {

constexpr double kMeasureWindow = 2.0;
constexpr double kRemeasureWindow = 5.0;
constexpr double kNoAdjustmentFraction = 0.85;

struct AbundanceLevels {
    double trigger = 0.0;
    double target = 0.0;
};

double rounded(double value) {
    const VbResult<int32_t> whole = CLng(value);
    if (!whole)
        throw whole.error();
    return whole.value();
}

int32_t capillaryIndex(const ComPtr<_TuneGlobals>& tune) {
    int32_t index = 0;
    vbCheck(required(tune).GetSourceSpecificVCapSetpointIndex(&index));
    return index;
}

// The trigger and target of the abundance per 10,000 transients.
AbundanceLevels scaledLevels(const ComPtr<_clsTOFGlobals>& globals,
                             const ComPtr<_TuneGlobals>& tune,
                             const ComPtr<_clsTuneParamsXML>& params) {
    double scale = 0.0;
    vbCheck(required(tune).GetNumTransScalingFactor(&scale));
    bool longTube = false;
    vbCheck(required(globals).ThisIsA160cmFlightTube(&longTube));
    const std::string suffix = longTube ? "_160cm" : "";
    return {rounded(scale * limitValue(params, "RampParams", "AbAdj_TriggerAb" + suffix)),
            rounded(scale * limitValue(params, "RampParams", "AbAdj_TargetAb" + suffix))};
}

// The levels of a capillary-voltage adjustment, from the pulse-height target.
AbundanceLevels capillaryLevels(const ComPtr<IQvlMSSetpoints>& setpoints,
                                const ComPtr<_TuneGlobals>& tune,
                                const ComPtr<_clsTuneParamsXML>& params) {
    int32_t transientsIndex = 0;
    vbCheck(required(tune).GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex));
    const VbResult<int16_t> n = CInt(setpointValue(setpoints, tune, transientsIndex));
    if (!n)
        throw n.error();
    double h = 0.0;
    vbCheck(tune->GetPulseHeightTarget(&h));
    const double p = limitValue(params, "Calibration",
                                "DetectorGainAbundanceAdjust_PercentOfTargetCntsPerIonAbundance");
    return {rounded(p * (h * n.value() * 1.15)), rounded(p * (h * n.value()))};
}

double lastMass(const Variant& masses) {
    const std::vector<double> values = doublesOf(masses);
    if (values.empty())
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    return values.back();
}

double abundanceOf(const ComPtr<_SpectrumParser>& parser, double mz, double window) {
    double abundance = 0.0;
    vbCheck(required(parser).GetPeakAttribute(PeakCalculationtype::abund, mz, window, false, true,
                                              &abundance));
    return abundance;
}

void enableRealTimeProcessing(const ComPtr<_clsTOFGlobals>& globals, bool on) {
    ComPtr<IMSControl> control;
    vbCheck(required(globals).get_IControl(control.put()));
    vbCheck(required(control).put_EnableRTP(on ? -1 : 0));
}

} // namespace

void CTuningAlgorithms::AdjustAbundancesIfNeeded(int32_t PeakFeatureToOptimize,
                                                 Variant& vCalibrantMasses, int32_t& adjustingIndex,
                                                 int32_t rampedIndex) {
    TraceObj trace;
    trace.TR_ENTRY(4, "AdjustAbundancesIfNeeded");
    bool processingOff = false;
    bool saved = false;
    int32_t index = adjustingIndex;
    try {
        const std::string enable =
            preference(m_TunePrefsXML, "Override_EnablePerRampAbAdjForIonFunnel");
        bool qtof = false;
        vbCheck(required(m_TOFGlobals).ThisIsAQTOF(&qtof));
        bool funnel = false;
        if (qtof)
            vbCheck(m_TOFGlobals->ThisInstrumentHasAnIonFunnel(&funnel));
        if (!qtof || !(funnel || enable == "Yes")) {
            trace.TR_PRINT("AbAdj: Not Ion Funnel instrument; Skipping Ab Adj...");
            return;
        }
        enableRealTimeProcessing(m_TOFGlobals, false);
        processingOff = true;
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        Variant adjustList = vCalibrantMasses;
        if (rampedIndex == kQuadAMU) {
            index = kLens2;
        } else if (rampedIndex == kLens2 || rampedIndex == kLens2RFV ||
                   rampedIndex == kLens2RFPhase) {
            index = kHexRF;
        } else if (rampedIndex == kPreAmpOffset) {
            index = capillaryIndex(m_TuneGlobals);
            Variant largest;
            vbCheck(m_TuneGlobals->LargestMassInMassList(vCalibrantMasses, &largest));
            const VbResult<double> mass = CDbl(largest);
            if (!mass)
                throw mass.error();
            adjustList = doubleArray({mass.value()});
        } else {
            const VbResult<int32_t> aic =
                CLng(limitValue(m_TuneParamsXML, "Calibration", "AIC_SetpointToUse"));
            if (!aic)
                throw aic.error();
            index = aic.value();
        }
        adjustingIndex = index;
        const size_t at = static_cast<size_t>(index);
        if (index < 0)
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        const double current = setpointDouble(setpoints, m_TuneGlobals, index);
        element9(m_UnadjustedSetpointValues, at) = current;
        saved = true;
        trace.TR_PRINT("AbAdj: Saving unadjusted setpointvalue[" + num(index) +
                       "] = " + num(current));
        if (index == kQuadAMU && element9(m_SetpointHasAdjustedValue, at)) {
            const double adjusted = element9(m_AdjustedSetpointValues, at);
            trace.TR_PRINT("AbAdj: Applying adjusted setpointvalue[" + num(index) +
                           "] = " + num(adjusted));
            putSetpoint(setpoints, m_TuneGlobals, index, Variant(adjusted));
            WaitForAICSettlingTime();
        }
        bool adjustable = false;
        vbCheck(required(m_TuneGlobals)
                    .ThisIsAnAbundanceAdjustableRamp(PeakFeatureToOptimize, vCalibrantMasses,
                                                     &adjustable));
        if (!adjustable) {
            trace.TR_PRINT("AbAdj: This is not an ab adjustable ramp; Skipping Ab Adj...");
            processingOff = false;
            enableRealTimeProcessing(m_TOFGlobals, true);
            return;
        }
        const AbundanceLevels levels =
            index == capillaryIndex(m_TuneGlobals)
                ? capillaryLevels(setpoints, m_TuneGlobals, m_TuneParamsXML)
                : scaledLevels(m_TOFGlobals, m_TuneGlobals, m_TuneParamsXML);
        const double abundance =
            abundanceOf(m_SpectrumParser, lastMass(vCalibrantMasses), kMeasureWindow);
        trace.TR_PRINT("AbAdj: [Ab, trigger] = [" + num(abundance) + ", " + num(levels.trigger) +
                       "]");
        if (abundance > levels.trigger)
            AdjustAbundancesNowAndApplySPValue(adjustList, rampedIndex, index);
        processingOff = false;
        enableRealTimeProcessing(m_TOFGlobals, true);
    } catch (const VbError& e) {
        if (processingOff) {
            try {
                enableRealTimeProcessing(m_TOFGlobals, true);
            } catch (const VbError& failed) {
                trace.TR_PRINT(errorLine(failed));
            }
        }
        if (rampedIndex != kQuadAMU && saved) {
            try {
                putSetpoint(setpointsOf(m_TOFGlobals), m_TuneGlobals, index,
                            Variant(m_UnadjustedSetpointValues.at(static_cast<size_t>(index))));
            } catch (const VbError& failed) {
                trace.TR_PRINT(errorLine(failed));
            }
        }
        trace.TR_PRINT("AdjustAbundancesIfNeeded.Error[" + num(e.number()) +
                       "]: " + e.description());
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}

void CTuningAlgorithms::AdjustAbundancesNowAndApplySPValue(Variant& vCalibrantMasses,
                                                           int32_t rampedIndex,
                                                           int32_t adjustingIndex) {
    TraceObj trace;
    trace.TR_ENTRY(4, "AdjustAbundancesNowAndApplySPValue");
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double sign = polaritySign(setpoints, m_TuneGlobals);
        AbundanceLevels levels = scaledLevels(m_TOFGlobals, m_TuneGlobals, m_TuneParamsXML);
        writeAutotuneLog("Adjusting abundances before a ramp");
        const bool capillary = adjustingIndex == capillaryIndex(m_TuneGlobals);
        if (capillary)
            levels = capillaryLevels(setpoints, m_TuneGlobals, m_TuneParamsXML);
        const double mz = lastMass(vCalibrantMasses);
        const double abundance = abundanceOf(m_SpectrumParser, mz, kRemeasureWindow);
        if (kNoAdjustmentFraction * levels.trigger >= abundance) {
            trace.TR_PRINT("AbAdj: No clear need to adjust abundance; current value, Ab = [" +
                           num(setpointDouble(setpoints, m_TuneGlobals, adjustingIndex)) + ", " +
                           num(abundance) + "]");
            return;
        }
        bool lowerReduces = true;
        double from = kSetpointSearchValueNotGiven;
        double to = kSetpointSearchValueNotGiven;
        if (adjustingIndex == kLens2) {
            const double l1 = setpointByIdx(m_TuneGlobals, kLens1);
            lowerReduces = false;
            from = l1 - sign;
            to = l1 + 2.0 * sign;
        } else if (adjustingIndex == kQuadAMU && !capillary) {
            from = limitValue(m_TuneParamsXML, "Calibration", "AIC_LowQuadAMUStartValue", true);
            to = limitValue(m_TuneParamsXML, "Calibration", "AIC_LowQuadAMUStopValue", true);
        }
        trace.TR_PRINT("AbAdj: adjusting setpoint[" + num(adjustingIndex) + "] of the ramp of [" +
                       num(rampedIndex) + "] to Ab " + num(levels.target));
        double found = 0.0;
        vbCheck(required(m_SpectrumParser)
                    .BinaryAdjustAbundanceDownUsingThisSetpoint(
                        adjustingIndex, mz, levels.target, kMeasureWindow,
                        Variant::fromBool(lowerReduces), from, to, kSetpointSearchValueNotGiven,
                        &found));
        const double value = setpointDouble(setpoints, m_TuneGlobals, adjustingIndex);
        const size_t at = static_cast<size_t>(adjustingIndex);
        element9(m_AdjustedSetpointValues, at) = value;
        element9(m_SetpointHasAdjustedValue, at) = true;
        trace.TR_PRINT("AbAdj: Saving newly-adjusted setpointvalue[" + num(adjustingIndex) +
                       "] = " + num(value));
    } catch (const VbError& e) {
        trace.TR_PRINT("AdjustAbundancesNowAndApplySPValue.Error[" + num(e.number()) +
                       "]: " + e.description());
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}

void CTuningAlgorithms::WaitForAICSettlingTime() {
    TraceObj trace;
    trace.TR_ENTRY(4, "WaitForAICSettlingTime");
    const VbResult<int32_t> seconds =
        CLng(limitValue(m_TuneParamsXML, "Calibration", "AICSettlingTime_sec"));
    if (!seconds)
        throw seconds.error();
    for (int32_t i = 0; i < seconds.value() * 2; ++i) {
        tunePumpingPause(500);
        raiseIfUserAborted();
    }
}
