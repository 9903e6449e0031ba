// Fixed register work of the parameter engine: the start-up register download
// of both mainboards, the mainboards' frequency synthesisers (DDS), the status
// registers, the safe parameter states (instrument off, ion source off,
// standby) and the special mode of the ion source. Every bus write goes to
// the DSP queue (a bus-write atom or single writes); nothing waits for a reply.
#pragma once

#include <cstdint>

#include "atomQueue.h"

inline constexpr int kRegisterDownloadOps = 125;
inline constexpr uint32_t kDdsCommandAddress = 1029;  // mainboard 1
inline constexpr uint32_t kDds2CommandAddress = 1541; // mainboard 2
// The slicer's electrometer on mainboard 1: bit 0 of its control word
// switches it on; its reading counts tenths of a picoampere.
inline constexpr uint32_t kElectrometerControlAddress = 1166;
inline constexpr uint32_t kElectrometerAddress = 1258;
inline constexpr double kElectrometerPicoampsPerCount = 0.1;
inline constexpr int kDdsInitWords = 20;
inline constexpr uint32_t kMainBoardStatusAddresses[] = {1024, 1025, 1536, 1537};
inline constexpr int kGcApciSource = 13;

void checkMSEDevices(atomQStruct* dspQ);
void initRegisters(atomQStruct* dspQ);

void initDDS();
void initDDS2();
// The synthesiser's 32-bit frequency word for MHz (single precision, as the
// board's table was made), and its four command words.
uint32_t ddsFrequencyWord(float megahertz, bool* valid);
void ddsCommandWords(uint32_t word, uint32_t (&commands)[4]);
// Sets the synthesiser to MHz; false (nothing sent) for a frequency it cannot take.
bool setDDSf(float megahertz);
// The frequency set last (0 before the first).
float ddsMegahertz();
void setDDS(uint32_t word);

void clearMBFaults(atomQStruct* dspQ);
void zeroMBFaults(atomQStruct* dspQ);

// Safe states of a setpoint block (385 words).
void instrumentDisable(uint32_t* block);
void instrumentDisableSourceOnly(uint32_t* block);
void instrumentStandby(uint32_t* block);
// Sets four consecutive block words (segments 0 to 3 of a field) to 0.0.
void fastSwitchClear(uint32_t* firstOfFour);

// Special mode: the marker file (its gas limits: setXRMParms, parmTable.h).
void setXRMFile();
void disableXRM();
