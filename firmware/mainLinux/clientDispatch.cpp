// Client atom dispatch by type, the five-second rule between client parameter
// atoms and run-table activations or decision cycles, and the small helpers
// that the DSP dispatch uses. "Send" is networkOutputDaemon, which takes the atom.
#include "clientDispatch.h"

#include <cstdlib>
#include <string>

#include "atom.h"
#include "atomMakers.h"
#include "atomServer.h"
#include "clientAtoms.h"
#include "conversions.h"
#include "dataPool.h"
#include "ddeCycle.h"
#include "dspParmSets.h"
#include "dualGain.h"
#include "ionFunnel.h"
#include "mainboards.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "runTable.h"
#include "sideFiles.h"
#include "slicer.h"
#include "stageMarks.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "trace.h"
#include "tuneCycle.h"
#include "velmond.h"

double g_lastParmAtomArrival = 0.0;
uint32_t* g_tuneAtom = nullptr;
uint32_t* g_originalAtomBeforeTune = nullptr;
int g_activeWithIsolationWidth = 0;
int g_lockCalEnable = 0;
int g_lockCalSelect = 0;
int g_lockSSSelect = 0;
int g_lockDualGain = 0;
int g_calSelect = 0;
int g_SSSelect = 0;
float m_gasTemp = 0.0f;
float m_dryingGas = 0.0f;
float m_nebPres = 0.0f;

namespace {

// Element-ramp payload words read here.
constexpr int kRampActiveWithIsolationWidthWord = 3;
constexpr int kRampControlElementWord = 8; // 321 (e_esl2dc): the lens-2 RF ramp
// The first four capillary voltages, cleared with the desolvation assembly off.
constexpr int kCapillaryEntriesCleared = 4;

// The conversions read the kept tables under the parameter lock: a table
// is swapped and freed under it.
void replaceKept(uint32_t** kept, const uint32_t* atom) {
    uint32_t* copy = copyAtom(atom);
    lockParms();
    uint32_t* old = *kept;
    *kept = copy;
    unlockParms();
    bFree(old);
}

void clearKept(uint32_t** kept, const char* trace) {
    lockParms();
    uint32_t* old = *kept;
    *kept = nullptr;
    unlockParms();
    if (old) {
        bFree(old);
        debugTrace(1, "%s", trace);
    }
}

// The commands that drop a kept table are done here, in the order of the
// client's atoms: a client clears a table and sends its new one right after,
// and the clear, handed on to the system engine's thread, could come after
// the new table and drop it. True when the command was one of them.
bool clearedKeptTable(const uint32_t* atom) {
    struct KeptTable {
        uint32_t command;
        uint32_t** kept;
        const char* cleared;
    };
    const KeptTable tables[] = {
        {kCommandClearLens2RFRamp, &g_rampAtom_lens2RF,
         "processCommandAtom():  Clear eTypeElementRamp lens2RF Atom.\r\n"},
        {kCommandClearLens2DCRamp, &g_rampAtom_lens2DC,
         "processCommandAtom():  Clear eTypeElementRamp lens2DC Atom.\r\n"},
        {kCommandClearIsolationTable, &g_quadDacSet,
         "processCommandAtom():  Clear eIsolationTableType Atom.\r\n"},
    };
    const uint32_t command = payloadWord(atom, 0, kCommandTick);
    for (const KeptTable& t : tables) {
        if (t.command != command)
            continue;
        debugTrace(1, "processCommandAtom():  Command Received: %d\r\n", static_cast<int>(command));
        clearKept(t.kept, t.cleared);
        return true;
    }
    return false;
}

// Requests that need a ready instrument: dropped with their traces when it is not.
bool droppedWhenNotReady(uint32_t* atom, const char* notReadyText, const char* ignoredText) {
    if (getRunState() >= kRunStateReady)
        return false;
    debugTrace(1, "%s", notReadyText);
    debugTrace(1, "%s", ignoredText);
    bFree(atom);
    return true;
}

bool droppedWhenNotReady(uint32_t* atom, const char* ignoredText) {
    return droppedWhenNotReady(atom, "dispatchNetworkAtom():  System not ready..\n", ignoredText);
}

uint32_t turboExitMagnitude() {
    return static_cast<uint32_t>(std::abs(gSaveVEXIT2));
}

void clientParameterAtom(uint32_t* atom, atomQStruct* dspQ, float* lastClientParmTime) {
    STAGE_MARK(24);
    atom[kCycleTypeWord] = 0;
    if (gFunnelCEActive) {
        MSEPoke(kTurboModeAddress, 0);
        gFunnelCEActive = 0;
        debugTrace(1, "Velmond(eTypeParameter):  Turn OFF IonFunnel Turbo Mode.\r\n");
        MSEPoke(kTurboExitAddress, turboExitMagnitude());
    }
    uint32_t* block = atom + kParmSetpointWord;
    if (parmAtomRunTime(atom) == 0.0f) {
        noteRecentParmAtomArrival();
        if (g_lockCalEnable) {
            debugTrace(2, "Velmond():  Calibrant parameters are locked\r\n");
            g_calSelect = static_cast<int>(blockFloat(block, e_cds_valve));
            g_SSSelect = static_cast<int>(blockFloat(block, e_msstream_valve));
            setBlockFloat(block, e_cds_valve, static_cast<float>(g_lockCalSelect));
            setBlockFloat(block, e_msstream_valve, static_cast<float>(g_lockSSSelect));
        }
        if (g_disableDesolvationAssembly) {
            m_gasTemp = blockFloat(block, e_gasTemp);
            m_dryingGas = blockFloat(block, e_dryingGas);
            m_nebPres = blockFloat(block, e_nebPres);
            setBlockFloat(block, e_gasTemp, 0.0f);
            setBlockFloat(block, e_dryingGas, 0.0f);
            setBlockFloat(block, e_nebPres, 0.0f);
            for (int e = 0; e < kCapillaryEntriesCleared; ++e)
                setBlockFloat(block, e_esCap + e, 0.0f);
        }
        if (g_lockDualGain) {
            debugTrace(2, "Velmond():  Dual gain parameters will be overridden\r\n");
            setBlockFloat(block, e_dualGainMode, static_cast<float>(g_dualGainMode));
            setBlockFloat(block, e_apciCap + 7, static_cast<float>(g_preampOffsetLowGain));
            if (g_dualGainMode > 0)
                setBlockFloat(block, e_acquisitionSpeed, 2.0f);
            setBlockFloat(block, e_dataDelay, static_cast<float>(g_dataDelay));
            setBlockFloat(block, e_apciCap + 5, static_cast<float>(g_dualGainScale));
        }
        debugTrace(1, "Incoming parameter atom--acq speed=%f\r\n",
                   static_cast<double>(blockFloat(block, e_acquisitionSpeed)));
        *lastClientParmTime = runTime();
    }
    STAGE_MARK(25);
    processParameterAtom(atom, dspQ, 0, 0);
}

void tuneCycle(uint32_t* atom, atomQStruct* dspQ) {
    const bool ramp = atom[CAtom::ulType] == eTUNERamping;
    debugTrace(1, ramp ? "dispatchNetworkAtom(): Incoming Ramping atom.\r\n"
                       : "dispatchNetworkAtom(): Incoming Profile atom.\r\n");
    debugTrace(1, ramp ? "Velmond(eTUNERamping): Turn OFF IonFunnel Turbo Mode.\r\n"
                       : "Velmond(eTUNEProfile):  Turn OFF IonFunnel Turbo Mode.\r\n");
    MSEPoke(kTurboExitAddress, turboExitMagnitude());
    if (droppedWhenNotReady(atom, ramp ? "dispatchNetworkAtom():  Tune ramp request ignored..\n"
                                       : "dispatchNetworkAtom():  Profile request ignored..\n"))
        return;
    if (g_originalAtomBeforeTune) {
        debugTrace(1, "dispatchNetworkAtom(): Free g_originalAtomBeforeTune.\n\r");
        bFree(g_originalAtomBeforeTune);
    }
    g_originalAtomBeforeTune = getCurrentParmState();
    if (g_tuneList) {
        debugTrace(2, "dispatchNetworkAtom():  Free g_tuneList.\n\r");
        freeTuneList();
    }
    if (g_tuneAtom) {
        debugTrace(2, "dispatchNetworkAtom():  Free g_tuneAtom.\n\r");
        bFree(g_tuneAtom);
    }
    atom[CAtom::m_ulDataFormat] = 0;
    g_tuneAtom = copyAtom(atom);
    bFree(atom);
    if (ramp)
        processRampingAtom(g_tuneAtom, g_originalAtomBeforeTune, dspQ);
    else
        processProfileAtom(g_tuneAtom, g_originalAtomBeforeTune, dspQ);
}

// A refused decision cycle is answered twice: status 0, then identifier and status 0.
void refuseDDECycle(uint32_t* atom) {
    uint32_t* cycle = atomPayload(atom);
    cycle[1] = 0;
    networkOutputDaemon(copyAtom(atom));
    cycle[0] = 0;
    networkOutputDaemon(atom);
}

void ddeCycle(uint32_t* atom, atomQStruct* dspQ) {
    for (;;) {
        if (recentParmAtomActivity()) {
            debugTrace(1, "dispatchNetworkAtom():  Recent parm change.  Ignoring DDE request.\r\n");
            refuseDDECycle(atom);
            return;
        }
        if (droppedWhenNotReady(atom, "dispatchNetworkAtom():  DDE Cycle ignored..\n"))
            return;
        // The point count comes from the client: it must be sane and the atom
        // must hold every point before anything is kept or built.
        if (ddeCyclePointCount(atom) < 1) {
            debugTrace(1,
                       "dispatchNetworkAtom():  DDE Cycle of %d points in %u words refused "
                       "(1 to %d points).\r\n",
                       wordToInt(atomPayload(atom)[2]), atom[CAtom::ulLen], kMaxDDECyclePoints);
            refuseDDECycle(atom);
            return;
        }
        debugTrace(1, "dispatchNetworkAtom(): Incoming DDECycle Atom.\r\n");
        const bool cycleRunning = g_tuneAtom != nullptr;
        if (cycleRunning) {
            debugTrace(1, "dispatchNetworkAtom(): DDECycle sent during DDECycle!!\n\r");
            noteRecentParmAtomArrival();
            bFree(g_tuneAtom);
            g_tuneAtom = nullptr;
        }
        if (g_originalAtomBeforeTune) {
            debugTrace(1,
                       "dispatchNetworkAtom(): Restore Parameters to mode prior to DDECycle.\n\r");
            if (getRunState() == kRunStateRunning)
                g_originalAtomBeforeTune[CAtom::ulSrc] = kSrcRunTable;
            processParameterAtom(g_originalAtomBeforeTune, dspQ, 0, 1);
            g_originalAtomBeforeTune = nullptr;
        }
        if (!cycleRunning)
            break;
    }
    g_tuneAtom = copyAtom(atom);
    atomPayload(atom)[1] = 0;
    debugTrace(2, "dispatchNetworkAtom(): Output DDECycle Response Atom.\r\n");
    atom[CAtom::m_ulDataFormat] = 0;
    networkOutputDaemon(atom);
    freeTuneList();
    g_originalAtomBeforeTune = getCurrentParmState();
    debugTrace(1, "dispatchNetworkAtom(): Process DDECycle Atom.\r\n");
    processDDECycleAtom(g_tuneAtom, g_originalAtomBeforeTune, dspQ);
}

void elementRamp(uint32_t* atom) {
    debugTrace(1, "dispatchNetworkAtom(): Incoming eTypeElementRamp atom.\r\n");
    if (droppedWhenNotReady(atom, "dispatchNetworkAtom():  eTypeElementRamp request ignored..\n"))
        return;
    // Kept tables are interpolated later: one that would read past its atom
    // or divide by zero is refused now, and the table kept before stays.
    if (const char* fault = elementRampFault(atom)) {
        debugTrace(1, "dispatchNetworkAtom():  eTypeElementRamp atom refused: %s.\r\n", fault);
        bFree(atom);
        return;
    }
    const uint32_t* ramp = atomPayload(atom);
    g_activeWithIsolationWidth = wordToInt(ramp[kRampActiveWithIsolationWidthWord]);
    debugTrace(2, "dispatchNetworkAtom():  Ramp atom type = %d.\n\r",
               wordToInt(ramp[kRampControlElementWord]));
    atom[CAtom::m_ulDataFormat] = 0;
    if (wordToInt(ramp[kRampControlElementWord]) == e_esl2dc)
        replaceKept(&g_rampAtom_lens2RF, atom);
    else
        replaceKept(&g_rampAtom_lens2DC, atom);
    networkOutputDaemon(atom);
}

void isolationTable(uint32_t* atom) {
    debugTrace(1, "dispatchNetworkAtom(): Incoming eIsolationTableType atom.\r\n");
    if (droppedWhenNotReady(atom, "dispatchNetworkAtom():  System not ready..\n\r",
                            "dispatchNetworkAtom():  eIsolationTableType request ignored..\n\r"))
        return;
    atom[CAtom::m_ulDataFormat] = 0;
    replaceKept(&g_quadDacSet, atom);
    networkOutputDaemon(atom);
}

void sharedMemoryRequest(uint32_t* atom) {
    debugTrace(1, "dispatchNetworkAtom():  Client requests shmem.\r\n");
    if (sharedMemoryEnabled()) {
        debugTrace(1, "dispatchNetworkAtom():  shmem request granted.\r\n");
        bFree(atom);
        networkOutputDaemon(makeGrantSharedMemoryAtom(kSrcSharedMemory));
    } else {
        debugTrace(1, "dispatchNetworkAtom():  shmem request refused.\r\n");
        atom[CAtom::ulType] = replyType(eRequestSharedMemory);
        networkOutputDaemon(atom);
    }
}

void toDsp(atomQStruct* dspQ, uint32_t* atom) {
    dspQAtomPush(dspQ, atom);
}

// A client's own DSP set goes to the board as it stands only when the board
// can hold its counts: a set it cannot (a record of half a billion points, a
// round of countless experiments) would keep it from every later set. A
// refusal is traced and answered with the error atom.
void clientDspSet(uint32_t* atom, atomQStruct* dspQ) {
    std::string why;
    if (!dspSetFitsBoard(atom, atom[CAtom::ulLen], &why)) {
        debugTrace(1, "dispatchNetworkAtom():  DSP set refused: %s.\r\n", why.c_str());
        const uint32_t source = atom[CAtom::ulSrc];
        bFree(atom);
        networkOutputDaemon(makeErrorAtom(source));
        return;
    }
    debugTrace(1, "dispatchNetworkAtom():  Client DSP set.  Forwarding to DSP...\r\n");
    g_clientDspSetSent = 1;
    toDsp(dspQ, atom);
}

} // namespace

void dispatchNetworkAtom(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* systemQ,
                         float* lastClientParmTime) {
    int connection = 0;
    uint32_t* atom = atomPopOwned(networkQ, &connection);
    if (!atom)
        return;
    // What this atom's handling sends goes to its client first.
    struct Answering {
        explicit Answering(int connection) { setAnsweredConnection(connection); }
        ~Answering() { setAnsweredConnection(0); }
        Answering(const Answering&) = delete;
        Answering& operator=(const Answering&) = delete;
    } answering(connection);
    const uint32_t type = atom[CAtom::ulType];
    debugTrace(1, "Velmond():  received network atom(t=0x%x/l=%d)\n\r", type,
               static_cast<int>(atom[CAtom::ulLen]));
    // Client atoms were checked by their reader; this covers the server's own producers.
    uint64_t needed = 0;
    if (checkClientAtomFit(atom, &needed) != kClientAtomFits) {
        debugTrace(1, "dispatchNetworkAtom():  atom 0x%x of %u words dropped: needs %llu.\r\n",
                   type, atom[CAtom::ulLen], static_cast<unsigned long long>(needed));
        bFree(atom);
        return;
    }
    switch (type) {
    case eProtocolVersion: {
        debugTrace(2, "Main:  Protocol Check.\n\r");
        const uint32_t source = atom[CAtom::ulSrc];
        bFree(atom);
        networkOutputDaemon(makeErrorAtom(source));
        break;
    }
    case eSetDSPParms:
    case eSetDSPParmsInst:
        clientDspSet(atom, dspQ);
        break;
    case eDataContainer:
        debugTrace(1, "Incoming fake data atom.  Forwarding to DSP...\r\n");
        atom[CAtom::ulType] = eSetDataPts;
        toDsp(dspQ, atom);
        break;
    case eRequestSharedMemory:
        sharedMemoryRequest(atom);
        break;
    case eDDESetup:
        debugTrace(1, "Incoming DDE Setup atom.  Forwarding to all clients...\r\n");
        networkOutputDaemon(atom);
        break;
    case eDDECtrl:
        debugTrace(1, "Incoming DDE Control atom.  Forwarding to all clients...\r\n");
        networkOutputDaemon(atom);
        break;
    case eTUNERamping:
    case eTUNEProfile:
        tuneCycle(atom, dspQ);
        break;
    case eDDECycle:
        ddeCycle(atom, dspQ);
        break;
    case eTypeElementRamp:
        elementRamp(atom);
        break;
    case eIsolationTableType:
        isolationTable(atom);
        break;
    case eTypeRevisionRequest:
        bFree(atom);
        debugTrace(1, "dispatchNetworkAtom():  received revision request\r\n");
        networkOutputDaemon(makeSubsystemRevisionAtom());
        break;
    case eParameterRamp:
        processParameterRampAtom(atom, dspQ);
        break;
    case eExtExperiments:
        processExtExperimentAtom(atom, dspQ);
        break;
    case eTypeParameter:
        clientParameterAtom(atom, dspQ, lastClientParmTime);
        break;
    case eTypeCommand:
        if (clearedKeptTable(atom)) {
            bFree(atom);
            break;
        }
        atomPush(systemQ, atom);
        debugTrace(1, "dispatchNetworkAtom():  Forwarding command atom to sysEngine().\r\n");
        break;
    case eSlicerRunTimes: {
        debugTrace(1, "dispatchNetworkAtom():  Slicer run times atom received.\r\n");
        uint32_t* reply = processSlicerRunTimes(atom);
        bFree(atom);
        networkOutputDaemon(reply);
        break;
    }
    case eAtomQManagement:
        networkOutputDaemon(atom);
        break;
    case eNetworkConnect: {
        debugTrace(2, "Velmond():  connected\n\r");
        const uint32_t socket = atom[CAtom::ulSrc];
        bFree(atom);
        networkOutputDaemon(makeProtocolAtom(socket));
        forceParmEngineUpdate();
        break;
    }
    case replyType(ePing):
        debugTrace(1, "Velmond():  ePing received from local client.\r\n");
        bFree(atom);
        break;
    default:
        debugTrace(1, "dispatchNetworkAtom():  Default to DSP\r\n");
        toDsp(dspQ, atom);
        break;
    }
}

void dispatchRunTableAtom(atomQStruct* runTableQ, atomQStruct* dspQ, float lastClientParmTime) {
    uint32_t* atom = atomPop(runTableQ);
    if (!atom)
        return;
    debugTrace(1, "dispatchRunTableAtom():  ulSrc=0x%x\r\n", atom[CAtom::ulSrc]);
    if (atom[CAtom::ulType] != eTypeParameter || atom[CAtom::ulLen] != kParmAtomWords) {
        debugTrace(1, "dispatchRunTableAtom():  Non parmAtom encountered and ingored.\r\n");
        bFree(atom);
        return;
    }
    noteRecentParmAtomArrival();
    // A time of 0 means that no client parameter atom has come yet.
    if (atom[CAtom::ulSrc] != kSrcShutdown && getRunState() != kRunStateRunning &&
        lastClientParmTime != 0.0f) {
        const float now = runTime();
        const float age = now - lastClientParmTime;
        if (now > lastClientParmTime && age < kRunTableHoldOffSeconds) {
            bFree(atom);
            debugTrace(1,
                       "dispatchRunTableAtom():  Tallowbrook parm atom (%.2f) seconds ago.  Run "
                       "table parm atom deleted...\r\n",
                       static_cast<double>(age));
            return;
        }
    }
    processParameterAtom(atom, dspQ, 1, 0);
}

void dispatchBaseLineTrackerAtom(atomQStruct* dspQ, uint32_t* atom) {
    if (!atom)
        return;
    if (atom[CAtom::ulType] == eTypeParameter)
        processParameterAtom(atom, dspQ, 0, 0);
    else
        toDsp(dspQ, atom);
}

void noteRecentParmAtomArrival() {
    g_lastParmAtomArrival = linuxTime();
}

int recentParmAtomActivity() {
    return linuxTime() - g_lastParmAtomArrival <= kRecentParmAtomSeconds ? 1 : 0;
}

int checkProtocolVersion(const uint32_t* atom, int traceLevel, const char* name) {
    const uint32_t major = atom[CAtom::ulLen] > 25 ? atomPayload(atom)[0] : 0;
    const uint32_t minor = atom[CAtom::ulLen] > 26 ? atomPayload(atom)[1] : 0;
    if (major == PROTOCOL_VERSION_MAJOR && minor == PROTOCOL_VERSION_MINOR) {
        debugTrace(traceLevel, "%s Protocol Check Complete: %0d.%0d\n\r", name,
                   static_cast<int>(major), static_cast<int>(minor));
        return 1;
    }
    debugTrace(traceLevel, "ERROR!!! MPC/DSP Protocol Version Mismatch (%s)\n\r", name);
    debugTrace(traceLevel, "\tserver:%0d.%0d\n\r", static_cast<int>(PROTOCOL_VERSION_MAJOR),
               static_cast<int>(PROTOCOL_VERSION_MINOR));
    debugTrace(traceLevel, "\tDSP   :%0d.%0d\n\r", static_cast<int>(major),
               static_cast<int>(minor));
    return -1;
}

uint32_t* processSlicerRunTimes(const uint32_t* atom) {
    debugTrace(1, "processSlicerRunTimes():  started!\r\n");
    const int reset = wordToInt(atomPayload(atom)[0]);
    debugTrace(1, "processSlicerRunTimes():  reset = %d\r\n", reset);
    if (reset) {
        debugTrace(1, "processSlicerRunTimes():  resetting runtimes!\r\n");
        initSlicerRunTimes();
    }
    uint32_t* reply = makeSlicerAtom(reset, slicerRunTimes);
    reply[CAtom::ulSrc] = kSrcClient;
    return reply;
}

void adjustExperimentTag(const uint32_t*, uint32_t* readbackBlock) {
    if (gRepeatExperiments > 1)
        setBlockInt(readbackBlock, e_experiment_tag,
                    blockInt(readbackBlock, e_experiment_tag) / gRepeatExperiments);
}

void resetCycleGlobals() {
    g_outflag = 0;
    g_killCycles = 0;
    g_countDataAtoms = 0;
    g_currentTuneType = 0;
    g_tuneArrayCounter = 0;
}
