// The controller-services stand-in run for a test: a temporary root folder
// holding the controller base (its name holds points, as a controller's
// folders may), the tool's working folder and the published ports; the
// stand-in started as a child and stopped by its pid, the firmware that its
// rc.local started ended by the pid it wrote. The test process adopts the
// detached firmware (a child subreaper), so that it can wait for its end.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef CONTROLLER_SERVICES_PROGRAM
#error "CONTROLLER_SERVICES_PROGRAM must name the stand-in program"
#endif

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeWholeFile(const std::string& path, const std::string& text, int mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::permissions(path, std::filesystem::perms(mode));
}

// Waits until `done` holds, at most `seconds`.
template <class Done>
bool waitUntil(Done done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Ends a process that is this process's child (or adopted one) by its pid.
inline void endProcess(pid_t pid, double seconds = 10.0) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const bool ended = waitUntil(
        [&] { return waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0; }, seconds);
    if (!ended) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

inline bool processAlive(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    // An adopted process that ended but was not waited for is a zombie.
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class ControllerStandIn {
  public:
    ControllerStandIn() {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fern.lift.XXXXXX").string();
        if (mkdtemp(pattern.data()))
            root_ = pattern;
        base_ = root_ + "/kb4.home";
        work_ = root_ + "/work";
        std::filesystem::create_directories(base_);
        std::filesystem::create_directories(work_);
    }
    ~ControllerStandIn() {
        stop();
        for (const pid_t pid : firmwarePids_)
            endProcess(pid);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Starts the stand-in with these further options; false when it did not
    // publish its ports.
    bool start(const std::vector<std::string>& options = {}) {
        stop();
        const std::string ports = root_ + "/ports.txt";
        std::filesystem::remove(ports);
        std::vector<std::string> args = {CONTROLLER_SERVICES_PROGRAM,
                                         "--base",
                                         base_,
                                         "--telnet-port",
                                         "0",
                                         "--ftp-port",
                                         "0",
                                         "--ports-file",
                                         ports};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = fork();
        if (pid_ == 0) {
            const int log =
                ::open((root_ + "/services.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(log, 1);
            dup2(log, 2);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (!waitUntil([&] { return std::filesystem::exists(ports); }, 10.0))
            return false;
        std::istringstream text(readWholeFile(ports));
        std::string word;
        text >> word >> telnetPort_ >> word >> ftpPort_;
        return telnetPort_ > 0 && ftpPort_ > 0;
    }
    void stop() {
        if (pid_ > 0)
            endProcess(pid_);
        pid_ = -1;
    }
    // Runs BASE/etc/rc.d/rc.local as the tool's restart does; the pid it wrote.
    pid_t runRcLocal() {
        std::filesystem::remove(base_ + "/firmware.pid");
        const std::string command = "/bin/sh " + base_ + "/etc/rc.d/rc.local";
        if (std::system(command.c_str()) != 0)
            return -1;
        const pid_t pid = firmwarePid();
        if (pid > 0)
            firmwarePids_.push_back(pid);
        return pid;
    }
    // The pid in BASE/firmware.pid (-1 when none), noted for the clean-up.
    pid_t firmwarePid() {
        const pid_t pid = std::atoi(readWholeFile(base_ + "/firmware.pid").c_str());
        if (pid <= 0)
            return -1;
        bool known = false;
        for (const pid_t p : firmwarePids_)
            known = known || p == pid;
        if (!known)
            firmwarePids_.push_back(pid);
        return pid;
    }

    const std::string& base() const { return base_; }
    const std::string& work() const { return work_; }
    const std::string& root() const { return root_; }
    int telnetPort() const { return telnetPort_; }
    int ftpPort() const { return ftpPort_; }
    const std::vector<pid_t>& firmwarePids() const { return firmwarePids_; }

  private:
    std::string root_, base_, work_;
    pid_t pid_ = -1;
    int telnetPort_ = 0;
    int ftpPort_ = 0;
    std::vector<pid_t> firmwarePids_;
};

// A loopback port that was free a moment ago (for a program that needs a
// fixed port across its restarts).
inline int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    ::close(fd);
    return ntohs(at.sin_port);
}
