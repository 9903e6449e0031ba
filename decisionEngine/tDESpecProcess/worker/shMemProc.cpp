// The worker loop, the shared segment and the life of one lent container.
// The worker reads the next atom only after the container in hand has been
// released, so it never holds more than one pool buffer.
#include "worker/shMemProc.h"

#include <algorithm>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include "atom.h"
#include "dataContainer.h"
#include "decision/ddeState.h"
#include "runtime/deSettings.h"
#include "runtime/deTiming.h"
#include "runtime/deTrace.h"
#include "sharedMemoryAtoms.h"
#include "worker/ddeSetup.h"
#include "worker/deLink.h"
#include "worker/processDataAtom.h"

namespace {

constexpr const char* kWorkerVersion = "8.54";
constexpr char kBell = 7;
constexpr unsigned kConnectPauseSeconds = 1;

SharedSegment g_segment;

// Atoms that carry payload words: shorter ones are traced and ignored.
bool carries(const uint32_t* atom, uint32_t words, const char* name) {
    if (atom[CAtom::ulLen] >= words)
        return true;
    deTrace("WARNING: %s atom of %u words is too short; ignored.\r\n", name, atom[CAtom::ulLen]);
    return false;
}

int openLink() {
    deTrace("pipeTest[Protocol Version=%d.%d]\n", kDEProtocolMajor, kDEProtocolMinor);
    deTrace("local server:  data WILL NOT be put into network order.\r\n");
    enginePause(kConnectPauseSeconds);
    const int socket = openOutputSocket(kFirmwareAddress, g_deSettings.atomPort);
    if (socket < 0)
        return -1;
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    deTrace("Connection Established[%d].\r\n", socket);
    return socket;
}

int grantSharedMemory(const uint32_t* atom) {
    deTrace("Incoming atom: eGrantSharedMemory\r\n");
    if (!carries(atom, kGrantSharedMemoryWords, "eGrantSharedMemory"))
        return kKeepGoing;
    const auto key = static_cast<key_t>(atomPayload(atom)[kGrantKeyWord]);
    const uint32_t size = atomPayload(atom)[kGrantSizeWord];
    deTrace("Server grants shared memory access (key=0x%x/size=%d)\r\n", static_cast<unsigned>(key),
            static_cast<int>(size));
    // The firmware grants anew at every local client's request: the same
    // segment stays mapped once; another replaces it.
    if (g_segment.base && g_segment.key == key && g_segment.size == size)
        return kKeepGoing;
    detachSharedSegment();
    void* base = accessSharedMemory(key, size);
    if (!base)
        return kStopWorker;
    g_segment = {base, key, size};
    return kKeepGoing;
}

// The container at `offset`, or nullptr when it does not lie, aligned, with
// at least its head words and its whole length, inside the segment.
const uint32_t* containerAt(uint32_t offset) {
    const uint64_t size = g_segment.size;
    const uint64_t head = static_cast<uint64_t>(kContainerHeadWords) * 4;
    if (offset % 4 != 0 || offset + head > size)
        return nullptr;
    const auto* container = reinterpret_cast<const uint32_t*>(
        static_cast<const unsigned char*>(g_segment.base) + offset);
    const uint64_t length = container[CAtom::ulLen];
    if (length < static_cast<uint64_t>(kContainerHeadWords) || offset + length * 4 > size)
        return nullptr;
    return container;
}

void sharedDataContainer(const uint32_t* atom, int socket) {
    clearTimes();
    markTime("begin eSharedDataContainer");
    if (tracingSpectra()) {
        std::putchar(kBell);
        std::fflush(stdout);
        deTrace("Incoming atom: eSharedDataContainer\r\n");
    }
    if (!carries(atom, kSharedDataContainerWords, "eSharedDataContainer"))
        return;
    if (!g_segment.base) {
        deTrace("Can't access shared data atom!\r\n");
    } else {
        const uint32_t offset = atomPayload(atom)[kSharedOffsetWord];
        if (const uint32_t* container = containerAt(offset)) {
            markTime("begin processDataAtom");
            processDataAtom(container, socket);
            markTime("end processDataAtom");
        } else {
            deTrace("ERROR: shared data container at offset %u does not lie in the granted "
                    "segment of %u bytes; released unread.\r\n",
                    offset, g_segment.size);
        }
        AtomPtr release = makeReleaseSharedDataAtom(offset);
        markTime("end makeReleaseSharedDataAtom");
        sendAtom(socket, release.get());
        markTime("end sendAtom");
        release.reset();
        markTime("free outgoingAtom");
    }
    markTime("end eSharedDataContainer");
    printTimes();
}

void answerPing(const uint32_t* atom, int socket) {
    std::printf("ePing.\r\n");
    std::printf("Ping atom received.  Sending reply.\r\n");
    std::fflush(stdout);
    AtomPtr reply = allocateAtom(atom);
    std::copy(atom, atom + atom[CAtom::ulLen], reply.get());
    reply[CAtom::ulType] |= kReplyBit;
    sendAtom(socket, reply.get());
}

void endWorker(int socket) {
    freeDecisionTables();
    detachSharedSegment();
    shutdown(socket, SHUT_RDWR);
    close(socket);
    deTrace("DE terminated.\n");
    closeLogFiles();
    closeTimes();
}

} // namespace

const SharedSegment& sharedSegment() {
    return g_segment;
}

void detachSharedSegment() {
    if (g_segment.base)
        shmdt(g_segment.base);
    g_segment = {};
}

int dispatchAtom(const uint32_t* atom, int socket) {
    const uint32_t type = atom[CAtom::ulType];
    switch (type) {
    case eDDECtrl:
        deTrace("Incoming atom: eDDECtrl\r\n");
        CtrlDDE(atom);
        break;
    case eDDESetup:
        deTrace("Incoming atom: eDDESetup\r\n");
        SetupDDE(atom);
        break;
    case eGrantSharedMemory:
        return grantSharedMemory(atom);
    case eSharedDataContainer:
        sharedDataContainer(atom, socket);
        break;
    case eDDECycle:
        DDECycleAnswer();
        break;
    case ePing:
        answerPing(atom, socket);
        break;
    case eDataContainer:
        deTrace("Incoming atom: eDataContainer\r\n");
        break;
    case eTypeParameter:
    case eTypeParameterResponse:
        deTrace("Incoming atom: eTypeParameter\r\n");
        break;
    default:
        deTrace("Incoming atom: Incoming atom type 0x%x\r\n", type);
        break;
    }
    return kKeepGoing;
}

int shMemProc(int level) {
    g_segment = {};
    resetDecisionState();
    resetRunTime();
    setDebugLevel(level);
    initTime(g_deSettings.timingDir);
    openLogFiles(engineFolder().c_str());
    deTrace("shMemProc() version %s\n", kWorkerVersion);

    const int socket = openLink();
    if (socket < 0) {
        deTrace("DE terminated.\n");
        closeLogFiles();
        closeTimes();
        return 0;
    }
    allocateDecisionTables();
    deTrace("Sending protocol atom.\r\n");
    sendAtom(socket, makeProtocolAtom().get());
    deTrace("Sending request shared memory atom.\r\n");
    sendAtom(socket, makeRequestSharedMemAtom().get());

    while (g_DDE_STATUS != DDE_EXIT) {
        AtomPtr atom = getAtom(socket);
        if (!atom) {
            deTrace("ERROR: Unexpected loss of communication with Core FW\n");
            break;
        }
        if (dispatchAtom(atom.get(), socket) == kStopWorker)
            break;
    }
    endWorker(socket);
    return 0;
}
