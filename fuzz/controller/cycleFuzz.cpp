// Cycle requests from a client (tune profile and ramp, decision cycle,
// extended experiments, parameter ramp, element ramp) and the containers that
// come back for them: whatever their words, the builders and the data
// assembly run without undefined behaviour, every cycle set pushed has a
// length that matches its experiment sets and pairs and counts within their
// limits, and no request or container is read past its end. The shipped
// parameter table drives the rows; the run state is READY.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "atomMakers.h"
#include "atomQueue.h"
#include "clientDispatch.h"
#include "controller/firmwareFuzz.h"
#include "conversions.h"
#include "cycleAssembly.h"
#include "dataContainer.h"
#include "ddeCycle.h"
#include "dspParmSets.h"
#include "osMap.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "runTable.h"
#include "settings.h"
#include "trace.h"
#include "tuneCycle.h"

namespace {

atomQStruct* g_dsp = nullptr;

// The input read as words, past its end as zeros.
struct Words {
    const uint8_t* data;
    size_t size;
    size_t next = 0;
    uint32_t take() {
        uint32_t w = 0;
        if (next + 4 <= size)
            std::memcpy(&w, data + next, 4);
        next += 4;
        return w;
    }
};

// A cycle set's length is its header and set, experiment sets and pairs.
void checkCycleSet(const uint32_t* atom) {
    const uint32_t length = atom[CAtom::ulLen];
    if (length < kDspParmSetAtomWords)
        __builtin_trap();
    const auto set = readRecord<SdspparmSet>(atom + kAtomHeaderWords);
    if (set.nParms != 0 || set.nExperiments < 1 || set.nExperiments > kMaxCycleSteps)
        __builtin_trap();
    const uint64_t sets = static_cast<uint64_t>(set.nExperiments);
    if (length < kDspParmSetAtomWords + 8 * sets)
        __builtin_trap();
    uint64_t pairs = 0;
    for (uint64_t s = 0; s < sets; ++s) {
        const auto es = readRecord<DSPExperimentSets>(atom + kDspParmSetAtomWords + 8 * s);
        if (es.nParms < 0 || es.nParms > set.nExperimentParms)
            __builtin_trap();
        pairs += static_cast<uint64_t>(es.nParms);
    }
    if (kDspParmSetAtomWords + 8 * sets + 2 * pairs != length)
        __builtin_trap();
}

void drainDsp() {
    while (ringDepth(g_dsp->pushQFirst, g_dsp->pushQLast) > 0) {
        uint32_t* atom = getAtom(g_dsp);
        if (!atom)
            break;
        const uint32_t kind = atom[kCycleTypeWord];
        if (atom[CAtom::ulType] == eSetDSPParmsInst && kind >= kTuneTypeRamp &&
            kind <= kTuneTypeExperiments)
            checkCycleSet(atom);
        bFree(atom);
    }
}

void clearCycleState() {
    endTuneCycle(kTuneTypeNone);
    g_pushAllParms = 0;
    for (uint32_t** kept : {&g_quadDacSet, &g_rampAtom_lens2DC, &g_rampAtom_lens2RF}) {
        bFree(*kept);
        *kept = nullptr;
    }
}

constexpr uint32_t kTypes[] = {eTUNEProfile,    eTUNERamping,   eDDECycle,
                               eExtExperiments, eParameterRamp, eTypeElementRamp};

// The request: a client atom of the kind's type with the input's words; with
// `small` its counts are cut to a few so that the build itself is reached.
uint32_t* requestAtom(uint32_t type, bool small, Words& in) {
    const uint32_t payload = in.take() % 600;
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kAtomHeaderWords + payload;
    header[CAtom::ulType] = type;
    header[CAtom::ulSrc] = kSrcClient;
    uint32_t* atom = allocateAtom(header);
    uint32_t* p = atomPayload(atom);
    for (uint32_t i = 0; i < payload; ++i)
        p[i] = in.take();
    if (!small)
        return atom;
    auto cut = [&](uint32_t word, uint32_t limit, bool asFloat) {
        if (word < payload)
            p[word] = asFloat ? floatToWord(static_cast<float>(p[word] % limit)) : p[word] % limit;
    };
    switch (type) {
    case eTUNEProfile:
        cut(3, 5, true);  // m_average
        cut(11, 9, true); // steps
        break;
    case eTUNERamping:
        cut(0, static_cast<uint32_t>(nParms) + 2, false); // the row
        cut(11, 5, true);
        cut(12, 9, true);
        break;
    case eDDECycle:
        cut(2, 9, false);
        break;
    case eExtExperiments:
        cut(0, 5, false);
        cut(1, 5, false);
        cut(2, 5, false);
        for (uint32_t i = 3; i < payload; i += 2)
            cut(i, kBlockWords + 2, false); // block words near the block
        break;
    case eParameterRamp:
        cut(0, 5, false);
        cut(1, 9, false);
        for (uint32_t i = 2; i < payload; i += 3)
            cut(i, kBlockWords + 2, false);
        break;
    default:
        cut(1, 3, false);
        cut(2, 5, false);
        break;
    }
    return atom;
}

// The request handed to its builder as the client dispatch would (the
// dispatch's own length checks are left out, so that the builders' are hit).
void build(uint32_t* atom) {
    switch (atom[CAtom::ulType]) {
    case eTUNEProfile:
    case eTUNERamping:
    case eDDECycle:
        bFree(g_originalAtomBeforeTune);
        g_originalAtomBeforeTune = getCurrentParmState();
        freeTuneList();
        bFree(g_tuneAtom);
        g_tuneAtom = atom;
        if (atom[CAtom::ulType] == eTUNEProfile)
            processProfileAtom(g_tuneAtom, g_originalAtomBeforeTune, g_dsp);
        else if (atom[CAtom::ulType] == eTUNERamping)
            processRampingAtom(g_tuneAtom, g_originalAtomBeforeTune, g_dsp);
        else
            processDDECycleAtom(g_tuneAtom, g_originalAtomBeforeTune, g_dsp);
        break;
    case eExtExperiments:
        processExtExperimentAtom(atom, g_dsp);
        break;
    case eParameterRamp:
        processParameterRampAtom(atom, g_dsp);
        break;
    default:
        if (elementRampFault(atom)) {
            bFree(atom);
        } else {
            bFree(g_rampAtom_lens2DC);
            g_rampAtom_lens2DC = atom;
        }
        break;
    }
    drainDsp();
}

// A container of the running cycle as the DSP dispatch hands it over.
void container(Words& in, bool kill) {
    const uint32_t samples = in.take() % 3'000;
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kContainerHeadWords + samples;
    header[CAtom::ulType] = eDataContainer;
    uint32_t* c = allocateAtom(header);
    const uint32_t shape = in.take();
    static const uint32_t kKinds[] = {eTUNERamping, eTUNEProfile, eDDECycle, 0};
    c[kCycleTypeWord] = kKinds[shape & 3];
    c[CAtom::m_ulSignalTag] = (shape >> 2) & 15;
    c[CAtom::m_ulReserved8] = (shape >> 6) & 7;
    for (int i = 0; i < 12; ++i) // the delivered words and the cycle index, among others
        c[kSetpointBlockWord + static_cast<int>(in.take() % kParmBlockWords)] = in.take();
    setBlockInt(c + kReadbackBlockWord, e_experiment_tag,
                (shape & 0x400) ? wordToInt(in.take()) : static_cast<int32_t>((shape >> 2) & 15));
    c[kReadbackBlockWord + e_range_start_segments] = in.take();
    for (uint32_t k = 0; k < samples; ++k)
        c[kContainerHeadWords + k] = in.take();
    const DeliveredCycleWords delivered = deliveredCycleWords(c, 1.0f);
    g_killCycles = kill ? 1 : g_killCycles;
    int toss = 0;
    if (g_killCycles && abandonTuneCycle(c, delivered))
        toss = 1;
    const uint32_t type = c[kCycleTypeWord];
    if (type == eTUNERamping || type == eTUNEProfile || type == eDDECycle)
        processTuneDataAtom(c, getCurrentParmState(), toss, delivered, g_dsp);
    else
        bFree(c);
    drainDsp();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    g_dsp = fuzzFirmwareOnce();
    g_InstrumentState.publishedRunState = kRunStateReady;
    resetRunTable();
    const uint8_t select = data[0];
    const uint8_t flags = data[1];
    Words in{data + 2, size - 2};
    if (flags & 1) {
        uint32_t header[kAtomHeaderWords] = {};
        header[CAtom::ulLen] = kAtomHeaderWords + 12;
        header[CAtom::ulType] = eIsolationTableType;
        g_quadDacSet = allocateAtom(header);
        for (int i = 0; i < 12; ++i)
            atomPayload(g_quadDacSet)[i] = in.take() % 4'096;
    }
    g_dualGainEnable = (flags >> 1) & 1;
    g_disableFunnelStep = (flags >> 2) & 1;
    const bool small = (flags >> 3) & 1;
    build(requestAtom(kTypes[select % 6], small, in));
    if (select % 6 == 5) // a table first, then a cycle that may read it
        build(requestAtom(kTypes[(select >> 3) % 3], small, in));
    const int containers = (flags >> 4) & 15;
    for (int i = 0; i < containers; ++i)
        container(in, i == 7 && (select & 0x80));
    clearCycleState();
    g_dualGainEnable = 0;
    return 0;
}
