// Shutdown flag of the engine process.
#include "deShutdown.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex ServerShutdown;
std::condition_variable shutdown_cv;
bool g_shutdown = false; // guarded by ServerShutdown

} // namespace

void requestShutdown() {
    {
        std::lock_guard<std::mutex> hold(ServerShutdown);
        g_shutdown = true;
    }
    shutdown_cv.notify_all();
}

void waitForShutdown() {
    std::unique_lock<std::mutex> hold(ServerShutdown);
    shutdown_cv.wait(hold, [] { return g_shutdown; });
}

bool shutdownRequested() {
    std::lock_guard<std::mutex> hold(ServerShutdown);
    return g_shutdown;
}
