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

// ---------------------------------------------------------------- service console
extern int g_metadata_ON;
extern int g_preampOffsetLowGain;
extern int g_lockTransients;    // above 0: every DSP set asks for this many transients
extern int gTraceLevelDataFlow; // above 0: per-atom traces of the spectrum road
extern int g_traceLevel; // the level to return to when the board's log is drained
int initBackdoor();
// One-operation bus write and read (read-back tag -2) on the DSP queue.
void MSEPoke(uint32_t address, uint32_t value);
void MSEPeek(uint32_t address);
void serverStop(); // STOP command as a client would send it

// ---------------------------------------------------------------- DSP board link
// The programmable logic's reset: local-bus writes of 3, then 1, to 0x900000.
void fpgaHardReset();
