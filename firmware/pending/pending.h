// Functions and state of modules that later work builds, with minimal bodies so
// that the server starts in its full order and every caller is in place. Each
// group names the module that will own it; the owner replaces the group.
// A stub records its call with a level-2 trace and reports success.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "dspParmSet.h"
#include "records.h"

// ---------------------------------------------------------------- service console
extern int g_metadata_ON;
extern int g_preampOffsetLowGain;
extern int g_lockTransients;    // above 0: every DSP set asks for this many transients
extern int gTraceLevelDataFlow; // above 0: per-atom traces of the spectrum road
extern int g_traceLevel;        // the level to return to when the board's log is drained
int initBackdoor();
// One-operation bus write and read (read-back tag -2) on the DSP queue.
void MSEPoke(uint32_t address, uint32_t value);
void MSEPeek(uint32_t address);
void serverStop(); // STOP command as a client would send it
