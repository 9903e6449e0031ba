// The spectrum road's throughput: containers of 100,000, 262,000 and 573,440
// points go through the DSP dispatch (stamping) and the atom server to (a) one
// local client, (b) one remote client (bound to 127.0.0.2: big-endian words),
// (c) both and a shared-memory client that returns every offset, on loopback
// ports of this process. Each case is reported beside the raw loopback TCP
// throughput of the same bytes measured in the same run, as a ratio.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dspParmSets.h"
#include "atom.h"
#include "atomClient.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "clientDispatch.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "dspDispatch.h"
#include "osMap.h"
#include "parameterBlock.h"
#include "runTable.h"
#include "parmEngine.h"
#include "parmAtom.h"
#include "settings.h"
#include "sharedMemoryAtoms.h"
#include "trace.h"
#include "velmond.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kContainersPerCase = 200;
constexpr int kRunsPerCase = 3; // the best of them: the machine's other load only slows
constexpr uint32_t kPointCounts[] = {100'000, 262'000, 573'440};
constexpr int kSocketBytes = kSocketBufferBytes; // as the atom server's

int connectFrom(const char* localAddress, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBytes, sizeof kSocketBytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, localAddress, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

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

// The server side of this process, as Velmond has it when spectra flow.
struct Server {
    atomQStruct *networkQ, *dspQ, *systemQ;
    float lastClientParmTime = 0.0f;
    int port;

    Server() {
        setSetting(Setting::atomPort, "0"); // the kernel chooses; the server holds it
        initDataAtomStorage();
        GlobalEventSem = semCCreate(0, 0);
        networkQ = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
        dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
        systemQ = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
        g_networkQ = networkQ;
        initNetwork(networkQ);
        port = atomServerPort();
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
        return index;
    }

    // One board container through the DSP dispatch to every client.
    void deliver(const std::vector<uint32_t>& spectrum, uint32_t number) {
        uint32_t* c = nullptr;
        while (!(c = allocateDataAtom())) {
            serveClients();
            std::this_thread::yield(); // the shared client still holds every buffer
        }
        std::memcpy(c, spectrum.data(), spectrum.size() * 4);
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

// The same bytes over one plain loopback connection with the server's buffers.
Rate rawLoopback(size_t bytes, int count) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(listener, SOL_SOCKET, SO_SNDBUF, &kSocketBytes, sizeof kSocketBytes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    listen(listener, 1);
    const int reader = connectFrom("127.0.0.1", ntohs(a.sin_port));
    const int writer = accept(listener, nullptr, nullptr);
    std::vector<char> out(bytes, 7);
    std::thread sink([&] {
        std::vector<char> in(bytes);
        for (int i = 0; i < count; ++i)
            receiveAll(reader, in.data(), bytes, -1.0);
    });
    const auto started = Clock::now();
    for (int i = 0; i < count; ++i)
        sendAll(writer, out.data(), bytes);
    sink.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    close(writer);
    close(reader);
    close(listener);
    return rateOf(count, bytes, seconds);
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

// The two per-spectrum passes over a maximal container, against memcpy of its bytes.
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
    const double mb = from.size() * 4 / 1e6;
    std::printf("\nA maximal container (%u words):\n", kMaxContainerWords);
    std::printf("  memcpy           %8.1f MB/s\n", mb / copy);
    std::printf("  convertWordsOut  %8.1f MB/s  ratio %.2f\n", mb / swap, copy / swap);
    std::printf("  expandDataAtom   %8.1f MB/s  ratio %.2f\n", mb / expand, copy / expand);
}

struct Case {
    const char* name;
    bool local, remote, shared;
};

Rate throughCase(Server& server, const Case& c, uint32_t points) {
    std::vector<Client*> clients;
    auto add = [&](bool remote, bool shared) {
        auto* client = new Client;
        client->remote = remote;
        client->shared = shared;
        client->fd = connectFrom(remote ? "127.0.0.2" : "127.0.0.1", server.port);
        client->start();
        clients.push_back(client);
        return client;
    };
    if (c.local)
        add(false, false);
    if (c.remote)
        add(true, false);
    if (c.shared) {
        Client* shared = add(false, true);
        while (networkConnectionCount() < static_cast<int>(clients.size()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        uint32_t request[kRequestSharedMemoryWords] = {};
        request[CAtom::ulLen] = kRequestSharedMemoryWords;
        request[CAtom::ulType] = eRequestSharedMemory;
        sendAll(shared->fd, request, sizeof request);
        while (!shared->granted) {
            server.serveClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    while (networkConnectionCount() < static_cast<int>(clients.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.serveClients();

    const std::vector<uint32_t> spectrum = boardSpectrum(points, server.saveState(points));
    g_lastDataAtomIndex = -1;
    const auto started = Clock::now();
    for (int i = 0; i < kContainersPerCase; ++i)
        server.deliver(spectrum, static_cast<uint32_t>(i));
    for (Client* client : clients)
        while (client->containers < kContainersPerCase)
            std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (Client* client : clients) {
        client->stop();
        delete client;
    }
    while (networkConnectionCount() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.serveClients();
    return rateOf(kContainersPerCase, spectrum.size() * 4, seconds);
}

} // namespace

int main() {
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

    Server server;
    const Case cases[] = {
        {"local", true, false, false},
        {"remote (127.0.0.2)", false, true, false},
        {"local + remote + shared", true, true, true},
    };
    std::printf("Spectrum road: %d containers a run, best of %d runs, through the DSP dispatch "
                "and the atom server, against raw loopback TCP of the same bytes\n\n",
                kContainersPerCase, kRunsPerCase);
    std::printf("%-9s %-25s %12s %10s %12s %10s %7s\n", "points", "clients", "containers/s", "MB/s",
                "raw cont./s", "raw MB/s", "ratio");
    auto best = [](Rate a, Rate b) {
        return a.containersPerSecond >= b.containersPerSecond ? a : b;
    };
    for (uint32_t points : kPointCounts) {
        const size_t bytes = (kContainerHeadWords + points) * 4;
        Rate raw{0, 0};
        for (int run = 0; run < kRunsPerCase; ++run)
            raw = best(raw, rawLoopback(bytes, kContainersPerCase));
        for (const Case& c : cases) {
            Rate r{0, 0};
            for (int run = 0; run < kRunsPerCase; ++run)
                r = best(r, throughCase(server, c, points));
            std::printf("%-9u %-25s %12.1f %10.1f %12.1f %10.1f %7.2f\n", points, c.name,
                        r.containersPerSecond, r.megabytesPerSecond, raw.containersPerSecond,
                        raw.megabytesPerSecond, r.megabytesPerSecond / raw.megabytesPerSecond);
        }
    }
    kernels();
    std::fflush(stdout);
    const int segment = getSharedMemoryId();
    if (segment >= 0)
        shmctl(segment, IPC_RMID, nullptr);
    removeIpcObjects();
    rmdir(base);
    _exit(0); // the atom server's tasks run until the process ends
}
