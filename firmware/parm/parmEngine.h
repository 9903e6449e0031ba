// The parameter side of the server: its start-up (table, control-register
// shadows, the current setpoint and readback atoms, the standby download), the
// "parmEngine" task that reads back every readable row once per cycle, the
// routing of the replies to the server's own bus atoms by readback tag, and
// the console's mainboard readback dump. The readback block is written under
// the parameter lock; the engine takes the run-table lock inside it.
#pragma once

#include <atomic>
#include <cstdint>

#include "atomQueue.h"
#include "parameterBlock.h"
#include "records.h"

// The current setpoint and readback atoms (410 words: header and one block),
// or none before initParameters. Read and written under the parameter lock.
extern uint32_t* g_parmAtomSetpoint;
extern uint32_t* g_parmAtomReadback;
// The block of the current setpoint atom as its client sent it, before the
// polarity links (whose words the saved states carry); valid once an atom was
// processed. Under the parameter lock.
extern uint32_t g_parmSentBlock[kBlockWords];
extern bool g_parmSentBlockValid;
// The block of the last parameter atom as it arrived, before the high-voltage
// forms were brought into agreement; all zero until one arrived. Under the
// parameter lock.
extern uint32_t g_parmArrivedBlock[kBlockWords];

extern int parmEngineDelay; // ticks before each cycle's read; 300
// A client connected: the next cycle skips its read. Set by the main task.
extern std::atomic<int> g_parmUpdateWasForced;
extern uint32_t g_vacuumControlRegister_1; // shadows of the vacuum control registers
extern uint32_t g_vacuumControlRegister_2;
extern int g_zanborLink; // set at start-up
extern int g_kelpoElectrode;
extern int g_frameChecksFailed;
extern int g_frameChecksPassed;
extern int g_firstSerialNumberRead;
extern int sprayChamberID;

// Readback tags of the server's own bus operations (0 and above: a row).
inline constexpr int32_t kTagNoReadback = -1;
inline constexpr int32_t kTagTraceReply = -2;
inline constexpr int32_t kTagStatusRead = -3;
inline constexpr int32_t kTagSkipZanborPowerCheck = -6;
inline constexpr int32_t kTagZanborOnOff = -10;
inline constexpr int32_t kTagMainBoard1Dump = -13;
inline constexpr int32_t kTagMainBoard2Dump = -14;
inline constexpr int32_t kTagElectrometer = -15; // the slicer current, traced in pA

inline constexpr int kParmEngineStartTicks = 100;
inline constexpr int kParmEngineDelayTicks = 300;
inline constexpr int kAppiQueryTicks = 180;
inline constexpr int kAppiCableFault = 57;
inline constexpr int kAppiSourceType = 2;
inline constexpr int kDumpOperations = 204;

void initParameters(atomQStruct* dspQ, atomQStruct* networkQ);
int initParmEngine(atomQStruct* dspQ, atomQStruct* networkQ);
// Ends the readback cycle's task and waits until it has (tests, a restart).
void stopParmEngine();
int parmEngine(TaskArgs args);
// One cycle's read (step b): under the lock, every row, the source type and
// the slicer index, then the saved state's readbacks.
void parmEngineUpdate(atomQStruct* dspQ);
void forceParmEngineUpdate();
void readSystemState(atomQStruct* dspQ, uint32_t* block, int firstParm, int numParms);
void initDSPReadbacks(atomQStruct* dspQ);
void processMseResponse(uint32_t* atom); // takes the atom
void processDSPStateResponse(uint32_t* atom, atomQStruct* dspQ, atomQStruct* networkQ); // takes it
void getReadbacks(atomQStruct* dspQ);
void processMBReadbacks(int nOps, const xActionType* ops);
// The "MB1Vacuum 1" gauge curve of a raw reading.
double mainBoardVacuum1(uint32_t raw);
