// Tune and decision cycles and the clients' experiment lists: the cycle state
// that the builders set up and the cycle data assembly reads, the builders of
// the tune profile (111), tune ramp (110), data-dependent cycle (112),
// extended experiments (121) and parameter ramp (120), each turning its
// request into a kill atom and one DSP parameter set with one experiment per
// step, and the stamping of a cycle container with its step's values. Main
// task only; rows, control-register shadows and the current blocks are
// written under the parameter lock.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "dspParmSet.h"
#include "tuneRecords.h"

// Entries of one experiment row.
inline constexpr int kMaxTuneParms = 35;
// Largest counts a client may ask for: points of a decision cycle; steps of a
// profile or ramp; experiment sets of extended experiments and parameter
// ramps. Each bounds the lists and the DSP set built from one request.
inline constexpr int kMaxDDECyclePoints = 256;
inline constexpr int kMaxCycleSteps = 4'096;
// Repeats of a profile or ramp step and of an extended experiment.
inline constexpr int kMaxCycleRepeats = 1'000;
// Points a cycle's state keeps at least (the board's minimum record).
inline constexpr float kMinCyclePoints = 50'000.0f;
inline constexpr float kMinDualGainProfilePoints = 100'000.0f;

// Tune types (header word 12 of the sets and their containers).
inline constexpr int kTuneTypeNone = 0;
inline constexpr int kTuneTypeRamp = 110;
inline constexpr int kTuneTypeProfile = 111;
inline constexpr int kTuneTypeDDE = 112;
inline constexpr int kTuneTypeExperiments = 120;

// One experiment of a cycle: parameter rows and their engineering values.
struct tuneType {
    int32_t parmIndex[kMaxTuneParms];
    float value[kMaxTuneParms];
};

// ---- Cycle state (main task) --------------------------------------------------
extern int g_currentTuneType; // 0 none, 110 ramp, 111 profile, 112 data-dependent
extern tuneType* g_tuneList;  // one row per experiment (tracked memory), or none
extern int g_Experiment_tag;  // experiments of the cycle
extern int g_nExperimentParms;
extern int g_dataAverage;                    // repeats per ramp or profile step
extern int g_countDataAtoms;                 // containers of this ramp or profile so far
extern int g_numTuneSteps;                   // profile steps
extern TuneProfilePoint_t* g_tuneDataStruct; // g_numTuneSteps profile points, or none
extern int g_tuneArrayCounter;               // profile points filled
extern float* g_tuneData;                    // ramp sums, one per data word from 795, or none
extern int g_tuneDataSize;                   // entries of g_tuneData
extern int g_rngStart;                       // first and last absolute point of the window
extern int g_rngStop;
extern double g_dataAdder;  // window sum of one profile container
extern double g_dataSummer; // and over the repeats of a step
extern int g_outflag;       // a ramp or profile result atom is due
extern int g_rampIndex;     // the ramped row
extern int g_killCycles;    // the running cycle ends at the next container
extern int g_pushAllParms;  // 1 while the state before a cycle is re-applied

// Frees g_tuneList and forgets it.
void freeTuneList();

// ---- Builders -----------------------------------------------------------------
// The cycles work on the kept request (g_tuneAtom) and the kept state before
// the cycle (g_originalAtomBeforeTune), which stay owned by the cycle state.
// Each pushes at most a kill atom (the decision cycle) and one DSP set.
void processProfileAtom(uint32_t* profileAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);
void processRampingAtom(uint32_t* rampingAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);
void processDDECycleAtom(uint32_t* ddeCycleAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);
// The two experiment lists take the client atom and free it; no reply.
void processExtExperimentAtom(uint32_t* pExtAtom, atomQStruct* dspQ);
void processParameterRampAtom(uint32_t* pRampAtom, atomQStruct* dspQ);

// A decision cycle's point count, when the atom holds that many points and the
// count lies between 1 and kMaxDDECyclePoints; -1 otherwise.
int ddeCyclePointCount(const uint32_t* ddeCycleAtom);

// ---- Stamping -----------------------------------------------------------------
// Writes experiment currentCycleIndex's values (its first nExperimentParms
// entries) into the container's setpoint and readback blocks and the current
// setpoint and readback blocks. Takes the parameter lock.
void tuneParmsUpdate(uint32_t* dataSetpoints, uint32_t* dataActuals, int nExperimentParms,
                     int currentCycleIndex);
// The block index a row stamps, or -1 for a row that stamps nothing (row 0
// and the invalid rows); *valid is 0 for an invalid row.
int tuneRowBlockIndex(int row, int* valid);
