// The amplifier voltage by gain coefficients: at each trial voltage the
// preamplifier offset is ramped across the tuning mass, the offsets become
// baseline levels on the baseline line, and the reciprocal slope of
// ln(height) against the level is the gain coefficient; a line of gain
// coefficient against voltage gives the voltage of the pulse-height target.
// Three versions by "DetGainAlgVersion": a fixed scan of 800 to 1000 V (3),
// a bracketing search that keeps the last three points (2), and a scan of
// three voltages about the initial one (any other value).
// Members of CTuningAlgorithms, on the context's thread.
#include <cmath>

#include "detector/detectorGainSupport.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {
// (prefixed: the unity build joins this file with others)

constexpr int32_t gc_kHeight = PeakFeatureToOptimizeEnum::Height;
constexpr double gc_kLnHeightThreshold = 4.6051701859880918; // ln(100)
constexpr int16_t gc_kFixedScanFirst = 800;
constexpr int16_t gc_kFixedScanLast = 1000;
constexpr int16_t gc_kFixedScanStep = 10;

// 16-bit arithmetic as the procedures do it: error 6 outside the range.
int16_t gc_sum16(int32_t a, int32_t b) {
    return toInteger(static_cast<double>(a) + static_cast<double>(b));
}
int16_t gc_product16(int32_t a, int32_t b) {
    return toInteger(static_cast<double>(a) * static_cast<double>(b));
}

} // namespace

double CTuningAlgorithms::CalculateNewAmpVoltageViaComplexStatisticalMagic(
    const BaselineLinearCurveFitData& BaselineLinearCurveFitData,
    const Variant& SetDetGainMassAsSingleElementArray, double& PulseHeightTarget,
    double& initialAmplifierVoltage, double& massOffset, double& mass_window) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalculateNewAmpVoltageViaComplexStatisticalMagic");
    try {
        const bool longTube = longFlightTube(m_TOFGlobals);
        const int32_t amplifier = longTube ? eMCP : ePMT;
        const int16_t s = toInteger(std::fabs(
            limitValue(m_TuneParamsXML, "gainParams", longTube ? "MCP_Step" : "pmt_window")));
        const std::string stepKey = supports4GHz(m_TOFGlobals)
                                        ? (longTube ? "amp_step_160cm" : "amp_step_4GHz")
                                        : "amp_step";
        const int16_t p = toInteger(limitValue(m_TuneParamsXML, "gainParams", stepKey));

        DoRoughCalibration();
        reportStatus(AUTOTUNE_STATUS::DET_SET_PMT_START);
        writeAutotuneLog("initialAmplifierVoltage = " + num(initialAmplifierVoltage));

        const int16_t lo = toInteger(initialAmplifierVoltage - s);
        const int16_t hi = toInteger(s + initialAmplifierVoltage);
        if (s == 0)
            throw VbError(11, "Division by zero");
        int16_t n = toInteger(static_cast<double>(hi - lo) / s);
        const double version = limitValue(m_TuneParamsXML, "gainParams", "DetGainAlgVersion");
        const double tuningMass = element9(doublesOf(SetDetGainMassAsSingleElementArray), 0);

        std::vector<std::vector<double>> gain_array(2);
        const auto measure = [&](int16_t voltage, int16_t q, int16_t rampStop) {
            setTuneSetpoint(m_TuneGlobals, amplifier, voltage, true);
            const int32_t start =
                Calculate_PreAmpOffsetAtWhichBaselineIsZero(BaselineLinearCurveFitData, q);
            const double mass = tuningMass + massOffset;
            double threshold = 0.0;
            return SetDetGain_RampPreAmpOffsetAndGetGainCoefficient(
                mass, BaselineLinearCurveFitData, mass_window, threshold, start,
                static_cast<double>(rampStop) + start, q);
        };
        const auto pointLine = [&](int16_t voltage, double gc) {
            writeAutotuneLog("[AmpVoltage, gain_coefficient] = [" +
                             num(static_cast<int32_t>(voltage)) + ", " + num(gc) + "]");
        };
        const auto store = [&](size_t k, int16_t voltage, double gc) {
            gain_array[0].at(k) = voltage;
            gain_array[1].at(k) = gc;
        };

        if (version == 3.0) {
            massOffset = 0.0;
            n = 20;
            gain_array.assign(2, std::vector<double>(static_cast<size_t>(n) + 1, 0.0));
            size_t k = 0;
            for (int16_t v = gc_kFixedScanFirst; v <= gc_kFixedScanLast;
                 v += gc_kFixedScanStep, ++k) {
                const double gc = measure(v, p, gc_product16(12, p));
                store(k, v, gc);
                pointLine(v, gc);
            }
        } else if (version == 2.0) {
            gain_array.assign(2, std::vector<double>(3, 0.0));
            const int32_t capillary = [&] {
                int32_t index = 0;
                vbCheck(required(m_TuneGlobals).GetSourceSpecificVCapSetpointIndex(&index));
                return index;
            }();
            const auto setpoints = setpointsOf(m_TOFGlobals);
            const Variant savedCapillary = setpointValue(setpoints, m_TuneGlobals, capillary);
            int16_t v = toInteger(initialAmplifierVoltage);
            int16_t numGCsCollected = 0;
            std::string direction;
            bool crossingFound = false;
            const double ampMax = [&] {
                double m = 0.0;
                vbCheck(required(setpoints).SetpointMax(amplifier, &m));
                return m;
            }();
            const int16_t q = gc_product16(3, s);
            while (!crossingFound || numGCsCollected < 3) {
                setTuneSetpoint(m_TuneGlobals, amplifier, v, true);
                const double originalMassOffset = massOffset;
                double mass = tuningMass;
                ShiftSelectedIsotopeIfNecessary(mass, massOffset, PulseHeightTarget);
                if (massOffset != originalMassOffset && numGCsCollected == 2) {
                    writeAutotuneLog("numGCsCollected = 2 and massOffset <> OriginalMassOffset; "
                                     "restoring massOffset used to acquire 2 previous GCs");
                    massOffset = originalMassOffset;
                }
                const int32_t start =
                    Calculate_PreAmpOffsetAtWhichBaselineIsZero(BaselineLinearCurveFitData, q);
                double threshold = 0.0;
                const double gc = SetDetGain_RampPreAmpOffsetAndGetGainCoefficient(
                    tuningMass + massOffset, BaselineLinearCurveFitData, mass_window, threshold,
                    start, static_cast<double>(gc_product16(10, p)) + start, q);
                writeAutotuneLog("Incrementing numGCsCollected");
                numGCsCollected = gc_sum16(numGCsCollected, 1);
                if (numGCsCollected == 1) {
                    writeAutotuneLog(
                        "numGCsCollected = 1; placing this number in first array position");
                    store(0, v, gc);
                } else if (v < gain_array[0][0]) {
                    writeAutotuneLog("Placing this number in first position after shifting other "
                                     "values up by one");
                    ShiftGCsUpByOneElementInTheArray(gain_array);
                    store(0, v, gc);
                } else if (numGCsCollected <= 3) {
                    store(static_cast<size_t>(numGCsCollected - 1), v, gc);
                } else {
                    writeAutotuneLog("array is full; shifting values down by one");
                    ShiftGCsDownByOneElementInTheArray(gain_array);
                    writeAutotuneLog("Placing this number in last position");
                    store(2, v, gc);
                }
                for (int k = 0; k < 3; ++k) {
                    const std::string at = num(k) + ") = ";
                    writeAutotuneLog("gain_array(0, " + at + num(gain_array[0][k]));
                    writeAutotuneLog("gain_array(1, " + at + num(gain_array[1][k]));
                }
                pointLine(v, gc);
                if (gc > PulseHeightTarget) {
                    crossingFound = crossingFound || direction == "TooLow";
                    v = crossingFound && numGCsCollected == 2 ? gc_sum16(v, s) : gc_sum16(v, -s);
                    direction = "TooHigh";
                } else if (gc < PulseHeightTarget) {
                    crossingFound = crossingFound || direction == "TooHigh";
                    v = crossingFound && numGCsCollected == 2 ? gc_sum16(v, -s) : gc_sum16(v, s);
                    direction = "TooLow";
                } else {
                    // The target itself is the crossing; the next point lies a
                    // step above, so that no voltage is measured twice.
                    crossingFound = true;
                    v = gc_sum16(v, s);
                }
                if (v > ampMax)
                    throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_FindGain_Error,
                                  "Amplifer Voltage exceeded setpoint maximum.  This likely means "
                                  "the detector needs to be replaced.");
            }
            putSetpoint(setpoints, m_TuneGlobals, capillary, savedCapillary);
        } else {
            gain_array.assign(
                2, std::vector<double>(static_cast<size_t>(std::max<int16_t>(n, 0)) + 1, 0.0));
            size_t k = 0;
            for (int32_t v = lo; v <= hi && k < gain_array[0].size(); v += s, ++k) {
                const int16_t voltage = toInteger(v);
                const double gc = measure(voltage, p, gc_product16(10, p));
                store(k, voltage, gc);
                pointLine(voltage, gc);
            }
        }
        LinearCurveFitResult GainVoltageFitData;
        double fitThreshold = 0.0;
        return SetDetGain_GetPMTCorrespondingToTargetGainCoefficient(
            GainVoltageFitData, PulseHeightTarget, fitThreshold, n, gain_array);
    } catch (const VbError& e) {
        writeAutotuneLog("CalculateNewAmpVoltageViaComplexStatisticalMagic " + errorLine(e));
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

double CTuningAlgorithms::SetDetGain_RampPreAmpOffsetAndGetGainCoefficient(
    double mass, const BaselineLinearCurveFitData& BaselineLinearCurveFitData, double mass_window,
    double& lnHeightThreshold, double RampStartDAC, double RampStopDAC, int16_t stepSize) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDetGain_RampPreAmpOffsetAndGetGainCoefficient");
    try {
        module().g_lastRampStatus = 0;
        Variant masses = doubleArray({mass});
        Ramp_Parameter(ePreAmpOffset, masses, gc_kHeight, mass_window,
                       static_cast<float>(RampStartDAC), static_cast<float>(RampStopDAC),
                       static_cast<float>(stepSize), 1, 0, 1, false);
        RampPointTable table = m_RampDataArray;
        if (table.size() < 2 || table[0].size() != table[1].size())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        for (size_t i = 0; i < table[0].size(); ++i) {
            table[0][i] = table[0][i] * BaselineLinearCurveFitData.slope +
                          BaselineLinearCurveFitData.intercept;
            table[1][i] = table[1][i] > 0.0 ? std::log(table[1][i]) : 0.0;
        }
        lnHeightThreshold = gc_kLnHeightThreshold;
        LinearCurveFitResult fit;
        SetDetGain_DoLinearCurveFit(
            table, fit, toInteger(static_cast<double>(table[0].size()) - 1.0), lnHeightThreshold);
        if (fit.slope == 0.0)
            throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_GainDeterimination_SlopeIsZero,
                          "Gain determination: slope is zero");
        return 1.0 / fit.slope;
    } catch (const VbError& e) {
        const int32_t status = module().g_lastRampStatus;
        if (status == 1 || status == 2)
            throw VbError(AUTOTUNE_STATUS::AUTOTUNE_ABORTED,
                          "Failed while getting gain coefficient", "SetDetGain_GetGainCoefficient");
        const std::string line =
            "Error[" + num(e.number()) + "] in SDG_RampPAOAndGetGC(): " + e.description();
        writeAutotuneLog(line);
        trace.TR_PRINT(line);
        throw;
    }
}

double CTuningAlgorithms::SetDetGain_GetPMTCorrespondingToTargetGainCoefficient(
    LinearCurveFitResult& GainVoltageFitData, double PulseHeightTarget, double& fitThreshold,
    int16_t lastPointIndex, std::vector<std::vector<double>> gain_array) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDetGain_GetPMTCorrespondingToTargetGainCoefficient");
    try {
        fitThreshold = 0.0;
        SetDetGain_DoLinearCurveFit(gain_array, GainVoltageFitData, lastPointIndex, fitThreshold);
        if (GainVoltageFitData.slope == 0.0)
            throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_SlopeOfRampIsZero,
                          "Slope of PMT ramp is 0.0");
        const double result = toInteger((PulseHeightTarget - GainVoltageFitData.intercept) /
                                        GainVoltageFitData.slope);
        writeAutotuneLog("PMTCorrespondingToTargetGainCoefficient = " + num(result));
        return result;
    } catch (const VbError& e) {
        writeAutotuneLog("SetDetGain_GetPMTCorrespondingToTargetGainCoefficient " + errorLine(e));
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::ShiftGCsUpByOneElementInTheArray(
    std::vector<std::vector<double>>& gain_array) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShiftGCsUpByOneElementInTheArray");
    try {
        for (size_t k = 2; k >= 1; --k)
            for (int row = 0; row < 2; ++row)
                element9(gain_array.at(row), k) = element9(gain_array.at(row), k - 1);
    } catch (const VbError& e) {
        trace.TR_PRINT("ShiftGCsUpByOneElementInTheArray." + errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::ShiftGCsDownByOneElementInTheArray(
    std::vector<std::vector<double>>& gain_array) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShiftGCsDownByOneElementInTheArray");
    try {
        for (size_t k = 0; k <= 1; ++k)
            for (int row = 0; row < 2; ++row)
                element9(gain_array.at(row), k) = element9(gain_array.at(row), k + 1);
    } catch (const VbError& e) {
        trace.TR_PRINT("ShiftGCsDownByOneElementInTheArray." + errorLine(e));
        throw;
    }
}
