// controllerServices: the stand-in for the instrument controller's own
// services, on loopback only: a telnet login service (account kb4, a real
// shell on a pseudo-terminal, "su" for the superuser, a configured kernel
// release from "uname") and an FTP service confined to the controller base.
// At start it writes BASE/etc/rc.d/rc.local, which starts the firmware
// program detached and writes its pid. One forked handler a connection; the
// STOR count that the fault switches use is shared through an anonymous
// shared mapping. SIGTERM ends the handlers and removes the helper folder.
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLoginTries = 3;
constexpr int kLineLimit = 1024;
constexpr int kIdleMs = 120'000; // a handler whose peer is silent this long ends
constexpr int kDataAcceptMs = 10'000;
constexpr unsigned char kIac = 255;

struct Options {
    std::string base;
    std::string bind = "127.0.0.1";
    int telnetPort = 23;
    int ftpPort = 21;
    std::string kernelRelease = "2.6.29";
    std::string password = "wq7harn";
    std::string firmwareProgram; // default BASE/ChutewayZIDA/Velmond
    std::vector<std::string> firmwareArgs;
    std::vector<std::string> firmwareEnv;
    std::string portsFile;
    // Counting the STORs whose data connection opened, from 1:
    int corruptStor = 0; // the n-th is stored with one byte changed
    int cutStor = 0;     // the connection is dropped in the middle of the n-th
};

Options g_options;
std::string g_helpers; // the folder of the shell's helper commands
int* g_storCount = nullptr;
volatile sig_atomic_t g_stop = 0;
std::vector<pid_t> g_handlers;

void onStop(int) {
    g_stop = 1;
}

std::string shellQuoted(const std::string& text) {
    std::string q = "'";
    for (const char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

bool writeText(const std::string& path, const std::string& text, mode_t mode) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::fchmod(fd, mode);
    ::close(fd);
    return ok;
}

bool sendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool sendText(int fd, const std::string& text) {
    return sendAll(fd, text.data(), text.size());
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) {
            if (g_stop)
                return false;
            continue;
        }
        return r > 0;
    }
}

int listenOn(const std::string& address, int port, int* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    *bound = ntohs(at.sin_port);
    return fd;
}

// ------------------------------------------------------------ telnet

// Reads one line from a telnet peer, dropping negotiation; false at the end.
bool readTelnetLine(int fd, std::string* line) {
    line->clear();
    for (;;) {
        if (!readable(fd, kIdleMs))
            return false;
        unsigned char c = 0;
        if (::recv(fd, &c, 1, 0) != 1)
            return false;
        if (c == kIac) {
            unsigned char command[2];
            if (::recv(fd, command, 1, 0) != 1)
                return false;
            if (command[0] >= 251 && command[0] <= 254 && ::recv(fd, command + 1, 1, 0) != 1)
                return false;
            continue;
        }
        if (c == '\r' || c == '\0')
            continue;
        if (c == '\n')
            return true;
        if (line->size() < kLineLimit)
            *line += static_cast<char>(c);
    }
}

// The shell on a pseudo-terminal, its bytes relayed to and from the peer.
void runShell(int peer) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return;
    const std::string slaveName = ptsname(master);
    const pid_t shell = fork();
    if (shell == 0) {
        setsid();
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        if (slave < 0)
            _exit(127);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2)
            ::close(slave);
        if (chdir(g_options.base.c_str()) != 0)
            _exit(127);
        clearenv();
        setenv("PATH", (g_helpers + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin").c_str(), 1);
        setenv("HOME", g_options.base.c_str(), 1);
        setenv("PS1", "$ ", 1);
        setenv("TERM", "dumb", 1);
        setenv("CONTROLLER_SERVICES_HELPERS", g_helpers.c_str(), 1);
        execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    char buffer[4096];
    bool carriage = false;
    for (;;) {
        pollfd p[2] = {{peer, POLLIN, 0}, {master, POLLIN, 0}};
        const int r = ::poll(p, 2, kIdleMs);
        if (r < 0 && errno == EINTR && !g_stop)
            continue;
        if (r <= 0)
            break;
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0 || !sendAll(peer, buffer, static_cast<size_t>(n)))
                break;
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            // Telnet line ends (CR LF, CR NUL, a lone CR) become one line
            // feed; negotiation is dropped.
            std::string input;
            for (ssize_t i = 0; i < n; ++i) {
                const unsigned char c = static_cast<unsigned char>(buffer[i]);
                if (c == kIac) {
                    i += 2;
                    continue;
                }
                if (carriage) {
                    carriage = false;
                    if (c == '\n' || c == '\0')
                        continue;
                }
                if (c == '\r') {
                    input += '\n';
                    carriage = true;
                    continue;
                }
                input += static_cast<char>(c);
            }
            if (!input.empty() && ::write(master, input.data(), input.size()) < 0)
                break;
        }
    }
    ::close(master);
    kill(-shell, SIGHUP);
    kill(-shell, SIGKILL);
    waitpid(shell, nullptr, 0);
}

void serveTelnet(int peer) {
    // What a telnet service offers first: it will echo, and asks for the
    // terminal type; a client may refuse both.
    const unsigned char offers[] = {kIac, 251, 1, kIac, 253, 24};
    sendAll(peer, reinterpret_cast<const char*>(offers), sizeof offers);
    sendText(peer, "\r\nControllerServices (kb4ctl)\r\n\r\n");
    for (int attempt = 0; attempt < kLoginTries; ++attempt) {
        std::string user, password;
        do {
            if (!sendText(peer, "kb4ctl login: ") || !readTelnetLine(peer, &user))
                return;
        } while (user.empty());
        if (!sendText(peer, "Password: ") || !readTelnetLine(peer, &password))
            return;
        if (user == "kb4" && password == g_options.password) {
            sendText(peer, "\r\n");
            runShell(peer);
            return;
        }
        sendText(peer, "\r\nLogin incorrect\r\n");
    }
}

// ------------------------------------------------------------ FTP

// A controller path the FTP service may use: absolute, no "." or ".."
// component, its folder inside the base, the file itself no link.
bool confined(const std::string& path, std::string* resolved) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return false;
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    const size_t slash = path.rfind('/');
    char folder[PATH_MAX];
    char base[PATH_MAX];
    if (!realpath(path.substr(0, slash == 0 ? 1 : slash).c_str(), folder) ||
        !realpath(g_options.base.c_str(), base))
        return false;
    const std::string f = folder, b = base;
    if (f != b && f.rfind(b + "/", 0) != 0)
        return false;
    *resolved = f + path.substr(slash);
    return true;
}

class FtpHandler {
  public:
    explicit FtpHandler(int control) : control_(control) {}
    void run();

  private:
    bool reply(const std::string& text) { return sendText(control_, text + "\r\n"); }
    bool readCommand(std::string* line);
    int acceptData();
    void store(const std::string& path);
    void retrieve(const std::string& path);
    int control_;
    int passive_ = -1;
    bool userGiven_ = false;
    bool loggedIn_ = false;
    bool cut_ = false;
    std::string pending_;
};

bool FtpHandler::readCommand(std::string* line) {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            pending_.erase(0, end + 1);
            return true;
        }
        if (pending_.size() > kLineLimit || !readable(control_, kIdleMs))
            return false;
        char buffer[512];
        const ssize_t n = ::recv(control_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

int FtpHandler::acceptData() {
    if (passive_ < 0)
        return -1;
    const int listener = passive_;
    passive_ = -1;
    int data = -1;
    if (readable(listener, kDataAcceptMs))
        data = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return data;
}

void FtpHandler::store(const std::string& path) {
    std::string target;
    if (!confined(path, &target)) {
        reply("550 " + path + ": outside the controller's folders.");
        return;
    }
    const int file =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0) {
        reply("550 " + path + ": " + std::strerror(errno) + ".");
        return;
    }
    reply("150 Opening BINARY mode data connection for " + path + ".");
    const int data = acceptData();
    if (data < 0) {
        ::close(file);
        reply("425 Can't open data connection.");
        return;
    }
    const int number = __atomic_add_fetch(g_storCount, 1, __ATOMIC_SEQ_CST);
    const bool corrupt = number == g_options.corruptStor;
    const bool cut = number == g_options.cutStor;
    std::vector<char> bytes;
    char buffer[64 * 1024];
    bool complete = false;
    while (readable(data, kIdleMs)) {
        const ssize_t n = ::recv(data, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (cut) {
            // The connection drops in the middle of the transfer.
            ::write(file, bytes.data(), bytes.size() / 2);
            ::close(file);
            ::close(data);
            cut_ = true;
            return;
        }
    }
    ::close(data);
    if (corrupt && !bytes.empty())
        bytes[bytes.size() / 2] ^= 0x5a;
    const bool written =
        ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(file);
    reply(complete && written ? "226 Transfer complete." : "451 Transfer aborted.");
}

void FtpHandler::retrieve(const std::string& path) {
    std::string target;
    const int file =
        confined(path, &target) ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (file >= 0)
            ::close(file);
        reply("550 " + path + ": No such file or directory.");
        return;
    }
    reply("150 Opening BINARY mode data connection for " + path + ".");
    const int data = acceptData();
    if (data < 0) {
        ::close(file);
        reply("425 Can't open data connection.");
        return;
    }
    char buffer[64 * 1024];
    ssize_t n;
    bool ok = true;
    while ((n = ::read(file, buffer, sizeof buffer)) > 0)
        ok = ok && sendAll(data, buffer, static_cast<size_t>(n));
    ::close(file);
    ::close(data);
    reply(ok && n == 0 ? "226 Transfer complete." : "451 Transfer aborted.");
}

void FtpHandler::run() {
    reply("220 kb4ctl FTP server ready.");
    std::string line;
    while (!cut_ && readCommand(&line)) {
        const size_t space = line.find(' ');
        std::string verb = line.substr(0, space);
        for (char& c : verb)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "QUIT") {
            reply("221 Goodbye.");
            return;
        }
        if (verb == "USER") {
            userGiven_ = argument == "kb4";
            loggedIn_ = false;
            reply("331 Password required for " +
                  (userGiven_ ? argument : std::string("that user")) + ".");
            continue;
        }
        if (verb == "PASS") {
            loggedIn_ = userGiven_ && argument == g_options.password;
            reply(loggedIn_ ? "230 User kb4 logged in." : "530 Login incorrect.");
            continue;
        }
        if (!loggedIn_) {
            reply("530 Please login with USER and PASS.");
            continue;
        }
        if (verb == "TYPE") {
            reply(argument == "I" || argument == "A" ? "200 Type set to " + argument + "."
                                                     : "504 Type not supported.");
        } else if (verb == "PASV") {
            if (passive_ >= 0)
                ::close(passive_);
            int port = 0;
            passive_ = listenOn(g_options.bind, 0, &port);
            unsigned a[4] = {127, 0, 0, 1};
            std::sscanf(g_options.bind.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
            char text[128];
            std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%d,%d).", a[0],
                          a[1], a[2], a[3], port / 256, port % 256);
            reply(passive_ < 0 ? "425 Can't open passive connection." : text);
        } else if (verb == "STOR") {
            store(argument);
        } else if (verb == "RETR") {
            retrieve(argument);
        } else if (verb == "SIZE") {
            std::string target;
            struct stat info {};
            if (confined(argument, &target) && lstat(target.c_str(), &info) == 0 &&
                S_ISREG(info.st_mode))
                reply("213 " + std::to_string(info.st_size));
            else
                reply("550 " + argument + ": No such file or directory.");
        } else if (verb == "NOOP") {
            reply("200 NOOP command successful.");
        } else if (verb == "SYST") {
            reply("215 UNIX Type: L8");
        } else {
            reply("502 " + verb + " not implemented.");
        }
    }
}

// ------------------------------------------------------------ start-up

bool writeHelpers(const std::string& self) {
    char pattern[] = "/tmp/controllerServicesXXXXXX";
    if (!mkdtemp(pattern))
        return false;
    g_helpers = pattern;
    const std::string uname = "#!/bin/sh\n"
                              "# The controller's kernel, as configured.\n"
                              "case \"$1\" in\n"
                              "  -r) echo " +
                              shellQuoted(g_options.kernelRelease) +
                              " ;;\n"
                              "  -a) echo 'Linux kb4ctl '" +
                              shellQuoted(g_options.kernelRelease) +
                              "' 1 PREEMPT armv5tel GNU/Linux' ;;\n"
                              "  *) echo Linux ;;\n"
                              "esac\n";
    const std::string su =
        "#!/bin/sh\n"
        "# The superuser: the account's password, then a shell with the prompt \"# \".\n"
        "stty -echo 2>/dev/null\n"
        "printf 'Password:'\n"
        "IFS= read -r answer\n"
        "stty echo 2>/dev/null\n"
        "printf '\\n'\n"
        "if [ \"$answer\" = \"$(cat \"$CONTROLLER_SERVICES_HELPERS/password\")\" ]; then\n"
        "  PS1='# ' exec /bin/sh -i\n"
        "fi\n"
        "echo 'su: Authentication failure'\n"
        "exit 1\n";
    std::string rc =
        "#!/bin/sh\n"
        "# Starts the firmware detached and writes its pid (written by controllerServices).\n";
    rc += shellQuoted(self) + " --detach " + shellQuoted(g_options.base + "/firmware.pid") + " " +
          shellQuoted(g_options.base + "/firmware.log") + " --";
    for (const std::string& e : g_options.firmwareEnv)
        rc += " " + shellQuoted(e);
    rc += " -- " + shellQuoted(g_options.firmwareProgram);
    for (const std::string& a : g_options.firmwareArgs)
        rc += " " + shellQuoted(a);
    rc += "\n";
    std::error_code ignored;
    std::filesystem::create_directories(g_options.base + "/etc/rc.d", ignored);
    return writeText(g_helpers + "/uname", uname, 0755) && writeText(g_helpers + "/su", su, 0755) &&
           writeText(g_helpers + "/password", g_options.password + "\n", 0600) &&
           writeText(g_options.base + "/etc/rc.d/rc.local", rc, 0755);
}

// --detach PIDFILE LOG -- NAME=VALUE... -- PROGRAM ARGS...: starts the
// program in a session of its own, its output appended to LOG, and writes
// its pid.
int detach(int argc, char** argv) {
    if (argc < 6 || std::strcmp(argv[4], "--") != 0)
        return 2;
    const std::string pidFile = argv[2], log = argv[3];
    int i = 5;
    std::vector<std::string> environment;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        environment.push_back(argv[i]);
    if (++i >= argc)
        return 2;
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        setsid();
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        for (const std::string& e : environment)
            putenv(const_cast<char*>(e.c_str()));
        const std::string program = argv[i];
        const std::string folder = program.substr(0, program.rfind('/'));
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(127);
        execv(argv[i], argv + i);
        _exit(127);
    }
    return writeText(pidFile, std::to_string(child) + "\n", 0644) ? 0 : 1;
}

void usage() {
    std::printf(
        "usage: controllerServices --base DIR [options]\n"
        "  --base DIR              the controller account's home (the controller base)\n"
        "  --bind ADDRESS          loopback address to listen on (default 127.0.0.1)\n"
        "  --telnet-port N         telnet login service (default 23; 0: the kernel's choice)\n"
        "  --ftp-port N            FTP service (default 21; 0: the kernel's choice)\n"
        "  --ports-file PATH       writes \"telnet N\" and \"ftp N\" there once listening\n"
        "  --kernel-release R      what uname reports (default 2.6.29)\n"
        "  --password-file PATH    the account's password (default: the shipped one;\n"
        "                          CONTROLLER_SERVICES_PASSWORD sets it too)\n"
        "  --firmware-program P    what rc.local starts (default BASE/ChutewayZIDA/Velmond)\n"
        "  --firmware-arg A        an argument of that program (repeatable)\n"
        "  --firmware-env N=V      an environment entry of that program (repeatable)\n"
        "  --corrupt-stor N        the N-th transfer to the service (a STOR whose data\n"
        "                          connection opened) is stored with one byte changed\n"
        "  --cut-stor N            the connection drops in the middle of the N-th transfer\n"
        "  --detach PIDFILE LOG -- N=V... -- PROGRAM ARGS...\n"
        "                          what rc.local runs: starts PROGRAM in a session of its\n"
        "                          own, its output appended to LOG, and writes its pid\n"
        "  --help                  this text\n");
}

bool loopback(const std::string& address) {
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool parse(int argc, char** argv) {
    if (const char* p = std::getenv("CONTROLLER_SERVICES_PASSWORD"); p && *p)
        g_options.password = p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        if (a == "--base")
            g_options.base = v;
        else if (a == "--bind")
            g_options.bind = v;
        else if (a == "--telnet-port")
            g_options.telnetPort = std::atoi(v.c_str());
        else if (a == "--ftp-port")
            g_options.ftpPort = std::atoi(v.c_str());
        else if (a == "--ports-file")
            g_options.portsFile = v;
        else if (a == "--kernel-release")
            g_options.kernelRelease = v;
        else if (a == "--password-file") {
            std::ifstream in(v);
            if (!std::getline(in, g_options.password) || g_options.password.empty())
                return false;
        } else if (a == "--firmware-program")
            g_options.firmwareProgram = v;
        else if (a == "--firmware-arg")
            g_options.firmwareArgs.push_back(v);
        else if (a == "--firmware-env")
            g_options.firmwareEnv.push_back(v);
        else if (a == "--corrupt-stor")
            g_options.corruptStor = std::atoi(v.c_str());
        else if (a == "--cut-stor")
            g_options.cutStor = std::atoi(v.c_str());
        else
            return false;
    }
    if (g_options.base.empty() || !loopback(g_options.bind))
        return false;
    if (g_options.firmwareProgram.empty())
        g_options.firmwareProgram = g_options.base + "/ChutewayZIDA/Velmond";
    return true;
}

void reap() {
    int status = 0;
    pid_t done;
    while ((done = waitpid(-1, &status, WNOHANG)) > 0)
        std::erase(g_handlers, done);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--detach") == 0)
        return detach(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        usage();
        return 0;
    }
    if (!parse(argc, argv)) {
        usage();
        return 2;
    }
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    g_storCount = static_cast<int*>(
        mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (g_storCount == MAP_FAILED || !writeHelpers(self)) {
        std::fprintf(stderr, "controllerServices: can't set up in %s\n", g_options.base.c_str());
        return 1;
    }
    struct sigaction stop {};
    stop.sa_handler = onStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int telnetPort = 0, ftpPort = 0;
    const int telnet = listenOn(g_options.bind, g_options.telnetPort, &telnetPort);
    const int ftp = listenOn(g_options.bind, g_options.ftpPort, &ftpPort);
    if (telnet < 0 || ftp < 0) {
        std::fprintf(stderr, "controllerServices: can't listen on %s\n", g_options.bind.c_str());
        std::filesystem::remove_all(g_helpers);
        return 1;
    }
    std::printf("telnet port %d\nftp port %d\n", telnetPort, ftpPort);
    std::fflush(stdout);
    if (!g_options.portsFile.empty()) {
        const std::string partial = g_options.portsFile + ".part";
        writeText(partial,
                  "telnet " + std::to_string(telnetPort) + "\nftp " + std::to_string(ftpPort) +
                      "\n",
                  0644);
        std::rename(partial.c_str(), g_options.portsFile.c_str());
    }
    while (!g_stop) {
        reap();
        pollfd p[2] = {{telnet, POLLIN, 0}, {ftp, POLLIN, 0}};
        if (::poll(p, 2, 200) <= 0)
            continue;
        for (int k = 0; k < 2; ++k) {
            if (!(p[k].revents & POLLIN))
                continue;
            const int peer = ::accept4(p[k].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            const pid_t handler = fork();
            if (handler == 0) {
                ::close(telnet);
                ::close(ftp);
                signal(SIGTERM, onStop);
                if (k == 0)
                    serveTelnet(peer);
                else
                    FtpHandler(peer).run();
                ::close(peer);
                _exit(0);
            }
            if (handler > 0)
                g_handlers.push_back(handler);
            ::close(peer);
        }
    }
    for (const pid_t h : g_handlers)
        kill(h, SIGTERM);
    for (const pid_t h : g_handlers)
        waitpid(h, nullptr, 0);
    std::filesystem::remove_all(g_helpers);
    return 0;
}
