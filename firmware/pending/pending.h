// Functions and state of modules that later work builds, with minimal bodies so
// that the server starts in its full order and every caller is in place. Each
// group names the module that will own it; the owner replaces the group.
// A stub records its call with a level-2 trace and reports success.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "dspParmSet.h"
#include "records.h"

// ---------------------------------------------------------------- baseline tracker
void initBaseLineTracker();
int baseLineTrackerActive(); // 0: never active
uint32_t* getBaseLineTrackerRecoverySequenceAtom();
void informBaseLineTrackerThatSystemEngineSuspended();

// ---------------------------------------------------------------- APPI lamp and APG lines
int initAppi();
void initAPG();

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
};
extern instrumentStateType g_InstrumentState;
int getRunState();
int getRunStateAndFaults(double when, uint32_t* faultBuffer); // copies the 8 fault words
void launchCalibration(atomQStruct* dspQ, int mode);
void completeCalibration(atomQStruct* dspQ, int mode);
void runStateLEDInstrumentConnected();
void runStateLEDInstrumentDisconnected();

// ---------------------------------------------------------------- faults
void setInternalFault(int whichFault, int faultIsRecoverable);
int internalFaultActive(int whichFault);
void maskFault(int whichFault);
void unmaskFault(int whichFault);

// ---------------------------------------------------------------- mainboards and revisions
void setRevision(int id, const char* text);
const char* getRevision(int id); // "UNKNOWN" until set; nullptr for a bad id
uint32_t* makeSubsystemRevisionAtom();

// ---------------------------------------------------------------- ion funnel
extern int gFunnelCEActive;
extern int gSaveVEXIT2;
void initFunnelParameters();
void initIonFunnelProcess();
int checkForNewFunnelParms(int polarity, const uint32_t* block, atomQStruct* dspQ);
void pokeNewIonFunnelValues();
void processIonFunnelMSEResponse(uint32_t* atom); // takes the atom

// ---------------------------------------------------------------- slicer
extern SlicerRunTimes slicerRunTimes;
void initSlicer();
void initSlicerRunTimes();
void markInstrumentRunTime();

// ---------------------------------------------------------------- dual gain
extern int g_preampOffsetLowGain;

// ---------------------------------------------------------------- service console
extern int g_metadata_ON;
int initBackdoor();
void MSEPoke(uint32_t address, uint32_t value);
void serverStop(); // STOP command as a client would send it

// ---------------------------------------------------------------- DSP board link
// Starts the board stand-in (dspStandIn.cpp) on the DSP queue.
void initPlx(atomQStruct* dataQ);

// ---------------------------------------------------------------- DSP atom dispatch
// Pops one atom of the DSP queue: the board's replies and spectra go to every client.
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

// ---------------------------------------------------------------- APPI lamp (operations)
int appiLampOn();
int appiLampOff();
int appiLampIsOn();
int appiSetVoltage(int volts);
int appiVoltage();
extern int g_appiIsConnected;
int initializeDevice();
int initSerialPort2();
int appiQueryStatus();

// ---------------------------------------------------------------- slicer (moves)
int slicerMoveToIndex(int index);
int getCurrentSlicerIndex();

// ---------------------------------------------------------------- mainboards
extern int g_mainACBoardRev;        // 1 with the AC mainboard (gauge formula)
extern int g_modelTurboManufacture; // 1 for turbo pumps of maker model 1
