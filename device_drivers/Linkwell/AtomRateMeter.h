// AtomRateMeter: the counts behind the link's throughput trace line. The
// reader thread counts every data container it buffers; once more than the
// report interval has passed since the last report, Update computes the
// rates and marks a report pending. Used by the reader thread only.
#pragma once

#include <cstdint>

#include "win32Types.h"

struct AtomRateMeter {
    explicit AtomRateMeter(DWORD nowTick) : lastReportTick(nowTick) {}

    // Counts one container of `bytes` and updates the rates when a report is due.
    void Count(uint64_t bytes, DWORD nowTick);
    void Update(DWORD nowTick);

    DWORD reportIntervalMs = 1000;
    DWORD lastReportTick;
    bool reportPending = false;
    uint64_t containers = 0;
    uint64_t bytes = 0;
    uint64_t containersAtReport = 0;
    uint64_t bytesAtReport = 0;
    double atomsPerSecond = 0.0;
    double megabytesPerSecond = 0.0;
};
