// The instrument's 256 fault bits in eight words: their texts, internal faults
// raised by any thread, masks, the mainboard fault masks and their download,
// the firmware and hardware fault states that decide READY, fault recovery and
// the serial-link fault window. Fault n is bit n mod 32 of word n / 32; words
// 3-6 mirror the mainboard status registers. setInternalFault takes
// runStateSem itself and must not be called with it held.
#pragma once

#include <cstdint>

#include "instrumentState.h"

// Texts of faults 0-223; faults 224-255 have none (nullptr).
extern const char* const g_InstrumentFaultStrings[kFaultBits];

// Mainboard fault enable masks (bit i enables fault base + i).
inline constexpr uint32_t kMainboard1FaultMask1 = 0x828FBFFF;
inline constexpr uint32_t kMainboard1FaultMask2 = 0x873A2AFF;
inline constexpr uint32_t kMainboard2FaultMask1 = 0x00017FFF;
inline constexpr uint32_t kMainboard2FaultMask2 = 0x800004DF;

// Internal faults raised by this module's companions.
inline constexpr int kFaultHexapole2RF = 23;
inline constexpr int kFaultAcqBoardNotResponding = 24;
inline constexpr int kFaultAcqBoardInternal = 25;
inline constexpr int kFaultSerialLink = 28;
inline constexpr int kFaultSlicerHeaterCurrentLow = 30;
inline constexpr int kFaultMainboard1NotResponding = 48;
inline constexpr int kFaultMainboard2NotResponding = 49;
inline constexpr int kFaultNebulizerDutyCycle = 52;
inline constexpr int kFaultQuadSensorOpen = 53;
inline constexpr int kFaultDryingGasSensorOpen = 54;
inline constexpr int kFaultSourceSensorOpen = 55;
inline constexpr int kFaultSlicerHeaterCurrentHigh = 58;
inline constexpr int kFaultSlicerHeaterVoltageLow = 59;
inline constexpr int kFaultInsufficientHighVacuum = 69;
inline constexpr int kFaultLeak = 127;
inline constexpr int kFaultSourceDoor = 145;
inline constexpr int kFaultCollisionCellRF = 172;

void setInternalFault(int whichFault, int faultIsRecoverable);
int internalFaultActive(int whichFault); // set, masked or not
// Every internal fault, recoverable or not, and every internal mask cleared:
// the faults as the server starts (a restart of the modules, tests).
void clearInternalFaults();
// A recoverable fault raised with its trace unless it is already set, so that
// a reading that stays bad is reported once until a fault recovery.
void raiseFaultOnce(int whichFault, const char* trace);
void maskFault(int whichFault);
void unmaskFault(int whichFault);
void maskAllActiveFaults();
// Traces one line per set bit; returns whether any bit was set.
int reportFaultBits(const unsigned* faultWords);
// The text of a fault, or nullptr outside 0..223.
const char* faultText(int whichFault);

// Caller holds runStateSem: copies the run state and builds the published words.
void publishInstrumentState(instrumentStateType* state);
void updateFWFaultStatus(instrumentStateType* state);
void updateFWFunnelFaultStatus(instrumentStateType* state);
// After each status poll reply: the hardware fault state and the vacuum-gauge
// grace window that a mainboard fault opens near the last pumped-down time.
void updateHWFaultStatus(instrumentStateType* state, double now);
void processPermanentFunnelFault(int faultID);

void getRequiredFaultMasks(instrumentStateType* state);
void sendDesolvationAssembly();
uint32_t* makeFaultMaskAtom(const instrumentStateType* state);
uint32_t* makeFaultRecoveryAtom();
// Under runStateSem: every internal recoverable word cleared.
void clearRecoverableFaults(instrumentStateType* state);

// The board's serial-link fault report (type 935).
void flagSerdesFault(const uint32_t* atom);
void flagSerdesFault(const uint32_t* atom, double now);

void instrumentSpecificTweaks(instrumentStateType* state);
