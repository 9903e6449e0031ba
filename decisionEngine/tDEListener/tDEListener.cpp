// Entry of the decision engine: the main thread only starts the others and
// waits. The worker and the listeners share no data; the other threads end
// with the process.
#include "tDEListener.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "deShutdown.h"
#include "objectServer.h"
#include "runtime/deSettings.h"
#include "runtime/deTrace.h"
#include "tcpListener.h"
#include "worker/shMemProc.h"

[[gnu::used]] const char kVersionMarker[] = "@(#)$Id: 8.54 20111211 $";

namespace {

constexpr size_t kMarkerPrefixChars = 8; // "@(#)$Id:"
constexpr int kBannerVersionChars = 18;
constexpr unsigned kFirstListenerPause = 1;
constexpr unsigned kShutdownGraceSeconds = 3;

int debug_level = 0;

void* tDESpecProcess(void*) {
    std::printf("DE: %s\n", "tDESpecProcess");
    printLine("DE: tDESpecProcess worker thread started");
    std::printf("(process started with debug-level = %d)\n", debug_level);
    std::fflush(stdout);
    shMemProc(debug_level);
    printLine("DE: tDESpecProcess worker thread terminated");
    printLine("shutdown sent -> server shuts down.");
    requestShutdown();
    return nullptr;
}

// The object port in its file, whole or not at all (written aside, then renamed).
void publishObjectPort(int port) {
    const std::string& path = g_deSettings.portFile;
    if (!path.empty() && !writeTcpPortFile(port, path))
        std::printf("DE: cannot write the object port to %s\n", path.c_str());
}

} // namespace

int engineMain(int argc, char** argv) {
    std::vector<std::string> rest;
    std::string error;
    switch (parseDESettings(argc, argv, &g_deSettings, &rest, &error)) {
    case kSettingsHelp:
        std::fputs(deSettingsUsage().c_str(), stdout);
        return 0;
    case kSettingsError:
        std::fprintf(stderr, "Sabrelle: %s\n%s", error.c_str(), deSettingsUsage().c_str());
        return 2;
    default:
        break;
    }
    const int port = g_deSettings.objectPort;
    debug_level = debugLevelFromArguments(rest);
    std::printf("DE: Decision Engine Version%.*s\n", kBannerVersionChars,
                kVersionMarker + kMarkerPrefixChars);
    std::fflush(stdout);

    try {
        serverSocket = new ServerSocket(port, g_deSettings.objectBind);
    } catch (const SocketError&) {
        std::printf("DE: fatal error in ServerSocket at port %d\n", port);
        std::printf("error in %s\n", "main");
        std::fflush(stdout);
        std::exit(-1);
    }
    countServer();
    std::printf("DE: Server waiting for connection at port %d...\n", serverSocket->port());
    std::fflush(stdout);
    publishObjectPort(serverSocket->port());
    enginePause(kFirstListenerPause);

    startDetachedThread(ServerThreadProc, "Create ServerThreadProc", __LINE__);
    startDetachedThread(tDESpecProcess, "Create tDESpecProcess", __LINE__);

    waitForShutdown();
    enginePause(kShutdownGraceSeconds);
    printLine("DE: Server shutdown process has been completed.");
    // The worker and the listeners may still be running: end without
    // running the exit handlers under them.
    std::fflush(nullptr);
    _exit(0);
}
