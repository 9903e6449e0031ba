// The amplifier voltage by directly measured pulse height: the capillary
// voltage is bisected until the tuning mass shows the wanted number of ions
// per transient, then the amplifier voltage is bisected between 700 and
// 1000 V against the mean single-ion pulse height that libHollisar measures
// at the tuning mass's flight time, 20 s after each trial voltage. The
// acquisition runs at 4 GHz without peak picking and dual gain meanwhile;
// those settings are written back on success and on failure.
// Members of CTuningAlgorithms, on the context's thread; the pauses block it.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "QvlTskMTCalc.h"
#include "detector/detectorGainSupport.h"
#include "detector/gainVoltageBisection.h"
#include "hollisarBinding.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuneTime.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {
// (prefixed: the unity build joins this file with others)

constexpr double ph_kNoBounds = 123456789.0;
constexpr double ph_kSearchLow = 700.0;
constexpr double ph_kSearchHigh = 1000.0;
constexpr uint32_t ph_kTrialPauseMs = 20'000;
constexpr int32_t ph_kScansPerMeasurement = 100;
constexpr double ph_kAbundanceWindow = 2.0;
constexpr int16_t ph_kSamplingRate4GHz = 3;
constexpr int16_t ph_kDualGainDisabled = 0;
constexpr uint32_t ph_kReadyPollMs = 1000;
constexpr int32_t ph_kReadyRunState = 2;
constexpr int32_t ph_kFileNotFound = 53;
constexpr int32_t ph_kNoEntryPoint = 453;

double ph_setpointLimit(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index, bool maximum) {
    double v = 0.0;
    vbCheck(maximum ? required(setpoints).SetpointMax(index, &v)
                    : required(setpoints).SetpointMin(index, &v));
    return v;
}

double ph_setpointStep(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index) {
    double r = 0.0;
    vbCheck(required(setpoints).SetpointResolution(index, &r));
    return r;
}

int32_t ph_stateValue(const Variant& value) {
    const VbResult<int32_t> v = CLng(value);
    return v ? v.value() : -1; // an unreadable state is not ready
}

} // namespace

double kestrune::bisectGainVoltage(double resolution, double setpointMin, double setpointMax,
                                   double target, const std::function<void(double)>& apply,
                                   const std::function<double(double)>& measure) {
    if (!(resolution > 0.0))
        resolution = 1.0; // a resolution of 0 still ends the bisection
    double low = ph_kSearchLow;
    double high = ph_kSearchHigh;
    double mid = ph_kSearchLow;
    for (;;) {
        const double prev = mid;
        mid = (high + low) / 2.0;
        if (3.0 * resolution > std::fabs(mid - prev) || mid == setpointMax || mid == setpointMin) {
            apply(prev);
            return prev;
        }
        apply(mid);
        if (measure(mid) > target)
            high = mid;
        else
            low = mid;
    }
}

void CTuningAlgorithms::WaitForInstrumentReady(uint32_t firstPauseMs) {
    TraceObj trace;
    trace.TR_ENTRY(4, "WaitForInstrumentReady");
    // A limit of the clock, not a count of the polls: the polls are pauses
    // of the tune and shrink with its time scale, while what the wait waits
    // for takes its own time (the driver holds the instrument not ready for
    // seconds after every parameter block, until the source temperatures have
    // stayed in tolerance that long), so that counted polls ran out after 3 s
    // at a time scale of 0.01.
    const uint64_t limit = kestrune::readyWaitLimitMs();
    const uint64_t start = tuneMilliseconds();
    if (firstPauseMs > 0) {
        detectorPause(firstPauseMs);
        raiseIfUserAborted();
    }
    const auto ready = [&] {
        const int32_t notReady = ph_stateValue(m_DDFacade.GetActual("NRDYSTATE"));
        const int32_t run = ph_stateValue(m_DDFacade.GetActual("RUNSTATE"));
        return notReady >= 0 && run == ph_kReadyRunState;
    };
    while (!ready()) {
        const uint64_t waited = tuneMilliseconds() - start;
        if (waited >= limit)
            throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_SetpointNeverReachedNewValue,
                          "Instrument did not become ready within " +
                              num(static_cast<double>(limit) / 1000.0) + " s",
                          "WaitForInstrumentReady");
        detectorPause(ph_kReadyPollMs);
        raiseIfUserAborted();
        trace.TR_PRINT("Waiting for the instrument to become ready; " +
                       num(static_cast<double>(tuneMilliseconds() - start) / 1000.0) + " s");
    }
}

void CTuningAlgorithms::detectorPause(uint32_t milliseconds) {
    tunePause(milliseconds);
}

double CTuningAlgorithms::measureDetectorGain(int32_t flightTimeNs, int32_t scans) {
    return measurePulseHeightThrough(hollisarBinding(), flightTimeNs, scans);
}

double CTuningAlgorithms::measurePulseHeightThrough(HollisarBinding& binding, int32_t flightTimeNs,
                                                    int32_t scans) {
    std::string why;
    const MeasureTOFDetectorGainFunction measure = binding.measure(&why);
    if (!measure)
        throw VbError(why.find("lacks") != std::string::npos ? ph_kNoEntryPoint : ph_kFileNotFound,
                      "The pulse-height library cannot be used: " + why, "Hollisar");
    const double g = measure(flightTimeNs, scans);
    // A failed measurement must not read as a low pulse height (the search
    // would raise the voltage on it).
    if (!std::isfinite(g) || g < 0.0)
        throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_FindGain_Error,
                      "The pulse-height measurement at " + num(flightTimeNs) + " ns failed",
                      "MeasureTOFDetectorGain");
    return g;
}

double CTuningAlgorithms::CalculateNewAmpVoltageViaDirectPulseHeightMeasurement(
    const BaselineLinearCurveFitData&, const Variant& SetDetGainMassAsSingleElementArray, double&,
    double&, double&, double&) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalculateNewAmpVoltageViaDirectPulseHeightMeasurement");
    const auto setpoints = setpointsOf(m_TOFGlobals);
    MeasurementSettings saved;
    std::optional<Variant> savedCapillary;
    int32_t capillary = 0;
    try {
        const VbResult<int16_t> binWidth = CInt(setpointValue(setpoints, m_TuneGlobals, eBinWidth));
        if (!binWidth)
            throw binWidth.error();
        saved.binWidth = Variant(binWidth.value());
        const VbResult<bool> peakPicking =
            CBool(setpointValue(setpoints, m_TuneGlobals, ePeakPicking));
        if (!peakPicking)
            throw peakPicking.error();
        saved.peakPicking = Variant::fromBool(peakPicking.value());
        const VbResult<int16_t> channel =
            CInt(setpointValue(setpoints, m_TuneGlobals, eGainChannelSelect));
        if (!channel)
            throw channel.error();
        saved.gainChannel = Variant(channel.value());
        vbCheck(required(m_TuneGlobals).GetSourceSpecificVCapSetpointIndex(&capillary));
        savedCapillary = Variant(setpointDouble(setpoints, m_TuneGlobals, capillary));

        putSetpoint(setpoints, m_TuneGlobals, eBinWidth, Variant(ph_kSamplingRate4GHz));
        putSetpoint(setpoints, m_TuneGlobals, ePeakPicking, Variant::fromBool(false));
        putSetpoint(setpoints, m_TuneGlobals, eGainChannelSelect, Variant(ph_kDualGainDisabled));
        WaitForInstrumentReady();

        const int32_t amplifier = longFlightTube(m_TOFGlobals) ? eMCP : ePMT;
        const VbResult<int16_t> n =
            CInt(setpointValue(setpoints, m_TuneGlobals, tuneTransientsIndex(m_TuneGlobals)));
        if (!n)
            throw n.error();
        double h = 0.0;
        vbCheck(required(m_TuneGlobals).GetPulseHeightTarget(&h));
        const double i =
            limitValue(m_TuneParamsXML, "Calibration",
                       "DirectDetectorGainTuning_InitialConditions_TargetNumberIonsPerTrans");
        double target = i * n.value() * h;
        const double mz = element9(doublesOf(SetDetGainMassAsSingleElementArray), 0);
        double low = ph_kNoBounds;
        double high = ph_kNoBounds;
        BinaryAdjustAbundanceForSetDetectorGain(capillary, mz, target, ph_kAbundanceWindow, low,
                                                high);

        const ComPtr<IQvlTskMTCalc> massTime =
            currentMassTimeObject(m_TOFGlobals, setpoints, m_TuneGlobals);
        double timeNs = 0.0;
        vbCheck(required(massTime).ConvertMassToTime(mz, &timeNs));
        int32_t flightTime = toLong(timeNs);
        int32_t amplifierIndex = amplifier;
        const double v = BinarySearchForOptimalGainVoltage(flightTime, amplifierIndex);
        saved.restore(setpoints, m_TuneGlobals);
        return v;
    } catch (const VbError& e) {
        writeAutotuneLog("CalculateNewAmpVoltageViaDirectPulseHeightMeasurement " + errorLine(e));
        if (savedCapillary) {
            try {
                putSetpoint(setpoints, m_TuneGlobals, capillary, *savedCapillary);
            } catch (const VbError&) {
            }
        }
        saved.restore(setpoints, m_TuneGlobals);
        throw;
    }
}

void CTuningAlgorithms::BinaryAdjustAbundanceForSetDetectorGain(int32_t index, double mz,
                                                                double& target, double massWindow,
                                                                double& startMin,
                                                                double& startMax) {
    TraceObj trace;
    trace.TR_ENTRY(4, "BinaryAdjustAbundanceForSetDetectorGain");
    const auto setpoints = setpointsOf(m_TOFGlobals);
    std::optional<double> s0;
    try {
        s0 = setpointDouble(setpoints, m_TuneGlobals, index);
        const double spMin = ph_setpointLimit(setpoints, index, false);
        const double spMax = ph_setpointLimit(setpoints, index, true);
        double low = startMin != ph_kNoBounds ? startMin : spMin;
        double high = startMin != ph_kNoBounds ? startMax : spMax;
        double mid = low;
        for (;;) {
            const double prev = mid;
            mid = (high + low) / 2.0;
            double r = ph_setpointStep(setpoints, index);
            if (r <= 0.0)
                r = 1.0; // a setpoint without a step still stops
            if (2.0 * r > std::fabs(mid - prev)) {
                putSetpoint(setpoints, m_TuneGlobals, index, Variant(prev + r));
                return;
            }
            setTuneSetpoint(m_TuneGlobals, index, mid, true);
            double abundance = 0.0;
            try {
                abundance = toLong(peakAbundance(m_SpectrumParser, mz, massWindow));
            } catch (const VbError& e) {
                if (e.description() != kNoPeaksDescription)
                    throw;
            }
            if (abundance > target) {
                high = mid;
            } else {
                if (0.75 * (spMax - spMin) < mid)
                    throw VbError(-1,
                                  "Instrument wants to adjust abundance *up* to reach target.  "
                                  "Something else is wrong.",
                                  "BinaryAdjustAbundanceForSetDetectorGain");
                low = mid;
            }
        }
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        if (s0) {
            try {
                putSetpoint(setpoints, m_TuneGlobals, index, Variant(*s0));
            } catch (const VbError&) {
            }
        }
        throw;
    }
}

double CTuningAlgorithms::BinarySearchForOptimalGainVoltage(int32_t& flightTime,
                                                            int32_t& amplifierIndex) {
    TraceObj trace;
    trace.TR_ENTRY(4, "BinarySearchForOptimalGainVoltage");
    try {
        const auto setpoints = setpointsOf(m_TOFGlobals);
        trace.TR_PRINT("Amplifier voltage at the start = " +
                       num(tuneSetpoint(m_TuneGlobals, amplifierIndex)));
        double g = 0.0;
        vbCheck(required(m_TuneGlobals).GetPulseHeightTarget(&g));
        const double r = ph_setpointStep(setpoints, amplifierIndex);
        const double spMax = ph_setpointLimit(setpoints, amplifierIndex, true);
        const double spMin = ph_setpointLimit(setpoints, amplifierIndex, false);
        return bisectGainVoltage(
            r, spMin, spMax, g,
            [&](double v) { setTuneSetpoint(m_TuneGlobals, amplifierIndex, v, true); },
            [&](double v) {
                detectorPause(ph_kTrialPauseMs);
                const double measured = measureDetectorGain(flightTime, ph_kScansPerMeasurement);
                writeAutotuneLog("[AmpVoltage, PulseHeight] = [" + num(v) + ", " + num(measured) +
                                 "]");
                return measured;
            });
    } catch (const VbError& e) {
        writeAutotuneLog("BinarySearchForOptimalGainVoltage " + errorLine(e));
        throw;
    }
}
