// A program of the build run in the background as a user runs it, its
// output (standard output and error) in a log file, ended by its pid: a
// signal and the wait for its exit status, or SIGKILL when the test ends
// with it still running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "support/velmondServer.h"

class BackgroundProgram {
  public:
    BackgroundProgram() = default;
    ~BackgroundProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // Starts `args` (the program first) with these settings changed (an
    // empty value unsets one); false when it could not be forked.
    bool start(const std::vector<std::string>& args, const std::string& logPath,
               const std::vector<std::pair<std::string, std::string>>& settings = {}) {
        logPath_ = logPath;
        exitStatus_.reset();
        endCpuSeconds_ = -1.0;
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                _exit(127);
            dup2(fd, 1);
            dup2(fd, 2);
            for (const auto& [name, value] : settings) {
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<std::string> all = args;
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return true;
    }
    // The exit status once it ended by itself (128 + the signal when one
    // ended it); -1 when it still runs after `seconds`.
    int waitExit(double seconds) {
        if (pid_ > 0 && !eventually([&] { return reaped(); }, seconds))
            return -1;
        if (!exitStatus_)
            return -1;
        const int status = *exitStatus_;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Sends `signal` and waits for the exit status as waitExit does.
    int stop(int signal, double seconds) {
        if (pid_ > 0)
            ::kill(pid_, signal);
        return waitExit(seconds);
    }
    // False once it ended, its exit status then kept for waitExit (an ended
    // program that nobody waited for still answers a signal of 0).
    bool running() { return pid_ > 0 && !reaped(); }
    // The processor time it has used so far (user and system, all its
    // threads), from /proc; once it ended and was waited for, its total.
    double cpuSeconds() const {
        if (pid_ <= 0)
            return endCpuSeconds_;
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        return processorSecondsOfStat(std::string((std::istreambuf_iterator<char>(in)), {}));
    }
    // The user and system time of a /proc stat line (a process's or a
    // thread's), seconds; -1 for a line that is none.
    static double processorSecondsOfStat(const std::string& stat) {
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 > stat.size())
            return -1.0;
        // After the command's closing parenthesis: state, then fields 4 to
        // 13, then utime and stime (fields 14 and 15) in clock ticks.
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 13 && fields >> field; ++i) {
        }
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    pid_t pid() const { return pid_; }
    std::string output() const { return readFile(logPath_); }

  private:
    // Collects the exit status of an ended program (true then).
    bool reaped() {
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, WNOHANG, &usage) != pid_)
            return false;
        exitStatus_ = status;
        endCpuSeconds_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        pid_ = -1;
        return true;
    }

    static double seconds(const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    }

    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    double endCpuSeconds_ = -1.0;
    std::string logPath_;
};
