// The link tests' stand-in for the atom server (see fakeFirmware.h).
#include "fakeFirmware.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "atom.h"
#include "support/atomClient.h"

namespace {

bool readable(int fd, double seconds) {
    pollfd watch{fd, POLLIN, 0};
    return poll(&watch, 1, static_cast<int>(seconds * 1000.0)) > 0;
}

} // namespace

FakeFirmware::FakeFirmware() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ >= 0 &&
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener_, 4) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

FakeFirmware::~FakeFirmware() {
    closeConnection();
    if (listener_ >= 0)
        close(listener_);
}

bool FakeFirmware::accept(double seconds) {
    closeConnection();
    if (!readable(listener_, seconds))
        return false;
    fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd_ >= 0;
}

bool FakeFirmware::noConnection(double seconds) {
    return !readable(listener_, seconds);
}

void FakeFirmware::closeConnection() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void FakeFirmware::resetConnection() {
    if (fd_ >= 0) {
        const linger abort{1, 0}; // a close with a linger of 0 sends a reset
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    closeConnection();
}

std::string FakeFirmware::peerAddress() const {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char text[INET_ADDRSTRLEN] = "";
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return text;
}

bool FakeFirmware::sendRaw(const void* bytes, size_t count) {
    return sendAll(fd_, bytes, count);
}

bool FakeFirmware::sendAtom(const std::vector<uint32_t>& atom) {
    std::vector<uint32_t> wire(atom.size());
    for (size_t i = 0; i < atom.size(); ++i)
        wire[i] = htonl(atom[i]);
    return sendRaw(wire.data(), wire.size() * sizeof(uint32_t));
}

bool FakeFirmware::receiveRaw(void* bytes, size_t count, double seconds) {
    return receiveAll(fd_, bytes, count, seconds);
}

std::vector<uint32_t> FakeFirmware::receiveAtom(double seconds) {
    uint32_t length = 0;
    if (!receiveRaw(&length, sizeof length, seconds))
        return {};
    std::vector<uint32_t> atom(ntohl(length));
    if (atom.empty())
        return {};
    atom[0] = length;
    if (!receiveRaw(atom.data() + 1, (atom.size() - 1) * sizeof(uint32_t), seconds))
        return {};
    for (uint32_t& w : atom)
        w = ntohl(w);
    return atom;
}

bool FakeFirmware::peerClosed(double seconds) {
    char scratch[65536];
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const double left =
            std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0.0 || !readable(fd_, left))
            return false;
        const ssize_t n = recv(fd_, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
}

std::vector<uint32_t> patternAtom(uint32_t type, uint32_t words, uint32_t seed) {
    std::vector<uint32_t> atom(words, 0);
    atom[CAtom::ulLen] = words;
    atom[CAtom::ulType] = type;
    for (uint32_t k = kAtomHeaderWords; k < words; ++k)
        atom[k] = seed * 0x01000193u + k;
    return atom;
}

int threadsOfThisProcess() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(tasks))
            count += e->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}
