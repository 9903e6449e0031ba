// The end-to-end fixture: starts Velmond as a child process, reads what it
// prints from a log file, and removes every kernel object it may have left.
#include "velmondServer.h"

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

#ifndef VELMOND_PROGRAM
#error "VELMOND_PROGRAM must name the Velmond executable"
#endif

namespace {

constexpr unsigned kKeysPerServer = 256;
constexpr int kSegmentKeyAttempts = 16; // the pool's tries at a free segment key
constexpr double kStartSeconds = 30.0;
constexpr double kStopSeconds = 15.0;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keys 0x6000_0000 upwards: away from the instrument's 0x12340000 and from
// the unit tests' range; distinct per test process and per server in it.
unsigned nextKeyBase() {
    static unsigned counter = 0;
    return 0x60000000u | ((static_cast<unsigned>(getpid()) & 0x3FFFu) << 14) |
           ((counter++ & 0x3Fu) << 8);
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

int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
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

VelmondServer::VelmondServer() : keyBase_(nextKeyBase()) {
    base_ = makeTempDir("velmondE2E");
    logPath_ = base_ + "/velmond.log";
    std::filesystem::create_directories(base_ + "/ChutewayZIDA");
    std::filesystem::create_directories(base_ + "/DE");
}

VelmondServer::~VelmondServer() {
    if (running())
        stop();
    removeIpcObjects();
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
    if (!options_.deProgram.empty()) {
        args.push_back("--de-program");
        args.push_back(options_.deProgram);
    }
    args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    return args;
}

bool VelmondServer::start(const ServerOptions& options) {
    options_ = options;
    if (options.roughVacuumFile) {
        std::ofstream table(base_ + "/ChutewayZIDA/roughVac.txt");
        table << "29,29,2,0\n0.375,0.001\n5.0,1000.0\n";
    }
    atomPort_ = freeLoopbackPort();
    consolePort_ = freeLoopbackPort();
    reaped_ = false;
    pid_ = spawn(arguments(), logPath_, options.environment);
    if (pid_ < 0)
        return false;
    const double until = now() + kStartSeconds;
    while (now() < until) {
        const std::string text = log();
        if (text.find("inputConnect():  ACCEPTING CONNECTIONS") != std::string::npos &&
            text.find("Velmond():  ParameterSettlingTime(us)") != std::string::npos)
            return true;
        if (!running())
            return false;
        sleepMs(20);
    }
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
               std::string* output) {
    const std::string& path = logPath;
    const pid_t second = spawn(args, path, {});
    int status = 0;
    const double until = now() + kStopSeconds;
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
    for (unsigned k = keyBase_; k < keyBase_ + kKeysPerServer; ++k) {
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
    removeIpcKeyRange(keyBase_, kKeysPerServer);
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

// ---------------------------------------------------------------- client

AtomClient::~AtomClient() {
    close();
}

void AtomClient::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool AtomClient::connectTo(int port, bool remote, int receiveBufferBytes) {
    close();
    remote_ = remote;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    if (receiveBufferBytes > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    if (remote) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)
            return false;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    return connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
}

bool AtomClient::sendRaw(const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = ::send(fd_, p, count, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomClient::send(const std::vector<uint32_t>& atom) {
    std::vector<uint32_t> wire = atom;
    if (remote_)
        for (uint32_t& w : wire)
            w = htonl(w);
    return sendRaw(wire.data(), wire.size() * 4);
}

bool AtomClient::receiveBytes(void* buffer, size_t bytes, double seconds) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    const double until = now() + seconds;
    while (bytes > 0) {
        const int waitMs = static_cast<int>((until - now()) * 1000.0);
        if (waitMs <= 0)
            return false;
        pollfd watch{fd_, POLLIN, 0};
        if (poll(&watch, 1, waitMs) <= 0)
            return false;
        const ssize_t n = recv(fd_, p, bytes, 0);
        if (n <= 0)
            return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint32_t> AtomClient::receive(double seconds) {
    uint32_t header[25];
    if (fd_ < 0 || !receiveBytes(header, sizeof header, seconds))
        return {};
    lastRawLength_ = header[0];
    const uint32_t len = remote_ ? ntohl(header[0]) : header[0];
    if (len < 25 || len > 3'000'000)
        return {};
    std::vector<uint32_t> atom(len);
    std::memcpy(atom.data(), header, sizeof header);
    if (len > 25 && !receiveBytes(atom.data() + 25, (len - 25) * 4, seconds))
        return {};
    if (remote_)
        for (uint32_t& w : atom)
            w = ntohl(w);
    return atom;
}

std::vector<uint32_t> AtomClient::receiveType(uint32_t type, double seconds) {
    return receiveWhere([type](const std::vector<uint32_t>& atom) { return atom[1] == type; },
                        seconds);
}

std::vector<uint32_t>
AtomClient::receiveWhere(const std::function<bool(const std::vector<uint32_t>&)>& wanted,
                         double seconds) {
    const double until = now() + seconds;
    for (;;) {
        const double left = until - now();
        if (left <= 0.0)
            return {};
        std::vector<uint32_t> atom = receive(left);
        if (atom.empty() || wanted(atom))
            return atom;
    }
}

bool AtomClient::closedByServer(double seconds) {
    const double until = now() + seconds;
    char drain[65536];
    while (now() < until) {
        pollfd watch{fd_, POLLIN, 0};
        const int ready = poll(&watch, 1, 50);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        const ssize_t n = recv(fd_, drain, sizeof drain, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

std::vector<uint32_t> makeAtom(uint32_t type, uint32_t len, std::vector<uint32_t> payload) {
    std::vector<uint32_t> atom(len < 25 ? 25 : len, 0);
    atom[0] = len;
    atom[1] = type;
    for (size_t k = 0; k < payload.size() && 25 + k < atom.size(); ++k)
        atom[25 + k] = payload[k];
    return atom;
}
