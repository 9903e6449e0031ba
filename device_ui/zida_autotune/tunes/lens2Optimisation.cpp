// The Lens 2 tune (AUTO_OPTIMIZE_LENS2RF): for each mass of the Lens 2
// parameters the quadrupole is set to that mass and the Lens 2 RF voltage
// (after one ramp of its phase) or the Lens 2 DC voltage is ramped; the
// optima go into the module's result record for the tune panel, which
// writes the tables. The tune setpoints it changes are put back on every
// path, each only when its value was read; the table enables are switched on
// after a success and written back as they were after a failure. Members of
// CTuningAlgorithms, on the context's thread.
#include <cmath>
#include <optional>

#include "detector/detectorGainSupport.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {

constexpr int32_t kLens2RampFeature = PeakFeatureToOptimizeEnum::Height;
constexpr double kLens2Window = 10.0; // amu
constexpr double kTuneTransients = 5000.0;
constexpr float kPhaseStart = 0.0f;
constexpr float kPhaseStop = 360.0f;
constexpr float kPhaseStep = 18.0f;
constexpr int32_t kPhaseSettlingMs = 200;
constexpr double kFollowingRfHalfRange = 50.0; // V about the previous mass's optimum
constexpr float kDcStep = 0.5f;
constexpr double kDcRampEndInLens1Units = 3.0;

// A saved value and whether it was read.
struct Saved {
    bool read = false;
    double value = 0.0;
    void set(double v) {
        value = v;
        read = true;
    }
};

int32_t toIndex(double value) {
    return toLong(value);
}

} // namespace

void CTuningAlgorithms::DefaultTheLens2TableNotBeingTuned() {
    TraceObj trace;
    trace.TR_ENTRY(4, "DefaultTheLens2TableNotBeingTuned");
    trace.TR_PRINT("Skipping contents of this function...");
}

void CTuningAlgorithms::OptimizeLens2() {
    TraceObj trace;
    trace.TR_ENTRY(4, "OptimizeLens2");
    AutotuneModule& m = module();
    const QuadLens2RFParams& params = m.g_lens2RFParams;
    typeLens2TuneResult& result = m.g_lens2RFResult;
    const bool rf = m.g_bLens2RF;

    Saved scint, quadAmu, lens2Rf, lens2Dc, peakWidth, transients, length, minRange, maxRange;
    std::optional<Variant> rfTableEnabled, dcTableEnabled;
    int32_t transientsIndex = -1;
    ComPtr<IQvlMSSetpoints> setpoints;

    const auto setTableEntry = [&](int32_t index, int32_t at, double value) {
        Variant table = setpointValue(setpoints, m_TuneGlobals, index);
        SafeArray* array = table.parray();
        if (!array || array->dims() != 1)
            throw VbError::fromNumber(kVbErrorTypeMismatch);
        Variant current;
        vbCheck(array->getElement(std::span<const int32_t>(&at, 1), current));
        // The entry keeps the table's own element type.
        Variant entry(value);
        if (current.vt() == VT_R4)
            entry = Variant(static_cast<float>(value));
        vbCheck(array->putElement(std::span<const int32_t>(&at, 1), entry));
        putSetpoint(setpoints, m_TuneGlobals, index, table);
    };
    const auto defaultOf = [&](int32_t index) {
        Variant value;
        vbCheck(required(setpoints).SetpointDefaultValue(index, &value));
        return value;
    };
    const auto put = [&](int32_t index, double value) {
        putSetpointNumber(setpoints, m_TuneGlobals, index, value);
    };
    const auto turn = [&](int32_t index, bool on) { put(index, on ? 1.0 : 0.0); };

    const auto restore = [&] {
        const auto step = [&](const Saved& saved, const char* text, auto write) {
            if (!saved.read)
                return;
            try {
                trace.TR_PRINT(text + num(saved.value));
                write(saved.value);
            } catch (const VbError& e) {
                trace.TR_PRINT(errorLine(e));
            }
        };
        const auto byIdx = [&](int32_t index) {
            return [this, index](double v) { setTuneSetpoint(m_TuneGlobals, index, v, false); };
        };
        step(scint, "Resetting Scint to ", byIdx(eScint));
        step(quadAmu, "Resetting QuadAMU to ", byIdx(eQuadAMU));
        step(lens2Rf, "Resetting Lens2V to ", byIdx(eLens2RFV));
        step(lens2Dc, "Resetting Lens2DC to ", byIdx(eLens2));
        step(peakWidth, "Resetting PeakWidth to ", byIdx(ePeakWidth));
        if (transientsIndex >= 0)
            step(transients, "Resetting NumTransients to ",
                 [&](double v) { put(transientsIndex, v); });
        step(length, "Resetting LengthOfTransients to ",
             [&](double v) { put(eenumLenOfTrans, v); });
        if (length.read) {
            const int32_t at = toIndex(length.value);
            step(minRange, "Resetting MinRange to ",
                 [&](double v) { setTableEntry(eTuneMinRangeEx, at, v); });
            step(maxRange, "Resetting MaxRange to ",
                 [&](double v) { setTableEntry(eTuneMaxRangeEx, at, v); });
        }
    };

    try {
        setpoints = setpointsOf(m_TOFGlobals);
        const double s =
            setpointDouble(setpoints, m_TuneGlobals, eTunePolarity) == 0.0 ? 1.0 : -1.0;
        vbCheck(required(m_AbortHelper).Reset());

        scint.set(tuneSetpoint(m_TuneGlobals, eScint));
        quadAmu.set(tuneSetpoint(m_TuneGlobals, eQuadAMU));
        lens2Rf.set(tuneSetpoint(m_TuneGlobals, eLens2RFV));
        lens2Dc.set(tuneSetpoint(m_TuneGlobals, eLens2));
        peakWidth.set(toInteger(tuneSetpoint(m_TuneGlobals, ePeakWidth)));
        transientsIndex = tuneTransientsIndex(m_TuneGlobals);
        transients.set(setpointDouble(setpoints, m_TuneGlobals, transientsIndex));
        length.set(toInteger(setpointDouble(setpoints, m_TuneGlobals, eenumLenOfTrans)));
        const int32_t savedLength = toIndex(length.value);
        minRange.set(
            tableEntry(setpointValue(setpoints, m_TuneGlobals, eTuneMinRangeEx), savedLength));
        maxRange.set(
            tableEntry(setpointValue(setpoints, m_TuneGlobals, eTuneMaxRangeEx), savedLength));
        dcTableEnabled = setpointValue(setpoints, m_TuneGlobals, eLens2DCTableEnabled);
        rfTableEnabled = setpointValue(setpoints, m_TuneGlobals, eLens2RFTableEnabled);

        const double l1 = tuneSetpoint(m_TuneGlobals, eLens1);
        const double gap = limitValue(m_TuneParamsXML, "Limits", "InitTOFTune_MaxL1L2Delta", true);

        const VbResult<int16_t> defaultLength = CInt(defaultOf(eenumLenOfTrans));
        if (!defaultLength)
            throw defaultLength.error();
        put(eenumLenOfTrans, defaultLength.value());
        const int32_t at = defaultLength.value();
        setTableEntry(eTuneMinRangeEx, at, tableEntry(defaultOf(eTuneMinRangeEx), at));
        setTableEntry(eTuneMaxRangeEx, at, tableEntry(defaultOf(eTuneMaxRangeEx), at));

        put(transientsIndex, kTuneTransients);
        put(ePeakWidth, 0.0);
        put(eScint, 1.0);
        turn(eLens2RFEnable, true);

        if (rf) {
            turn(eLens2DCTableEnabled, false);
            turn(eLens2RFTableEnabled, false);
            const VbResult<double> lens2Default = CDbl(defaultOf(eLens2));
            if (!lens2Default)
                throw lens2Default.error();
            put(eLens2, lens2Default.value() * s);
        } else {
            Bstr keepRf;
            vbCheck(required(m_TunePrefsXML)
                        .GetTunePreference(Bstr("HaveLens2RFTableOnWhileTuningLens2DC"), true,
                                           &keepRf));
            if (keepRf.str() == "Yes")
                turn(eLens2RFTableEnabled, true);
            turn(eLens2DCTableEnabled, false);
        }

        if (rf) {
            put(eLens2RFV, params.Lens2RFDefault);
            put(eQuadAMU, params.Lens2RFPhaseMass);
            Variant phaseMass = doubleArray({params.Lens2RFPhaseMass});
            Ramp_Parameter(eLens2RFPhase, phaseMass, kLens2RampFeature, kLens2Window, kPhaseStart,
                           kPhaseStop, kPhaseStep, kPhaseSettlingMs, 0, 0, false);
            result.lens2RFPhase = tuneSetpoint(m_TuneGlobals, eLens2RFPhase);
        }

        DefaultTheLens2TableNotBeingTuned();

        if (params.rampMasses.empty())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        const size_t count = params.rampMasses.size();
        result.masses.assign(count, 0.0);
        std::vector<double>& tuned = rf ? result.lens2RFValues : result.lens2DCValues;
        tuned.assign(count, 0.0);

        for (size_t i = 0; i < count; ++i) {
            const double mass = params.rampMasses[i].mass;
            Variant masses = doubleArray({mass});
            setTuneSetpoint(m_TuneGlobals, eQuadAMU, mass, true);
            result.masses[i] = mass;
            if (rf) {
                float start = params.Lens2RFVoltageRampStartValue;
                float stop = params.Lens2RFVoltageRampStopValue;
                if (i > 0) {
                    start = static_cast<float>(tuned[i - 1] - kFollowingRfHalfRange);
                    stop = static_cast<float>(tuned[i - 1] + kFollowingRfHalfRange);
                }
                Ramp_Parameter(eLens2RFV, masses, kLens2RampFeature, kLens2Window, start, stop,
                               params.Lens2RFVoltageRampStepValue, params.rampSettling, 1, 0,
                               false);
                tuned[i] = tuneSetpoint(m_TuneGlobals, eLens2RFV);
            } else {
                Ramp_Parameter(eLens2, masses, kLens2RampFeature, kLens2Window,
                               static_cast<float>(s),
                               static_cast<float>(l1 + kDcRampEndInLens1Units * s), kDcStep,
                               params.rampSettling, 0, 0, false);
                const double v = tuneSetpoint(m_TuneGlobals, eLens2);
                tuned[i] = v;
                const double margin = std::fabs(l1) - std::fabs(v);
                if (margin < gap) {
                    const double limited = l1 - gap * s;
                    trace.TR_PRINT("Lens1/Lens2 Delta[" + num(margin) +
                                   "] too low; setting to max Delta; new Lens2DC value[" +
                                   num(limited) + "]");
                    tuned[i] = limited;
                }
            }
        }

        restore();
        const auto enable = [&](int32_t index) {
            try {
                turn(index, true);
            } catch (const VbError& e) {
                trace.TR_PRINT(errorLine(e));
            }
        };
        if (rf) {
            enable(eLens2RFTableEnabled);
        } else {
            enable(eLens2DCTableEnabled);
            enable(eLens2RFTableEnabled);
        }
        result.completed = true;
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        restore();
        // The table enables as they were before the tune switched them off.
        for (const auto& [saved, index] :
             {std::pair{&dcTableEnabled, int32_t{eLens2DCTableEnabled}},
              std::pair{&rfTableEnabled, int32_t{eLens2RFTableEnabled}}})
            if (*saved) {
                try {
                    putSetpoint(setpoints, m_TuneGlobals, index, **saved);
                } catch (const VbError& restoreError) {
                    trace.TR_PRINT(errorLine(restoreError));
                }
            }
        result.completed = false;
        throw;
    }
}
