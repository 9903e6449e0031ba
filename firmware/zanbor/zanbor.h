// The high-voltage controller board: the server's account of its eight zones
// (the word each should have and the word last sent), the sequences of bus
// operations that change it (type-117 atoms with per-operation pauses, every
// DAC move in steps of at most 409 counts, transfers counted through the frame
// register), and the watch over it: the readback request, the decoding of every
// sequence reply, drive history, level faults, frame check and logic-id
// detection. Builders, records and replies run on the main task; the request
// words shared with other tasks are atomics. No lock guards the records.
#pragma once

#include <atomic>
#include <cstdint>

#include "osMap.h"
#include "records.h"

// ---------------------------------------------------------------- zones and registers
inline constexpr int kZanborZones = 8;    // 0-6 DACs, 7 the enable register
inline constexpr int kZanborDacZones = 7; // zones 0-6
inline constexpr int kZanborEnableZone = 7;
inline constexpr int kZanborMcpZone = 6;

inline constexpr uint32_t kZanborControlRegister = 1328;   // 0x0F00 ends a sequence, refreshes
inline constexpr uint32_t kZanborDacStatusRegister = 1330; // bits 4-7: DAC transfer errors
inline constexpr uint32_t kZanborEnableRegister = 1331;
inline constexpr uint32_t kZanborStateRegister = 1332;
inline constexpr uint32_t kZanborFrameRegister = 1334;
inline constexpr uint32_t kZanborMuxPolarityRegister = 1336;
inline constexpr uint32_t kZanborReadbackIdRegister = 2303;

// Control register words.
inline constexpr uint32_t kZanborControlEnd = 0x0F00;
inline constexpr uint32_t kZanborControlReadback = 0xFF00;
// Enable register words.
inline constexpr uint32_t kZanborPositiveOn = 0x4BFF;
inline constexpr uint32_t kZanborNegativeOn = 0xB4FF;
inline constexpr uint32_t kZanborOff = 0x4B00;
inline constexpr uint32_t kZanborPositiveStep = 0x4BDF; // written first by enable and disable
inline constexpr uint32_t kZanborNegativeStep = 0xB4DF;
// Multiplexer polarity words.
inline constexpr uint32_t kZanborMuxPositive = 0xFFD2;
inline constexpr uint32_t kZanborMuxNegative = 0xFF2D;

// DAC words: bits 15-14 the zone's selector, bits 13-0 the level; 0x2000 is 0 V.
inline constexpr uint32_t kZanborLevelBits = 0x3FFF;
inline constexpr uint32_t kZanborZeroLevel = 0x2000;
inline constexpr int kZanborMaxDacStep = 409; // counts per bus write
// Steps of a move across the whole level range (0x3FFF counts): 41.
inline constexpr int kZanborMaxSteps =
    (static_cast<int>(kZanborLevelBits) + kZanborMaxDacStep - 1) / kZanborMaxDacStep;
static_assert(kZanborMaxSteps * kZanborMaxDacStep >= static_cast<int>(kZanborLevelBits));

// Pauses the DSP board keeps after an operation (the fourth word), microseconds.
inline constexpr uint32_t kZanborNoDelay = 0;
inline constexpr uint32_t kZanborShortDelay = 5'000;
inline constexpr uint32_t kZanborStepDelay = 100'000;
inline constexpr uint32_t kZanborSwitchDelay = 200'000;
inline constexpr uint32_t kZanborEnableDelay = 1'000'000;
inline constexpr uint32_t kZanborDisableDelay = 3'000'000;

// g_zanborState.
inline constexpr int kZanborDisabled = 0;
inline constexpr int kZanborPositive = 1;
inline constexpr int kZanborNegative = 2;
inline constexpr int kZanborFastSwitching = 3;

extern const char* const zanborZoneNames[kZanborZones];

// The stepping plan of one zone: a DAC word per step.
struct zanborDacStepStruct {
    int numIterationsRequired;
    int dacValue[kZanborMaxSteps];
};

// ---------------------------------------------------------------- board state
extern int g_zanborMode;     // 0 static high voltages, 1 fast polarity switching (parameters)
extern int g_zanborRevision; // board generation, always 0
extern std::atomic<int> g_zanborState;           // kZanborDisabled ... kZanborFastSwitching
extern std::atomic<double> g_lastZanborUpdate;   // linuxTime of the last change of the board
extern std::atomic<int> g_zanborSerialTransfers; // next frame-register transfer number
extern std::atomic<int> g_zanborTicklePending;   // 1: the next readback refreshes the DACs
extern std::atomic<int> g_zanborFaultsEnabled;   // 0: no readback requests are made

// ---------------------------------------------------------------- zone table and records
int getZanborZone(uint32_t address); // -1 for an address that is no zone
uint32_t getZanborDacAddress(int zone);
uint32_t getZanborDacIDCode(int zone);
uint32_t getZanborDacMinVoltage(int zone);
void getZanborSetpoints(int32_t* words); // eight words
void getZanborActuals(int32_t* words);
void updateZanborSetpoints(const int32_t* words);
void updateZanborActuals(const int32_t* words);
void updateZanborSetpoint(int zone, int32_t word);
void initZanborDacValues(); // both records 0x2000 in every zone
int zanborRevision();
int64_t timeSinceLastZanborUpdate(); // ticks

// ---------------------------------------------------------------- sequences
// The board's start-up: state and records reset, the disable sequence returned.
uint32_t* rInitZanbor();
// Each builder returns one new eMSESequence atom owned by the caller.
uint32_t* rEnableZanbor(int polarity); // 1 positive ions, 0 negative
uint32_t* rDisableZanbor();
uint32_t* rZanborPolaritySwitch(int polarity); // 1 positive, 0 negative
uint32_t* rEnableZanborFastSwitch();
uint32_t* rDisableZanborFastSwitch();       // the caller follows it with disable and enable
uint32_t* rZanborValueChange(int polarity); // none when nothing changes

// Static-mode setpoints from parameter processing: the values of operations at
// zone addresses become the zones' setpoints; close returns the value change.
int openZanborTransaction(int calledExternally);
int addZanborTransaction(int nOps, const xActionType* ops, int calledExternally);
uint32_t* closeZanborTransaction();

// The plan from actual to target words (eight each); returns the rounds it needs.
int checkForLargeZanborDacChanges(const int32_t* actual, const int32_t* target,
                                  zanborDacStepStruct* plan);
void clearZanborDacStepInfo(zanborDacStepStruct* plan); // eight structures
// One operation at the frame register; each consumes a transfer number.
void addZanborFrameWrite(xActionType* op, uint32_t delay);
void addZanborFrameRead(xActionType* op, uint32_t delay);
void zanborTickle();
void enableZanborSendEngine(int duration, int interval); // does nothing

// ---------------------------------------------------------------- readbacks
inline constexpr int kZanborReadbackOps = 52;
inline constexpr uint32_t kZanborFirstMonitor = 1296;
inline constexpr uint32_t kZanborLastMonitor = 1343; // 48 reads, 1296-1343
inline constexpr double kZanborReadbackTimeoutSeconds = 10.0;
inline constexpr int kZanborHistoryEntries = 50;
inline constexpr double kZanborNoReading = -1000.0; // history entries before a reading
inline constexpr double kZanborSettleSeconds = 5.0; // a zone written since is not checked
inline constexpr int kZanborFrameRing = 1000;
inline constexpr int kZanborFrameFailuresBeforeFault = 10;
inline constexpr int kZanborCommunicationsFault = 32;
inline constexpr uint32_t kZanborConsoleSource = 10;  // a request of the console
inline constexpr uint32_t kZanborLogicRevisionId = 7; // device revision of the board logic

extern std::atomic<uint32_t> g_zanborReadbackSentID;
extern std::atomic<uint32_t> g_zanborReadbackReceivedID;
extern std::atomic<double> g_zanborReadbackSentTime;
extern std::atomic<int> g_zanborDacStatus;
extern std::atomic<int> g_zanborLogicIdAvailable;
extern std::atomic<int> g_zanborReadbackTraceLevel; // decoding trace level, 2

// A new request, or none while one sent no more than 10 s ago is pending.
uint32_t* getZanborReadbackAtom();
uint32_t* getZanborReadbackAtom(double now);
uint32_t* makeZanborReadbackAtom();
uint32_t* makeZanborReadbackAtom(double now);

// Every sequence reply (0x40000075): decoding, level faults raised, frame
// tracking. Returns the level fault bits; the caller keeps the atom.
int processMSESequenceResponse(const uint32_t* atom);
int processMSESequenceResponse(const uint32_t* atom, double now);
int processZanborReadbackPacket(int nOps, const xActionType* ops, int traceLevel);
int processZanborReadbackPacket(int nOps, const xActionType* ops, int traceLevel, double now);
int zanborReadbackErrorCheck();
int zanborReadbackErrorCheck(double now);
double zanborZoneDriveFaultLevel(int zone); // volts: 9.5 or 11.0
void trackLevelLineVoltage(int zone, double volts);
double zanborDriveReading(int zone, int entry); // history entry, newest 0

void trackFrameWrite(int value);
void trackFrameRead(int value);
int getLastFrameWrite(); // the write before the newest, -1 while fewer than two
void frameCheck();
void flagZanborCommunicationsFailure();
int zanborLogicIdAvailable();
void initZanborReadbacks();

double Vconvert1(uint32_t registerValue);
double tempSensor1(uint32_t registerValue, double resistance, double supply);

// Console "hvmonitor": the task "zanborReadbackEngine" asks for a request every
// interval seconds for duration seconds (0 or less: for the life of the server).
void enableZanborReadbackEngine(int duration, int interval);
int zanborReadbackEngine(TaskArgs args);
