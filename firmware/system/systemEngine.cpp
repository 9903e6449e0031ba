// The system engine's thread and ticker, its start sequence, the handling of
// each atom from the SYSTEM queue, the evaluation round that decides the run
// state, and the published accessors (see systemEngine.h). The engine thread
// alone writes the record except the fields that the accessors of the fault,
// heater and calibration code change under runStateSem; it takes its own
// snapshot of the record under runStateSem when an atom arrives.
#include "systemEngine.h"
#include "appi.h"
#include "ionFunnel.h"

#include <cstring>

#include "acquisitionControl.h"
#include "apg.h"
#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "dspParmSets.h"
#include "faults.h"
#include "identityMemory.h"
#include "ionSource.h"
#include "mainboards.h"
#include "sideFiles.h"
#include "systemAtoms.h"
#include "trace.h"
#include "vacuum.h"
#include "velmond.h"
#include "zanbor.h"

instrumentStateType g_InstrumentState;
int g_updateIonJittering = 0;

namespace {

constexpr int kTickTicks = static_cast<int>(kTickSeconds * kTicksPerSecond);
constexpr int kReadyTickTicks = static_cast<int>(kReadyTickSeconds * kTicksPerSecond);
constexpr uint32_t kSourceDoorOpenBit = 0x20000; // mainboard 1 status 2
constexpr uint32_t kLeakBit = 0x80000000u;       // mainboard 1 status 1
constexpr int kFunnelCalibrationNeeded = 45;     // the funnel's "calibration not done" code
constexpr int kAcquisitionJitterMode2GHz = 2;

// Engine-thread state beside the record.
uint32_t* g_pollAtom = nullptr;      // built once; every poll is a copy
instrumentStateType g_lastPublished; // the record as last published while not ready
bool g_firstIdentityScanPending = false;
bool g_revisionDetectPending = false;
bool g_zanborRevisionPending = false;

instrumentStateType snapshot(const instrumentStateType* s) {
    RunStateLock lock(s);
    return *s;
}

bool faultStatusChanged(const instrumentStateType* now, const instrumentStateType* last) {
    return std::memcmp(now->internalRecoverableFaultRegs, last->internalRecoverableFaultRegs,
                       sizeof now->internalRecoverableFaultRegs) != 0 ||
           std::memcmp(now->internalUnrecoverableFaultRegs, last->internalUnrecoverableFaultRegs,
                       sizeof now->internalUnrecoverableFaultRegs) != 0 ||
           now->mainboard1Status1 != last->mainboard1Status1 ||
           now->mainboard1Status2 != last->mainboard1Status2 ||
           now->mainboard2Status1 != last->mainboard2Status1 ||
           now->mainboard2Status2 != last->mainboard2Status2 ||
           now->currentVacuumState != last->currentVacuumState;
}

void withFunnelLock(void (*change)()) {
    if (GlobalIonFunnelEventSem >= 0)
        semTake(GlobalIonFunnelEventSem, WAIT_FOREVER);
    change();
    if (GlobalIonFunnelEventSem >= 0)
        semGive(GlobalIonFunnelEventSem);
}

// Raises one of the funnel's fault numbers and asks the funnel thread to
// clear it, or to calibrate for the RF code that means "calibration not done".
void raiseFunnelFault(instrumentStateType* s, int code, const char* trace, bool rf) {
    withFunnelLock([] { gFunnelInitialized = 0; });
    setInternalFault(code, 1);
    debugTrace(1, trace, code);
    const char* text = faultText(code);
    debugTrace(1, " %s [%0d]\r\n", text ? text : "Unknown funnel fault", code);
    updateFWFunnelFaultStatus(s);
    if (rf && code == kFunnelCalibrationNeeded)
        withFunnelLock([] {
            gFunnelClearFaults = 0;
            gFunnelCalibrate = 1;
        });
    else
        withFunnelLock([] { gFunnelClearFaults = 1; });
}

void checkFunnelFaults(instrumentStateType* s) {
    const int dc = gFunnelDCFault;
    const int low = gFunnelRFLowPressureFault;
    const int high = gFunnelRFHighPressureFault;
    if (!gFunnelInitialized || (dc <= 0 && low <= 0 && high <= 0)) {
        updateFWFaultStatus(s);
        return;
    }
    if (dc > 0)
        raiseFunnelFault(s, dc, "systemEngine():  IonFunnel DC Fault: %d\r\n", false);
    if (low > 0)
        raiseFunnelFault(s, low, "systemEngine():  IonFunnel RF Low Pressure Fault: %d\r\n", true);
    if (high > 0)
        raiseFunnelFault(s, high, "systemEngine():  IonFunnel RF High Pressure Fault: %d\r\n",
                         true);
}

void controlVacuum(instrumentStateType* s, const instrumentStateType& S, atomQStruct* systemQ,
                   double now) {
    getRequiredVacControlRegs(s);
    if (s->vacuumControlRegister1 == S.vacuumControlRegister1 &&
        s->vacuumControlRegister2 == S.vacuumControlRegister2 && !s->updateVentValve)
        return;
    if (enablingHighVacGauge(&S, s)) {
        // The mainboard faults latched during the pump-down are cleared.
        debugTrace(1, "systemEngine():  Turbos online.  Clearing mainboard fault regs.\r\n");
        sendSystemAtom(systemQ, makeFaultRecoveryAtom());
    }
    if (turningOffRoughPump(&S, s)) {
        debugTrace(1, "systemEngine():  Disabling rough pump.\r\n");
        s->pumpOffTime = now;
    }
    if (s->updateVentValve) {
        debugTrace(1, "systemEngine():  Turning Vent Valve %s\r\n",
                   s->ventValveState ? "ON" : "OFF");
        sendSystemAtom(systemQ, makeVentValveControlAtom(s->ventValveState));
    }
    sendSystemAtom(systemQ, makeVacuumControlAtom(s));
}

void watchSourceDoor(instrumentStateType* s, const instrumentStateType& S, atomQStruct* systemQ) {
    const bool openNow = (s->mainboard1Status2 & kSourceDoorOpenBit) != 0;
    const bool openBefore = (S.mainboard1Status2 & kSourceDoorOpenBit) != 0;
    if (!openNow && openBefore && !s->ibScanInProgress) {
        debugTrace(1, "systemEngine():  Source door closure detected.\r\n");
        initiateIBScanSequence(systemQ, &s->ibState);
        s->ibScanInProgress = 1;
    } else if (openNow && !openBefore) {
        debugTrace(1, "systemEngine():  Source door open detected.\r\n");
        bool changed = false;
        {
            RunStateLock lock(s);
            if (s->publishedSourceType != kSourceUnknown) {
                s->publishedSourceType = kSourceUnknown;
                changed = true;
            }
        }
        if (changed) {
            debugTrace(1, "systemEngine():  Source Type Changed to UNKNOWN_SOURCE.\r\n");
            if (g_appiIsConnected) {
                debugTrace(1, "systemEngine():  Turning OFF APPI Voltage and Lamp.\r\n");
                appiSetVoltageOff();
                appiLampOff();
            }
        }
    }
}

void publish(instrumentStateType* s) {
    RunStateLock lock(s);
    publishInstrumentState(s);
}

void evaluationRound(instrumentStateType* s, const instrumentStateType& S, atomQStruct* systemQ,
                     double now) {
    // 1. Calibration watchdog.
    bool calibrationLost = false;
    {
        RunStateLock lock(s);
        if (s->calibrationPending && now - s->calibrationRequestTime > kCalibrationTimeoutSeconds) {
            s->calibrationPending = 0;
            calibrationLost = true;
        }
    }
    if (calibrationLost) {
        debugTrace(1, "systemEngine():  CALIBRATION ERROR!  DSP RESPONSE NOT RECEIVED!\r\n");
        setInternalFault(kFaultAcqBoardInternal, 0);
    }

    // 2. Ion-funnel faults, else the firmware fault state.
    checkFunnelFaults(s);

    // 3. Vacuum control.
    controlVacuum(s, S, systemQ, now);

    // 4. High-voltage board power: on exactly while pumped down.
    s->zanborPowerControl = s->currentVacuumState == kVacuumPumpedDown ? 1 : 0;
    if (s->zanborPowerControl != S.zanborPowerControl) {
        debugTrace(1, "systemEngine():  Updating zanbor control register 0x%x.\r\n",
                   s->zanborPowerControl);
        updateAnalyzerControlRegister2(s);
        sendSystemAtom(systemQ, makeZanborPowerControlAtom(s));
    }

    // 5. CCC RF control, once per NOT READY period.
    if (s->internalRunState < kRunStateReady) {
        if (!s->cccAtomSent) {
            sendSystemAtom(systemQ, makeCCCRFControlAtom());
            s->cccAtomSent = 1;
        }
    } else {
        s->cccAtomSent = 0;
    }

    // 6. Ion jitter.
    if (g_updateIonJittering) {
        if (g_updateIonJittering > 1)
            ionJitteringWriteFile(ionJitteringFile().c_str());
        const uint32_t value =
            g_acquistionJitterMode == kAcquisitionJitterMode2GHz ? g_ionJittering : 0;
        sendSystemAtom(systemQ, makeIonJitteringControlAtom(value));
        g_updateIonJittering = 0;
    }

    // 7. Source door; 8. leak.
    watchSourceDoor(s, S, systemQ);
    if ((s->mainboard1Status1 ^ S.mainboard1Status1) & kLeakBit) {
        if (s->mainboard1Status1 & kLeakBit)
            APGShutDown();
        else
            APGPowerOn();
    }

    // 9. Run state.
    int hardware, firmware;
    {
        RunStateLock lock(s);
        hardware = s->hardwareFaultState;
        firmware = s->firmwareFaultState;
    }
    const bool pumpedDown = s->currentVacuumState == kVacuumPumpedDown;
    if (hardware != kFaultStateClear || firmware != kFaultStateClear || !pumpedDown) {
        s->internalRunState = kRunStateNotReady;
        if (!pumpedDown)
            setInternalFault(kFaultInsufficientHighVacuum, 1);
    } else if ((s->internalRunState < kRunStateReady ||
                s->internalRunState == kRunStateTransitioning) &&
               !s->ibScanInProgress) {
        s->internalRunState = kRunStateReady;
    }

    // 10. Flow setpoints captured by a flow-fault recovery come back with READY.
    if (s->internalRunState == kRunStateReady && S.internalRunState == kRunStateNotReady &&
        s->flowZoneRefreshRequired) {
        debugTrace(1, "systemEngine():  Refreshing flow zone setpoints.\r\n");
        s->flowZoneRefreshRequired = 0;
        sendSystemAtom(systemQ, makeFlowSetpointRefreshAtom(s));
    }

    // 11. Publishing.
    if (s->internalRunState == S.internalRunState &&
        s->internalRunState != kRunStateTransitioning) {
        if (s->internalRunState < kRunStateReady) {
            const instrumentStateType current = snapshot(s);
            if (faultStatusChanged(&current, &g_lastPublished)) {
                g_lastPublished = current;
                debugTrace(1, "systemEngine():  Fault state change...publishing new status\r\n");
                publish(s);
            }
        }
        return;
    }
    debugTrace(1, "systemEngine():  Instrument run state transition:\r\n");
    debugTrace(1, "     %s --> %s\r\n", runStateName(S.internalRunState),
               runStateName(s->internalRunState));
    publish(s);
    if (s->internalRunState < kRunStateReady)
        g_lastPublished = snapshot(s);
}

// Handles a bus-write reply by the tag of its first operation; false when the
// next atom is to be taken without an evaluation round.
bool handleBusReply(instrumentStateType* s, const uint32_t* atom, double now) {
    switch (getAtomTag(atom)) {
    case kTagRevisionDetect:
        setMSERevisions(s, atom);
        return true;
    case kTagZanborLogic:
        setZanborLogicRevisions(atom);
        return true;
    case kTagStatusPoll: {
        s->systemEngineInternalState = 2;
        processStatusReadbacks(s, atom, now);
        const int before = s->currentVacuumState;
        getCurrentVacuumState(s, now);
        if (s->currentVacuumState != before) {
            debugTrace(1, "systemEngine(): Vacuum state transition:\r\n");
            debugTrace(1, "  %s -> %s\r\n", vacuumStateName(before),
                       vacuumStateName(s->currentVacuumState));
        }
        return true;
    }
    case kTagAcqPresence:
        checkAcqPresenceDetectResponse(atom);
        return true;
    case kTagMainboardPresence:
        checkMBPresenceDetectResponse(atom);
        return false;
    case kTagFlowSetpoints:
        captureFlowSetpoints(s, atom);
        return false;
    case kTagLinkCheck:
    case kTagIonFunnel:
        return false;
    default: // plain writes
        return true;
    }
}

} // namespace

// ---- Start ------------------------------------------------------------------------

void initInstrumentState(instrumentStateType* s, atomQStruct* systemQ) {
    const double now = linuxTime();
    SEM_ID sem = s->runStateSem;
    if (sem < 0)
        sem = semCCreate(0, 1);
    *s = instrumentStateType{};
    s->runStateSem = sem;
    s->systemQ = systemQ;
    s->bootTime = now;
    s->lastSerdesErrorTime = now;
    s->lastPollAtomSentTime = now;
    s->lastZanborReadbackTime = now;
    s->lastDataAtomArrivalTime = now;
    s->pumpOffTime = now;
    s->desiredVacuumState = kVacuumPumpedDown;
    s->internalRunState = kRunStateNotReady;
    s->publishedRunState = kRunStateNotReady;
    s->publishedSourceType = kSourceUnknown;
    setESIHeaterLimits(s);
    initIButtonState(&s->ibState);
    initDeviceRevisions(s);
}

void systemEngineStart(instrumentStateType* s, atomQStruct* systemQ) {
    g_lastPublished = snapshot(s);
    debugTrace(1, "systemEngine():  ONLINE.\r\n");
    bFree(g_pollAtom);
    g_pollAtom = makePollAtom();
    initStatusReadbacks();
    detectDevices(systemQ);
    if (disableDesolvationAssembly()) {
        g_disableDesolvationAssembly = 1;
        debugTrace(1, "systemEngine(): Disable desolvation assemlbly.\r\n");
    }
    getRequiredFaultMasks(s);
    const instrumentStateType masks = snapshot(s);
    sendSystemAtom(systemQ, makeFaultMaskAtom(&masks));
    sendSystemAtom(systemQ, makeDSPRevisionRequestAtom());
    sendSystemAtom(systemQ, makeESIHeaterInitAtom(s));
    sendSystemAtom(systemQ, makeHeaterControlAtom(s));
    g_firstIdentityScanPending = true;
    g_revisionDetectPending = true;
    g_zanborRevisionPending = true;
    s->ibScanRequired = 0;
    instrumentSpecificTweaks(s);
    s->systemEngineInternalState = 2;
    sendSystemAtom(systemQ, makeLensCorrectionDataReadAtom());
    writeConfigToFile();
}

// ---- One atom ---------------------------------------------------------------------

void systemEngineServeAtom(instrumentStateType* s, atomQStruct* systemQ, uint32_t* atom) {
    const double now = linuxTime();
    const instrumentStateType S = snapshot(s);
    const uint32_t type = atom[CAtom::ulType];

    // 1-2. Suspend and resume.
    if (type == eSystemEngineSuspend) {
        s->systemEngineSuspended = 1;
        debugTrace(1, "systemEngine():  SUSPENDING!\r\n");
        atom[CAtom::ulType] = replyType(type);
        sendSystemAtom(systemQ, atom);
        return;
    }
    if (s->systemEngineSuspended) {
        if (type != eSystemEngineResume) {
            debugTrace(1, "systemEngine():  SUSPENDED.  Tossing incoming atom\r\n");
            releaseSystemAtom(atom);
            return;
        }
        debugTrace(1, "systemEngine():  RESUMING!\r\n");
        s->systemEngineSuspended = 0;
        atom[CAtom::ulType] = replyType(type);
        sendSystemAtom(systemQ, atom);
        RunStateLock lock(s);
        s->ignoreVacuumGaugeFaults = 1;
        s->ignoreVacuumGaugeFaultsUntil = now + kResumeGraceSeconds;
        s->lastDataAtomArrivalTime = now;
        s->ibScanRequired = 1;
        s->recentMainboardReset = 1;
        return;
    }

    // 3. A new poll leaves only after the previous one was answered.
    const bool tick = atomIsSystemTick(atom);
    if (s->systemEngineInternalState == 2 && tick) {
        sendSystemAtom(systemQ, copyAtom(g_pollAtom));
        s->systemEngineInternalState = 1;
        s->lastPollAtomSentTime = now;
    }

    // 4. Lens correction.
    if (atomIsLensCorrectionData(atom)) {
        processLensCorrectionData(atom);
        releaseSystemAtom(atom);
        return;
    }

    // 5-7. High-voltage readbacks, the first identity scan, the data path.
    if (tick)
        initiateZanborReadbacks(systemQ, now);
    if (g_firstIdentityScanPending && now - s->bootTime >= kFirstIdentityScanSeconds) {
        g_firstIdentityScanPending = false;
        RunStateLock lock(s);
        s->ibScanRequired = 1;
    }
    checkIBScanTimeout(s, systemQ, now);
    if (uint32_t* error = dataPathErrorCheck()) {
        debugTrace(1, "systemEngine():  Data path timeout.  Pushing error atom to clients\r\n");
        sendSystemAtom(systemQ, error);
    }

    // 8. Replies handled without an evaluation round.
    if (atomIsIButtonRelated(atom)) {
        processIBAtom(atom, systemQ);
        releaseSystemAtom(atom);
        return;
    }
    if (type == replyType(eTypeTarnix4Cal)) {
        processCalibrationResponse(atom);
        releaseSystemAtom(atom);
        return;
    }
    if (type == replyType(eMSEWrite) && getAtomTag(atom) == kTagLinkCheck) {
        validateLinkCheckAtom(atom);
        releaseSystemAtom(atom);
        return;
    }

    // 9. Heater refresh, identity scan, revision queries.
    bool refresh = false, scan = false;
    {
        RunStateLock lock(s);
        refresh = s->heaterRefreshRequired != 0;
        s->heaterRefreshRequired = 0;
        // A request during a running scan waits for its end.
        scan = s->ibScanRequired && !s->ibScanInProgress;
        if (scan)
            s->ibScanRequired = 0;
    }
    if (refresh)
        processHeaterControl(systemQ, s);
    if (scan) {
        s->ibScanInProgress = 1;
        initiateIBScanSequence(systemQ, &s->ibState);
    }
    if (g_revisionDetectPending && now - s->bootTime > kRevisionDetectSeconds) {
        g_revisionDetectPending = false;
        detectMSEPCARevisions(systemQ);
    }
    if (g_zanborRevisionPending && zanborLogicIdAvailable()) {
        g_zanborRevisionPending = false;
        detectMSEZanborRevisions(systemQ);
    }

    // 10. Dispatch by type.
    bool evaluate = true;
    switch (type) {
    case eTypeCommand:
        if (!tick)
            processCommandAtom(s, atom, systemQ);
        break;
    case eQQQAPGStatus:
        processApgStatusAtom(s, atom);
        break;
    case replyType(eSoftwareVersion):
        setDSPRevision(atom);
        break;
    case replyType(eMSEWrite):
        evaluate = handleBusReply(s, atom, now);
        break;
    default:
        debugTrace(1, "systemEngine():  Unsolicited atom arrival!  Ignoring...\r\n");
        break;
    }
    releaseSystemAtom(atom);
    if (evaluate)
        evaluationRound(s, S, systemQ, now);
}

int systemEngine(TaskArgs args) {
    atomQStruct* systemQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    systemEngineStart(&g_InstrumentState, systemQ);
    for (;;) {
        uint32_t* atom = getAtom(systemQ);
        if (atom)
            systemEngineServeAtom(&g_InstrumentState, systemQ, atom);
    }
    return 0;
}

int systemTicker(TaskArgs args) {
    atomQStruct* systemQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    uint32_t* tick = makeCommandAtom(kCommandTick);
    tick[CAtom::ulSrc] = kSrcSystemEngine;
    for (;;) {
        atomPush(systemQ, copyAtom(tick));
        taskDelay(getRunState() > kRunStateNotReady ? kReadyTickTicks : kTickTicks);
    }
    return 0;
}

int initSystem(atomQStruct* systemQ) {
    debugTrace(1, "initSystem():  Initializing system Q.\r\n");
    // Before the threads run: faults that start-up raises right after this
    // (the board link's) must not be wiped by the record's initialisation.
    initInstrumentState(&g_InstrumentState, systemQ);
    const long q = reinterpret_cast<long>(systemQ);
    const int engine = taskSpawn("systemEngine", 20, 0, 20000, systemEngine, q);
    const int ticker = taskSpawn("systemTicker", 20, 0, 20000, systemTicker, q);
    return engine < 0 || ticker < 0 ? -1 : engine;
}

void tickleSystemEngine(atomQStruct* systemQ) {
    atomPush(systemQ, makeCommandAtom(kCommandTick)); // ulSrc 3: not a tick
}

bool atomIsSystemTick(const uint32_t* atom) {
    return atom[CAtom::ulType] == eTypeCommand && atom[CAtom::ulSrc] == kSrcSystemEngine &&
           payloadWord(atom, 0, ~kCommandTick) == kCommandTick;
}

uint32_t getAtomTag(const uint32_t* atom) {
    if (atom[CAtom::ulType] != replyType(eMSEWrite) || busOpCount(atom) < 1)
        return 0;
    return busOp(atom, 0).readBackTag;
}

// ---- Accessors --------------------------------------------------------------------

int getRunState() {
    const instrumentStateType* s = &g_InstrumentState;
    RunStateLock lock(s);
    return s->publishedRunState;
}

int getLatchedRunState() {
    return getRunState();
}

int getRunStateAndFaults(float, uint32_t* faultBuffer) {
    const instrumentStateType* s = &g_InstrumentState;
    RunStateLock lock(s);
    std::memcpy(faultBuffer, s->publishedFaultRegs, sizeof s->publishedFaultRegs);
    return s->publishedRunState;
}

void flagFatalDSPCommunicationsFault() {
    RunStateLock lock(&g_InstrumentState);
    g_InstrumentState.fatalDSPFaultActive = 1;
}
