// The machine's load as the benchmarks print it beside their figures: the
// one-minute mean of the run queue (the first figure of /proc/loadavg), the
// processors online and the ones this process may run on (taskset).
#pragma once

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace bench {

inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string oneMinute;
    in >> oneMinute;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int mine = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    return (oneMinute.empty() ? std::string("?") : oneMinute) + " on " +
           std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors (" + std::to_string(mine) +
           " for this run)";
}

} // namespace bench
