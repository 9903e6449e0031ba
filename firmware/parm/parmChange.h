// Turning parameter values into hardware action: collections of bus
// operations closed into one bus-write atom, the change processing of one row,
// the standby push, and the rules that keep the high-voltage values of a
// setpoint block consistent (polarity links, old and per-experiment forms,
// change detection). Callers of processParameterChange hold the parameter lock.
#pragma once

#include <cstdint>

#include "atomQueue.h"
#include "parmTable.h"

// A collection references the callers' operation lists; the lists must stay
// valid and unchanged until it is closed, and their values then are what is sent.
// The list of references starts small and doubles as rows add to it, up to
// kMaxMseOps: a parameter atom changes a few dozen rows, and a list of the
// largest size, made and freed per atom, would cost its fresh pages each time.
inline constexpr int kMaxMseOps = 10'000;
inline constexpr int kFirstMseOpsCapacity = 64;
struct mseOpStateStruct {
    int nMseOps;
    int mseOpsOpen;
    int capacity;    // entries that mseOps holds
    MSEType* mseOps; // only nOps and ops are used
};

mseOpStateStruct* openMseOps();
int addMseOperation(int nOps, xActionType* ops, mseOpStateStruct* mseOpState);
// One eMSEWrite atom with every operation in the order added, or none when the
// collection is empty; frees the collection. The atom belongs to the caller.
uint32_t* closeMseOps(mseOpStateStruct* mseOpState);

void processParameterChange(int parmIndex, float newValue, mseOpStateStruct* mseOpsState);
void processParameterInit(atomQStruct* dspQ);

// The old-style high-voltage rows: VLINER - 1 to VLINER + 7.
int parmIsZanbor(int parmIndex);
// Zone selectors of the two addresses whose static-mode words are swapped.
inline constexpr uint32_t kZanborVm1Address = 1341;
inline constexpr uint32_t kZanborVp1Address = 1340;

// Change detection between two blocks (385 words each).
int findParmDelta(const uint32_t* newParms, const uint32_t* currentParms, int startField);
int maxParmOffset();
int parmChanged(const uint32_t* oldParms, const uint32_t* newParms, int parmIndex, float* pOldParm,
                float* pNewParm);

// Polarity links.
int diffSign(float a, float b);
void updateAllLinkedPolaritiesCorrectly(uint32_t* parmPtr, int fastSwitch);
void updateAllLinkedPolarities(uint32_t* newAtom);
float checkPolarityLink(float parmValue, int parmIndex);
// Copies the words of every polarity-linked row (each segment the links
// treat) from `from` into `to`: what a client sent for those rows, before
// the links gave them the liner's sign on the bus.
void copyLinkedWords(uint32_t* to, const uint32_t* from);
float reverseAtZeroOffset(int parmIndex, float currentValue, float zeroOffset);

// The two forms of the high voltages in a block: old-style scalars and
// per-experiment arrays.
void zanborParmConversion(uint32_t* block);
int newZanborParmUsage(const uint32_t* block);
int oldZanborParmUsage(const uint32_t* block);
void zanborParmConversionOldToNew(uint32_t* block);
void zanborParmConversionNewToOld(uint32_t* block);
// A client that edits the old-style word of a high voltage in a block it read
// back leaves the word's array as it was. Where the two forms disagree, the
// old-style word differs from the one `arrived` (the atom before, as it
// arrived) and the array is the one of `readBack` (the block clients read
// back), the array takes the edited word, so that the conversion, which
// prefers the arrays, does not undo the edit. A client that leaves the
// old-style words at zero keeps them so and is not affected.
void takeEditedOldZanborParms(uint32_t* block, const uint32_t* arrived, const uint32_t* readBack);
void forceZanborParmsDirty(uint32_t* block);

void printParmInfo(int ndb);
