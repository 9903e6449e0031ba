// The ion source's identity memory behind the mainboard's 1-Wire master (bus
// 1157): one byte per single-operation bus atom, the ROM and two data areas
// read three times, the ROM checked with the 1-Wire CRC-8 and the majority
// source type kept. A scan whose replies stop ends after a few seconds with
// the unknown source (12). Runs on the engine thread; the console only sets
// the request flags.
#pragma once

#include <cstdint>

#include "instrumentState.h"

struct atomQStruct;

inline constexpr uint32_t kIButtonAddress = 1157;
inline constexpr uint32_t kIButtonReset = 256;
inline constexpr uint32_t kIButtonReadSlot = 255;
inline constexpr uint8_t kIButtonReadRom = 0x33;
inline constexpr uint8_t kIButtonReadArea1 = 0xC3;
inline constexpr uint8_t kIButtonReadArea2 = 0xF0;
inline constexpr int kIButtonSourceTypeWord = 9; // second byte of the first data area
inline constexpr double kIButtonReplyTimeoutSeconds = 3.0;

// The 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, reflected, initial 0) of the low bytes.
uint8_t ibCrc8(const unsigned* data, int count);
const char* ibSourceTypeName(int code); // the identity module's own names

void initIButtonState(ibStateType* ib);
void initiateIBScanSequence(atomQStruct* systemQ, ibStateType* ib);
void startIButtonScan(atomQStruct* systemQ, ibStateType* ib);
void dispatchSystemAtom(atomQStruct* systemQ, uint32_t* atom, ibStateType* ib);
uint32_t* makeIButtonWriteAtom(uint32_t value);
uint32_t* makeIButtonReadAtom();
bool atomIsIButtonReadResponse(const uint32_t* atom);
bool atomIsIButtonWriteResponse(const uint32_t* atom);
bool atomIsIButtonRelated(const uint32_t* atom);
uint32_t iButtonData(const uint32_t* atom);
// One step per reply; 0 when the step ended the scan with an error.
int updateIButtonStateMachine(atomQStruct* systemQ, ibStateType* ib, const uint32_t* atom);
void processIBData(atomQStruct* systemQ, ibStateType* ib);
void ibScanFinished(atomQStruct* systemQ, ibStateType* ib, int result);

// The engine's hand-over: one step and, once three scans are done, the source
// change. The atom stays the caller's.
void processIBAtom(const uint32_t* atom, atomQStruct* systemQ);
// Ends a sequence whose last atom got no reply within the time-out.
void checkIBScanTimeout(instrumentStateType* state, atomQStruct* systemQ, double now);

// Console.
void iButtonScan();
void testIB(int onOff);
void showIBData();
