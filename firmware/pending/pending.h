// Functions and state of modules that later work builds, with minimal bodies so
// that the server starts in its full order and every caller is in place. Each
// group names the module that will own it; the owner replaces the group.
// A stub records its call with a level-2 trace and reports success.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "dspParmSet.h"
#include "pciBridge.h"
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
extern SdspparmSet g_dspCycleParms; // the last cycle set; nExperiments 0 ends the cycle
void processParameterRampAtom(uint32_t* pRampAtom, atomQStruct* dspQ); // takes the atom
void processExtExperimentAtom(uint32_t* pExtAtom, atomQStruct* dspQ);  // takes the atom
void processRampingAtom(uint32_t* rampingAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);
void processProfileAtom(uint32_t* profileAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);
void processDDECycleAtom(uint32_t* ddeCycleAtom, uint32_t* currentParmAtom, atomQStruct* dspQ);

// ---------------------------------------------------------------- parameter atom trace
void traceParameterAtom(int level, const uint32_t* atom, const uint32_t* second,
                        const uint32_t* third);

// ---------------------------------------------------------------- system engine
// Run states; 1 or less counts as not ready.
inline constexpr int kRunStateNotDetected = 0;
inline constexpr int kRunStateNotReady = 1;
inline constexpr int kRunStateReady = 2;
inline constexpr int kRunStateArmed = 3;
inline constexpr int kRunStateRunning = 4;
inline constexpr int kRunStateIgnored = 5;
inline constexpr int kRunStateTransitioning = 6;
extern int g_updateIonJittering;
int initSystem(atomQStruct* systemQ);
// The published part of the instrument state. Until the engine exists the
// instrument stays NOT READY (1) with no fault bits, as the engine starts;
// in-process tests set these fields to drive their callers.
struct instrumentStateType {
    int publishedRunState;
    uint32_t publishedFaultRegs[8];
    int publishedSourceType; // ion-source type code
};
extern instrumentStateType g_InstrumentState;
int getRunState();
int getRunStateAndFaults(double when, uint32_t* faultBuffer); // copies the 8 fault words
void launchCalibration(atomQStruct* dspQ, int mode);
void completeCalibration(atomQStruct* dspQ, int mode);
void runStateLEDInstrumentConnected();
void runStateLEDInstrumentDisconnected();
// Set-up downloads of the baseline tracker's hard recovery.
void mainBoardInitializationForBaseLineTracker(atomQStruct* dspQ);
void acqPcaInitializationForBaseLineTracker(atomQStruct* dspQ, int gainMode);
// The current parameter state as a parameter response for every client, or none.
uint32_t* makeErrorReportAtom();

// ---------------------------------------------------------------- faults
void setInternalFault(int whichFault, int faultIsRecoverable);
int internalFaultActive(int whichFault);
void maskFault(int whichFault);
void unmaskFault(int whichFault);
// A funnel fault that recovery could not clear: raised as unrecoverable.
void processPermanentFunnelFault(int faultID);

// ---------------------------------------------------------------- mainboards and revisions
void setRevision(int id, const char* text);
const char* getRevision(int id); // "UNKNOWN" until set; nullptr for a bad id
uint32_t* makeSubsystemRevisionAtom();

// ---------------------------------------------------------------- dual gain
extern int g_preampOffsetLowGain;

// ---------------------------------------------------------------- service console
extern int g_metadata_ON;
int initBackdoor();
// One-operation bus write and read (read-back tag -2) on the DSP queue.
void MSEPoke(uint32_t address, uint32_t value);
void MSEPeek(uint32_t address);
void serverStop(); // STOP command as a client would send it

// ---------------------------------------------------------------- DSP board link
// Starts the board stand-in (dspStandIn.cpp) on the DSP queue.
void initPlx(atomQStruct* dataQ);
extern SEM_ID g_busAccessSem;      // binary, free: every local-bus access
extern PciBridgeDevice PLX_DEVICE; // the acquisition board's bridge, handle 0 while none
// One 32-bit local-bus word per call; `space` is not used.
PciBridgeStatus PlxBusIopWrite_Local(PciBridgeDevice* device, int space, uint32_t address,
                                     int remap, const void* buffer, uint32_t byteCount,
                                     PciBridgeAccess access);
// The programmable logic's reset: local-bus writes of 3, then 1, to 0x900000.
void fpgaHardReset();

// ---------------------------------------------------------------- DSP atom dispatch
// Pops one atom of the DSP queue: replies to the server's own atoms go to their
// handlers, the board's other replies and spectra to every client.
void dispatchDSPAtom(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* systemQ);

// ---------------------------------------------------------------- ion source and heaters
void setQuadHeater(float temperature);
float getQuadHeater();
void setDGasHeater(float temperature);
float getDGasHeater();
void setAPCIHeater(float temperature);
float getAPCIHeater();
void setSecondSprayPres(float drive);
float getSecondSprayPres();
int sourceType(); // published ion-source type code, -1 for an unknown source

// ---------------------------------------------------------------- mainboards
extern int g_mainACBoardRev;        // 1 with the AC mainboard (gauge formula)
extern int g_modelTurboManufacture; // 1 for turbo pumps of maker model 1
