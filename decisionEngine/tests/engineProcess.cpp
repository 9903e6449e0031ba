// Child-process handling of the engine under test.
#include "engineProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tcpListener.h"

#ifndef SABRELLE_PROGRAM
#error "SABRELLE_PROGRAM must name the Sabrelle executable"
#endif

namespace engineProcess {

// Settings the test's own environment must not lend the engine.
const char* const kEngineVariables[] = {
    "SABRELLE_BASE",
    "SABRELLE_ATOM_PORT",
    "SABRELLE_OBJECT_PORT",
    "SABRELLE_OBJECT_BIND",
    "SABRELLE_OBJECT_SHUTDOWN_ALLOW",
    "SABRELLE_OBJECT_CONNECTIONS",
    "SABRELLE_PROGRAM_FILE",
    "SABRELLE_TIMING_DIR",
    "SABRELLE_PORT_FILE",
    "SABRELLE_WAIT_SCALE",
};

} // namespace engineProcess

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string makeTempFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

void removeFolder(const std::string& path) {
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

EngineProcess::EngineProcess() : base_(makeTempFolder("sabrelleTest")) {
    std::filesystem::create_directories(base_ + "/DE");
    logPath_ = base_ + "/engine.log";
}

EngineProcess::~EngineProcess() {
    if (running()) {
        kill(pid_, SIGKILL);
        waitExit(10.0);
    }
    removeFolder(base_);
}

bool EngineProcess::start(const std::vector<std::string>& args, const std::string& workDir) {
    std::vector<std::string> all = {SABRELLE_PROGRAM,
                                    "--base",
                                    base_,
                                    "--port-file",
                                    engineFile("objectPort"),
                                    "--wait-scale",
                                    std::to_string(kEngineWaitScale)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = workDir.empty() ? base_ : workDir;
    startedAt_ = monotonicSeconds();
    reaped_ = false;
    pid_ = fork();
    if (pid_ == 0) {
        const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || null < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(null, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        for (const char* name : engineProcess::kEngineVariables)
            unsetenv(name);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid_ > 0;
}

bool EngineProcess::running() {
    if (pid_ <= 0 || reaped_)
        return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return r == 0;
}

int EngineProcess::waitExit(double timeout, double* secondsSinceStart) {
    const double until = monotonicSeconds() + timeout;
    while (monotonicSeconds() < until) {
        if (!running()) {
            if (secondsSinceStart)
                *secondsSinceStart = monotonicSeconds() - startedAt_;
            return reaped_ ? status_ : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -2;
}

std::string EngineProcess::log() const {
    return readFileText(logPath_);
}

bool EngineProcess::waitForLog(const std::string& text, double seconds, double* seenAt) const {
    const double until = monotonicSeconds() + seconds;
    do {
        if (log().find(text) != std::string::npos) {
            if (seenAt)
                *seenAt = monotonicSeconds();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (monotonicSeconds() < until);
    return false;
}

int EngineProcess::objectPort(double seconds) const {
    const int port = readPublishedTcpPort(engineFile("objectPort"), seconds);
    return port > 0 ? port : -1;
}
