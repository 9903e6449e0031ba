// What the board link (and the simulator in its place) does to atoms on their
// way to the board: the rewrite of DSP parameter sets, the high-voltage write
// map with its forced register, and the traces of sets and sequences. Every
// count inside an atom is bounded by the atom's own length.
#include <algorithm>
#include <cstddef>

#include "atom.h"
#include "dspParmSet.h"
#include "dspParmSets.h"
#include "plxLink.h"
#include "records.h"
#include "trace.h"

uint32_t g_zanborWriteMap[kZanborWriteMapEntries];

namespace {

constexpr uint32_t kPulserDelay = 92;
constexpr uint32_t kPulserWidth = 500;
constexpr uint32_t kForcedZanborAddress = 0x530; // 1328
constexpr uint32_t kForcedZanborValue = 0xF00;
constexpr uint32_t kZanborFirstAddress = 0x500;
constexpr uint32_t kZanborLastAddress = 0x5FF;

bool isParameterSet(const uint32_t* atom) {
    const uint32_t type = atom[CAtom::ulType];
    return (type == eSetDSPParms || type == eSetDSPParmsInst) &&
           atom[CAtom::ulLen] >= kDspParmSetAtomWords;
}

} // namespace

int mseAtomOperations(const uint32_t* atom) {
    const uint32_t len = atom[CAtom::ulLen];
    if (len < static_cast<uint32_t>(kMseFirstOpWord))
        return 0;
    const uint32_t held = (len - kMseFirstOpWord) / kActionWords;
    return static_cast<int>(std::min(atomPayload(atom)[kMseWriteCountWord], held));
}

void kludge4GParms(uint32_t* atom) {
    if (!isParameterSet(atom)) {
        debugTrace(1, "4gparms():  atom 0x%x of %u words is no DSP parameter set.\r\n",
                   atom[CAtom::ulType], atom[CAtom::ulLen]);
        return;
    }
    SdspparmSet set = readRecord<SdspparmSet>(atomPayload(atom));
    for (SdspPulserParms& p : set.pulserParms) {
        p.ulDelay = kPulserDelay;
        p.ulWidth = kPulserWidth;
    }
    if (g_lockTransients > 0) {
        const uint32_t locked = static_cast<uint32_t>(g_lockTransients);
        set.nTransients = locked;
        // The experiment sets that follow the set, as far as the atom holds them.
        const size_t room = (atom[CAtom::ulLen] - kDspParmSetAtomWords) / kExperimentSetWords;
        const size_t experiments =
            std::min(room, static_cast<size_t>(std::max(set.nExperiments, 0)));
        for (size_t e = 0; e < experiments; ++e) {
            uint32_t* words = atom + kDspParmSetAtomWords + e * kExperimentSetWords;
            DSPExperimentSets exp = readRecord<DSPExperimentSets>(words);
            exp.nTransients = locked;
            writeRecord(words, exp);
        }
    }
    set.reserved_02 = static_cast<uint32_t>(g_acquisitionSpeed);
    writeRecord(atomPayload(atom), set);
    debugTrace(1, "4gparms():  acquisitionMode=%d\r\n", g_acquisitionSpeed);
    debugTrace(1, "4gparms():  nExperiments=%d\r\n", set.nExperiments);
    debugTrace(1, "4gparms():  reserved_02=%u\r\n", set.reserved_02);
    debugTrace(1, "4gparms():  nPoints=%u\r\n", set.nPoints);
    debugTrace(1, "4gparms():  nRanges=%d\r\n", set.nRanges);
    debugTrace(1, "4gparms():  rangeStart[0]=%u  rangeLength[0]=%u\r\n", set.rangeStart[0],
               set.rangeLength[0]);
}

void showDspParms(const uint32_t* atom) {
    if (!isParameterSet(atom))
        return;
    const SdspparmSet set = readRecord<SdspparmSet>(atomPayload(atom));
    debugTrace(1, "showDspParms():  nPoints=%d\r\n", static_cast<int>(set.nPoints));
    debugTrace(1, "showDspParms():  nTransients=%d\r\n", static_cast<int>(set.nTransients));
    debugTrace(1, "showDspParms():  parmTag=%d\r\n", static_cast<int>(set.parmTag));
}

void traceZanborAccess(uint32_t* atom) {
    if (atom[CAtom::ulType] != eMSEWrite)
        return;
    const int ops = mseAtomOperations(atom);
    for (int i = 0; i < ops; ++i) {
        uint32_t* words = atom + kMseFirstOpWord + kActionWords * i;
        xActionType op = readRecord<xActionType>(words);
        if (op.address == kForcedZanborAddress)
            op.value = kForcedZanborValue;
        if (op.direction == kBusWrite && op.address >= kZanborFirstAddress &&
            op.address <= kZanborLastAddress)
            g_zanborWriteMap[op.address & 0xFF] = op.value;
        writeRecord(words, op);
    }
}

void zanborTrace() {
    for (int i = 0; i < kZanborWriteMapEntries; ++i)
        debugTrace(1, "zanborTrace(0x5%0x):  0x%x\r\n", i, g_zanborWriteMap[i]);
}

void traceMSESequence(const uint32_t* atom) {
    if (getTraceLevel() < 2 || atom[CAtom::ulType] != eMSESequence)
        return;
    const int ops = mseAtomOperations(atom);
    debugTrace(2, "traceMSESequence():  ---- sequence of %d operations ----\r\n", ops);
    for (int i = 0; i < ops; ++i) {
        const xActionType op = readRecord<xActionType>(atom + kMseFirstOpWord + kActionWords * i);
        debugTrace(2, "traceMSESequence():  addr=0x%x  value=0x%x  dir=%u  delay=%u\r\n",
                   op.address, op.value, op.direction, op.readBackTag);
    }
    debugTrace(1, "traceMSESequence():  ---- end of sequence ----\r\n");
}
