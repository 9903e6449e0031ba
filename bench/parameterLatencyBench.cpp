// Latency of a parameter atom at READY: the time from a client's send of a
// parameter atom (type 800) to its arrival of the server's response
// (0x40000320, source 3), on the real Velmond program started on the
// emulated healthy instrument with its own ports, folder and key range, for a
// local and a remote (127.0.0.2, big-endian) client. Each atom changes the
// points, so every one is applied in full (DSP set, stamping state, run table).
// Reported beside round trips of the same bytes over raw loopback TCP in the
// same run: back to back, and paced as the atoms are, in between them, to an
// echo that answers at once and to one that hands the bytes to a second
// thread that answers (the server's way has that hand-over, from a client's
// reader to the main task); the median's target is a multiple of the latter. Back to back the
// threads never sleep; paced, each round trip wakes sleeping threads as an atom does, which on a
// virtual machine costs far more than the bytes' way.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <semaphore>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "machineLoad.h"
#include "parameterBlock.h"
#include "stageMarks.h"
#include "support/atomClient.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tcpListener.h"

namespace {

using Clock = std::chrono::steady_clock;
using Words = std::vector<uint32_t>;

constexpr int kWarmUpAtoms = 5;
// Enough atoms that the p99 is the 990th of 1,000, not the largest of 100.
constexpr int kMeasuredAtoms = 1'000;
// Atoms are sent at a pace the board keeps up with (it takes a DSP set in
// about two ticks): a client that sends faster fills the DSP queue.
constexpr auto kAtomSpacing = std::chrono::milliseconds(50);
// Targets of each client: the median at most this many times the paced raw
// round trip with a hand-over of the same run (the machine's own cost of the
// wake-ups an atom's way needs), and the p99, microseconds.
constexpr double kTargetMedianOverPaced = 1.5;
constexpr double kTargetP99Us = 1'000.0;
constexpr int kPingPongs = 2'000;
// Two point counts taken in turn, whole multiples of 32.
constexpr float kPoints[] = {100'000.0f, 102'400.0f};

struct Figures {
    double median = 0, p90 = 0, p99 = 0, max = 0, mean = 0; // microseconds
};

Figures figuresOf(std::vector<double> us) {
    Figures f;
    if (us.empty())
        return f;
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) {
        return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
    };
    f.median = at(0.5);
    f.p90 = at(0.9);
    f.p99 = at(0.99);
    f.max = us.back();
    double sum = 0;
    for (double v : us)
        sum += v;
    f.mean = sum / static_cast<double>(us.size());
    return f;
}

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A parameter atom with the setpoints in force and the given point count.
Words parameterAtom(const Words& ready, float points) {
    Words atom = methodInForce(ready);
    setBlockFloat(atom.data() + kParmSetpointWord, e_numberOfPoints, points);
    return atom;
}

bool isServerResponse(const Words& a) {
    return a.size() == kParmAtomWords && a[CAtom::ulType] == eTypeParameterResponse &&
           a[CAtom::ulSrc] == kSrcServer;
}

// A raw loopback echo of one parameter atom's bytes, answered by the thread
// that reads them or, with a hand-over, by a second thread that the reader
// wakes. Round trips one at a time.
class RawEcho {
  public:
    explicit RawEcho(bool handOver) : handOver_(handOver) {
        TcpListenerSetup setup;
        setup.address = "127.0.0.1";
        setup.backlog = 1;
        const char* failed = nullptr;
        const int listener = openTcpListener(setup, &failed);
        if (listener < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(tcpListenerPort(listener)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            server_ = accept(listener, nullptr, nullptr);
        close(listener);
        if (server_ < 0)
            return;
        reader_ = std::thread([this] {
            std::vector<uint8_t> in(kBytes);
            while (receiveAll(server_, in.data(), kBytes, -1.0)) {
                if (!handOver_) {
                    sendAll(server_, in.data(), kBytes);
                    continue;
                }
                handed_.release();
            }
            stopping_ = true;
            handed_.release();
        });
        if (handOver_)
            answerer_ = std::thread([this] {
                std::vector<uint8_t> out(kBytes, 0x5A);
                for (;;) {
                    handed_.acquire();
                    if (stopping_)
                        return;
                    sendAll(server_, out.data(), kBytes);
                }
            });
    }
    ~RawEcho() {
        if (client_ >= 0)
            shutdown(client_, SHUT_RDWR);
        if (server_ >= 0)
            shutdown(server_, SHUT_RDWR);
        if (reader_.joinable())
            reader_.join();
        if (answerer_.joinable())
            answerer_.join();
        if (client_ >= 0)
            close(client_);
        if (server_ >= 0)
            close(server_);
    }
    // One round trip, microseconds; negative when it broke.
    double roundTrip() {
        STAGE_MARK(handOver_ ? 4 : 7);
        const auto start = Clock::now();
        if (server_ < 0 || !sendAll(client_, buffer_.data(), kBytes))
            return -1.0;
        STAGE_MARK(handOver_ ? 5 : 8);
        if (!receiveAll(client_, buffer_.data(), kBytes, 5.0))
            return -1.0;
        STAGE_MARK(handOver_ ? 6 : 9);
        return microsecondsSince(start);
    }

  private:
    static constexpr size_t kBytes = kParmAtomWords * 4;
    bool handOver_;
    int client_ = -1, server_ = -1;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kBytes, 0x5A);
    std::counting_semaphore<> handed_{0};
    std::atomic<bool> stopping_{false};
    std::thread reader_, answerer_;
};

// The paced raw round trips, taken between the atoms.
struct PacedRaw {
    RawEcho direct{false};
    RawEcho handedOver{true};
    std::vector<double> directUs, handedOverUs;
};

// Send to response, per atom; empty when a response did not come. Between
// two atoms, a third and two thirds of the spacing after each, one paced raw
// round trip of each kind.
std::vector<double> parameterLatencies(AtomClient& client, const Words& ready, PacedRaw& raw) {
    std::vector<double> us;
    auto next = Clock::now();
    for (int i = 0; i < kWarmUpAtoms + kMeasuredAtoms; ++i) {
        const Words atom = parameterAtom(ready, kPoints[i % 2]);
        std::this_thread::sleep_until(next);
        STAGE_MARK(1);
        const auto start = Clock::now();
        next = start + kAtomSpacing;
        if (!client.send(atom))
            return {};
        STAGE_MARK(2);
        if (client.receiveWhere(isServerResponse, 10.0).empty())
            return {};
        STAGE_MARK(3);
        if (i < kWarmUpAtoms)
            continue;
        us.push_back(microsecondsSince(start));
        std::this_thread::sleep_until(start + kAtomSpacing / 3);
        raw.directUs.push_back(raw.direct.roundTrip());
        std::this_thread::sleep_until(start + 2 * kAtomSpacing / 3);
        raw.handedOverUs.push_back(raw.handedOver.roundTrip());
    }
    return us;
}

bool allAnswered(const std::vector<double>& us) {
    return !us.empty() && std::none_of(us.begin(), us.end(), [](double v) { return v < 0.0; });
}

// Round trips of one parameter atom's bytes over raw loopback TCP.
std::vector<double> pingPongLatencies() {
    TcpListenerSetup setup;
    setup.address = "127.0.0.1";
    setup.backlog = 1;
    const char* failed = nullptr;
    const int listener = openTcpListener(setup, &failed);
    if (listener < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(tcpListenerPort(listener)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const size_t bytes = kParmAtomWords * 4;
    std::thread echo([&] {
        const int s = accept(listener, nullptr, nullptr);
        std::vector<uint8_t> buffer(bytes);
        while (s >= 0 && receiveAll(s, buffer.data(), bytes, 5.0) &&
               sendAll(s, buffer.data(), bytes)) {
        }
        if (s >= 0)
            close(s);
    });
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    std::vector<double> us;
    if (connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::vector<uint8_t> buffer(bytes, 0x5A);
        for (int i = 0; i < kPingPongs; ++i) {
            const auto start = Clock::now();
            if (!sendAll(c, buffer.data(), bytes) || !receiveAll(c, buffer.data(), bytes, 5.0))
                break;
            us.push_back(microsecondsSince(start));
        }
    }
    close(c);
    echo.join();
    close(listener);
    return us;
}

void printRow(const char* name, const Figures& f, double baseline, bool targeted) {
    std::printf("%-44s %9.0f %9.0f %9.0f %9.0f %9.0f %8.1f", name, f.median, f.p90, f.p99, f.max,
                f.mean, baseline > 0 ? f.median / baseline : 0.0);
    if (targeted)
        std::printf("   median %s, p99 %s",
                    f.median <= kTargetMedianOverPaced * baseline ? "met" : "NOT met",
                    f.p99 < kTargetP99Us ? "met" : "NOT met");
    std::printf("\n");
}

} // namespace

int main() {
    const std::string loadAtStart = bench::loadAverage();
    const Figures raw = figuresOf(pingPongLatencies());
    PacedRaw paced;
    VelmondServer server;
    if (!server.start(healthyBoardOptions(server))) {
        std::fprintf(stderr, "The server did not start:\n%s\n", server.log().c_str());
        return 1;
    }
    // One client at a time: a connected client that does not read would hold
    // the server's sends back and be cut after five seconds.
    AtomClient local;
    if (!local.connectTo(server.atomPort())) {
        std::fprintf(stderr, "No connection to the server.\n");
        return 1;
    }
    const Words ready = reachReady(server, local);
    if (ready.empty()) {
        std::fprintf(stderr, "The instrument did not reach READY:\n%s\n", server.log().c_str());
        return 1;
    }
    const std::vector<double> localUs = parameterLatencies(local, ready, paced);
    local.close();
    AtomClient remote;
    const std::vector<double> remoteUs = remote.connectTo(server.atomPort(), true)
                                             ? parameterLatencies(remote, ready, paced)
                                             : std::vector<double>{};
    remote.close();
    if (localUs.empty() || remoteUs.empty()) {
        std::fprintf(stderr, "A parameter atom was not answered:\n%s\n", server.log().c_str());
        return 1;
    }
    if (!allAnswered(paced.directUs) || !allAnswered(paced.handedOverUs)) {
        std::fprintf(stderr, "A paced raw round trip broke.\n");
        return 1;
    }
    std::printf("Parameter atom to response at READY: %d atoms a client, one every %lld ms, "
                "after %d unmeasured, on Velmond with the emulated healthy instrument; "
                "microseconds\n",
                kMeasuredAtoms, static_cast<long long>(kAtomSpacing.count()), kWarmUpAtoms);
    std::printf("Targets for each client: median at most %.1f x paced (below), p99 below %.0f "
                "us; machine load (one-minute mean) at the start %s, at the end %s\n",
                kTargetMedianOverPaced, kTargetP99Us, loadAtStart.c_str(),
                bench::loadAverage().c_str());
    std::printf("Raw round trips of the same bytes: back to back, and paced (one of each kind "
                "between two atoms), answered at once or after a hand-over to a second thread; "
                "x paced: the median over the paced round trip with the hand-over\n");
    const Figures pacedDirect = figuresOf(paced.directUs);
    const Figures pacedHandedOver = figuresOf(paced.handedOverUs);
    const double floor = pacedHandedOver.median;
    std::printf("%-44s %9s %9s %9s %9s %9s %8s\n", "case", "median", "p90", "p99", "max", "mean",
                "x paced");
    printRow("raw loopback TCP round trip, back to back", raw, floor, false);
    printRow("raw loopback, paced", pacedDirect, floor, false);
    printRow("raw loopback, paced, with a hand-over", pacedHandedOver, floor, false);
    printRow("local client", figuresOf(localUs), floor, true);
    printRow("remote client (127.0.0.2)", figuresOf(remoteUs), floor, true);
    const int status = server.stop();
    if (status != 0 || server.ipcObjectsLeft() != 0) {
        std::fprintf(stderr, "The server ended with %d and left %d IPC objects.\n", status,
                     server.ipcObjectsLeft());
        return 1;
    }
    return 0;
}
