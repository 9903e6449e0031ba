// The shared pieces of the cycle builders (see cycleSets.h).
#include "cycleSets.h"

#include <algorithm>
#include <cmath>

#include "atomMakers.h"
#include "conversions.h"
#include "dspParmSets.h"
#include "parmChange.h"
#include "runTable.h"
#include "trace.h"

namespace {

constexpr uint32_t kTestModeOff = 0x100; // analyzer control register 1: set outside test mode

} // namespace

uint32_t* makeKillAtomQueueAtom() {
    // The round it ends may be a client's own set's: that one is over too.
    g_clientDspSetSent = 0;
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kAtomHeaderWords;
    header[CAtom::ulType] = eKillAtomQueue;
    header[CAtom::ulSrc] = kSrcServer;
    header[CAtom::m_ulDataFormat] = 1;
    return allocateAtom(header);
}

void fillCycleAcquisition(SdspparmSet& set, const uint32_t* S) {
    set.runTime = 0;
    set.nPoints = static_cast<uint32_t>(std::max(0, truncToInt(blockFloat(S, e_numberOfPoints))));
    set.nTransients =
        static_cast<uint32_t>(std::max(0, truncToInt(blockFloat(S, e_numberOfTransients))));
    // The last saved state: the containers then pass the period check.
    set.parmTag = static_cast<uint32_t>(getNextParmIndex() - 1);
    set.pulserControl = blockFloat(S, e_vLiner) > 0.0f ? kPulserNegative : kPulserPositive;
    const int preampRow = parmNameToIndex("PreAmpOffset");
    set.preampOffsetA = static_cast<uint32_t>(truncToInt(
        reverseAtZeroOffset(preampRow, blockFloat(S, e_preampOffset), kPreampZeroOffset)));
    set.preampOffsetB = static_cast<uint32_t>(truncToInt(
        reverseAtZeroOffset(preampRow, blockFloat(S, e_apciCap + 7), kPreampZeroOffset)));
    for (int i = 0; i < kDspPulsers; ++i) {
        set.pulserParms[i].ulGenerator = 0;
        set.pulserParms[i].ulDelay = S[e_pulse_delay_segments + i];
        set.pulserParms[i].ulWidth = S[e_pulse_width_segments + i];
    }
    set.reserved_03 = g_acquisitionHoldOffTime >> kAcquisitionHoldOffShift;
}

void fillFirstRangeAndDualGain(SdspparmSet& set, const uint32_t* S) {
    set.nRanges = blockInt(S, e_numberOfDataRanges);
    if (set.nRanges > 0) {
        set.rangeStart[0] = S[e_range_start_segments];
        set.rangeLength[0] = S[e_range_length_segments];
    } else {
        set.rangeStart[0] = 0;
        set.rangeLength[0] = set.nPoints;
    }
    if (g_dualGainEnable) {
        set.nPoints *= 2;
        set.rangeStart[0] *= 2;
        set.rangeLength[0] *= 2;
        set.reserved_02 = kAcqModeDualGain;
        g_acquisitionSpeed = static_cast<int>(kAcqModeDualGain);
    }
}

bool raisePoints(uint32_t* S, float minimum) {
    if (blockFloat(S, e_numberOfPoints) >= minimum)
        return false;
    setBlockFloat(S, e_numberOfPoints, minimum);
    return true;
}

int cycleRow(const char* name) {
    const int row = parmNameToIndexValue(name);
    return row >= 0 && row < nParms ? row : -1;
}

bool experimentBusWords(tuneType& entries, int count, const char* caller,
                        std::vector<DSPAddressDataSets>* pairs) {
    mseOpStateStruct* collection = openMseOps();
    if (!collection)
        return false;
    for (int j = 0; j < count; ++j) {
        const int row = entries.parmIndex[j];
        if (row < 0 || row >= nParms)
            continue;
        checkParmRange(&parms[row], &entries.value[j]);
        debugTrace(2, "%s(): Parm Index[%d] Value[%.2f]\n\r", caller, row,
                   static_cast<double>(entries.value[j]));
        processParameterChange(row, entries.value[j], collection);
    }
    uint32_t* ops = closeMseOps(collection);
    if (!ops)
        return false;
    const uint32_t* payload = atomPayload(ops);
    const uint32_t n = payload[kMseWriteCountWord];
    for (uint32_t i = 0; i < n; ++i) {
        const auto op = readRecord<xActionType>(payload + kMseWriteOpsWord + kActionWords * i);
        pairs->push_back({op.address, op.value});
    }
    bFree(ops);
    return n > 0;
}

void addControlRegisterWords(std::vector<DSPAddressDataSets>* pairs) {
    pairs->push_back({kInletControlRegister1Address, g_inletControlRegister_1});
    pairs->push_back({kAnalyzerControlRegister1Address, g_analyzerControlRegister_1});
    pairs->push_back({kInletControlRegister2Address, g_inletControlRegister_2});
    pairs->push_back({kAnalyzerControlRegister2Address, g_analyzerControlRegister_2});
}

void traceCycleRegisterChecks(const char* caller, const char* octopoleName) {
    if (!(g_inletControlRegister_1 & kInletSprayOn))
        debugTrace(1, "%s(): ERROR -> VCAP Not Enabled!\r\n", caller);
    if (!(g_analyzerControlRegister_1 & kAnalyzerOctopolePeak))
        debugTrace(1, "%s(): ERROR -> %s Not Enabled!\r\n", caller, octopoleName);
    if (!(g_analyzerControlRegister_1 & kAnalyzerPmt))
        debugTrace(1, "%s(): ERROR -> PMT Not Enabled!\r\n", caller);
    if (!(g_analyzerControlRegister_1 & kTestModeOff))
        debugTrace(1, "%s(): ERROR -> Test mode Enabled!\r\n", caller);
    debugTrace(1,
               (g_analyzerControlRegister_1 & kAnalyzerLens2RF) ? "%s(): Lens2RF Enabled.\r\n"
                                                                : "%s(): Lens2RF Not Enabled.\r\n",
               caller);
}

void CycleSet::addExperiment(DSPExperimentSets experiment,
                             const std::vector<DSPAddressDataSets>& words) {
    experiment.nParms = static_cast<int32_t>(words.size());
    experiments.push_back(experiment);
    pairs.insert(pairs.end(), words.begin(), words.end());
}

uint32_t* CycleSet::makeAtom(uint32_t dataFormat, uint32_t tuneType) {
    int widest = 0;
    for (const DSPExperimentSets& e : experiments)
        widest = std::max(widest, static_cast<int>(e.nParms));
    set.nExperiments = static_cast<int32_t>(experiments.size());
    set.nExperimentParms = widest;
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = static_cast<uint32_t>(
        kDspParmSetAtomWords + experiments.size() * (sizeof(DSPExperimentSets) / 4) +
        pairs.size() * (sizeof(DSPAddressDataSets) / 4));
    header[CAtom::ulType] = eSetDSPParmsInst;
    header[CAtom::ulSrc] = kSrcServer;
    header[CAtom::m_ulDataFormat] = dataFormat;
    header[kCycleTypeWord] = tuneType;
    uint32_t* atom = allocateAtom(header);
    uint32_t* words = atomPayload(atom);
    writeRecord(words, set);
    words += kDspParmSetWords;
    for (const DSPExperimentSets& e : experiments) {
        writeRecord(words, e);
        words += sizeof(DSPExperimentSets) / 4;
    }
    for (const DSPAddressDataSets& p : pairs) {
        writeRecord(words, p);
        words += sizeof(DSPAddressDataSets) / 4;
    }
    return atom;
}

void pushCycleSet(atomQStruct* dspQ, uint32_t* atom) {
    dspQ->Push(dspQ, atom);
}
