// Atom server on the atom port. Wire rules: a client at 127.0.0.1 exchanges
// words in host order, every other peer in network order; a client atom is
// 25 to 2,296,940 words; a connection that breaks either rule is closed.
// The send watchdog works on each client's own clock: a socket that takes no
// byte for five seconds while its backlog waits is cut, whatever the others do.
#include "atomServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "backdoor.h"
#include "clientAtoms.h"
#include "consoleLine.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "osMap.h"
#include "parmAtomTrace.h"
#include "parmEngine.h"
#include "settings.h"
#include "stageMarks.h"
#include "systemEngine.h"
#include "tcpListener.h"
#include "trace.h"

networkConnection g_networkPorts[kMaxNetworkConnections];
int g_networkAtomCount = 0;
int g_totalConnects = 0;
int g_disableNetworkTimeout = 0;
int g_freezeNetworkInput = 0;
socketSendInfo g_socketSendInfo = {0, 0.0};
SEM_ID socketSem = -1;

namespace {

constexpr size_t kHeaderBytes = kAtomHeaderWords * 4;
constexpr size_t kHugePageBytes = size_t{2} << 20;

uint32_t* g_networkOrderBuffer = nullptr; // kNetworkOrderBufferBytes, in g_networkOrderBlock
void* g_networkOrderBlock = nullptr;      // bMalloc'd, a huge page's size longer
uint32_t* g_sharedDataAtom = nullptr;     // the one offset atom (type 106)
int g_listenSocket = -1;                  // made by initNetwork, else by the acceptor's retries
int g_loopbackListenSocket = -1;          // 127.0.0.1 beside a bind address that leaves it out
std::atomic<int> g_heldPort = 0;          // port of g_listenSocket; 0 before it listens

// One atom, or the rest of one, that a client's socket has not taken yet: a
// copy in a block of its own (bMalloc), the bytes behind this record.
struct PendingAtom {
    PendingAtom* next;
    size_t atomBytes; // the whole atom's
    size_t copied;    // its last bytes, copied behind this record
    size_t taken;     // of the copied ones, taken by the socket
    double handedAt;  // server time the sender handed the atom over
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    size_t sentOfAtom() const { return atomBytes - copied + taken; }
};

// What waits for one client's socket, oldest first. Slot i's backlog belongs
// to g_networkPorts[i] while that slot is in use.
struct SendBacklog {
    int socket = 0;
    PendingAtom* head = nullptr;
    PendingAtom* tail = nullptr;
    size_t bytes = 0;        // not yet taken, over all pending atoms
    double progressAt = 0.0; // server time the socket last took a byte, or the backlog began
    bool cut = false;        // shut down: the connection takes nothing more
};

// Guards g_backlogs; taken after socketSem (the sender, openConnection and
// closeConnection hold it first), never while the data pool's dSem is held.
std::mutex g_backlogLock;
std::condition_variable g_backlogRoom; // a backlog shrank or its client was cut
SendBacklog g_backlogs[kMaxNetworkConnections];
int g_writerWake = -1; // eventfd: a backlog has begun, the writer looks again

void clearSlot(networkConnection& c) {
    c.socketId = 0;
    c.ipAddressString = nullptr;
    c.clientTag = kTagNoAtomYet;
    c.clientIsLocal = 0;
    c.clientIsShared = 0;
    c.dataAtomsDisabled = 0;
    c.shutDown = 0;
    c.connection = 0;
    c.sharedRequested = 0;
}

// Slot of a socket, or -1. Readers call it for their own socket, whose slot
// only they free, so the answer holds without socketSem.
int findSlot(int socket) {
    for (int i = 0; i < kMaxNetworkConnections; ++i)
        if (socket > 0 && g_networkPorts[i].socketId == socket)
            return i;
    return -1;
}

int slotsInUseLocked() {
    int used = 0;
    for (const networkConnection& c : g_networkPorts)
        used += c.socketId != 0 ? 1 : 0;
    return used;
}

// `connection` 0: an atom of no connection, kept whoever closes.
void handToMainTask(atomQStruct* queue, uint32_t* atom, int connection = 0) {
    dispatchAtomFrom(queue, atom, connection);
    semGive(GlobalEventSem);
}

// ---------------------------------------------------------------- acceptor

// True when the bind address leaves 127.0.0.1 unserved: the decision engine
// (and the check for a second server) connect there.
bool loopbackListenerNeeded(const std::string& bind) {
    in_addr a{};
    return inet_pton(AF_INET, bind.c_str(), &a) == 1 && a.s_addr != htonl(INADDR_ANY) &&
           a.s_addr != htonl(INADDR_LOOPBACK);
}

// A listening socket on `address` at `port` (0: one the kernel chooses), with
// 2,000,000-byte buffers and address reuse, that never blocks an accept the
// acceptor has polled for; -1 with the failing step in *step.
int openAtomListener(const std::string& address, int port, const char** step) {
    TcpListenerSetup setup;
    setup.address = address;
    setup.port = port;
    setup.backlog = kListenBacklog;
    setup.bufferBytes = kSocketBufferBytes;
    const int s = openTcpListener(setup, step);
    if (s >= 0)
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

// The listening socket on the atom bind address and, when that is another
// than every address or loopback, its companion on 127.0.0.1 at the same
// port (in *loopback, else -1); the port held is published.
int makeListenSocket(int port, int* loopback) {
    *loopback = -1;
    const char* step = nullptr;
    const int s = openAtomListener(atomBindAddress(), port, &step);
    if (s < 0) {
        std::printf("%s: %s\n", step, std::strerror(errno));
        return -1;
    }
    g_heldPort = tcpListenerPort(s);
    if (loopbackListenerNeeded(atomBindAddress())) {
        *loopback = openAtomListener(kLocalPeerAddress, g_heldPort, &step);
        if (*loopback < 0)
            debugTrace(1,
                       "makeListenSocket():  no listener at %s:%d (%s: %s): the decision engine "
                       "cannot connect.\r\n",
                       kLocalPeerAddress, static_cast<int>(g_heldPort), step, std::strerror(errno));
    }
    if (!publishTcpPort("atom", g_heldPort, atomPortFile()))
        debugTrace(1, "makeListenSocket():  could not write %s.\r\n", atomPortFile().c_str());
    return s;
}

// The peers the atom server serves: those of the allow-list, and the
// controller itself (the decision engine) always.
bool atomPeerAllowed(const char* peer) {
    return std::strcmp(peer, kLocalPeerAddress) == 0 || consolePeerAllowed(atomAllowList(), peer);
}

// One accepted connection on either listener and its peer address, or -1.
int inputConnect(int port, char* peer, size_t peerBytes) {
    if (g_listenSocket < 0)
        g_listenSocket = makeListenSocket(port, &g_loopbackListenSocket);
    if (g_listenSocket < 0)
        return -1;
    debugTrace(1, "inputConnect():  ACCEPTING CONNECTIONS\r\n");
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int s = -1;
    bool failed = false;
    while (s < 0 && !failed && !taskStopRequested()) {
        pollfd watch[2] = {{g_listenSocket, POLLIN, 0}, {g_loopbackListenSocket, POLLIN, 0}};
        const nfds_t count = g_loopbackListenSocket >= 0 ? 2 : 1;
        if (poll(watch, count, -1) < 0) {
            failed = errno != EINTR;
            continue;
        }
        for (nfds_t i = 0; i < count && s < 0 && !failed; ++i) {
            if (!watch[i].revents)
                continue;
            length = sizeof address;
            s = accept4(watch[i].fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
            // A peer gone before it was taken, or a signal, sends it back to poll.
            failed = s < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                     errno != ECONNABORTED;
        }
    }
    if (s < 0) {
        if (!taskStopRequested())
            std::printf("ACCEPT: %s\n", std::strerror(errno));
        return -1;
    }
    if (!inet_ntop(AF_INET, &address.sin_addr, peer, static_cast<socklen_t>(peerBytes)))
        std::snprintf(peer, peerBytes, "?");
    return s;
}

// Fills the first free slot; -1 when all ten are taken or no memory is left.
int openConnection(int socket, const char* peer, int connection) {
    semTake(socketSem, WAIT_FOREVER);
    int slot = -1;
    for (int i = 0; i < kMaxNetworkConnections && slot < 0; ++i)
        if (g_networkPorts[i].socketId == 0)
            slot = i;
    if (slot < 0) {
        semGive(socketSem);
        debugTrace(1, "openConnection():  Max network connections exceeded!.\r\n");
        return -1;
    }
    const size_t bytes = std::strlen(peer) + 1;
    char* address = static_cast<char*>(bMalloc(bytes));
    if (!address) {
        semGive(socketSem);
        debugTrace(1, "openConnection():  out of memory.\r\n");
        return -1;
    }
    std::memcpy(address, peer, bytes);
    networkConnection& c = g_networkPorts[slot];
    clearSlot(c);
    c.socketId = socket;
    c.ipAddressString = address;
    c.connection = connection;
    c.clientIsLocal = std::strcmp(peer, kLocalPeerAddress) == 0 ? 1 : 0;
    {
        std::lock_guard<std::mutex> hold(g_backlogLock);
        g_backlogs[slot] = SendBacklog{};
        g_backlogs[slot].socket = socket;
    }
    debugTrace(1, c.clientIsLocal ? "openConnection():  Client is LOCAL.\r\n"
                                  : "openConnection():  Client is REMOTE.\r\n");
    semGive(socketSem);
    return slot;
}

int networkInputDaemon(TaskArgs args);

int networkConnectDaemon(TaskArgs args) {
    atomQStruct* queue = reinterpret_cast<atomQStruct*>(args.a[0]);
    const int port = static_cast<int>(args.a[1]);
    while (!taskStopRequested()) {
        char peer[INET_ADDRSTRLEN + 1];
        const int s = inputConnect(port, peer, sizeof peer);
        if (s < 0 && taskStopRequested())
            break;
        if (s < 0) {
            debugTrace(1, "inputConnect() failed...  Retry in 5 sec\r\n");
            taskDelay(kAcceptRetryTicks);
            continue;
        }
        if (!atomPeerAllowed(peer)) {
            // Closed before it has a slot: it gets no protocol atom, and the
            // clients served see nothing of it.
            debugTrace(1, "networkConnectDaemon():  refused connection from %s.\r\n", peer);
            close(s);
            continue;
        }
        debugTrace(1, "networkConnectDaemon():  incoming connection [%s].\r\n", peer);
        runStateLEDInstrumentConnected();
        const int connection = g_totalConnects + 1;
        if (openConnection(s, peer, connection) < 0) {
            close(s);
            debugTrace(1, "networkConnectDaemon():  openConnection failed!\r\n");
            continue;
        }
        // The notice is queued before the reader runs: it goes ahead of the
        // client's atoms, and is dropped with them when the client goes at once.
        handToMainTask(queue, makeNetworkConnectAtom(s), connection);
        char name[32];
        std::snprintf(name, sizeof name, "netInProc%d", g_totalConnects++);
        if (!taskSpawn(name, 60, 0, 20000, networkInputDaemon, reinterpret_cast<long>(queue), s)) {
            debugTrace(1, "networkConnectDaemon():  no reader task for socket %d.\r\n", s);
            shutdown(s, SHUT_RDWR);
            closeConnection(queue, s);
            continue;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- reader

// A connected socket as its reader task reads it, for the connection's
// life: receives until `bytes` have come. With `patience` (seconds of server
// time, negative: none) a wait for the next bytes that lasts that long, or
// reaches `deadline`, gives up and says why in *stall. A receive takes what
// has come up to the size of its buffer, so that a parameter atom (its header
// and body) mostly comes in one call; what came beyond the bytes asked for
// waits there for the next receive. Larger pieces go straight to the caller.
class SocketBytes final : public ClientByteSource {
  public:
    explicit SocketBytes(int socket) : socket_(socket), buffer_(kBufferBytes) {}
    size_t receive(uint8_t* p, size_t bytes, double patience, double deadline,
                   Stall* stall) override;

  private:
    static constexpr size_t kBufferBytes = 16'384;
    // Up to `bytes` of what the buffer holds into `p`.
    size_t takeBuffered(uint8_t* p, size_t bytes);
    // One receive of what has come (flags: MSG_DONTWAIT or none), into the
    // buffer or, for `bytes` of its size or more, into `p`; its count as recv's.
    ssize_t receiveOnce(uint8_t* p, size_t bytes, int flags, size_t* taken);

    int socket_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0; // the buffered bytes not yet taken, [begin_, end_)
    size_t end_ = 0;
};

size_t SocketBytes::takeBuffered(uint8_t* p, size_t bytes) {
    const size_t n = std::min(bytes, end_ - begin_);
    std::memcpy(p, buffer_.data() + begin_, n);
    begin_ += n;
    if (begin_ == end_)
        begin_ = end_ = 0;
    return n;
}

ssize_t SocketBytes::receiveOnce(uint8_t* p, size_t bytes, int flags, size_t* taken) {
    *taken = 0;
    if (bytes >= buffer_.size()) {
        const ssize_t n = recv(socket_, p, bytes, flags);
        if (n > 0)
            *taken = static_cast<size_t>(n);
        return n;
    }
    const ssize_t n = recv(socket_, buffer_.data(), buffer_.size(), flags);
    if (n > 0) {
        end_ = static_cast<size_t>(n);
        *taken = takeBuffered(p, bytes);
    }
    return n;
}

size_t SocketBytes::receive(uint8_t* p, size_t bytes, double patience, double until, Stall* stall) {
    *stall = Stall::none;
    size_t done = takeBuffered(p, bytes);
    if (patience < 0.0) {
        // No patience: waits for as long as it takes (an atom's first bytes),
        // and takes what came with them in the same call.
        if (done > 0)
            return done;
        for (;;) {
            const ssize_t n = receiveOnce(p, bytes, 0, &done);
            if (n >= 0 || errno != EINTR)
                return done;
        }
    }
    // The next bytes are awaited for the patience, never past the atom's
    // deadline; an atom that keeps coming, too slowly, ends there too.
    double deadline = 0.0;
    const auto renewDeadline = [&] {
        const double now = linuxTime();
        deadline = until >= 0.0 ? std::min(now + patience, until) : now + patience;
        return until < 0.0 || now < until;
    };
    renewDeadline();
    while (done < bytes) {
        // What has come already is taken without a wait (the rest of an atom
        // mostly has); the patience applies to bytes still to come.
        size_t taken = 0;
        const ssize_t got = receiveOnce(p + done, bytes - done, MSG_DONTWAIT, &taken);
        if (got > 0) {
            done += taken;
            if (!renewDeadline() && done < bytes) {
                *stall = Stall::late;
                break;
            }
            continue;
        }
        if (got == 0)
            break;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        const double now = linuxTime();
        const double left = deadline - now;
        if (left <= 0.0) {
            *stall = until >= 0.0 && now >= until ? Stall::late : Stall::silent;
            break;
        }
        pollfd watch{socket_, POLLIN, 0};
        // Bytes (or the end) to take, an interruption, or the deadline to look at again.
        if (poll(&watch, 1, static_cast<int>(waitSeconds(left) * 1000.0) + 1) < 0 && errno != EINTR)
            break;
    }
    return done;
}

// A new atom block of `capacityBytes` behind a copy of the header; its
// length word stays the header's.
uint32_t* allocateAtomPart(const uint32_t* header, size_t capacityBytes) {
    uint32_t part[kAtomHeaderWords];
    std::memcpy(part, header, kHeaderBytes);
    part[CAtom::ulLen] = static_cast<uint32_t>(capacityBytes / 4);
    uint32_t* atom = allocateAtom(part);
    atom[CAtom::ulLen] = header[CAtom::ulLen];
    return atom;
}

// A read that gave up: the next bytes stopped coming for the patience, or
// the atom was not whole by its deadline.
void traceStall(int socket, ClientByteSource::Stall stall, size_t missing, size_t got, double begun,
                double deadline) {
    if (stall == ClientByteSource::Stall::late)
        debugTrace(1,
                   "networkInputDaemon(%0d):  atom not whole after %.1f sec.  Closing "
                   "connection.\r\n",
                   socket, deadline - begun);
    else
        debugTrace(1,
                   "networkInputDaemon(%0d):  atom stopped arriving for %.1f sec.  Closing "
                   "connection.\r\n",
                   socket, atomReadTimeout());
    debugTrace(1, " bytesLeft=%d nBytes=%d\r\n", static_cast<int>(missing), static_cast<int>(got));
}

// The server time by which an atom of `bytes` begun at `begun` must be whole.
double atomDeadline(double begun, size_t bytes) {
    return begun + atomReadTimeout() + static_cast<double>(bytes) / kMinClientAtomBytesPerSecond;
}

} // namespace

ClientRead readClientAtom(ClientByteSource& source, int socket, bool local, uint32_t** atomOut) {
    *atomOut = nullptr;
    const double patience = atomReadTimeout();
    uint32_t header[kAtomHeaderWords];
    uint8_t* headerBytes = reinterpret_cast<uint8_t*>(header);
    ClientByteSource::Stall stall = ClientByteSource::Stall::none;
    // The first bytes, however long they take, and the header's rest that came with them.
    size_t got = source.receive(headerBytes, kHeaderBytes, -1.0, -1.0, &stall);
    STAGE_MARK(10);
    // The atom's clock starts with its first byte.
    const double begun = linuxTime();
    double deadline = atomDeadline(begun, kHeaderBytes);
    if (got > 0 && got < kHeaderBytes)
        got += source.receive(headerBytes + got, kHeaderBytes - got, patience, deadline, &stall);
    if (got != kHeaderBytes) {
        if (stall != ClientByteSource::Stall::none)
            traceStall(socket, stall, kHeaderBytes - got, got, begun, deadline);
        debugTrace(1, "networkInputDaemon(%0d):  closing connection.\r\n", socket);
        return ClientRead::closed;
    }
    if (!local)
        convertWordsIn(kAtomHeaderWords, header);
    if (!checkAtomLength(header, kMaxClientAtomWords)) {
        debugTrace(1,
                   "networkInputDaemon(%0d):  bad atom header(l=0x%x).        Closing "
                   "connection.\r\n",
                   socket, header[CAtom::ulLen]);
        return ClientRead::closed;
    }
    // Memory follows the words that came, not the length a header announces:
    // a header alone never commits the longest atom.
    const uint32_t words = header[CAtom::ulLen];
    const size_t total = static_cast<size_t>(words) * 4;
    deadline = atomDeadline(begun, total);
    size_t capacity = std::min(total, kHeaderBytes + kFirstReadChunkBytes);
    uint32_t* atom = allocateAtomPart(header, capacity);
    size_t have = kHeaderBytes;
    while (have < total) {
        if (have == capacity) {
            capacity = std::min(total, capacity * 2);
            uint32_t* larger = allocateAtomPart(header, capacity);
            std::memcpy(larger, atom, have);
            bFree(atom);
            atom = larger;
        }
        const size_t wanted = capacity - have;
        const size_t n = source.receive(reinterpret_cast<uint8_t*>(atom) + have, wanted, patience,
                                        deadline, &stall);
        have += n;
        if (n == wanted)
            continue;
        if (stall != ClientByteSource::Stall::none) {
            traceStall(socket, stall, total - have, have - kHeaderBytes, begun, deadline);
        } else {
            debugTrace(1, "networkInputDaemon(%0d):  bad atom data read!\r\n", socket);
            debugTrace(1, " bytesLeft=%d nBytes=%d\r\n", static_cast<int>(total - have),
                       static_cast<int>(have - kHeaderBytes));
        }
        bFree(atom);
        return ClientRead::closed;
    }
    if (!local)
        convertWordsIn(static_cast<int>(words) - kAtomHeaderWords, atom + kAtomHeaderWords);
    atom[CAtom::ulSrc] = kSrcClient;
    updateClientTag(socket, wordToInt(atom[kClientTagWord]));

    uint64_t needed = 0;
    if (checkClientAtomFit(atom, &needed) != kClientAtomFits) {
        debugTrace(1,
                   "networkInputDaemon(%0d):  atom type 0x%x of %u words refused: its "
                   "layout needs %llu.\r\n",
                   socket, atom[CAtom::ulType], words, static_cast<unsigned long long>(needed));
        bFree(atom);
        return ClientRead::refused;
    }
    *atomOut = atom;
    return ClientRead::atom;
}

namespace {

int networkInputDaemon(TaskArgs args) {
    atomQStruct* queue = reinterpret_cast<atomQStruct*>(args.a[0]);
    const int socket = static_cast<int>(args.a[1]);
    const int slot = findSlot(socket);
    const bool local = slot >= 0 && g_networkPorts[slot].clientIsLocal;
    const int connection = slot >= 0 ? g_networkPorts[slot].connection : 0;
    SocketBytes bytes(socket);
    for (;;) {
        uint32_t* atom = nullptr;
        const ClientRead read = readClientAtom(bytes, socket, local, &atom);
        if (read == ClientRead::closed)
            break;
        if (read == ClientRead::refused)
            continue;
        if (slot >= 0 && g_networkPorts[slot].shutDown) {
            // Cut by the sender: what is still in the stream has nobody to answer.
            bFree(atom);
            continue;
        }
        switch (atom[CAtom::ulType]) {
        case eReleaseSharedDataContainer:
            debugTrace(2, "networkInputDaemon():  eReleaseSharedDataContainer(0x%x)\r\n",
                       atomPayload(atom)[kSharedOffsetWord]);
            deallocateSharedDataAtom(atomPayload(atom)[kSharedOffsetWord], getClientPort(socket));
            bFree(atom);
            break;
        case eDisableDataAtoms:
            disableDataAtoms(socket);
            bFree(atom);
            break;
        case eEnableDataAtoms:
            enableDataAtoms(socket);
            bFree(atom);
            break;
        case eRequestSharedMemory:
            // The grant goes to every client; only a local one that asked is lent containers.
            if (local && slot >= 0)
                g_networkPorts[slot].sharedRequested = 1;
            handToMainTask(queue, atom, connection);
            break;
        default:
            STAGE_MARK(atom[CAtom::ulType] == eTypeParameter ? 11 : 19);
            handToMainTask(queue, atom, connection);
            STAGE_MARK(12);
            break;
        }
    }
    closeConnection(queue, socket);
    return 0;
}

// ---------------------------------------------------------------- sender

// Sends what the socket takes at once, in blocks of at most kSendBlockBytes;
// the bytes taken, or -1 when the stream broke.
ssize_t sendNow(int socket, const uint8_t* p, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        const size_t block = std::min(bytes - done, kSendBlockBytes);
        const ssize_t n = send(socket, p + done, block, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return -1;
        }
    }
    return static_cast<ssize_t>(done);
}

void wakeWriter() {
    const uint64_t one = 1;
    if (write(g_writerWake, &one, sizeof one) < 0 && errno != EAGAIN)
        debugTrace(1, "networkOutputDaemon():  cannot wake the writer: %s\r\n",
                   std::strerror(errno));
}

// Under g_backlogLock.
void freeBacklogLocked(SendBacklog& b) {
    for (PendingAtom* p = b.head; p;) {
        PendingAtom* next = p->next;
        bFree(p);
        p = next;
    }
    b.head = b.tail = nullptr;
    b.bytes = 0;
}

// Under g_backlogLock: the connection takes nothing more. What waits for it
// is dropped; its socket is shut down and will close with a reset (what the
// peer has not read is lost anyway, and the kernel lets go of it at once).
// The reader wakes on the shut-down socket and closes the connection; the
// sender gives back its loans on its next send.
void cutLocked(int slot, bool timedOut, size_t wrote, size_t of) {
    SendBacklog& b = g_backlogs[slot];
    if (timedOut) {
        debugTrace(1, "socketTimeoutHandler():  Socket timeout.\r\n");
        debugTrace(1, "socketTimeoutHandler():  Terminating socket connection to client %d.\r\n",
                   slot);
    }
    debugTrace(1, "networkOutputDaemon(%0d):  error writing to socket. only wrote %d/%d bytes\r\n",
               b.socket, static_cast<int>(wrote), static_cast<int>(of));
    const linger reset{1, 0};
    setsockopt(b.socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(b.socket, SHUT_RDWR);
    g_networkPorts[slot].shutDown = 1;
    freeBacklogLocked(b);
    b.cut = true;
    g_backlogRoom.notify_all();
}

// Under g_backlogLock: the head atom's progress for the cut's trace.
void cutStalledLocked(int slot) {
    const PendingAtom* head = g_backlogs[slot].head;
    cutLocked(slot, true, head ? head->sentOfAtom() : 0, head ? head->atomBytes : 0);
}

// Under g_backlogLock: queues a copy of `bytes` (the last `bytes` of an atom
// of `atomBytes`) behind what waits.
void appendLocked(SendBacklog& b, const uint8_t* bytes, size_t count, size_t atomBytes,
                  double handedAt) {
    PendingAtom* p = static_cast<PendingAtom*>(bMalloc(sizeof(PendingAtom) + count));
    p->next = nullptr;
    p->atomBytes = atomBytes;
    p->copied = count;
    p->taken = 0;
    p->handedAt = handedAt;
    std::memcpy(p->bytes(), bytes, count);
    if (b.tail)
        b.tail->next = p;
    else
        b.head = p;
    b.tail = p;
    b.bytes += count;
}

// Under g_backlogLock: sends what the socket takes of the backlog. False
// when the stream broke (the connection is cut).
bool drainLocked(int slot, double now) {
    SendBacklog& b = g_backlogs[slot];
    while (PendingAtom* p = b.head) {
        const ssize_t n = sendNow(b.socket, p->bytes() + p->taken, p->copied - p->taken);
        if (n < 0) {
            cutLocked(slot, false, p->sentOfAtom(), p->atomBytes);
            return false;
        }
        if (n == 0)
            return true;
        b.progressAt = now;
        p->taken += static_cast<size_t>(n);
        b.bytes -= static_cast<size_t>(n);
        if (p->taken < p->copied)
            return true;
        const double took = now - p->handedAt;
        if (took > kBottleneckSeconds) {
            const char* address = g_networkPorts[slot].ipAddressString;
            debugTrace(1,
                       "networkOutputDaemon():  WARNING  bottleneck on connection %0d (%s):  "
                       "%.2lf sec/atom\r\n",
                       slot, address ? address : "", took);
        }
        b.head = p->next;
        if (!b.head)
            b.tail = nullptr;
        bFree(p);
    }
    return true;
}

// Hands one atom to a client (sender, under socketSem): straight to its
// socket while nothing waits for it, and what the socket does not take, or
// the whole atom behind what waits, into its backlog. A full backlog holds
// the sender until the writer has made room, at most the send time-out
// (without limit under "notimeout"). False when the connection is cut.
bool sendToClient(int slot, const uint32_t* words, size_t count) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
    const size_t total = count * 4;
    const double handedAt = linuxTime();
    g_socketSendInfo = socketSendInfo{slot, handedAt};
    const double deadline = handedAt + kSendTimeoutSeconds;
    std::unique_lock<std::mutex> hold(g_backlogLock);
    SendBacklog& b = g_backlogs[slot];
    for (;;) {
        if (b.cut)
            return false;
        if (!b.head) {
            const ssize_t n = sendNow(b.socket, bytes, total);
            if (n < 0) {
                cutLocked(slot, false, 0, total);
                return false;
            }
            const size_t sent = static_cast<size_t>(n);
            if (sent == total)
                return true;
            b.progressAt = linuxTime(); // the socket is full from here on
            appendLocked(b, bytes + sent, total - sent, total, handedAt);
            wakeWriter();
            return true;
        }
        // Room is counted behind the atom being sent, however long that one is.
        const size_t behind = b.bytes - (b.head->copied - b.head->taken);
        if (behind + total <= kSendBacklogBytes) {
            appendLocked(b, bytes, total, total, handedAt);
            return true;
        }
        if (traceLinesHeld()) {
            // The wait may last seconds: the lines go first, without the lock.
            hold.unlock();
            writeHeldTraceLines();
            hold.lock();
            continue;
        }
        if (g_disableNetworkTimeout) {
            g_backlogRoom.wait(hold);
            continue;
        }
        const double left = deadline - linuxTime();
        if (left <= 0.0) {
            cutStalledLocked(slot);
            return false;
        }
        g_backlogRoom.wait_for(hold, std::chrono::duration<double>(waitSeconds(left)));
    }
}

// The writer task "netOutDaemon": waits until a backlogged socket takes
// bytes or the earliest stall deadline comes, sends, and cuts every client
// whose socket has taken nothing for the send time-out.
int networkOutputWriter(TaskArgs) {
    while (!taskStopRequested()) {
        pollfd watch[kMaxNetworkConnections + 1];
        int slots[kMaxNetworkConnections];
        int watched = 0;
        double earliest = 0.0;
        {
            std::lock_guard<std::mutex> hold(g_backlogLock);
            for (int slot = 0; slot < kMaxNetworkConnections; ++slot) {
                const SendBacklog& b = g_backlogs[slot];
                if (!b.head || b.cut)
                    continue;
                const double due = b.progressAt + kSendTimeoutSeconds;
                earliest = watched == 0 ? due : std::min(earliest, due);
                watch[watched] = pollfd{b.socket, POLLOUT, 0};
                slots[watched++] = slot;
            }
        }
        watch[watched] = pollfd{g_writerWake, POLLIN, 0};
        int waitMs = -1;
        if (watched > 0 && !g_disableNetworkTimeout)
            waitMs =
                std::max(0, static_cast<int>(waitSeconds(earliest - linuxTime()) * 1000.0) + 1);
        if (poll(watch, static_cast<nfds_t>(watched + 1), waitMs) < 0 && errno != EINTR) {
            debugTrace(1, "networkOutputWriter():  poll failed: %s\r\n", std::strerror(errno));
            taskDelay(1);
        }
        if (watch[watched].revents & POLLIN) {
            uint64_t count = 0;
            if (read(g_writerWake, &count, sizeof count) < 0 && errno != EAGAIN)
                debugTrace(1, "networkOutputWriter():  wake read failed\r\n");
        }
        std::lock_guard<std::mutex> hold(g_backlogLock);
        const double now = linuxTime();
        for (int i = 0; i < watched; ++i) {
            const int slot = slots[i];
            SendBacklog& b = g_backlogs[slot];
            // The slot may have been closed, or even reopened, meanwhile: what
            // waits in it now is what goes.
            if (!b.head || b.cut)
                continue;
            if (watch[i].revents != 0 && !drainLocked(slot, now))
                continue;
            if (b.head && !g_disableNetworkTimeout && now - b.progressAt >= kSendTimeoutSeconds)
                cutStalledLocked(slot);
        }
        g_backlogRoom.notify_all();
    }
    return 0;
}

// A cut connection's loans go back at once (sender, under socketSem), so
// that the next shared client can have the container.
void giveBackLoans(int slot) {
    networkConnection& c = g_networkPorts[slot];
    if (c.clientIsShared)
        deallocateAllSharedDataAtoms(slot);
    c.clientIsShared = 0;
}

bool isMs1Spectrum(const uint32_t* container) {
    return container[CAtom::ulLen] > static_cast<uint32_t>(kSetpointBlockWord + kBlockMsMsMode) &&
           wordToFloat(container[kSetpointBlockWord + kBlockMsMsMode]) < 1.0f;
}

void releaseSentAtom(uint32_t* atom) {
    if (atom[CAtom::ulType] == eDataContainer && dataPoolHolds(atom))
        freeDataAtom(atom);
    else
        bFree(atom);
}

} // namespace

void stopNetwork() {
    taskStop("netConnectDaemon");
    // Each reader wakes on its shut-down socket, closes the connection and ends.
    if (socketSem >= 0) {
        semTake(socketSem, WAIT_FOREVER);
        for (networkConnection& c : g_networkPorts)
            if (c.socketId != 0) {
                shutdown(c.socketId, SHUT_RDWR);
                c.shutDown = 1;
            }
        semGive(socketSem);
    }
    for (int n = 0; n < g_totalConnects; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "netInProc%d", n);
        taskStop(name);
    }
    taskStop("netOutDaemon");
    {
        std::lock_guard<std::mutex> hold(g_backlogLock);
        for (SendBacklog& b : g_backlogs) {
            freeBacklogLocked(b);
            b = SendBacklog{};
        }
    }
    if (g_writerWake >= 0)
        close(g_writerWake);
    g_writerWake = -1;
    for (int* listener : {&g_listenSocket, &g_loopbackListenSocket}) {
        if (*listener >= 0)
            close(*listener);
        *listener = -1;
    }
    g_heldPort = 0;
    bFree(g_networkOrderBlock);
    g_networkOrderBlock = nullptr;
    g_networkOrderBuffer = nullptr;
    bFree(g_sharedDataAtom);
    g_sharedDataAtom = nullptr;
}

int initNetwork(atomQStruct* networkQ) {
    for (networkConnection& c : g_networkPorts)
        clearSlot(c);
    socketSem = semCCreate(0, 1);
    noteSem(socketSem, "socketSem");
    g_networkAtomCount = 0;
    g_totalConnects = 0;
    // A remote client's copy of every container is written here and read
    // by the kernel's send at once: on huge pages where the system lends
    // them, its megabytes cost a few TLB misses instead of one every 4 KB.
    g_networkOrderBlock = bMalloc(kNetworkOrderBufferBytes + kHugePageBytes);
    if (!g_networkOrderBlock) {
        debugTrace(1, "initNetwork():  no memory for the network-order buffer.\r\n");
        return 0;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(g_networkOrderBlock);
    const uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    g_networkOrderBuffer = reinterpret_cast<uint32_t*>(aligned);
    const size_t hugeBytes = kNetworkOrderBufferBytes / kHugePageBytes * kHugePageBytes;
    if (hugeBytes > 0)
        madvise(g_networkOrderBuffer, hugeBytes, MADV_HUGEPAGE); // a hint: refused is fine
    g_sharedDataAtom = makeSharedDataAtom(kSrcSharedMemory);
    {
        std::lock_guard<std::mutex> hold(g_backlogLock);
        for (SendBacklog& b : g_backlogs)
            b = SendBacklog{};
    }
    g_writerWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (g_writerWake < 0 || !taskSpawn("netOutDaemon", 60, 0, 20000, networkOutputWriter)) {
        debugTrace(1, "initNetwork():  no writer task: %s\r\n", std::strerror(errno));
        return 0;
    }
    // Bound before the acceptor starts, so that the port is held (and
    // published) when start-up goes on; a port still busy is retried there.
    if (g_listenSocket < 0)
        g_listenSocket = makeListenSocket(atomPort(), &g_loopbackListenSocket);
    return taskSpawn("netConnectDaemon", 60, 0, 20000, networkConnectDaemon,
                     reinterpret_cast<long>(networkQ), atomPort());
}

int atomServerPort() {
    return g_heldPort;
}

int tofFirmwareIsRunning() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(atomPort()));
    inet_pton(AF_INET, kLocalPeerAddress, &address.sin_addr);
    int rc;
    do {
        rc = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc < 0 && errno == EINTR);
    close(s);
    return rc == 0 ? 1 : 0;
}

namespace {
int g_answeredConnection = 0; // main task only

// Under socketSem: the slot of connection number `connection`, or -1.
int slotOfConnection(int connection) {
    if (connection <= 0)
        return -1;
    for (int slot = 0; slot < kMaxNetworkConnections; ++slot)
        if (g_networkPorts[slot].socketId != 0 && g_networkPorts[slot].connection == connection)
            return slot;
    return -1;
}
} // namespace

void setAnsweredConnection(int connection) {
    g_answeredConnection = connection;
}

void sendOrder(int first, int (&order)[kMaxNetworkConnections]) {
    int n = 0;
    if (first >= 0 && first < kMaxNetworkConnections)
        order[n++] = first;
    for (int slot = kMaxNetworkConnections - 1; slot >= 0; --slot)
        if (slot != first)
            order[n++] = slot;
}

void networkOutputDaemon(uint32_t* atom) {
    if (!atom) {
        debugTrace(1, "networkOutputDaemon():  received NULL atom!\r\n");
        return;
    }
    semTake(socketSem, WAIT_FOREVER);
    const uint32_t type = atom[CAtom::ulType];
    const bool container = type == eDataContainer;
    const bool marked = type == eTypeParameterResponse;
    if (marked)
        STAGE_MARK(40);
    // A container's words must lie within its pool buffer; any atom within the
    // network-order buffer.
    const size_t room = container ? atomCapacityWords(atom) : atom[CAtom::ulLen];
    if (atom[CAtom::ulLen] < static_cast<uint32_t>(kAtomHeaderWords) || atom[CAtom::ulLen] > room ||
        static_cast<size_t>(atom[CAtom::ulLen]) * 4 > kNetworkOrderBufferBytes) {
        semGive(socketSem);
        debugTrace(1, "networkOutputDaemon():  atom 0x%x of bad length %u discarded.\r\n", type,
                   atom[CAtom::ulLen]);
        releaseSentAtom(atom);
        return;
    }
    atom[CAtom::m_ulSequence] = static_cast<uint32_t>(g_networkAtomCount);
    if (g_metadata_ON || getTraceLevel() > 1)
        traceParameterAtom(1, atom, g_parmAtomSetpoint, g_parmAtomReadback);

    int inUse = 0;
    bool networkCopyMade = false;
    size_t copyWords = 0;
    bool lent = false;
    // A connection cut on the way gives its loans back at once.
    const auto handOver = [](int slot, const uint32_t* words, size_t count) {
        const bool handed = sendToClient(slot, words, count);
        if (!handed)
            giveBackLoans(slot);
        return handed;
    };
    // Containers keep the one order, which decides the shared-memory client
    // that is lent one.
    int order[kMaxNetworkConnections];
    sendOrder(container ? -1 : slotOfConnection(g_answeredConnection), order);
    for (const int slot : order) {
        networkConnection& c = g_networkPorts[slot];
        if (c.socketId == 0)
            continue;
        ++inUse;
        if (c.shutDown) {
            giveBackLoans(slot); // cut by the writer since the last send
            continue;
        }
        if (c.clientIsLocal) {
            if (container && isMs1Spectrum(atom))
                expandDataAtom(atom);
            if (type == eGrantSharedMemory && c.sharedRequested)
                c.clientIsShared = 1;
            if (container && c.clientIsShared && !lent && sharedMemoryEnabled() &&
                dataPoolHolds(atom)) {
                g_sharedDataAtom[CAtom::m_ulSequence] = atom[CAtom::m_ulSequence];
                atomPayload(g_sharedDataAtom)[kSharedOffsetWord] = getSharedMemoryOffset(atom);
                noteSharedDataAtomAllocation(atom, slot);
                // A cut connection gave its loans back; the next shared client may have it.
                lent = handOver(slot, g_sharedDataAtom, kSharedDataContainerWords);
            } else {
                handOver(slot, atom, atom[CAtom::ulLen]);
            }
            if (marked)
                STAGE_MARK(41);
            continue;
        }
        if (!networkCopyMade) {
            copyWords = atom[CAtom::ulLen];
            copyWordsInNetworkOrder(g_networkOrderBuffer, atom, copyWords);
            networkCopyMade = true;
        }
        if (container && c.dataAtomsDisabled) {
            // Header and both parameter blocks, as a 1002 atom for this client only.
            const uint32_t savedLen = g_networkOrderBuffer[CAtom::ulLen];
            const uint32_t savedType = g_networkOrderBuffer[CAtom::ulType];
            const size_t headWords = copyWords < static_cast<size_t>(kContainerHeadWords)
                                         ? copyWords
                                         : kContainerHeadWords;
            g_networkOrderBuffer[CAtom::ulLen] = htonl(static_cast<uint32_t>(headWords));
            g_networkOrderBuffer[CAtom::ulType] = htonl(eDataHeader);
            handOver(slot, g_networkOrderBuffer, headWords);
            g_networkOrderBuffer[CAtom::ulLen] = savedLen;
            g_networkOrderBuffer[CAtom::ulType] = savedType;
        } else {
            handOver(slot, g_networkOrderBuffer, copyWords);
        }
        if (marked)
            STAGE_MARK(41);
    }
    semGive(socketSem);
    if (marked)
        STAGE_MARK(42);
    if (inUse == 0)
        debugTrace(2, "networkOutputDeamon():  No output's active.  Atom discarded.\r\n");
    else
        ++g_networkAtomCount;
    releaseSentAtom(atom);
}

void showNetworkConnections() {
    semTake(socketSem, WAIT_FOREVER);
    for (const networkConnection& c : g_networkPorts) {
        if (c.socketId == 0 || !c.ipAddressString)
            continue;
        char name[64];
        std::snprintf(name, sizeof name, "%s%s%s", clientTagName(c.clientTag.load()),
                      c.clientIsLocal ? "[LOCAL]" : "", c.clientIsShared ? "[SHARED]" : "");
        debugTrace(1, "Client connection to %s at %s\n", name, c.ipAddressString);
    }
    semGive(socketSem);
}

int getClientPort(int socket) {
    const int slot = findSlot(socket);
    if (slot < 0) {
        debugTrace(1, "getClientPort():  Error!  Could not find socket %d in table.\r\n", socket);
        return 0;
    }
    return slot;
}

void updateClientTag(int socket, int tag) {
    const int slot = findSlot(socket);
    if (slot >= 0)
        g_networkPorts[slot].clientTag = tag;
}

void disableDataAtoms(int socket) {
    const int slot = findSlot(socket);
    if (slot >= 0)
        g_networkPorts[slot].dataAtomsDisabled = 1;
    debugTrace(1, "disableDataAtoms():  Data xmission disabled on socket %d\r\n", socket);
}

void enableDataAtoms(int socket) {
    const int slot = findSlot(socket);
    if (slot >= 0)
        g_networkPorts[slot].dataAtomsDisabled = 0;
    debugTrace(1, "enableDataAtoms():  Data xmission enabled on socket %d\r\n", socket);
}

void closeConnection(atomQStruct* networkQ, int socket) {
    semTake(socketSem, WAIT_FOREVER);
    const int slot = findSlot(socket);
    if (slot < 0) {
        semGive(socketSem);
        debugTrace(1, "closeConnection():  Could not find specified socket in table!\r\n");
        return;
    }
    networkConnection& c = g_networkPorts[slot];
    {
        // The writer sends only what waits in a backlog: none is left for this socket.
        std::lock_guard<std::mutex> hold(g_backlogLock);
        freeBacklogLocked(g_backlogs[slot]);
        g_backlogs[slot] = SendBacklog{};
    }
    close(c.socketId);
    debugTrace(1, "closeConnection():  Closing connection to %s\n",
               c.ipAddressString ? c.ipAddressString : "");
    bFree(c.ipAddressString);
    if (c.clientIsShared)
        deallocateAllSharedDataAtoms(slot);
    const int connection = c.connection;
    clearSlot(c);
    const int left = slotsInUseLocked();
    semGive(socketSem);
    // Nobody is left to answer: what the connection still has queued goes.
    if (const int dropped = dropAtomsFrom(networkQ, connection))
        debugTrace(1, "closeConnection():  %d atoms of the closed connection dropped.\r\n",
                   dropped);
    if (left == 0) {
        // Queued after socketSem is free: the main task may be waiting for it.
        debugTrace(1, "closeConnection():  All network connections closed.\r\n");
        handToMainTask(networkQ, makeNetworkShutdownAtom());
        runStateLEDInstrumentDisconnected();
    }
}

int networkConnectionCount() {
    semTake(socketSem, WAIT_FOREVER);
    const int used = slotsInUseLocked();
    semGive(socketSem);
    return used;
}
