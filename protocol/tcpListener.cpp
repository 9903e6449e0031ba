// Listening sockets and the publication of the port they hold (see tcpListener.h).
#include "tcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPollMs = 10;
constexpr int kMaxTcpPort = 65535;

int failWith(int socket, const char* step, const char** failedStep) {
    const int error = errno;
    if (socket >= 0)
        close(socket);
    *failedStep = step;
    errno = error;
    return -1;
}

} // namespace

int openTcpListener(const TcpListenerSetup& setup, const char** failedStep) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return failWith(-1, "SOCKET CREATION", failedStep);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (setup.bufferBytes > 0) {
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &setup.bufferBytes, sizeof setup.bufferBytes);
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, &setup.bufferBytes, sizeof setup.bufferBytes);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(setup.port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!setup.address.empty() &&
        inet_pton(AF_INET, setup.address.c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return failWith(s, "SOCKET BIND", failedStep);
    }
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return failWith(s, "SOCKET BIND", failedStep);
    if (listen(s, setup.backlog) < 0)
        return failWith(s, "SOCKET LISTEN", failedStep);
    return s;
}

int tcpListenerPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) < 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

bool publishTcpPort(const char* name, int port, const std::string& path) {
    std::printf("%s port %d\n", name, port);
    std::fflush(stdout);
    return writeTcpPortFile(port, path);
}

bool writeTcpPortFile(int port, const std::string& path) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << port << '\n';
        out.flush();
        if (!out) {
            unlink(partial.c_str());
            return false;
        }
    }
    if (rename(partial.c_str(), path.c_str()) != 0) {
        unlink(partial.c_str());
        return false;
    }
    return true;
}

int readPublishedTcpPort(const std::string& path, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::ifstream in(path);
        long port = 0;
        if (in >> port && port > 0 && port <= kMaxTcpPort)
            return static_cast<int>(port);
        if (std::chrono::steady_clock::now() >= until)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}
