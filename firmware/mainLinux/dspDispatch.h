// The main task's handling of every atom that the acquisition board (or the
// DSP simulator in its place) puts on the DSP queue's pop side: replies and
// reports routed by source and type, and each data container made into a
// self-describing spectrum (baseline, expansion, dual gain, sequence check,
// stamping with the parameter state of its parameter index and the current
// readbacks, the drop rules, the hand-off to cycles) and sent to every client.
// Main task only; the switches are plain words the console writes.
#pragma once

#include <cstdint>
#include <string>

#include "atomQueue.h"

// Switches of the data path (console).
extern int g_reverseData;         // invert the samples (and take the inverted baseline)
extern int gUnpackAllDataAtoms;   // widen every packed container
extern int g_cycleDualGainEnable; // 1: the merge mode rotates 1, 2, 3
extern int gTraceLevelDataFlow;   // above 0: per-atom traces of the spectrum road
inline constexpr int kSaveAtomFileNameChars = 256;
// The console's request that the next container sent be written to `path` (a
// request not yet served is replaced), and the main task's taking of it:
// true with the path once, for the container that serves it. A request made
// while the last one is being written waits for the next container.
void requestAtomSave(const std::string& path);
bool takeAtomSaveRequest(std::string* path);

// State kept between containers.
extern int g_tossDataAtom;
extern float g_ttiTimeStamp;  // time stamp of the last container outside a data-dependent cycle
extern double g_lastAcqFault; // linuxTime of the first acquisition-board problem report
extern int g_cycleDualGainCounter;
extern float lastDSPAtomArrived; // run time of the last atom from the board

inline constexpr double kAcqFaultWindowSeconds = 10.0;
inline constexpr int kAcqBoardFault = 25;
inline constexpr int kMaxLogReplyChars = 200;

void dispatchDSPAtom(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* systemQ);

// Both write the acquisition speed into setpoint and readback index 72 and
// compute the mean of the even-numbered samples of the data range.
void reverseDataAtom(uint32_t* container, double* baseLine);
void calculateNonInvertedBaseLine(uint32_t* container, double* baseLine);
// Inverts count samples in place (transients x 255 - v, not below 0) and
// computes the baseline of the inverted samples.
void reverseData(int count, int transients, uint32_t* samples, double* baseLine);
