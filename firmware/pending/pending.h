// Functions and state of modules that later work builds, with minimal bodies so
// that the server starts in its full order and every caller is in place. Each
// group names the module that will own it; the owner replaces the group.
// A stub records its call with a level-2 trace and reports success.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "records.h"

// ---------------------------------------------------------------- baseline tracker
void initBaseLineTracker();
int baseLineTrackerActive(); // 0: never active
uint32_t* getBaseLineTrackerRecoverySequenceAtom();
void informBaseLineTrackerThatSystemEngineSuspended();
void informBaseLineTrackerThatAcquisitionSuspended();
// One step per data container; 1 when the container must be dropped.
int baseLineTracker(const uint32_t* parmAtom, double baseLine);

// ---------------------------------------------------------------- APPI lamp and APG lines
int initAppi();
void initAPG();

// ---------------------------------------------------------------- run table
int initRunTable(atomQStruct* runTableQ);
// The saved parameter states by parameter index (a short list here).
extern int g_parmIndex;                    // index that the next saved state takes
void saveOldParmAtom(uint32_t* parmState); // takes the state; files it under g_parmIndex
int getNextParmIndex();
uint32_t* findOldParmByIndex(int index); // lends the saved state, or none
void clearOldParmsToIndex(int index);    // releases the states older than this index

// ---------------------------------------------------------------- parameter engine
extern uint32_t* g_parmAtomSetpoint; // 410 words, or none before initParameters
extern uint32_t* g_parmAtomReadback;
void initParameters(atomQStruct* dspQ, atomQStruct* networkQ);
void forceParmEngineUpdate();
void processMseResponse(uint32_t* atom); // takes the reply to one of the server's bus atoms
void processDSPStateResponse(uint32_t* atom, atomQStruct* dspQ,
                             atomQStruct* networkQ); // takes the reply

// ---------------------------------------------------------------- parameter atom processing
// Stand-in: the atom's block is applied as it is: one DSP parameter set with
// its points, transients and sample spacing goes to the board under the next
// parameter index, every client gets the response, and the state is saved.
void processParameterAtom(uint32_t* incomingAtom, atomQStruct* dspQ, int pushAllParms,
                          int DDERun); // takes the atom
uint32_t* getCurrentParmState();       // a new 795-word atom: the last state applied
void firstParmAtom(atomQStruct* dspQ); // applies 100,000 points of 10,000 transients

// ---------------------------------------------------------------- registers, DDS and safe states
void checkMSEDevices(atomQStruct* dspQ);
void initRegisters(atomQStruct* dspQ);
void clearMBFaults(atomQStruct* dspQ);
void initDDS();
void setDDSf(float megahertz);

// ---------------------------------------------------------------- DSP parameter sets
extern int gRepeatExperiments;
// What the last set sent to the board asked for, read by the data path.
extern int g_acquisitionSpeed; // 5 (1 GHz), 2, 4; 1 for an unknown spacing
extern int g_Period_tag;       // parameter index of the last set
extern int g_experiment;       // 1 while the last set has experiments
extern int g_dualGainEnable;
extern int g_dualGainMode; // 0 or 1 high gain, 2 low gain, 3 combined
extern float g_dataDelay;  // ns the low-gain channel lags
extern double g_dualGainScale;
extern int g_peakPickingEnabled;
int checkNumberOfPoints(int n); // at most 573,440, raised to a multiple of 32

// ---------------------------------------------------------------- parameter ramps, tune and
// decision cycles
struct tuneType;
extern tuneType* g_tuneList; // the running cycle's steps (tracked memory), or none
extern int g_outflag;
extern int g_killCycles;
extern int g_countDataAtoms;
extern int g_currentTuneType;
extern int g_tuneArrayCounter;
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

// ---------------------------------------------------------------- system engine
extern int g_updateIonJittering;
int initSystem(atomQStruct* systemQ);
int getRunState(); // READY until the engine exists
// The published run state, and the 8 published fault words into faultBuffer.
int getRunStateAndFaults(float when, uint32_t* faultBuffer);
void flagFatalDSPCommunicationsFault();
void runStateLEDInstrumentConnected();
void runStateLEDInstrumentDisconnected();

// ---------------------------------------------------------------- faults
void setInternalFault(int whichFault, int faultIsRecoverable);
int internalFaultActive(int whichFault);
void flagSerdesFault(const uint32_t* atom);

// ---------------------------------------------------------------- mainboards and revisions
void setRevision(int id, const char* text);
const char* getRevision(int id); // "UNKNOWN" until set; nullptr for a bad id
uint32_t* makeSubsystemRevisionAtom();
int getInstrumentFlavor(); // 19, or 40 with the newer acquisition board

// ---------------------------------------------------------------- high-voltage controller board
uint32_t* rInitZanbor(); // the board's initialisation atom for the DSP queue, or none

// ---------------------------------------------------------------- high-voltage readbacks
int processMSESequenceResponse(const uint32_t* atom); // the level fault bits

// ---------------------------------------------------------------- acquisition control atoms
void noteDataAtomArrival();

// ---------------------------------------------------------------- ion funnel
extern int gFunnelCEActive;
extern int gSaveVEXIT2;
void initFunnelParameters();
void initIonFunnelProcess();
void captureFunnelParms(const uint32_t* atom); // an outgoing bus-write atom
void processIonFunnelCMDResponse(const uint32_t* atom);

// ---------------------------------------------------------------- slicer
extern SlicerRunTimes slicerRunTimes;
void initSlicer();
void initSlicerRunTimes();

// ---------------------------------------------------------------- service console
extern int g_metadata_ON;
extern int g_preampOffsetLowGain;
extern int g_lockTransients;    // above 0: every DSP set asks for this many transients
extern int gTraceLevelDataFlow; // above 0: per-atom traces of the spectrum road
extern int g_forceAcqSpeed;     // 1: g_forcedAcqSpeed and g_forcedGainMode replace the block's
extern int g_forcedAcqSpeed;
extern int g_forcedGainMode;
extern int g_traceLevel; // the level to return to when the board's log is drained
int initBackdoor();
void MSEPoke(uint32_t address, uint32_t value);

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

// ---------------------------------------------------------------- slicer (moves)
int slicerMoveToIndex(int index);
int getCurrentSlicerIndex();

// ---------------------------------------------------------------- high-voltage controller board
// (modes)
extern int g_zanborMode;     // 0 static high voltages, 1 fast polarity switching
extern int g_zanborRevision; // board generation, 0 current
int zanborRevision();
int addZanborTransaction(int nOps, const xActionType* ops, int calledExternally);

// ---------------------------------------------------------------- mainboards
extern int g_mainACBoardRev;        // 1 with the AC mainboard (gauge formula)
extern int g_modelTurboManufacture; // 1 for turbo pumps of maker model 1
