// A parameter atom from a client and a reply of the board to the server's
// bus atoms: whatever their words, processing runs without undefined
// behaviour, every DSP set it pushes has a length that matches its contents
// and counts that stay within its arrays, and a reply is never read past its
// end. The shipped parameter table drives the rows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "atomMakers.h"
#include "atomQueue.h"
#include "controller/firmwareFuzz.h"
#include "dspParmSets.h"
#include "osMap.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "runTable.h"
#include "settings.h"
#include "trace.h"

namespace {

atomQStruct* g_dsp = nullptr;

uint32_t wordAt(const uint8_t* data, size_t size, size_t index) {
    uint32_t w = 0;
    if ((index + 1) * 4 <= size)
        std::memcpy(&w, data + index * 4, 4);
    return w;
}

// The set's length is its header and set, its experiment sets and their pairs.
void checkDspSet(const uint32_t* atom) {
    const uint32_t length = atom[CAtom::ulLen];
    if (length < kDspParmSetAtomWords)
        __builtin_trap();
    const auto set = readRecord<SdspparmSet>(atom + kAtomHeaderWords);
    if (set.nParms < 0 || set.nParms > kDspMaxPairs || set.nRanges < 0 || set.nRanges > 7)
        __builtin_trap();
    uint32_t end = kDspParmSetAtomWords;
    if (set.reserved_01 == 1) {
        const uint32_t sets = set.m_ulSignalTag;
        if (sets > static_cast<uint32_t>(kMaxExperimentSets) || length < end + 8 * sets)
            __builtin_trap();
        uint32_t pairs = 0;
        for (uint32_t s = 0; s < sets; ++s) {
            const auto es = readRecord<DSPExperimentSets>(atom + end + 8 * s);
            if (es.nParms < 0 || es.nParms > set.nExperimentParms)
                __builtin_trap();
            pairs += static_cast<uint32_t>(es.nParms);
        }
        end += 8 * sets + 2 * pairs;
    }
    if (end != length)
        __builtin_trap();
}

void drainDsp() {
    while (ringDepth(g_dsp->pushQFirst, g_dsp->pushQLast) > 0) {
        uint32_t* atom = getAtom(g_dsp);
        if (!atom)
            break;
        if (atom[CAtom::ulType] == eSetDSPParms || atom[CAtom::ulType] == eSetDSPParmsInst)
            checkDspSet(atom);
        bFree(atom);
    }
}

void parameterAtom(const uint8_t* data, size_t size) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kParmAtomWords;
    header[CAtom::ulType] = eTypeParameter;
    static const uint32_t kSources[] = {kSrcClient, kSrcServer, kSrcRunTable, kSrcShutdown};
    header[CAtom::ulSrc] = kSources[data[0] & 3];
    static const int32_t kTags[] = {kTagDataSystemClient, kTagAcquisitionClient, kTagControlClient,
                                    7};
    header[kClientTagWord] = intToWord(kTags[(data[0] >> 2) & 3]);
    uint32_t* atom = allocateAtom(header);
    uint32_t* block = atom + kParmSetpointWord;
    for (int i = 0; i < kBlockWords; ++i)
        block[i] = wordAt(data, size, static_cast<size_t>(i) + 1);
    // Few repeats keep a run short; the cap itself has its unit test.
    setBlockFloat(block, e_parm_extra13, static_cast<float>(data[0] >> 6));
    // Every run state but RUNNING, whose filings pause to rebuild the armed copy.
    const int state = data[0] % 7;
    g_InstrumentState.publishedRunState = state == kRunStateRunning ? kRunStateArmed : state;
    processParameterAtom(atom, g_dsp, (data[0] >> 4) & 1, 0);
    drainDsp();
}

// A reply of as many words as the input holds; its count word says anything.
void busReply(const uint8_t* data, size_t size) {
    const size_t words = std::min<size_t>(size / 4, 4'000);
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = static_cast<uint32_t>(kAtomHeaderWords + words);
    header[CAtom::ulType] = replyType(eMSEWrite);
    uint32_t* atom = allocateAtom(header);
    for (size_t i = 0; i < words; ++i) {
        uint32_t w = wordAt(data, size, i);
        // Tags near the routing codes and the table's rows, addresses near the funnel.
        if (i % 4 == 3)
            w = static_cast<uint32_t>(static_cast<int32_t>(w % 160) - 16);
        atom[kAtomHeaderWords + i] = w;
    }
    processMseResponse(atom);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    g_dsp = fuzzFirmwareOnce();
    resetRunTable();
    if (data[0] & 0x20)
        busReply(data + 1, size - 1);
    else
        parameterAtom(data, size);
    return 0;
}
