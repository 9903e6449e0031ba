// The parameter table: one row per named instrument parameter, built once at
// start-up from the site file "parms.txt" and the firmware's own bindings (bus,
// addresses, conversions). Readers and writers of the live rows after start-up
// hold the parameter lock (lockParms/unlockParms), which is not re-entrant; the
// table's functions here never take it themselves.
#pragma once

#include <cstdint>
#include <cstdio>

#include "osMap.h"
#include "parameterBlock.h"
#include "records.h"

inline constexpr int kMaxParms = 150;           // rows of fparms and parms
inline constexpr int kMaxParmFileLines = 2'000; // lines of one parameter file
inline constexpr int kParmLineChars = 255;      // longest line read
inline constexpr int kParmFieldChars = 40;      // 39 characters and a terminator

// Bus ids.
inline constexpr int kBusNone = 0;
inline constexpr int kBusMse = 1;      // instrument bus
inline constexpr int kBusLon = 2;      // disabled
inline constexpr int kBusDsp = 3;      // DSP parameter set only
inline constexpr int kBusInternal = 4; // internal function, float readback
inline constexpr int kBusInternalL = 7;

// Directions.
inline constexpr int PARM_NONE = 0;
inline constexpr int PARM_READ = 1;
inline constexpr int PARM_WRITE = 2;
inline constexpr int PARM_READ_WRITE = 3; // operation 0 writes, the others read

struct parmType;

// Conversions of a bus row: engineering value to bus word, raw readback to value.
using ValueToBusFn = int (*)(parmType* r, float* value);
using BusToValueFn = float (*)(parmType* r, uint32_t* raw);
// Internal rows: the output function performs the setting, the input function
// returns the current value.
using InternalOutFn = int (*)(parmType* r, float* value);
using InternalInFn = float (*)();
using InternalInLFn = int32_t (*)();

struct MSEType {
    int nOps;
    xActionType* ops; // ops[0] carries the value; reads carry the row as readBackTag
    ValueToBusFn valueToBus;
    BusToValueFn busToValue;
    unsigned readbackMask;
};

struct InternalType {
    InternalOutFn internalFunctionOut;
    InternalInFn internalFunctionIn;
};

struct InternalType_L {
    InternalOutFn internalFunctionOut;
    InternalInLFn internalFunctionIn;
};

// DSP parameter codes.
inline constexpr int kDspPoints = 0;
inline constexpr int kDspTransients = 1;
inline constexpr int kDspPulseWidths = 2;
inline constexpr int kDspPulseDelays = 3;
inline constexpr int kDspDataRanges = 4;
inline constexpr int kDspRangeStarts = 5;
inline constexpr int kDspRangeLengths = 6;

struct DSPType {
    int parmIndex; // DSP parameter code
    int data;
};

struct parmType {
    int valid;          // 1: in use; 0: skipped by name lookups, reads back zeros
    int busId;          // kBus*
    int parmAtomOffset; // block index of the first word, -1 none
    int scanSegEnable;  // 0 one word, 1 eight words (one per experiment), -1 none
    float gain;
    float offset;
    float minValue;
    float maxValue;
    float currentValue; // last value handed to the change processing
    float standbyValue;
    void* busData; // MSEType, InternalType, InternalType_L or DSPType by busId; owned
    char name[kParmFieldChars];
    int dirty;
    int units;
    int direction; // PARM_*
    float lastTouch;
    int polarityLinked; // 0 none, 1 same sign as the liner voltage, -1 opposite
    float slopeValue;   // linear correction before the gain
    float offsetValue;
    float initValue;
    int setpoint;
    int pTerm;
    int iTerm;
    int dTerm;
    int Initialized; // 1 once a binding has bound the row
    int maxDrive;
};

extern parmType fparms[kMaxParms]; // rows as read from the file
extern parmType parms[kMaxParms];  // live rows
extern int nParms;
extern int parmOffsetLookupTable[kBlockWords];
extern SEM_ID parmSem; // created with count 1 by the parameter start-up

// Rows recorded by the bindings: the liner (block word 2) and the per-experiment
// liner (word 81); -1 until bound.
extern int VLINER;
extern int VLINER_FAST;
extern int g_ParmSettling; // settling time handed to the DSP, microseconds
extern int g_LPorPP;       // rough-vacuum gauge kind: 0 formula, else the ramp table

// Typed views of a row's binding record; none when the row has another bus.
MSEType* mseBinding(const parmType* r);
InternalType* internalBinding(const parmType* r);
InternalType_L* internalBindingL(const parmType* r);
DSPType* dspBinding(const parmType* r);
// The row index of a live row, -1 for a row outside the table.
int parmRowIndex(const parmType* r);

int initParmStruct();
// The build behind initParmStruct, from an open parameter file.
int readParmFile(FILE* file);
// The rows of a parameter file as it gives them (names and numbers, no
// binding), into `rows` (kMaxParms of them), without a trace: for a reader
// of its own outside the live table. Returns the number of rows.
int readParmRows(FILE* file, parmType* rows);
void SetValueParameters(int row);
void setOffsetForExperiments(int firstOffset);
xActionType* initOpcodeList(int n);

int parmNameToIndex(const char* name);
int parmNameToIndexValue(const char* name);
const char* parmName(int row);
int parmUnits(int row);
int parmOffsetToIndex(int index);
void checkParmRange(parmType* r, float* value);
// The value held to the row's limits by checkParmRange, as a copy.
float checkedParmValue(parmType* r, float value);

int lockParms();
int unlockParms();

void setAllParmsDirty();
void clearAllParmsDirty();
int allParmsDirty();

// The firmware's bindings in their file order: the i-th parameter name, or none
// past the last (kBoundParms names).
inline constexpr int kBoundParms = 110;
const char* parmBindingName(int i);
// The instrument-bus write of a parameter's binding (any case of its name):
// the address its first operation writes and the conversion of its value;
// 0 when the binding writes no bus word.
int parmBusWrite(const char* name, uint32_t* address, ValueToBusFn* toBus);

// Special mode: the gas rows are limited to 0.
void setXRMParms();
