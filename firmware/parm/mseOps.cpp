// Collections of instrument-bus operations: rows add references to their own
// operation lists, and closing copies every operation once into a single
// eMSEWrite atom. A collection lives within one call of its user; no lock.
#include <cstring>

#include "atomMakers.h"
#include "parmChange.h"
#include "trace.h"

mseOpStateStruct* openMseOps() {
    auto* state = static_cast<mseOpStateStruct*>(bMalloc(sizeof(mseOpStateStruct)));
    if (!state) {
        debugTrace(1, "openMseOps():  Memory allocation failure!.\r\n");
        return nullptr;
    }
    state->nMseOps = 0;
    state->mseOpsOpen = 1;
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
        bFree(mseOpState);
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
    bFree(mseOpState);
    return atom;
}
