// The link's container rate (see AtomRateMeter.h).
#include "AtomRateMeter.h"

#include "tickCount.h"

void AtomRateMeter::Count(uint64_t containerBytes, DWORD nowTick) {
    ++containers;
    bytes += containerBytes;
    if (tickElapsed(lastReportTick, nowTick) > reportIntervalMs)
        Update(nowTick);
}

void AtomRateMeter::Update(DWORD nowTick) {
    constexpr double kBytesPerMegabyte = 1'048'576.0;
    const double seconds = tickElapsed(lastReportTick, nowTick) / 1000.0;
    if (seconds > 0.0) {
        megabytesPerSecond =
            static_cast<double>(bytes - bytesAtReport) / seconds / kBytesPerMegabyte;
        atomsPerSecond = static_cast<double>(containers - containersAtReport) / seconds;
    }
    containersAtReport = containers;
    bytesAtReport = bytes;
    lastReportTick = nowTick;
    reportPending = true;
}
