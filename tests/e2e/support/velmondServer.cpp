// The end-to-end fixture: starts Velmond as a child process on the ports it
// is given (the kernel's choice by default), reads the ports it publishes and
// what it prints from a log file, and removes every kernel object it may have
// left.
#include "support/velmondServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "osMap.h"
#include "tcpListener.h"
#include "testKeys.h"

#ifndef VELMOND_PROGRAM
#error "VELMOND_PROGRAM must name the Velmond executable"
#endif

namespace {

constexpr int kSegmentKeyAttempts = 16; // the pool's tries at a free segment key
// A bound, not a pause: the start ends when the server is up. Loaded two-core
// machines have taken more than 30 s to show a server's first line.
constexpr double kStartSeconds = 120.0;
constexpr double kStopSeconds = 15.0;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A key range of the servers' region held by no other test process; the
// first one tried follows the pid and the servers this process started.
unsigned claimServerKeys() {
    constexpr unsigned kServersPerProcess = 64;
    static unsigned started = 0;
    return claimTestKeyRange(TestKeyRegion::servers,
                             static_cast<unsigned>(getpid()) * kServersPerProcess + started++);
}

pid_t spawn(const std::vector<std::string>& args, const std::string& logPath,
            const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || null < 0)
            _exit(127);
        dup2(null, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

int exitStatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string makeTempDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

void removeDir(const std::string& path) {
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

// ---------------------------------------------------------------- server

VelmondServer::VelmondServer() : keyBase_(claimServerKeys()) {
    base_ = makeTempDir("velmondE2E");
    logPath_ = base_ + "/velmond.log";
    std::filesystem::create_directories(base_ + "/ChutewayZIDA");
    std::filesystem::create_directories(base_ + "/DE");
}

VelmondServer::~VelmondServer() {
    if (running())
        stop();
    removeIpcObjects();
    releaseTestKeyRange(keyBase_);
    removeDir(base_);
}

std::vector<std::string> VelmondServer::arguments() const {
    char key[32];
    std::snprintf(key, sizeof key, "0x%x", keyBase_);
    std::vector<std::string> args = {VELMOND_PROGRAM,
                                     "--base",
                                     base_,
                                     "--ipc-key-base",
                                     key,
                                     "--pause-scale",
                                     "0",
                                     "--atom-port",
                                     std::to_string(atomPort_),
                                     "--console-port",
                                     std::to_string(consolePort_),
                                     "--console-bind",
                                     "127.0.0.1"};
    const std::pair<const char*, const std::string*> given[] = {
        {"--de-program", &options_.deProgram},
        {"--lamp-device", &options_.lampDevice},
        {"--slicer-device", &options_.slicerDevice}};
    for (const auto& [option, value] : given) {
        if (!value->empty()) {
            args.push_back(option);
            args.push_back(*value);
        }
    }
    if (options_.waitScale != 1.0) {
        char scale[32];
        std::snprintf(scale, sizeof scale, "%.6g", options_.waitScale);
        args.insert(args.end(), {"--wait-scale", scale});
    }
    args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    return args;
}

bool VelmondServer::start(const ServerOptions& options) {
    options_ = options;
    if (keyBase_ == 0) {
        std::fprintf(stderr, "no free System V key range for the server\n");
        return false;
    }
    if (options.roughVacuumFile) {
        std::ofstream table(base_ + "/ChutewayZIDA/roughVac.txt");
        table << "29,29,2,0\n0.375,0.001\n5.0,1000.0\n";
    }
    if (options.parameterFile)
        std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/parms.txt",
                                   base_ + "/ChutewayZIDA/parms.txt",
                                   std::filesystem::copy_options::overwrite_existing);
    // The server binds the ports it is given (0: the kernel chooses) and
    // publishes the ports it holds in the base folder.
    atomPort_ = options.atomPort;
    consolePort_ = options.consolePort;
    std::filesystem::remove(base_ + "/atomPort.txt");
    std::filesystem::remove(base_ + "/consolePort.txt");
    reaped_ = false;
    // The decision engine that the server launches inherits its environment
    // and finds this server's base folder there; the server hands it the atom
    // port it holds.
    std::vector<std::pair<std::string, std::string>> environment = {{"SABRELLE_BASE", base_}};
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    pid_ = spawn(arguments(), logPath_, environment);
    if (pid_ < 0)
        return false;
    const double began = now();
    while (now() < began + kStartSeconds) {
        const bool started =
            log().find("Velmond():  ParameterSettlingTime(us)") != std::string::npos;
        atomPort_ = readPublishedTcpPort(base_ + "/atomPort.txt", 0.0);
        consolePort_ = readPublishedTcpPort(base_ + "/consolePort.txt", 0.0);
        if (started && atomPort_ > 0 && consolePort_ > 0)
            return true;
        if (!running()) {
            std::fprintf(stderr, "Velmond (pid %d) ended during its start, status %d\n",
                         static_cast<int>(pid_), status_);
            return false;
        }
        sleepMs(20);
    }
    std::fprintf(stderr, "Velmond (pid %d) was not up within %.0f s (%zu bytes of log)\n",
                 static_cast<int>(pid_), now() - began, log().size());
    return false;
}

bool VelmondServer::running() const {
    if (pid_ <= 0 || reaped_)
        return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        auto* self = const_cast<VelmondServer*>(this);
        self->status_ = exitStatusOf(status);
        self->reaped_ = true;
        return false;
    }
    return r == 0;
}

int VelmondServer::waitExit(double seconds) {
    const double until = now() + seconds;
    while (now() < until) {
        if (!running())
            return reaped_ ? status_ : -1;
        sleepMs(20);
    }
    return -2;
}

int VelmondServer::stop() {
    if (!running())
        return reaped_ ? status_ : -1;
    kill(pid_, SIGTERM);
    int status = waitExit(kStopSeconds);
    if (status == -2) {
        kill(pid_, SIGKILL);
        status = waitExit(kStopSeconds);
    }
    return status;
}

int VelmondServer::runSecondCopy(std::string* output) {
    return runProgram(arguments(), base_ + "/second.log", output);
}

int runProgram(const std::vector<std::string>& args, const std::string& logPath,
               std::string* output, double seconds) {
    const std::string& path = logPath;
    const pid_t second = spawn(args, path, {});
    int status = 0;
    const double until = now() + seconds;
    pid_t r = 0;
    while ((r = waitpid(second, &status, WNOHANG)) == 0 && now() < until)
        sleepMs(20);
    if (r == 0) {
        kill(second, SIGKILL);
        waitpid(second, &status, 0);
        *output = readFile(path);
        return -2;
    }
    *output = readFile(path);
    return exitStatusOf(status);
}

std::string VelmondServer::log() const {
    return readFile(logPath_);
}

bool VelmondServer::waitForLog(const std::string& text, double seconds) const {
    const double until = now() + seconds;
    do {
        if (log().find(text) != std::string::npos)
            return true;
        sleepMs(20);
    } while (now() < until);
    return false;
}

int VelmondServer::ipcObjectsLeft() const {
    int left = 0;
    for (unsigned k = keyBase_; k < keyBase_ + kTestKeysUsable; ++k) {
        left += semget(static_cast<key_t>(k), 0, 0) >= 0 ? 1 : 0;
        left += msgget(static_cast<key_t>(k), 0) >= 0 ? 1 : 0;
    }
    return left;
}

bool VelmondServer::sharedSegmentLeft() const {
    const key_t first = ftok(base_.c_str(), 0);
    if (first == -1)
        return false;
    for (int i = 0; i < kSegmentKeyAttempts; ++i) {
        const int id = shmget(first + i, 0, 0);
        shmid_ds info{};
        if (id >= 0 && shmctl(id, IPC_STAT, &info) == 0 && info.shm_cpid == pid_)
            return true;
    }
    return false;
}

void VelmondServer::removeIpcObjects() const {
    removeIpcKeyRange(keyBase_, kTestKeysUsable);
    const key_t first = ftok(base_.c_str(), 0);
    if (first == -1 || pid_ <= 0)
        return;
    for (int i = 0; i < kSegmentKeyAttempts; ++i) {
        const int id = shmget(first + i, 0, 0);
        shmid_ds info{};
        if (id >= 0 && shmctl(id, IPC_STAT, &info) == 0 && info.shm_cpid == pid_)
            shmctl(id, IPC_RMID, nullptr);
    }
}
