// The link's connection, reader and socket monitor (see InstrumentLink.h).
#include "InstrumentLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "atom.h"
#include "atomReader.h"
#include "expandPackedAtom.h"
#include "linkTrace.h"
#include "tickCount.h"

namespace {

// What stands where the socket layer's description text goes in the
// connection-failure lines.
constexpr const char* kSocketsDescription = "POSIX sockets";

bool isNoneAddress(const char* address) {
    return std::strcmp(address, "none") == 0 || std::strcmp(address, "NONE") == 0;
}

} // namespace

// The reader's byte stream: receiveData over the connection's socket.
class InstrumentLink::SocketSource final : public AtomByteSource {
  public:
    SocketSource(InstrumentLink& link, Connection& c) : link_(link), c_(c) {}
    bool receive(void* into, size_t bytes) override { return link_.receiveData(c_, into, bytes); }

  private:
    InstrumentLink& link_;
    Connection& c_;
};

InstrumentLink::InstrumentLink() : rateMeter_(GetTickCount()) {}

InstrumentLink::~InstrumentLink() {
    std::lock_guard lifecycle(lifecycle_);
    int32_t open = LINK_OPEN;
    if (connection_ && linkState_.compare_exchange_strong(open, LINK_CLOSED)) {
        stopSocketMonitor(*connection_);
        shutdown(connection_->socket, SHUT_RDWR);
    }
    reapConnection();
    buffer_.Clear();
    releaseSpareAtomBlocks();
}

// ---------------------------------------------------------------- open

int32_t InstrumentLink::openInstrument(const char* address) {
    return openInstrument(address, linkwellSettingsFromEnvironment());
}

int32_t InstrumentLink::openInstrument(const char* address, const LinkwellSettings& settings) {
    std::lock_guard lifecycle(lifecycle_);
    traceMessage("openInstrument():  BEGIN\n");
    if (linkOpenFlag_)
        closeLocked();
    linkOpenFlag_ = 0;
    if (linkState_ != LINK_OPEN)
        reapConnection();
    if (!openConnection(address, settings)) {
        traceMessage("openInstrument():  CONNECT FAILED\n");
        return 0;
    }
    linkOpenFlag_ = 1;
    traceMessage("openInstrument():  CONNECT SUCCEED\n");
    return 1;
}

bool InstrumentLink::openConnection(const char* address, const LinkwellSettings& settings) {
    if (address && isNoneAddress(address)) {
        linkState_ = LINK_NONE;
        return false;
    }
    if (linkState_ == LINK_OPEN)
        return true;
    const int socketFd = openOutputSocket(address, settings);
    if (socketFd < 0)
        return false;
    {
        CriticalSectionLock sending(sendLock_);
        connection_ = std::make_unique<Connection>(socketFd, settings);
    }
    Connection& c = *connection_;
    buffer_.OpenIntake();
    linkState_ = LINK_OPEN;
    startSocketMonitor(c);
    traceMessage("Connection established.\n");
    traceMessage("Spawning atom reader...\n");
    c.reader.start(
        "LinkwellReader", [this, &c] { readAtoms(c); }, ThreadPriority::AboveNormal);
    return true;
}

void InstrumentLink::reportSocketFailure(const char* message, const char* placeholder, int error) {
    std::string line = std::string(message) + placeholder + ":" + std::strerror(error) + "\n";
    if (line == lastFailureLine_) {
        traceMessage("%s", line.c_str()); // the same as the attempt before: not printed again
        return;
    }
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    lastFailureLine_ = std::move(line);
}

int InstrumentLink::openOutputSocket(const char* address, const LinkwellSettings& settings) {
    traceMessage("openOutputSocket(): ATTEMPTING SOCKET CREATION\n");
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reportSocketFailure("OS Error: ", kSocketsDescription, errno);
        return -1;
    }
    traceMessage("openOutputSocket(): RESOLVING ADDRESS\n");
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(settings.port));
    if (!address || inet_pton(AF_INET, address, &peer.sin_addr) != 1) {
        reportSocketFailure("Address resolution error: ", address ? address : "(null)", EINVAL);
        close(fd);
        return -1;
    }
    if (!settings.sourceAddress.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, settings.sourceAddress.c_str(), &source.sin_addr);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            reportSocketFailure("Socket Connect: ", kSocketsDescription, errno);
            close(fd);
            return -1;
        }
    }
    traceMessage("openOutputSocket(): CONNECTING TO REMOTE SOCKET\n");
    int result = 0;
    do {
        result = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        reportSocketFailure("Socket Connect: ", kSocketsDescription, errno);
        close(fd);
        return -1;
    }
    lastFailureLine_.clear();
    return fd;
}

// ---------------------------------------------------------------- monitor

void InstrumentLink::startSocketMonitor(Connection& c) {
    c.monitor.start(
        "LinkwellMonitor", [this, &c] { socketMonitor(c); }, ThreadPriority::AboveNormal);
    traceMessage("~~~ socketMonitor thread created ~~~\n");
}

void InstrumentLink::socketMonitor(Connection& c) try {
    for (;;) {
        c.receiveStarted.wait(INFINITE);
        // Wait for the receive's end as long as a receive is open: a start
        // merged into an earlier one must not leave the monitor waiting for
        // a start that never comes while the reader waits on a silent socket.
        for (;;) {
            const DWORD ended = c.receiveEnded.wait(c.receiveTimeoutMs);
            if (c.stop.wait(0) == WAIT_OBJECT_0)
                return;
            if (ended == WAIT_TIMEOUT && c.receiving.load()) {
                traceMessage("socketMonitor():  Socket timeout.  Closing socket\n");
                closeServerConnection(Closer::Monitor, c);
                return;
            }
            if (!c.receiving.load())
                break;
            c.receiveStarted.wait(0); // the open receive's start, if still counted
        }
    }
} catch (...) {
    // Out of memory for a trace line: the monitor ends; a close still joins it.
}

void InstrumentLink::stopSocketMonitor(Connection& c) {
    c.receiveStarted.release();
    c.receiveEnded.release();
    c.stop.set();
}

// ---------------------------------------------------------------- close

bool InstrumentLink::closeServerConnection(Closer who, Connection& c, bool peerEnded) {
    int32_t open = LINK_OPEN;
    if (!linkState_.compare_exchange_strong(open, LINK_CLOSED))
        return false;
    peerEnded_ = peerEnded; // before the intake's close wakes the consumer
    if (who != Closer::Monitor)
        stopSocketMonitor(c);
    // The reader's pending receive fails now, and so does any send.
    shutdown(c.socket, SHUT_RDWR);
    traceMessage("closeServerConnection():  Socket shutdown\n");
    const DWORD pauseMs = c.closePauseMs;
    if (who == Closer::Caller)
        reapConnection(); // c is gone after this
    buffer_.CloseIntake();
    releaseSpareAtomBlocks();
    traceMessage("closeServerConnection():  Buffer deallocated\n");
    if (who == Closer::Caller) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        traceMessage("closeServerConnection():  Done\n");
    }
    return true;
}

void InstrumentLink::closeLocked(bool peerEnded) {
    if (connection_ && closeServerConnection(Closer::Caller, *connection_, peerEnded))
        return;
    reapConnection();
}

void InstrumentLink::closeLink(bool peerEnded) {
    std::lock_guard lifecycle(lifecycle_);
    closeLocked(peerEnded);
}

int32_t InstrumentLink::closeInstrument() {
    std::lock_guard lifecycle(lifecycle_);
    closeLocked();
    linkOpenFlag_ = 0;
    return 1;
}

void InstrumentLink::reapConnection() {
    if (!connection_)
        return;
    Connection& c = *connection_;
    stopSocketMonitor(c);
    c.monitor.join(INFINITE);
    traceMessage("^^^ socketMonitor thread closed ^^^ \n");
    c.reader.join(INFINITE);
    CriticalSectionLock sending(sendLock_);
    close(c.socket);
    connection_.reset();
}

// ---------------------------------------------------------------- reader

void InstrumentLink::readAtoms(Connection& c) try {
    traceMessage("[readAtoms() active...]\n");
    SocketSource source(*this, c);
    for (;;) {
        ReadResult read = readOneAtom(source);
        if (read.status == ReadStatus::LengthRefused)
            closeServerConnection(Closer::Reader, c);
        if (read.status != ReadStatus::Atom)
            break; // a failed receive has closed the link; no memory leaves it open
        ExpandResult expanded = expandPackedAtom(std::move(read.atom));
        if (expanded.outcome == ExpandOutcome::Dropped)
            continue;
        if (expanded.outcome == ExpandOutcome::NoMemory)
            break;
        countAndBufferAtom(std::move(expanded.atom));
    }
    traceMessage("readAtoms Thread Stopped\n");
} catch (...) {
    // Out of memory in the buffer or a trace line: the reader ends, as when
    // an atom finds no memory; the connection stays until it is closed.
}

int32_t InstrumentLink::getDataAtom(uint32_t** atom) {
    *atom = nullptr;
    if (linkLost())
        return 0;
    *atom = takeAtom().release();
    // A close while waiting wakes the wait: an empty buffer then says why.
    return *atom || !linkLost() ? 1 : 0;
}

bool InstrumentLink::receiveData(Connection& c, void* into, size_t bytes) {
    auto* at = static_cast<uint8_t*>(into);
    while (bytes > 0) {
        c.receiving.store(true);
        c.receiveStarted.release();
        const ssize_t got = recv(c.socket, at, bytes, 0);
        const int error = errno;
        c.receiving.store(false);
        c.receiveEnded.release();
        if (got < 0 && error == EINTR)
            continue;
        if (got <= 0) {
            traceMessage("receiveData - Error!\n");
            if (got == 0)
                traceMessage("receiveData(): the firmware closed the connection\n");
            else
                traceMessage("receiveData(): %s\n", std::strerror(error));
            closeServerConnection(Closer::Reader, c, true);
            return false;
        }
        at += got;
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

void InstrumentLink::countAndBufferAtom(AtomPtr atom) {
    const uint32_t* words = atom.get();
    if (words[CAtom::ulType] == eDataContainer)
        rateMeter_.Count(uint64_t(words[CAtom::ulLen]) * sizeof(uint32_t), GetTickCount());
    buffer_.Push(std::move(atom));
    if (rateMeter_.reportPending) {
        traceMessage("%3.2lf Atoms/sec, %.1lf MB/sec, buffer = %d\n", rateMeter_.atomsPerSecond,
                     rateMeter_.megabytesPerSecond, static_cast<int>(buffer_.Size()));
        rateMeter_.reportPending = false;
    }
}

// ---------------------------------------------------------------- send

int32_t InstrumentLink::sendAtomsToFW(const uint32_t* atom) {
    if (!atom)
        return 0;
    const uint32_t words = atom[CAtom::ulLen];
    // The firmware closes a connection on any other length word.
    if (words < static_cast<uint32_t>(kAtomHeaderWords) || words > kMaxClientAtomWords)
        return 0;
    bool broken = false;
    {
        CriticalSectionLock sending(sendLock_);
        if (linkState_ != LINK_OPEN || !connection_)
            return 0;
        AtomPtr copy(allocateAtomWords(words));
        if (!copy)
            return 0;
        traceMessage("[sending atom of type %ld]\n", static_cast<long>(atom[CAtom::ulType]));
        copyWordsInNetworkOrder(copy.get(), atom, words); // one pass: copy and swap
        const auto* at = reinterpret_cast<const uint8_t*>(copy.get());
        size_t left = size_t(words) * sizeof(uint32_t);
        while (left > 0) {
            const ssize_t sent = send(connection_->socket, at, left, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 1) {
                traceMessage("sendAtom1 - network connection has been broken!");
                broken = true;
                break;
            }
            at += sent;
            left -= static_cast<size_t>(sent);
        }
    }
    if (broken) {
        closeLink(true); // the peer's end, found by the send
        return 0;
    }
    return 1;
}
