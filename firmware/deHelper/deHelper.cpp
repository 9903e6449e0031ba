// Decision engine launch and output relay. The child gets the pipe as its
// standard output and nothing else of the server: every descriptor of the
// server is close-on-exec. It inherits the server's environment, with
// SABRELLE_ATOM_PORT set to the atom port the server holds (the kernel's
// choice for a port setting of 0; the one it is set to while it holds none),
// so that it always reaches this server, and, while the server's time runs at
// a wait scale other than 1, SABRELLE_WAIT_SCALE set to it, so that the
// engine's pauses follow the server's.
// The relay task reaps the child when its output ends.
#include "deHelper.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "atomServer.h"
#include "faults.h"
#include "mainboards.h"
#include "osMap.h"
#include "settings.h"
#include "trace.h"

int g_DEpid = 0;
int g_DEstdout = 0;
int g_DEsocket = 0;

namespace {

// Guards g_DEsocket between the console's hand-over and the relay.
std::mutex g_deSocketLock;

// The what-marker ":dI$)#(@" as it appears in the file: the reverse of that text.
constexpr char kWhatMarker[] = "@(#)$Id:";
constexpr size_t kMarkerBytes = sizeof kWhatMarker - 1;
constexpr size_t kStackBytes = 20;

unsigned char g_stack[kStackBytes]; // last bytes read, newest first

void pushStack(unsigned char byte) {
    std::memmove(g_stack + 1, g_stack, kStackBytes - 1);
    g_stack[0] = byte;
}

// The newest 8 bytes, newest first, read as ":dI$)#(@".
bool markerOnStack() {
    for (size_t i = 0; i < kMarkerBytes; ++i)
        if (g_stack[i] != static_cast<unsigned char>(kWhatMarker[kMarkerBytes - 1 - i]))
            return false;
    return true;
}

constexpr std::string_view kAtomPortVariable = "SABRELLE_ATOM_PORT=";
constexpr std::string_view kWaitScaleVariable = "SABRELLE_WAIT_SCALE=";

// The engine's environment: the server's own, its atom port replaced by the
// one the server holds, or while it holds none yet (its port busy at
// start-up) the one it is set to; its wait scale replaced by the server's
// when that is not 1. Made before the fork: the child may not allocate.
std::vector<std::string> engineEnvironment() {
    std::vector<std::string> entries;
    const int port = atomServerPort() > 0 ? atomServerPort() : atomPort();
    const double scale = moduleWaitScale();
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (port > 0 && text.starts_with(kAtomPortVariable))
            continue;
        if (scale != 1.0 && text.starts_with(kWaitScaleVariable))
            continue;
        entries.emplace_back(text);
    }
    if (port > 0)
        entries.push_back(std::string(kAtomPortVariable) + std::to_string(port));
    if (scale != 1.0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", scale);
        entries.push_back(std::string(kWaitScaleVariable) + text);
    }
    return entries;
}

// Only async-signal-safe calls between fork and exec: the server has threads.
[[noreturn]] void becomeEngine(int pipeRead, int pipeWrite, const char* path, char** environment) {
    dup2(pipeWrite, STDOUT_FILENO);
    close(pipeRead);
    close(pipeWrite);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr); // the server blocks its stop signals
    signal(SIGPIPE, SIG_DFL);
    char name[] = "Sabrelle";
    char argument[] = "0";
    char* argv[] = {name, argument, nullptr};
    execve(path, argv, environment);
    static const char failed[] = "launchDecisionEngine():  execve failed!\r";
    ssize_t ignored = write(STDOUT_FILENO, failed, sizeof failed - 1);
    (void)ignored;
    _exit(1);
}

int deHelper(TaskArgs) {
    const int pipe = g_DEstdout;
    unsigned char byte;
    for (;;) {
        const ssize_t n = read(pipe, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            break;
        bool closed = false;
        {
            const std::lock_guard<std::mutex> hold(g_deSocketLock);
            const int console = g_DEsocket;
            if (console > 0 && send(console, &byte, 1, MSG_NOSIGNAL) != 1) {
                close(console);
                g_DEsocket = 0;
                closed = true;
            }
        }
        if (closed)
            debugTrace(1, "deHelper():  socket closed!\r\n");
    }
    debugTrace(1, "deHelper():  DE pipe closed!\r\n");
    setInternalFault(kFaultDecisionEngine, 1);
    close(pipe);
    g_DEstdout = 0;
    const int child = g_DEpid;
    g_DEpid = 0; // cleared before the reap, so that no kill can reach a reused pid
    {
        const std::lock_guard<std::mutex> hold(g_deSocketLock);
        if (g_DEsocket > 0)
            close(g_DEsocket);
        g_DEsocket = 0;
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

} // namespace

int getDERevision(char* buffer) {
    const std::string path = engineProgramPath();
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) {
        debugTrace(1, "getDERevision():  Could not open DE executable\r\n");
        return 0;
    }
    std::memset(g_stack, 0, sizeof g_stack);
    bool found = false;
    char text[kDERevisionChars + 1];
    size_t length = 0;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (!found) {
            pushStack(static_cast<unsigned char>(c));
            found = markerOnStack();
            continue;
        }
        if (c == 0) {
            text[length] = '\0';
            debugTrace(1, "DE Revision detected:  %s\n", text);
            std::memcpy(buffer, text, length + 1);
            std::fclose(file);
            return 1;
        }
        if (length < kDERevisionChars)
            text[length++] = static_cast<char>(c);
    }
    debugTrace(1, "getDERevision():  Could not parse DE rev string from executable!\r\n");
    std::fclose(file);
    return 0;
}

void handToEngineOutput(int socket) {
    const std::lock_guard<std::mutex> hold(g_deSocketLock);
    if (g_DEsocket > 0 && g_DEsocket != socket)
        close(g_DEsocket);
    g_DEsocket = socket;
}

void launchDecisionEngine() {
    if (g_DEpid != 0) {
        debugTrace(1, "launchDecisionEngine():  DE already active!\r\n");
        return;
    }
    char revision[kDERevisionChars + 1];
    if (getDERevision(revision))
        setRevision(kDERevisionDevice, revision);
    g_DEsocket = 0;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) {
        std::printf("launchDecisionEngine():  create pipe: %s\n", std::strerror(errno));
        return;
    }
    const std::string path = engineProgramPath();
    std::vector<std::string> environment = engineEnvironment();
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0)
        becomeEngine(ends[0], ends[1], path.c_str(), environmentPointers.data());
    close(ends[1]);
    if (child < 0) {
        debugTrace(1, "launchDecisionEngine():  fork failed!\r\n");
        close(ends[0]);
        return;
    }
    debugTrace(1, "launchDecisionEngine():  DE spawned\r\n");
    g_DEpid = child;
    g_DEstdout = ends[0];
    taskSpawn("DEHelper", 60, 0, 20000, deHelper);
}

void killDecisionEngine() {
    const int child = g_DEpid;
    if (child == 0) {
        debugTrace(1, "killDecisionEngine():  DE was not auto-launched\r\n");
        return;
    }
    if (kill(child, SIGKILL) == 0) {
        debugTrace(1, "killDecisionEngine():  Process terminated.\r\n");
    } else {
        debugTrace(1, "killDecisionEngine():  Could not terminate DE!\r\n");
        debugTrace(1, "%s\r\n", std::strerror(errno));
    }
}
