// The high-energy slicer's bottom-slit and mid-mirror sweep: five bottom-slit
// positions around the other slit's entry value, a mid-mirror ramp about
// the mirror's entry value at each, and the position of best resolution
// among those that keep the set share of the sweep's largest abundance;
// and the older resolution-only form of the same sweep.
#include <array>

#include "ramps/autotuneRamps.h"
#include "trace.h"

using namespace kestrune;
using namespace PeakFeatureToOptimizeEnum;

namespace {

constexpr int kOffsets = 5; // bottom-slit offsets -2 to +2
constexpr double kMirrorHalfRange = 5.0;
constexpr double kMirrorStep = 1.0;
constexpr double kMassWindow = 10.0;
constexpr int32_t kSettlingMs = 3500;
constexpr size_t kXCol = 0;
constexpr size_t kAbCol = 2;
constexpr size_t kResCol = 3;

void setSweepSetpoint(const ComPtr<_TuneGlobals>& tune, int32_t index, double value, bool wait) {
    double readBack = 0.0;
    vbCheck(required(tune).SetMSSetpointValueByIdx(index, value, 0.0, 0.0f, wait, &readBack));
}

[[noreturn]] void raiseSweepError(const VbError& e) {
    throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
}

} // namespace

void CTuningAlgorithms::HighEnergySlicer_RampMidMirrors(Variant& masses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "HighEnergySlicer_RampMidMirrors");
    double mirrorAtEntry = 0.0;
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        mirrorAtEntry = setpointByIdx(m_TuneGlobals, kMidMirror);
        const double mm0 = setpointDouble(setpoints, m_TuneGlobals, kMidMirror);
        const double base = setpointDouble(setpoints, m_TuneGlobals, kSlitLeft);
        const double bottomAtEntry = setpointDouble(setpoints, m_TuneGlobals, kSlitRight);
        std::array<std::array<double, 5>, kOffsets> xyarray{};
        for (int offset = -2; offset <= 2; ++offset) {
            setSweepSetpoint(m_TuneGlobals, kSlitRight, base + offset, true);
            Ramp_Parameter(kMidMirror, masses, ResxHeight, kMassWindow,
                           static_cast<float>(mm0 - kMirrorHalfRange),
                           static_cast<float>(mm0 + kMirrorHalfRange),
                           static_cast<float>(kMirrorStep), kSettlingMs, 1, 1, true);
            double x = 0.0;
            double res = 0.0;
            m_HighEnergySlicerTune_AbMax_Ab = 0.0;
            if (module().g_lastRampStatus == 0 && m_RampDataArray.size() > kResCol) {
                const auto& t = m_RampDataArray;
                for (size_t i = 0; i < t[kResCol].size(); ++i)
                    if (t[kResCol][i] > res) {
                        x = element9(t[kXCol], i);
                        res = t[kResCol][i];
                        m_HighEnergySlicerTune_AbMax_Ab = element9(t[kAbCol], i);
                    }
            }
            auto& row = xyarray[static_cast<size_t>(offset + 2)];
            row[kXCol] = x;
            row[kAbCol] = m_HighEnergySlicerTune_AbMax_Ab;
            row[kResCol] = res;
            trace.TR_PRINT("BotSlit[" + num(base + offset) + "]: [MidMirror, Ab] = [" + num(x) +
                           ", " + num(m_HighEnergySlicerTune_AbMax_Ab) + "]");
        }
        for (int offset = -2; offset <= 2; ++offset) {
            const double ab = xyarray[static_cast<size_t>(offset + 2)][kAbCol];
            trace.TR_PRINT("For: dBottomSlitOffset[" + num(static_cast<double>(offset)) + ", Ab[" +
                           num(ab) + "]");
            if (ab > m_HighEnergySlicerTune_AbMax_Ab) {
                m_HighEnergySlicerTune_AbMax_Ab = ab;
                trace.TR_PRINT("New BotSlit, m_HighEnergySlicerTune_AbMax_Ab = [" +
                               num(base + offset) + ", " + num(ab) + "]");
            }
        }
        trace.TR_PRINT("Resultant Array...");
        trace.TR_PRINT("AttribIdx decoder: AbxRes_XValue[0], RampData_AbxResType_IdxEnum.AbxRes_Ab["
                       "2], RampData_AbxResType_IdxEnum.AbxRes_Res[3]");
        for (int r = 0; r < kOffsets; ++r)
            for (int c = 0; c < 5; ++c)
                trace.TR_PRINT("xyarray(" + num(r) + ", " + num(c) + ") = " +
                               num(xyarray[static_cast<size_t>(r)][static_cast<size_t>(c)]));
        const double fraction = limitValue(m_TuneParamsXML, "resolutionParams",
                                           "HighEnergySlicer_PercentAbTradedForRes") /
                                100.0;
        bool chosen = false;
        double slit = 0.0;
        double mirror = 0.0;
        double resMax = 0.0;
        for (int offset = -2; offset <= 2; ++offset) {
            const auto& row = xyarray[static_cast<size_t>(offset + 2)];
            const std::string head = "dBottomSlitOffset[" + num(static_cast<double>(offset)) +
                                     "]; xyarray(CInt(dBottomSlitOffset + 2), "
                                     "RampData_AbxResType_IdxEnum.";
            trace.TR_PRINT(head + "AbxRes_Ab)[" + num(row[kAbCol]) + "] > dPercentAbTradedForRes[" +
                           num(fraction) + "] * m_HighEnergySlicerTune_AbMax_Ab[" +
                           num(m_HighEnergySlicerTune_AbMax_Ab) + "]");
            if (!(row[kAbCol] > fraction * m_HighEnergySlicerTune_AbMax_Ab))
                continue;
            trace.TR_PRINT(head + "AbxRes_Res)[" + num(row[kResCol]) + "] > ResMax_Res[" +
                           num(resMax) + "]");
            if (row[kResCol] > resMax) {
                chosen = true;
                slit = base + offset;
                mirror = row[kXCol];
                resMax = row[kResCol];
            }
        }
        if (!chosen) {
            // No position kept enough abundance: the sweep's entry position
            // stays rather than both electrodes going to 0 V.
            slit = bottomAtEntry;
            mirror = mm0;
            writeAutotuneLog("AUTOTUNE LOG: WARNING: No bottom slit position kept enough "
                             "abundance; bottom slit and mid mirror left at [" +
                             num(slit) + ", " + num(mirror) + "]");
        }
        setSweepSetpoint(m_TuneGlobals, kSlitRight, slit, true);
        setSweepSetpoint(m_TuneGlobals, kMidMirror, mirror, true);
        trace.TR_PRINT("final values [botSlitValue, MidMirror Value, MaxAb, Max Res] = [" +
                       num(slit) + ", " + num(mirror) + ", " +
                       num(m_HighEnergySlicerTune_AbMax_Ab) + ", " + num(resMax) + "]");
    } catch (const VbError& e) {
        try {
            setSweepSetpoint(m_TuneGlobals, kMidMirror, mirrorAtEntry, false);
        } catch (const VbError&) {
        }
        trace.TR_PRINT("HighEnergySlicer_RampMidMirrors.Error[" + num(e.number()) +
                       "]: " + e.description());
        raiseSweepError(e);
    }
}

void CTuningAlgorithms::HighEnergySlicer_RampMidMirrors_Orig(Variant& masses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "HighEnergySlicer_RampMidMirrors_Orig");
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double sign = polaritySign(setpoints, m_TuneGlobals);
        const double mm0 = setpointDouble(setpoints, m_TuneGlobals, kMidMirror);
        Variant defaultSlit;
        vbCheck(required(setpoints).SetpointDefaultValue(kSlitRight, &defaultSlit));
        const VbResult<double> slitDefault = CDbl(defaultSlit);
        if (!slitDefault)
            throw slitDefault.error();
        std::array<std::array<double, 2>, kOffsets> table{};
        for (int offset = -2; offset <= 2; ++offset) {
            const double slit = sign * slitDefault.value() + offset;
            setSweepSetpoint(m_TuneGlobals, kSlitRight, slit, true);
            Ramp_Parameter(kMidMirror, masses, Resolution, kMassWindow,
                           static_cast<float>(mm0 - kMirrorHalfRange),
                           static_cast<float>(mm0 + kMirrorHalfRange),
                           static_cast<float>(kMirrorStep), kSettlingMs, 1, 1, false);
            const std::vector<std::vector<double>> data = m_RampDataArray;
            double x = 0.0;
            double best = 0.0;
            for (size_t i = 0; i < element9(data, 1).size(); ++i)
                if (data[1][i] > best) {
                    best = data[1][i];
                    x = element9(data[0], i);
                }
            table[static_cast<size_t>(offset + 2)] = {x, best};
            trace.TR_PRINT("BotSlit[value, Resolution] = [" + num(x) + ", " + num(best) + "]");
        }
        double slit = 0.0;
        double mirror = 0.0;
        double best = 0.0;
        for (int offset = -2; offset <= 2; ++offset) {
            const auto& row = table[static_cast<size_t>(offset + 2)];
            if (row[1] > best) {
                best = row[1];
                mirror = row[0];
                slit = sign * slitDefault.value() + offset;
            }
        }
        setSweepSetpoint(m_TuneGlobals, kSlitRight, slit, true);
        setSweepSetpoint(m_TuneGlobals, kMidMirror, mirror, true);
        trace.TR_PRINT("final values [botSlitValue, MidMirror Value, Max Res] = [" + num(slit) +
                       ", " + num(mirror) + ", " + num(best) + "]");
    } catch (const VbError& e) {
        trace.TR_PRINT("HighEnergySlicer_RampMidMirrors_Orig.Error[" + num(e.number()) +
                       "]: " + e.description());
        raiseSweepError(e);
    }
}
