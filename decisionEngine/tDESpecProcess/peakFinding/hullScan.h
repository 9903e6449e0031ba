// The scan behind the TOF finder's hull bounds: from a candidate outwards
// over the counts, keeping the lowest count above a floor, until a count
// reaches a multiple of it (the shortstop). Shared by the location walk and
// its tests; no state outside the call.
#pragma once

#include <type_traits>

// Visits the bins of y from `from` to `to` (`step` 1 or -1; none when `to`
// lies behind `from`), lowers `lowest` to each count above `floor` and
// returns the first bin whose count is at least lowest x shortstop and that
// `mayStop(bin)` lets stop the scan; to + step when none does.
//
// Whole counts go sixteen at a time where none of them can stop the scan:
// `lowest` only falls along the way, so with a shortstop of 0 or more a
// block whose counts are all above the floor, and whose largest count is
// below lowest-after-the-block x shortstop, holds no count that stops it,
// and lowest after it is the smaller of lowest and the block's smallest
// count. Any other block, and real counts, go bin by bin.
template <class Y, class MayStop>
long shortstopScan(const Y* y, long from, long to, long step, double floor, double shortstop,
                   double& lowest, MayStop&& mayStop) {
    constexpr long kBlock = 16;
    long j = from;
    const auto remaining = [&] { return (to - j) * step + 1; };
    const auto binByBin = [&](long bins) {
        for (; bins > 0; --bins, j += step) {
            const double count = y[j];
            if (count < lowest && count > floor)
                lowest = count;
            if (count >= lowest * shortstop && mayStop(j))
                return true;
        }
        return false;
    };
    if constexpr (std::is_integral_v<Y>) {
        if (shortstop >= 0.0) {
            while (remaining() >= kBlock) {
                const Y* block = y + (step > 0 ? j : j - (kBlock - 1));
                Y top = block[0];
                Y low = block[0];
                for (long k = 0; k < kBlock; ++k) { // in vector lanes
                    top = block[k] > top ? block[k] : top;
                    low = block[k] < low ? block[k] : low;
                }
                const double after =
                    static_cast<double>(low) < lowest ? static_cast<double>(low) : lowest;
                if (static_cast<double>(low) > floor &&
                    !(static_cast<double>(top) >= after * shortstop)) {
                    lowest = after;
                    j += kBlock * step;
                    continue;
                }
                if (binByBin(kBlock))
                    return j;
            }
        }
    }
    if (remaining() > 0 && binByBin(remaining()))
        return j;
    return to + step;
}
