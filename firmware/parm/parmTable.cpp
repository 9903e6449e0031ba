// The parameter table's rows and lookups: by name, by block index, the value
// limits, the all-dirty flag and the parameter lock. The rows are built by
// parmFile.cpp and bound by parmBindings.cpp; afterwards callers hold parmSem.
#include "parmTable.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "trace.h"

parmType fparms[kMaxParms];
parmType parms[kMaxParms];
int nParms = 0;
int parmOffsetLookupTable[kBlockWords];
SEM_ID parmSem = -1;
int VLINER = -1;
int VLINER_FAST = -1;
int g_ParmSettling = 0;
int g_LPorPP = 0;

namespace {

int g_dirtyParms = 0;

} // namespace

MSEType* mseBinding(const parmType* r) {
    return r && r->busId == kBusMse ? static_cast<MSEType*>(r->busData) : nullptr;
}

InternalType* internalBinding(const parmType* r) {
    return r && r->busId == kBusInternal ? static_cast<InternalType*>(r->busData) : nullptr;
}

InternalType_L* internalBindingL(const parmType* r) {
    return r && r->busId == kBusInternalL ? static_cast<InternalType_L*>(r->busData) : nullptr;
}

DSPType* dspBinding(const parmType* r) {
    return r && r->busId == kBusDsp ? static_cast<DSPType*>(r->busData) : nullptr;
}

int parmRowIndex(const parmType* r) {
    if (r < parms || r >= parms + kMaxParms)
        return -1;
    return static_cast<int>(r - parms);
}

void SetValueParameters(int row) {
    if (row < 0 || row >= kMaxParms)
        return;
    const parmType& f = fparms[row];
    parmType& p = parms[row];
    std::memcpy(p.name, f.name, sizeof p.name);
    p.minValue = f.minValue;
    p.maxValue = f.maxValue;
    p.gain = f.gain;
    p.offset = f.offset;
    p.currentValue = f.currentValue;
    p.standbyValue = f.standbyValue;
    p.polarityLinked = f.polarityLinked;
    p.slopeValue = f.slopeValue;
    p.offsetValue = f.offsetValue;
    p.scanSegEnable = f.scanSegEnable;
    p.valid = f.valid;
    p.dirty = f.dirty;
    p.units = f.units;
    p.parmAtomOffset = f.parmAtomOffset;
    p.initValue = f.initValue;
    p.setpoint = f.setpoint;
    p.pTerm = f.pTerm;
    p.iTerm = f.iTerm;
    p.dTerm = f.dTerm;
    p.maxDrive = f.maxDrive;
}

void setOffsetForExperiments(int firstOffset) {
    if (firstOffset < 0 || firstOffset + kBlockArrayEntries > kBlockWords)
        return;
    for (int i = 1; i < kBlockArrayEntries; ++i)
        parmOffsetLookupTable[firstOffset + i] = -firstOffset;
}

xActionType* initOpcodeList(int n) {
    if (n <= 0)
        return nullptr;
    auto* ops = static_cast<xActionType*>(bMalloc(sizeof(xActionType) * static_cast<size_t>(n)));
    if (!ops) {
        debugTrace(1, "initOpcodeList():  memory allocation failure!.\r\n");
        return nullptr;
    }
    for (int i = 0; i < n; ++i)
        ops[i] = xActionType{0, 0, 0, static_cast<uint32_t>(-1)};
    return ops;
}

int parmNameToIndex(const char* name) {
    if (!name)
        return -1;
    for (int i = 0; i < nParms; ++i)
        if (parms[i].valid && std::strcmp(parms[i].name, name) == 0)
            return i;
    return -1;
}

int parmNameToIndexValue(const char* name) {
    const int row = parmNameToIndex(name);
    if (row >= 0)
        return row;
    debugTrace(1, "parmNameToIndexValue(): ERROR: Parameter Index Out of Range: %s[%d]\r\n",
               name ? name : "", nParms);
    return nParms;
}

const char* parmName(int row) {
    if (row < 0 || row >= nParms || !parms[row].valid)
        return "Invalid Parameter Index";
    return parms[row].name;
}

int parmUnits(int row) {
    return row >= 0 && row < kMaxParms ? parms[row].units : 0;
}

int parmOffsetToIndex(int index) {
    int row;
    switch (index) {
    case e_slicerIndex:
        debugTrace(3, "parmOffsetToIndex():  Returning index for SlicerIndex!\r\n");
        return 109;
    case e_midSlit:
        debugTrace(3, "parmOffsetToIndex():  Returning index for midSlit!\r\n");
        return 106;
    case e_lens3:
        debugTrace(3, "parmOffsetToIndex():  Returning index for lens3!\r\n");
        return 107;
    case e_slitExit:
        debugTrace(3, "parmOffsetToIndex():  Returning index for SlitExit!\r\n");
        return 108;
    default:
        row = index <= e_experiment_tag
                  ? index
                  : (index - e_ion_polarity) / kBlockArrayEntries + e_ion_polarity;
        debugTrace(3, "parmOffsetToIndex():  Returning index = %d!\r\n", row);
        return row;
    }
}

void checkParmRange(parmType* r, float* value) {
    if (std::isnan(*value)) {
        // A client's NaN would pass both limits and reach the bus as a
        // meaningless word; it counts as 0 and is then held to the limits.
        debugTrace(1, "Attempt to set %s to a value that is not a number.  Value set to 0.\r\n",
                   r->name);
        *value = 0.0f;
    }
    const float requested = *value;
    if (requested > r->maxValue) {
        debugTrace(1, "Attempt to set %s above max value (%f/%f).  Value truncated.\r\n", r->name,
                   static_cast<double>(requested), static_cast<double>(r->maxValue));
        *value = r->maxValue;
    }
    if (requested < r->minValue) {
        debugTrace(1, "Attempt to set %s below min value (%f/%f).  Value truncated.\r\n", r->name,
                   static_cast<double>(requested), static_cast<double>(r->minValue));
        *value = r->minValue;
    }
}

float checkedParmValue(parmType* r, float value) {
    checkParmRange(r, &value);
    return value;
}

int lockParms() {
    if (parmSem < 0) {
        debugTrace(1, "lockParms():  parameter lock not created!\r\n");
        return 0;
    }
    return semTake(parmSem, WAIT_FOREVER);
}

int unlockParms() {
    if (parmSem < 0)
        return 0;
    return semGive(parmSem);
}

void setAllParmsDirty() {
    g_dirtyParms = 1;
}

void clearAllParmsDirty() {
    g_dirtyParms = 0;
}

int allParmsDirty() {
    return g_dirtyParms;
}

void setXRMParms() {
    // The rows as the bindings name them; a file may write them in any case.
    static const char* const kGasRows[] = {"NebulizerPressure", "DryingGasTemp", "DryingGasFlow"};
    for (const char* name : kGasRows) {
        for (int i = 0; i < nParms; ++i) {
            if (parms[i].valid && strcasecmp(parms[i].name, name) == 0) {
                parms[i].minValue = 0.0f;
                parms[i].maxValue = 0.0f;
                debugTrace(1, "setXRMParms():  %s limited to 0.\r\n", parms[i].name);
                break;
            }
        }
    }
}
