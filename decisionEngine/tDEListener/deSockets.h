// The object server's sockets: ServerSocket listens, Socket is one connected
// client whose outgoing bytes collect in a 1024-byte buffer. A failing call
// is raised as a SocketError carrying its result (or -1) and the system's
// error; a receive or send that waited out the socket's time-out, or ran past
// the deadline of the object under way, is raised with `timedOut` set. Each
// Socket belongs to one connection thread; the ServerSocket is shared by the
// listeners, one of which waits in accept at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct SocketError {
    explicit SocketError(int result, int errorNumber = 0, bool waitedOut = false,
                         bool pastDeadline = false)
        : code(result), error(errorNumber), timedOut(waitedOut), overDeadline(pastDeadline) {}
    int code;
    int error;         // errno of the failing call, 0 when none
    bool timedOut;     // the peer sent nothing, or took nothing, for the time-out
    bool overDeadline; // with timedOut: the object under way had begun to pass, not whole in time
};

inline constexpr int kSocketBufferBytes = 1024;

class Socket {
  public:
    Socket(int socket, int port, std::string peer);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Appends a byte; a full buffer is sent.
    void send(unsigned char byte);
    // Sends what the buffer holds (nothing when it is empty).
    void flush();
    // One byte from the peer; false when the peer closed (no byte came).
    bool recv(unsigned char* byte);
    void close();
    // Closes with a reset: what the peer has not read is dropped at once
    // (a peer cut for taking nothing would otherwise hold it for minutes).
    void reset();
    // Each receive and each send waits at most `seconds` (real time) for the
    // peer, then fails as timed out; and an object the peer sends, or an
    // answer it takes, must pass whole within `seconds` of its start
    // (beginObject), however the bytes trickle.
    void setTimeouts(double seconds);
    // The start and the end of one object's passage: bytes received or sent
    // from here to endObject fail as timed out once the time-out has passed.
    void beginObject();
    void endObject();

    const std::string& peer() const { return peer_; } // dotted IPv4 address
    int port() const { return port_; }                // the server's port

  protected:
    // The system calls behind recv and flush, for a stream that is no socket
    // (the fuzz target serves memory): one byte in, false when the peer
    // closed; every byte out.
    virtual bool receiveByte(unsigned char* byte);
    virtual void sendBytes(const unsigned char* bytes, size_t count);

  private:
    // Waits until the socket is ready for `events` (POLLIN, POLLOUT) within
    // the time-out and the object's deadline; raises SocketError when it is not.
    void awaitReady(short events);

    unsigned char byteBuffer[kSocketBufferBytes];
    int byteCounter = 0;
    int port_;
    int socket_;
    std::string peer_;
    double timeoutSeconds_ = -1.0;                     // real seconds; negative: no time-out
    std::chrono::steady_clock::time_point deadline_{}; // of the object under way
    bool objectUnderWay_ = false;
    bool movedInObject_ = false; // a byte of the object under way has passed
};

class ServerSocket {
  public:
    // Opens, allows address reuse, binds to `port` on `bindAddress` (empty:
    // every local address) and listens with a backlog of 5, as every server
    // of the system does (tcpListener.h); raises SocketError{-1} on failure.
    // Port 0 takes one the kernel chooses; port() tells which.
    ServerSocket(int port, const std::string& bindAddress);
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    // A connected client; raises SocketError{-1, errno} on failure.
    std::unique_ptr<Socket> accept();
    int port() const { return port_; }

  private:
    int port_;
    int hLstnSock_ = -1;
};
