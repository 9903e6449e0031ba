// Listening and connected sockets of the object server. Sends never raise
// SIGPIPE: a closed client is a send failure. Receives and sends never block
// in the system call: they wait in poll, for the time-out or the object's
// deadline, whichever comes first.
#include "deSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tcpListener.h"

namespace {

constexpr int kBacklog = 5;

} // namespace

Socket::Socket(int socket, int port, std::string peer)
    : port_(port), socket_(socket), peer_(std::move(peer)) {}

Socket::~Socket() {
    close();
}

void Socket::close() {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

void Socket::reset() {
    if (socket_ >= 0) {
        const linger now{1, 0};
        setsockopt(socket_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close();
}

void Socket::setTimeouts(double seconds) {
    timeoutSeconds_ = seconds;
}

void Socket::beginObject() {
    if (timeoutSeconds_ < 0.0)
        return;
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(timeoutSeconds_));
    objectUnderWay_ = true;
    movedInObject_ = false;
}

void Socket::endObject() {
    objectUnderWay_ = false;
}

namespace {

// Milliseconds to wait for `seconds`, rounded up, so that a wait never ends
// before its time.
int waitMilliseconds(double seconds) {
    return seconds <= 0.0 ? 0 : static_cast<int>(std::ceil(seconds * 1000.0));
}

} // namespace

void Socket::awaitReady(short events) {
    for (;;) {
        int waitMs = timeoutSeconds_ < 0.0 ? -1 : waitMilliseconds(timeoutSeconds_);
        bool deadlineFirst = false;
        if (objectUnderWay_) {
            const double left =
                std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now()).count();
            // Nothing of the object came or went: the peer was idle as long.
            if (left <= 0.0)
                throw SocketError{-1, ETIMEDOUT, true, movedInObject_};
            const int leftMs = waitMilliseconds(left);
            if (waitMs < 0 || leftMs <= waitMs) {
                waitMs = leftMs;
                deadlineFirst = true;
            }
        }
        pollfd watch{socket_, events, 0};
        const int ready = poll(&watch, 1, waitMs);
        if (ready > 0)
            return; // ready, or an error the next call reports
        if (ready == 0)
            throw SocketError{-1, ETIMEDOUT, true, deadlineFirst && movedInObject_};
        if (errno != EINTR)
            throw SocketError{-1, errno};
    }
}

void Socket::flush() {
    const size_t count = static_cast<size_t>(byteCounter);
    byteCounter = 0;
    sendBytes(byteBuffer, count);
}

void Socket::sendBytes(const unsigned char* at, size_t left) {
    while (left > 0) {
        const ssize_t n = ::send(socket_, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            awaitReady(POLLOUT);
            continue;
        }
        if (n <= 0)
            throw SocketError{static_cast<int>(n), n < 0 ? errno : 0};
        at += n;
        left -= static_cast<size_t>(n);
        movedInObject_ = true;
    }
}

void Socket::send(unsigned char byte) {
    byteBuffer[byteCounter++] = byte;
    if (byteCounter == kSocketBufferBytes)
        flush();
}

bool Socket::recv(unsigned char* byte) {
    return receiveByte(byte);
}

bool Socket::receiveByte(unsigned char* byte) {
    for (;;) {
        const ssize_t n = ::recv(socket_, byte, 1, MSG_DONTWAIT);
        if (n == 1) {
            movedInObject_ = true;
            return true;
        }
        if (n == 0)
            return false;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            awaitReady(POLLIN);
        else if (errno != EINTR)
            throw SocketError{-1, errno};
    }
}

ServerSocket::ServerSocket(int port, const std::string& bindAddress) : port_(port) {
    TcpListenerSetup setup;
    setup.address = bindAddress;
    setup.port = port;
    setup.backlog = kBacklog;
    const char* step = nullptr;
    hLstnSock_ = openTcpListener(setup, &step);
    if (hLstnSock_ < 0)
        throw SocketError{-1};
    port_ = tcpListenerPort(hLstnSock_);
}

std::unique_ptr<Socket> ServerSocket::accept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int client;
    do {
        client = accept4(hLstnSock_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    if (client < 0)
        throw SocketError{-1, errno};
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::make_unique<Socket>(client, port_, text);
}
