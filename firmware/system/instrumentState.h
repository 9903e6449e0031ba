// The instrument state record that the system engine owns: run state, fault
// words, vacuum, heaters, ion-source identity and the mainboards' status, with
// the run-state codes and the identity-memory scan state inside it. One
// instance, g_InstrumentState; other threads reach it only through the
// accessors of the system modules, which take runStateSem for their copies.
#pragma once

#include <cstdint>

#include "osMap.h"

struct atomQStruct;

// Run states (1 or less counts as not ready).
inline constexpr int kRunStateNotDetected = 0;
inline constexpr int kRunStateNotReady = 1;
inline constexpr int kRunStateReady = 2;
inline constexpr int kRunStateArmed = 3;
inline constexpr int kRunStateRunning = 4;
inline constexpr int kRunStateIgnored = 5;
inline constexpr int kRunStateTransitioning = 6;

// Fault and hardware/firmware fault states.
inline constexpr int kFaultWords = 8;
inline constexpr int kFaultBits = 32 * kFaultWords;
inline constexpr int kFaultStateClear = 2;
inline constexpr int kFaultStateFault = 1;

// Ion-source type published for an unknown or missing source.
inline constexpr int kSourceUnknown = 12;

// Revision table: 11 devices, texts of at most 39 characters.
inline constexpr int kDeviceRevisions = 11;
inline constexpr int kDeviceRevisionChars = 40; // 39 characters and a terminator

inline constexpr int kIbScansPerSequence = 3;
inline constexpr int kIbDataWords = 53;

// Identity-memory scan state.
struct ibStateType {
    int ibAtomResponsePending; // atoms sent minus replies handled
    double ibLastAtomSend;     // linuxTime of the last atom sent
    int stateHighLevel;        // 0 idle, 10 ROM, 11 first data area, 12 second data area
    int stateLowLevel;         // 0 idle .. 5 read slot sent
    int readCount;
    int maxReadCount;
    int firstReadCommand;
    int testContinuous;
    int ibScanFailed;
    int ibScanComplete;
    int ibSourceType; // result of the sequence, 12 for none
    int ibScanRequired;
    int ibScanCount; // scans done in this sequence (0..3)
    int ibScanInProgress;
    int ibScanResult[kIbScansPerSequence];
    unsigned ibStatus;
    unsigned ibuttonData[kIbDataWords]; // 0-7 ROM, 8-15 data area 1, 16-47 data area 2
};

struct instrumentStateType {
    SEM_ID runStateSem = -1; // published run state, faults, serial-link counters, calibration
    atomQStruct* systemQ = nullptr;
    int runStateLED = 0; // bus 1165: bits 0-3 a code (5 not ready, 0 ready), 0x80 no client
    int internalRunState = kRunStateNotDetected;
    int publishedRunState = kRunStateNotDetected;
    int publishedSourceType = kSourceUnknown;
    int lastKnownSourceType = 0; // 12 is kept as 0
    int currentVacuumState = 0;
    int desiredVacuumState = 0;
    double pumpOffTime = 0.0;
    int hardwareFaultState = kFaultStateClear;
    int firmwareFaultState = kFaultStateClear;
    unsigned vacuumControlRegister1 = 0, vacuumControlRegister2 = 0; // required words
    unsigned mainboard1Status1 = 0, mainboard1Status2 = 0;
    unsigned mainboard2Status1 = 0, mainboard2Status2 = 0;
    unsigned mainboard1FaultMask1 = 0, mainboard1FaultMask2 = 0; // 1 = the status bit counts
    unsigned mainboard2FaultMask1 = 0, mainboard2FaultMask2 = 0;
    unsigned actualVacControlReg1 = 0, actualVacControlReg2 = 0; // polled words
    unsigned zanborPowerControl = 0;
    unsigned publishedFaultRegs[kFaultWords] = {};
    unsigned internalRecoverableFaultRegs[kFaultWords] = {};
    unsigned internalUnrecoverableFaultRegs[kFaultWords] = {};
    unsigned internalFaultMasks[kFaultWords] = {}; // 1 = masked
    char* deviceRevision[kDeviceRevisions] = {};   // texts of the revision table (mainboards.h)
    int mainBoardRev = 0;                          // top byte of the mainboard 1 revision word
    int mainBoardZoneRev = 3;                      // low 3 bits; 4 selects the other heater scaling
    float roughVac = 0.0f;                         // torr
    float highVac = 1.0f;                          // quadrupole region (bus 1238), torr
    float highVac2 = 1.0f;                         // flight tube (bus 1236), torr
    float turbo1Speed = 0.0f, turbo2Speed = 0.0f;  // percent
    int updateVentValve = 0;
    int ventValveState = 0; // 1 open
    int flowZoneRefreshRequired = 0;
    unsigned flowSetpoints[4] = {}; // raw words of 1094, 1095, 1093, 1605
    int fatalDSPFaultActive = 0;
    ibStateType ibState{};
    int ibScanRequired = 0;
    int ibScanInProgress = 0; // blocks READY
    int faultHighVacuum1Count = 0, faultHighVacuum2Count = 0;
    int faultTurboSpeed1Count = 0, faultTurboSpeed2Count = 0;
    int calibrationState = 0;
    int calibrationPending = 0;
    int calibrationMode = 0;
    double calibrationRequestTime = 0.0;
    int sourceChangeInProgress = 0;
    // Heater setpoints in degrees (nebulizer drive in its own unit).
    float dgasHeaterSetpointActual = 0.0f, quadHeaterSetpointActual = 0.0f;
    float apciHeaterSetpointActual = 0.0f, nebPresDriveSetpointActual = 0.0f;
    float dgasHeaterSetpointRequested = 0.0f, quadHeaterSetpointRequested = 0.0f;
    float apciHeaterSetpointRequested = 0.0f, nebPresDriveSetpointRequested = 0.0f;
    float dgasHeaterSetpointLimit = 0.0f, quadHeaterSetpointLimit = 0.0f;
    float apciHeaterSetpointLimit = 0.0f;
    float dgasTemp = 0.0f, quadTemp = 0.0f, apciTemp = 0.0f, nebPresDrive = 0.0f;
    int heaterRefreshRequired = 0;
    int kelpoHeaterInterlockActive = 0;
    int quadHeaterInterlockActive = 0;
    int vaporizerHeaterNotAllowed = 0;
    float nebDutyCycle = 0.0f, nebPressure = 0.0f;
    int nebInfoUpdated = 0;
    unsigned nebDelayReadbacks = 0; // shift register of out-of-bounds readings
    int quadHeaterParmsInitialized = 0, dgasHeaterParmsInitialized = 0;
    int apciHeaterParmsInitialized = 0;
    int lp2Specials = 0; // unit "LP00000002": the flight-tube gauge counts
    double lastDataAtomArrivalTime = 0.0;
    int dataPathTimeoutActive = 0, dataPathInitialized = 0;
    double bootTime = 0.0;
    double lastPollAtomSentTime = 0.0;
    double lastSerdesErrorTime = 0.0;
    int serdesErrorActive = 0;
    double lastZanborReadbackTime = 0.0;
    int systemEngineInternalState = 0; // 0 starting, 1 awaiting a poll reply, 2 ready to poll
    int numSerdesFaults = 0;
    int cccAtomSent = 0;
    int systemEngineSuspended = 0;
    int recentMainboardReset = 0;
    int ignoreVacuumGaugeFaults = 0; // vacuum state 4 counts as 5 until the time below
    double ignoreVacuumGaugeFaultsUntil = 0.0;
    double lastTimePumpedDown = -200.0;
};

extern instrumentStateType g_InstrumentState;

// Holding runStateSem for a short copy or update; nothing when the engine has
// not created it yet (nothing else runs then).
class RunStateLock {
  public:
    explicit RunStateLock(const instrumentStateType* state);
    ~RunStateLock();
    RunStateLock(const RunStateLock&) = delete;
    RunStateLock& operator=(const RunStateLock&) = delete;

  private:
    SEM_ID sem_;
};
