// A client of the atom server, as a local or a remote peer speaks to it on
// loopback, and the socket helpers that the tests and the benchmarks share.
#include "support/atomClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool sendAll(int fd, const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = ::send(fd, p, count, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// As receiveAll; with `takeFirst`, what has come is taken before any poll
// (the rest of an atom whose header is in mostly is: a system call saved).
bool receiveBytesFrom(int fd, void* buffer, size_t bytes, double seconds, bool takeFirst) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    const double until = steadySeconds() + seconds;
    while (takeFirst && bytes > 0) {
        const ssize_t n = recv(fd, p, bytes, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        if (n < 0)
            break;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    while (bytes > 0) {
        if (seconds >= 0.0) {
            const int waitMs = static_cast<int>((until - steadySeconds()) * 1000.0);
            pollfd watch{fd, POLLIN, 0};
            if (waitMs <= 0 || poll(&watch, 1, waitMs) <= 0)
                return false;
        }
        const ssize_t n = recv(fd, p, bytes, 0);
        if (n <= 0)
            return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool receiveAll(int fd, void* buffer, size_t bytes, double seconds) {
    return receiveBytesFrom(fd, buffer, bytes, seconds, false);
}

AtomClient::~AtomClient() {
    close();
}

void AtomClient::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int connectLoopback(int port, const char* fromAddress, int receiveBufferBytes) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBufferBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if ((fromAddress && (inet_pton(AF_INET, fromAddress, &local.sin_addr) != 1 ||
                         bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)) ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool AtomClient::connectTo(int port, bool remote, int receiveBufferBytes) {
    close();
    remote_ = remote;
    fd_ = connectLoopback(port, remote ? "127.0.0.2" : nullptr, receiveBufferBytes);
    return fd_ >= 0;
}

bool AtomClient::sendRaw(const void* bytes, size_t count) {
    return sendAll(fd_, bytes, count);
}

bool AtomClient::send(const std::vector<uint32_t>& atom) {
    std::vector<uint32_t> wire = atom;
    if (remote_)
        for (uint32_t& w : wire)
            w = htonl(w);
    return sendRaw(wire.data(), wire.size() * 4);
}

bool AtomClient::receiveBytes(void* buffer, size_t bytes, double seconds) {
    return receiveAll(fd_, buffer, bytes, seconds);
}

std::vector<uint32_t> AtomClient::receive(double seconds) {
    uint32_t header[25];
    if (fd_ < 0 || !receiveBytes(header, sizeof header, seconds))
        return {};
    lastRawLength_ = header[0];
    const uint32_t len = remote_ ? ntohl(header[0]) : header[0];
    if (len < 25 || len > 3'000'000)
        return {};
    std::vector<uint32_t> atom(len);
    std::memcpy(atom.data(), header, sizeof header);
    if (len > 25 && !receiveBytesFrom(fd_, atom.data() + 25, (len - 25) * 4, seconds, true))
        return {};
    if (remote_)
        for (uint32_t& w : atom)
            w = ntohl(w);
    return atom;
}

std::vector<uint32_t> AtomClient::receiveType(uint32_t type, double seconds) {
    return receiveWhere([type](const std::vector<uint32_t>& atom) { return atom[1] == type; },
                        seconds);
}

std::vector<uint32_t>
AtomClient::receiveWhere(const std::function<bool(const std::vector<uint32_t>&)>& wanted,
                         double seconds) {
    const double until = steadySeconds() + seconds;
    for (;;) {
        const double left = until - steadySeconds();
        if (left <= 0.0)
            return {};
        std::vector<uint32_t> atom = receive(left);
        if (atom.empty() || wanted(atom))
            return atom;
    }
}

bool AtomClient::closedByServer(double seconds) {
    const double until = steadySeconds() + seconds;
    char drain[65536];
    while (steadySeconds() < until) {
        pollfd watch{fd_, POLLIN, 0};
        const int ready = poll(&watch, 1, 50);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        const ssize_t n = recv(fd_, drain, sizeof drain, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

std::vector<uint32_t> makeAtom(uint32_t type, uint32_t len, std::vector<uint32_t> payload) {
    std::vector<uint32_t> atom(len < 25 ? 25 : len, 0);
    atom[0] = len;
    atom[1] = type;
    for (size_t k = 0; k < payload.size() && 25 + k < atom.size(); ++k)
        atom[25 + k] = payload[k];
    return atom;
}
