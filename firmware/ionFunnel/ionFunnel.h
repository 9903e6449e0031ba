// The ion funnel's DC and RF boards: registers on the instrument bus (one-
// operation bus atoms through MSEPeek and MSEPoke), the text command channel
// (type 940) and its answers, the funnel thread (reset, start-up, attention
// polling, fault clearing and recalibration with a permanent fault after
// repeated failures), status decoding into fault numbers, the setpoints of
// parameter atoms and their writes, and firmware programming from a hex file.
// GlobalIonFunnelEventSem guards changes of the thread flags and is never held
// across a wait; status words, fault numbers and setpoints are read and written
// whole. The thread stops only at its waits, when it is asked to.
#pragma once

#include <atomic>
#include <cstdint>

#include "atomQueue.h"
#include "osMap.h"

// ---------------------------------------------------------------- registers
inline constexpr uint32_t kFunnelDcRevisionRegister = 2048;
inline constexpr uint32_t kFunnelDcStatusRegister = 2049;
inline constexpr uint32_t kFunnelRfRevisionRegister = 2050;
inline constexpr uint32_t kFunnelRfStatusRegister = 2051;
inline constexpr uint32_t kFunnelControlRegister = 2052;
inline constexpr uint32_t kFunnelFirstDcSetpoint = 2064; // vexitp ... u1n
inline constexpr uint32_t kFunnelTurboRegister = 2070;   // collision energy ("turbo" mode)
inline constexpr uint32_t kFunnelFirstRfSetpoint = 2080; // v1rfp ... v2rfn
inline constexpr uint32_t kFunnelReset = 0x01;           // control bit 0 resets the boards
inline constexpr uint32_t kFunnelAttention = 0x40; // control bit 6 read back: attention request
inline constexpr uint32_t kFunnelRun = 20;         // control word that ends the start-up

inline constexpr int kFunnelDcBoard = 0;
inline constexpr int kFunnelRfBoard = 1;

// Funnel fault numbers.
inline constexpr int kFunnelNeedsCalibration = 45; // both RF numbers: calibration not done
inline constexpr int kFunnelCannotCalibrateFault = 31;
inline constexpr int kFunnelCannotClearFault = 70;
inline constexpr int kFunnelMaxRecoveryFailures = 3;

// ---------------------------------------------------------------- command channel
inline constexpr int kFunnelCommandChars = 30; // characters of a TavrillCmd atom
inline constexpr uint32_t kFunnelCommandAtomWords = 58;
inline constexpr uint32_t kFunnelTextAtomBaseWords = 128; // sendToIonFunnel: 128 + n words
inline constexpr int kFunnelResponseChars = 1'000;
inline constexpr int kFunnelBurnLineChars = 499;
inline constexpr int kFunnelBurnSends = 6;     // a line is sent at most this often
inline constexpr int kFunnelAnswerTicks = 600; // every answer comes within 10 s
// First bytes of the boards' answers while programming.
inline constexpr char kFunnelLineProgrammed = 0x11;
inline constexpr char kFunnelProgramDone = 0x06;
inline constexpr char kFunnelLineReadBackFail = 0x08;
inline constexpr char kFunnelLineChecksumFail = 0x09;

// ---------------------------------------------------------------- setpoints
struct funnelParmsType {
    int vexitp;
    int vexitn;
    int u2p;
    int u2n;
    int u1p;
    int u1n;
    int v1rfp;
    int v1rfn;
    int v2rfp;
    int v2rfn;
};
inline constexpr int kFunnelSetpoints = 10;
static_assert(sizeof(funnelParmsType) == kFunnelSetpoints * sizeof(int));

extern funnelParmsType gFunnelParms;        // as last sent or decided
extern funnelParmsType gFunnelParmsChanged; // ten flags of the last comparison
extern int gSaveVEXIT2;                     // magnitude of the positive exit voltage last written
extern int gFunnelCEActive;                 // 1 while the collision-energy ("turbo") mode is on

// ---------------------------------------------------------------- thread and status
// Changed under GlobalIonFunnelEventSem.
extern std::atomic<int> gFunnelInitialized;
extern std::atomic<int> gFunnelControlReg_AtnSet;
extern std::atomic<int> gFunnelClearFaults;
extern std::atomic<int> gFunnelCalibrate;
extern std::atomic<int> gFunnelMAXFaultClearCycles;
// From the DC and RF status words.
extern std::atomic<int> gFunnelShutdown;
extern std::atomic<int> gFunnelRFFault;
extern std::atomic<int> gFunnelRFAtt;
extern std::atomic<int> gFunnelCalNotDone;
// 0 none, -1 an unknown code, else an internal fault number.
extern std::atomic<int> gFunnelDCFault;
extern std::atomic<int> gFunnelRFLowPressureFault;
extern std::atomic<int> gFunnelRFHighPressureFault;
extern long ionFunnelControlRegister;

extern char gIonFunnelCMDResponseString[kFunnelResponseChars];
extern SEM_ID gIonFunnelCMDResponseSem; // one give per text answer
extern SEM_ID gIonFunnelMSEResponseSem; // one give per register reply while programming
extern std::atomic<int> gFunnelBurnSemEnable;

// Start-up (main task). initFunnelParameters clears the setpoints, the
// thread's flags and the decoded status; the thread must not run.
void initFunnelParameters();
void initIonFunnelProcess();
void launchIFThread();
// Asks the funnel thread to stop at its next wait and waits until it has.
void killIFThread();
int ionFunnelThreadRunning();

// Setpoints: polarity 1 for negative ions. The five funnel entries of the
// block become their magnitudes. 1 when a setpoint changed.
int checkForNewFunnelParms(int polarity, uint32_t* block, atomQStruct* dspQ);
void pokeNewIonFunnelValues();
void captureFunnelParms(const uint32_t* atom); // an outgoing bus-write atom

// Replies: a register reply whose first operation is at 2048-2052 (takes the
// atom), and the answer of a text command (the caller keeps it).
void processIonFunnelMSEResponse(uint32_t* atom);
void processIonFunnelCMDResponse(const uint32_t* atom);
int FunnelStatusDC(uint32_t status); // -1 when a fault number above 0 was set
int FunnelStatusRF(uint32_t status);

// Sequences of the thread; 0 when the thread was asked to stop meanwhile.
int startupionFunnel();
int clearIonFunnelFault();
// One recovery: the start-up sequence (calibrate 1) or the fault clearing.
int ionFunnelRecovery(int calibrate);

// The command channel: each pushes one atom onto the DSP queue.
uint32_t* TavrillCmd(const char* commandText); // the atom pushed (not to be used), or none
void sendToIonFunnel(int board, const char* text);
void funnelPoke(uint32_t address, uint32_t value);
// Console "ifburn": "<word> <board> <file>".
void burnIonFunnel(const char* line);
