// Peers that misbehave towards the real server on the healthy emulated
// instrument and the real decision engine, while a well-behaved client keeps
// being served: clients that never read are cut together once their sockets
// have taken nothing for the send time-out; clients that send part of an atom
// and then nothing are closed after the atom read time-out, and a header
// alone never commits the longest atom's memory; idle and non-reading peers
// of the engine's object server are cut, so that another is answered; and two
// console connections each get the answers to their own commands. Clients
// that trickle an atom byte by byte are closed by the whole atom's deadline;
// a flood of console connections meets the console's cap and leaves the
// atom clients served; a DSP set the board cannot hold is refused, and a
// client's long set ends at the next parameter atom. The server's time-outs
// run on its wait scale: the times below are server seconds, real seconds
// divided by the scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atom.h"
#include "dspParmSet.h"
#include "objectBytes.h"
#include "records.h"
#include "support/atomClient.h"
#include "support/consoleClient.h"
#include "support/readingClient.h"
#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/velmondServer.h"

namespace misbehavingPeersTest {

namespace {

constexpr double kSendTimeout = 5.0;         // the sender's, server seconds
constexpr double kAtomReadTimeout = 5.0;     // --atom-read-timeout's default
constexpr double kLongestContainerGap = 3.5; // a container a second, a loaded machine
constexpr int kFreeSlots = 9;                // of the server's ten, beside the reading client

// Raw descriptors closed by the test's end.
struct Descriptors {
    ~Descriptors() {
        for (int fd : fds)
            ::close(fd);
    }
    std::vector<int> fds;
};

// The server with its waits at `scale`, and the reading client once it has
// had its first container.
::testing::AssertionResult startWithReader(VelmondServer& server, ReadingClient& reader,
                                           double scale, ServerOptions options) {
    options.waitScale = scale;
    if (!server.start(options))
        return ::testing::AssertionFailure() << "no server\n" << server.log();
    if (!reader.start(server.atomPort()) || !reader.waitForContainers(0, 1, 15.0))
        return ::testing::AssertionFailure() << "no container\n" << server.log();
    return ::testing::AssertionSuccess();
}

// Waits (reading nothing) until each descriptor shows that the server ended
// its connection; the real seconds from `from` at which each did, negative
// for those that did not within `seconds`.
std::vector<double> hangUps(const std::vector<int>& fds, SteadyClock::time_point from,
                            double seconds) {
    std::vector<double> at(fds.size(), -1.0);
    const auto until = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (SteadyClock::now() < until && std::count(at.begin(), at.end(), -1.0) > 0) {
        std::vector<pollfd> watch;
        for (size_t i = 0; i < fds.size(); ++i)
            watch.push_back(
                pollfd{fds[i], at[i] < 0 ? static_cast<short>(POLLRDHUP) : short{0}, 0});
        poll(watch.data(), watch.size(), 20);
        for (size_t i = 0; i < fds.size(); ++i)
            if (at[i] < 0 && (watch[i].revents & (POLLRDHUP | POLLHUP | POLLERR)))
                at[i] = std::chrono::duration<double>(SteadyClock::now() - from).count();
    }
    return at;
}

size_t occurrencesInLog(const VelmondServer& server, const std::string& text) {
    return occurrences(server.log(), text);
}

// A header announcing the longest client atom (a revision request), and ten
// of its words: a client that then sends nothing more.
std::vector<uint32_t> halfSentAtom(bool remote) {
    std::vector<uint32_t> part = makeAtom(eTypeRevisionRequest, kAtomHeaderWords + 10);
    part[CAtom::ulLen] = kMaxClientAtomWords;
    if (remote)
        for (uint32_t& w : part)
            w = htonl(w);
    return part;
}

long statusKilobytes(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

} // namespace

// Nine local clients with small receive buffers connect and never read; a
// relayed atom larger than what their sockets hold stalls every one of them
// at once. Each is cut five seconds after its socket stopped taking bytes, all
// within a moment of each other; meanwhile the reading client gets the
// board's containers at its pace and the answer to a request at once.
TEST(MisbehavingAtomClients, NeverReadingClientsAreCutTogetherWhileTheOthersAreServed) {
    constexpr double kScale = 0.5;
    VelmondServer server;
    ReadingClient reader;
    ASSERT_TRUE(startWithReader(server, reader, kScale, healthyBoardOptions(server)));

    Descriptors stuck;
    for (int i = 0; i < kFreeSlots; ++i) {
        const int fd = connectLoopback(server.atomPort(), nullptr, 4096);
        ASSERT_GE(fd, 0);
        stuck.fds.push_back(fd);
    }
    // 6 MB, more than the server's socket buffer: it waits in each backlog.
    const auto relayedFrom = SteadyClock::now();
    ASSERT_TRUE(reader.send(makeAtom(eDDESetup, 1'500'000, {42})));
    SteadyClock::time_point relayed;
    ASSERT_TRUE(reader.waitForType(eDDESetup, relayedFrom, 10.0, &relayed)) << server.log();

    std::this_thread::sleep_for(std::chrono::duration<double>(2.0 * kScale));
    const auto asked = SteadyClock::now();
    ASSERT_TRUE(reader.send(makeAtom(eTypeRevisionRequest, kAtomHeaderWords)));
    SteadyClock::time_point answered;
    EXPECT_TRUE(reader.waitForType(replyType(eTypeRevisionRequest), asked, 0.5, &answered))
        << "the sender waits on nobody";

    // The stall began after the relayed atom was sent, and before the
    // reading client had all of it.
    const std::vector<double> cutAt = hangUps(stuck.fds, relayedFrom, 15.0 * kScale);
    const auto end = SteadyClock::now();
    const double relaying = std::chrono::duration<double>(relayed - relayedFrom).count() / kScale;
    double first = 1e9, last = -1e9;
    for (size_t i = 0; i < cutAt.size(); ++i) {
        ASSERT_GE(cutAt[i], 0.0) << "stuck client " << i << " was never cut\n" << server.log();
        first = std::min(first, cutAt[i] / kScale);
        last = std::max(last, cutAt[i] / kScale);
    }
    EXPECT_GE(first, kSendTimeout - 0.1) << "cut before their sockets stalled for the time-out";
    EXPECT_LE(last - relaying, kSendTimeout + 2.0) << "cut late: one after another?";
    // Their sockets fill one after another as the sender hands each the
    // relayed atom (a copy of 6 MB each), which on a loaded machine spreads
    // the stalls, and so the cuts, over about a second; clients cut one
    // after another would lie a whole send time-out apart.
    EXPECT_LE(last - first, kSendTimeout / 2) << "all stalled together, all are cut together";
    EXPECT_EQ(occurrencesInLog(server, "socketTimeoutHandler():  Socket timeout."),
              stuck.fds.size());
    const double gap = longestGap(reader.containers(), relayed, end) / kScale;
    RecordProperty("longestContainerGapServerSeconds", std::to_string(gap));
    RecordProperty("cutServerSeconds", std::to_string(first) + " to " + std::to_string(last) +
                                           " after the send, relayed in " +
                                           std::to_string(relaying));
    EXPECT_LT(gap, kLongestContainerGap) << "the reading client waited for the stuck ones";
    EXPECT_EQ(server.log().find("Out of buffers!"), std::string::npos)
        << "no pool buffer waited for a stuck client";
    reader.stop();
}

// Nine clients (every free slot) send a header announcing the longest atom
// and ten of its words, then nothing. A tenth is closed at once; after the
// atom read time-out the nine are closed, and a new client is served. The
// reading client gets its containers throughout.
TEST(MisbehavingAtomClients, HalfSentAtomsAreClosedAfterTheReadTimeOutAndNewClientsAreServed) {
    constexpr double kScale = 0.2;
    VelmondServer server;
    ReadingClient reader;
    ASSERT_TRUE(startWithReader(server, reader, kScale, healthyBoardOptions(server)));

    // Remote clients with data containers switched off: what the server sends
    // them meanwhile fits their buffers, so the send watchdog has no part here.
    Descriptors halfSent;
    const auto sentAt = SteadyClock::now();
    for (int i = 0; i < kFreeSlots; ++i) {
        const int fd = connectLoopback(server.atomPort(), "127.0.0.2");
        ASSERT_GE(fd, 0);
        std::vector<uint32_t> off = makeAtom(eDisableDataAtoms, kAtomHeaderWords);
        for (uint32_t& w : off)
            w = htonl(w);
        const std::vector<uint32_t> part = halfSentAtom(true);
        ASSERT_TRUE(sendAll(fd, off.data(), off.size() * 4));
        ASSERT_TRUE(sendAll(fd, part.data(), part.size() * 4));
        halfSent.fds.push_back(fd);
    }
    AtomClient refused;
    ASSERT_TRUE(refused.connectTo(server.atomPort()));
    EXPECT_TRUE(refused.closedByServer(1.0)) << "every slot is taken";

    const std::vector<double> closedAt =
        hangUps(halfSent.fds, sentAt, 4.0 * kAtomReadTimeout * kScale);
    const auto end = SteadyClock::now();
    for (size_t i = 0; i < closedAt.size(); ++i) {
        ASSERT_GE(closedAt[i], 0.0) << "half-sent client " << i << " kept its slot\n"
                                    << server.log();
        EXPECT_GE(closedAt[i] / kScale, kAtomReadTimeout - 0.5) << i;
        EXPECT_LE(closedAt[i] / kScale, kAtomReadTimeout + 3.0) << i;
    }
    EXPECT_EQ(occurrencesInLog(server, "atom stopped arriving for 5.0 sec."), halfSent.fds.size());
    AtomClient newcomer;
    ASSERT_TRUE(newcomer.connectTo(server.atomPort()));
    EXPECT_EQ(newcomer.receiveType(eProtocolVersion, 2.0).size(), 29u);
    EXPECT_LT(longestGap(reader.containers(), sentAt, end) / kScale, kLongestContainerGap);
    reader.stop();
}

// Nine clients (every free slot) send a header announcing the longest atom
// (2,296,940 words) and then one byte every two seconds, never silent for
// the atom read time-out. A tenth is closed at once while they hold the
// slots; each is closed once its atom is not whole by its deadline (the read
// time-out and a second for every 1,000,000 bytes announced: 14.2 s), and
// nine new clients each get their protocol atom. The reading client gets
// its containers throughout.
TEST(MisbehavingAtomClients, TricklingClientsAreClosedByTheWholeAtomsDeadline) {
    constexpr double kScale = 0.2;
    constexpr double kTrickleSeconds = 2.0;
    const double deadline =
        kAtomReadTimeout + static_cast<double>(kMaxClientAtomWords) * 4 / 1'000'000.0;
    VelmondServer server;
    ReadingClient reader;
    ASSERT_TRUE(startWithReader(server, reader, kScale, healthyBoardOptions(server)));

    Descriptors trickling;
    std::vector<SteadyClock::time_point> begunAt;
    for (int i = 0; i < kFreeSlots; ++i) {
        const int fd = connectLoopback(server.atomPort(), "127.0.0.2");
        ASSERT_GE(fd, 0);
        std::vector<uint32_t> off = makeAtom(eDisableDataAtoms, kAtomHeaderWords);
        std::vector<uint32_t> header = makeAtom(eTypeRevisionRequest, kAtomHeaderWords);
        header[CAtom::ulLen] = kMaxClientAtomWords;
        for (std::vector<uint32_t>* atom : {&off, &header})
            for (uint32_t& w : *atom)
                w = htonl(w);
        ASSERT_TRUE(sendAll(fd, off.data(), off.size() * 4));
        begunAt.push_back(SteadyClock::now());
        ASSERT_TRUE(sendAll(fd, header.data(), header.size() * 4));
        trickling.fds.push_back(fd);
    }
    const auto from = SteadyClock::now();
    AtomClient refused;
    ASSERT_TRUE(refused.connectTo(server.atomPort()));
    EXPECT_TRUE(refused.closedByServer(1.0)) << "every slot is taken";

    std::vector<double> closedAt(trickling.fds.size(), -1.0);
    const auto until = from + std::chrono::duration<double>(3.0 * deadline * kScale);
    while (std::count(closedAt.begin(), closedAt.end(), -1.0) > 0 && SteadyClock::now() < until) {
        for (size_t i = 0; i < trickling.fds.size(); ++i) {
            if (closedAt[i] >= 0.0)
                continue;
            pollfd watch{trickling.fds[i], POLLRDHUP, 0};
            if (poll(&watch, 1, 0) == 1 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                closedAt[i] =
                    std::chrono::duration<double>(SteadyClock::now() - begunAt[i]).count();
                continue;
            }
            const char byte = 0;
            sendAll(trickling.fds[i], &byte, 1);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kTrickleSeconds * kScale));
    }
    const auto end = SteadyClock::now();
    for (size_t i = 0; i < closedAt.size(); ++i) {
        ASSERT_GE(closedAt[i], 0.0) << "trickling client " << i << " kept its slot\n"
                                    << server.log();
        EXPECT_GE(closedAt[i] / kScale, deadline - 0.5) << i;
        EXPECT_LE(closedAt[i] / kScale, deadline + 3.0) << i;
    }
    EXPECT_EQ(occurrencesInLog(server, "atom not whole after 14.2 sec."), trickling.fds.size());
    EXPECT_EQ(occurrencesInLog(server, "atom stopped arriving"), 0u) << "none fell silent";
    std::vector<std::unique_ptr<AtomClient>> newcomers;
    for (int i = 0; i < kFreeSlots; ++i) {
        newcomers.push_back(std::make_unique<AtomClient>());
        ASSERT_TRUE(newcomers.back()->connectTo(server.atomPort()));
        EXPECT_EQ(newcomers.back()->receiveType(eProtocolVersion, 2.0).size(), 29u) << i;
    }
    EXPECT_LT(longestGap(reader.containers(), from, end) / kScale, kLongestContainerGap);
    reader.stop();
}

// A hundred connections, five at a time, each sending a header that
// announces the longest atom (2,296,940 words, 9 MB) and ten of its words,
// then ending its stream: the server commits memory for the words that came,
// so its peak resident size hardly grows (a header alone used to take 9 MB,
// five at once 46 MB).
TEST(MisbehavingAtomClients, RepeatedHalfSentLongestHeadersKeepTheServersMemoryBounded) {
    constexpr int kConnections = 100;
    constexpr size_t kAtOnce = 5;
    constexpr long kMostGrowthKilobytes = 16 * 1024;
    VelmondServer server;
    ASSERT_TRUE(server.start()) << server.log();
    const long before = statusKilobytes(server.pid(), "VmHWM:");
    ASSERT_GT(before, 0);

    const std::vector<uint32_t> part = halfSentAtom(false);
    Descriptors all;
    std::vector<int> holding;
    for (int i = 0; i < kConnections; ++i) {
        if (holding.size() == kAtOnce) {
            // The end of its stream: the server reads it as an atom cut short.
            shutdown(holding.front(), SHUT_WR);
            holding.erase(holding.begin());
        }
        const int fd = connectLoopback(server.atomPort());
        ASSERT_GE(fd, 0);
        all.fds.push_back(fd);
        ASSERT_TRUE(sendAll(fd, part.data(), part.size() * 4));
        holding.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int fd : holding)
        shutdown(fd, SHUT_WR);
    const auto until = SteadyClock::now() + std::chrono::seconds(10);
    while (occurrencesInLog(server, "bad atom data read!") < static_cast<size_t>(kConnections) &&
           SteadyClock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(occurrencesInLog(server, "bad atom data read!"), static_cast<size_t>(kConnections))
        << "every header was read\n"
        << server.log();
    const long after = statusKilobytes(server.pid(), "VmHWM:");
    RecordProperty("peakResidentGrowthKilobytes", std::to_string(after - before));
    EXPECT_LT(after - before, kMostGrowthKilobytes)
        << "peak resident " << before << " kB before, " << after << " kB after";
}

// The engine, started by the server with an idle time-out of ten of its
// seconds: sixteen object clients hold every place, twelve that send nothing
// after their welcome and four that send requests and resends and never
// read the answers (they are cut once the answers they left fill the
// sockets' buffers and then wait out the time-out). A
// seventeenth sends its welcome and gets no answer while they hold the
// places; once they are cut it is answered and served a whole transaction.
// The reading client on the atom port is served all the while.
TEST(MisbehavingObjectClients, IdleAndNonReadingPeersAreCutAndTheNextIsAnswered) {
    constexpr double kScale = 0.2;
    constexpr int kIdleTimeout = 10; // engine seconds
    VelmondServer server;
    installEngine(server);
    ServerOptions options = healthyBoardOptions(server);
    options.deProgram = ""; // the default place
    options.environment = {{"SABRELLE_OBJECT_PORT", "0"},
                           {"SABRELLE_OBJECT_BIND", "127.0.0.1"},
                           {"SABRELLE_OBJECT_IDLE_TIMEOUT", std::to_string(kIdleTimeout)},
                           {"SABRELLE_PORT_FILE", server.base() + "/DE/objectPort"}};
    ReadingClient reader;
    ASSERT_TRUE(startWithReader(server, reader, kScale, options));
    ASSERT_TRUE(waitForFileText(server.base() + "/DE/objectPort", "\n", 15.0)) << server.log();
    const int port = std::stoi(readFile(server.base() + "/DE/objectPort"));

    // Each peer is greeted before the next connects, so that the sixteen are
    // the ones served (the listeners take connections one by one, and a
    // full backlog makes a connect wait and retry).
    Descriptors peers;
    std::string flood = requestFor(2001);
    for (int i = 0; i < 2000; ++i)
        flood += confirmationWith(1); // serve the 3234-byte array again, unread
    const auto heldFrom = SteadyClock::now();
    for (int i = 0; i < 16; ++i) {
        const int fd = connectLoopback(port, nullptr, 4096);
        ASSERT_GE(fd, 0);
        peers.fds.push_back(fd);
        std::string welcome(4, '\0');
        ASSERT_TRUE(sendAll(fd, welcomeObject().data(), 4));
        ASSERT_TRUE(receiveAll(fd, welcome.data(), 4, 5.0)) << "peer " << i;
        if (i % 4 == 3) {
            ASSERT_TRUE(sendAll(fd, flood.data(), flood.size()));
        }
    }
    const int next = connectLoopback(port);
    ASSERT_GE(next, 0);
    peers.fds.push_back(next);
    ASSERT_TRUE(sendAll(next, welcomeObject().data(), 4));
    std::string answer(4, '\0');
    EXPECT_FALSE(receiveAll(next, answer.data(), 4, 0.5 * kIdleTimeout * kScale))
        << "the sixteen hold every place";
    ASSERT_TRUE(receiveAll(next, answer.data(), 4, 2.0 * kIdleTimeout * kScale))
        << "nobody was cut";
    EXPECT_EQ(answer, welcomeObject());
    const std::string request = requestFor(1001);
    ASSERT_TRUE(sendAll(next, request.data(), request.size()));
    std::string date(fixedDate().size(), '\0');
    ASSERT_TRUE(receiveAll(next, date.data(), date.size(), 2.0));
    EXPECT_EQ(date, fixedDate());

    const std::vector<int> held(peers.fds.begin(), peers.fds.end() - 1);
    const std::vector<double> cutAt = hangUps(held, heldFrom, 20.0);
    for (size_t i = 0; i < cutAt.size(); ++i)
        EXPECT_GE(cutAt[i], 0.0) << "object client " << i << " was never cut";
    EXPECT_LT(longestGap(reader.containers(), heldFrom, SteadyClock::now()) / kScale,
              kLongestContainerGap);
    reader.stop();
}

// Two console connections side by side, as the service program keeps one
// open beside another: each gets the answers to its own commands, a second
// connection takes nothing from the first, and both get the live trace.
TEST(ConsoleConnections, EachConsoleGetsTheAnswersToItsOwnCommands) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    ConsoleClient first, second;
    ASSERT_TRUE(first.connectTo(server.consolePort()));
    ASSERT_TRUE(first.expect("->"));
    ASSERT_TRUE(second.connectTo(server.consolePort()));
    ASSERT_TRUE(second.expect("->"));
    for (ConsoleClient* console : {&first, &second}) {
        ASSERT_TRUE(console->sendLine("tofversion"));
        EXPECT_TRUE(console->expect("Velmond()  version 14.570 active."));
        EXPECT_TRUE(console->expect("->"));
    }
    ASSERT_TRUE(second.sendLine("leakcal"));
    EXPECT_TRUE(second.expect("Leak sensor unimplemented."));
    // A client's connection is traced by the acceptor: the live trace.
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    EXPECT_TRUE(first.expect("networkConnectDaemon():  incoming connection [127.0.0.1]."));
    EXPECT_TRUE(second.expect("networkConnectDaemon():  incoming connection [127.0.0.1]."));
    first.drain(0.3);
    second.drain(0.3);
    for (ConsoleClient* console : {&first, &second}) {
        EXPECT_EQ(occurrences(console->transcript(), "version 14.570 active."), 1u)
            << console->transcript();
        EXPECT_EQ(occurrences(console->transcript(), "backdoor() command:tofversion"), 1u);
    }
    EXPECT_EQ(first.transcript().find("Leak sensor"), std::string::npos) << first.transcript();
}

// Four hundred console connections opened one after another as fast as the
// console answers them, none of which reads on: the console serves its cap
// (8) and tells the rest at once that it is busy, while the reading client gets its
// containers at its pace, a parameter atom is answered at once and a new
// atom client gets its protocol atom.
TEST(ConsoleConnections, AFloodMeetsTheCapAndLeavesTheAtomClientsServed) {
    constexpr int kFlood = 400;
    constexpr int kCap = 8;
    VelmondServer server;
    ReadingClient reader;
    reader.keepWhere([](const std::vector<uint32_t>& atom) {
        return atom[CAtom::ulType] == eDataContainer ||
               atom[CAtom::ulType] == replyType(eTypeParameter);
    });
    ASSERT_TRUE(
        startWithReader(server, reader, kHealthyBoardWaitScale, healthyBoardOptions(server)));
    const std::vector<uint32_t> container = reader.kept().back();

    const auto from = SteadyClock::now();
    Descriptors flood;
    int busy = 0;
    for (int i = 0; i < kFlood; ++i) {
        const int fd = connectLoopback(server.consolePort());
        ASSERT_GE(fd, 0) << i;
        flood.fds.push_back(fd);
        // Its first bytes, before the next connects (a backlog the console
        // takes from at its pace, not one the kernel drops connections of):
        // the refused are told so at once; the served get their prompt.
        char line[128] = {};
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 5000) != 1)
            continue;
        const ssize_t n = recv(fd, line, sizeof line - 1, 0);
        if (n > 0 && std::string(line).rfind("Console busy:", 0) == 0)
            ++busy;
    }
    EXPECT_EQ(busy, kFlood - kCap) << server.log();

    RecordProperty(
        "floodSeconds",
        std::to_string(std::chrono::duration<double>(SteadyClock::now() - from).count()));
    const auto asked = SteadyClock::now();
    ASSERT_TRUE(reader.send(methodInForce(container)));
    SteadyClock::time_point answered;
    EXPECT_TRUE(reader.waitForType(replyType(eTypeParameter), asked, 5.0, &answered))
        << "no parameter answer within 5 s";
    RecordProperty("parameterAnswerSeconds",
                   std::to_string(std::chrono::duration<double>(answered - asked).count()));
    AtomClient newcomer;
    ASSERT_TRUE(newcomer.connectTo(server.atomPort()));
    EXPECT_EQ(newcomer.receiveType(eProtocolVersion, 2.0).size(), 29u);
    ASSERT_TRUE(reader.waitForContainers(reader.containers().size(), 2, 10.0));
    const auto end = SteadyClock::now();
    EXPECT_LT(longestGap(reader.containers(), from, end) / kHealthyBoardWaitScale,
              kLongestContainerGap);
    EXPECT_EQ(server.log().find("too many names"), std::string::npos);
    EXPECT_EQ(server.log().find("Cant allocate thread"), std::string::npos);
    reader.stop();
}

// A DSP set of 1,677 words with every word behind the header at random
// (half a billion points, countless experiments) is refused with the error
// atom and a trace line, and the containers keep coming. A set within the
// board's limits whose round of two experiments lasts many minutes is taken
// and stops the containers; the next parameter atom replaces it at once.
TEST(MisbehavingAtomClients,
     ADspSetTheBoardCannotHoldIsRefusedAndTheNextParameterSetReplacesAnyOther) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    const std::vector<uint32_t> ready = reachReady(server, client);
    ASSERT_FALSE(ready.empty()) << server.log();
    ReadingClient reader;
    ASSERT_TRUE(reader.start(server.atomPort()));
    ASSERT_TRUE(reader.waitForContainers(0, 1, 10.0));

    std::vector<uint32_t> noise = makeAtom(eSetDSPParmsInst, 1677);
    std::mt19937 random(3);
    for (size_t w = kAtomHeaderWords; w < noise.size(); ++w)
        noise[w] = static_cast<uint32_t>(random());
    const auto sent = SteadyClock::now();
    ASSERT_TRUE(client.send(noise));
    EXPECT_FALSE(client.receiveType(eError, 5.0).empty()) << "no error atom";
    EXPECT_TRUE(server.waitForLog("dispatchNetworkAtom():  DSP set refused: set nPoints", 2.0))
        << server.log();
    ASSERT_TRUE(reader.waitForContainers(reader.containers().size(), 3, 10.0))
        << "the containers keep coming";
    EXPECT_LT(longestGap(reader.containers(), sent, SteadyClock::now()) / kHealthyBoardWaitScale,
              kLongestContainerGap);

    // Two experiments of the largest record and transients: ten minutes each.
    std::vector<uint32_t> slow = makeAtom(eSetDSPParmsInst, kDspParmSetAtomWords + 2 * 8);
    SdspparmSet set{};
    set.nPoints = 573'440;
    set.nTransients = 1'000'000;
    set.nExperiments = 2;
    set.nRepeat_experiments = 1;
    writeRecord(slow.data() + kAtomHeaderWords, set);
    for (size_t e = 0; e < 2; ++e)
        writeRecord(slow.data() + kDspParmSetAtomWords + 8 * e,
                    DSPExperimentSets{573'440, 1'000'000, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(client.send(slow));
    ASSERT_TRUE(server.waitForLog("Client DSP set.  Forwarding to DSP", 5.0)) << server.log();
    // What the board had begun comes; then nothing under the slow set.
    std::this_thread::sleep_for(std::chrono::duration<double>(3.0 * kHealthyBoardWaitScale));
    const size_t before = reader.containers().size();
    std::this_thread::sleep_for(std::chrono::duration<double>(4.0 * kHealthyBoardWaitScale));
    EXPECT_EQ(reader.containers().size(), before) << "the slow set runs";

    ASSERT_TRUE(client.send(methodInForce(ready)));
    EXPECT_FALSE(client.receiveType(replyType(eTypeParameter), 5.0).empty());
    EXPECT_TRUE(server.waitForLog("procParmAtom():  Ending the client's DSP set.", 2.0));
    EXPECT_TRUE(reader.waitForContainers(before, 2, 10.0))
        << "the parameter atom's set replaced the slow one\n"
        << server.log();
    reader.stop();
}

} // namespace misbehavingPeersTest
