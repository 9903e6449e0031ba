// The firmware server's entry and its main task "Velmond": the start-up of
// every subsystem in its fixed order and pauses, then the main loop that takes
// one atom per wake-up of GlobalEventSem from the SYSTEM, NETWORK, DSP and
// RUNTABLE queues, in that priority. The main task alone runs the dispatchers.
#pragma once

#include <cstdint>

#include "osMap.h"

inline constexpr const char* kFirmwareVersion = "14.570";
// "***QVelmond v14.570", kept in the program file: the decision engine finds
// the firmware's major version by searching the installed program for it.
extern const char* const g_versionMark;

// Semaphores the main task creates for other modules.
extern SEM_ID tofInitSem;
extern SEM_ID systemLockSem;
extern SEM_ID g_zanborOnOffSem;
extern SEM_ID g_zanborUpdateSem;
extern SEM_ID GlobalIonFunnelEventSem;

// Run-state and data-path globals that the main task sets at its start.
extern int g_runState;
extern int g_lastRunState;
extern int g_stampData;
extern int g_peakFind;
extern int g_totalDataAtoms;
extern int g_lastDataAtomIndex;
extern char uts[65]; // the kernel's release name, read at start-up

// main's body after the settings: refuses a second server, starts the server
// and waits for a stop signal. Returns the process's exit status.
int velmondMain(int argc, char** argv);

void TOFInit();

// One pass of the main loop, after its wake-up: at most one atom of the
// SYSTEM, NETWORK, DSP or RUNTABLE queue, in that priority (client atoms wait
// while the baseline tracker recovers; while half the ring towards the board
// waits, client, run-table and board-bound system-engine atoms wait and the
// board's replies are served). Returns the queue served, or none.
struct atomQStruct;
atomQStruct* velmondPass(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* runTableQ,
                         atomQStruct* systemQ, float* lastClientParmTime);
// The wake-up rule: the main task never sleeps while a pass would serve an
// atom. NO_WAIT while one waits that a pass serves now; a few ticks while
// atoms wait only behind a deep board ring; WAIT_FOREVER (the next give of
// GlobalEventSem) when nothing waits that a pass could serve.
int velmondWaitTicks(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* runTableQ,
                     atomQStruct* systemQ);
// One turn of the main loop: the wait on GlobalEventSem that the rule allows
// (a give is taken when there is one), then one pass.
atomQStruct* velmondStep(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* runTableQ,
                         atomQStruct* systemQ, float* lastClientParmTime);
int Velmond(TaskArgs args);
void linuxInits();

// The data-atom file: atoms back to back, each ulLen words in host order.
void storeAtom(const uint32_t* atom, const char* fileName);
uint32_t* readDataAtomFromFile(int n, const char* fileName);

// Orderly end: stops the decision engine, removes this server's System V
// objects and shared segment, and ends the process with `status`.
[[noreturn]] void velmondExit(int status);

// Single bus operations (read-back tag -2) pushed on the DSP queue.
void MSEPoke(uint32_t address, uint32_t value);
void MSEPeek(uint32_t address);
// A read whose reply the parameter engine hands to the reader of `tag`.
void MSEPeek(uint32_t address, int32_t tag);
// Instrument commands handed to the main loop as a client's command atom:
// start 2, arm 3, stop 4, pump down 6, vent 7, recover 8.
void serverStart();
void serverArm();
void serverStop();
void serverPumpdown();
void serverVent();
void serverRecover();
// The high-voltage board's power and enable registers, and the DAC register.
void zanborOn();
void zanborOff();
void setDAC(uint32_t value);
// The console's views: the current setpoint or readback parameter atom.
void showParms();
void showReadbacks();
void leakCal();
void tofVersion();
void helpTof(); // the help text on the standard output
