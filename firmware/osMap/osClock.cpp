// The server's clocks: its own seconds, and the run clock since its origin.
// The server's seconds are wall-clock seconds run at the module-wait scale
// (moduleWaitScale): at 1 they are gettimeofday's, below 1 (tests) they pass
// that much faster, so that the times the modules measure agree with their
// waits. g_clockLock guards the clock's last reading; the board link resets
// the run clock at start-up and marks the programmable logic ready.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/time.h>

#include "osMap.h"
#include "settings.h"

int g_fpgaInit = 0;

namespace {

std::atomic<double> g_startTime{0.0}; // origin of runTime, in the server's seconds

double wallSeconds() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0)
        std::printf("gettimeofday: %s\n", std::strerror(errno));
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Until a scale other than 1 is read the clock is the wall clock itself. From
// then on it runs from its last reading: the wall time and the server's time
// then, and the scale the span since runs at. A change of the scale applies
// from the next reading on, so that the clock never steps. While the clock is
// the wall clock (g_plain) a reading takes no lock: every task reads it, some
// many times a pass, and the lock's memory is mostly another processor's.
std::mutex g_clockLock;
bool g_scaled = false;
double g_lastWall = 0.0;
double g_lastClock = 0.0;
double g_lastScale = 1.0;
bool g_held = false;
std::atomic<bool> g_plain{true}; // neither scaled nor held

// A reading under g_clockLock.
double readClock() {
    const double wall = wallSeconds();
    if (g_held) {
        g_lastWall = wall;
        return g_lastClock;
    }
    if (!g_scaled) {
        g_lastClock = wall;
    } else if (wall > g_lastWall) {
        g_lastClock += (wall - g_lastWall) / g_lastScale;
    }
    g_lastWall = wall;
    g_lastScale = moduleWaitScale();
    g_scaled = g_scaled || g_lastScale != 1.0;
    g_plain.store(!g_scaled, std::memory_order_release);
    return g_lastClock;
}

} // namespace

double linuxTime() {
    if (g_plain.load(std::memory_order_acquire) && moduleWaitScale() == 1.0)
        return wallSeconds();
    const std::lock_guard<std::mutex> lock(g_clockLock);
    return readClock();
}

void holdServerClock(bool hold) {
    const std::lock_guard<std::mutex> lock(g_clockLock);
    readClock(); // the reading it is held at, or goes on from
    g_held = hold;
    g_scaled = g_scaled || !hold; // from a held reading it runs on, not from the wall
    g_plain.store(!g_scaled && !g_held, std::memory_order_release);
}

void resetRunTime() {
    g_startTime = linuxTime();
}

float runTime() {
    return static_cast<float>(linuxTime() - g_startTime.load());
}
