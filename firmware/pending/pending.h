// Functions and state of modules that later work builds, with minimal bodies so
// that the server starts in its full order and every caller is in place. Each
// group names the module that will own it; the owner replaces the group.
// A stub records its call with a level-2 trace and reports success.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "dspParmSet.h"
#include "records.h"

// ---------------------------------------------------------------- parameter atom trace
void traceParameterAtom(int level, const uint32_t* atom, const uint32_t* second,
                        const uint32_t* third);
void traceDSPAtom(int level, const uint32_t* dspAtom); // a DSP parameter set, at level + 1

// ---------------------------------------------------------------- DSP board link
// The programmable logic's reset: local-bus writes of 3, then 1, to 0x900000.
void fpgaHardReset();
