// The data-dependent cycle builder: after a kill atom, one DSP set with one
// experiment per point of the decision engine's cycle, each setting the
// quadrupole mass, the ion optics moved away from zero by the point's
// collision energy, the lens-2 values, the isolation-table words, the control
// registers with the TTI relay and the funnel's collision energy. The values
// stay in g_tuneList for stamping. Main task; rows and register shadows are
// changed under the parameter lock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "conversions.h"
#include "cycleSets.h"
#include "ddeCycle.h"
#include "dspDispatch.h"
#include "dspParmSets.h"
#include "dspSimulator.h"
#include "ionFunnel.h"
#include "parmAtom.h"
#include "parmAtomTrace.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "trace.h"
#include "tuneCycle.h"

namespace {

constexpr float kMsLevelLimit = 0.1f;
constexpr float kMsMsMassLimit = 1.0f; // above it a point is MS/MS at that mass
constexpr int kOpticsEntries = 10;
constexpr int kIsolationEntries = 4;
constexpr int kCycleModeMs1Width = 3; // every point takes the MS1 width, TTI relay off
constexpr uint32_t kFunnelCollisionEnergyAddress = 2070;

s_DDECyclePoint pointOf(const uint32_t* cycleAtom, int k) {
    return readRecord<s_DDECyclePoint>(atomPayload(cycleAtom) + kDDECycleHeadWords +
                                       kDDECyclePointWords * k);
}
void storePoint(uint32_t* cycleAtom, int k, const s_DDECyclePoint& point) {
    writeRecord(atomPayload(cycleAtom) + kDDECycleHeadWords + kDDECyclePointWords * k, point);
}

// The base value moved away from zero by the collision energy.
float offsetRule(float base, float ce) {
    return base >= 0.0f ? base + ce : base - ce;
}

// A tune value for the MS1 isolation width: as the DAC word it stands for.
float asDacWord(float v) {
    if (!(v > 0.0f))
        return 0.0f;
    if (v >= 4294967295.0f)
        return 4294967295.0f;
    return static_cast<float>(static_cast<uint32_t>(v));
}

struct Rows {
    int optics[kOpticsEntries];
    int isolation[kIsolationEntries];
    int relay;
};

Rows cycleRows() {
    static constexpr const char* kOptics[kOpticsEntries] = {"ZIDAMassDac",
                                                            "FragmentorVoltage",
                                                            "Skimmer1Voltage",
                                                            "OctopoleDC1Voltage",
                                                            "Lens1",
                                                            "Lens2",
                                                            "QuadDC",
                                                            "PostFilterDC/Shroud",
                                                            "CollisionCellEntrance",
                                                            "Lens2RF"};
    static constexpr const char* kIsolation[kIsolationEntries] = {"MassOffset", "MassGain",
                                                                  "AmuOffset", "AmuGain"};
    Rows rows{};
    for (int i = 0; i < kOpticsEntries; ++i)
        rows.optics[i] = cycleRow(kOptics[i]);
    for (int i = 0; i < kIsolationEntries; ++i)
        rows.isolation[i] = cycleRow(kIsolation[i]);
    rows.relay = cycleRow("TTIRelay");
    return rows;
}

float lens2DC(const s_DDECyclePoint& p, float ce) {
    const float base = g_m_lens2[0];
    debugTrace(1, "processDDECycleAtom(): Lens2DC BEFORE= %0.2f\r\n", static_cast<double>(base));
    float value;
    if (g_m_lens2[5] == 1.0f && g_rampAtom_lens2DC) {
        const float table = getLens2DCRampAtomValue(p.m_precursor_mass);
        if (base < 0.0f)
            debugTrace(1, "processDDECycleAtom(): Lens2DC NEGATIVE ramp= %0.2f\r\n",
                       static_cast<double>(table));
        debugTrace(1, "processDDECycleAtom(): Lens2DC ramp interpolation = %0.2f\r\n",
                   static_cast<double>(table));
        value = base >= 0.0f ? table + ce : table - ce;
    } else {
        value = offsetRule(base, ce);
    }
    debugTrace(1, "processDDECycleAtom(): Lens2DC AFTER = %0.2f\r\n", static_cast<double>(value));
    return value;
}

float lens2RF(const s_DDECyclePoint& p, const uint32_t* S) {
    debugTrace(1,
               "processDDECycleAtom():  Lens2RF BEFORE = %0.2f, enabled = %0.2f, mass = %0.2f\r\n",
               static_cast<double>(g_m_esl2dc[0]), static_cast<double>(blockFloat(S, e_esl2dc + 5)),
               static_cast<double>(p.m_precursor_mass));
    if (blockFloat(S, e_esl2dc + 5) == 1.0f && g_rampAtom_lens2RF) {
        const float value = getLens2RFRampAtomValue(p.m_precursor_mass);
        debugTrace(1, "processDDECycleAtom():  Lens2RF USING atom table! %0.2f\r\n",
                   static_cast<double>(value));
        return value;
    }
    debugTrace(1, "processDDECycleAtom():  Lens2RF not using atom table! %0.2f\r\n",
               static_cast<double>(g_m_esl2dc[0]));
    return g_m_esl2dc[0];
}

// The ten ion-optics entries of a point.
void opticsEntries(const s_DDECyclePoint& p, float ce, const uint32_t* S, const Rows& rows,
                   tuneType& e) {
    const bool msms = p.m_precursor_mass > kMsMsMassLimit;
    float v[kOpticsEntries];
    if (msms) {
        v[0] = p.m_precursor_mass;
        v[1] = offsetRule(g_m_fragment[0], ce);
        v[2] = offsetRule(g_m_skim1[0], ce);
        v[3] = offsetRule(g_m_octDC1[0], ce);
        v[4] = offsetRule(g_m_lens1[0], ce);
        v[5] = lens2DC(p, ce);
        v[6] = offsetRule(g_m_quaddc[0], ce);
        v[7] = offsetRule(g_m_octDC3[0], ce);
        v[8] = offsetRule(g_m_valve_3, ce);
        v[9] = lens2RF(p, S);
    } else {
        static constexpr int kWords[kOpticsEntries] = {e_analyzer, e_fragment, e_skim1,  e_octDC1,
                                                       e_lens1,    e_lens2,    e_quaddc, e_octDC3,
                                                       e_valve_3,  e_esl2dc};
        for (int i = 0; i < kOpticsEntries; ++i)
            v[i] = blockFloat(S, kWords[i]);
    }
    for (int i = 0; i < kOpticsEntries; ++i) {
        e.parmIndex[i] = rows.optics[i];
        e.value[i] = v[i];
    }
}

// Whether a point takes the MS1 isolation width, and the width code it takes.
bool takesMs1Width(const s_DDECyclePoint& p, int cycleMode) {
    return !(p.m_precursor_mass > kMsMsMassLimit) || cycleMode == kCycleModeMs1Width;
}

int isolationCode(const s_DDECyclePoint& p, int cycleMode, const uint32_t* S) {
    return takesMs1Width(p, cycleMode) ? truncToInt(blockFloat(S, e_valve_4)) : p.m_lIsolationMode;
}

// The four isolation entries of a point (with an isolation table held).
void isolationEntries(const s_DDECyclePoint& p, int cycleMode, const uint32_t* S, const Rows& rows,
                      tuneType& e) {
    debugTrace(1, "processDDECycleAtom(): Iso Width MS1/MS2 %d TTI %d Analyzer %.2f\r\n",
               p.m_lIsolationMode, truncToInt(blockFloat(S, e_valve_4)),
               static_cast<double>(p.m_precursor_mass));
    const bool ms1 = takesMs1Width(p, cycleMode);
    const int code = isolationCode(p, cycleMode, S);
    const int width = checkIsolationTableValues(code);
    float v[kIsolationEntries];
    if (width >= 1 && width <= 3) {
        const auto table = readRecord<gpIsolationWidth_t>(atomPayload(g_quadDacSet));
        const gpQuadTuneDacSet_t& set = width == 1   ? table.narrowTable
                                        : width == 2 ? table.mediumTable
                                                     : table.wideTable;
        v[0] = static_cast<float>(set.axisOffsetDac);
        v[1] = static_cast<float>(set.axisGainDac);
        v[2] = static_cast<float>(set.widthOffsetDac);
        v[3] = static_cast<float>(set.widthGainDac);
        debugTrace(1,
                   ms1 ? "processDDECycleAtom(): MS1 Isolation Width %d\r\n"
                       : "processDDECycleAtom(): MS2 Isolation Width %d\r\n",
                   code);
    } else {
        static constexpr int kTuneWords[kIsolationEntries] = {e_zone15, e_zone0, e_parm_extra16,
                                                              e_parm_extra15};
        for (int i = 0; i < kIsolationEntries; ++i) {
            const float tune = blockFloat(S, kTuneWords[i]);
            v[i] = ms1 ? asDacWord(tune) : tune;
        }
        debugTrace(1,
                   ms1 ? "processDDECycleAtom(): MS1 Using Tune File Values %d.\r\n"
                       : "processDDECycleAtom(): MS2 Using Tune File Values %d.\r\n",
                   code);
    }
    for (int i = 0; i < kIsolationEntries; ++i) {
        e.parmIndex[kOpticsEntries + i] = rows.isolation[i];
        e.value[kOpticsEntries + i] = v[i];
    }
}

} // namespace

int ddeCyclePointCount(const uint32_t* ddeCycleAtom) {
    if (!ddeCycleAtom || ddeCycleAtom[CAtom::ulLen] < ddeCycleAtomWords(0))
        return -1;
    const int32_t n = readRecord<s_DDECycle>(atomPayload(ddeCycleAtom)).m_lNum_of_points;
    if (n < 1 || n > kMaxDDECyclePoints ||
        ddeCycleAtom[CAtom::ulLen] < ddeCycleAtomWords(static_cast<uint64_t>(n)))
        return -1;
    return n;
}

void processDDECycleAtom(uint32_t* ddeCycleAtom, uint32_t* currentParmAtom, atomQStruct* dspQ) {
    g_experimentDSPAtomType = 1;
    dspQ->Push(dspQ, makeKillAtomQueueAtom());
    if (g_currentTuneType != kTuneTypeNone) {
        debugTrace(1, "processDDECycleAtom(): Ending Current DDE Cycle.\r\n");
        g_dspCycleParms.nExperiments = 0;
    }
    g_currentTuneType = kTuneTypeDDE;
    debugTrace(1, "processDDECycleAtom(): Free g_tuneList.\n\r");
    freeTuneList();
    g_Experiment_tag = 0;
    if (!currentParmAtom) {
        debugTrace(1, "processDDECycleAtom():  g_originalAtomBeforeTune is empty.\n\r");
        return;
    }
    uint32_t* S = setpointBlock(currentParmAtom);
    const uint32_t* R = readbackBlock(currentParmAtom);
    if (blockFloat(S, e_vScint) > kMsLevelLimit || blockFloat(R, e_vScint) > kMsLevelLimit)
        debugTrace(1, "processDDECycleAtom():  ERROR DDE Cycle starting in MS2 Mode.\n\r");
    const int n = ddeCyclePointCount(ddeCycleAtom);
    if (n < 1) {
        debugTrace(1, "processDDECycleAtom(): ERROR: cycle without a valid point count.\r\n");
        return;
    }
    const int cycleMode = readRecord<s_DDECycle>(atomPayload(ddeCycleAtom)).m_lReserved_01;
    if (g_quadDacSet)
        debugTrace(1, "processDDECycleAtom(): Isolation Table Loaded.\r\n");
    if (raisePoints(S, kMinCyclePoints))
        debugTrace(1, "processDDECycleAtom(): ERROR: m_numberOfPoints below minimum, Setting "
                      "Default.\r\n");

    g_tuneList = static_cast<tuneType*>(bMalloc(static_cast<size_t>(n) * sizeof(tuneType)));
    if (!g_tuneList) {
        debugTrace(1, "processDDECycleAtom(): ERROR: Can not allocate the cycle's points.\r\n");
        return;
    }
    std::memset(g_tuneList, 0, static_cast<size_t>(n) * sizeof(tuneType));
    g_Experiment_tag = n;
    const bool withIsolation = g_quadDacSet != nullptr;
    const bool withFunnel = !(g_disableFunnelStep > 0);
    g_nExperimentParms = kOpticsEntries + (withIsolation ? kIsolationEntries : 0);

    CycleSet cycle;
    SdspparmSet& set = cycle.set;
    fillCycleAcquisition(set, S);
    set.ms1ms2modechange = 1;
    set.nParms = 0;
    set.nRepeat_experiments = 1;
    fillFirstRangeAndDualGain(set, S);
    const bool ranged = set.nRanges >= 1;

    lockParms();
    const Rows rows = cycleRows();
    bool built = true;
    for (int k = 0; k < n && built; ++k) {
        s_DDECyclePoint point = pointOf(ddeCycleAtom, k);
        const bool msms = point.m_precursor_mass > kMsMsMassLimit;
        // A negative energy (or none at all) is no energy, from here on in the kept point too.
        if (!(point.m_collisionEnergy >= 0.0f)) {
            debugTrace(1, "processDDECycleAtom(): ERROR: Negative Collision Energy, Setting "
                          "Default.\r\n");
            point.m_collisionEnergy = 0.0f;
            storePoint(ddeCycleAtom, k, point);
        }
        const float ce = point.m_collisionEnergy;
        tuneType& entries = g_tuneList[k];
        opticsEntries(point, ce, S, rows, entries);
        if (withIsolation)
            isolationEntries(point, cycleMode, S, rows, entries);

        DSPExperimentSets experiment{};
        experiment.nPoints =
            static_cast<uint32_t>(std::max(0, truncToInt(blockFloat(S, e_numberOfPoints))));
        experiment.nTransients = set.nTransients;
        if (msms) {
            if (point.m_lNumberTransients >= 1)
                experiment.nTransients = static_cast<uint32_t>(point.m_lNumberTransients);
            else
                debugTrace(1,
                           "processDDECycleAtom(): ERROR: point %d asks for %d transients, "
                           "taking %u.\r\n",
                           k, point.m_lNumberTransients, set.nTransients);
            experiment.reserved_01 = 1;
            // The window the quadrupole isolates, for the board's rendering.
            const int code = isolationCode(point, cycleMode, S);
            experiment.reserved_03 = code >= 1 && code <= 3 ? static_cast<uint32_t>(code) : 0u;
        }
        experiment.parmSettlingtime = static_cast<uint32_t>(g_ParmSettling);

        std::vector<DSPAddressDataSets> words;
        if (!experimentBusWords(entries, g_nExperimentParms, "processDDECycleAtom", &words)) {
            debugTrace(1,
                       "processDDECycleAtom():  ERROR.  No value changes detected for DDECycle "
                       "%d\r\n",
                       k);
            built = false;
            break;
        }
        words.push_back({kInletControlRegister1Address, g_inletControlRegister_1});
        if (rows.relay >= 0) {
            float relay = truncToInt(point.m_precursor_mass) == 0 || cycleMode == kCycleModeMs1Width
                              ? 0.0f
                              : 1.0f;
            ttiRelayOut(&parms[rows.relay], &relay);
        }
        words.push_back({kAnalyzerControlRegister1Address, g_analyzerControlRegister_1});
        words.push_back({kInletControlRegister2Address, g_inletControlRegister_2});
        words.push_back({kAnalyzerControlRegister2Address, g_analyzerControlRegister_2});
        if (withFunnel) {
            const int funnelCE = truncToInt(ce);
            words.push_back({kFunnelCollisionEnergyAddress, static_cast<uint32_t>(funnelCE)});
            debugTrace(1, "processDDECycle():  sending funnel ce %d\r\n", funnelCE);
            gFunnelCEActive = 1;
        }
        cycle.addExperiment(experiment, words);
    }
    unlockParms();
    if (!built)
        return;

    traceCycleRegisterChecks("processDDECycleAtom", "OctoPoleRF1");
    uint32_t* atom = cycle.makeAtom(ranged ? 1 : 0, kTuneTypeDDE);
    traceDSPAtom(1, atom);
    if (getTraceLevel() > 1 || gTraceLevelDataFlow > 1)
        traceDSPAtom(1, atom);
    pushCycleSet(dspQ, atom);
}
