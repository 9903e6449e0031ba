// Minimal bodies of the functions declared in pending.h. Each records its call
// at trace level 2; a few keep just enough state for their callers to work.
#include "pending.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// ---------------------------------------------------------------- APPI lamp

int initAppi() {
    noteCall("initAppi");
    return 1;
}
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

// ---------------------------------------------------------------- parameter atom trace

void traceParameterAtom(int, const uint32_t*, const uint32_t*, const uint32_t*) {
    noteCall("traceParameterAtom");
}
void traceDSPAtom(int, const uint32_t*) {
    noteCall("traceDSPAtom");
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
int g_zanborFaultsEnabled = 0;
uint32_t* getZanborReadbackAtom() {
    noteCall("getZanborReadbackAtom");
    return nullptr;
}
int zanborLogicIdAvailable() {
    return 0;
}

// ---------------------------------------------------------------- high-voltage readbacks

int processMSESequenceResponse(const uint32_t*) {
    noteCall("processMSESequenceResponse");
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
void markInstrumentRunTime() {
    noteCall("markInstrumentRunTime");
}
void markRunTime() {
    noteCall("markRunTime");
}
void markStopTime() {
    noteCall("markStopTime");
}

// ---------------------------------------------------------------- service console

int g_metadata_ON = 0;
int g_preampOffsetLowGain = 0;
int g_lockTransients = 0;
int gTraceLevelDataFlow = 0;
int g_traceLevel = 1;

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
