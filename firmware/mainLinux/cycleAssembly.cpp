// The cycle data assembly (see cycleAssembly.h). A container lives in its
// pool buffer until it is handed to networkOutputDaemon or given back; the
// current-state copy of its stamping is released on every path. The writes
// into the current blocks are made under the parameter lock, one group at a
// time (the lock is not re-entrant and tuneParmsUpdate takes it itself).
#include "cycleAssembly.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "atomMakers.h"
#include "atomServer.h"
#include "clientDispatch.h"
#include "conversions.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "ddeCycle.h"
#include "dspDispatch.h"
#include "dspSimulator.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "systemEngine.h"
#include "trace.h"
#include "tuneCycle.h"

namespace {

constexpr float kStaleMsMsLevel = 0.1f;
constexpr float kMsMsMassLimit = 1.0f;
// Window position k reads container word 795 + k; the window's ends are
// |point - rangeStart + 18| (in a ranged container the first sample is word 813).
constexpr int64_t kWindowOffset = kFirstRangePointsWord - kContainerHeadWords;

void sendOrGiveBack(uint32_t* container, int toss) {
    if (toss)
        releaseDataAtom(container);
    else
        networkOutputDaemon(container);
}

// The four blocks a cycle container writes: its own two and the current two.
// Writes one word into each, under the parameter lock.
struct FourBlocks {
    uint32_t* blocks[4];
    int count = 0;
    explicit FourBlocks(uint32_t* container) {
        blocks[count++] = setpointBlock(container);
        blocks[count++] = readbackBlock(container);
        if (g_parmAtomSetpoint)
            blocks[count++] = g_parmAtomSetpoint + kParmSetpointWord;
        if (g_parmAtomReadback)
            blocks[count++] = g_parmAtomReadback + kParmSetpointWord;
    }
    void set(int index, uint32_t word) {
        for (int i = 0; i < count; ++i)
            blocks[i][index] = word;
    }
};

const char* tuneName(int type) {
    return type == kTuneTypeDDE ? "DDE" : type == kTuneTypeProfile ? "Profile" : "Ramp";
}

// The window positions of the cycle within a container of `len` words and,
// for the ramp sums, within `limit` entries.
struct Window {
    int64_t first = 0;
    int64_t last = -1; // inclusive; empty when below first
    int64_t size() const { return last >= first ? last - first + 1 : 0; }
};

Window windowOf(const uint32_t* container, int64_t limit) {
    const int64_t start = wordToInt(container[kReadbackBlockWord + e_range_start_segments]);
    Window w;
    w.first = std::llabs(int64_t{g_rngStart} - start + kWindowOffset);
    w.last = std::llabs(int64_t{g_rngStop} - start + kWindowOffset);
    const int64_t held = int64_t{container[CAtom::ulLen]} - kContainerHeadWords;
    w.last = std::min({w.last, held - 1, limit - 1});
    return w;
}

int32_t sample(const uint32_t* container, int64_t k) {
    return wordToInt(container[kContainerHeadWords + k]);
}

// The kept request back to every client: cycle type, identifier 0, status.
void sendKeptRequest(int type, int32_t status) {
    uint32_t* atom = g_tuneAtom;
    g_tuneAtom = nullptr;
    atom[CAtom::ulSrc] = 0;
    atom[CAtom::m_ulDataFormat] = 0;
    atom[kCycleTypeWord] = static_cast<uint32_t>(type);
    atomPayload(atom)[0] = 0;
    atomPayload(atom)[1] = intToWord(status);
    networkOutputDaemon(atom);
}

// The state before the cycle, with the base values of the last applied
// parameter atom, applied again (and handed to the parameter processing).
void reapplyStateBeforeCycle(int type, atomQStruct* dspQ) {
    uint32_t* atom = g_originalAtomBeforeTune;
    if (!atom)
        return;
    uint32_t* S = atom + kParmSetpointWord;
    uint32_t* R = atom + kParmReadbackWord;
    atom[kCycleTypeWord] = 0;
    atom[CAtom::m_ulSignalTag] = 0;
    setBlockInt(S, e_experiment_tag, 0);
    setBlockInt(R, e_experiment_tag, 0);
    R[e_extra_valve3] = S[e_extra_valve3];
    setBlockFloat(S, e_esCap, g_m_esCap);
    setBlockFloat(R, e_esCap, g_m_esCap);
    debugTrace(1, "Velmond(%s): VcaptP[%.2f] VcaptA[%.2f]\r\n", tuneName(type),
               static_cast<double>(blockFloat(S, e_esCap)),
               static_cast<double>(blockFloat(R, e_esCap)));
    if (type == kTuneTypeProfile) {
        for (uint32_t* b : {S, R}) {
            setBlockFloat(b, e_gasTpDrv, 0.0f);
            setBlockFloat(b, e_vScint, 1.0f);
        }
    }
    struct Base {
        int first;
        const float* values;
    };
    const Base bases[] = {{e_esl2dc, g_m_esl2dc},
                          {e_fragment, g_m_fragment},
                          {e_skim1, g_m_skim1},
                          {e_lens2, g_m_lens2},
                          {e_lens1, g_m_lens1},
                          {e_quaddc, g_m_quaddc},
                          {e_octDC1, g_m_octDC1},
                          {e_octDC3, g_m_octDC3},
                          {e_esExtra1, g_m_esExtra1},
                          {e_esExtra2, g_m_esExtra2},
                          {e_apciChamber, g_m_apciChamber}};
    for (uint32_t* b : {S, R}) {
        for (const Base& base : bases)
            for (int s = 0; s < kBlockArrayEntries; ++s)
                setBlockFloat(b, base.first + s, base.values[s]);
        setBlockFloat(b, e_valve_3, g_m_valve_3);
    }
    g_pushAllParms = 1;
    if (getRunState() == kRunStateRunning)
        atom[CAtom::ulSrc] = kSrcRunTable; // applied at once, not entered in the run table
    // The parameter processing takes the atom; it sees the cycle still marked
    // and sets g_killCycles, which the cycle end clears again.
    processParameterAtom(atom, dspQ, type == kTuneTypeDDE ? 0 : 1, 1);
    g_pushAllParms = 0;
    g_originalAtomBeforeTune = nullptr;
}

// The experiment's values and the delivered acquisition words into the four
// blocks: the common start of every cycle container.
void stampExperiment(uint32_t* container, int experimentTag, const DeliveredCycleWords& d) {
    tuneParmsUpdate(setpointBlock(container), readbackBlock(container), g_nExperimentParms,
                    experimentTag);
    lockParms();
    FourBlocks four(container);
    four.set(e_numberOfPoints, d.points);
    four.set(e_numberOfTransients, d.transients);
    four.set(e_range_start_segments, d.rangeStart);
    four.set(e_range_length_segments, d.rangeLength);
    unlockParms();
}

// The point of a decision cycle's kept request, when it holds that point.
bool keptPoint(int index, s_DDECyclePoint* point) {
    if (!g_tuneAtom || index < 0 ||
        g_tuneAtom[CAtom::ulLen] < ddeCycleAtomWords(static_cast<uint64_t>(index) + 1))
        return false;
    *point = readRecord<s_DDECyclePoint>(atomPayload(g_tuneAtom) + kDDECycleHeadWords +
                                         kDDECyclePointWords * index);
    return true;
}

void ddeContainer(uint32_t* c, int cycleIndex, int experimentTag, int toss,
                  const DeliveredCycleWords& d, atomQStruct* dspQ) {
    uint32_t* sp = setpointBlock(c);
    uint32_t* rb = readbackBlock(c);
    setBlockFloat(rb, e_acquisitionSpeed, d.acquisitionMode);
    setBlockFloat(sp, e_acquisitionSpeed, d.acquisitionMode);
    s_DDECyclePoint p{};
    const bool held = keptPoint(cycleIndex, &p);
    lockParms();
    FourBlocks four(c);
    if (held) {
        four.set(e_vScint, floatToWord(p.m_precursor_mass > kMsMsMassLimit ? 1.0f : 0.0f));
        four.set(e_gasTpDrv, floatToWord(g_ttiTimeStamp));
        four.set(e_extra_valve3, floatToWord(-p.m_reserved_01));
        four.set(e_long_extra2, intToWord(p.m_lReserved_01));
        four.set(e_apciExtra4, floatToWord(p.m_collisionEnergy));
    }
    four.set(e_experiment_tag, 0);
    unlockParms();
    c[CAtom::m_ulSignalTag] = 0;
    debugTrace(2, "eDataContainer: m_lExperimentTag[%d] m_extra_valve3[%d]\r\n", experimentTag,
               truncToInt(blockFloat(sp, e_extra_valve3)));
    debugTrace(
        1, "Velmond(): AMU%.2f,TTI %.2f,MS2 %.2f nT%.1f nP%.1f Mode %d, AcqSpeed %0d, CE %0d\r\n",
        static_cast<double>(blockFloat(sp, e_analyzer)), static_cast<double>(g_ttiTimeStamp),
        static_cast<double>(wordToFloat(c[CAtom::m_fTimeStamp])),
        static_cast<double>(blockFloat(rb, e_numberOfTransients)),
        static_cast<double>(blockFloat(rb, e_numberOfPoints)), truncToInt(blockFloat(rb, e_vScint)),
        truncToInt(blockFloat(rb, e_acquisitionSpeed)), truncToInt(blockFloat(rb, e_apciExtra4)));
    sendOrGiveBack(c, toss);
    if (cycleIndex != g_Experiment_tag - 1)
        return;
    if (g_tuneAtom) {
        debugTrace(1, "Velmond(): Final DDECycle Atom to clients[0x%lx].\n\r",
                   static_cast<unsigned long>(g_tuneAtom[CAtom::ulType]));
        sendKeptRequest(kTuneTypeDDE, 0);
    }
    debugTrace(1, "Velmond(): Restore Parameters to mode prior to DDECycle.\n\r");
    reapplyStateBeforeCycle(kTuneTypeDDE, dspQ);
    endTuneCycle(kTuneTypeDDE);
}

// Index 8, 64 and 54 of a ramp or profile container and the current blocks.
void stampStep(uint32_t* c, uint32_t msLevel) {
    lockParms();
    FourBlocks four(c);
    four.set(e_vScint, msLevel);
    four.set(e_experiment_tag, 0);
    if (g_originalAtomBeforeTune)
        four.set(e_extra_valve3, g_originalAtomBeforeTune[kParmSetpointWord + e_extra_valve3]);
    unlockParms();
}

bool cycleComplete() {
    return int64_t{g_countDataAtoms} == int64_t{g_Experiment_tag} * g_dataAverage;
}

uint32_t* profileResultAtom() {
    const int n = g_numTuneSteps;
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = static_cast<uint32_t>(tuneProfileResultWords(static_cast<uint64_t>(n)));
    header[CAtom::ulType] = eTUNEProfile;
    header[kCycleTypeWord] = kTuneTypeProfile;
    uint32_t* atom = allocateAtom(header);
    if (g_tuneAtom && g_tuneAtom[CAtom::ulLen] >= static_cast<uint32_t>(kTuneProfileActualsWord))
        std::memcpy(atom + kTuneProfileRecordWord, g_tuneAtom + kTuneProfileRecordWord,
                    sizeof(TuneProfile_t));
    setBlockFloat(atom, kTuneProfileCountWord, static_cast<float>(g_tuneArrayCounter));
    for (int i = 0; i < n; ++i)
        writeRecord(atom + kTuneProfilePointsWord + 2 * i, g_tuneDataStruct[i]);
    return atom;
}

void profileContainer(uint32_t* c, int toss) {
    g_dataAdder = 0.0;
    stampStep(c, floatToWord(1.0f));
    const bool summing = g_tuneDataStruct != nullptr;
    if (summing) {
        const Window w = windowOf(c, INT64_MAX);
        for (int64_t k = w.first; k <= w.last; ++k)
            g_dataAdder += sample(c, k);
        g_dataSummer += g_dataAdder;
    }
    if (summing && c[CAtom::m_ulReserved8] == static_cast<uint32_t>(g_dataAverage) &&
        g_tuneArrayCounter < g_numTuneSteps) {
        debugTrace(1, "Velmond(): Save Profile Data(avg=[%d])in Array[%d] Data[%.1f]\n\r",
                   g_dataAverage, g_tuneArrayCounter, g_dataSummer);
        TuneProfilePoint_t& point = g_tuneDataStruct[g_tuneArrayCounter];
        point.m_AMU = blockFloat(setpointBlock(c), e_analyzer);
        point.m_intensity = static_cast<float>(g_dataSummer / g_dataAverage);
        g_dataSummer = 0.0;
        ++g_tuneArrayCounter;
        g_outflag = 1;
    } else {
        g_outflag = 0;
    }
    ++g_countDataAtoms;
    sendOrGiveBack(c, toss);
    if (g_outflag) {
        uint32_t* result = profileResultAtom();
        debugTrace(1, "Velmond(): Output Profile Data Atom. Exp:%d AMU:%.4f\n\r",
                   g_tuneArrayCounter,
                   static_cast<double>(g_tuneDataStruct[g_tuneArrayCounter - 1].m_AMU));
        networkOutputDaemon(result);
        g_outflag = 0;
    }
}

// p points of the state the container was stamped with; words 55 + k hold
// the averaged window sums, zero outside the window.
uint32_t* rampResultAtom(int points) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] =
        static_cast<uint32_t>(tuneRampingResultWords(static_cast<uint64_t>(points)));
    header[CAtom::ulType] = eTUNERamping;
    header[kCycleTypeWord] = kTuneTypeRamp;
    uint32_t* atom = allocateAtom(header);
    if (g_tuneAtom &&
        g_tuneAtom[CAtom::ulLen] >= static_cast<uint32_t>(kTuneRampingRecordWord + 15))
        std::memcpy(atom + kTuneRampingRecordWord, g_tuneAtom + kTuneRampingRecordWord,
                    sizeof(TuneRamping_t));
    const int n = std::min(points, g_tuneDataSize);
    for (int k = 0; k < n; ++k)
        atom[kTuneRampingValuesWord + k] = floatToWord(g_tuneData[k]);
    return atom;
}

void rampContainer(uint32_t* c, int experimentTag, int statePoints, int toss,
                   const DeliveredCycleWords& d) {
    stampStep(c, d.msLevel);
    const bool summing = g_tuneData != nullptr;
    const Window w = windowOf(c, summing ? g_tuneDataSize : 0);
    for (int64_t k = w.first; k <= w.last; ++k)
        g_tuneData[k] += static_cast<float>(sample(c, k));
    if (c[CAtom::m_ulReserved8] == static_cast<uint32_t>(g_dataAverage)) {
        debugTrace(1, "Velmond(): Save Ramp Data(average=[%d]AverageCnt=[%d])\n\r", g_dataAverage,
                   static_cast<int>(c[CAtom::m_ulReserved8]));
        for (int64_t k = w.first; k <= w.last; ++k)
            g_tuneData[k] /= static_cast<float>(g_dataAverage);
        g_outflag = w.size() > 0 ? 1 : 0;
    } else {
        g_outflag = 0;
    }
    debugTrace(1, "Velmond(): Output Ramp eDataContainer Atom.\r\n");
    ++g_countDataAtoms;
    sendOrGiveBack(c, toss);
    debugTrace(1, "Velmond(): Ramp Data Atom Setup:[%d]==[%d]*[%d]\n\r", g_countDataAtoms,
               g_Experiment_tag, g_dataAverage);
    if (g_outflag) {
        uint32_t* result = rampResultAtom(statePoints);
        for (int64_t k = w.first; k <= w.last; ++k)
            g_tuneData[k] = 0.0f;
        const bool row = g_tuneList && experimentTag >= 0 && experimentTag < g_Experiment_tag;
        debugTrace(1, "Velmond(): Output Ramping Atom. Index[%d] Value[%.2f] \n\r",
                   row ? g_tuneList[experimentTag].parmIndex[0] : -1,
                   row ? static_cast<double>(g_tuneList[experimentTag].value[0]) : 0.0);
        networkOutputDaemon(result);
        g_outflag = 0;
    }
}

} // namespace

DeliveredCycleWords deliveredCycleWords(const uint32_t* container, float acquisitionMode) {
    const uint32_t* sp = container + kSetpointBlockWord;
    return {sp[e_vScint],
            sp[e_numberOfPoints],
            sp[e_numberOfTransients],
            sp[e_range_start_segments],
            sp[e_range_length_segments],
            acquisitionMode};
}

void endTuneCycle(int type) {
    if (type == kTuneTypeDDE)
        debugTrace(2, "endDDECycle:  \r\n");
    bFree(g_originalAtomBeforeTune);
    g_originalAtomBeforeTune = nullptr;
    freeTuneList();
    bFree(g_tuneAtom);
    g_tuneAtom = nullptr;
    bFree(g_tuneDataStruct);
    g_tuneDataStruct = nullptr;
    bFree(g_tuneData);
    g_tuneData = nullptr;
    g_tuneDataSize = 0;
    resetCycleGlobals();
    g_dspCycleParms.nExperiments = 0;
    g_Experiment_tag = 0;
}

int abandonTuneCycle(uint32_t* container, const DeliveredCycleWords& delivered) {
    debugTrace(1, "Velmond(): TuneCycle terminated by RunTable Atom.\n\r");
    bFree(g_originalAtomBeforeTune);
    g_originalAtomBeforeTune = nullptr;
    bFree(g_tuneDataStruct);
    g_tuneDataStruct = nullptr;
    if (g_tuneAtom) {
        debugTrace(1, "Velmond(): Final DDECycle(kc) Atom to clients[0x%lx].\n\r",
                   static_cast<unsigned long>(g_tuneAtom[CAtom::ulType]));
        sendKeptRequest(g_currentTuneType, 1);
    }
    bFree(g_tuneData);
    g_tuneData = nullptr;
    g_tuneDataSize = 0;
    freeTuneList();
    g_Experiment_tag = 0;
    g_dspCycleParms.nExperiments = 0;
    g_outflag = 0;
    g_countDataAtoms = 0;
    g_currentTuneType = kTuneTypeNone;
    g_tuneArrayCounter = 0;
    g_killCycles = 0;
    g_pushAllParms = 0;
    container[kCycleTypeWord] = 0;
    if (wordToFloat(delivered.msLevel) > kStaleMsMsLevel) {
        debugTrace(1, "Velmond(): Removing Stale MS2 Data Atom.\n\r");
        return 1;
    }
    debugTrace(1, "Velmond(): Output MS1 Data Atom.\n\r");
    return 0;
}

void processTuneDataAtom(uint32_t* container, uint32_t* currentState, int tossDataAtom,
                         const DeliveredCycleWords& delivered, atomQStruct* dspQ) {
    uint32_t* c = container;
    const int type = static_cast<int>(c[kCycleTypeWord]);
    const int experimentTag = wordToInt(c[CAtom::m_ulSignalTag]);
    const int cycleIndex = blockInt(readbackBlock(c), e_experiment_tag);
    // The points of the state the container was stamped with, before the
    // delivered count replaces them.
    const int statePoints = std::clamp(truncToInt(blockFloat(setpointBlock(c), e_numberOfPoints)),
                                       0, static_cast<int>(kMaxSpectrumPoints));
    switch (type) {
    case kTuneTypeDDE:
        debugTrace(1, "Velmond(): DDE Data Atom Counters[%d][%d]\n\r", experimentTag,
                   g_Experiment_tag);
        break;
    case kTuneTypeProfile:
        debugTrace(1, "Velmond(): Profile Data Atom Counters Et[%d]ndA[%d]nExp[%d]\n\r",
                   g_Experiment_tag, g_countDataAtoms, experimentTag);
        break;
    case kTuneTypeRamp:
        debugTrace(1, "Velmond(): Ramp Data Atom Counters Et[%d]da[%d]nExp[%d]\n\r",
                   g_Experiment_tag, g_countDataAtoms, experimentTag);
        break;
    default:
        bFree(currentState);
        sendOrGiveBack(c, tossDataAtom);
        return;
    }
    g_currentTuneType = type;

    if (cycleIndex < 0 || cycleIndex >= g_Experiment_tag) {
        if (type == kTuneTypeDDE)
            debugTrace(1, "Velmond(): DDECycle Experiment Index Outside Limits[%d][%d][%d]\n\r",
                       cycleIndex, experimentTag, g_Experiment_tag);
        else if (type == kTuneTypeProfile)
            debugTrace(1, "Velmond(): Profile Cycle Index Outside Limits.ET[%d]I[%d][%d]\n\r",
                       g_Experiment_tag, cycleIndex, experimentTag);
        else
            debugTrace(1, "Velmond(): ERROR: Ramp Cycle Index Outside Limits.ET[%d]I[%d][%d]\n\r",
                       g_Experiment_tag, cycleIndex, experimentTag);
        bFree(currentState);
        releaseDataAtom(c);
        endTuneCycle(type);
        return;
    }
    stampExperiment(c, experimentTag, delivered);
    bFree(currentState);

    if (type == kTuneTypeDDE) {
        ddeContainer(c, cycleIndex, experimentTag, tossDataAtom, delivered, dspQ);
        return;
    }
    if (type == kTuneTypeProfile)
        profileContainer(c, tossDataAtom);
    else
        rampContainer(c, experimentTag, statePoints, tossDataAtom, delivered);
    if (!cycleComplete())
        return;
    debugTrace(1, type == kTuneTypeProfile
                      ? "Velmond(): Restore Parameters to mode prior to Profile.\n\r"
                      : "Velmond(): Restore Parameters to mode prior to Ramp.\n\r");
    reapplyStateBeforeCycle(type, dspQ);
    endTuneCycle(type);
}
