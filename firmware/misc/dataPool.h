// The data pool: five buffers of one maximal data container each, in one
// System V shared segment (or the heap when no segment can be had). The DSP
// input side takes a buffer per spectrum, the sender returns it, and a local
// client granted the segment borrows buffers by offset (atoms 104-107). A buffer
// is reused only when the server does not hold it and no client has it on loan.
// dSem guards every field; it is taken after the atom server's socketSem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osMap.h"
#include "sharedMemoryAtoms.h"

inline constexpr int kDataPoolClientSlots = 10;

struct dInfo_t {
    uint8_t* dataAtomStorage;
    uint32_t* dataAtoms[kDataPoolBuffers];
    int dataAtomUsed[kDataPoolBuffers];
    int dataAtomShared[kDataPoolBuffers][kDataPoolClientSlots];
    int dataStorageInitialized;
    int dataAtomsIn;
    int dataAtomsOut;
    int dataAtomsBlocked;
    SEM_ID dSem;
};

extern int g_logSharedMemory;

int initDataAtomStorage();
void* getSharedMemory(uint32_t size);
// Detaches and removes the segment, or frees the heap pool (orderly end, tests).
void releaseDataAtomStorage();

int sharedMemoryEnabled();
unsigned getSharedMemoryKey();
uint32_t getSharedMemorySize();
int getSharedMemoryId();
uint32_t getSharedMemoryOffset(const uint32_t* container);

uint32_t* makeGrantSharedMemoryAtom(uint32_t source);
uint32_t* makeSharedDataAtom(uint32_t source);

uint32_t* allocateDataAtom();            // a held buffer, or nullptr when none is free
int dataPoolHolds(const uint32_t* atom); // 1 when the atom starts one of the pool's buffers
void freeDataAtom(uint32_t* container);
// A container back to where it came from: a pool buffer freed, any other atom bFree'd.
void releaseDataAtom(uint32_t* container);
void noteSharedDataAtomAllocation(uint32_t* container, int clientSlot);
void deallocateSharedDataAtom(uint32_t offset, int clientSlot);
void deallocateAllSharedDataAtoms(int clientSlot);
void sharedMemoryStatus();
void dataAtomStats();

// A copy of the pool's bookkeeping, taken under dSem.
dInfo_t dataPoolInfo();

// Words available from `atom` to the end of the block that holds it: the rest of
// its pool buffer, or its own ulLen for an atom outside the pool.
size_t atomCapacityWords(const uint32_t* atom);

// Expands a packed container in place within its block, with the server's traces.
void expandDataAtom(uint32_t* container);
