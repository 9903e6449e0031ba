// The baseline line against the preamplifier offset, measured with the ion
// beam off: the supply switch that brackets every baseline ramp, the ramp
// with the zero points dropped and the fit, the least-squares line, the
// zero-baseline offset on the step grid and the offset placed below it, the
// coarse ramps that narrow a baseline ramp's limits, and the full autotune's
// search for the high-gain offset at which the baseline crosses zero.
// Members of CTuningAlgorithms, on the context's thread; the ramps go
// through Ramp_Parameter and leave their points in m_RampDataArray.
#include <cmath>

#include "detector/detectorGainSupport.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {

constexpr int32_t kBaseLine = PeakFeatureToOptimizeEnum::baseLine;
constexpr double kSupplyOffValue = 100.0;   // V, also the level below which the saved value renews
constexpr double kOctopoleRfOffValue = 0.0; // the octopole RF as the switched element
constexpr double kCalibrationWindow = 10.0; // amu
constexpr double kFitThreshold = 1.0;       // counts per transient
constexpr double kCoarseWindow = 0.6;       // amu, 4 GHz limit search
constexpr float kCoarseStepFactor = 4.0f;
constexpr float kZeroSearchStep = 50.0f; // DAC counts
constexpr double kZeroSearchLevel = 50.0;
constexpr double kNoFit = -999.0;
constexpr double kStartThreshold = 30'000.0;
constexpr double kStartThresholdApci = 200'000.0;
constexpr double kStopThreshold = 50.0;
constexpr double kStepNotGiven = -999.0;
constexpr double kZeroOffsetMass = 1000.0;
constexpr double kZeroOffsetWindow = 10.0;
constexpr double kZeroOffsetFitLevel = 500.0;
constexpr int32_t kZeroOffsetGrid = 25;
constexpr int32_t kApciSource = 7;
constexpr int32_t kAppiSource = 8;

std::string fromTheTop(int32_t number, const std::string& description) {
    return "Error[" + num(number) + "]: " + description;
}

// The next multiple of `step` above `value` after truncation toward zero.
int32_t onStepGrid(int32_t value, int32_t step) {
    if (step == 0)
        throw VbError(11, "Division by zero");
    return static_cast<int32_t>((static_cast<int64_t>(value) / step) * step + step);
}

} // namespace

void CTuningAlgorithms::ToggleAmplifierSystem(bool bSwitchOff) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ToggleAmplifierSystem");
    try {
        const std::string verb = bSwitchOff ? "Shutting off " : "Turning back on ";
        const bool longTube = longFlightTube(m_TOFGlobals);
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const auto element = [&] {
            const VbResult<double> value =
                CDbl(preference(m_TunePrefsXML, "ElementToUseToKillIonBeamForSDG"));
            if (!value)
                throw value.error();
            return value.value();
        };
        std::string name;
        std::string line;
        if (longTube) {
            const int32_t index = toLong(element());
            name = nameOfSetpoint(setpoints, index);
            line = verb + " " + labelOfSetpoint(setpoints, index) + " for SetDetGain baseline ramp";
        } else if (limitValue(m_TuneParamsXML, "gainParams", "AmpComponentToToggle") == 1.0) {
            name = nameOfSetpoint(setpoints, eMCP);
            line = verb + "MCP for SetDetGain baseline ramp";
        } else {
            name = nameOfSetpoint(setpoints, ePMT);
            line = verb + "PMT for SetDetGain baseline ramp";
        }
        trace.TR_PRINT(line);
        writeAutotuneLog(line);
        if (m_SavedAmplifierValue < kSupplyOffValue)
            m_SavedAmplifierValue = tuneSetpointByName(m_TuneGlobals, name);
        const double offValue = longTube && element() == static_cast<double>(eOpolPeak)
                                    ? kOctopoleRfOffValue
                                    : kSupplyOffValue;
        double value = 0.0;
        if (bSwitchOff) {
            value = offValue;
            m_SavedAmplifierValue = tuneSetpointByName(m_TuneGlobals, name);
        } else {
            value = m_SavedAmplifierValue;
            m_SavedAmplifierValue = offValue;
        }
        if (bSwitchOff || value != m_SavedAmplifierValue)
            setTuneSetpointByName(m_TuneGlobals, name, value, true);
    } catch (const VbError& e) {
        trace.TR_PRINT("ToggleAmplifierSystem." + errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::CalculateBaselineLinearCurveFitData(double mass,
                                                            BaselineLinearCurveFitData& fit) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalculateBaselineLinearCurveFitData");
    try {
        const double transients = toInteger(setpointDouble(setpointsOf(m_TOFGlobals), m_TuneGlobals,
                                                           tuneTransientsIndex(m_TuneGlobals)));
        ToggleAmplifierSystem(true);
        double start = 0.0;
        double stop = 0.0;
        double step = 0.0;
        vbCheck(required(m_TuneGlobals).GetPreAmpOffsetRampStart(false, &start));
        vbCheck(m_TuneGlobals->GetPreAmpOffsetRampStop(false, &stop));
        vbCheck(m_TuneGlobals->GetPreAmpOffsetRampStep(&step));
        float rampStep = static_cast<float>(step);
        if (supports4GHz(m_TOFGlobals) && !longFlightTube(m_TOFGlobals)) {
            rampStep *= kCoarseStepFactor;
            SetDetGain_FindBaselineRampStartAndStop(mass, kCoarseWindow, kBaseLine, start, stop,
                                                    rampStep, false);
            rampStep /= kCoarseStepFactor;
        }
        SetDetGain_CalibrateBaseline(start, stop, fit, mass, transients, rampStep);
        ToggleAmplifierSystem(false);
    } catch (const VbError& e) {
        writeAutotuneLog("SetDetGain_RampPreAmpOffsetAndGetGainCoefficient " + errorLine(e));
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

namespace {

// The ramped setpoint of a baseline ramp: the low-gain offset on a 4 GHz
// configuration whose gain channel reads LowGain, else the high-gain one.
int32_t baselineRampIndex(const ComPtr<_clsTOFGlobals>& globals, const ComPtr<_TuneGlobals>& tune,
                          std::string* name) {
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(globals);
    int32_t index = ePreAmpOffset;
    if (supports4GHz(globals) && setpointDouble(setpoints, tune, eGainChannelSelect) ==
                                     static_cast<double>(GainChannelSelectSetpointIndexes::LowGain))
        index = eLowGainPreAmpOffSetValue;
    const std::string n = nameOfSetpoint(setpoints, index);
    if (name)
        *name = n;
    return indexOfSetpoint(setpoints, n);
}

} // namespace

void CTuningAlgorithms::SetDetGain_CalibrateBaseline(double rampStart, double rampStop,
                                                     BaselineLinearCurveFitData& fit, double mass,
                                                     double numTransients, float rampStep) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDetGain_CalibrateBaseline");
    try {
        const int32_t index = baselineRampIndex(m_TOFGlobals, m_TuneGlobals, nullptr);
        Variant masses = doubleArray({mass});
        Ramp_Parameter(index, masses, kBaseLine, kCalibrationWindow, static_cast<float>(rampStart),
                       static_cast<float>(rampStop), rampStep, 0, 0, 1, true);
        if (module().g_lastRampStatus != 0)
            throw VbError(module().g_lastRampStatus, "calibrate baseline/");
        RampPointTable table = m_RampDataArray;
        if (table.size() < 2 || table[0].size() != table[1].size())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        int32_t n = static_cast<int32_t>(table[1].size()) - 1;
        for (int32_t i = 0; i <= n; ++i) {
            double& y = table[1][static_cast<size_t>(i)];
            if (y == 0.0) {
                writeAutotuneLog("CalibrateBaseline::Removing Zero points: npts " + num(n) +
                                 " -> " + num(i - 1));
                n = i - 1;
                break;
            }
            y /= numTransients;
            writeAutotuneLog("CalibrateBaseline Zoomed-in Ramp: (x,y) = (" +
                             num(table[0][static_cast<size_t>(i)]) + ", " + num(y) + ")");
        }
        LinearCurveFitResult result;
        SetDetGain_DoLinearCurveFit(table, result, toInteger(n), kFitThreshold);
        writeAutotuneLog("CalibrateBaseline Zoomed-in Ramp: slope = " + num(result.slope) +
                         "; intercept = " + num(result.intercept));
        fit.slope = result.slope;
        fit.intercept = result.intercept;
    } catch (const VbError& e) {
        writeAutotuneLog("SetDetGain_CalibrateBaseline " + errorLine(e));
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::SetDetGain_DoLinearCurveFit(const RampPointTable& table,
                                                    LinearCurveFitResult& result, int16_t lastIndex,
                                                    double threshold) {
    if (lastIndex >= 0 && (table.size() < 2 || table[0].size() <= static_cast<size_t>(lastIndex) ||
                           table[1].size() <= static_cast<size_t>(lastIndex)))
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    double m = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (int32_t i = 0; i <= lastIndex; ++i) {
        const double x = table[0][static_cast<size_t>(i)];
        const double y = table[1][static_cast<size_t>(i)];
        writeAutotuneLog("LinearFit raw data: (x,y) = (" + num(x) + ", " + num(y) + ")");
        if (y > threshold) {
            m += 1.0;
            sx += x;
            sy += y;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
    }
    if (m <= 1.0) {
        result.slope = 0.0;
        result.intercept = sx;
        result.rSquared = kNoFit;
        return;
    }
    const double slopeDivisor = m * sxx - sx * sx;
    if (slopeDivisor == 0.0)
        throw VbError(11, "Division by zero");
    result.slope = (m * sxy - sx * sy) / slopeDivisor;
    result.intercept = (sy - result.slope * sx) / m;
    const double rDivisor = syy - sy * sy / m;
    if (rDivisor == 0.0)
        throw VbError(11, "Division by zero");
    result.rSquared = (result.intercept * sy + result.slope * sxy - sy * sy / m) / rDivisor;
}

int32_t CTuningAlgorithms::Calculate_PreAmpOffsetAtWhichBaselineIsZero(
    const BaselineLinearCurveFitData& fit, int16_t step) {
    TraceObj trace;
    trace.TR_ENTRY(4, "Calculate_PreAmpOffsetAtWhichBaselineIsZero");
    try {
        if (fit.slope == 0.0)
            throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_BaselineDetermination_SlopeIsZero,
                          "Baseline determination: slope is zero");
        const int32_t zero = toLong(-fit.intercept / fit.slope);
        trace.TR_PRINT("PreAmpOffset at which the baseline is zero = " + num(zero));
        const int32_t onGrid = onStepGrid(zero, step);
        trace.TR_PRINT("on the step grid of " + num(static_cast<int32_t>(step)) + ": " +
                       num(onGrid));
        return onGrid;
    } catch (const VbError& e) {
        trace.TR_PRINT("Calculate_PreAmpOffsetAtWhichBaselineIsZero." + errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::RaiseBaselineForSetDetGainByThisPreAmpOffsetDelta(
    const BaselineLinearCurveFitData& fit, int32_t delta, int32_t step) {
    TraceObj trace;
    trace.TR_ENTRY(4, "RaiseBaselineForSetDetGainByThisPreAmpOffsetDelta");
    try {
        const int32_t zero =
            Calculate_PreAmpOffsetAtWhichBaselineIsZero(fit, toInteger(static_cast<double>(step)));
        const int32_t value = static_cast<int32_t>(static_cast<int64_t>(zero) - delta);
        const std::string line = "Setting AmpOffset at " + num(value);
        writeAutotuneLog(line);
        trace.TR_PRINT(line);
        setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, value, false);
    } catch (const VbError& e) {
        trace.TR_PRINT("RaiseBaselineForSetDetGainByThisPreAmpOffsetDelta." + errorLine(e));
        throw;
    }
}

double CTuningAlgorithms::SetDetGain_GetPAOWhereBaselineIsZero(double rampStart, double rampStop,
                                                               BaselineLinearCurveFitData&,
                                                               double mass, double numTransients) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDetGain_GetPAOWhereBaselineIsZero");
    try {
        const int32_t index = baselineRampIndex(m_TOFGlobals, m_TuneGlobals, nullptr);
        Variant masses = doubleArray({mass});
        Ramp_Parameter(index, masses, kBaseLine, kCalibrationWindow, static_cast<float>(rampStart),
                       static_cast<float>(rampStop), kZeroSearchStep, 0, 0, 1, true);
        if (module().g_lastRampStatus != 0)
            throw VbError(module().g_lastRampStatus, "calibrate baseline/");
        RampPointTable table = m_RampDataArray;
        if (table.size() < 2 || table[0].size() != table[1].size() || table[0].empty())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        const size_t n = table[1].size() - 1;
        for (size_t i = 0; i <= n; ++i) {
            table[1][i] /= numTransients;
            writeAutotuneLog("CalibrateBaseline Zoomed-in Ramp: (x,y) = (" + num(table[0][i]) +
                             ", " + num(table[1][i]) + ")");
        }
        double result = table[0][0];
        for (size_t i = 0; table[1][i] > kZeroSearchLevel && i < n; ++i)
            result = table[0][i];
        return result;
    } catch (const VbError& e) {
        trace.TR_PRINT("SetDetGain_GetPAOWhereBaselineIsZero." + errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::SetDetGain_FindBaselineRampStartAndStop(double mass, double mass_window,
                                                                int32_t rampType,
                                                                double& RampStartDAC,
                                                                double& RampStopDAC, float stepSize,
                                                                bool bLowGainPreAmp) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDetGain_FindBaselineRampStartAndStop");
    try {
        std::string name;
        const int32_t index = baselineRampIndex(m_TOFGlobals, m_TuneGlobals, &name);
        const int32_t source = toLong(tuneSetpoint(m_TuneGlobals, eTuneSprayChamType));
        const bool apci = source == kApciSource || source == kAppiSource;
        if (!apci) {
            vbCheck(
                required(m_TuneGlobals).GetPreAmpOffsetRampStart(bLowGainPreAmp, &RampStartDAC));
            vbCheck(m_TuneGlobals->GetPreAmpOffsetRampStop(bLowGainPreAmp, &RampStopDAC));
        }
        const double startThreshold = apci ? kStartThresholdApci : kStartThreshold;
        Variant masses = doubleArray({mass});
        Ramp_Parameter(index, masses, rampType, mass_window, static_cast<float>(RampStartDAC),
                       static_cast<float>(RampStopDAC), stepSize, 1, 0, 1, true);
        if (module().g_lastRampStatus != 0)
            throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_FindGain_Error, "find gain/");
        const RampPointTable& table = m_RampDataArray;
        if (table.size() < 2 || table[0].size() != table[1].size())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        const size_t last = table[1].empty() ? 0 : table[1].size() - 1;
        bool startScan = true;
        for (size_t i = 0; i < last; ++i) {
            if (startScan) {
                if (table[1][i] > startThreshold)
                    RampStartDAC = table[0][i];
                else
                    startScan = false;
            }
            if (table[1][i] > kStopThreshold)
                RampStopDAC = table[0][i];
            else
                break;
        }
        const double step = stepSize;
        const auto both = [&] {
            writeAutotuneLog("RampStartDAC and RampStopDAC = [" + num(RampStartDAC) + ", " +
                             num(RampStopDAC) + "]");
        };
        if (RampStopDAC == RampStartDAC) {
            writeAutotuneLog("RampStartDAC and RampStopDAC are the same value [" +
                             num(RampStartDAC) + "].  adding one stepsize to each to compensate");
            RampStopDAC += step;
            RampStartDAC -= step;
            both();
        } else if (RampStartDAC + step == RampStopDAC) {
            writeAutotuneLog("RampStartDAC and RampStopDAC are only 1 step away from each other.  "
                             "adding one stepsize to each to compensate");
            RampStartDAC -= step;
            RampStopDAC += step;
            both();
        }
        setTuneSetpointByName(m_TuneGlobals, name, RampStartDAC, true);
    } catch (const VbError& e) {
        writeAutotuneLog("SetDetGain_FindRampStartAndStop " + errorLine(e));
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

double CTuningAlgorithms::SetDetGain_FindXInterceptForPAORamp(
    double mass, double mass_window, int32_t rampType, double& RampStartDAC, double& RampStopDAC,
    bool bLowGainPreAmp, double& stepSize) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDetGain_FindXInterceptForPAORamp");
    try {
        if (stepSize == kStepNotGiven) {
            double step = 0.0;
            vbCheck(required(m_TuneGlobals).GetPreAmpOffsetRampStep(&step));
            stepSize = kCoarseStepFactor * step;
        }
        if (RampStartDAC == 0.0) {
            vbCheck(
                required(m_TuneGlobals).GetPreAmpOffsetRampStart(bLowGainPreAmp, &RampStartDAC));
            vbCheck(m_TuneGlobals->GetPreAmpOffsetRampStop(bLowGainPreAmp, &RampStopDAC));
        }
        std::string name;
        const int32_t index = baselineRampIndex(m_TOFGlobals, m_TuneGlobals, &name);
        Variant masses = doubleArray({mass});
        Ramp_Parameter(index, masses, rampType, mass_window, static_cast<float>(RampStartDAC),
                       static_cast<float>(RampStopDAC), static_cast<float>(stepSize), 1, 0, 1,
                       true);
        if (module().g_lastRampStatus != 0)
            throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_FindGain_Error, "find gain/");
        const RampPointTable& table = m_RampDataArray;
        if (table.size() < 2 || table[0].size() != table[1].size())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        const size_t last = table[1].empty() ? 0 : table[1].size() - 1;
        for (size_t i = 0; i < last && table[1][i] > kStopThreshold; ++i)
            RampStopDAC = table[0][i];
        RampStopDAC += stepSize;
        setTuneSetpointByName(m_TuneGlobals, name, RampStopDAC, true);
        return RampStopDAC;
    } catch (const VbError& e) {
        trace.TR_PRINT("SetDetGain_FindXInterceptForPAORamp." + errorLine(e));
        throw;
    }
}

double CTuningAlgorithms::find_0_offset(const Variant& rampStart, const Variant& rampStop, double) {
    TraceObj trace;
    trace.TR_ENTRY(4, "find_0_offset");
    const double p0 = tuneSetpoint(m_TuneGlobals, ePreAmpOffset);
    try {
        ToggleAmplifierSystem(true);
        double configuredStep = 0.0;
        vbCheck(required(m_TuneGlobals).GetPreAmpOffsetRampStep(&configuredStep));
        const int16_t step = toInteger(configuredStep);
        const VbResult<double> start = CDbl(rampStart);
        if (!start)
            throw start.error();
        const VbResult<double> stop = CDbl(rampStop);
        if (!stop)
            throw stop.error();
        Variant masses = doubleArray({kZeroOffsetMass});
        Ramp_Parameter(ePreAmpOffset, masses, kBaseLine, kZeroOffsetWindow,
                       static_cast<float>(start.value()), static_cast<float>(stop.value()), step, 0,
                       0, 1, true);
        const RampPointTable& table = m_RampDataArray;
        if (table.size() < 2 || table[0].size() != table[1].size())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        double n = 0.0;
        double sx = 0.0;
        double sy = 0.0;
        double sxy = 0.0;
        double sxx = 0.0;
        for (size_t i = 0; i < table[1].size(); ++i) {
            const double x = table[0][i];
            const double y = table[1][i];
            if (y > kZeroOffsetFitLevel) {
                n += 1.0;
                sx += x;
                sy += y;
                sxy += x * y;
                sxx += x * x;
            }
        }
        double slope = 0.0;
        double intercept = 0.0;
        if (n >= 2.0) {
            const double divisor = n * sxx - sx * sx;
            if (divisor == 0.0)
                throw VbError(11, "Division by zero");
            slope = (n * sxy - sx * sy) / divisor;
            intercept = (sy - sx * slope) / n;
        }
        if (slope == 0.0)
            throw VbError(
                AUTOTUNE_STATUS::ERROR_SetDetGain_BaselineDetermination_SlopeIsZero,
                fromTheTop(AUTOTUNE_STATUS::ERROR_SetDetGain_BaselineDetermination_SlopeIsZero,
                           "Slope of HGPAO ramp = 0; this usually means the acquisition "
                           "board needs to be replaced."));
        const int32_t zero = toLong(-intercept / slope);
        const int32_t result = onStepGrid(zero, kZeroOffsetGrid);
        setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, result, false);
        ToggleAmplifierSystem(false);
        return result;
    } catch (const VbError& e) {
        // The offset back and the beam on, each step skipped when it fails
        // itself; the user's abort stays the abort, every other error
        // becomes the zero search's own with its first cause's text.
        try {
            setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, p0, false);
        } catch (const VbError&) {
        }
        try {
            ToggleAmplifierSystem(false);
        } catch (const VbError&) {
        }
        trace.TR_PRINT("Error[" + num(e.number()) + "] in find_0_offset(): " + e.description());
        if (e.number() == AUTOTUNE_STATUS::AUTOTUNE_ABORTED)
            throw;
        throw VbError(AUTOTUNE_STATUS::ERROR_FindZeroBaselineOffsetError, e.description(),
                      e.source());
    }
}
