// The session engine: one TCP connection a session, the received bytes read
// one at a time into a shared receive window in which the prompts are looked
// for, telnet negotiation refused, every other byte logged and captured.
// Module state: the settings and the window, used by one thread.
#include "controllerSession.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWindowBytes = 50'000;
constexpr unsigned char kIac = 255;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWill = 251;
constexpr unsigned char kWont = 252;
constexpr const char* kAccountLine = "kb4\n";

ControllerSessionSettings g_settings;
char g_window[kWindowBytes];

void pause(double seconds) {
    const double scaled = seconds * g_settings.waitScale;
    if (scaled > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(scaled));
}

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool sendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

enum class Receive { byte, closed, timedOut };

// One byte, waiting at most until `deadline`.
Receive receiveByte(int fd, double deadline, unsigned char* byte) {
    for (;;) {
        const double left = deadline - now();
        if (left <= 0)
            return Receive::timedOut;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left * 1000.0) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Receive::closed;
        if (ready == 0)
            continue;
        const ssize_t n = ::recv(fd, byte, 1, 0);
        if (n == 1)
            return Receive::byte;
        if (n < 0 && errno == EINTR)
            continue;
        return Receive::closed;
    }
}

// After an IAC byte: reads the command (and option) and refuses a DO with
// WONT; a WILL is read and ignored. Negotiation bytes are nobody's text.
void answerNegotiation(int fd, double deadline) {
    unsigned char command = 0, option = 0;
    if (receiveByte(fd, deadline, &command) != Receive::byte)
        return; // the next receive reports the end
    if (command == kDo || command == kWill) {
        if (receiveByte(fd, deadline, &option) != Receive::byte)
            return;
        if (command == kDo) {
            const char refusal[3] = {static_cast<char>(kIac), static_cast<char>(kWont),
                                     static_cast<char>(option)};
            sendAll(fd, refusal, sizeof refusal);
        }
    } else {
        sessionPrintf("unrecognized telnet negotiation parm[0x%x]\r\n", command);
    }
}

enum class State { login, password, commands };

class Session {
  public:
    Session(const char* address, const char* const* lines, const int* displayFlags, char* capture,
            int capacity, int* capturedLength, bool console)
        : address_(address), lines_(lines), flags_(displayFlags), capture_(capture),
          capacity_(capacity), capturedOut_(capturedLength), console_(console) {}
    ~Session() {
        if (fd_ >= 0)
            ::close(fd_);
        if (log_)
            std::fclose(log_);
    }
    int run();

  private:
    bool start();
    int finish(int result);
    bool windowHolds(const char* text) const { return findText(g_window, text, position_) >= 0; }
    bool send(const std::string& text);
    // Tests the window after a byte; false when the session must end (result set).
    bool act();

    const char* address_;
    const char* const* lines_;
    const int* flags_;
    char* capture_;
    int capacity_;
    int* capturedOut_;
    bool console_;
    int fd_ = -1;
    std::FILE* log_ = nullptr;
    int position_ = 0;
    int captured_ = 0;
    State state_ = State::commands;
    std::string prompt_;
    bool superuser_ = false;
    int next_ = 0;
    int display_ = 1;
    double deadline_ = 0;
};

bool Session::start() {
    log_ = std::fopen(g_settings.logPath.c_str(), "ab");
    if (!log_) {
        sessionPrintf("Error: Can't open log file: %s\n", g_settings.logPath.c_str());
        return false;
    }
    ConnectFailure why = ConnectFailure::none;
    fd_ = connectToController(address_, console_ ? g_settings.consolePort : g_settings.telnetPort,
                              &why);
    switch (why) {
    case ConnectFailure::none:
        break;
    case ConnectFailure::socket:
        sessionPrint("Error:  Can't open TCP/IP interface.\n");
        return false;
    case ConnectFailure::address:
        sessionPrintf("Error:  Can't resolve address %s\n", address_);
        return false;
    case ConnectFailure::refused:
        // Only the console's refusal says that the firmware does not run.
        if (console_)
            sessionPrintf("\nCan't connect to %s , Firmware is not running, OK!\n", address_);
        else
            sessionPrintf("\nCan't connect to %s , the telnet service is not running!\n", address_);
        return false;
    }
    pause(1.0);
    std::memset(g_window, 0, sizeof g_window);
    position_ = 0;
    prompt_ = console_ ? "->" : "$";
    state_ = console_ ? State::commands : State::login;
    deadline_ = now() + g_settings.promptTimeoutSeconds;
    return sendAll(fd_, "\n\n", 2);
}

int Session::finish(int result) {
    if (log_) {
        std::fclose(log_);
        log_ = nullptr;
    }
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
    if (result == 1)
        pause(1.0);
    return result;
}

bool Session::send(const std::string& text) {
    // Each prompt must arrive after the answer that it follows.
    std::memset(g_window, 0, static_cast<size_t>(position_));
    position_ = 0;
    deadline_ = now() + g_settings.promptTimeoutSeconds;
    return sendAll(fd_, text.data(), text.size());
}

bool Session::act() {
    switch (state_) {
    case State::login:
        if (windowHolds("Sorry")) {
            sessionPrint("Error: telnet system is engaged.\n");
            sessionPrintf("Close all telnet windows to %s and try again...\n", address_);
            return false;
        }
        if (windowHolds("login:")) {
            state_ = State::password;
            return send(kAccountLine);
        }
        return true;
    case State::password:
        if (windowHolds("Password:")) {
            state_ = State::commands;
            return send(g_settings.password + "\n");
        }
        return true;
    case State::commands:
        break;
    }
    // Until the first command went out, the login may still be refused.
    if (!console_ && next_ == 0 && windowHolds("Login incorrect")) {
        sessionPrintf("Error: the telnet service of %s refused the login.\n", address_);
        return false;
    }
    if (!windowHolds(prompt_.c_str()))
        return true;
    const char* line = lines_[next_];
    display_ = flags_ ? flags_[next_] : 0;
    if (superuser_) {
        prompt_ = "#";
        if (std::strcmp(line, "exit\n") == 0) {
            prompt_ = "$";
            superuser_ = false;
        }
    }
    if (std::strcmp(line, "su\n") == 0) {
        superuser_ = true;
        prompt_ = "Password:";
    }
    ++next_;
    return send(line);
}

int Session::run() {
    if (capturedOut_)
        *capturedOut_ = 0;
    if (!start())
        return finish(-1);
    for (;;) {
        if (lines_[next_] == nullptr)
            return finish(1);
        unsigned char byte = 0;
        const Receive got = receiveByte(fd_, deadline_, &byte);
        if (got != Receive::byte) {
            if (got == Receive::closed)
                sessionPrintf("Connection to %s closed.\n", address_);
            else
                sessionPrintf("No prompt from %s within %d s.\n", address_,
                              g_settings.promptTimeoutSeconds);
            return finish(-1);
        }
        if (byte == kIac) {
            answerNegotiation(fd_, deadline_);
            continue;
        }
        std::fputc(byte, log_);
        if (capture_ && captured_ + 1 < capacity_) {
            capture_[captured_++] = static_cast<char>(byte);
            if (capturedOut_)
                *capturedOut_ = captured_;
        }
        if (display_ == 1 && console_ && (byte == '\r' || byte == '\n'))
            sessionPrint("\t");
        g_window[position_++] = static_cast<char>(byte);
        if (position_ >= kWindowBytes)
            position_ = 0;
        if (!act())
            return finish(-1);
    }
}

} // namespace

int connectToController(const std::string& address, int port, ConnectFailure* why) {
    if (g_settings.connect) {
        const int fd = g_settings.connect(address, port);
        if (why)
            *why = fd >= 0 ? ConnectFailure::none : ConnectFailure::refused;
        return fd;
    }
    ConnectFailure failure = ConnectFailure::socket;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        failure = ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1
                      ? ConnectFailure::address
                  : ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0
                      ? ConnectFailure::refused
                      : ConnectFailure::none;
    }
    if (why)
        *why = failure;
    if (failure == ConnectFailure::none)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool telnetServiceAnswers(const std::string& address, double seconds) {
    const int fd = connectToController(address, g_settings.telnetPort);
    if (fd < 0)
        return false;
    const double deadline = now() + seconds;
    std::string seen;
    bool answered = false;
    unsigned char byte = 0;
    while (!answered && receiveByte(fd, deadline, &byte) == Receive::byte) {
        if (byte == kIac) {
            answerNegotiation(fd, deadline);
            continue;
        }
        seen.push_back(static_cast<char>(byte));
        answered =
            seen.find("login:") != std::string::npos || seen.find("Sorry") != std::string::npos;
        if (seen.size() > kWindowBytes)
            seen.erase(0, seen.size() - 16);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return answered;
}

void setControllerSessionSettings(ControllerSessionSettings settings) {
    g_settings = std::move(settings);
}

const ControllerSessionSettings& controllerSessionSettings() {
    return g_settings;
}

void sessionPrint(std::string_view text) {
    if (g_settings.print) {
        g_settings.print(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void sessionPrintf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0)
        sessionPrint(
            std::string_view(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1)));
}

std::string controllerPasswordLine() {
    return g_settings.password + "\n";
}

int findText(const char* buffer, const char* text, int n) {
    const size_t length = std::strlen(text);
    if (n <= 0 || length == 0 || length > static_cast<size_t>(n))
        return length == 0 && n >= 0 ? 0 : -1;
    const void* at = memmem(buffer, static_cast<size_t>(n), text, length);
    return at ? static_cast<int>(static_cast<const char*>(at) - buffer) : -1;
}

int findText(std::string_view buffer, std::string_view text) {
    const size_t at = buffer.find(text);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int runControllerSession(const char* address, const char* const* lines, const int* displayFlags,
                         char* capture, int capacity, int* capturedLength, bool console) {
    Session session(address, lines, displayFlags, capture, capacity, capturedLength, console);
    return session.run();
}

SessionOutcome runSession(const std::string& address, const std::vector<SessionLine>& lines,
                          bool console, int captureCapacity) {
    std::vector<const char*> texts;
    std::vector<int> flags;
    for (const SessionLine& line : lines) {
        texts.push_back(line.text.c_str());
        flags.push_back(line.display);
    }
    texts.push_back(nullptr);
    flags.push_back(0);
    SessionOutcome outcome;
    std::vector<char> buffer(static_cast<size_t>(std::max(captureCapacity, 0)));
    int captured = 0;
    outcome.result = runControllerSession(address.c_str(), texts.data(), flags.data(),
                                          buffer.empty() ? nullptr : buffer.data(), captureCapacity,
                                          &captured, console);
    outcome.captured.assign(buffer.data(), static_cast<size_t>(captured));
    return outcome;
}
