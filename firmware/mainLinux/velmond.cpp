// Start-up and main loop of the firmware server. The first thread refuses a
// second server, starts the main task and the decision engine, then waits for
// a stop signal. The main task brings the subsystems up in a fixed order and
// then serves the four queues, one atom per wake-up of GlobalEventSem.
#include "velmond.h"
#include "apg.h"
#include "appi.h"
#include "baseLineTracker.h"
#include "ionFunnel.h"
#include "slicer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/shm.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "apg.h"
#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "backdoor.h"
#include "clientDispatch.h"
#include "dataPool.h"
#include "deHelper.h"
#include "dspDispatch.h"
#include "mainboards.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "plxLink.h"
#include "registers.h"
#include "runTable.h"
#include "settings.h"
#include "sideFiles.h"
#include "stageMarks.h"
#include "systemEngine.h"
#include "trace.h"
#include "zanbor.h"

namespace {

// The version texts of the program file, one object so that their order in
// the file is fixed. A line end, the version text and only zero bytes before
// the start banner: the first line that "grep -a '***QVelmond v'" prints on
// the program begins with the version (the update tool reads it there). The
// decision engine's mark follows the banner's line.
struct VersionTexts {
    char versionLine[8];
    char gap[2];
    char banner[56];
    char mark[20];
};
[[gnu::used]] constexpr VersionTexts kVersionTexts = {
    "\n14.570",
    {0, 0},
    "***QVelmond v(%s) %s Initialization Sequence*****\n\r",
    "***QVelmond v14.570"};
static_assert(std::string_view(kVersionTexts.versionLine + 1) == kFirmwareVersion);
static_assert(std::string_view(kVersionTexts.mark) == std::string_view("***QVelmond v14.570"));

} // namespace

const char* const g_versionMark = kVersionTexts.mark;

SEM_ID tofInitSem = -1;
SEM_ID systemLockSem = -1;
SEM_ID g_zanborOnOffSem = -1;
SEM_ID g_zanborUpdateSem = -1;
SEM_ID GlobalIonFunnelEventSem = -1;
int g_runState = 1;
int g_lastRunState = 1;
int g_stampData = 1;
int g_peakFind = 0;
int g_totalDataAtoms = 0;
int g_lastDataAtomIndex = -1;
char uts[65] = "";

namespace {

constexpr int kSleepTicks = 60'000;

// The main task is the only reader of the board's replies. Client and run-table
// atoms push DSP sets, and system-engine atoms are forwarded to the board;
// taken while the board's ring is deep, they could fill it and block the main
// task in the push. The board, whose replies and containers nobody reads then,
// keeps every pool buffer and stops taking atoms, and nothing moves again.
// Above this depth the main task serves the replies only; the other atoms wait
// on their queues (clients on their sockets too).
constexpr int kDspBacklogMark = kAtomRingSlots / 2;
constexpr int kHeldBackRetryTicks = 2;

bool dspBacklogged(atomQStruct* dspQ) {
    return pushDepth(dspQ) >= kDspBacklogMark;
}

// System-engine atoms that the main task forwards to the board (see velmondPass).
bool goesToBoard(uint32_t systemAtomType) {
    return systemAtomType != ePing && systemAtomType != eTypeParameterResponse &&
           systemAtomType != eTypeParameter && systemAtomType != replyType(eSystemEngineSuspend) &&
           systemAtomType != replyType(eSystemEngineResume);
}

// What a pass may serve now, queue by queue, and whether atoms wait that only
// the board's ring holds back.
struct Servable {
    bool system, client, dsp, runTable;
    bool heldBack;
};

Servable servable(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* runTableQ,
                  atomQStruct* systemQ) {
    const bool deep = dspBacklogged(dspQ);
    Servable s{};
    const uint32_t* system = atomPeek(systemQ);
    const bool systemHeld = system && deep && goesToBoard(system[CAtom::ulType]);
    s.system = system && !systemHeld;
    const bool client = !baseLineTrackerActive() && dataAvail(networkQ);
    s.client = client && !deep;
    s.dsp = dataAvail(dspQ) != 0;
    const bool runTable = dataAvail(runTableQ) != 0;
    s.runTable = runTable && !deep;
    s.heldBack = systemHeld || (client && deep) || (runTable && deep);
    return s;
}

// Set by the main task when start-up stopped; read by the first thread.
volatile int g_startupFailed = 0;

void printSecondCopyNotice() {
    std::printf("%s\n", "\n\n!!!ZIRI Firmware already running!!!!\r\n");
    std::printf("%s\n", "PLEASE NOTE:\r");
    std::printf("%s\n", "  As of version 0.24 ZIRI firmware launches automatically.");
    std::printf("%s\n",
                "  Commands 'maskmbfaults','clearmbfaults','zanboron' SHOULD NO LONGER BE USED.\r");
    std::printf("%s\n", "  Telnet shells are no longer required.\r");
    std::printf("  Current firmware version is %s.\r\n\n", kFirmwareVersion);
    std::printf("\n");
    std::fflush(stdout);
}

// Descriptors 0-2 are kept open (on /dev/null when the server was started
// without them), so that no socket ever gets a number the slots treat as free;
// any other descriptor the server inherited is made close-on-exec, so that the
// decision engine receives nothing but its standard descriptors.
void prepareDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0)
            continue;
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own)
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    closedir(dir);
}

void stopStartup(const std::string& roughVacuumFile) {
    // As the console's "serverstop" does; the main loop never runs to take it.
    dispatchAtom(g_networkQ, makeCommandAtom(kCommandStop));
    semGive(GlobalEventSem);
    debugTrace(0, "Velmond():  Start-up stopped: the rough vacuum table %s cannot be read.\r\n",
               roughVacuumFile.c_str());
    g_startupFailed = 1;
    semGive(tofInitSem);
}

void mainLoop(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* runTableQ,
              atomQStruct* systemQ) {
    float lastClientParmTime = 0.0f; // run time of the last immediate client parameter atom
    for (;;)
        velmondStep(networkQ, dspQ, runTableQ, systemQ, &lastClientParmTime);
}

} // namespace

int velmondWaitTicks(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* runTableQ,
                     atomQStruct* systemQ) {
    const Servable s = servable(networkQ, dspQ, runTableQ, systemQ);
    if (s.system || s.client || s.dsp || s.runTable)
        return NO_WAIT;
    // Held back behind a deep board ring: looked at again soon, since the
    // board's taking of atoms gives no wake-up.
    return s.heldBack ? kHeldBackRetryTicks : WAIT_FOREVER;
}

namespace {

atomQStruct* servePass(const Servable& s, atomQStruct* networkQ, atomQStruct* dspQ,
                       atomQStruct* runTableQ, atomQStruct* systemQ, float* lastClientParmTime);

} // namespace

atomQStruct* velmondStep(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* runTableQ,
                         atomQStruct* systemQ, float* lastClientParmTime) {
    // A pass that serves nothing (atoms held back) still takes a give, so the
    // count may be below the atoms waiting: the wait depends on the queues.
    const Servable s = servable(networkQ, dspQ, runTableQ, systemQ);
    if (s.system || s.client || s.dsp || s.runTable) {
        // What waits stays servable until this task pops it (it is the only
        // one that pops): the pass serves what was just looked at.
        STAGE_MARK(21);
        semTake(GlobalEventSem, NO_WAIT);
        return servePass(s, networkQ, dspQ, runTableQ, systemQ, lastClientParmTime);
    }
    STAGE_MARK(s.heldBack ? 28 : 29);
    semTake(GlobalEventSem, s.heldBack ? kHeldBackRetryTicks : WAIT_FOREVER);
    STAGE_MARK(20);
    return velmondPass(networkQ, dspQ, runTableQ, systemQ, lastClientParmTime);
}

atomQStruct* velmondPass(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* runTableQ,
                         atomQStruct* systemQ, float* lastClientParmTime) {
    return servePass(servable(networkQ, dspQ, runTableQ, systemQ), networkQ, dspQ, runTableQ,
                     systemQ, lastClientParmTime);
}

namespace {

atomQStruct* servePass(const Servable& s, atomQStruct* networkQ, atomQStruct* dspQ,
                       atomQStruct* runTableQ, atomQStruct* systemQ, float* lastClientParmTime) {
    if (s.system) {
        uint32_t* atom = atomPop(systemQ);
        if (!atom)
            return systemQ;
        const uint32_t type = atom[CAtom::ulType];
        STAGE_MARK(type == ePing                                              ? 51
                   : type == eTypeParameterResponse || type == eTypeParameter ? 52
                                                                              : 50);
        if (type == ePing) {
            debugTrace(1, "Velmond():  Pinging local clients\r\n");
            networkOutputDaemon(atom);
        } else if (type == eTypeParameterResponse || type == eTypeParameter) {
            networkOutputDaemon(atom);
        } else if (type == replyType(eSystemEngineSuspend)) {
            informBaseLineTrackerThatSystemEngineSuspended();
            bFree(atom);
        } else if (type == replyType(eSystemEngineResume)) {
            bFree(atom);
        } else {
            debugTrace(2, "Velmond():  System engine atom forwarded to DSP\r\n");
            dspQAtomPush(dspQ, atom);
        }
        return systemQ;
    }
    if (baseLineTrackerActive()) {
        // Client atoms wait on their queue while a recovery runs.
        debugTrace(1, "Velmond():  baseLineTracker() active!  Network input blocked.\r\n");
        if (uint32_t* recovery = getBaseLineTrackerRecoverySequenceAtom()) {
            debugTrace(1, "Velmond():  Implementing baseLineTracker() recovery sequence atom.\r\n");
            dispatchBaseLineTrackerAtom(dspQ, recovery);
        }
    } else if (s.client) {
        // The pass's lines go to the log together once the atom is served
        // (a parameter atom's dozen, each a write, came before its response).
        const TraceHold hold;
        STAGE_MARK(22);
        debugTrace(1, "Velmond():  incoming network atom.\r\n");
        STAGE_MARK(23);
        dispatchNetworkAtom(networkQ, dspQ, systemQ, lastClientParmTime);
        debugTrace(1, "Velmond():  network atom dispatched.\r\n");
        return networkQ;
    }
    if (s.dsp) {
        STAGE_MARK(55);
        debugTrace(2, "Velmond():  incoming DSP atom\r\n");
        dispatchDSPAtom(networkQ, dspQ, systemQ);
        STAGE_MARK(56);
        debugTrace(2, "Velmond():  dsp atom dispatched.\r\n");
        return dspQ;
    }
    if (s.runTable) {
        STAGE_MARK(57);
        debugTrace(1, "Velmond():  incoming run table parm atom\r\n");
        dispatchRunTableAtom(runTableQ, dspQ, *lastClientParmTime);
        debugTrace(1, "Velmond():  runtable atom dispatched.\r\n");
        return runTableQ;
    }
    return nullptr;
}

} // namespace

void linuxInits() {
    std::signal(SIGPIPE, SIG_IGN);
}

int Velmond(TaskArgs) {
    // 1. Semaphores and run-state globals.
    initSemLog();
    g_runState = kRunStateNotReady;
    g_lastRunState = kRunStateNotReady;
    g_lastParmAtomArrival = 0.0;
    g_stampData = 1;
    g_peakFind = 0;
    g_totalDataAtoms = 0;
    GlobalEventSem = semCCreate(0, 0);
    noteSem(GlobalEventSem, "GlobalEventSem");
    systemLockSem = semCCreate(0, 0);
    g_zanborOnOffSem = semCCreate(0, 0);
    g_zanborUpdateSem = semCCreate(0, 0);
    GlobalIonFunnelEventSem = semCCreate(0, 1);

    // 2-3. Trace, the kernel's release, the broken-pipe signal.
    initTrace();
    utsname system{};
    if (uname(&system) == 0)
        std::snprintf(uts, sizeof uts, "%s", system.release);
    debugTrace(0, kVersionTexts.banner, kFirmwareVersion, uts);
    linuxInits();
    setTraceLevel(1);

    // 4-6. Queues, data pool, lamp engines.
    debugTrace(1, "initAtomQueues()\n\r");
    atomQStruct* networkQ = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
    atomQStruct* dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    atomQStruct* runTableQ = initAtomQueue(atomPush, atomPop, dataAvail, "RUNTABLE");
    atomQStruct* systemQ = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
    initDataAtomStorage();
    initAppi();
    startupPause(600);
    g_networkQ = networkQ;
    g_dspQ = dspQ;
    g_runTableQ = runTableQ;
    g_systemQ = systemQ;

    // 7-10. Run clock, run table, dynamic parameters, system engine.
    resetRunTime();
    debugTrace(1, "initRunTable()\n\r");
    initRunTable(runTableQ);
    dynamicParmsReadFile(controllerFile("dynamicParms.txt").c_str());
    initSystem(systemQ);

    // 11-13. Board link, APG lines, high-voltage board.
    debugTrace(1, "initPlx()\n\r");
    startupPause(180);
    initPlx(dspQ);
    startupPause(120);
    debugTrace(1, "initApgBus()\n\r");
    initAPG();
    debugTrace(1, "initZanborEngine()\n\r");
    if (uint32_t* zanborInit = rInitZanbor())
        dspQAtomPush(dspQ, zanborInit);
    startupPause(600);

    // 14-18. Parameters, console, atom server, slicer, ion funnel.
    debugTrace(1, "initParameters()\n\r");
    initParameters(dspQ, networkQ);
    debugTrace(1, "initBackdoor()\r\n");
    initBackdoor();
    debugTrace(1, "initNetwork()\n\r");
    initNetwork(networkQ);
    initSlicer();
    debugTrace(1, "initIonFunnel()\n\r");
    initFunnelParameters();
    initIonFunnelProcess();

    // 19-20. Rough-vacuum table (start-up stops without it), ion jitter.
    const std::string roughVac = controllerFile("roughVac.txt");
    if (rampingReadFile(roughVac.c_str()) != 1) {
        stopStartup(roughVac);
        return 0;
    }
    keepRoughVacTable();
    if (ionJitteringReadFile(controllerFile("ionJitter.txt").c_str()) == 1)
        g_updateIonJittering = 1;
    debugTrace(0, "**********Velmond() Initialization Complete**********\n\r");

    // 22-25. Bus fault, the board's first atoms, registers, first parameters, DDS.
    clearMBFaults(dspQ);
    setTraceLevel(1);
    dspQAtomPush(dspQ, makePingAtom());
    dspQAtomPush(dspQ, makeProtocolAtom(kSrcSharedMemory));
    checkMSEDevices(dspQ);
    initRegisters(dspQ);
    firstParmAtom(dspQ);
    initDDS();
    setDDSf(g_dynamicParms[0]);
    setRevision(8, g_serialNumber);
    debugTrace(1, "Velmond():  QUAD Optimization %d\r\n", static_cast<int>(g_dynamicParms[1]));
    debugTrace(1, "Velmond():  ZIRI SN= %s\r\n", g_serialNumber);
    debugTrace(1, "Velmond():  ParameterSettlingTime(us) %d\r\n", g_ParmSettling);
    debugTrace(2, "Velmond():  LP=0 PP=1 Type= %d\r\n", g_LPorPP);

    // 26. Start-up complete.
    semGive(tofInitSem);
    mainLoop(networkQ, dspQ, runTableQ, systemQ);
    return 0;
}

void TOFInit() {
    initBaseLineTracker();
    initKey();
    initTasks();
    startupPause(60);
    tofInitSem = semCCreate(0, 0);
    noteSem(tofInitSem, "tofInitSem");
    taskSpawn("Velmond", 60, 0, 100000, Velmond);
    semTake(tofInitSem, WAIT_FOREVER);
    if (g_startupFailed) {
        std::printf("Velmond:  start-up stopped (rough vacuum table missing); exiting.\n");
        velmondExit(2);
    }
    startupPause(60);
    if (decisionEngineEnabled())
        launchDecisionEngine();
    startupPause(600);
}

void velmondExit(int status) {
    if (g_DEpid > 0)
        killDecisionEngine();
    writeHeldTraceLines(); // what a pass of the exiting task kept back
    std::fflush(stdout);
    // Tasks blocked on the removed objects wake with errors; what they would
    // print about it is no news once the server ends.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    const int segment = getSharedMemoryId();
    if (segment >= 0)
        shmctl(segment, IPC_RMID, nullptr); // gone once the process ends
    removeIpcObjects();
    _exit(status);
}

int velmondMain(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::printf("Usage: %s [--help] [option value]...\n%s", argv[0], settingsUsage().c_str());
        return 0;
    }
    std::string error;
    if (!parseSettings(argc, argv, &error)) {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], error.c_str(), settingsUsage().c_str());
        return 2;
    }
    prepareDescriptors();
    g_lastDataAtomIndex = -1;
    if (tofFirmwareIsRunning()) {
        printSecondCopyNotice();
        return 1;
    }
    // Every thread inherits the blocked stop signals; one watcher takes them,
    // also while start-up still runs.
    static sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    pthread_t watcher;
    pthread_create(
        &watcher, nullptr,
        [](void*) -> void* {
            int signal = 0;
            while (sigwait(&stops, &signal) != 0) {
            }
            std::printf("Velmond:  signal %d; stopping.\n", signal);
            velmondExit(0);
        },
        nullptr);
    // After the mask: the emulated board's thread must not take the stop signals.
    if (!selectAcquisitionBoard()) {
        std::fprintf(stderr, "%s: the acquisition board %s cannot be selected\n", argv[0],
                     boardBackendName().c_str());
        return 2;
    }
    TOFInit();
    for (;;)
        taskDelay(kSleepTicks);
}
