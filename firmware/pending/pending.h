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
void informBaseLineTrackerThatAcquisitionSuspended();
// One step per data container; 1 when the container must be dropped.
int baseLineTracker(const uint32_t* parmAtom, double baseLine);

// ---------------------------------------------------------------- APPI lamp
int initAppi();
void appiSetVoltageDefault();
void appiSetVoltageOff();
int closeSerialPort2();

// ---------------------------------------------------------------- parameter atom trace
void traceParameterAtom(int level, const uint32_t* atom, const uint32_t* second,
                        const uint32_t* third);
void traceDSPAtom(int level, const uint32_t* dspAtom); // a DSP parameter set, at level + 1

// ---------------------------------------------------------------- high-voltage controller board
uint32_t* rInitZanbor(); // the board's initialisation atom for the DSP queue, or none
// Sequence builders: each returns a new eMSESequence atom for the DSP queue.
uint32_t* rEnableZanbor(int polarity); // 1 positive ions, 0 negative
uint32_t* rDisableZanbor();
uint32_t* rZanborPolaritySwitch(int polarity);
uint32_t* rEnableZanborFastSwitch();
uint32_t* rDisableZanborFastSwitch();
int openZanborTransaction(int calledExternally);
uint32_t* closeZanborTransaction(); // the value-change sequence, or none
void zanborTickle();
extern double g_lastZanborUpdate;    // linuxTime of the last change of the board
int64_t timeSinceLastZanborUpdate(); // ticks
extern int g_zanborFaultsEnabled;
uint32_t* getZanborReadbackAtom(); // a readback request, or none while one is pending
int zanborLogicIdAvailable();

// ---------------------------------------------------------------- high-voltage readbacks
int processMSESequenceResponse(const uint32_t* atom); // the level fault bits

// ---------------------------------------------------------------- ion funnel
extern int gFunnelCEActive;
extern int gSaveVEXIT2;
// Guarded by GlobalIonFunnelEventSem: the funnel is up, and the engine's requests.
extern int gFunnelInitialized;
extern int gFunnelClearFaults;
extern int gFunnelCalibrate;
// The funnel's fault numbers: 0 none, -1 unknown, else an internal fault.
extern int gFunnelDCFault;
extern int gFunnelRFLowPressureFault;
extern int gFunnelRFHighPressureFault;
void initFunnelParameters();
void initIonFunnelProcess();
int checkForNewFunnelParms(int polarity, const uint32_t* block, atomQStruct* dspQ);
void pokeNewIonFunnelValues();
void processIonFunnelMSEResponse(uint32_t* atom); // takes the atom
void captureFunnelParms(const uint32_t* atom); // an outgoing bus-write atom
void processIonFunnelCMDResponse(const uint32_t* atom);

// ---------------------------------------------------------------- slicer
extern SlicerRunTimes slicerRunTimes;
void initSlicer();
void initSlicerRunTimes();
void markInstrumentRunTime();
void markRunTime();
void markStopTime();

// ---------------------------------------------------------------- service console
extern int g_metadata_ON;
extern int g_preampOffsetLowGain;
extern int g_lockTransients;    // above 0: every DSP set asks for this many transients
extern int gTraceLevelDataFlow; // above 0: per-atom traces of the spectrum road
extern int g_traceLevel; // the level to return to when the board's log is drained
int initBackdoor();
void MSEPoke(uint32_t address, uint32_t value);
void serverStop(); // STOP command as a client would send it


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

// ---------------------------------------------------------------- high-voltage controller board
// (modes)
extern int g_zanborMode;     // 0 static high voltages, 1 fast polarity switching
extern int g_zanborRevision; // board generation, 0 current
int zanborRevision();
int addZanborTransaction(int nOps, const xActionType* ops, int calledExternally);
