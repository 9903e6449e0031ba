// InstrumentLink: the link's one connection per process, behind the seven
// exports. It owns the socket, the reader thread (readAtoms: the byte stream
// into atoms into the receive buffer) and the socket monitor thread (closes
// the link when one receive lasts longer than the receive time-out), both
// made per connection at above-normal priority and ended by a close.
//
// Locks, in this order: lifecycle_ (open, close and the joining of a
// connection's threads; never taken by those threads), sendLock_ (one atom's
// copy and send loop; the descriptor is closed only under it), then the
// buffer's own lock. The move of the state out of LINK_OPEN is one atomic
// step, so that a close asked for by the consumer, a sender, the reader and
// the monitor at once runs once. The descriptor is closed only after both
// threads have ended: a reader or monitor that closed the link itself shuts
// the socket down, and the next open or close joins it and closes the
// descriptor.
//
// A link whose peer ended it (the firmware closed the connection or reset
// it, or a send found it broken) is lost until the caller closes or opens
// again: the consumer learns it at once from getDataAtom instead of from a
// silence. A link the library closed itself (a refused length word, a
// receive that timed out) is not: the peer is still there, and the
// caller's watchdog deals with a peer that sends nothing it can read. A
// connection failure's line on standard output is not printed again while
// every later attempt fails the same way (a caller that retries each second
// prints it once).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "AtomRateMeter.h"
#include "AtomReceiveBuffer.h"
#include "atomMemory.h"
#include "criticalSection.h"
#include "linkwellSettings.h"
#include "win32Event.h"
#include "win32Semaphore.h"
#include "win32Thread.h"

enum LinkState : int32_t {
    LINK_NONE = 0,   // the last open was given "none" or "NONE"
    LINK_OPEN = 1,   // connected, reader and monitor running
    LINK_CLOSED = 2, // not connected
};

class InstrumentLink {
  public:
    InstrumentLink();
    // Library unload: ends the threads of a connection still open, closes its
    // socket and frees every buffered atom.
    ~InstrumentLink();
    InstrumentLink(const InstrumentLink&) = delete;
    InstrumentLink& operator=(const InstrumentLink&) = delete;

    int32_t openInstrument(const char* address);
    // The same with settings of the caller's (another library's own
    // environment) in place of the link's environment variables.
    int32_t openInstrument(const char* address, const LinkwellSettings& settings);
    int32_t closeInstrument();
    int32_t sendAtomsToFW(const uint32_t* atom);
    // Waits at most 1000 ms; the oldest buffered atom, now the caller's, or null.
    AtomPtr takeAtom() { return buffer_.Pop(); }
    // The export's take: 1 with the oldest atom or null; 0 with null at once
    // while the link the caller opened is lost (nothing of it is buffered).
    int32_t getDataAtom(uint32_t** atom);
    // The caller opened the link and its peer has ended it since.
    bool linkLost() const { return linkOpenFlag_ == 1 && linkState_ != LINK_OPEN && peerEnded_; }
    int32_t isBufferFull() const { return buffer_.OverflowFlag(); }

  private:
    // One connection's socket and threads; lives until both threads are joined.
    struct Connection {
        Connection(int socketFd, const LinkwellSettings& settings)
            : socket(socketFd), receiveTimeoutMs(settings.receiveTimeoutMs),
              closePauseMs(settings.closePauseMs) {}
        const int socket;
        const DWORD receiveTimeoutMs;
        const DWORD closePauseMs; // of the caller's close
        Semaphore receiveStarted{0, 1};
        Semaphore receiveEnded{0, 1};
        // True while the reader sits in a receive. The two semaphores hold at
        // most one release each, so a quick receive's pair can merge with the
        // next one's; the monitor reads this to know a receive is still open.
        std::atomic<bool> receiving{false};
        Event stop{false, false}; // auto-reset
        Thread monitor;
        Thread reader;
    };
    enum class Closer { Caller, Reader, Monitor };
    class SocketSource;

    bool openConnection(const char* address, const LinkwellSettings& settings);
    int openOutputSocket(const char* address, const LinkwellSettings& settings);
    // One connection-failure line on standard output, unless it is the line
    // of the attempt before (under lifecycle_).
    void reportSocketFailure(const char* message, const char* placeholder, int error);
    void startSocketMonitor(Connection& c);
    void socketMonitor(Connection& c);
    static void stopSocketMonitor(Connection& c);
    // The close by whoever moved the state out of LINK_OPEN; false when the
    // link was not open. A caller's close also ends the threads, closes the
    // descriptor and pauses. `peerEnded`: the peer ended the connection.
    bool closeServerConnection(Closer who, Connection& c, bool peerEnded = false);
    // Under lifecycle_: closes an open link, or joins what a closed one left.
    void closeLocked(bool peerEnded = false);
    void closeLink(bool peerEnded);
    // Under lifecycle_, with the link not open: joins the threads, closes the descriptor.
    void reapConnection();
    void readAtoms(Connection& c);
    bool receiveData(Connection& c, void* into, size_t bytes);
    void countAndBufferAtom(AtomPtr atom);

    std::mutex lifecycle_;
    CriticalSection sendLock_;
    std::atomic<int32_t> linkState_{LINK_CLOSED};
    std::atomic<int32_t> linkOpenFlag_{0};
    std::atomic<bool> peerEnded_{false};     // of the link opened last
    std::unique_ptr<Connection> connection_; // changed under lifecycle_ and sendLock_
    AtomReceiveBuffer buffer_;
    AtomRateMeter rateMeter_;     // the reader thread's
    std::string lastFailureLine_; // since the last connection; under lifecycle_
};
