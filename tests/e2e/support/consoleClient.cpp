// The console terminal of the tests (see consoleClient.h).
#include "support/consoleClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/atomClient.h"

ConsoleClient::~ConsoleClient() {
    close();
}

bool ConsoleClient::connectTo(int port, const char* fromAddress) {
    close();
    transcript_.clear();
    cursor_ = 0;
    fd_ = connectLoopback(port, fromAddress);
    return fd_ >= 0;
}

void ConsoleClient::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool ConsoleClient::sendRaw(const std::string& bytes) {
    return fd_ >= 0 && sendAll(fd_, bytes.data(), bytes.size());
}

int ConsoleClient::readSome(double seconds) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0)
        return -1;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0)
        return 0;
    transcript_.append(buffer, static_cast<size_t>(n));
    return 1;
}

bool ConsoleClient::expect(const std::string& text, double seconds) {
    const double until = steadySeconds() + seconds;
    for (;;) {
        const size_t at = transcript_.find(text, cursor_);
        if (at != std::string::npos) {
            cursor_ = at + text.size();
            return true;
        }
        const double left = until - steadySeconds();
        if (fd_ < 0 || left <= 0 || readSome(left) <= 0)
            return false;
    }
}

std::string ConsoleClient::readThrough(const std::string& text, double seconds) {
    const size_t from = cursor_;
    return expect(text, seconds) ? transcript_.substr(from, cursor_ - from) : std::string();
}

bool ConsoleClient::closedByPeer(double seconds) {
    const double until = steadySeconds() + seconds;
    while (fd_ >= 0) {
        const double left = until - steadySeconds();
        if (left <= 0)
            return false;
        if (readSome(left) == 0)
            return true;
    }
    return false;
}

void ConsoleClient::drain(double seconds) {
    const double until = steadySeconds() + seconds;
    for (double left = seconds; fd_ >= 0 && left > 0; left = until - steadySeconds())
        if (readSome(left) == 0)
            return;
}
