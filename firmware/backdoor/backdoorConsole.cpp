// The console's acceptor and connection tasks. The listening socket is bound
// to the console bind address at start-up and its port published; a peer
// outside the allow-list is closed at once, and so is one beyond the
// console's own connection cap (with a line telling it so), so that no
// number of console peers takes the tasks, names and descriptors the atom
// server and the rest of the firmware need. Each connection task owns its
// socket. While the console runs, the process's standard output is a stream
// of the console's own: unbuffered, so that every write is made on the task
// that wrote it, it sends what a connection's task writes (the prompt, its
// commands' answers, its own trace lines) to that connection only, and what
// any other task writes (the live trace) to every connection that holds the
// output, or to the server's own output (descriptor 1) while none does.
#include "backdoor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "deHelper.h"
#include "settings.h"
#include "tcpListener.h"
#include "trace.h"

int g_lastTotalDataAtoms = 0;
float g_lastRunTime = 0.0f;
int g_consoleSendTimeoutMs = 5000;

namespace {

constexpr int kListenBacklog = 20;
constexpr int kBindRetryTicks = 300;
constexpr int kRedirectPauseTicks = 5;
constexpr int kTaskPriority = 60;
constexpr int kTaskStack = 20000;

int g_listenSocket = -1;         // made by initBackdoor, else by the acceptor
std::atomic<int> g_heldPort = 0; // port of g_listenSocket; 0 before it listens
// Connections with a task of their own: counted up by the acceptor before it
// starts the task, down as the task ends.
std::atomic<int> g_openConsoles = 0;

// What a peer beyond the cap is told before its connection is closed.
constexpr char kConsoleBusyLine[] =
    "Console busy: every console connection is taken.  Try again later.\r\n";

// The output registry: the connections that hold the output, oldest first;
// and every connection whose task reads it (for stopBackdoor). Nothing is
// written to the standard output while g_outputMutex is held: the stream's
// writer takes it under the stream's own lock.
std::mutex g_outputMutex;
std::vector<int> g_outputSockets;
std::vector<int> g_connectionSockets;

// The connection of the task that runs it (-1 on every other task).
thread_local int t_ownConnection = -1;

// The standard output as it was before the console's stream replaced it.
FILE* g_serverStream = nullptr;

void addConnection(int socket) {
    std::lock_guard<std::mutex> hold(g_outputMutex);
    g_connectionSockets.push_back(socket);
}

void removeConnection(int socket) {
    std::lock_guard<std::mutex> hold(g_outputMutex);
    std::erase(g_connectionSockets, socket);
}

// Every byte to a console peer within its send time-out; false when it
// refused them (it stopped reading) or has gone.
bool sendWhole(int socket, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = send(socket, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void writeServerOutput(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nobody reads the server's own output: it is lost
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

// The stream's writer, called under the stream's lock on the task that
// wrote. A peer that refuses its output within the send time-out has stopped
// reading: it loses the output and is shut down (its task then sees the end
// of the stream and closes it), so that no task waits on it again. Every
// write counts as done, so the stream never turns to error. Nothing here
// traces.
ssize_t writeConsoleStream(void*, const char* bytes, size_t size) {
    const int own = t_ownConnection;
    if (own >= 0) {
        if (!sendWhole(own, bytes, size)) {
            std::lock_guard<std::mutex> hold(g_outputMutex);
            std::erase(g_outputSockets, own);
            shutdown(own, SHUT_RDWR);
        }
        return static_cast<ssize_t>(size);
    }
    std::lock_guard<std::mutex> hold(g_outputMutex);
    if (g_outputSockets.empty()) {
        writeServerOutput(bytes, size);
        return static_cast<ssize_t>(size);
    }
    std::erase_if(g_outputSockets, [&](int socket) {
        if (sendWhole(socket, bytes, size))
            return false;
        shutdown(socket, SHUT_RDWR);
        return true;
    });
    return static_cast<ssize_t>(size);
}

// The console's stream, made once and never closed: a task may still hold
// it after the standard output has been given back.
FILE* consoleStream() {
    static FILE* const stream = [] {
        cookie_io_functions_t calls{};
        calls.write = writeConsoleStream;
        FILE* made = fopencookie(nullptr, "w", calls);
        if (made)
            setvbuf(made, nullptr, _IONBF, 0);
        return made;
    }();
    return stream;
}

// One attempt at the listening socket on the console bind address (port 0:
// one the kernel chooses), address reuse on; the port it holds is published.
// -1 on failure, with *busy set when the address could not be bound.
int tryConsoleListenSocket(int port, bool* busy) {
    TcpListenerSetup setup;
    setup.address = consoleBindAddress();
    setup.port = port;
    setup.backlog = kListenBacklog;
    const char* step = nullptr;
    const int s = openTcpListener(setup, &step);
    *busy = s < 0 && std::strcmp(step, "SOCKET BIND") == 0;
    if (s < 0) {
        if (!*busy)
            std::printf("%s: %s\n", step, std::strerror(errno));
        return -1;
    }
    g_heldPort = tcpListenerPort(s);
    if (!publishTcpPort("console", g_heldPort, consolePortFile()))
        debugTrace(1, "backdoorConnect(): could not write %s.\r\n", consolePortFile().c_str());
    return s;
}

int makeConsoleListenSocket(int port) {
    bool busy = false;
    int s;
    while ((s = tryConsoleListenSocket(port, &busy)) < 0 && busy) {
        debugTrace(1, "backdoorConnect(): Address is busy.  Waiting 5 seconds.\r\n");
        taskDelay(kBindRetryTicks);
    }
    return s;
}

void writePrompt() {
    std::printf("->");
    std::fflush(stdout);
}

// Step 4 of a connection: the output goes back, the socket is closed.
void endConnection(int socket) {
    removeConnection(socket);
    backdoorOutputRelease(socket);
    debugTrace(1, "Backdoor closed. Output redirected\r\n");
    close(socket);
}

} // namespace

void stopBackdoor() {
    taskStop("backDoorConnectD");
    {
        // Each connection's task sees the end of its stream and ends it.
        std::lock_guard<std::mutex> hold(g_outputMutex);
        for (int socket : g_connectionSockets)
            shutdown(socket, SHUT_RDWR);
    }
    taskStop("backdoorDaemon");
    if (g_listenSocket >= 0)
        close(g_listenSocket);
    g_listenSocket = -1;
    g_heldPort = 0;
    if (g_serverStream) {
        std::fflush(stdout);
        stdout = g_serverStream;
        g_serverStream = nullptr;
    }
}

int initBackdoor() {
    g_lastTotalDataAtoms = 0;
    g_lastRunTime = 0.0f;
    if (!g_serverStream && consoleStream()) {
        std::fflush(stdout);
        g_serverStream = stdout;
        stdout = consoleStream();
    }
    // Bound before the acceptor starts, so that the port is held (and
    // published) when start-up goes on; a busy address is waited out there.
    bool busy = false;
    if (g_listenSocket < 0)
        g_listenSocket = tryConsoleListenSocket(consolePort(), &busy);
    return initBackdoorConnectDaemon(consolePort());
}

int consoleServerPort() {
    return g_heldPort;
}

int initBackdoorConnectDaemon(int port) {
    return taskSpawn("backDoorConnectD", kTaskPriority, 0, kTaskStack, backdoorConnectDaemon, port)
               ? 1
               : 0;
}

int backdoorInputConnect(char** peer, int port, int* listenSocket) {
    if (*listenSocket < 0)
        *listenSocket = makeConsoleListenSocket(port);
    if (*listenSocket < 0)
        return -1;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int s;
    do {
        s = accept4(*listenSocket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR && !taskStopRequested());
    if (s < 0) {
        if (!taskStopRequested())
            std::printf("ACCEPT: %s\n", std::strerror(errno));
        return -1;
    }
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    const size_t bytes = std::strlen(text) + 1;
    *peer = static_cast<char*>(bMalloc(bytes));
    if (*peer)
        std::memcpy(*peer, text, bytes);
    return s;
}

int backdoorConnectDaemon(TaskArgs args) {
    const int port = static_cast<int>(args.a[0]);
    while (!taskStopRequested()) {
        char* peer = nullptr;
        const int s = backdoorInputConnect(&peer, port, &g_listenSocket);
        if (s < 0) {
            taskDelay(kBindRetryTicks);
            continue;
        }
        const char* who = peer ? peer : "?";
        if (!consolePeerAllowed(consoleAllowList(), who)) {
            debugTrace(1, "backdoorConnectDaemon():  refused connection from %s.\r\n", who);
            close(s);
            bFree(peer);
            continue;
        }
        const int cap = consoleConnectionCap();
        if (g_openConsoles >= cap) {
            // Told at once and without a wait: the acceptor never blocks on a peer.
            debugTrace(
                1, "backdoorConnectDaemon():  refused connection from %s: %d consoles open.\r\n",
                who, cap);
            if (send(s, kConsoleBusyLine, sizeof kConsoleBusyLine - 1,
                     MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
                debugTrace(2, "backdoorConnectDaemon():  %s took no line.\r\n", who);
            close(s);
            bFree(peer);
            continue;
        }
        debugTrace(1, "backdoorConnectDaemon():  incoming connection.\r\n");
        bFree(peer);
        // The process's output goes to this socket: a peer that stops reading
        // must not hold every task's trace for ever. A write that waits out
        // the time-out fails, and the connection is dropped.
        const long timeoutUs =
            static_cast<long>(waitSeconds(g_consoleSendTimeoutMs / 1000.0) * 1e6);
        const timeval sendTimeout{timeoutUs / 1'000'000, timeoutUs % 1'000'000};
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        ++g_openConsoles;
        if (!initBackdoorInputDaemon(s)) {
            --g_openConsoles;
            debugTrace(1, "backdoorConnectDaemon():  no task for the connection.\r\n");
            close(s);
        }
    }
    return 0;
}

int initBackdoorInputDaemon(int socket) {
    return taskSpawn("backdoorDaemon", kTaskPriority, 0, kTaskStack, backdoorInputDaemon, socket)
               ? 1
               : 0;
}

int backdoorOutputDaemon(int socket) {
    if (stdout != consoleStream())
        return -1; // the console's stream is not in place: no task's output can be told apart
    std::lock_guard<std::mutex> hold(g_outputMutex);
    g_outputSockets.push_back(socket);
    t_ownConnection = socket;
    return 0;
}

void backdoorOutputRelease(int socket) {
    if (t_ownConnection == socket)
        t_ownConnection = -1;
    std::lock_guard<std::mutex> hold(g_outputMutex);
    std::erase(g_outputSockets, socket);
}

size_t backdoorOutputConnections() {
    std::lock_guard<std::mutex> hold(g_outputMutex);
    return g_outputSockets.size();
}

int backdoorInputDaemon(TaskArgs args) {
    const int socket = static_cast<int>(args.a[0]);
    // However the connection ends, its place under the cap is free again.
    struct Counted {
        Counted() = default;
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        ~Counted() { --g_openConsoles; }
    } counted;
    addConnection(socket);
    debugTrace(1, "backdoorInput():  redirecting output...\r\n");
    taskDelay(kRedirectPauseTicks);
    if (backdoorOutputDaemon(socket) < 0) {
        debugTrace(1, "backdoorInput():  output cannot be redirected; connection closed.\r\n");
        removeConnection(socket);
        close(socket);
        return 1;
    }
    debugTrace(1, "backdoorInput():  Output redirected.\r\n");
    ConsoleLineAssembler assembler;
    for (;;) {
        writePrompt();
        bool lineDone = false;
        while (!lineDone) {
            char c = 0;
            const ssize_t n = recv(socket, &c, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                endConnection(socket);
                return 1;
            }
            lineDone = assembler.feed(c);
        }
        if (assembler.length() == 0)
            continue;
        const std::string shown = consoleLineShown(assembler.line());
        debugTrace(1, "backdoor() command:%s(%d)\r\n", shown.c_str(),
                   static_cast<int>(shown.size()));
        const int result = backdoorParse(assembler.line());
        if (result == kScriptCommand)
            backdoorScript(assembler.line());
        // What the line said is needed no more (it may carry an access code).
        assembler.forget();
        if (result == kTraceDECommand) {
            // The engine's output owns it now; this line goes to the others.
            removeConnection(socket);
            backdoorOutputRelease(socket);
            handToEngineOutput(socket); // the connection that had it is closed
            debugTrace(1, "Backdoor redirected to Decision Engine\r\n");
            return 1;
        }
        if (result == kByeCommand) {
            // The last prompt still reaches the connection, then it ends.
            writePrompt();
            endConnection(socket);
            return 1;
        }
    }
}
