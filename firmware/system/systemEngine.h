// The system engine: the thread "systemEngine" that owns the instrument state
// record (g_InstrumentState) and takes every atom from the SYSTEM queue's push
// side, and "systemTicker" that feeds it a tick every 1 s (5 s once READY).
// Atoms the engine makes go to the queue's pop side, where the main loop
// routes them. Other threads see its results only through the accessors
// below, which take runStateSem for short copies.
#pragma once

#include <cstdint>

#include "instrumentState.h"

struct atomQStruct;

inline constexpr uint32_t kCommandTick = 5;
inline constexpr double kTickSeconds = 1.0;
inline constexpr double kReadyTickSeconds = 5.0;
inline constexpr double kFirstIdentityScanSeconds = 20.0;
inline constexpr double kRevisionDetectSeconds = 20.0;
inline constexpr double kResumeGraceSeconds = 20.0;

// Command atom (type 801) commands.
inline constexpr uint32_t kCommandDeleteRunTable = 1;
inline constexpr uint32_t kCommandStart = 2;
inline constexpr uint32_t kCommandArm = 3;
inline constexpr uint32_t kCommandStop = 4;
inline constexpr uint32_t kCommandPumpDown = 6;
inline constexpr uint32_t kCommandVent = 7;
inline constexpr uint32_t kCommandRecover = 8;
inline constexpr uint32_t kCommandClearLens2RFRamp = 10;
inline constexpr uint32_t kCommandClearIsolationTable = 11;
inline constexpr uint32_t kCommandCloseAppiPort = 12;
inline constexpr uint32_t kCommandClearLens2DCRamp = 14;

// APG status codes (type 931, payload word 0).
inline constexpr uint32_t kApgStart = 1;
inline constexpr uint32_t kApgStop = 2;
inline constexpr uint32_t kApgShutdown = 3;

// 1 = the console changed the ion jitter (2 = also write the jitter file).
extern int g_updateIonJittering;

int initSystem(atomQStruct* systemQ);
int systemEngine(TaskArgs args);
int systemTicker(TaskArgs args);
void tickleSystemEngine(atomQStruct* systemQ);

// The record's initialisation (initSystem, before the threads start), the
// engine's start sequence and its handling of one atom (which it takes). The
// thread runs the last two; tests run all three on their own thread.
void initInstrumentState(instrumentStateType* state, atomQStruct* systemQ);
void systemEngineStart(instrumentStateType* state, atomQStruct* systemQ);
void systemEngineServeAtom(instrumentStateType* state, atomQStruct* systemQ, uint32_t* atom);

bool atomIsSystemTick(const uint32_t* atom);
uint32_t getAtomTag(const uint32_t* atom);

int getRunState();
int getLatchedRunState();
// Copies the 8 published fault words into faultBuffer and returns the run state.
int getRunStateAndFaults(float when, uint32_t* faultBuffer);
void flagFatalDSPCommunicationsFault();

// Run states: commands, APG status, LED word, names and the console report.
const char* runStateName(int runState);
void processCommandAtom(instrumentStateType* state, const uint32_t* atom, atomQStruct* systemQ);
void processApgStatusAtom(instrumentStateType* state, const uint32_t* atom);
void processFaultRecovery(instrumentStateType* state, atomQStruct* systemQ);
void updateRunStateLED();
void runStateLEDInstrumentConnected();
void runStateLEDInstrumentDisconnected();
void runStateLEDNotReady();
void runStateLEDReady();
void runStateReport();
