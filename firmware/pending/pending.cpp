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

// ---------------------------------------------------------------- parameter atom trace

void traceParameterAtom(int, const uint32_t*, const uint32_t*, const uint32_t*) {
    noteCall("traceParameterAtom");
}
void traceDSPAtom(int, const uint32_t*) {
    noteCall("traceDSPAtom");
}

// ---------------------------------------------------------------- DSP board link

void fpgaHardReset() {
    noteCall("fpgaHardReset");
}
