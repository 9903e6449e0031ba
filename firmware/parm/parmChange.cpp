// Applying one row's value by its binding (bus operations, high-voltage
// setpoints or an internal function), the start-up push of the standby
// values, and the console's listing of the table. processParameterChange runs
// under the parameter lock its caller holds; processParameterInit takes it.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "conversions.h"
#include "parmChange.h"
#include "trace.h"
#include "zanbor.h"

namespace {

// Zone selectors in the top two bits of a high-voltage word (14-bit values).
constexpr uint32_t kZanborValueBits = 0x3FFF;
constexpr uint32_t kZanborVm1Zone = 0xC000;
constexpr uint32_t kZanborVp1Zone = 0x8000;

void applyBusRow(parmType* r, float value, mseOpStateStruct* mseOpsState) {
    MSEType* mse = mseBinding(r);
    if (!mse || mse->nOps < 1 || r->direction == PARM_NONE)
        return;
    float copy = value;
    mse->ops[0].value = static_cast<uint32_t>(mse->valueToBus(r, &copy));
    const int row = parmRowIndex(r);
    if (parmIsFastZanbor(r)) {
        if (g_zanborMode == 1) {
            addMseOperation(mse->nOps, mse->ops, mseOpsState);
            return;
        }
        // Static mode drives these two channels through each other's zones.
        xActionType& op = mse->ops[0];
        if (op.address == kZanborVm1Address) {
            op.value = (op.value & kZanborValueBits) | kZanborVm1Zone;
            debugTrace(2, "processParameterChange():  Goofy vm1/vp1 swap.\r\n");
        } else if (op.address == kZanborVp1Address) {
            op.value = (op.value & kZanborValueBits) | kZanborVp1Zone;
            debugTrace(2, "processParameterChange():  Goofy vm1/vp1 swap.\r\n");
        }
        addZanborTransaction(mse->nOps, mse->ops, 1);
    } else if (parmIsZanbor(row)) {
        debugTrace(2, "processParameterChange():   Old style zanbor parms disabled.\r\n");
    } else {
        addMseOperation(1, mse->ops, mseOpsState);
    }
}

} // namespace

int parmIsZanbor(int parmIndex) {
    return VLINER >= 0 && parmIndex >= VLINER - 1 && parmIndex <= VLINER + 7 ? 1 : 0;
}

void processParameterChange(int parmIndex, float newValue, mseOpStateStruct* mseOpsState) {
    if (parmIndex < 0 || parmIndex >= nParms) {
        debugTrace(1, "processParameterChange():  invalid parameter index: %d\r\n", parmIndex);
        return;
    }
    parmType* r = &parms[parmIndex];
    r->currentValue = newValue;
    r->dirty = 1;
    switch (r->busId) {
    case kBusMse:
        applyBusRow(r, newValue, mseOpsState);
        break;
    case kBusInternal:
        if (InternalType* in = internalBinding(r); in && in->internalFunctionOut) {
            float copy = newValue;
            in->internalFunctionOut(r, &copy);
        }
        break;
    case kBusInternalL:
        if (InternalType_L* in = internalBindingL(r); in && in->internalFunctionOut) {
            float copy = newValue;
            in->internalFunctionOut(r, &copy);
        }
        break;
    case kBusLon:
        debugTrace(1, "LON BUS TYPE DISABLED!\r\n");
        break;
    default:
        break;
    }
}

void processParameterInit(atomQStruct* dspQ) {
    mseOpStateStruct* state = openMseOps();
    lockParms();
    for (int i = 0; i < nParms; ++i) {
        const parmType& r = parms[i];
        if (r.valid && r.direction != PARM_READ && r.busId != kBusDsp)
            processParameterChange(i, r.standbyValue, state);
    }
    unlockParms();
    uint32_t* atom = state ? closeMseOps(state) : nullptr;
    if (atom && dspQ)
        dspQ->Push(dspQ, atom);
    else
        bFree(atom);
}

void printParmInfo(int ndb) {
    debugTrace(1, "ACTIVE PARMS LIST:\r\n");
    for (int i = 0; i < nParms; ++i) {
        const parmType& r = parms[i];
        if (!r.valid)
            continue;
        if (ndb) {
            char name[kParmFieldChars];
            size_t n = 0;
            for (; r.name[n] && n < sizeof name - 1; ++n)
                name[n] =
                    r.name[n] == '/'
                        ? '_'
                        : static_cast<char>(std::toupper(static_cast<unsigned char>(r.name[n])));
            name[n] = '\0';
            std::printf("%s=%d\r\n", name, r.parmAtomOffset);
        } else {
            debugTrace(1, "  %s:  offset=%d\r\n", r.name, r.parmAtomOffset);
        }
    }
    if (ndb)
        std::fflush(stdout);
}
