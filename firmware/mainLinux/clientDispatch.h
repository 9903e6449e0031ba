// The main task's handling of client atoms (NETWORK queue), run-table
// activations (RUNTABLE queue) and baseline recovery atoms: answered at once,
// echoed to every client, kept as cycle state, handed to parameter processing,
// forwarded to the system engine, or passed on to the DSP board. Runs on the
// main task only; the cycle state and kept tables are touched only there.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "instrumentState.h"

inline constexpr double kRecentParmAtomSeconds = 5.0;
inline constexpr float kRunTableHoldOffSeconds = 5.0f;
inline constexpr uint32_t kTurboExitAddress = 2064; // funnel exit voltage
inline constexpr uint32_t kTurboModeAddress = 2070; // funnel turbo mode

extern double g_lastParmAtomArrival; // wall-clock seconds of the last recent parameter atom

// Cycle state shared with the tune and decision cycles.
extern uint32_t* g_tuneAtom;               // the running cycle's request, or none
extern uint32_t* g_originalAtomBeforeTune; // parameter state saved at its start, or none

// Kept client tables.
extern int g_activeWithIsolationWidth;

// Console overrides and the values they replaced.
extern int g_lockCalEnable;
extern int g_lockCalSelect;
extern int g_lockSSSelect;
extern int g_lockDualGain;
extern int g_calSelect;
extern int g_SSSelect;
extern float m_gasTemp;
extern float m_dryingGas;
extern float m_nebPres;

void dispatchNetworkAtom(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* systemQ,
                         float* lastClientParmTime);
void dispatchRunTableAtom(atomQStruct* runTableQ, atomQStruct* dspQ, float lastClientParmTime);
void dispatchBaseLineTrackerAtom(atomQStruct* dspQ, uint32_t* atom); // takes the atom

void noteRecentParmAtomArrival();
int recentParmAtomActivity();
int checkProtocolVersion(const uint32_t* atom, int traceLevel, const char* name);
uint32_t* processSlicerRunTimes(const uint32_t* atom); // the reply, source 1
void adjustExperimentTag(const uint32_t* setpointBlock, uint32_t* readbackBlock);
void resetCycleGlobals();
