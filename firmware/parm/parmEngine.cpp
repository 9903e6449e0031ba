// Start-up of the parameter side, the "parmEngine" readback cycle and the
// routing of bus replies by readback tag. One cycle is the engine's delay
// (300 ticks), its read, the APPI lamp's 180-tick query: about 8 s. All bus
// reads of the table travel in one bus atom per cycle; the replies come back
// through the DSP dispatch of the main task to processMseResponse.
#include "parmEngine.h"
#include "appi.h"
#include "ionFunnel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "atomMakers.h"
#include "conversions.h"
#include "faults.h"
#include "ionSource.h"
#include "mainboards.h"
#include "parmAtom.h"
#include "parmChange.h"
#include "parmTable.h"
#include "registers.h"
#include "runTable.h"
#include "sideFiles.h"
#include "slicer.h"
#include "trace.h"
#include "velmond.h"
#include "zanbor.h"

uint32_t* g_parmAtomSetpoint = nullptr;
uint32_t* g_parmAtomReadback = nullptr;
uint32_t g_parmSentBlock[kBlockWords] = {};
bool g_parmSentBlockValid = false;
uint32_t g_parmArrivedBlock[kBlockWords] = {};
int parmEngineDelay = kParmEngineDelayTicks;
int g_zanborLink = 0;
int g_kelpoElectrode = 0;
int g_frameChecksFailed = 0;
int g_frameChecksPassed = 0;
int g_firstSerialNumberRead = 0;
int sprayChamberID = 0;
uint32_t g_vacuumControlRegister_1 = 0;
uint32_t g_vacuumControlRegister_2 = 0;

std::atomic<int> g_parmUpdateWasForced{0};

namespace {

constexpr uint32_t kReadbackPollMux = 2082;
constexpr uint32_t kFunnelFirstAddress = 2048;
constexpr uint32_t kFunnelLastAddress = 2052;
constexpr uint32_t kFunnelDcFirmware = 2048;
constexpr uint32_t kFunnelRfFirmware = 2050;
constexpr int kFunnelDcRevision = 9;
constexpr int kFunnelRfRevision = 10;

uint32_t* readbackAtomBlock() {
    return g_parmAtomReadback ? g_parmAtomReadback + kParmSetpointWord : nullptr;
}

// The operations of a bus reply, or false when its count exceeds what it holds.
bool replyOperations(const uint32_t* atom, std::vector<xActionType>* ops) {
    const uint32_t length = atom[CAtom::ulLen];
    if (length < mseWriteAtomWords(0))
        return false;
    const uint32_t* payload = atomPayload(atom);
    const uint32_t n = payload[kMseWriteCountWord];
    if (n > (length - mseWriteAtomWords(0)) / kActionWords)
        return false;
    ops->reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        ops->push_back(readRecord<xActionType>(payload + kMseWriteOpsWord + kActionWords * i));
    return true;
}

void storeReadback(int row, uint32_t raw) {
    lockParms();
    parmType& r = parms[row];
    MSEType* mse = mseBinding(&r);
    uint32_t* block = readbackAtomBlock();
    if (mse && mse->busToValue && block && r.parmAtomOffset >= 0 &&
        r.parmAtomOffset < kBlockWords) {
        uint32_t word = raw;
        const float value = mse->busToValue(&r, &word);
        setBlockFloat(block, r.parmAtomOffset, value);
        debugTrace(2, "processMseResponse():  updating parm[%0d/%s] (0x%x/%.4g)\r\n", row, r.name,
                   raw, static_cast<double>(value));
    }
    unlockParms();
}

void readBusRow(const parmType& r, mseOpStateStruct* collection) {
    MSEType* mse = mseBinding(&r);
    if (!mse || mse->nOps < 1 || !mse->ops)
        return;
    if (r.direction != PARM_READ_WRITE) {
        addMseOperation(mse->nOps, mse->ops, collection);
        return;
    }
    if (mse->nOps < 2) {
        debugTrace(1, "readSystemState():  PARM_READ_WRITE needs at least 2 mse ops!![%s]\r\n",
                   r.name);
        return;
    }
    if (mse->ops[mse->nOps - 1].direction != kBusRead) {
        debugTrace(1, "readSystemState():  PARM_READ_WRITE mse op %d/%d is not READ!![%s]\r\n",
                   mse->nOps - 1, mse->nOps, r.name);
        return;
    }
    addMseOperation(mse->nOps - 1, mse->ops + 1, collection); // the first op writes
}

} // namespace

void initParameters(atomQStruct* dspQ, atomQStruct* networkQ) {
    if (parmSem < 0)
        parmSem = semCCreate(0, 1);
    // Under the lock, so that a re-initialisation (console, tests) never
    // rebuilds the rows under a running readback cycle.
    lockParms();
    const int built = initParmStruct();
    unlockParms();
    if (built != 1) {
        debugTrace(1, "initParameters():  no parameter table; stopping the server.\r\n");
        serverStop();
        return;
    }
    initLensCorrectionData();
    g_zanborLink = 1;
    g_zanborMode = 0;
    g_kelpoElectrode = 0;
    g_frameChecksFailed = 0;
    g_frameChecksPassed = 0;

    g_analyzerControlRegister_1 = g_dynamicParms[1] == 0.0f ? 0x1100 : 0x1101;
    g_analyzerControlRegister_2 = 0x1000;
    g_inletControlRegister_1 = 0x20;
    g_inletControlRegister_2 = 0;
    g_vacuumControlRegister_1 = 3;
    g_vacuumControlRegister_2 = 3;

    clearAllParmsDirty();
    g_tallowbrookEnable = 1;
    g_firstSerialNumberRead = 1;

    lockParms();
    bFree(g_parmAtomSetpoint);
    bFree(g_parmAtomReadback);
    g_parmAtomSetpoint = newParameterAtom(); // zero-filled after the header
    g_parmAtomReadback = newParameterAtom();
    g_parmSentBlockValid = false;
    std::memset(g_parmArrivedBlock, 0, sizeof g_parmArrivedBlock);
    unlockParms();

    initParmEngine(dspQ, networkQ);
    processParameterInit(dspQ);
    sprayChamberID = 0;
    lockParms();
    setBlockFloat(readbackAtomBlock(), e_parm_version, kFirmwareVersionReadback);
    unlockParms();
    initDSPReadbacks(dspQ);
    g_ionJittering = 0;
}

int initParmEngine(atomQStruct* dspQ, atomQStruct* networkQ) {
    return taskSpawn("parmEngine", 100, 0, 20000, parmEngine, reinterpret_cast<long>(dspQ),
                     reinterpret_cast<long>(networkQ));
}

void stopParmEngine() {
    taskStop("parmEngine");
}

int parmEngine(TaskArgs args) {
    atomQStruct* dspQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    parmEngineDelay = kParmEngineDelayTicks;
    taskDelay(kParmEngineStartTicks);
    g_parmUpdateWasForced = 0;
    while (!taskStopRequested()) {
        taskDelay(parmEngineDelay);
        if (taskStopRequested())
            break;
        if (g_parmUpdateWasForced == 0)
            parmEngineUpdate(dspQ);
        g_parmUpdateWasForced = 0;
        const bool appiFitted = sourceType() == kAppiSourceType;
        if (!g_appiIsConnected && appiFitted) {
            initializeDevice();
            initSerialPort2();
        }
        taskDelay(kAppiQueryTicks);
        if (taskStopRequested())
            break;
        appiQueryStatus();
        if (!g_appiIsConnected && appiFitted) {
            debugTrace(1, "parmEngine(): ERROR:  APPI Source Serial, USB2Serial or Power cables "
                          "unplugged!\r\n");
            setInternalFault(kAppiCableFault, 1);
        }
    }
    return 0;
}

void parmEngineUpdate(atomQStruct* dspQ) {
    debugTrace(2, "parmEngine():  Updating system state\r\n");
    lockParms();
    if (uint32_t* block = readbackAtomBlock()) {
        readSystemState(dspQ, block, 0, nParms);
        setBlockInt(block, e_sprayChamberType, sourceType());
        setBlockFloat(block, e_slicerIndex, static_cast<float>(getCurrentSlicerIndex()));
        updateReadbacks(block);
    }
    unlockParms();
}

void forceParmEngineUpdate() {
    g_parmUpdateWasForced = 1;
}

void readSystemState(atomQStruct* dspQ, uint32_t* block, int firstParm, int numParms) {
    mseOpStateStruct* collection = openMseOps();
    const int last = std::min(firstParm + numParms, nParms);
    for (int row = std::max(firstParm, 0); row < last; ++row) {
        const parmType& r = parms[row];
        const int words = r.scanSegEnable == 1 ? kBlockArrayEntries : 1;
        const int first = r.parmAtomOffset;
        if (first < 0 || first + words > kBlockWords)
            continue;
        if (!r.valid) {
            for (int i = 0; i < words; ++i)
                setBlockFloat(block, first + i, 0.0f);
        } else if (r.direction == PARM_WRITE) {
            for (int i = 1; i < words; ++i)
                block[first + i] = block[first];
        } else if (r.busId == kBusMse) {
            readBusRow(r, collection);
        } else if (r.busId == kBusInternal) {
            if (InternalType* in = internalBinding(&r); in && in->internalFunctionIn)
                setBlockFloat(block, first, in->internalFunctionIn());
        } else if (r.busId == kBusInternalL) {
            if (InternalType_L* in = internalBindingL(&r); in && in->internalFunctionIn)
                setBlockInt(block, first, in->internalFunctionIn());
        }
    }
    uint32_t* atom = collection ? closeMseOps(collection) : nullptr;
    if (atom)
        dspQ->Push(dspQ, atom);
}

void initDSPReadbacks(atomQStruct* dspQ) {
    constexpr auto status = static_cast<uint32_t>(kTagStatusRead);
    constexpr auto none = static_cast<uint32_t>(kTagNoReadback);
    const xActionType ops[] = {{kBusRead, 2048, 0, status},
                               {kBusRead, 2049, 0, status},
                               {kBusRead, 2303, 0, none},
                               {kBusRead, 2248, 0, status},
                               {kBusRead, 1355, 0, status}};
    constexpr int n = sizeof ops / sizeof ops[0];
    debugTrace(1, "initDSPReadbacks() %d MSE Operations.\r\n", n);
    dspQ->Push(dspQ, makeMSEPollAtom(n, kReadbackPollMux, ops));
}

void processMseResponse(uint32_t* atom) {
    if (!atom)
        return;
    std::vector<xActionType> ops;
    if (!replyOperations(atom, &ops)) {
        debugTrace(1,
                   "processMseResponse():  reply of %u words with a bad operation count; "
                   "dropped.\r\n",
                   atom[CAtom::ulLen]);
        bFree(atom);
        return;
    }
    if (!ops.empty()) {
        const xActionType& first = ops[0];
        const auto tag = static_cast<int32_t>(first.readBackTag);
        if (tag == kTagZanborOnOff) {
            semGive(g_zanborOnOffSem);
            bFree(atom);
            return;
        }
        if (first.address >= kFunnelFirstAddress && first.address <= kFunnelLastAddress) {
            debugTrace(2, "IonFunnelMSEResponse: address=0x%x value=0x%x direction=%0d tag=%0d\r\n",
                       first.address, first.value, static_cast<int>(first.direction), tag);
            if (first.address == kFunnelDcFirmware || first.address == kFunnelRfFirmware) {
                char revision[16];
                std::snprintf(revision, sizeof revision, "0x%x", first.value);
                setRevision(first.address == kFunnelDcFirmware ? kFunnelDcRevision
                                                               : kFunnelRfRevision,
                            revision);
            }
            processIonFunnelMSEResponse(atom);
            return;
        }
        if (tag == kTagMainBoard1Dump || tag == kTagMainBoard2Dump) {
            debugTrace(1, "processMseResponse():  ulSrc=0x%x\r\n", atom[CAtom::ulSrc]);
            processMBReadbacks(static_cast<int>(ops.size()), ops.data());
            bFree(atom);
            return;
        }
        if (tag == kTagStatusRead) {
            bFree(atom);
            return;
        }
        if (tag == kTagElectrometer) {
            debugTrace(1, "readElectrometer():  slicer current %.2f pA[0x%x]\r\n",
                       first.value * kElectrometerPicoampsPerCount, first.value);
            bFree(atom);
            return;
        }
        if (tag == kTagSkipZanborPowerCheck)
            debugTrace(1, "processMseResponse():  Skipping zanbor power on check.\r\n");
    }
    for (size_t i = 0; i < ops.size(); ++i) {
        const xActionType& op = ops[i];
        const auto tag = static_cast<int32_t>(op.readBackTag);
        if (tag == kTagTraceReply)
            debugTrace(1, "MSE[%0d]  address=0x%x  value=0x%x direction=%0d tag=%0d\r\n",
                       static_cast<int>(i), op.address, op.value, static_cast<int>(op.direction),
                       tag);
        else if (tag >= 0 && tag < nParms)
            storeReadback(tag, op.value);
    }
    bFree(atom);
}

void processDSPStateResponse(uint32_t* atom, atomQStruct*, atomQStruct*) {
    bFree(atom);
}
