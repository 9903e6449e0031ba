// Functions and state of modules that later work builds, with minimal bodies so
// that the server starts in its full order and every caller is in place. Each
// group names the module that will own it; the owner replaces the group.
// A stub records its call with a level-2 trace and reports success.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "dspParmSet.h"
#include "records.h"

// ---------------------------------------------------------------- parameter ramps, tune and
// decision cycles
struct tuneType;
extern tuneType* g_tuneList; // the running cycle's steps (tracked memory), or none
extern int g_outflag;
extern int g_killCycles;
extern int g_countDataAtoms;
extern int g_currentTuneType;
extern int g_tuneArrayCounter;
extern int g_pushAllParms;          // 1 while the state before a cycle is re-applied
void processParameterRampAtom(uint32_t* pRampAtom, atomQStruct* dspQ); // takes the atom
void processExtExperimentAtom(uint32_t* pExtAtom, atomQStruct* dspQ);  // takes the atom
void processRampingAtom(uint32_t* rampingAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);
void processProfileAtom(uint32_t* profileAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);
void processDDECycleAtom(uint32_t* ddeCycleAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);

// ---------------------------------------------------------------- cycle data assembly
// Ends the running cycle at a container (the run ended or a parameter atom
// came); clears the container's cycle type. 1 when the container must be dropped.
int abandonTuneCycle(uint32_t* container);
// Takes over a container of a ramp, profile or data-dependent cycle, with the
// current-state copy of its stamping: both are owned from here on.
void processTuneDataAtom(uint32_t* container, uint32_t* currentState, int tossDataAtom,
                         atomQStruct* dspQ);

// ---------------------------------------------------------------- parameter atom trace
void traceParameterAtom(int level, const uint32_t* atom, const uint32_t* second,
                        const uint32_t* third);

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
