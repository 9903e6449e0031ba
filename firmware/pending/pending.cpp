// Minimal bodies of the functions declared in pending.h. Each records its call
// at trace level 2; a few keep just enough state for their callers to work
// (the revision table, the fault bits, the files that start-up must find).
#include "pending.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "atom.h"
#include "atomMakers.h"
#include "atomServer.h"
#include "baseLineTracker.h"
#include "dataPool.h"
#include "ionFunnel.h"
#include "parameterBlock.h"
#include "parmEngine.h"
#include "trace.h"
#include "zanbor.h"

namespace {

void noteCall(const char* name) {
    debugTrace(2, "%s():  not built yet.\r\n", name);
}

} // namespace

// ---------------------------------------------------------------- cycles

tuneType* g_tuneList = nullptr;
int g_outflag = 0;
int g_killCycles = 0;
int g_countDataAtoms = 0;
int g_currentTuneType = 0;
int g_tuneArrayCounter = 0;
int g_pushAllParms = 0;
SdspparmSet g_dspCycleParms = {};

void processParameterRampAtom(uint32_t* pRampAtom, atomQStruct*) {
    noteCall("processParameterRampAtom");
    bFree(pRampAtom);
}
void processExtExperimentAtom(uint32_t* pExtAtom, atomQStruct*) {
    noteCall("processExtExperimentAtom");
    bFree(pExtAtom);
}
void processRampingAtom(uint32_t*, uint32_t*, atomQStruct*) {
    noteCall("processRampingAtom");
}
void processProfileAtom(uint32_t*, uint32_t*, atomQStruct*) {
    noteCall("processProfileAtom");
}
void processDDECycleAtom(uint32_t*, uint32_t*, atomQStruct*) {
    noteCall("processDDECycleAtom");
}

// ---------------------------------------------------------------- parameter atom trace

void traceParameterAtom(int, const uint32_t*, const uint32_t*, const uint32_t*) {
    noteCall("traceParameterAtom");
}

// ---------------------------------------------------------------- system engine

int g_updateIonJittering = 0;

namespace {
// Until the engine exists its queue is drained, so that commands sent to it
// never fill the push ring on which the main task would then wait.
int systemEngineStandIn(TaskArgs args) {
    atomQStruct* systemQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    for (;;) {
        uint32_t* atom = getAtom(systemQ);
        if (!atom)
            continue;
        debugTrace(2, "systemEngine():  atom 0x%x not handled yet.\r\n", atom[CAtom::ulType]);
        bFree(atom);
    }
    return 0;
}
} // namespace

int initSystem(atomQStruct* systemQ) {
    noteCall("initSystem");
    return taskSpawn("systemEngine", 20, 0, 20000, systemEngineStandIn,
                     reinterpret_cast<long>(systemQ));
}
instrumentStateType g_InstrumentState = {1, {}, 0};

namespace {
std::mutex g_runStateLock; // stands in for runStateSem
} // namespace

int getRunState() {
    std::lock_guard<std::mutex> lock(g_runStateLock);
    return g_InstrumentState.publishedRunState;
}
int getRunStateAndFaults(double, uint32_t* faultBuffer) {
    std::lock_guard<std::mutex> lock(g_runStateLock);
    std::memcpy(faultBuffer, g_InstrumentState.publishedFaultRegs,
                sizeof g_InstrumentState.publishedFaultRegs);
    return g_InstrumentState.publishedRunState;
}
void launchCalibration(atomQStruct*, int mode) {
    debugTrace(2, "launchCalibration(%d):  not built yet.\r\n", mode);
}
void completeCalibration(atomQStruct*, int mode) {
    debugTrace(2, "completeCalibration(%d):  not built yet.\r\n", mode);
}
void runStateLEDInstrumentConnected() {
    noteCall("runStateLEDInstrumentConnected");
}
void runStateLEDInstrumentDisconnected() {
    noteCall("runStateLEDInstrumentDisconnected");
}
void mainBoardInitializationForBaseLineTracker(atomQStruct*) {
    noteCall("mainBoardInitializationForBaseLineTracker");
}
void acqPcaInitializationForBaseLineTracker(atomQStruct*, int gainMode) {
    debugTrace(2, "acqPcaInitializationForBaseLineTracker(%d):  not built yet.\r\n", gainMode);
}
uint32_t* makeErrorReportAtom() {
    noteCall("makeErrorReportAtom");
    return nullptr;
}

// ---------------------------------------------------------------- faults

namespace {
constexpr int kFaultBits = 256;
std::mutex g_faultLock;
uint32_t g_internalFaults[kFaultBits / 32] = {};
} // namespace

void setInternalFault(int whichFault, int faultIsRecoverable) {
    debugTrace(2, "setInternalFault(%d, %d):  not built yet.\r\n", whichFault, faultIsRecoverable);
    if (whichFault < 0 || whichFault >= kFaultBits)
        return;
    std::lock_guard<std::mutex> lock(g_faultLock);
    g_internalFaults[whichFault / 32] |= 1u << (whichFault % 32);
}

void maskFault(int whichFault) {
    debugTrace(2, "maskFault(%d):  not built yet.\r\n", whichFault);
}
void unmaskFault(int whichFault) {
    debugTrace(2, "unmaskFault(%d):  not built yet.\r\n", whichFault);
}

void processPermanentFunnelFault(int faultID) {
    debugTrace(2, "processPermanentFunnelFault(%d):  not built yet.\r\n", faultID);
    setInternalFault(faultID, 0);
}

int internalFaultActive(int whichFault) {
    if (whichFault < 0 || whichFault >= kFaultBits)
        return 0;
    std::lock_guard<std::mutex> lock(g_faultLock);
    return (g_internalFaults[whichFault / 32] >> (whichFault % 32)) & 1u;
}

// ---------------------------------------------------------------- mainboards and revisions

namespace {
constexpr int kRevisionChars = 39;
const char* const kDeviceNames[kRevisionDevices] = {
    "Instrument Firmware    ", "DSP Firmware           ", "Decision Engine        ",
    "Plx/Dsp Fpga Logic     ", "Mainboard 1 Logic      ", "Mainboard 2 Logic      ",
    "Acquisition Board Logic", "Zanbor Logic           ", "ZIRI Serial Number     ",
    "Funnel DC Firmware     ", "Funnel RF Firmware     ",
};
std::mutex g_revisionLock;
char g_deviceRevision[kRevisionDevices][kRevisionChars + 1] = {
    "14.570",  "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN",
    "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN",
};
} // namespace

void setRevision(int id, const char* text) {
    if (id < 0 || id >= kRevisionDevices) {
        debugTrace(1, "setRevision():  Error bad device id: %d", id);
        return;
    }
    std::lock_guard<std::mutex> lock(g_revisionLock);
    std::snprintf(g_deviceRevision[id], sizeof g_deviceRevision[id], "%s", text);
}

const char* getRevision(int id) {
    if (id < 0 || id >= kRevisionDevices)
        return nullptr;
    return g_deviceRevision[id];
}

uint32_t* makeSubsystemRevisionAtom() {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kRevisionAtomWords;
    header[CAtom::ulType] = eRevisionReply;
    header[CAtom::ulSrc] = kSrcServer;
    uint32_t* atom = allocateAtom(header);
    revisionStruct_t table{};
    table.nRevisions = kRevisionDevices;
    {
        std::lock_guard<std::mutex> lock(g_revisionLock);
        for (int i = 0; i < kRevisionDevices; ++i) {
            std::snprintf(table.data[i].subsystemName, kRevisionTextBytes, "%s", kDeviceNames[i]);
            // The record is zero-filled: a copy of at most 39 characters stays terminated.
            std::memcpy(table.data[i].subsystemRevision, g_deviceRevision[i],
                        strnlen(g_deviceRevision[i], kRevisionChars));
        }
    }
    writeRecord(atomPayload(atom), table);
    return atom;
}

// ---------------------------------------------------------------- dual gain

int g_preampOffsetLowGain = 0;

// ---------------------------------------------------------------- service console

int g_metadata_ON = 0;

int initBackdoor() {
    noteCall("initBackdoor");
    return 1;
}
namespace {
// The server's own tag: the operation is traced when its reply arrives.
constexpr uint32_t kTraceReplyTag = static_cast<uint32_t>(-2);

void pushOneOperation(uint32_t direction, uint32_t address, uint32_t value) {
    const xActionType op{direction, address, value, kTraceReplyTag};
    if (g_dspQ)
        g_dspQ->Push(g_dspQ, makeMSEWriteAtom(1, &op));
}
} // namespace

void MSEPoke(uint32_t address, uint32_t value) {
    pushOneOperation(kBusWrite, address, value);
}
void MSEPeek(uint32_t address) {
    pushOneOperation(kBusRead, address, 0);
}
void serverStop() {
    noteCall("serverStop");
}

// ---------------------------------------------------------------- DSP atom dispatch

void dispatchDSPAtom(atomQStruct*, atomQStruct* dspQ, atomQStruct*) {
    uint32_t* atom = atomPop(dspQ);
    if (!atom)
        return;
    const uint32_t type = atom[CAtom::ulType];
    debugTrace(2, "Velmond():  received dsp atom (t=0x%x/l=%d):\n\r", type,
               static_cast<int>(atom[CAtom::ulLen]));
    if (type == replyType(eMSESequence)) {
        processMSESequenceResponse(atom);
        bFree(atom);
        return;
    }
    if (type == replyType(eIonFunnelCMDSet)) {
        processIonFunnelCMDResponse(atom);
        bFree(atom);
        return;
    }
    if (type == replyType(eTypeSuspendAcquisition)) {
        informBaseLineTrackerThatAcquisitionSuspended();
        bFree(atom);
        return;
    }
    if (type == replyType(eMSEWrite) && atom[CAtom::ulSrc] != kSrcClient) {
        processMseResponse(atom);
        return;
    }
    if (atom[CAtom::ulSrc] == kSrcSystemEngine || type == eError ||
        type == replyType(eProtocolVersion) || type == replyType(ePing) ||
        type == replyType(eMemCheck)) {
        bFree(atom); // the server's own requests: nothing waits for these yet
        return;
    }
    networkOutputDaemon(atom); // data containers go out unstamped until stamping exists
}

// ---------------------------------------------------------------- ion source and heaters
void setQuadHeater(float temperature) {
    debugTrace(2, "setQuadHeater():  pending [%.2f]\r\n", static_cast<double>(temperature));
}
float getQuadHeater() {
    debugTrace(2, "getQuadHeater():  pending\r\n");
    return 0.0f;
}
void setDGasHeater(float temperature) {
    debugTrace(2, "setDGasHeater():  pending [%.2f]\r\n", static_cast<double>(temperature));
}
float getDGasHeater() {
    debugTrace(2, "getDGasHeater():  pending\r\n");
    return 0.0f;
}
void setAPCIHeater(float temperature) {
    debugTrace(2, "setAPCIHeater():  pending [%.2f]\r\n", static_cast<double>(temperature));
}
float getAPCIHeater() {
    debugTrace(2, "getAPCIHeater():  pending\r\n");
    return 0.0f;
}
void setSecondSprayPres(float drive) {
    debugTrace(2, "setSecondSprayPres():  pending [%.2f]\r\n", static_cast<double>(drive));
}
float getSecondSprayPres() {
    debugTrace(2, "getSecondSprayPres():  pending\r\n");
    return 0.0f;
}
int sourceType() {
    std::lock_guard<std::mutex> lock(g_runStateLock);
    return g_InstrumentState.publishedSourceType;
}

// ---------------------------------------------------------------- mainboards
int g_mainACBoardRev = 0;
int g_modelTurboManufacture = 0;
