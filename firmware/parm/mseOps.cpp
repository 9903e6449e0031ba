// Collections of instrument-bus operations: rows add references to their own
// operation lists, and closing copies every operation once into a single
// eMSEWrite atom. A collection lives within one call of its user; no lock.
#include <algorithm>
#include <cstring>

#include "atomMakers.h"
#include "parmChange.h"
#include "trace.h"

namespace {

void freeCollection(mseOpStateStruct* state) {
    bFree(state->mseOps);
    bFree(state);
}

// Room for one more entry; false when the list cannot grow.
bool roomForOneMore(mseOpStateStruct* state) {
    if (state->nMseOps < state->capacity)
        return true;
    const int capacity = std::min(state->capacity * 2, kMaxMseOps);
    auto* larger = static_cast<MSEType*>(bMalloc(static_cast<size_t>(capacity) * sizeof(MSEType)));
    if (!larger)
        return false;
    std::memcpy(larger, state->mseOps, static_cast<size_t>(state->nMseOps) * sizeof(MSEType));
    bFree(state->mseOps);
    state->mseOps = larger;
    state->capacity = capacity;
    return true;
}

} // namespace

mseOpStateStruct* openMseOps() {
    auto* state = static_cast<mseOpStateStruct*>(bMalloc(sizeof(mseOpStateStruct)));
    auto* ops =
        static_cast<MSEType*>(bMalloc(static_cast<size_t>(kFirstMseOpsCapacity) * sizeof(MSEType)));
    if (!state || !ops) {
        bFree(state);
        bFree(ops);
        debugTrace(1, "openMseOps():  Memory allocation failure!.\r\n");
        return nullptr;
    }
    state->nMseOps = 0;
    state->mseOpsOpen = 1;
    state->capacity = kFirstMseOpsCapacity;
    state->mseOps = ops;
    return state;
}

int addMseOperation(int nOps, xActionType* ops, mseOpStateStruct* mseOpState) {
    if (!mseOpState) {
        debugTrace(1, "addMseOperation():  NULL mseOpState!\r\n");
        return 0;
    }
    if (!mseOpState->mseOpsOpen) {
        debugTrace(1, "addMseOperation():  MSE X Not Open!\r\n");
        return 0;
    }
    if (mseOpState->nMseOps >= kMaxMseOps) {
        debugTrace(1, "addMseOperation():  Max N MSE Ops Exceeded!\r\n");
        return 0;
    }
    if (nOps <= 0 || !ops)
        return 0;
    if (!roomForOneMore(mseOpState)) {
        debugTrace(1, "addMseOperation():  Memory allocation failure!\r\n");
        return 0;
    }
    MSEType& slot = mseOpState->mseOps[mseOpState->nMseOps++];
    slot.nOps = nOps;
    slot.ops = ops;
    return 1;
}

uint32_t* closeMseOps(mseOpStateStruct* mseOpState) {
    if (!mseOpState) {
        debugTrace(1, "closeMseOps():  NULL mseOpState!\r\n");
        return nullptr;
    }
    if (!mseOpState->mseOpsOpen) {
        debugTrace(1, "closeMSEOps():  MSE X Not Open!\r\n");
        freeCollection(mseOpState);
        return nullptr;
    }
    size_t total = 0;
    for (int i = 0; i < mseOpState->nMseOps; ++i)
        total += static_cast<size_t>(mseOpState->mseOps[i].nOps);
    uint32_t* atom = nullptr;
    if (total > 0) {
        auto* all = static_cast<xActionType*>(bMalloc(total * sizeof(xActionType)));
        if (!all) {
            debugTrace(1, "closeMseOps():  Memory Allocation failure!\r\n");
        } else {
            size_t n = 0;
            for (int i = 0; i < mseOpState->nMseOps; ++i) {
                const MSEType& slot = mseOpState->mseOps[i];
                std::memcpy(all + n, slot.ops,
                            static_cast<size_t>(slot.nOps) * sizeof(xActionType));
                n += static_cast<size_t>(slot.nOps);
            }
            atom = makeMSEWriteAtom(static_cast<int>(total), all);
            bFree(all);
        }
    }
    mseOpState->mseOpsOpen = 0;
    freeCollection(mseOpState);
    return atom;
}
