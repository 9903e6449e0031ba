// The console's interpreter: one command line at a time, the command table's
// actions, scripts, the command list and the semaphore check. Commands that
// change the instrument queue atoms as a client would; switches are plain
// words that other tasks read unlocked. File names given on the console are
// resolved inside the controller folder, or for the data atoms the console
// saves and loads back inside its own data folder.
#include "backdoor.h"

#include <malloc.h>
#include <mcheck.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "acquisitionControl.h"
#include "appi.h"
#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "baseLineTracker.h"
#include "clientDispatch.h"
#include "conversions.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "deHelper.h"
#include "dspDispatch.h"
#include "dspParmSets.h"
#include "dualGain.h"
#include "faults.h"
#include "identityMemory.h"
#include "ionFunnel.h"
#include "ionSource.h"
#include "mainboards.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmChange.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "plxLink.h"
#include "records.h"
#include "registers.h"
#include "runTable.h"
#include "serviceWords.h"
#include "settings.h"
#include "sideFiles.h"
#include "slicer.h"
#include "systemEngine.h"
#include "trace.h"
#include "vacuum.h"
#include "velmond.h"
#include "zanbor.h"

int g_memTrace = 0;
int g_appiLamp_ON = 0;
int g_lens2RF_Table_ON = 0;
int g_metadata_ON = 0;
int g_trackDataForDropouts = 0;
int g_dropoutThreshhold = 0;
int g_EnableDualGainInterpolation = 0;
int g_FractionalDelaySelect = 0;

namespace {

constexpr int kZanborRetryTicks = 120;
constexpr uint32_t kConsoleReadbackSource = 10;
constexpr int kLinkCheckPauseTicks = 120;
constexpr int kSerialNumberRevision = 8;
constexpr uint32_t kQuadPolarityBit = 0x1;
constexpr uint32_t kAnalyzerKeepBits = 0xFFE;
constexpr uint32_t kIfPokeAtomWords = 58;
constexpr uint32_t kJitterFileUpdate = 2;
constexpr int kMaskWords = 8;

enum : int {
    eInitDDS = 0,
    eSetDDS,
    eSetTraceLevel,
    eShowParms,
    eShowReadbacks,
    eRecoverFault,
    eEnableInternalFaultSimulation,
    eSetFault,
    eMaskAllFaults,
    eHelpTof,
    eRunStateReport,
    eSetInternalFault,
    ePrintKBTrace,
    eShowNetworkConnections,
    eShowRTLog,
    eTaskDelay,
    eScript,
    eTaskList,
    eShowRunTable,
    eMisc,
    eZanborTickle,
    eBusSpeed,
    eServerPumpdown,
    eSetDAC,
    eZanborReadback,
    eMSEPoke,
    eMSEPeek,
    eShowSemLog,
    eLeakCal,
    eTofVersion,
    eServerStart,
    eServerStop,
    eServerArm,
    eServerVent,
    eSimFault,
    eNewParms,
    eMarkData,
    eDumpExperiments,
    eMaskMBFaults,
    eClearMBFaults,
    eZeroMBFaults,
    eDataAtomStats,
    eDspQStatus,
    eRunQStatus,
    eNetQStatus,
    eRunTableInfo,
    eMaskFault,
    eSetCommFault,
    eClearCommFault,
    eZanborOn,
    eZanborOff,
    eGetReadbacks,
    eSetCollisionCellRF,
    eSetDeltaV,
    eSetOcto2RF,
    eInitDDS2,
    eTuneZone,
    eSetCDS,
    eTurbo,
    eHighVac,
    eSharedMemory,
    eSemCheck,
    eVacStatus,
    eKillDE,
    eStartDE,
    eTraceDE,
    eStopFW,
    eShowRevs,
    ePlxPeek,
    ePlxPoke,
    eIBScan,
    eIBData,
    eIBTest,
    eSetHeater,
    eResetHeaters,
    eTickleSystem,
    eLinkCheck,
    eStopLinkCheck,
    eLinkLock,
    eLinkUnlock,
    eSimSource,
    eBye,
    eLens2RFTable,
    ePingDE,
    eMetadata,
    eTrackData,
    eMallocInfo,
    eMTrace,
    eEnableAcq,
    eDisableAcq,
    eReverse,
    eZanborTrace,
    eLockPoints,
    eAcqSpeed,
    eLoadAtom,
    eSaveAtom,
    eResetDDSFreqQuadPolarity,
    eAppiLamp,
    eUsbOff,
    eDelayData,
    eDualGain,
    eLockCal,
    eNoTimeout,
    eTraceDualGain,
    eRecal,
    eCycleDualGain,
    eMSEStats,
    eEnableDualGainInterpolation,
    eSaturationThreshhold,
    eDelayFilterSelect,
    eFractionalDelaySelect,
    eForceFlavor,
    eSerdesLoopBackTest,
    eEnableSerdesCheck,
    eDisableSerdesCheck,
    eDspAtom,
    eLogSharedMemory,
    eLockTransients,
    eMLevel,
    eHVMonitor,
    eStopSimData,
    eDisableZanborFaults,
    eTestBaseLineTracker,
    eDisableBaseLineTracker,
    eResetGain,
    eWendleAutoRecover,
    eFastSwitchDelay,
    eSetJitter,
    eEnableXRM,
    eDisableXRM,
    eMemTraceEnable,
    eMemShow,
    eMemBlockShow,
    eLensData,
    eLensCorrection,
    eDualGainInterpolationMode,
    eDspLog,
    eFakeHVAC,
    eNewIMSParms,
    ePrintParmInfo,
    eRepeatExperiment,
    eIfPoke,
    eDisableFunnelStep,
    eZanborSendEngine,
    eSlicerVer,
    eSlicerHome,
    eSlicerMoveToPos,
    eSlicerGetPos,
    eSlicerGetFaults,
    eUsbSlicerSerialOff,
    eInitSlicer,
    eSlicerRunTimes,
    eSlicerForceSend,
    eEnableRingRemover,
    eZanborModeOverride,
    eExpandAllAtoms,
    eTraceDataFlow,
    eParmSettling,
    eIfBurn,
    eIfKill,
};
static_assert(eIfKill + 1 == kCommandCount);
static_assert(eScript == kScriptCommand && eTraceDE == kTraceDECommand && eBye == kByeCommand);

// As a client's atom: on the network queue's pop side, the main loop woken.
void toMainLoop(uint32_t* atom) {
    if (!atom)
        return;
    if (!g_networkQ) {
        bFree(atom);
        return;
    }
    dispatchAtom(g_networkQ, atom);
    semGive(GlobalEventSem);
}

void toDsp(uint32_t* atom) {
    if (!atom)
        return;
    if (!g_dspQ) {
        bFree(atom);
        return;
    }
    dspQAtomPush(g_dspQ, atom);
}

uint32_t* commandAtomOfType(uint32_t type, uint32_t command = 0) {
    uint32_t* atom = makeCommandAtom(command);
    atom[CAtom::ulType] = type;
    return atom;
}

// A file name typed on the console, inside `folder` (the controller folder,
// for the files a command only reads); the reason of a refusal goes to the
// console and nothing is opened.
bool consoleFile(const char* command, const char* name, std::string* path,
                 const std::string& folder = controllerFolder()) {
    std::string why;
    if (consolePathInside(folder, name, path, &why))
        return true;
    debugTrace(1, "%s:  %s refused: %s.\r\n", command, name, why.c_str());
    return false;
}

void unknownWord(const char* cleaned) {
    debugTrace(1, "unknown %s.\r\n", cleaned);
    listCommands();
}

void newParms(int points, int transients) {
    uint32_t* atom = getCurrentParameterAtom();
    if (!atom)
        return;
    uint32_t* block = atom + kSetpointBlockWord;
    setBlockFloat(block, e_numberOfPoints, static_cast<float>(points));
    setBlockFloat(block, e_numberOfTransients, static_cast<float>(transients));
    setBlockFloat(block, e_numberOfDataRanges, 1.0f);
    setBlockFloat(block, e_range_start_segments, 0.0f);
    setBlockFloat(block, e_range_length_segments, static_cast<float>(points));
    toMainLoop(atom);
}

void markData() {
    const int atoms = g_totalDataAtoms - g_lastTotalDataAtoms;
    const float now = runTime();
    const float seconds = now - g_lastRunTime;
    debugTrace(1, "DATA MARKED.  %d atoms in %.2f sec:  %.2lf atoms/sec\r\n", atoms,
               static_cast<double>(seconds), static_cast<double>(atoms) / seconds);
    g_lastTotalDataAtoms = g_totalDataAtoms;
    g_lastRunTime = now;
}

// "maskfault n" masks fault n (0-255, as the fault subsystem numbers them);
// "maskfault word mask", the form of the help text, masks each set bit of
// the mask in fault word 0-7.
void maskFaults(int word, int mask) {
    if (mask == 0) {
        maskFault(word);
        return;
    }
    if (word < 0 || word >= kMaskWords) {
        debugTrace(1, "maskfault:  system %d is not 0-%d.\r\n", word, kMaskWords - 1);
        return;
    }
    for (int bit = 0; bit < 32; ++bit)
        if (static_cast<uint32_t>(mask) & (1u << bit))
            maskFault(word * 32 + bit);
}

void zanborReadback() {
    uint32_t* atom = nullptr;
    while (!(atom = getZanborReadbackAtom())) {
        debugTrace(1, "Backdoor():  zanbor readbacks busy.  retry in 2 seconds.\r\n");
        taskDelay(kZanborRetryTicks);
    }
    atom[CAtom::ulSrc] = kConsoleReadbackSource;
    toDsp(atom);
}

void mallocInfo() {
    const struct mallinfo2 m = mallinfo2();
    const std::pair<const char*, size_t> fields[] = {
        {"arena", m.arena},       {"ordblks", m.ordblks},   {"smblks", m.smblks},
        {"hblks", m.hblks},       {"usmblks", m.usmblks},   {"fsmblks", m.fsmblks},
        {"uordblks", m.uordblks}, {"fordblks", m.fordblks}, {"keepcost", m.keepcost}};
    for (const auto& [name, value] : fields) {
        debugTrace(1, "%s=%d\r\n", name, static_cast<int>(value));
        std::fprintf(stderr, "%s=%d\n", name, static_cast<int>(value));
    }
}

void toggleMTrace() {
    g_memTrace = !g_memTrace;
    if (g_memTrace) {
        debugTrace(1, "Turning mtrace() on\r\n");
        debugTrace(1, "MALLOC_TRACE env var must be set to trace output file name\r\n");
        mtrace();
    } else {
        debugTrace(1, "Turning mtrace off()\r\n");
        debugTrace(1, "$MALLOC_TRACE will contain trace data\r\n");
        muntrace();
    }
}

void loadAtom(const char* received) {
    int n = 0;
    char name[kWordChars + 1] = {};
    parseIntAndName(received, &n, name, kWordChars);
    std::string path;
    if (!consoleFile("loadatom", name, &path, consoleDataFolder()))
        return;
    toMainLoop(readDataAtomFromFile(n, path.c_str()));
}

void saveAtom(const char* received) {
    char name[kSaveAtomNameChars + 1] = {};
    parseNameAfterWord(received, name, kSaveAtomNameChars);
    // Written into the console's own data folder, never over a file the
    // firmware or the engine reads.
    const std::string folder = consoleDataFolder();
    std::string path;
    if (!consoleFile("saveatom", name, &path, folder))
        return;
    if (path.size() >= static_cast<size_t>(kSaveAtomFileNameChars)) {
        debugTrace(1, "saveatom:  %s refused: the path is too long.\r\n", name);
        return;
    }
    std::error_code failed;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
    if (failed) {
        debugTrace(1, "saveatom:  %s refused: no folder for it in %s (%s).\r\n", name,
                   folder.c_str(), failed.message().c_str());
        return;
    }
    requestAtomSave(path);
}

void resetDDSFreqQuadPolarity() {
    dynamicParmsReadFile(controllerFile("dynamicParms.txt").c_str());
    setDDSf(g_dynamicParms[0]);
    if (g_dynamicParms[1] != 0.0f)
        g_analyzerControlRegister_1 |= kQuadPolarityBit;
    else
        g_analyzerControlRegister_1 &= kAnalyzerKeepBits;
    debugTrace(1, "QUAD Optimization: analyzerControlRegisterMB1(Bit0)[0x%x]\r\n",
               g_analyzerControlRegister_1);
    setRevision(kSerialNumberRevision, g_serialNumber);
    debugTrace(1, "ZIRI Serial Number[%s]\r\n", g_serialNumber);
}

void dualGain(const char* cleaned) {
    DualGainFields f;
    if (parseDualGainFields(cleaned, &f) != 9) {
        debugTrace(1, "dualGain():  Override GainChannel DelayFilterEN DelayFilterSEL "
                      "PreampOffLOW  Gain Delay Threshhold\r\n");
        return;
    }
    g_lockDualGain = f.override;
    g_dualGainMode = f.mode;
    g_delayFilterEnable = f.filterEnable;
    g_delayFilterSelect = f.filterSelect;
    g_preampOffsetLowGain = f.preampOffset;
    g_dualGainScale = f.gainRatio;
    g_dataDelay = f.delay;
    if (f.threshold)
        g_saturationThreshhold = f.threshold;
    debugTrace(1, "Dual gain parameter override:\r\n");
    debugTrace(1, "Dual override enable=  %d\r\n", f.override);
    debugTrace(1, "Dual gain mode=        %d\r\n", f.mode);
    debugTrace(1, "Delay filter enable=   %d\r\n", f.filterEnable);
    debugTrace(1, "Delay filter select=   %d\r\n", f.filterSelect);
    debugTrace(1, "Low gain preamp offset=%d\r\n", f.preampOffset);
    debugTrace(1, "Gain ratio HG/LG=      %0.2lf\r\n", f.gainRatio);
    debugTrace(1, "T0 offset=             %0.2lf\r\n", f.delay);
    debugTrace(1, "Threshhold=            %d\r\n", f.threshold);
    toMainLoop(getCurrentParameterAtom());
}

void enableXRM(int code) {
    debugTrace(1, "!!!Enabling XRM Specials!!!\r\n");
    debugTrace(1, "!!!WARNING WARNING:  This function is going to be disabling your spray "
                  "chamber!!!\r\n");
    int expected = 0;
    if (!specialModeAccessCode(&expected) || code != expected) {
        debugTrace(1, "!!!This command includes a password.  This passward was denied!!!\r\n");
        return;
    }
    debugTrace(1,
               "!!!You will need to remove %s in order to re-establish your spray chamber!!!\r\n",
               specialModeMarker().c_str());
    g_disableDesolvationAssembly = 1;
    sendDesolvationAssembly();
    setXRMFile();
}

void ifPoke(const char* received, const char* word) {
    if (gIonFunnelCMDResponseSem >= 0)
        while (semTake(gIonFunnelCMDResponseSem, NO_WAIT) == 1) {
        }
    IfPokeFields f;
    if (parseIfPokeFields(received, &f) < 2) {
        debugTrace(1, "%s:  INVALID FORMAT.\r\n", word);
        debugTrace(1, "USAGE:  %s <DC|RF> <char> <char> <char> ...\r\n", word);
        return;
    }
    const bool dc = f.selector[0] == 'd' || f.selector[0] == 'D';
    debugTrace(1, "backdoor():   processing -> %s\r\n", dc ? "DC" : "RF");
    for (int i = 0; i < f.count; ++i)
        debugTrace(1, "backdoor():   char[%d]=0x%x\r\n", i,
                   static_cast<unsigned>(static_cast<unsigned char>(f.chars[i])));
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kIfPokeAtomWords;
    header[CAtom::ulType] = eIonFunnelCMDSet;
    header[CAtom::ulSrc] = kSrcServer;
    uint32_t* atom = allocateAtom(header);
    uint32_t* payload = atomPayload(atom);
    payload[0] = dc ? 0 : 1;
    payload[1] = 0;
    payload[2] = static_cast<uint32_t>(f.count);
    for (int i = 0; i < f.count; ++i)
        payload[3 + i] = static_cast<unsigned char>(f.chars[i]);
    debugTrace(1, "backdoor():  Pushing IFPOKE atom to dsp...\r\n");
    toDsp(atom);
}

void ifBurn(const char* received) {
    int board = 0;
    char name[kWordChars + 1] = {};
    if (parseIntAndName(received, &board, name, kWordChars) < 3) {
        burnIonFunnel(received); // its own usage text
        return;
    }
    std::string path;
    if (!consoleFile("ifburn", name, &path))
        return;
    const std::string line = "ifburn " + std::to_string(board) + " " + path;
    burnIonFunnel(line.c_str());
}

void slicerRunTimesAtom(int reset) {
    if (reset > 1) {
        debugTrace(1, "Accepted input values for reset are 0 (no) or 1!\r\n");
        return;
    }
    uint32_t* atom = makeSlicerAtom(reset, slicerRunTimes);
    atom[CAtom::ulType] = eSlicerRunTimes;
    toMainLoop(atom);
}

void checkOneSem(const char* name, SEM_ID sem) {
    if (semTake(sem, NO_WAIT) == 1) {
        semGive(sem);
        debugTrace(1, "semCheck():  %s==AVAILABLE\r\n", name);
    } else {
        debugTrace(1, "semCheck():  %s==LOCKED\r\n", name);
    }
}

[[noreturn]] void stopFirmware() {
    killDecisionEngine();
    debugTrace(1, "SELF DESTRUCT SEQUENCE INITIATED!\r\n");
    markInstrumentStopTime(1);
    velmondExit(0);
}

// Commands 0-159 with the words and arguments of the line; false for the
// words that answer as unknown.
bool runCommand(int index, const ConsoleWords& w, const char* cleaned, const char* received) {
    const int* a = w.args;
    switch (index) {
    case eInitDDS:
        initDDS();
        break;
    case eSetDDS: {
        float mhz = 0.0f;
        parseWordAndFloat(cleaned, &mhz);
        setDDSf(mhz);
        break;
    }
    case eSetTraceLevel:
        setTraceLevel(a[0]);
        break;
    case eShowParms:
        showParms();
        break;
    case eShowReadbacks:
        showReadbacks();
        break;
    case eRecoverFault:
        serverRecover();
        break;
    case eMaskAllFaults:
        maskAllActiveFaults();
        break;
    case eHelpTof:
        helpTof();
        break;
    case eRunStateReport:
        runStateReport();
        break;
    case eSetInternalFault:
        setInternalFault(a[0], a[1]);
        break;
    case ePrintKBTrace:
        printKBTrace();
        break;
    case eShowNetworkConnections:
        showNetworkConnections();
        break;
    case eTaskDelay:
        taskDelay(a[0] > 0 ? a[0] : 0);
        break;
    case eTaskList:
        taskList();
        break;
    case eShowRunTable:
        // Under the parameter lock, which comes before the run table's: the
        // listing reads the kept tables that the main task replaces under it.
        lockParms();
        showRunTableComplete();
        unlockParms();
        break;
    case eMisc:
        miscFunction(a[0]);
        break;
    case eZanborTickle:
        zanborTickle();
        break;
    case eBusSpeed:
        xsetMseBusSpeed(a[0]);
        break;
    case eServerPumpdown:
        serverPumpdown();
        break;
    case eSetDAC:
        setDAC(static_cast<uint32_t>(a[0]));
        break;
    case eZanborReadback:
        zanborReadback();
        break;
    case eMSEPoke: {
        unsigned address = 0, value = 0;
        parseHexFields(cleaned, &address, &value);
        MSEPoke(address, value);
        break;
    }
    case eMSEPeek:
        MSEPeek(static_cast<uint32_t>(a[0]));
        break;
    case eShowSemLog:
        showSemLog();
        break;
    case eLeakCal:
        leakCal();
        break;
    case eTofVersion:
        tofVersion();
        break;
    case eServerStart:
        serverStart();
        break;
    case eServerStop:
        serverStop();
        break;
    case eServerArm:
        serverArm();
        break;
    case eServerVent:
        serverVent();
        break;
    case eNewParms:
        newParms(a[0], a[1]);
        break;
    case eMarkData:
        markData();
        break;
    case eMaskMBFaults:
        debugTrace(1, "COMMAND DISABLED...FW VERSION 0.24+\r\n");
        break;
    case eClearMBFaults:
        clearMBFaults(g_dspQ);
        break;
    case eZeroMBFaults:
        zeroMBFaults(g_dspQ);
        break;
    case eDataAtomStats:
        dataAtomStats();
        break;
    case eDspQStatus:
        atomQStatus(g_dspQ, 1);
        break;
    case eRunQStatus:
        atomQStatus(g_runTableQ, 1);
        break;
    case eNetQStatus:
        atomQStatus(g_networkQ, 1);
        break;
    case eRunTableInfo:
        debugTrace(1, "runTable:  allocated-deallocated=%d\r\n", g_nodeCount);
        break;
    case eMaskFault:
        maskFaults(a[0], a[1]);
        break;
    case eZanborOn:
        zanborOn();
        break;
    case eZanborOff:
        zanborOff();
        break;
    case eGetReadbacks:
        getReadbacks(g_dspQ);
        break;
    case eInitDDS2:
        initDDS2();
        break;
    case eSharedMemory:
        sharedMemoryStatus();
        break;
    case eSemCheck:
        semCheck();
        break;
    case eVacStatus:
        displayVacuumStatus();
        break;
    case eKillDE:
        killDecisionEngine();
        break;
    case eStartDE:
        launchDecisionEngine();
        break;
    case eStopFW:
        stopFirmware();
    case eShowRevs:
        showRevisions();
        break;
    case ePlxPeek: {
        const uint32_t address = static_cast<uint32_t>(a[0]);
        debugTrace(1, "plxPeek(0x%x)=0x%x\r\n", address, plxPeek(address));
        break;
    }
    case ePlxPoke:
        debugTrace(1, "Poking(0x%x,0x%x) through plx interface\r\n", static_cast<unsigned>(a[0]),
                   static_cast<unsigned>(a[1]));
        plxPoke(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]));
        break;
    case eIBScan:
        iButtonScan();
        break;
    case eIBData:
        showIBData();
        break;
    case eIBTest:
        testIB(a[0]);
        break;
    case eSetHeater:
        if (a[0] == 0)
            setAPCIHeater(static_cast<float>(a[1]));
        else if (a[0] == 1)
            setDGasHeater(static_cast<float>(a[1]));
        else if (a[0] == 2)
            setQuadHeater(static_cast<float>(a[1]));
        break;
    case eResetHeaters:
        resetHeaterZones();
        break;
    case eTickleSystem:
        tickleSystemEngine(g_systemQ);
        break;
    case eLinkCheck:
        stopLinkCheck();
        taskDelay(kLinkCheckPauseTicks);
        linkCheck(a[0]);
        break;
    case eStopLinkCheck:
        stopLinkCheck();
        break;
    case eLinkLock:
    case eLinkUnlock:
        return false;
    case eSimSource:
        debugTrace(1, "This command is not supported on real hardware.\r\n");
        break;
    case eLens2RFTable:
        g_lens2RF_Table_ON = !g_lens2RF_Table_ON;
        debugTrace(1,
                   g_lens2RF_Table_ON ? "Using Lens2RF Table.[%d]\r\n"
                                      : "Not Using Lens2RF Table.[%d]\r\n",
                   g_lens2RF_Table_ON);
        break;
    case ePingDE:
        if (g_systemQ) {
            dispatchAtom(g_systemQ, makePingAtom());
            semGive(GlobalEventSem);
        }
        break;
    case eMetadata:
        g_metadata_ON = !g_metadata_ON;
        debugTrace(
            1, g_metadata_ON ? "Scripting MetaData.[%d]\r\n" : "Not Scripting MetaData.[%d]\r\n",
            g_metadata_ON);
        break;
    case eTrackData:
        if (a[0] == 0) {
            debugTrace(1, "DISABLING data dropout detector\r\n");
            g_trackDataForDropouts = 0;
            g_freezeNetworkInput = 0;
        } else {
            debugTrace(1, "ENABLING data dropout detector.  Threshold=%d\r\n", a[1]);
            g_dropoutThreshhold = a[1];
            g_trackDataForDropouts = 1;
        }
        break;
    case eMallocInfo:
        mallocInfo();
        break;
    case eMTrace:
        toggleMTrace();
        break;
    case eEnableAcq:
        toMainLoop(commandAtomOfType(eTypeResumeAcquisition));
        break;
    case eDisableAcq:
        toMainLoop(commandAtomOfType(eTypeSuspendAcquisition));
        break;
    case eReverse:
        g_reverseData = a[0];
        break;
    case eZanborTrace:
        zanborTrace();
        break;
    case eLockPoints:
        g_lockPoints = a[0];
        break;
    case eAcqSpeed:
        g_forceAcqSpeed = a[0];
        g_forcedAcqSpeed = a[1];
        g_forcedGainMode = a[2];
        break;
    case eLoadAtom:
        loadAtom(received);
        break;
    case eSaveAtom:
        saveAtom(received);
        break;
    case eResetDDSFreqQuadPolarity:
        resetDDSFreqQuadPolarity();
        break;
    case eAppiLamp:
        g_appiLamp_ON = !g_appiLamp_ON;
        if (g_appiLamp_ON) {
            debugTrace(1, "Turning ZIRI APPILamp On.\r\n");
            appiLampOn();
        } else {
            debugTrace(1, "Turning ZIRI APPILamp Off.\r\n");
            appiLampOff();
        }
        break;
    case eUsbOff:
        closeSerialPort2();
        break;
    case eDualGain:
        dualGain(cleaned);
        break;
    case eLockCal:
        g_lockCalEnable = a[0];
        g_lockCalSelect = a[1];
        g_lockSSSelect = a[2];
        break;
    case eNoTimeout:
        g_disableNetworkTimeout = a[0];
        break;
    case eTraceDualGain:
        g_traceDualGain = a[0];
        break;
    case eRecal:
        launchCalibration(g_dspQ, a[0]);
        break;
    case eCycleDualGain:
        g_cycleDualGainEnable = a[0];
        break;
    case eMSEStats:
        debugTrace(1, "mseAtoms(IN)=%0d  mseAtoms(Out)=%0d\r\n", g_mseAtomInCount,
                   g_mseAtomOutCount);
        break;
    case eEnableDualGainInterpolation:
        g_EnableDualGainInterpolation = a[0];
        break;
    case eSaturationThreshhold:
        g_saturationThreshhold = a[0];
        break;
    case eDelayFilterSelect:
        g_delayFilterSelect = a[0];
        break;
    case eFractionalDelaySelect:
        g_FractionalDelaySelect = a[0];
        break;
    case eForceFlavor:
        g_forceInstrumentFlavor = a[0];
        g_forceInstrumentFlavorValue = a[1];
        // The tunable instrument answers as the model the flavour names.
        pickTuneResponseModel(getInstrumentFlavor());
        break;
    case eSerdesLoopBackTest:
        toMainLoop(commandAtomOfType(eTypeSerdesLoopBackTest));
        break;
    case eEnableSerdesCheck:
        toMainLoop(commandAtomOfType(eTypeEnableSerdesCheck));
        break;
    case eDisableSerdesCheck:
        toMainLoop(commandAtomOfType(eTypeDisableSerdesCheck));
        break;
    case eDspAtom: {
        unsigned type = 0, unused = 0;
        parseHexFields(cleaned, &type, &unused);
        toMainLoop(commandAtomOfType(type));
        break;
    }
    case eLogSharedMemory:
        g_logSharedMemory = a[0];
        break;
    case eLockTransients:
        g_lockTransients = a[0];
        break;
    case eMLevel:
        g_zanborReadbackTraceLevel = a[0];
        break;
    case eHVMonitor:
        enableZanborReadbackEngine(a[0], a[1]);
        break;
    case eStopSimData:
        g_stopSimData = a[0];
        break;
    case eDisableZanborFaults:
        g_zanborFaultsEnabled = a[0] == 1 ? 0 : 1;
        break;
    case eTestBaseLineTracker:
        g_enableTrackerTest = a[0];
        break;
    case eDisableBaseLineTracker:
        g_baseLineTrackerEnabled = a[0] ? 0 : 1;
        break;
    case eResetGain:
        toDsp(makeAcquisitionGainControlAtom());
        break;
    case eWendleAutoRecover:
        toDsp(commandAtomOfType(eTypeWendleAutoRecover, static_cast<uint32_t>(a[0])));
        break;
    case eFastSwitchDelay:
        g_fastSwitchDelay = a[0];
        break;
    case eSetJitter:
        g_ionJittering = (g_ionJittering & ~(kJitterValueMask | kJitterEnableBit)) |
                         (static_cast<uint32_t>(a[0]) & kJitterValueMask) |
                         (a[1] ? kJitterEnableBit : 0u);
        g_updateIonJittering = a[2] ? kJitterFileUpdate : 1;
        break;
    case eEnableXRM:
        enableXRM(a[0]);
        break;
    case eDisableXRM:
        g_disableDesolvationAssembly = 0;
        disableXRM();
        debugTrace(1, "XRM Mods disabled.  Please reset instrument to complete process.\r\n");
        break;
    case eMemTraceEnable:
        g_memTraceEnabled = a[0];
        break;
    case eMemShow:
        memTrace();
        break;
    case eMemBlockShow:
        memTraceBlockUsage();
        break;
    case eLensData:
        toDsp(makeLensCorrectionDataReadAtom());
        break;
    case eLensCorrection:
        g_lensCorrectionEnabled = a[0];
        g_lensCorrectionForced = a[1];
        break;
    case eDualGainInterpolationMode:
        gOldInterpolation = a[0];
        debugTrace(1, "Dual gain interpolation mode=%d(0:old, 1:new, 2:new) with fix\r\n", a[0]);
        break;
    case eDspLog:
        toDsp(commandAtomOfType(eQQQDSPLog));
        break;
    case eFakeHVAC: {
        g_fakeHVAC = a[0];
        int n = 0;
        float first = g_fakeValueHVAC1, second = g_fakeValueHVAC2;
        parseIntAndTwoFloats(cleaned, &n, &first, &second);
        g_fakeValueHVAC1 = first;
        g_fakeValueHVAC2 = second;
        debugTrace(1, "fakeHVAC:  en=%d  hvac1=%f  hvac2=%f\r\n", g_fakeHVAC,
                   static_cast<double>(first), static_cast<double>(second));
        break;
    }
    case eNewIMSParms:
        g_XRMFrames = a[2];
        newParms(a[0], a[1]);
        break;
    case ePrintParmInfo:
        printParmInfo(a[0]);
        break;
    case eRepeatExperiment:
        gRepeatExperiments = a[0];
        break;
    case eIfPoke:
        ifPoke(received, w.word);
        break;
    case eDisableFunnelStep:
        g_disableFunnelStep = a[0];
        break;
    case eZanborSendEngine:
        enableZanborSendEngine(a[0], a[1]);
        break;
    case eSlicerVer:
        debugTrace(1, "Getting slicer version.\r\n");
        slicerVersion();
        break;
    case eSlicerHome:
        slicerHome();
        break;
    case eSlicerMoveToPos:
        slicerMoveToIndex(a[0]);
        break;
    case eSlicerGetPos:
        debugTrace(1, "Getting slicer position.\r\n");
        slicerQueryPosition();
        break;
    case eSlicerGetFaults:
        slicerQueryFaults();
        break;
    case eUsbSlicerSerialOff:
        closeSlicerSerialPort();
        break;
    case eInitSlicer:
        initSlicer();
        break;
    case eSlicerRunTimes:
        slicerRunTimesAtom(a[0]);
        break;
    case eSlicerForceSend:
        g_slicerOK = 1;
        break;
    case eEnableRingRemover:
        g_removeRing = a[0];
        break;
    case eZanborModeOverride:
        gZanborModeOverride = a[0];
        break;
    case eExpandAllAtoms:
        gUnpackAllDataAtoms = a[0];
        break;
    case eTraceDataFlow:
        gTraceLevelDataFlow = a[0];
        break;
    case eParmSettling:
        g_ParmSettling = a[0];
        break;
    case eIfBurn:
        ifBurn(received);
        break;
    case eIfKill:
        killIFThread();
        break;
    default:
        break; // the commands that do nothing, and the three returned codes
    }
    return true;
}

} // namespace

namespace {

// The copies of one command line, wiped when the command is done: a line may
// carry the special mode's access code, which no buffer keeps.
struct ParsedLine {
    char received[kReceivedCopyChars + 1];
    char cleaned[kLineBufferChars];
    ConsoleWords words;
    explicit ParsedLine(const char* line) {
        std::snprintf(received, sizeof received, "%s", line ? line : "");
        std::snprintf(cleaned, sizeof cleaned, "%s", line ? line : "");
        backdoorClean(cleaned);
        words = parseConsoleWords(cleaned);
    }
    ~ParsedLine() {
        explicit_bzero(received, sizeof received);
        explicit_bzero(cleaned, sizeof cleaned);
        explicit_bzero(&words, sizeof words);
    }
    ParsedLine(const ParsedLine&) = delete;
    ParsedLine& operator=(const ParsedLine&) = delete;
};

} // namespace

int backdoorParse(const char* line) {
    ParsedLine parsed(line);
    const char* received = parsed.received;
    const char* cleaned = parsed.cleaned;
    const ConsoleWords& words = parsed.words;
    const int index = words.fields > 0 ? backdoorCommand(words.word) : kCommandCount;
    if (index == kCommandCount && words.fields > 0 &&
        std::strcmp(words.word, kTuneResponseWord) == 0) {
        tuneResponseReport();
        return kTuneResponseCommand;
    }
    if (index == kCommandCount)
        if (const int service = runServiceWord(words, cleaned); service >= 0)
            return service;
    if (index == kCommandCount) {
        if (words.fields > 0)
            unknownWord(cleaned);
        return -1;
    }
    if (!runCommand(index, words, cleaned, received)) {
        unknownWord(cleaned);
        return -1;
    }
    return index;
}

void backdoorScript(const char* line) {
    char cleaned[kLineBufferChars];
    std::snprintf(cleaned, sizeof cleaned, "%s", line ? line : "");
    backdoorClean(cleaned);
    const std::string name = scriptNameOf(cleaned);
    if (name.empty()) {
        debugTrace(1, "Cant parse script file from %s.  Usage: < scriptFileName\r\n", cleaned);
        return;
    }
    std::string path;
    if (!consoleFile("backdoorScript", name.c_str(), &path))
        return;
    debugTrace(1, "backdoorScript:  Reading from %s\r\n", path.c_str());
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) {
        debugTrace(1, "backdoorScript:  Can't open %s for reading.\r\n", path.c_str());
        return;
    }
    char request[kScriptLineChars + 1];
    while (std::fgets(request, sizeof request, file)) {
        request[std::strcspn(request, "\r\n")] = '\0';
        debugTrace(1, "backdoorScript: request %s.\r\n", consoleLineShown(request).c_str());
        backdoorParse(request); // bye, tracede and "<" only return their codes here
    }
    explicit_bzero(request, sizeof request);
    std::fclose(file);
    debugTrace(1, "backdoorScript:  done.\r\n");
}

void listCommands() {
    for (int i = 0; i < kCommandCount; ++i)
        debugTrace(1, "backdoor(%d)=%s\r\n", i, cmd[i]);
}

void semCheck() {
    checkOneSem("socketSem", socketSem);
    checkOneSem("g_dspSem", g_dspSem);
    checkOneSem("g_busAccessSem", g_busAccessSem);
}

void miscFunction(int) {}
