// Fixed control atoms for the acquisition board and the mainboards (gain
// sequences, slice slip, auto-recovery, CCC RF, ion jitter, high-voltage
// power), the digitizer calibration, the lens-correction read and its check,
// the data-path bookkeeping and the error report of the baseline tracker.
// The calibration and data-path fields of the record are changed under
// runStateSem; everything else runs on the thread that calls it.
#pragma once

#include <cstdint>

#include "instrumentState.h"

struct atomQStruct;

inline constexpr int kLensCorrectionOps = 512; // 2 mainboards x 128 bytes x (select, read)
inline constexpr uint32_t kLensCorrectionAtomWords = 2075;
inline constexpr uint32_t kLensCorrectionDelay = 2000; // microseconds after each operation
inline constexpr double kCalibrationTimeoutSeconds = 20.0;
inline constexpr double kZanborReadbackHoldOffSeconds = 60.0;

uint32_t* makeAcquisitionGainControlAtom();
uint32_t* makeSliceSlipControlAtom(int enable, int calibrationMode);
uint32_t* makeWendleAutoRecoveryEnableAtom();
uint32_t* makeCCCRFControlAtom();
uint32_t* makeIonJitteringControlAtom(uint32_t value);
// Sets or clears bit 0x08 of both analyzer control registers with the pumped-down state.
void updateAnalyzerControlRegister2(const instrumentStateType* state);
uint32_t* makeZanborPowerControlAtom(const instrumentStateType* state);
void initiateZanborReadbacks(atomQStruct* systemQ);
void initiateZanborReadbacks(atomQStruct* systemQ, double now);

// Digitizer calibration (mode 1 and 2 are the two gain modes).
uint32_t* makeAcquisitionDisableAtom();
uint32_t* makeAcquisitionEnableAtom();
uint32_t* makeCalibrationRequestAtom(int mode);
void launchCalibration(atomQStruct* dspQ, int mode);
void processCalibrationResponse(const uint32_t* atom);
void completeCalibration(atomQStruct* dspQ, int mode);
void acqPcaInitializationForBaseLineTracker(atomQStruct* dspQ, int gainMode);
void mainBoardInitializationForBaseLineTracker(atomQStruct* dspQ);

// Lens-correction tables of the two mainboards.
uint32_t* makeLensCorrectionDataReadAtom();
bool atomIsLensCorrectionData(const uint32_t* atom);
void processLensCorrectionData(const uint32_t* atom);

void noteDataAtomArrival();
uint32_t* dataPathErrorCheck(); // no data-path time-out is reported: always none
uint32_t* makeErrorReportAtom();
