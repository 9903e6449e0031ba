// Minimal bodies of the functions declared in pending.h. Each records its call
// at trace level 2; a few keep just enough state for their callers to work
// (the revision table, the fault bits, the files that start-up must find).
#include "pending.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "atom.h"
#include "atomMakers.h"
#include "atomServer.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "dspParmSet.h"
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
void informBaseLineTrackerThatAcquisitionSuspended() {
    noteCall("informBaseLineTrackerThatAcquisitionSuspended");
}
int baseLineTracker(const uint32_t*, double) {
    return 0; // never recovering
}

// ---------------------------------------------------------------- APPI lamp and APG lines

int initAppi() {
    noteCall("initAppi");
    return 1;
}
void initAPG() {
    noteCall("initAPG");
}

// ---------------------------------------------------------------- run table

int initRunTable(atomQStruct*) {
    noteCall("initRunTable");
    return 1;
}

int g_parmIndex = 0;

namespace {
struct SavedParmState {
    int index;
    uint32_t* state;
};
// Without containers to clear it the list would grow with every parameter
// atom; the oldest states go first. Plain storage: the states stay reachable
// for the life of the process.
constexpr int kMaxSavedStates = 64;
std::mutex g_savedStatesLock;
SavedParmState g_savedStates[kMaxSavedStates];
int g_savedCount = 0; // the oldest first

void dropOldestStates(int n) {
    for (int i = 0; i < n; ++i)
        bFree(g_savedStates[i].state);
    std::memmove(g_savedStates, g_savedStates + n,
                 static_cast<size_t>(g_savedCount - n) * sizeof(SavedParmState));
    g_savedCount -= n;
}

int savedPosition(int index) {
    for (int i = 0; i < g_savedCount; ++i)
        if (g_savedStates[i].index == index)
            return i;
    return -1;
}
} // namespace

void saveOldParmAtom(uint32_t* parmState) {
    std::lock_guard<std::mutex> lock(g_savedStatesLock);
    debugTrace(2, "saveOldParmAtom():  Storing parm index %d:  tag=%d\r\n", g_parmIndex,
               parmState[CAtom::ulLen] > kParmSetpointWord + e_period_tag
                   ? blockInt(parmState + kParmSetpointWord, e_period_tag)
                   : 0);
    if (g_savedCount == kMaxSavedStates)
        dropOldestStates(1);
    g_savedStates[g_savedCount++] = {g_parmIndex++, parmState};
}

int getNextParmIndex() {
    std::lock_guard<std::mutex> lock(g_savedStatesLock);
    return g_parmIndex;
}

uint32_t* findOldParmByIndex(int index) {
    std::lock_guard<std::mutex> lock(g_savedStatesLock);
    const int at = savedPosition(index);
    if (at >= 0)
        return g_savedStates[at].state;
    debugTrace(2, "findParmAtomByIndex():  Can't find parm atom %d\r\n", index);
    return nullptr;
}

void clearOldParmsToIndex(int index) {
    std::lock_guard<std::mutex> lock(g_savedStatesLock);
    const int at = savedPosition(index);
    if (at > 0)
        dropOldestStates(at);
}

// ---------------------------------------------------------------- parameter engine

uint32_t* g_parmAtomSetpoint = nullptr;
uint32_t* g_parmAtomReadback = nullptr;

void initParameters(atomQStruct*, atomQStruct*) {
    noteCall("initParameters");
}
void forceParmEngineUpdate() {
    noteCall("forceParmEngineUpdate");
}
void processMseResponse(uint32_t* atom) {
    noteCall("processMseResponse");
    bFree(atom);
}
void processDSPStateResponse(uint32_t* atom, atomQStruct*, atomQStruct*) {
    noteCall("processDSPStateResponse");
    bFree(atom);
}

// ---------------------------------------------------------------- parameter atom processing

namespace {

std::mutex g_currentStateLock;
uint32_t* g_currentState = nullptr; // the last block applied, as a 795-word state atom

uint32_t* newParmAtom() {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kParmAtomWords;
    header[CAtom::ulType] = eTypeParameter;
    header[CAtom::ulSrc] = kSrcServer;
    return allocateAtom(header);
}

// Acquisition speed code of a sample-spacing index (block word 72).
int acquisitionSpeedOf(float spacing) {
    const int index = spacing >= 0.0f && spacing < 16.0f ? static_cast<int>(spacing) : -1;
    switch (index) {
    case 0:
    case 1:
        return 5;
    case 2:
        return 2;
    case 4:
        return 4;
    default:
        return 1;
    }
}

// One DSP parameter set with the block's points, transients and spacing.
uint32_t* standInDspSet(const uint32_t* block, int parmTag) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kDspParmSetAtomWords;
    header[CAtom::ulType] = eSetDSPParms;
    header[CAtom::ulSrc] = kSrcServer;
    header[CAtom::m_fTimeStamp] = floatToWord(runTime());
    uint32_t* atom = allocateAtom(header);
    SdspparmSet set{};
    const float points = blockFloat(block, e_numberOfPoints);
    const float transients = blockFloat(block, e_numberOfTransients);
    set.nPoints = points >= 1.0f
                      ? std::min(static_cast<uint32_t>(std::min(points, 1e9f)), kMaxSpectrumPoints)
                      : 1u;
    set.nTransients = transients >= 1.0f ? static_cast<uint32_t>(std::min(transients, 1e9f)) : 1u;
    set.parmTag = static_cast<uint32_t>(parmTag);
    set.nRepeat_experiments = 1;
    set.rangeLength[0] = set.nPoints;
    set.reserved_02 = static_cast<uint32_t>(g_acquisitionSpeed);
    writeRecord(atomPayload(atom), set);
    return atom;
}

} // namespace

void processParameterAtom(uint32_t* incomingAtom, atomQStruct* dspQ, int, int) {
    noteCall("processParameterAtom");
    if (!incomingAtom)
        return;
    if (incomingAtom[CAtom::ulLen] != kParmAtomWords) {
        bFree(incomingAtom);
        return;
    }
    const uint32_t* block = incomingAtom + kParmSetpointWord;
    const int index = getNextParmIndex();
    g_acquisitionSpeed = acquisitionSpeedOf(blockFloat(block, e_acquisitionSpeed));
    g_Period_tag = index;
    dspQAtomPush(dspQ, standInDspSet(block, index));

    incomingAtom[CAtom::ulType] = eTypeParameter;
    incomingAtom[CAtom::ulSrc] = kSrcServer;
    incomingAtom[CAtom::m_fTimeStamp] = floatToWord(runTime());
    {
        std::lock_guard<std::mutex> lock(g_currentStateLock);
        bFree(g_currentState);
        g_currentState = copyAtom(incomingAtom);
    }
    uint32_t* response = copyAtom(incomingAtom);
    setParmResponseHeader(response, runTime());
    saveOldParmAtom(incomingAtom);
    networkOutputDaemon(response);
}

uint32_t* getCurrentParmState() {
    noteCall("getCurrentParmState");
    std::lock_guard<std::mutex> lock(g_currentStateLock);
    return g_currentState ? copyAtom(g_currentState) : newParmAtom();
}

void firstParmAtom(atomQStruct* dspQ) {
    uint32_t* atom = newParmAtom();
    uint32_t* block = atom + kParmSetpointWord;
    setBlockFloat(block, e_numberOfPoints, 100'000.0f);
    setBlockFloat(block, e_numberOfTransients, 10'000.0f);
    debugTrace(1, "firstParmAtom():  Sending baseline parameter set.\r\n");
    processParameterAtom(atom, dspQ, 1, 0);
}

// ---------------------------------------------------------------- registers, DDS and safe states

void checkMSEDevices(atomQStruct*) {
    noteCall("checkMSEDevices");
}
void initRegisters(atomQStruct*) {
    noteCall("initRegisters");
}
void clearMBFaults(atomQStruct*) {
    noteCall("clearMBFaults");
}
void initDDS() {
    noteCall("initDDS");
}
void setDDSf(float) {
    noteCall("setDDSf");
}

// ---------------------------------------------------------------- DSP parameter sets

int gRepeatExperiments = 1;
int g_acquisitionSpeed = 1;
int g_Period_tag = -1;
int g_experiment = 0;
int g_dualGainEnable = 0;
int g_dualGainMode = 0;
float g_dataDelay = 0.0f;
double g_dualGainScale = 1.0;
int g_peakPickingEnabled = 0;

int checkNumberOfPoints(int n) {
    constexpr int kMaxPoints = static_cast<int>(kMaxSpectrumPoints);
    constexpr int kPointQuantum = 32;
    if (n > kMaxPoints)
        n = kMaxPoints;
    if (n % kPointQuantum != 0)
        n += kPointQuantum - n % kPointQuantum;
    return n;
}

// ---------------------------------------------------------------- cycles

tuneType* g_tuneList = nullptr;
int g_outflag = 0;
int g_killCycles = 0;
int g_countDataAtoms = 0;
int g_currentTuneType = 0;
int g_tuneArrayCounter = 0;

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

// ---------------------------------------------------------------- cycle data assembly

int abandonTuneCycle(uint32_t* container) {
    noteCall("abandonTuneCycle");
    container[kCycleTypeWord] = 0;
    g_killCycles = 0;
    return 0;
}

void processTuneDataAtom(uint32_t* container, uint32_t* currentState, int tossDataAtom,
                         atomQStruct*) {
    noteCall("processTuneDataAtom");
    bFree(currentState);
    if (tossDataAtom)
        freeDataAtom(container);
    else
        networkOutputDaemon(container);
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
        // A data container of the engine's own request comes in its pool buffer.
        if (dataPoolHolds(atom))
            freeDataAtom(atom);
        else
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
int getRunState() {
    return 2; // READY: nothing holds the instrument back yet
}
int getRunStateAndFaults(float, uint32_t* faultBuffer) {
    std::memset(faultBuffer, 0, 8 * sizeof(uint32_t)); // nothing published yet
    return getRunState();
}
void flagFatalDSPCommunicationsFault() {
    noteCall("flagFatalDSPCommunicationsFault");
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

void flagSerdesFault(const uint32_t*) {
    noteCall("flagSerdesFault");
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

int getInstrumentFlavor() {
    return 19;
}

// ---------------------------------------------------------------- high-voltage controller board

uint32_t* rInitZanbor() {
    noteCall("rInitZanbor");
    return nullptr; // no initialisation sequence yet
}

// ---------------------------------------------------------------- high-voltage readbacks

int processMSESequenceResponse(const uint32_t*) {
    noteCall("processMSESequenceResponse");
    return 0;
}

// ---------------------------------------------------------------- acquisition control atoms

void noteDataAtomArrival() {
    debugTrace(3, "noteDataAtomArrival():  not built yet.\r\n");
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
void captureFunnelParms(const uint32_t*) {
    debugTrace(3, "captureFunnelParms():  not built yet.\r\n");
}
void processIonFunnelCMDResponse(const uint32_t*) {
    noteCall("processIonFunnelCMDResponse");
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

// ---------------------------------------------------------------- service console

int g_metadata_ON = 0;
int g_preampOffsetLowGain = 0;
int g_lockTransients = 0;
int gTraceLevelDataFlow = 0;
int g_forceAcqSpeed = 0;
int g_forcedAcqSpeed = 1;
int g_forcedGainMode = 0;
int g_traceLevel = 1;

int initBackdoor() {
    noteCall("initBackdoor");
    return 1;
}
void MSEPoke(uint32_t address, uint32_t value) {
    debugTrace(2, "MSEPoke(%u, 0x%x):  not built yet.\r\n", address, value);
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
