// Listening and connected sockets of the object server. Sends never raise
// SIGPIPE: a closed client is a send failure.
#include "deSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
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
    const long us = static_cast<long>(seconds * 1e6);
    const timeval patience{us / 1'000'000, us % 1'000'000};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
}

namespace {

bool timedOut(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

void Socket::flush() {
    const size_t count = static_cast<size_t>(byteCounter);
    byteCounter = 0;
    sendBytes(byteBuffer, count);
}

void Socket::sendBytes(const unsigned char* at, size_t left) {
    while (left > 0) {
        const ssize_t n = ::send(socket_, at, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw SocketError{static_cast<int>(n), n < 0 ? errno : 0, n < 0 && timedOut(errno)};
        at += n;
        left -= static_cast<size_t>(n);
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
        const ssize_t n = ::recv(socket_, byte, 1, 0);
        if (n == 1)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            throw SocketError{-1, errno, timedOut(errno)};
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
