// The real server on the healthy emulated instrument under a burst of
// short-lived clients, some local, some remote (127.0.0.2), each sending a
// handful of requests and closing without reading a reply. A client that
// reads all the while keeps receiving the board's containers, and once the
// burst is over the server is as before: containers flow, a new client gets
// its protocol atom, nothing of the gone clients stays queued, and the data
// pool has all five buffers free between containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atom.h"
#include "parameterBlock.h"
#include "support/atomClient.h"
#include "support/consoleClient.h"
#include "support/readingClient.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"

namespace clientBurstTest {

namespace {

using Clock = SteadyClock;

constexpr double kBurstSeconds = 3.0;
constexpr int kMaxBurstClients = 400;
constexpr int kMaxRequestsPerClient = 30;
constexpr uint32_t kMaxRevisionRequestWords = 5'000;
// The board makes a container a second; the sanitizers and a loaded machine
// may stretch a gap, a wedged server never ends one.
constexpr double kLongestContainerGap = 3.5;
constexpr double kRecoverySeconds = 5.0;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Requests a client may send and never read the answer of: revision
// requests of any length, the shared-memory request, the data switches, a
// relayed record and parameter atoms (parked and echoed while not ready).
std::vector<uint32_t> someRequest(std::mt19937& random, bool remote) {
    std::vector<uint32_t> atom;
    switch (random() % 6) {
    case 0:
        atom = makeAtom(eRequestSharedMemory, kAtomHeaderWords);
        break;
    case 1:
        atom = makeAtom(random() % 2 ? eDisableDataAtoms : eEnableDataAtoms, kAtomHeaderWords);
        break;
    case 2:
        atom = makeAtom(eDDESetup, kAtomHeaderWords + 1, {static_cast<uint32_t>(random())});
        break;
    case 3:
        atom = makeAtom(eTypeParameter, kParmAtomWords);
        break;
    default:
        atom =
            makeAtom(eTypeRevisionRequest,
                     kAtomHeaderWords + random() % (kMaxRevisionRequestWords - kAtomHeaderWords));
        break;
    }
    if (remote)
        for (uint32_t& w : atom)
            w = htonl(w);
    return atom;
}

// A connection to the atom server from 127.0.0.1 or 127.0.0.2 whose connect
// and sends give up after a moment (a server that no longer accepts fills
// its backlog, and a connect would wait for minutes); -1 when none.
int impatientConnection(int port, bool remote) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval patience{0, 200'000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if ((remote && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One short-lived client: connects, sends its requests (giving up on a send
// that the server does not take within a moment) and closes.
void shortLivedClient(int port, std::mt19937& random, bool remote) {
    const int fd = impatientConnection(port, remote);
    if (fd < 0)
        return;
    const int requests = 1 + static_cast<int>(random() % kMaxRequestsPerClient);
    for (int i = 0; i < requests; ++i) {
        const std::vector<uint32_t> atom = someRequest(random, remote);
        if (!sendAll(fd, atom.data(), atom.size() * 4))
            break;
    }
    ::close(fd);
}

// The console's pool listing until all five buffers show free.
bool poolWholeAgain(ConsoleClient& console, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        console.sendLine("sharedmemory");
        const std::string listing = console.readThrough("Data Buffer[4]:  ", 2.0);
        const std::string last = console.readThrough("\n", 2.0);
        int unused = 0;
        for (size_t at = (listing + last).find("UNUSED"); at != std::string::npos;
             at = (listing + last).find("UNUSED", at + 1))
            ++unused;
        if (unused == 5)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a container in flight
    }
    return false;
}

TEST(ClientBurst, ReadingClientIsServedThroughABurstOfClientsThatCloseAndTheServerRecovers) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    ReadingClient reader;
    ASSERT_TRUE(reader.start(server.atomPort()));
    ASSERT_TRUE(reader.waitForContainers(0, 1, 15.0)) << server.log();

    std::mt19937 random(14);
    const auto burstStart = Clock::now();
    int clients = 0;
    while (secondsSince(burstStart) < kBurstSeconds && clients < kMaxBurstClients)
        shortLivedClient(server.atomPort(), random, clients++ % 2 == 1);
    const auto burstEnd = Clock::now();
    const size_t afterBurst = reader.containers().size();

    EXPECT_LT(longestGap(reader.containers(), burstStart, burstEnd), kLongestContainerGap)
        << clients << " clients; the reading client went without containers during the burst";
    ASSERT_TRUE(reader.waitForContainers(afterBurst, 2, kRecoverySeconds + 2.0))
        << "no containers after the burst of " << clients << " clients";

    AtomClient newcomer;
    ASSERT_TRUE(newcomer.connectTo(server.atomPort()));
    EXPECT_EQ(newcomer.receiveType(eProtocolVersion, kRecoverySeconds).size(), 29u);

    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(server.consolePort()));
    ASSERT_TRUE(console.expect("->"));
    EXPECT_TRUE(poolWholeAgain(console, kRecoverySeconds)) << console.unread();
    console.sendLine("settracelevel 2"); // the depths are detail lines
    console.sendLine("netqstatus");
    const std::string queue = console.readThrough("(input daemon -> dispatch)", 2.0);
    console.sendLine("settracelevel 1");
    EXPECT_NE(queue.find("Pop  Stack Depth: 0"), std::string::npos)
        << "atoms of gone clients still queued\n"
        << queue;
    console.sendLine("shownetworkconnections");
    console.sendLine("dataatomstats");
    const std::string connections = console.readThrough("dataAtomStats():", 2.0);
    int shown = 0;
    for (size_t at = connections.find("Client connection to"); at != std::string::npos;
         at = connections.find("Client connection to", at + 1))
        ++shown;
    EXPECT_EQ(shown, 2) << "only the reading client and the newcomer remain\n" << connections;
    const size_t afterChecks = reader.containers().size();
    EXPECT_TRUE(reader.waitForContainers(afterChecks, 1, kRecoverySeconds));
    EXPECT_GT(reader.others(), 0);
    reader.stop();
}

} // namespace

} // namespace clientBurstTest
