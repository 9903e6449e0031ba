// Minimal bodies of the functions declared in pending.h. Each records its call
// at trace level 2; a few keep just enough state for their callers to work.
#include "pending.h"

#include <cstdio>
#include <cstring>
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
void APGPowerOn() {
    noteCall("APGPowerOn");
}
void APGStart() {
    noteCall("APGStart");
}
void APGShutDown() {
    noteCall("APGShutDown");
}
void APGReadyARM() {
    noteCall("APGReadyARM");
}
void APGStop() {
    noteCall("APGStop");
}
int g_appiIsConnected = 0;
void appiSetVoltageDefault() {
    noteCall("appiSetVoltageDefault");
}
void appiSetVoltageOff() {
    noteCall("appiSetVoltageOff");
}
int closeSerialPort2() {
    noteCall("closeSerialPort2");
    return 0;
}

// ---------------------------------------------------------------- run table

int initRunTable(atomQStruct*) {
    noteCall("initRunTable");
    return 1;
}
void prepareRunTable() {
    noteCall("prepareRunTable");
}
void deleteRunTable() {
    noteCall("deleteRunTable");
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

// ---------------------------------------------------------------- parameter atom processing

void processParameterAtom(uint32_t* incomingAtom, atomQStruct*, int, int) {
    noteCall("processParameterAtom");
    bFree(incomingAtom);
}

uint32_t* getCurrentParmState() {
    noteCall("getCurrentParmState");
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kParmAtomWords;
    header[CAtom::ulType] = eTypeParameter;
    header[CAtom::ulSrc] = kSrcServer;
    return allocateAtom(header);
}

void firstParmAtom(atomQStruct*) {
    noteCall("firstParmAtom");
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
int g_peakPickingEnabled = 0;
int g_acquistionJitterMode = 0;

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

// ---------------------------------------------------------------- parameter atom trace

void traceParameterAtom(int, const uint32_t*, const uint32_t*, const uint32_t*) {
    noteCall("traceParameterAtom");
}

// ---------------------------------------------------------------- high-voltage controller board

uint32_t* rInitZanbor() {
    noteCall("rInitZanbor");
    return nullptr; // no initialisation sequence yet
}
int g_zanborFaultsEnabled = 0;
uint32_t* getZanborReadbackAtom() {
    noteCall("getZanborReadbackAtom");
    return nullptr;
}
int zanborLogicIdAvailable() {
    return 0;
}

// ---------------------------------------------------------------- ion funnel

int gFunnelCEActive = 0;
int gSaveVEXIT2 = 0;
int gFunnelInitialized = 0;
int gFunnelClearFaults = 0;
int gFunnelCalibrate = 0;
int gFunnelDCFault = 0;
int gFunnelRFLowPressureFault = 0;
int gFunnelRFHighPressureFault = 0;

void initFunnelParameters() {
    noteCall("initFunnelParameters");
}
void initIonFunnelProcess() {
    noteCall("initIonFunnelProcess");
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
void markRunTime() {
    noteCall("markRunTime");
}
void markStopTime() {
    noteCall("markStopTime");
}

// ---------------------------------------------------------------- dual gain

int g_dualGainMode = 0;
int g_preampOffsetLowGain = 0;
float g_dataDelay = 0.0f;
double g_dualGainScale = 1.0;

// ---------------------------------------------------------------- service console

int g_metadata_ON = 0;

int initBackdoor() {
    noteCall("initBackdoor");
    return 1;
}
void MSEPoke(uint32_t address, uint32_t value) {
    debugTrace(2, "MSEPoke(%u, 0x%x):  not built yet.\r\n", address, value);
}

// ---------------------------------------------------------------- DSP atom dispatch

void dispatchDSPAtom(atomQStruct*, atomQStruct* dspQ, atomQStruct* systemQ) {
    uint32_t* atom = atomPop(dspQ);
    if (!atom)
        return;
    const uint32_t type = atom[CAtom::ulType];
    debugTrace(2, "Velmond():  received dsp atom (t=0x%x/l=%d):\n\r", type,
               static_cast<int>(atom[CAtom::ulLen]));
    // The system engine's requests and the board's reports for it go to the engine.
    if (atom[CAtom::ulSrc] == kSrcSystemEngine || type == eQQQAPGStatus ||
        type == replyType(eSoftwareVersion)) {
        atomPush(systemQ, atom);
        return;
    }
    if (type == eError || type == replyType(eProtocolVersion) || type == replyType(ePing) ||
        type == replyType(eMemCheck) ||
        (type == replyType(eMSEWrite) && atom[CAtom::ulSrc] != kSrcClient)) {
        bFree(atom); // the server's own requests: nothing waits for these yet
        return;
    }
    networkOutputDaemon(atom); // data containers go out unstamped until stamping exists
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
