// The link library's receive road: a feeder thread on loopback sends one
// maximal container again and again (573,440 points, format 0, network
// order); the link, connected from 127.0.0.2, reads, swaps and buffers them,
// and this thread takes each with getDataAtom / freeDataAtom. Beside it, in
// the same run, raw loopback TCP of the same bytes from the same feeder: a
// recv loop into one reused buffer. The same for a maximal packed container
// (format 10, widened by the link). Each case is the best of three runs; a
// driver that prints its table.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Linkwell.h"
#include "atom.h"
#include "dataContainer.h"
#include "fakeFirmware.h"
#include "linkwellSettings.h"
#include "support/atomClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using Words = std::vector<uint32_t>;

constexpr int kContainersPerRun = 300;
constexpr int kRuns = 3;
constexpr int kMaxIdleWaits = 5; // waits of up to 1 s without an atom: the link has closed

struct Figures {
    double containersPerSecond = 0.0;
    double megabytesPerSecond = 0.0; // of the bytes on the wire
    int drops = 0;
    int overflows = 0; // takes after which isbufferfull read 1
};

// A maximal container in network order: format 0 with every point, or
// format 10 with the points packed two to a word.
std::vector<uint32_t> maximalContainer(bool packed) {
    const uint32_t sampleWords = packed ? kMaxSpectrumPoints / 2 : kMaxSpectrumPoints;
    Words c(kContainerHeadWords + sampleWords, 0);
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    c[CAtom::ulType] = eDataContainer;
    c[CAtom::m_ulDataFormat] = packed ? kFormatPackedFull : kFormatFull;
    c[kSetpointBlockWord + kBlockPoints] = floatToWord(static_cast<float>(kMaxSpectrumPoints));
    for (uint32_t i = 0; i < sampleWords; ++i)
        c[kContainerHeadWords + i] = packed ? (i & 0xFFF) << 16 | (i & 0xFFF) : i & 0xFFFFF;
    for (uint32_t& w : c)
        w = htonl(w);
    return c;
}

// Sends the container `count` times, its sequence word counting up.
void feed(FakeFirmware& fake, Words wire, int count) {
    for (int i = 0; i < count; ++i) {
        wire[CAtom::m_ulSequence] = htonl(static_cast<uint32_t>(i));
        if (!fake.sendRaw(wire.data(), wire.size() * sizeof(uint32_t)))
            return;
    }
}

Figures figuresOf(int containers, size_t bytes, double seconds) {
    Figures f;
    f.containersPerSecond = containers / seconds;
    f.megabytesPerSecond = containers * static_cast<double>(bytes) / seconds / 1e6;
    return f;
}

// Through the link: until the last container (the newest is never dropped).
Figures throughLink(FakeFirmware& fake, const Words& wire) {
    ScopedLinkwellSettings settings({fake.port(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
    if (openInstrument("127.0.0.1") != 1 || !fake.accept())
        return {};
    const auto started = Clock::now();
    std::thread feeder(feed, std::ref(fake), wire, kContainersPerRun);
    int taken = 0;
    int overflows = 0;
    int idleWaits = 0; // a wait can end early without an atom (a wake-up of the last close)
    for (uint32_t last = 0; last + 1 < kContainersPerRun && idleWaits < kMaxIdleWaits;) {
        uint32_t* atom = nullptr;
        getDataAtom(&atom);
        idleWaits = atom ? 0 : idleWaits + 1;
        if (!atom)
            continue;
        if (atom[CAtom::ulType] == eDataContainer) {
            ++taken;
            last = atom[CAtom::m_ulSequence];
        }
        overflows += isbufferfull();
        freeDataAtom(&atom);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    feeder.join();
    closeInstrument();
    Figures f = figuresOf(kContainersPerRun, wire.size() * sizeof(uint32_t), seconds);
    f.drops = kContainersPerRun - taken;
    f.overflows = overflows;
    return f;
}

// Raw loopback TCP from the same feeder: a recv loop into one reused buffer.
Figures rawLoopback(FakeFirmware& fake, const Words& wire) {
    const int reader = connectLoopback(fake.port(), "127.0.0.2");
    if (reader < 0 || !fake.accept())
        return {};
    const size_t bytes = wire.size() * sizeof(uint32_t);
    std::vector<uint8_t> buffer(bytes);
    const auto started = Clock::now();
    std::thread feeder(feed, std::ref(fake), wire, kContainersPerRun);
    for (int i = 0; i < kContainersPerRun; ++i)
        if (!receiveAll(reader, buffer.data(), bytes, -1.0))
            break;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    feeder.join();
    close(reader);
    fake.closeConnection();
    return figuresOf(kContainersPerRun, bytes, seconds);
}

Figures best(const Figures& a, const Figures& b) {
    return a.megabytesPerSecond >= b.megabytesPerSecond ? a : b;
}

} // namespace

int main() {
    FakeFirmware fake;
    std::printf("Link library: %d maximal containers a run (573,440 points), best of %d runs, "
                "taken with getDataAtom against raw loopback TCP of the same bytes\n\n",
                kContainersPerRun, kRuns);
    std::printf("%-26s %12s %10s %10s %8s %8s %7s\n", "container", "cont./s", "MB/s", "raw MB/s",
                "ratio", "drops", "full");
    for (const bool packed : {false, true}) {
        const Words wire = maximalContainer(packed);
        Figures link;
        Figures raw;
        for (int run = 0; run < kRuns; ++run) {
            raw = best(raw, rawLoopback(fake, wire));
            link = best(link, throughLink(fake, wire));
        }
        std::printf("%-26s %12.0f %10.0f %10.0f %8.2f %8d %7d\n",
                    packed ? "format 10 (widened)" : "format 0", link.containersPerSecond,
                    link.megabytesPerSecond, raw.megabytesPerSecond,
                    raw.megabytesPerSecond > 0.0 ? link.megabytesPerSecond / raw.megabytesPerSecond
                                                 : 0.0,
                    link.drops, link.overflows);
    }
    return 0;
}
