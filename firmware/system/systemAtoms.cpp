// Construction and bounded reading of the system engine's bus atoms, and their
// hand-over to the main loop.
#include "systemAtoms.h"

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "dataPool.h"
#include "trace.h"

namespace {
constexpr int kFirstOpWord = kAtomHeaderWords + kMseWriteOpsWord; // 27
} // namespace

uint32_t* makeSystemBusAtom(const xActionType* ops, int count) {
    uint32_t* atom = makeMSEWriteAtom(count, ops);
    atom[CAtom::ulSrc] = kSrcSystemEngine;
    return atom;
}

uint32_t* makeSystemBusAtom(std::initializer_list<xActionType> ops) {
    return makeSystemBusAtom(ops.begin(), static_cast<int>(ops.size()));
}

int busOpCount(const uint32_t* atom) {
    const uint32_t len = atom[CAtom::ulLen];
    if (len < static_cast<uint32_t>(kFirstOpWord))
        return 0;
    const uint32_t fit = (len - kFirstOpWord) / kActionWords;
    const uint32_t count = atom[kAtomHeaderWords + kMseWriteCountWord];
    return static_cast<int>(count < fit ? count : fit);
}

xActionType busOp(const uint32_t* atom, int index) {
    return readRecord<xActionType>(atom + kFirstOpWord + kActionWords * index);
}

void sendSystemAtom(atomQStruct* systemQ, uint32_t* atom) {
    if (!atom)
        return;
    dispatchAtom(systemQ, atom);
    if (GlobalEventSem >= 0)
        semGive(GlobalEventSem);
}

void releaseSystemAtom(uint32_t* atom) {
    if (dataPoolHolds(atom))
        freeDataAtom(atom);
    else
        bFree(atom);
}

uint32_t payloadWord(const uint32_t* atom, int k, uint32_t missing) {
    return atom[CAtom::ulLen] > static_cast<uint32_t>(kAtomHeaderWords + k)
               ? atom[kAtomHeaderWords + k]
               : missing;
}
