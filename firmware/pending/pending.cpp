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
