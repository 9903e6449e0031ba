// Extended experiments (121) and parameter ramps (120): a client's list of
// parameter settings made into a kill atom and one DSP set on the base state
// (the state before a running cycle, or the current one), one experiment set
// per experiment and repeat, or per step, each carrying its bus writes.
// Neither touches the current blocks; data taken under the set carry kind
// 120. Main task; the rows are changed under the parameter lock.
#include <algorithm>
#include <vector>

#include "clientDispatch.h"
#include "conversions.h"
#include "cycleSets.h"
#include "dspParmSets.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "trace.h"
#include "tuneCycle.h"

namespace {

constexpr const char* kNoChangeText =
    "processDDECycleAtom():  ERROR.  No value changes detected for DDECycle %d\r\n";

// The state the list runs on: the one saved before a running cycle (lent) or
// a copy of the current one (owned). None without a current state.
struct BaseState {
    uint32_t* atom = nullptr;
    bool owned = false;
    ~BaseState() {
        if (owned)
            bFree(atom);
    }
    uint32_t* block() const { return atom + kParmSetpointWord; }
};

bool takeBaseState(BaseState* base) {
    if (g_originalAtomBeforeTune) {
        base->atom = g_originalAtomBeforeTune;
        return true;
    }
    if (!g_parmAtomSetpoint) {
        debugTrace(1, "processParameterRamp():  NO PARMS AVAILABLE...EXIT\r\n");
        return false;
    }
    base->atom = getCurrentParameterAtom();
    base->owned = true;
    return true;
}

// The row of a client's block word, or -1 for a word outside the block or a
// row outside the table.
int rowOfBlockWord(int32_t word) {
    if (word < 0 || word >= kBlockWords)
        return -1;
    const int row = parmOffsetToIndex(word);
    return row >= 0 && row < nParms ? row : -1;
}

// The DSP set of an experiment list on the base block: E experiment sets of
// m parameters each, the first range only.
CycleSet experimentSet(uint32_t* S, int parameters) {
    CycleSet cycle;
    SdspparmSet& set = cycle.set;
    fillCycleAcquisition(set, S);
    set.ms1ms2modechange = 0;
    set.nParms = 0;
    set.nRepeat_experiments = 1;
    set.reserved_01 = 1;
    set.nExperimentParms = parameters;
    fillFirstRangeAndDualGain(set, S);
    return cycle;
}

DSPExperimentSets listExperiment(const uint32_t* S) {
    DSPExperimentSets e{};
    e.nPoints = static_cast<uint32_t>(std::max(0, truncToInt(blockFloat(S, e_numberOfPoints))));
    e.nTransients =
        static_cast<uint32_t>(std::max(0, truncToInt(blockFloat(S, e_numberOfTransients))));
    e.parmSettlingtime = static_cast<uint32_t>(g_ParmSettling);
    return e;
}

uint32_t listDataFormat(const uint32_t* S) {
    return blockInt(S, e_numberOfDataRanges) > 0 ? 1 : 0;
}

} // namespace

void processExtExperimentAtom(uint32_t* pExtAtom, atomQStruct* dspQ) {
    if (!pExtAtom)
        return;
    const uint64_t len = pExtAtom[CAtom::ulLen];
    if (len < extExperimentAtomWords(0, 0)) {
        debugTrace(1, "processExtExperimentAtom():  Incorrect atom size!  Processing canceled\r\n");
        bFree(pExtAtom);
        return;
    }
    const auto head = readRecord<extExperimentHeader>(atomPayload(pExtAtom));
    debugTrace(1, "processExtExperimentAtom():  %d Experiments %d Parms %d Repeats\r\n",
               head.nExperiments, head.nParameters, head.nRepeats);
    // The items must be exactly what the counts say; sizes in 64 bits.
    if (head.nExperiments < 0 || head.nParameters < 0 ||
        len != extExperimentAtomWords(static_cast<uint64_t>(head.nExperiments),
                                      static_cast<uint64_t>(head.nParameters))) {
        debugTrace(1, "processExtExperimentAtom():  Incorrect atom size!  Processing canceled\r\n");
        bFree(pExtAtom);
        return;
    }
    if (head.nExperiments < 1 || head.nExperiments > kMaxCycleSteps || head.nParameters < 1 ||
        head.nParameters > kMaxTuneParms) {
        debugTrace(
            1, "processExtExperimentAtom():  Counts out of range (%d/%d).  Processing canceled\r\n",
            head.nExperiments, head.nParameters);
        bFree(pExtAtom);
        return;
    }
    BaseState base;
    if (!takeBaseState(&base)) {
        bFree(pExtAtom);
        return;
    }
    dspQ->Push(dspQ, makeKillAtomQueueAtom());

    const int n = head.nExperiments;
    const int m = head.nParameters;
    int repeats = std::clamp(head.nRepeats, 1, kMaxCycleRepeats);
    if (repeats > kMaxCycleSteps / n) {
        debugTrace(1,
                   "processExtExperimentAtom():  Too many experiment repeats (%d).  Limiting to "
                   "%d\r\n",
                   repeats, kMaxCycleSteps / n);
        repeats = kMaxCycleSteps / n;
    }
    uint32_t* S = base.block();
    raisePoints(S, kMinCyclePoints);
    CycleSet cycle = experimentSet(S, m);
    const DSPExperimentSets experiment = listExperiment(S);

    // The list, every row checked before anything is applied.
    std::vector<tuneType> list(static_cast<size_t>(n));
    const uint32_t* items = atomPayload(pExtAtom) + 3;
    for (int e = 0; e < n; ++e)
        for (int j = 0; j < m; ++j) {
            const auto item = readRecord<extExperiment>(items + 2 * (e * m + j));
            const int row = rowOfBlockWord(item.parmIndex);
            if (row < 0) {
                debugTrace(1,
                           "processExtExperimentAtom(): Invalid parm index detected(%d)!  "
                           "ABORTING!\r\n",
                           item.parmIndex);
                bFree(pExtAtom);
                return;
            }
            list[static_cast<size_t>(e)].parmIndex[j] = row;
            list[static_cast<size_t>(e)].value[j] = item.value;
        }
    bFree(pExtAtom);

    // One collection per repeat, so that each repeat's block is one set's pairs.
    lockParms();
    for (int e = 0; e < n; ++e)
        for (int r = 0; r < repeats; ++r) {
            std::vector<DSPAddressDataSets> words;
            if (!experimentBusWords(list[static_cast<size_t>(e)], m, "processExtExperimentAtom",
                                    &words)) {
                unlockParms();
                debugTrace(1, kNoChangeText, e);
                return;
            }
            cycle.addExperiment(experiment, words);
        }
    unlockParms();
    g_experimentDSPAtomType = 1;
    uint32_t* atom = cycle.makeAtom(listDataFormat(S), kTuneTypeExperiments);
    pushCycleSet(dspQ, atom);
    gRepeatExperiments = repeats;
}

void processParameterRampAtom(uint32_t* pRampAtom, atomQStruct* dspQ) {
    if (!pRampAtom)
        return;
    const uint64_t len = pRampAtom[CAtom::ulLen];
    const auto head = len >= parameterRampAtomWords(0)
                          ? readRecord<rampType>(atomPayload(pRampAtom))
                          : rampType{-1, -1};
    // The elements must all be there; trailing words are not read.
    if (head.nParameters < 0 ||
        len < parameterRampAtomWords(static_cast<uint64_t>(head.nParameters))) {
        debugTrace(1, "processParameterRampAtom():  Incorrect atom size!  Processing canceled\r\n");
        bFree(pRampAtom);
        return;
    }
    if (head.nParameters < 1 || head.nParameters > kMaxTuneParms || head.nSteps < 1 ||
        head.nSteps > kMaxCycleSteps) {
        debugTrace(
            1, "processParameterRampAtom():  Counts out of range (%d/%d).  Processing canceled\r\n",
            head.nParameters, head.nSteps);
        bFree(pRampAtom);
        return;
    }
    BaseState base;
    if (!takeBaseState(&base)) {
        bFree(pRampAtom);
        return;
    }
    dspQ->Push(dspQ, makeKillAtomQueueAtom());
    const int m = head.nParameters;
    const int s = head.nSteps;
    debugTrace(1, "processRampAtom():  %d Element Ramps.  %d Steps\r\n", m, s);
    uint32_t* S = base.block();
    raisePoints(S, kMinCyclePoints);
    CycleSet cycle = experimentSet(S, m);
    const DSPExperimentSets experiment = listExperiment(S);

    rampElementType elements[kMaxTuneParms];
    int rows[kMaxTuneParms];
    for (int j = 0; j < m; ++j) {
        elements[j] = readRecord<rampElementType>(atomPayload(pRampAtom) + 2 + 3 * j);
        rows[j] = rowOfBlockWord(elements[j].parmIndex);
        if (rows[j] < 0) {
            bFree(pRampAtom);
            return;
        }
    }
    bFree(pRampAtom);

    lockParms();
    for (int k = 0; k < s; ++k) {
        tuneType step{};
        for (int j = 0; j < m; ++j) {
            step.parmIndex[j] = rows[j];
            step.value[j] = elements[j].startValue + static_cast<float>(k) * elements[j].stepSize;
        }
        std::vector<DSPAddressDataSets> words;
        if (!experimentBusWords(step, m, "processParameterRampAtom", &words)) {
            unlockParms();
            debugTrace(1, kNoChangeText, k);
            return;
        }
        cycle.addExperiment(experiment, words);
    }
    unlockParms();
    uint32_t* atom = cycle.makeAtom(listDataFormat(S), kTuneTypeExperiments);
    pushCycleSet(dspQ, atom);
}
