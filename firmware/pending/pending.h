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

// ---------------------------------------------------------------- parameter atom trace
void traceParameterAtom(int level, const uint32_t* atom, const uint32_t* second,
                        const uint32_t* third);
void traceDSPAtom(int level, const uint32_t* dspAtom); // a DSP parameter set, at level + 1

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
extern int gTraceLevelDataFlow; // above 0: per-atom traces of the spectrum road
int initBackdoor();
void MSEPoke(uint32_t address, uint32_t value);
void serverStop(); // STOP command as a client would send it

// ---------------------------------------------------------------- DSP board link
// Starts the board stand-in (dspStandIn.cpp) on the DSP queue.
void initPlx(atomQStruct* dataQ);

// ---------------------------------------------------------------- DSP atom dispatch
extern float g_ttiTimeStamp; // time stamp of the last container outside a data-dependent cycle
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

// ---------------------------------------------------------------- high-voltage controller board
// (modes)
extern int g_zanborMode;     // 0 static high voltages, 1 fast polarity switching
extern int g_zanborRevision; // board generation, 0 current
int zanborRevision();
int addZanborTransaction(int nOps, const xActionType* ops, int calledExternally);

// ---------------------------------------------------------------- mainboards
extern int g_mainACBoardRev;        // 1 with the AC mainboard (gauge formula)
extern int g_modelTurboManufacture; // 1 for turbo pumps of maker model 1
