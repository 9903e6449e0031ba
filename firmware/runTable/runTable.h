// The run table: the waiting list of parameter atoms (the baseline, run time
// 0, at its head, then the timed atoms of a run in ascending run time), the
// armed copy that a run consumes, and the saved parameter states by parameter
// index from which data are stamped. The engine task "runTableEngine" watches
// the published run state: it activates armed entries while RUNNING, re-sends
// the baseline on READY and sends a shutdown set on falling to NOT READY, all
// through the run-table queue to the main task. g_runTableAccessSem guards
// every list and g_parmIndex; it is taken after the parameter lock, never before.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "instrumentState.h"

struct listStruct {
    int index;        // 0 in the waiting list and the armed copy; the parameter index when saved
    listStruct* next; // or none
    uint32_t* item;   // the 795-word parameter atom the node owns
};
using listType = listStruct;

extern listType* g_runTableList;    // head of the waiting list
extern listType* g_runTableCopy;    // head of the armed copy
extern listType* g_oldParmAtomList; // saved states, oldest first
extern int g_parmIndex;             // index of the next saved state
extern int g_nodeCount;             // nodes made minus nodes released
extern SEM_ID g_runTableAccessSem;

// The newest saved states kept when no data come to clear them.
inline constexpr int kMaxSavedParmStates = 1'000;
// Fault 145, "Source door opened": alone, it shuts down the ion source only.
inline constexpr int kSourceDoorFault = 145;

// Empties the lists, zeroes the counters, creates the lock and starts the engine.
int initRunTable(atomQStruct* runTableQ);
// The same without the engine task (start-up of the lists; tests drive the
// engine one pass at a time). The lock is made once.
void resetRunTable();

void addToRunTable(uint32_t* parmAtom); // takes the atom
void prepareRunTable();                 // arms: the armed copy becomes a fresh deep copy
void deleteRunTable();                  // keeps the baseline; drops timed entries and the copy

void saveOldParmAtom(uint32_t* state); // takes the atom; files it under g_parmIndex
int getNextParmIndex();
// The saved state of this index, lent (valid until a later clear or save drops it).
uint32_t* findOldParmByIndex(int index);
void clearOldParmsToIndex(int index);
void updateReadbacks(const uint32_t* readbackBlock); // 385 words into the oldest saved state
int savedParmStateCount();

// -1, 0 or 1 as the run time of a is below, equal to or above that of b (NaN: 1).
int compareByRunTime(const uint32_t* a, const uint32_t* b);

// Shutdown sets: the current parameter atom turned into the instrument-off or
// ion-source-off set, source 8. New atoms owned by the caller.
uint32_t* getShutdownAtom();
uint32_t* getSourceDoorOnlyShutdownAtom();

int faultBitSet(int fault, const uint32_t* faultWords);
int numFaultBits(const uint32_t* faultWords);

// The engine's state between passes, as it starts.
struct runTableEngineState {
    float wait = 1.0f;      // ticks before the next pass
    int previousState = 1;  // published run state at the last pass (NOT READY)
    int sourceDoorMode = 0; // a source-door shutdown is in force
};
// One pass of the engine after its sleep: reads the run state and faults and
// acts on them; sets state->wait for the next sleep.
void runTableEnginePass(runTableEngineState* state, atomQStruct* runTableQ);
int runTableEngine(TaskArgs args); // the task: sleep, pass, for ever

void showRunTableComplete();
void showOldParmList();
