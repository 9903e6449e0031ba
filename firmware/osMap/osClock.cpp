// The server's clocks: wall-clock seconds and the run clock. The board link
// resets the run clock at start-up and marks the programmable logic ready.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

#include "osMap.h"

int g_fpgaInit = 0;

namespace {
std::atomic<double> g_startTime{0.0}; // origin of runTime
}

double linuxTime() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0)
        std::printf("gettimeofday: %s\n", std::strerror(errno));
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

void resetRunTime() {
    g_startTime = linuxTime();
}

float runTime() {
    return static_cast<float>(linuxTime() - g_startTime.load());
}
