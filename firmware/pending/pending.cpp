// Minimal bodies of the functions declared in pending.h. Each records its call
// at trace level 2; a few keep just enough state for their callers to work.
#include "pending.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "atom.h"
#include "atomMakers.h"
#include "atomServer.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "dspParmSet.h"
#include "parameterBlock.h"
#include "trace.h"

namespace {

void noteCall(const char* name) {
    debugTrace(2, "%s():  not built yet.\r\n", name);
}

} // namespace

// ---------------------------------------------------------------- cycles

tuneType* g_tuneList = nullptr;
int g_outflag = 0;
int g_killCycles = 0;
int g_countDataAtoms = 0;
int g_currentTuneType = 0;
int g_tuneArrayCounter = 0;
int g_pushAllParms = 0;

void processParameterRampAtom(uint32_t* pRampAtom, atomQStruct*) {
    noteCall("processParameterRampAtom");
    bFree(pRampAtom);
}
void processExtExperimentAtom(uint32_t* pExtAtom, atomQStruct*) {
    noteCall("processExtExperimentAtom");
    bFree(pExtAtom);
}
void processRampingAtom(uint32_t*, uint32_t*, atomQStruct*) {
    noteCall("processRampingAtom");
}
void processProfileAtom(uint32_t*, uint32_t*, atomQStruct*) {
    noteCall("processProfileAtom");
}
void processDDECycleAtom(uint32_t*, uint32_t*, atomQStruct*) {
    noteCall("processDDECycleAtom");
}

// ---------------------------------------------------------------- cycle data assembly

int abandonTuneCycle(uint32_t* container) {
    noteCall("abandonTuneCycle");
    container[kCycleTypeWord] = 0;
    g_killCycles = 0;
    return 0;
}

void processTuneDataAtom(uint32_t* container, uint32_t* currentState, int tossDataAtom,
                         atomQStruct*) {
    noteCall("processTuneDataAtom");
    bFree(currentState);
    if (tossDataAtom)
        freeDataAtom(container);
    else
        networkOutputDaemon(container);
}

// ---------------------------------------------------------------- parameter atom trace

void traceParameterAtom(int, const uint32_t*, const uint32_t*, const uint32_t*) {
    noteCall("traceParameterAtom");
}

// ---------------------------------------------------------------- service console

int g_metadata_ON = 0;
int g_preampOffsetLowGain = 0;
int g_lockTransients = 0;
int gTraceLevelDataFlow = 0;
int g_traceLevel = 1;

int initBackdoor() {
    noteCall("initBackdoor");
    return 1;
}
namespace {
// The server's own tag: the operation is traced when its reply arrives.
constexpr uint32_t kTraceReplyTag = static_cast<uint32_t>(-2);

void pushOneOperation(uint32_t direction, uint32_t address, uint32_t value) {
    const xActionType op{direction, address, value, kTraceReplyTag};
    if (g_dspQ)
        g_dspQ->Push(g_dspQ, makeMSEWriteAtom(1, &op));
}
} // namespace

void MSEPoke(uint32_t address, uint32_t value) {
    pushOneOperation(kBusWrite, address, value);
}
void MSEPeek(uint32_t address) {
    pushOneOperation(kBusRead, address, 0);
}
void serverStop() {
    noteCall("serverStop");
}

// ---------------------------------------------------------------- DSP board link

void fpgaHardReset() {
    noteCall("fpgaHardReset");
}
