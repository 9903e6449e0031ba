// The preamplifier offset once the amplifier voltage is settled: in the
// calibration state (2 GHz, no peak picking, high-gain channel) the baseline
// line is measured again and the offset placed where the baseline per
// transient equals PulseHeightTarget x ln|BaselineCutoff|, or, with
// "SpecialDetectorTuningMethod" 2, moved until an isotope ratio meets its
// target; on "4Ghz" configurations the dual-gain channel tune follows. The
// calibration state is written back on success and on failure.
// Members of CTuningAlgorithms, on the context's thread; the ready waits
// block it.
#include <cmath>
#include <optional>

#include "detector/detectorGainSupport.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {
// (prefixed: the unity build joins this file with others)

constexpr int16_t pao_kSamplingRate2GHz = 2;
constexpr int16_t pao_kHighGain = 1;
constexpr int16_t pao_kDualGainDisabled = 0;
constexpr uint32_t pao_kFirstReadyPauseMs = 3000;
constexpr double pao_kRatioWindow = 0.35;

} // namespace

void CTuningAlgorithms::CalculateAndSetPAOValues(
    Variant& vCalibrantMasses, BaselineLinearCurveFitData& BaselineLinearCurveFitData,
    double& PulseHeightTarget, double& BaselineCutoff, Variant& SetDetGainMassAsSingleElementArray,
    double& initialAmplifierVoltage, double& mass_window) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalculateAndSetPAOValues");
    const auto setpoints = setpointsOf(m_TOFGlobals);
    MeasurementSettings saved;
    try {
        const VbResult<int32_t> rate = CLng(setpointValue(setpoints, m_TuneGlobals, eBinWidth));
        if (!rate)
            throw rate.error();
        const VbResult<bool> picking = CBool(setpointValue(setpoints, m_TuneGlobals, ePeakPicking));
        if (!picking)
            throw picking.error();
        const VbResult<int32_t> channel =
            CLng(setpointValue(setpoints, m_TuneGlobals, eGainChannelSelect));
        if (!channel)
            throw channel.error();
        saved.binWidth = Variant(static_cast<int16_t>(rate.value()));
        saved.peakPicking = Variant::fromBool(picking.value());
        saved.gainChannel = Variant(static_cast<int16_t>(channel.value()));

        putSetpoint(setpoints, m_TuneGlobals, ePeakPicking, Variant::fromBool(false));
        putSetpoint(setpoints, m_TuneGlobals, eBinWidth, Variant(pao_kSamplingRate2GHz));
        putSetpoint(setpoints, m_TuneGlobals, eGainChannelSelect, Variant(pao_kHighGain));
        WaitForInstrumentReady(pao_kFirstReadyPauseMs);
        const std::vector<double> masses = doublesOf(vCalibrantMasses);
        if (masses.empty())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        CalculateBaselineLinearCurveFitData(masses.back(), BaselineLinearCurveFitData);
        CalcAndSetPAOValueForCurrentInstrumentState(
            BaselineLinearCurveFitData, PulseHeightTarget, BaselineCutoff,
            SetDetGainMassAsSingleElementArray, initialAmplifierVoltage, vCalibrantMasses,
            mass_window);
        putSetpoint(setpoints, m_TuneGlobals, eBinWidth, *saved.binWidth);
        putSetpoint(setpoints, m_TuneGlobals, ePeakPicking, *saved.peakPicking);
        putSetpoint(setpoints, m_TuneGlobals, eGainChannelSelect, *saved.gainChannel);
        WaitForInstrumentReady(pao_kFirstReadyPauseMs);
    } catch (const VbError& e) {
        writeAutotuneLog("CalculateAndSetPAOValues " + errorLine(e));
        trace.TR_PRINT(errorLine(e));
        saved.restore(setpoints, m_TuneGlobals);
        throw;
    }
}

void CTuningAlgorithms::CalcAndSetPAOValueForCurrentInstrumentState(
    BaselineLinearCurveFitData& BaselineLinearCurveFitData, double& PulseHeightTarget,
    double& BaselineCutoff, Variant& SetDetGainMassAsSingleElementArray,
    double& initialAmplifierVoltage, Variant& vCalibrantMasses, double& mass_window) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalcAndSetPAOValueForCurrentInstrumentState");
    try {
        const auto setpoints = setpointsOf(m_TOFGlobals);
        const int16_t transients =
            toInteger(tuneSetpoint(m_TuneGlobals, tuneTransientsIndex(m_TuneGlobals)));
        const double v =
            CalculateNewPAOValue(BaselineLinearCurveFitData, PulseHeightTarget, BaselineCutoff);
        trace.TR_PRINT("new preamp offset = " + num(v));
        setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, v, true);
        if (supports4GHz(m_TOFGlobals)) {
            writeAutotuneLog("This is tarnix4");
            const VbResult<int32_t> rate = CLng(setpointValue(setpoints, m_TuneGlobals, eBinWidth));
            if (!rate)
                throw rate.error();
            const VbResult<int32_t> channel =
                CLng(setpointValue(setpoints, m_TuneGlobals, eGainChannelSelect));
            if (!channel)
                throw channel.error();
            if (rate.value() == pao_kSamplingRate2GHz && channel.value() != pao_kDualGainDisabled) {
                writeAutotuneLog("Tuning Low Gain");
                runDualGainParamTune(SetDetGainMassAsSingleElementArray, transients,
                                     initialAmplifierVoltage, PulseHeightTarget, BaselineCutoff,
                                     vCalibrantMasses, mass_window);
            }
        }
    } catch (const VbError& e) {
        writeAutotuneLog("SetDetGain_RampPreAmpOffsetAndGetGainCoefficient " + errorLine(e));
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

double CTuningAlgorithms::CalculateNewPAOValue(
    const BaselineLinearCurveFitData& BaselineLinearCurveFitData, double PulseHeightTarget,
    double BaselineCutoff) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalculateNewPAOValue");
    try {
        if (limitValue(m_TuneParamsXML, "gainParams", "SpecialDetectorTuningMethod") == 2.0)
            return GetPAOBasedOnIsotopicRatios();
        if (BaselineCutoff == 0.0)
            throw VbError(5, "Invalid procedure call or argument");
        const double ln = std::log(std::fabs(BaselineCutoff));
        const double t = PulseHeightTarget * ln;
        writeAutotuneLog("new_offset = PulseHeightTarget * Log(Abs(BaselineCutoff[" +
                         num(BaselineCutoff) + "])) = " + num(PulseHeightTarget) + " * " + num(ln) +
                         " = " + num(t));
        if (BaselineLinearCurveFitData.slope == 0.0)
            throw VbError(11, "Division by zero");
        const double r = std::floor((t - BaselineLinearCurveFitData.intercept) /
                                    BaselineLinearCurveFitData.slope);
        writeAutotuneLog("new_offset = Int((new_offset - BaselineLinearCurveFitData.intercept) / "
                         "BaselineLinearCurveFitData.slope) = (" +
                         num(t) + " - " + num(BaselineLinearCurveFitData.intercept) + ") / " +
                         num(BaselineLinearCurveFitData.slope) + " = " + num(r));
        return r;
    } catch (const VbError& e) {
        writeAutotuneLog("SetDetGain_RampPreAmpOffsetAndGetGainCoefficient " + errorLine(e));
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

int32_t CTuningAlgorithms::GetPAOBasedOnIsotopicRatios() {
    TraceObj trace;
    trace.TR_ENTRY(4, "GetPAOBasedOnIsotopicRatios");
    try {
        const auto limit = [&](const char* key) {
            return limitValue(m_TuneParamsXML, "gainParams", key);
        };
        const double numeratorMass = limit("IR_NumeratorMass");
        const double denominatorMass = limit("IR_DenominatorMass");
        const double theoretical = limit("IR_TheoreticalRatio");
        const double target = limit("IR_TargetPercentOfTheoretical");
        const double fine = limit("AdjustmentStepSize");
        double step = limit("amp_step_4GHz");
        const auto setpoints = setpointsOf(m_TOFGlobals);
        double lowest = 0.0, highest = 0.0;
        vbCheck(required(setpoints).SetpointMin(ePreAmpOffset, &lowest));
        vbCheck(required(setpoints).SetpointMax(ePreAmpOffset, &highest));
        double v = tuneSetpoint(m_TuneGlobals, ePreAmpOffset);
        writeAutotuneLog("Starting PAO value[" + num(v) + "]");
        std::string state = "neither";
        for (;;) {
            const double numerator =
                peakAbundance(m_SpectrumParser, numeratorMass, pao_kRatioWindow);
            const double denominator =
                peakAbundance(m_SpectrumParser, denominatorMass, pao_kRatioWindow);
            if (denominator == 0.0 || theoretical == 0.0)
                throw VbError(11, "Division by zero");
            const double p = numerator / denominator / theoretical;
            if (p > target) {
                if (state == "TooLow") {
                    if (!(step > fine))
                        break;
                    step = fine;
                }
                v += step;
                writeAutotuneLog("ActualPercentOfTheoretical[" + num(p) +
                                 "] > TargetPercentOfTheoretical[" + num(target) +
                                 "]; Adjusting PAO up from " + num(v - step) + " to " + num(v));
                state = "TooHigh";
            } else if (p < target) {
                if (state == "TooHigh") {
                    if (!(step > fine))
                        break;
                    step = fine;
                }
                v -= step;
                writeAutotuneLog("ActualPercentOfTheoretical[" + num(p) +
                                 "] < TargetPercentOfTheoretical[" + num(target) +
                                 "; Adjusting PAO down from " + num(v + step) + " to " + num(v));
                state = "TooLow";
            }
            if (v < lowest || v > highest)
                throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_FindGain_Error,
                              "PreAmpOffset left its range in the isotope-ratio search",
                              "GetPAOBasedOnIsotopicRatios");
            setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, v, true);
        }
        writeAutotuneLog("Final PAO value = " + num(v));
        return toLong(tuneSetpoint(m_TuneGlobals, ePreAmpOffset));
    } catch (const VbError& e) {
        trace.TR_PRINT("GetPAOBasedOnIsotopicRatios." + errorLine(e));
        throw;
    }
}
