// The DSP simulator: in the acquisition board's place behind the DSP queue
// when no bridge is found or the DSP cannot be booted. "seOutputDaemon" takes
// the board's atoms from the push side and answers bus atoms from a simulated
// bus register memory; "dataEngine" makes data containers at the rate the
// current DSP parameter set implies, empty or sampled from a client's
// template; "dspReadbackEngine" replays the standing readback poll once a
// second. g_dspSem guards the template, the poll, the set copies and requests.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "busRegisters.h"
#include "dspParmSet.h"
#include "osMap.h"

// The simulated bus register memory (addresses 1 to 4,094), set up with the
// instrument preset of the settings when the simulator starts.
extern BusRegisterMemory mseSimData;
extern uint32_t* g_fakeDataAtom; // the template spectrum, or none
extern uint32_t* g_pollAtom;     // the last bus-poll atom, or none
extern SdspparmSet g_newDspParms;
extern SdspparmSet g_dspCycleParms;
extern int g_dspParmChangeRequested;
extern int g_dspCycleChangeRequested;
extern int g_atomType; // header word 12 of the last set: 0, 110, 111 or 112

struct rangeInfoStruct {
    uint32_t acquisitionLength;
    uint32_t readLength;
    uint32_t readStart;
    uint32_t skipStart;
    uint32_t skipEnd;
};

inline constexpr int kSimulatorStartTicks = 600;
inline constexpr int kPollReplyTicks = 60;

// Clears the change request, the poll atom and the template (before start-up).
void resetSimulatorState();
void initPlxDataSim(atomQStruct* dspQ, int mode);
// Ends the three tasks (stopPlx) and frees the template and the poll atom.
void stopPlxDataSim();
int simOutputDaemon(TaskArgs args); // a0 the DSP queue
int readbackEngine(TaskArgs args);
int simDataEngine(TaskArgs args);

// One container for the set, in a pool buffer; none when no buffer is free.
uint32_t* simulatedDataAtom(SdspparmSet set);
void initDspParms(SdspparmSet* set, rangeInfoStruct* range);

// Ticks of one container of `points` x `transients` at the acquisition speed
// code (2: 2 GHz, 4: 4 GHz, any other 1 GHz); at least one tick.
int simDataPeriodTicks(double points, double transients, int acquisitionSpeed);
// Template points per requested point, for the requested sample-spacing code
// and the template's (1 GHz is 0, 1 or 5).
int templateStride(int requestedCode, int templateCode);
