// The abundance reduction: before a closing calibration, calibrant peaks
// too high for the detector's high-gain channel are brought into their
// ranges with the fragmentor (a ramp from 10 to 150 V, signed by the
// polarity, keeping the in-range value of largest magnitude); when no value
// works and some peak stays at the saturation threshold, the operator is
// asked to dilute and the tune aborts.
#include <cmath>

#include "calibrantSelection.h"
#include "calibration/autotuneCalibration.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"

using namespace kestrune;
using namespace PeakFeatureToOptimizeEnum;

namespace {

constexpr int32_t kFragmentor = 101;
constexpr int32_t kGainChannelSelect = 149;
constexpr double kLowGainChannel = 2.0;
constexpr double kHighGainChannel = 1.0;
constexpr double kMostAbundantFloor = 100000.0;
constexpr double kDualGainTestFragmentor = 170.0;
constexpr double kRampStart = 10.0;
constexpr double kRampEnd = 150.0;
constexpr int32_t kRampSettlingMs = 1800;
constexpr const char* kCalibration = "Calibration";
constexpr const char* kDialInError = "DialInAbundanceForCalibratingAndTuningIfNecessary Error[";

[[noreturn]] void raiseReductionError(const VbError& e) {
    throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
}

std::string boolText(bool value) {
    return value ? "True" : "False";
}

// The gain-channel selection is an Integer setpoint of the short type,
// which the tune library's setpoint routine refuses: it is written through
// the driver's setpoint interface.
void writeGainChannel(const ComPtr<_clsTOFGlobals>& globals, const ComPtr<_TuneGlobals>& tune,
                      double value) {
    const VbResult<int16_t> whole = CInt(value);
    if (!whole)
        throw whole.error();
    putSetpoint(setpointsOf(globals), tune, kGainChannelSelect, Variant(whole.value()));
}

std::string abundanceTexts(double a, double b, double c) {
    return num(a) + ", " + num(b) + ", " + num(c);
}

} // namespace

double CTuningAlgorithms::writeFragmentor(double value, bool waitForSpectrum) {
    double readBack = 0.0;
    vbCheck(
        required(m_TuneGlobals)
            .SetMSSetpointValueByIdx(kFragmentor, value, 0.0, 0.0f, waitForSpectrum, &readBack));
    return readBack;
}

bool CTuningAlgorithms::bEnableAAA() {
    TraceObj trace;
    trace.TR_ENTRY(4, "bEnableAAA");
    try {
        const bool without = preference(m_TunePrefsXML, "AAAEnable_WithoutVRQ") == "Yes";
        const bool with = preference(m_TunePrefsXML, "AAAEnable_WithVRQ") == "Yes";
        bool vortaline = false;
        vbCheck(required(m_TOFGlobals).ShouldEnableVortalineTechnology(&vortaline));
        return (without && !vortaline) || (with && vortaline);
    } catch (const VbError& e) {
        trace.TR_PRINT("TunePreferencesXML: error in bEnableAAA()");
        throw VbError(e.number(), e.description(), e.source());
    }
}

void CTuningAlgorithms::ToggleAbundanceReductionTechnologyIfNecessary(Variant& vCalibrantMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ToggleAbundanceReductionTechnologyIfNecessary");
    bool stored = false;
    try {
        if (!bEnableAAA()) {
            trace.TR_PRINT("Don't-do-AAA flag is set; skipping AAA.");
            return;
        }
        m_StoredGainChannelSelect =
            setpointDouble(setpointsOf(m_TOFGlobals), m_TuneGlobals, kGainChannelSelect);
        stored = true;
        trace.TR_PRINT("storing GainChannelSelect [" + num(m_StoredGainChannelSelect) + "]");
        if (m_StoredGainChannelSelect == kLowGainChannel)
            writeGainChannel(m_TOFGlobals, m_TuneGlobals, kHighGainChannel);
        DialInAbundanceForCalibratingAndTuningIfNecessary(vCalibrantMasses);
        trace.TR_PRINT("Restoring GainChannelSelect to " + num(m_StoredGainChannelSelect));
        writeGainChannel(m_TOFGlobals, m_TuneGlobals, m_StoredGainChannelSelect);
    } catch (const VbError& e) {
        const std::string line = kDialInError + num(e.number()) + "]: " + e.description();
        try {
            writeAutotuneLog(line);
        } catch (const VbError&) {
        }
        trace.TR_PRINT(line);
        if (stored) {
            trace.TR_PRINT("Restoring GainChannelSelect to " + num(m_StoredGainChannelSelect));
            try {
                writeGainChannel(m_TOFGlobals, m_TuneGlobals, m_StoredGainChannelSelect);
            } catch (const VbError& restore) {
                trace.TR_PRINT(errorLine(restore));
            }
        }
        throw VbError(e.number(), e.description(), e.source());
    }
}

void CTuningAlgorithms::DialInAbundanceForCalibratingAndTuningIfNecessary(
    Variant& vCalibrantMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "DialInAbundanceForCalibratingAndTuningIfNecessary");
    try {
        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateOverTuneRange(calibrator, m_TuneGlobals, 3, vCalibrantMasses, true);
        }
        const std::vector<double> list = doublesOf(vCalibrantMasses);
        const double lowMass = element9(list, 0);
        const double mostMass =
            element9(list, static_cast<size_t>(FindIndexOfMostAbundantMasses(vCalibrantMasses)));
        const double highMass = list.back();
        const double window = limitValue(m_TuneParamsXML, kCalibration,
                                         "AbundanceReductionTechnology_PeakFindMassWindow");
        writeAutotuneLog("m_TuneParamsXML.GetAutotuneLimitValue(\"Calibration\", "
                         "\"AbundanceReductionTechnology_PeakFindMassWindow\") = " +
                         num(window));
        const auto abundance = [&](double mz) {
            double value = 0.0;
            vbCheck(
                required(m_SpectrumParser)
                    .GetPeakAttribute(PeakCalculationtype::abund, mz, window, false, true, &value));
            return value;
        };
        double low = abundance(lowMass);
        double most = abundance(mostMass);
        double high = abundance(highMass);
        writeAutotuneLog("Abundances[" + abundanceTexts(lowMass, mostMass, highMass) + "] = [" +
                         abundanceTexts(low, most, high) + "]");
        const double sign = polaritySign(setpointsOf(m_TOFGlobals), m_TuneGlobals);
        const double step = limitValue(m_TuneParamsXML, kCalibration,
                                       "AbundanceReductionTechnology_FragmentorRampStepSize");
        if (most < kMostAbundantFloor)
            return;
        const double fragmentor = setpointByIdx(m_TuneGlobals, kFragmentor);
        const bool inRange = std::fabs(fragmentor) >= kDualGainTestFragmentor
                                 ? AbundancesAreBelowDualGainThreshold(low, most, high)
                                 : AbundancesAreWithinVRQRequiredRanges(low, most, high);
        if (inRange)
            return;
        trace.TR_PRINT("Setting default values for Fragmentor and VCap");
        double defaultFragmentor = 0.0;
        vbCheck(required(m_TuneGlobals).GetDefaultFragmentorValue(&defaultFragmentor));
        writeFragmentor(defaultFragmentor, true);
        const double start = sign * kRampStart;
        const double end = sign * kRampEnd;
        trace.TR_PRINT("Ramping Fragmentor from " + num(start) + " to " + num(end));
        Variant measured = doubleArray({lowMass, mostMass, highMass});
        Ramp_Parameter(kFragmentor, measured, Height, window, static_cast<float>(start),
                       static_cast<float>(end), static_cast<float>(step), kRampSettlingMs, 0, 1,
                       false);
        if (module().g_lastRampStatus != 0)
            throw VbError(-1,
                          "OptimizingFragmentorForDetectorTuning/" + module().g_lastRampMessage);

        double best = 0.0;
        bool aboveThreshold = false;
        writeAutotuneLog("Walking through data to find Fragmentor value where the masses have "
                         "abundances above the required minimum; MostAbundantMass is below the "
                         "Lo/Hi gain boundary");
        const auto& raw = m_RawRampData;
        const int32_t upper = static_cast<int32_t>(element9(raw, 1).size()) - 1;
        writeAutotuneLog("[UBound, LBound, Step] = " + num(upper) + ", 0, -1");
        for (int32_t i = upper; i >= 0; --i) {
            const size_t k = static_cast<size_t>(i);
            const OPTIMUM_POINT_LIST& point = element9(raw[1], k);
            const double value = element9(xValues(point), 0);
            double a0 = element9(element9(raw, 0), k).y;
            double a1 = point.y;
            double a2 = element9(element9(raw, 2), k).y;
            const std::string valueText = single(static_cast<float>(value));
            writeAutotuneLog("[StepIdx, FragValue] = [" + num(i) + ", " + valueText +
                             "] = [Low, MostAb, High] --> [" + abundanceTexts(a0, a1, a2) + "]");
            if (AbundancesAreWithinVRQRequiredRanges(a0, a1, a2)) {
                writeAutotuneLog("Frag[" + valueText +
                                 "]: in range; saving this Fragvalue is it is Abs(Max)");
                if (std::fabs(best) < std::fabs(value))
                    best = value;
            } else {
                writeAutotuneLog("Frag[" + valueText + "]: out of range");
            }
            const bool below = AbundancesAreBelowDualGainThreshold(a0, a1, a2);
            trace.TR_PRINT("AbundancesAreBelowDualGainThreshold(LowMassAb, MostAbundantMassAb, "
                           "HighMassAb) = " +
                           boolText(below));
            if (below) {
                writeAutotuneLog("Masses below dual gain threshold");
            } else {
                writeAutotuneLog("Masses above dual gain threshold");
                aboveThreshold = true;
            }
        }
        if (best == 0.0) {
            writeAutotuneLog(
                "Found no frag value where all masses were in range; sugggest user dilutes");
            ComPtr<IMSControl> control;
            vbCheck(required(m_TOFGlobals).get_IControl(control.put()));
            vbCheck(required(control).put_CalibrateSolution(Calibrate_None));
            trace.TR_PRINT("bThereAreMassesAboveDualGainThreshold = " + boolText(aboveThreshold));
            if (aboveThreshold) {
                if (DilutionDialog* dialog = host().dilutionDialog()) {
                    dialog->ShowModal();
                    dialog->Unload();
                }
                Variant ignored;
                vbCheck(required(m_AbortHelper).TriggerAbort(&ignored));
                throw VbError(-1, "OptimizingFragmentorForDetectorTuning/Can't reduce "
                                  "abundances sufficiently");
            }
            best = writeFragmentor(defaultFragmentor, false);
        }
        writeAutotuneLog("Setting chosen Fragmentor value: " + num(sign * best));
        writeFragmentor(best, true);
    } catch (const VbError& e) {
        try {
            writeAutotuneLog(kDialInError + num(e.number()) + "]: " + e.description());
        } catch (const VbError&) {
        }
        trace.TR_PRINT(errorLine(e));
        raiseReductionError(e);
    }
}

bool CTuningAlgorithms::AbundancesAreWithinVRQRequiredRanges(double& low, double& most,
                                                             double& high) {
    TraceObj trace;
    trace.TR_ENTRY(6, "AbundancesAreWithinVRQRequiredRanges");
    try {
        double scale = 0.0;
        vbCheck(required(m_TuneGlobals).GetNumTransScalingFactor(&scale));
        const double minLow = limitValue(m_TuneParamsXML, kCalibration,
                                         "AbundanceReductionTechnology_MinAbForLowMass") *
                              scale;
        const double minMost = limitValue(m_TuneParamsXML, kCalibration,
                                          "AbundanceReductionTechnology_MinAbForMostAbundantMass") *
                               scale;
        const double minHigh = limitValue(m_TuneParamsXML, kCalibration,
                                          "AbundanceReductionTechnology_MinAbForHighMass") *
                               scale;
        double maximum = 0.0;
        vbCheck(required(m_TuneGlobals).GetSaturationThreshold_Begin(&maximum));
        trace.TR_PRINT("LowMassAb, MostAbMassAb, HighMassAb = [" + abundanceTexts(low, most, high) +
                       "]");
        trace.TR_PRINT("MinLowMassAb, MinMAMassAb, MinHighMassAb = [" +
                       abundanceTexts(minLow, minMost, minHigh) + "]");
        trace.TR_PRINT("MaxAllowableAb = " + num(maximum));
        const bool inRange = low > minLow && low < maximum && most > minMost && most < maximum &&
                             high > minHigh && high < maximum;
        if (inRange)
            trace.TR_PRINT("returning TRUE");
        return inRange;
    } catch (const VbError& e) {
        trace.TR_PRINT("AbundancesAreWithinVRQRequiredRanges.Error[" + num(e.number()) +
                       "]: " + e.description());
        throw;
    }
}

bool CTuningAlgorithms::AbundancesAreBelowDualGainThreshold(double& low, double& most,
                                                            double& high) {
    TraceObj trace;
    trace.TR_ENTRY(6, "AbundancesAreBelowDualGainThreshold");
    try {
        double maximum = 0.0;
        vbCheck(required(m_TuneGlobals).GetSaturationThreshold_Begin(&maximum));
        trace.TR_PRINT("LowMassAb, MostAbMassAb, HighMassAb = [" + abundanceTexts(low, most, high) +
                       "]");
        trace.TR_PRINT("MaxAllowableAb = " + num(maximum));
        const bool below = low < maximum && most < maximum && high < maximum;
        trace.TR_PRINT(below ? "returning TRUE" : "returning FALSE");
        return below;
    } catch (const VbError& e) {
        trace.TR_PRINT("AbundancesAreBelowDualGainThreshold.Error[" + num(e.number()) +
                       "]: " + e.description());
        throw;
    }
}

int32_t CTuningAlgorithms::FindIndexOfMostAbundantMasses(const Variant& vCalibrantMasses) {
    TraceObj trace;
    trace.TR_ENTRY(6, "FindIndexOfMostAbundantMasses");
    try {
        const std::vector<double> masses = doublesOf(vCalibrantMasses);
        for (size_t i = 0; i < masses.size(); ++i)
            trace.TR_PRINT("Masses[" + num(static_cast<int32_t>(i)) + "]: " + num(masses[i]));
        double window = -1.0;
        Variant info;
        vbCheck(required(m_SpectrumParser)
                    .GetPeakInfoForCalibrantMasses(vCalibrantMasses, &window, &info));
        trace.TR_PRINT("getting calibration coefficients");
        const ComPtr<IQvlTskMTCalc> calculator = GetCurrentCalibrationObjFromDD();
        return mostAbundantCalibrantIndex(calibrantPeaksInNs(info), masses, [&](double mz) {
            double ns = 0.0;
            vbCheck(required(calculator).ConvertMassToTime(mz, &ns));
            return ns;
        });
    } catch (const VbError& e) {
        trace.TR_PRINT("FindIndexOfMostAbundantMasses.Error[" + num(e.number()) +
                       "]: " + e.description());
        throw;
    }
}
