#include "serialDevices.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kMaxLampVolts = 1000;
constexpr size_t kMaxCommandChars = 256; // a longer line is noise and dropped

std::string trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\n'))
        ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\n'))
        --last;
    return text.substr(first, last - first);
}

// A whole decimal number, or false.
bool parseNumber(const std::string& text, int* value) {
    if (text.empty() || text.size() > 6)
        return false;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0')
        return false;
    *value = static_cast<int>(n);
    return true;
}

} // namespace

// ---------------------------------------------------------------- lamp supply

std::string LampSupply::answer(const std::string& raw) {
    const std::string command = trimmed(raw);
    std::lock_guard<std::mutex> lock(mutex_);
    if (command == "S")
        return std::string(on_ ? "Lamp: Enabled\r\n" : "Lamp: Disabled\r\n") + "Drive " +
               std::to_string(driveVolts_) + "\r\n";
    if (command == "O") {
        on_ = driveVolts_ > 0; // the lamp ignites only with its drive voltage
    } else if (command == "X") {
        on_ = false;
    } else if (command.size() > 1 && command[0] == 'V') {
        int volts = 0;
        if (parseNumber(command.substr(1), &volts) && volts >= 0 && volts <= kMaxLampVolts) {
            driveVolts_ = volts;
            if (volts == 0)
                on_ = false;
        }
    }
    return "";
}

bool LampSupply::lampOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_;
}

int LampSupply::driveVolts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return driveVolts_;
}

// ---------------------------------------------------------------- slicer controller

bool slicerFaultFromName(const std::string& name, SlicerFault* fault) {
    const std::pair<const char*, SlicerFault> names[] = {
        {"none", SlicerFault::none},
        {"driver", SlicerFault::driver},
        {"cant-find-home", SlicerFault::cantFindHome},
        {"cant-move-from-home", SlicerFault::cantMoveFromHome},
        {"position-unknown", SlicerFault::positionUnknown},
    };
    for (const auto& [text, value] : names) {
        if (name == text) {
            *fault = value;
            return true;
        }
    }
    return false;
}

std::string SlicerController::answer(const std::string& raw) {
    const std::string command = trimmed(raw);
    std::lock_guard<std::mutex> lock(mutex_);
    if (command == "ver")
        return "V1.0\r\n";
    if (command == "fault?") {
        switch (fault_) {
        case SlicerFault::driver:
            return "DRIVER FAULT.\r\n";
        case SlicerFault::cantFindHome:
            return "CAN'T FIND HOME.\r\n";
        case SlicerFault::cantMoveFromHome:
            return "CAN'T MOVE AWAY FROM HOME.\r\n";
        default:
            return "NO FAULT.\r\n";
        }
    }
    if (command == "pos?")
        return fault_ == SlicerFault::positionUnknown ? "UNKNOWN.\r\n"
                                                      : std::to_string(index_) + "\r\n";
    if (command == "home") {
        if (fault_ == SlicerFault::cantFindHome)
            return "CAN'T FIND HOME.\r\n";
        index_ = 0;
        return "OK\r\n";
    }
    if (command.rfind("pos ", 0) == 0) {
        int target = -1;
        if (!parseNumber(trimmed(command.substr(4)), &target) || target < 0 || target >= kIndexes)
            return "ERROR.\r\n";
        if (fault_ == SlicerFault::cantFindHome)
            return "CAN'T FIND HOME.\r\n";
        if (fault_ == SlicerFault::cantMoveFromHome && index_ == 0 && target != 0)
            return "CAN'T MOVE AWAY FROM HOME.\r\n";
        index_ = target;
        return "OK\r\n";
    }
    return "ERROR.\r\n";
}

int SlicerController::index() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index_;
}

void SlicerController::setIndex(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= 0 && index < kIndexes)
        index_ = index;
}

void SlicerController::setFault(SlicerFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
}

// ---------------------------------------------------------------- pseudo-terminal

PseudoTerminalDevice::PseudoTerminalDevice(std::unique_ptr<LineDevice> device)
    : device_(std::move(device)) {}

PseudoTerminalDevice::~PseudoTerminalDevice() {
    close();
}

bool PseudoTerminalDevice::open(std::string* error) {
    auto fail = [&](const char* what) {
        *error = std::string(what) + ": " + std::strerror(errno);
        close();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0)
        return fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        return fail("ptsname_r");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        return fail("open terminal");
    // Raw from the start: no echo or line editing before a user sets the line up.
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0)
        return fail("tcgetattr");
    cfmakeraw(&tio);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    // Answers nobody reads are dropped rather than blocking the device.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe2(wake_, O_CLOEXEC) != 0)
        return fail("pipe");
    thread_ = std::thread([this] { serve(); });
    return true;
}

bool PseudoTerminalDevice::linkAt(const std::string& path, std::string* error) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            *error = path + " exists and is no link; it is left alone";
            return false;
        }
        unlink(path.c_str());
    }
    if (symlink(slavePath_.c_str(), path.c_str()) != 0) {
        *error = "symlink " + path + ": " + std::strerror(errno);
        return false;
    }
    link_ = path;
    return true;
}

void PseudoTerminalDevice::close() {
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = write(wake_[1], &stop, 1);
        thread_.join();
    }
    if (!link_.empty()) {
        unlink(link_.c_str());
        link_.clear();
    }
    for (int* fd : {&master_, &slave_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PseudoTerminalDevice::sendUnsolicited(const std::string& text) {
    writeAll(text);
}

std::vector<std::string> PseudoTerminalDevice::commands() const {
    std::lock_guard<std::mutex> lock(logLock_);
    return commands_;
}

void PseudoTerminalDevice::writeAll(const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = write(master_, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

void PseudoTerminalDevice::serve() {
    std::string line;
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        char bytes[256];
        const ssize_t n = read(master_, bytes, sizeof bytes);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] != '\r') {
                if (line.size() < kMaxCommandChars)
                    line += bytes[i];
                continue;
            }
            // A command taken while the line is silent stays unanswered, even
            // if the line comes back before the answer is ready.
            const bool silent = silent_;
            {
                std::lock_guard<std::mutex> lock(logLock_);
                commands_.push_back(line);
            }
            const std::string reply = device_->answer(line);
            line.clear();
            if (!silent && !reply.empty())
                writeAll(reply);
        }
    }
}
