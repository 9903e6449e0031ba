// The console session over TCP (see consoleSession.h).
#include "consoleSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double secondsLeft(Clock::time_point end) {
    return std::chrono::duration<double>(end - Clock::now()).count();
}

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
}

// Connects the socket within `seconds`; false on failure or time-out.
bool connectWithin(int fd, const sockaddr_in& peer, double seconds) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (rc != 0 && errno != EINPROGRESS)
        return false;
    if (rc != 0) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    fcntl(fd, F_SETFL, flags);
    return true;
}

} // namespace

ConsoleSession::~ConsoleSession() {
    close();
}

bool ConsoleSession::connect(const std::string& host, int port, const std::string& sourceAddress,
                             double seconds) {
    close();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (port < 1 || port > 65535 || inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1)
        return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (!sourceAddress.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            return false;
        }
    }
    if (!connectWithin(fd, peer, seconds)) {
        ::close(fd);
        return false;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    if (!readToPrompt(seconds)) {
        close();
        return false;
    }
    return true;
}

void ConsoleSession::adopt(int fd) {
    close();
    fd_ = fd;
}

void ConsoleSession::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    unread_.clear();
}

bool ConsoleSession::sendLine(const std::string& line) {
    if (fd_ < 0)
        return false;
    const std::string bytes = line + "\n";
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close();
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

int ConsoleSession::readSome(double seconds) {
    if (fd_ < 0)
        return 0;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, seconds <= 0 ? 0 : static_cast<int>(seconds * 1000) + 1);
    if (ready <= 0)
        return -1;
    char buffer[8192];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        if (n < 0 && errno == EINTR)
            return -1;
        // The peer is gone; what it wrote before stays readable.
        ::close(fd_);
        fd_ = -1;
        return 0;
    }
    unread_.append(buffer, static_cast<size_t>(n));
    if (unread_.size() > kMaxUnreadBytes)
        unread_.erase(0, unread_.size() - kMaxUnreadBytes);
    return static_cast<int>(n);
}

std::optional<std::string> ConsoleSession::readThrough(const std::string& marker, double seconds) {
    const auto end = after(seconds);
    size_t searched = 0;
    for (;;) {
        const size_t from = searched >= marker.size() ? searched - marker.size() + 1 : 0;
        if (const size_t at = unread_.find(marker, from); at != std::string::npos) {
            std::string text = unread_.substr(0, at + marker.size());
            unread_.erase(0, at + marker.size());
            return text;
        }
        searched = unread_.size();
        const double left = secondsLeft(end);
        if (left <= 0 || readSome(left) == 0)
            return std::nullopt;
    }
}

std::optional<std::string> ConsoleSession::readToPrompt(double seconds) {
    // The prompt opens a line: a trace line may hold "->" in its text. The
    // firmware ends its trace lines with "\r\n" or with "\n\r": a line opens
    // after either character.
    const std::string prompt = kConsolePrompt;
    const auto end = after(seconds);
    size_t from = 0;
    for (;;) {
        for (size_t at = unread_.find(prompt, from); at != std::string::npos;
             at = unread_.find(prompt, at + 1)) {
            if (at == 0 || unread_[at - 1] == '\n' || unread_[at - 1] == '\r') {
                std::string text = unread_.substr(0, at);
                unread_.erase(0, at + prompt.size());
                return text;
            }
        }
        from = unread_.size() >= prompt.size() ? unread_.size() - prompt.size() + 1 : 0;
        const double left = secondsLeft(end);
        if (left <= 0 || readSome(left) == 0)
            return std::nullopt;
    }
}

std::string ConsoleSession::drain(double seconds) {
    const auto end = after(seconds);
    for (;;) {
        const double left = secondsLeft(end);
        if (readSome(left > 0 ? left : 0) <= 0 && left <= 0)
            break;
        if (fd_ < 0)
            break;
    }
    std::string text;
    text.swap(unread_);
    return text;
}
