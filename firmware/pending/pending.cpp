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
#include "dataPool.h"
#include "parameterBlock.h"
#include "trace.h"

namespace {

void noteCall(const char* name) {
    debugTrace(2, "%s():  not built yet.\r\n", name);
}

} // namespace

// ---------------------------------------------------------------- baseline tracker

void initBaseLineTracker() {
    noteCall("initBaseLineTracker");
}
int baseLineTrackerActive() {
    return 0;
}
uint32_t* getBaseLineTrackerRecoverySequenceAtom() {
    noteCall("getBaseLineTrackerRecoverySequenceAtom");
    return nullptr;
}
void informBaseLineTrackerThatSystemEngineSuspended() {
    noteCall("informBaseLineTrackerThatSystemEngineSuspended");
}

// ---------------------------------------------------------------- APPI lamp and APG lines

int initAppi() {
    noteCall("initAppi");
    return 1;
}
void initAPG() {
    noteCall("initAPG");
}

// ---------------------------------------------------------------- parameter atom trace

void traceParameterAtom(int, const uint32_t*, const uint32_t*, const uint32_t*) {
    noteCall("traceParameterAtom");
}
void traceDSPAtom(int, const uint32_t*) {
    noteCall("traceDSPAtom");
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
instrumentStateType g_InstrumentState = {1, {}};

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

// ---------------------------------------------------------------- high-voltage controller board

uint32_t* rInitZanbor() {
    noteCall("rInitZanbor");
    return nullptr; // no initialisation sequence yet
}

namespace {
// An empty sequence: the caller's push order stays visible on the DSP queue.
uint32_t* emptySequence(const char* name) {
    noteCall(name);
    uint32_t* atom = makeMSEWriteAtom(0, nullptr);
    atom[CAtom::ulType] = eMSESequence;
    return atom;
}
} // namespace

uint32_t* rEnableZanbor(int polarity) {
    debugTrace(2, "rEnableZanbor(%d):  not built yet.\r\n", polarity);
    return emptySequence("rEnableZanbor");
}
uint32_t* rDisableZanbor() {
    return emptySequence("rDisableZanbor");
}
uint32_t* rZanborPolaritySwitch(int polarity) {
    debugTrace(2, "rZanborPolaritySwitch(%d):  not built yet.\r\n", polarity);
    return emptySequence("rZanborPolaritySwitch");
}
uint32_t* rEnableZanborFastSwitch() {
    return emptySequence("rEnableZanborFastSwitch");
}
uint32_t* rDisableZanborFastSwitch() {
    return emptySequence("rDisableZanborFastSwitch");
}
int openZanborTransaction(int) {
    noteCall("openZanborTransaction");
    return 1;
}
uint32_t* closeZanborTransaction() {
    noteCall("closeZanborTransaction");
    return nullptr; // no zone record yet, so never a change
}
void zanborTickle() {
    noteCall("zanborTickle");
}
double g_lastZanborUpdate = 0.0;
int64_t timeSinceLastZanborUpdate() {
    return static_cast<int64_t>((linuxTime() - g_lastZanborUpdate) * kTicksPerSecond);
}

// ---------------------------------------------------------------- ion funnel

int gFunnelCEActive = 0;
int gSaveVEXIT2 = 0;

void initFunnelParameters() {
    noteCall("initFunnelParameters");
}
void initIonFunnelProcess() {
    noteCall("initIonFunnelProcess");
}
int checkForNewFunnelParms(int, const uint32_t*, atomQStruct*) {
    noteCall("checkForNewFunnelParms");
    return 0;
}
void pokeNewIonFunnelValues() {
    noteCall("pokeNewIonFunnelValues");
}
void processIonFunnelMSEResponse(uint32_t* atom) {
    noteCall("processIonFunnelMSEResponse");
    bFree(atom);
}

// ---------------------------------------------------------------- slicer

SlicerRunTimes slicerRunTimes = {};

void initSlicer() {
    noteCall("initSlicer");
}
void initSlicerRunTimes() {
    noteCall("initSlicerRunTimes");
    slicerRunTimes = SlicerRunTimes{};
}
void markInstrumentRunTime() {
    noteCall("markInstrumentRunTime");
}

// ---------------------------------------------------------------- dual gain

int g_preampOffsetLowGain = 0;

// ---------------------------------------------------------------- service console

int g_metadata_ON = 0;
int gTraceLevelDataFlow = 0;

int initBackdoor() {
    noteCall("initBackdoor");
    return 1;
}
void MSEPoke(uint32_t address, uint32_t value) {
    debugTrace(2, "MSEPoke(%u, 0x%x):  not built yet.\r\n", address, value);
}
void serverStop() {
    noteCall("serverStop");
}

// ---------------------------------------------------------------- DSP atom dispatch

float g_ttiTimeStamp = 0.0f;

void dispatchDSPAtom(atomQStruct*, atomQStruct* dspQ, atomQStruct*) {
    uint32_t* atom = atomPop(dspQ);
    if (!atom)
        return;
    const uint32_t type = atom[CAtom::ulType];
    debugTrace(2, "Velmond():  received dsp atom (t=0x%x/l=%d):\n\r", type,
               static_cast<int>(atom[CAtom::ulLen]));
    if (atom[CAtom::ulSrc] == kSrcSystemEngine || type == eError ||
        type == replyType(eProtocolVersion) || type == replyType(ePing) ||
        type == replyType(eMemCheck) ||
        (type == replyType(eMSEWrite) && atom[CAtom::ulSrc] != kSrcClient)) {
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
    debugTrace(2, "sourceType():  pending\r\n");
    return 0;
}

// ---------------------------------------------------------------- APPI lamp
int appiLampOn() {
    debugTrace(2, "appiLampOn():  pending\r\n");
    return 1;
}
int appiLampOff() {
    debugTrace(2, "appiLampOff():  pending\r\n");
    return 1;
}
int appiLampIsOn() {
    debugTrace(2, "appiLampIsOn():  pending\r\n");
    return 0;
}
int appiSetVoltage(int volts) {
    debugTrace(2, "appiSetVoltage():  pending [%d]\r\n", volts);
    return 1;
}
int appiVoltage() {
    debugTrace(2, "appiVoltage():  pending\r\n");
    return 0;
}
int g_appiIsConnected = 0;
int initializeDevice() {
    noteCall("initializeDevice");
    return 0;
}
int initSerialPort2() {
    noteCall("initSerialPort2");
    return 0;
}
int appiQueryStatus() {
    noteCall("appiQueryStatus");
    return 1;
}

// ---------------------------------------------------------------- slicer
int slicerMoveToIndex(int index) {
    debugTrace(2, "slicerMoveToIndex():  pending [%d]\r\n", index);
    return index;
}
int getCurrentSlicerIndex() {
    debugTrace(2, "getCurrentSlicerIndex():  pending\r\n");
    return 0;
}

// ---------------------------------------------------------------- high-voltage controller board
int g_zanborMode = 0;
int g_zanborRevision = 0;
int zanborRevision() {
    return g_zanborRevision;
}
int addZanborTransaction(int nOps, const xActionType* ops, int calledExternally) {
    debugTrace(2, "addZanborTransaction():  pending [%d ops, first 0x%x=0x%x, external %d]\r\n",
               nOps, nOps > 0 && ops ? ops[0].address : 0u, nOps > 0 && ops ? ops[0].value : 0u,
               calledExternally);
    return 1;
}

// ---------------------------------------------------------------- mainboards
int g_mainACBoardRev = 0;
int g_modelTurboManufacture = 0;
