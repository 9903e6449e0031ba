// The spectrum road's throughput: containers of 100,000, 262,000 and 573,440
// points go from a pool buffer through the DSP dispatch (baseline, stamping)
// and the atom server to (a) one local client, (b) one
// remote client (bound to 127.0.0.2: big-endian words), (c) both and a
// shared-memory client that returns every offset, on loopback ports of this
// process. Each case is measured beside raw loopback TCP of the same bytes,
// the two taking turns in short runs so that a change of the machine's other
// load falls on both; the median ratio over the rounds and its range are
// reported.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "clientDispatch.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "dspDispatch.h"
#include "dspParmSets.h"
#include "osMap.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "rawLoopback.h"
#include "runTable.h"
#include "settings.h"
#include "sharedMemoryAtoms.h"
#include "support/atomClient.h"
#include "trace.h"
#include "velmond.h"

namespace {

using Clock = std::chrono::steady_clock;

// A round of a case: kTurns runs of about kTurnBytes of containers through
// the server, each beside a raw run of the same, raw first on every other
// turn. A turn lasts a few milliseconds, about a time slice of the machine's
// other load: the round takes the median turn of either side and the median
// ratio of the turns side by side.
constexpr int kRounds = 9;
constexpr int kTurns = 12;
constexpr size_t kTurnBytes = 24'000'000;
constexpr uint32_t kPointCounts[] = {100'000, 262'000, 573'440};
using bench::connectFrom;
using bench::kSocketBytes;
using bench::RawLoopback;

// A client of the atom server: counts the containers it receives (as
// offsets when shared, which it gives back at once).
struct Client {
    int fd = -1;
    bool remote = false;
    bool shared = false;
    std::atomic<int> containers{0};
    std::atomic<bool> granted{false};
    std::thread reader;

    void start() {
        reader = std::thread([this] {
            std::vector<uint32_t> atom(kDataPoolBufferWords);
            for (;;) {
                if (!receiveAll(fd, atom.data(), kAtomHeaderWords * 4, -1.0))
                    return;
                const uint32_t len = remote ? ntohl(atom[0]) : atom[0];
                const uint32_t type = remote ? ntohl(atom[1]) : atom[1];
                if (len < kAtomHeaderWords || len > atom.size() ||
                    !receiveAll(fd, atom.data() + kAtomHeaderWords, (len - kAtomHeaderWords) * 4,
                                -1.0))
                    return;
                if (type == eGrantSharedMemory)
                    granted = true;
                if (type == eSharedDataContainer) {
                    uint32_t release[kReleaseSharedContainerWords] = {};
                    release[CAtom::ulLen] = kReleaseSharedContainerWords;
                    release[CAtom::ulType] = eReleaseSharedDataContainer;
                    release[kAtomHeaderWords + kSharedOffsetWord] =
                        atom[kAtomHeaderWords + kSharedOffsetWord];
                    sendAll(fd, release, sizeof release);
                }
                if (type == eDataContainer || type == eSharedDataContainer)
                    ++containers;
            }
        });
    }
    void stop() {
        shutdown(fd, SHUT_RDWR);
        reader.join();
        close(fd);
    }
};

// The server side of this process, brought up by Velmond's own start-up
// functions in Velmond's order for what the road passes through: the four
// queues, the data pool, the run table, the parameters (the shipped
// parameter file) and the atom server. The bench's thread does the main
// task's part of the road; a task of the bench takes whatever the road
// pushes towards the board.
struct Server {
    atomQStruct *networkQ, *dspQ, *runTableQ, *systemQ;
    float lastClientParmTime = 0.0f;
    int port;
    // Buffers that already hold the spectrum being delivered.
    std::vector<const uint32_t*> filled;

    explicit Server(const std::string& base) {
        setSetting(Setting::atomPort, "0"); // the kernel chooses; the server holds it
        std::filesystem::create_directories(base + "/ChutewayZIDA");
        std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/parms.txt",
                                   base + "/ChutewayZIDA/parms.txt");
        initSemLog();
        GlobalEventSem = semCCreate(0, 0);
        networkQ = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
        dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
        runTableQ = initAtomQueue(atomPush, atomPop, dataAvail, "RUNTABLE");
        systemQ = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
        initDataAtomStorage();
        g_networkQ = networkQ;
        g_dspQ = dspQ;
        g_runTableQ = runTableQ;
        g_systemQ = systemQ;
        resetRunTime();
        initRunTable(runTableQ);
        taskSpawn("benchBoard", 60, 0, 20000, takeBoardAtoms, reinterpret_cast<long>(dspQ));
        initParameters(dspQ, networkQ);
        initNetwork(networkQ);
        port = atomServerPort();
    }

    // The board's side of the DSP queue: whatever the road sends it is taken.
    static int takeBoardAtoms(TaskArgs args) {
        atomQStruct* q = reinterpret_cast<atomQStruct*>(args.a[0]);
        for (;;)
            bFree(getAtom(q));
        return 0;
    }

    // The main task's client atoms (connects, the shared-memory request).
    void serveClients() {
        while (dataAvail(networkQ))
            dispatchNetworkAtom(networkQ, dspQ, systemQ, &lastClientParmTime);
    }

    // A state saved under the next index, as parameter processing files it.
    int saveState(uint32_t points) {
        uint32_t header[kAtomHeaderWords] = {};
        header[CAtom::ulLen] = kParmAtomWords;
        header[CAtom::ulType] = eTypeParameter;
        uint32_t* state = allocateAtom(header);
        setBlockFloat(state + kParmSetpointWord, e_numberOfPoints, static_cast<float>(points));
        setBlockFloat(state + kParmSetpointWord, e_numberOfTransients, 10'000.0f);
        const int index = getNextParmIndex();
        saveOldParmAtom(state);
        g_Period_tag = index;
        filled.clear();
        return index;
    }

    // One board container through the DSP dispatch to every client. The
    // board's transfer into the pool buffer is the input task's work, beside
    // the main task: a buffer gets the whole spectrum once, later only the
    // head that the dispatch stamps (the points of an MS1 format-0 spectrum
    // without dual gain leave the dispatch as they came).
    void deliver(const std::vector<uint32_t>& spectrum, uint32_t number) {
        uint32_t* c = nullptr;
        while (!(c = allocateDataAtom())) {
            serveClients();
            std::this_thread::yield(); // the shared client still holds every buffer
        }
        const bool full = std::find(filled.begin(), filled.end(), c) == filled.end();
        std::memcpy(c, spectrum.data(), (full ? spectrum.size() : kContainerHeadWords) * 4);
        if (full)
            filled.push_back(c);
        c[CAtom::m_ulReserved9] = number;
        dispatchAtom(dspQ, c);
        dispatchDSPAtom(networkQ, dspQ, systemQ);
    }
};

std::vector<uint32_t> boardSpectrum(uint32_t points, int parmIndex) {
    std::vector<uint32_t> c(kContainerHeadWords + points, 0);
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    c[CAtom::ulType] = eDataContainer;
    c[CAtom::ulSrc] = kSrcDspSimulator;
    c[kParmTagWord] = static_cast<uint32_t>(parmIndex);
    setBlockFloat(c.data() + kSetpointBlockWord, e_numberOfPoints, static_cast<float>(points));
    setBlockFloat(c.data() + kSetpointBlockWord, e_acquisitionSpeed, 5.0f);
    for (uint32_t i = 0; i < points; ++i)
        c[kContainerHeadWords + i] = (i * 2654435761u) >> 12;
    return c;
}

struct Rate {
    double containersPerSecond;
    double megabytesPerSecond;
};

Rate rateOf(int containers, size_t bytes, double seconds) {
    return {containers / seconds, containers * static_cast<double>(bytes) / seconds / 1e6};
}

// Seconds of the fastest of a few runs of f.
template <class F>
double fastest(F f) {
    double best = 1e9;
    for (int run = 0; run < 20; ++run) {
        const auto started = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - started).count());
    }
    return best;
}

// The per-spectrum passes over a maximal container, against memcpy of its bytes.
void kernels() {
    std::vector<uint32_t> from(kMaxContainerWords, 0x01020304u);
    std::vector<uint32_t> to(from.size());
    const double copy = fastest([&] { std::memcpy(to.data(), from.data(), from.size() * 4); });
    const double swap = fastest([&] { convertWordsOut(static_cast<int>(to.size()), to.data()); });
    // A packed 4 GHz spectrum: its expansion writes the same number of bytes.
    std::vector<uint32_t> packed(kMaxContainerWords, 0x00050006u);
    packed[CAtom::ulType] = eDataContainer;
    packed[CAtom::m_ulDataFormat] = kFormatPackedFull;
    setBlockFloat(packed.data() + kSetpointBlockWord, e_numberOfPoints,
                  static_cast<float>(kMaxSpectrumPoints));
    packed[CAtom::ulLen] = kContainerHeadWords + kMaxSpectrumPoints / 2;
    double expand = 1e9;
    for (int run = 0; run < 20; ++run) {
        std::memcpy(to.data(), packed.data(), packed.size() * 4);
        const auto started = Clock::now();
        expandDataAtom(to.data(), to.size());
        expand = std::min(expand, std::chrono::duration<double>(Clock::now() - started).count());
    }
    // The baseline's pass over a full spectrum of the same container (it reads
    // every word, and sums the even ones).
    std::vector<uint32_t> spectrum(kMaxContainerWords, 0x00050006u);
    spectrum[CAtom::ulType] = eDataContainer;
    setBlockFloat(spectrum.data() + kSetpointBlockWord, e_numberOfPoints,
                  static_cast<float>(kMaxSpectrumPoints));
    double baseLine = 0.0;
    const double baseline = fastest([&] {
        baseLine = 0.0;
        calculateNonInvertedBaseLine(spectrum.data(), &baseLine);
    });
    const double mb = from.size() * 4 / 1e6;
    std::printf("\nA maximal container (%u words):\n", kMaxContainerWords);
    std::printf("  memcpy           %8.1f MB/s\n", mb / copy);
    std::printf("  baseline         %8.1f MB/s  ratio %.2f\n", mb / baseline, copy / baseline);
    std::printf("  convertWordsOut  %8.1f MB/s  ratio %.2f\n", mb / swap, copy / swap);
    std::printf("  expandDataAtom   %8.1f MB/s  ratio %.2f\n", mb / expand, copy / expand);
}

struct Case {
    const char* name;
    bool local, remote, shared;
    double target; // the median ratio to raw loopback it must reach
};

// The median and the range of a few values.
struct Spread {
    double median, low, high;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return {median, values.front(), values.back()};
}

// The clients of a case, connected to the server (the shared one granted
// the segment), and the spectrum the board delivers to them.
class ServedClients {
  public:
    ServedClients(Server& server, const Case& c, uint32_t points) : server_(server) {
        if (c.local)
            add(false, false);
        if (c.remote)
            add(true, false);
        if (c.shared) {
            Client* shared = add(false, true);
            waitForConnections();
            uint32_t request[kRequestSharedMemoryWords] = {};
            request[CAtom::ulLen] = kRequestSharedMemoryWords;
            request[CAtom::ulType] = eRequestSharedMemory;
            sendAll(shared->fd, request, sizeof request);
            while (!shared->granted) {
                server_.serveClients();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        waitForConnections();
        server_.serveClients();
        spectrum_ = boardSpectrum(points, server_.saveState(points));
        g_lastDataAtomIndex = -1;
    }
    ~ServedClients() {
        for (Client* client : clients_) {
            client->stop();
            delete client;
        }
        while (networkConnectionCount() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server_.serveClients();
    }
    size_t bytes() const { return spectrum_.size() * 4; }
    // Seconds until every client has `containers` more.
    double deliver(int containers) {
        const auto started = Clock::now();
        for (int i = 0; i < containers; ++i)
            server_.deliver(spectrum_, static_cast<uint32_t>(delivered_++));
        for (Client* client : clients_)
            while (client->containers < delivered_)
                std::this_thread::yield();
        return std::chrono::duration<double>(Clock::now() - started).count();
    }

  private:
    Client* add(bool remote, bool shared) {
        auto* client = new Client;
        client->remote = remote;
        client->shared = shared;
        // The server's connect task makes its listening socket when it first runs.
        const auto patience = Clock::now() + std::chrono::seconds(5);
        while ((client->fd = connectFrom(remote ? "127.0.0.2" : "127.0.0.1", server_.port)) < 0 &&
               Clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client->start();
        clients_.push_back(client);
        return client;
    }
    void waitForConnections() const {
        while (networkConnectionCount() < static_cast<int>(clients_.size()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Server& server_;
    std::vector<Client*> clients_;
    std::vector<uint32_t> spectrum_;
    int delivered_ = 0;
};

int containersPerTurn(size_t bytes) {
    return std::max(4, static_cast<int>(kTurnBytes / bytes));
}

// One round of a case: the server's and the raw rate of their median turns,
// and the median of the ratios of the turns run side by side.
struct Round {
    Rate served, raw;
    double ratio;
};

Round roundOf(Server& server, const Case& c, uint32_t points) {
    ServedClients served(server, c, points);
    RawLoopback raw(served.bytes());
    const int containers = containersPerTurn(served.bytes());
    std::vector<double> servedSeconds, rawSeconds, ratios;
    for (int turn = 0; turn < kTurns; ++turn) {
        if (turn % 2) {
            servedSeconds.push_back(served.deliver(containers));
            rawSeconds.push_back(raw.send(containers));
        } else {
            rawSeconds.push_back(raw.send(containers));
            servedSeconds.push_back(served.deliver(containers));
        }
        ratios.push_back(rawSeconds.back() / servedSeconds.back());
    }
    return {rateOf(containers, served.bytes(), spreadOf(servedSeconds).median),
            rateOf(containers, served.bytes(), spreadOf(rawSeconds).median),
            spreadOf(ratios).median};
}

// Lines of the trace that tell of a lock the road took without its start-up.
int reportMissingLocks() {
    int missing = 0;
    for (const std::string& line : traceRingLines())
        if (line.find("never created") != std::string::npos ||
            line.find("lock not created") != std::string::npos) {
            std::fprintf(stderr, "bench_spectrumRoad: %s", line.c_str());
            ++missing;
        }
    return missing;
}

} // namespace

int main(int argc, char** argv) {
    // Point counts on the command line (a profile of one size) replace the table's.
    std::vector<uint32_t> pointCounts(std::begin(kPointCounts), std::end(kPointCounts));
    if (argc > 1)
        pointCounts.clear();
    for (int i = 1; i < argc; ++i) {
        const unsigned long points = std::strtoul(argv[i], nullptr, 10);
        if (points == 0 || points > kMaxSpectrumPoints) {
            std::fprintf(stderr, "bench_spectrumRoad: points must be 1 to %u, not %s\n",
                         kMaxSpectrumPoints, argv[i]);
            return 2;
        }
        pointCounts.push_back(static_cast<uint32_t>(points));
    }
    char base[] = "/tmp/spectrumRoadBenchXXXXXX";
    if (!mkdtemp(base))
        return 1;
    setSetting(Setting::baseFolder, base);
    setSetting(Setting::ipcKeyBase, std::to_string(0x58000000u | ((getpid() & 0xFFFF) << 8)));
    initKey();
    initTasks();
    initTrace();
    setTraceEcho(0);
    setTraceLevel(1);

    Server server(base);
    const Case cases[] = {
        {"local", true, false, false, 0.8},
        {"remote (127.0.0.2)", false, true, false, 0.75},
        {"local + remote + shared", true, true, true, 0.42},
    };
    constexpr int kCases = sizeof cases / sizeof cases[0];
    std::printf("Spectrum road: %d rounds of every case; in a round %d turns of about %zu MB of "
                "containers through the DSP dispatch and the atom server, each beside raw loopback "
                "TCP of the same bytes; a round's ratio is the median of its turns' ratios. "
                "Medians over the rounds, and the range of the rounds' ratios\n\n",
                kRounds, kTurns, kTurnBytes / 1'000'000);
    std::printf("%-9s %-25s %12s %10s %10s %7s %13s %7s\n", "points", "clients", "containers/s",
                "MB/s", "raw MB/s", "ratio", "ratio range", "target");
    for (uint32_t points : pointCounts) {
        std::vector<double> rate[kCases], megabytes[kCases], raw[kCases], ratio[kCases];
        for (int round = 0; round < kRounds; ++round)
            for (int c = 0; c < kCases; ++c) {
                const Round r = roundOf(server, cases[c], points);
                rate[c].push_back(r.served.containersPerSecond);
                megabytes[c].push_back(r.served.megabytesPerSecond);
                raw[c].push_back(r.raw.megabytesPerSecond);
                ratio[c].push_back(r.ratio);
            }
        for (int c = 0; c < kCases; ++c) {
            const Spread q = spreadOf(ratio[c]);
            std::printf("%-9u %-25s %12.1f %10.1f %10.1f %7.2f %6.2f-%.2f %4.2f %s\n", points,
                        cases[c].name, spreadOf(rate[c]).median, spreadOf(megabytes[c]).median,
                        spreadOf(raw[c]).median, q.median, q.low, q.high, cases[c].target,
                        q.median >= cases[c].target ? "met" : "NOT met");
        }
    }
    kernels();
    std::fflush(stdout);
    const int missing = reportMissingLocks();
    // The server's tasks wake with errors on the removed objects; what they
    // would print about it is no news once the bench ends.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    const int segment = getSharedMemoryId();
    if (segment >= 0)
        shmctl(segment, IPC_RMID, nullptr);
    removeIpcObjects();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    _exit(missing ? 1 : 0); // the server's tasks run until the process ends
}
