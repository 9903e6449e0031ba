// The atom server over loopback: byte order by peer address, the reader's
// length rules and its framing of atoms however they come, the client limit,
// the data switches, shared offsets, the five-second cut of a client that
// stops reading, and the bind address and allow-list of a lab network.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "records.h"
#include "sharedMemoryAtoms.h"
#include "support/velmondServer.h"

namespace {

constexpr uint32_t kMarkerType = eDDESetup; // relayed back unchanged: a round trip marker

class AtomServerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.log(); }

    // Connects and takes the protocol atom of this connection.
    std::vector<uint32_t> join(AtomClient& client, bool remote = false, int receiveBuffer = 0) {
        EXPECT_TRUE(client.connectTo(server.atomPort(), remote, receiveBuffer));
        return client.receiveType(eProtocolVersion);
    }

    // Sends a marker and waits for it: everything the client sent before it
    // has been read by its reader.
    void roundTrip(AtomClient& client, uint32_t tag) {
        ASSERT_TRUE(client.send(makeAtom(kMarkerType, 26, {tag})));
        for (;;) {
            const std::vector<uint32_t> atom = client.receiveType(kMarkerType);
            ASSERT_FALSE(atom.empty()) << "marker " << tag << " did not come back";
            if (atom[25] == tag)
                return;
        }
    }

    VelmondServer server;
};

// A template spectrum of 105 points from firstPoint on: the DSP simulator
// samples it into every container it makes (100,000 points, the rest 0).
std::vector<uint32_t> templateSpectrum(uint32_t firstPoint) {
    std::vector<uint32_t> atom = makeAtom(eDataContainer, 900);
    atom[kSetpointBlockWord + kBlockPoints] = floatToWord(105.0f);
    for (uint32_t i = 0; i < 105; ++i)
        atom[kContainerHeadWords + i] = firstPoint + i;
    return atom;
}

constexpr uint32_t kSimulatedWords = kContainerHeadWords + 100'000;
constexpr double kTemplateSeconds = 5.0; // a container a second

// A container (or a data header) made after the template of firstPoint came.
auto sampledFrom(uint32_t type, uint32_t firstPoint) {
    return [type, firstPoint](const std::vector<uint32_t>& atom) {
        return atom[CAtom::ulType] == type &&
               (type == eDataHeader ||
                (atom.size() > kContainerHeadWords && atom[kContainerHeadWords] == firstPoint));
    };
}

TEST_F(AtomServerTest, ProtocolAtomGoesInHostOrderLocallyAndBigEndianToARemotePeer) {
    AtomClient local, remote;
    const std::vector<uint32_t> own = join(local);
    ASSERT_EQ(own.size(), 29u);
    EXPECT_EQ(own[CAtom::ulType], eProtocolVersion);
    EXPECT_EQ(std::vector<uint32_t>(own.begin() + 25, own.end()),
              (std::vector<uint32_t>{5, 2, 0, 0}));
    EXPECT_GT(own[CAtom::ulSrc], 2u) << "source is the server's socket of the client";
    EXPECT_EQ(local.lastRawLength(), 29u);

    const std::vector<uint32_t> theirs = join(remote, true);
    ASSERT_EQ(theirs.size(), 29u);
    EXPECT_EQ(remote.lastRawLength(), htonl(29u)) << "remote words travel big-endian";
    EXPECT_EQ(std::vector<uint32_t>(theirs.begin() + 25, theirs.end()),
              (std::vector<uint32_t>{5, 2, 0, 0}));

    // Every connected client hears of the new connection.
    const std::vector<uint32_t> news = local.receiveType(eProtocolVersion);
    ASSERT_EQ(news.size(), 29u);
    EXPECT_EQ(news[CAtom::ulSrc], theirs[CAtom::ulSrc]);
    EXPECT_NE(news[CAtom::ulSrc], own[CAtom::ulSrc]);
}

TEST_F(AtomServerTest, ReaderClosesOnBadLengthsAndAcceptsAHeaderOnlyAtom) {
    struct Case {
        const char* name;
        bool remote;
        uint32_t wireLength; // word 0 exactly as it goes on the wire
    };
    const Case cases[] = {
        {"24 words", false, 24},
        {"0x40000000 words", false, 0x40000000},
        {"limit + 1", false, kMaxClientAtomWords + 1},
        {"remote 25 in host order", true, 25}, // reads as 0x19000000
    };
    for (const Case& c : cases) {
        AtomClient client;
        join(client, c.remote);
        std::vector<uint32_t> header(25, 0);
        header[0] = c.wireLength;
        ASSERT_TRUE(client.sendRaw(header.data(), 100));
        EXPECT_TRUE(client.closedByServer()) << c.name;
    }
    EXPECT_TRUE(server.waitForLog("bad atom header(l=0x40000000)", 5.0));

    AtomClient client;
    join(client);
    ASSERT_TRUE(client.send(makeAtom(kMarkerType, 25)));
    const std::vector<uint32_t> echo = client.receiveType(kMarkerType);
    EXPECT_EQ(echo.size(), 25u);
}

// The reader takes what has come in one receive and keeps what belongs to
// the next atom: atoms written together, split anywhere, or larger than what
// one receive takes, each come back whole and in turn.
TEST_F(AtomServerTest, AtomsWrittenTogetherOrSplitAnywhereAreEachReadWhole) {
    AtomClient client;
    join(client);
    const uint32_t lengths[] = {27, 6'000, 27, 795, 27};
    std::vector<uint32_t> stream;
    for (uint32_t tag = 0; tag < std::size(lengths); ++tag) {
        std::vector<uint32_t> atom = makeAtom(kMarkerType, lengths[tag], {tag});
        atom.back() = 0xC0FFEE00u + tag; // the atom's last word: nothing cut short
        stream.insert(stream.end(), atom.begin(), atom.end());
    }
    const auto expectEchoes = [&](const char* how) {
        for (uint32_t tag = 0; tag < std::size(lengths); ++tag) {
            const std::vector<uint32_t> echo = client.receiveType(kMarkerType);
            ASSERT_EQ(echo.size(), lengths[tag]) << how << ", atom " << tag;
            EXPECT_EQ(echo[25], tag) << how;
            EXPECT_EQ(echo.back(), 0xC0FFEE00u + tag) << how;
        }
    };
    ASSERT_TRUE(client.sendRaw(stream.data(), stream.size() * 4));
    expectEchoes("in one write");
    // Pieces that end inside a header, inside a body and across atoms.
    const size_t pieces[] = {1, 3, 97, 101, 4'096, 20'000, 5};
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    size_t sent = 0;
    for (size_t i = 0; sent < stream.size() * 4; ++i) {
        const size_t n = std::min(pieces[i % std::size(pieces)], stream.size() * 4 - sent);
        ASSERT_TRUE(client.sendRaw(bytes + sent, n));
        sent += n;
    }
    expectEchoes("in pieces");
}

TEST_F(AtomServerTest, EleventhClientIsAcceptedAndClosed) {
    std::vector<std::unique_ptr<AtomClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<AtomClient>());
        ASSERT_FALSE(join(*clients.back()).empty()) << "client " << i;
    }
    AtomClient eleventh;
    ASSERT_TRUE(eleventh.connectTo(server.atomPort()));
    EXPECT_TRUE(eleventh.closedByServer());
    EXPECT_TRUE(server.waitForLog("openConnection():  Max network connections exceeded!.", 5.0));
    roundTrip(*clients.front(), 11);

    // A freed slot takes the next client.
    clients.back()->close();
    AtomClient next;
    EXPECT_TRUE(server.waitForLog("closeConnection():  Closing connection", 5.0));
    EXPECT_FALSE(join(next).empty());
}

TEST_F(AtomServerTest, SequenceNumbersRiseByOnePerAtomSent) {
    AtomClient client;
    const std::vector<uint32_t> first = join(client);
    uint32_t last = first[CAtom::m_ulSequence];
    // Every atom this client receives, spectra between the markers included.
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(client.send(makeAtom(kMarkerType, 26, {i})));
        for (;;) {
            const std::vector<uint32_t> atom = client.receive();
            ASSERT_FALSE(atom.empty());
            EXPECT_EQ(atom[CAtom::m_ulSequence], last + 1);
            last = atom[CAtom::m_ulSequence];
            if (atom[CAtom::ulType] == kMarkerType)
                break;
        }
    }
}

TEST_F(AtomServerTest, DataSwitchesAffectOnlyTheRemoteClientThatSentThem) {
    AtomClient local, remote;
    join(local);
    join(remote, true);
    ASSERT_TRUE(remote.send(makeAtom(eDisableDataAtoms, 25)));
    roundTrip(remote, 1);

    ASSERT_TRUE(local.send(templateSpectrum(1000)));
    const std::vector<uint32_t> full =
        local.receiveWhere(sampledFrom(eDataContainer, 1000), kTemplateSeconds);
    ASSERT_EQ(full.size(), kSimulatedWords);
    EXPECT_EQ(full[kContainerHeadWords + 104], 1104u);
    const std::vector<uint32_t> head =
        remote.receiveWhere(sampledFrom(eDataHeader, 0), kTemplateSeconds);
    ASSERT_EQ(head.size(), static_cast<size_t>(kContainerHeadWords));
    EXPECT_EQ(wordToFloat(head[kSetpointBlockWord + kBlockPoints]), 100'000.0f);

    ASSERT_TRUE(remote.send(makeAtom(eEnableDataAtoms, 25)));
    roundTrip(remote, 2);
    ASSERT_TRUE(local.send(templateSpectrum(2000)));
    const std::vector<uint32_t> again =
        remote.receiveWhere(sampledFrom(eDataContainer, 2000), kTemplateSeconds);
    ASSERT_EQ(again.size(), kSimulatedWords);
    EXPECT_EQ(again[kContainerHeadWords + 104], 2104u) << "points converted back from big-endian";
}

TEST_F(AtomServerTest, SharedLocalClientGetsOffsetsWhileRemoteGetsContainers) {
    AtomClient local, remote;
    join(local);
    join(remote, true);
    ASSERT_TRUE(local.send(makeAtom(eRequestSharedMemory, 25)));
    const std::vector<uint32_t> grant = local.receiveType(eGrantSharedMemory);
    ASSERT_EQ(grant.size(), kGrantSharedMemoryWords);
    EXPECT_EQ(grant[CAtom::ulSrc], static_cast<uint32_t>(kSrcSharedMemory));
    EXPECT_NE(grant[25 + kGrantKeyWord], 0u);
    EXPECT_EQ(grant[25 + kGrantSizeWord], kDataPoolBytes);
    EXPECT_EQ(remote.receiveType(eGrantSharedMemory).size(), kGrantSharedMemoryWords);

    const std::vector<uint32_t> lent = local.receiveType(eSharedDataContainer, kTemplateSeconds);
    ASSERT_EQ(lent.size(), kSharedDataContainerWords);
    const uint32_t offset = lent[25 + kSharedOffsetWord];
    EXPECT_EQ(offset % kDataPoolBufferBytes, 0u);
    EXPECT_LT(offset, kDataPoolBytes);
    EXPECT_EQ(remote.receiveType(eDataContainer, kTemplateSeconds).size(), kSimulatedWords);

    ASSERT_TRUE(local.send(makeAtom(eReleaseSharedDataContainer, 26, {offset})));
    roundTrip(local, 3);
    EXPECT_EQ(server.log().find("Atom already free"), std::string::npos);
}

TEST_F(AtomServerTest, OnlyTheLocalClientThatAskedForTheSegmentIsLentContainers) {
    // The grant goes to every client; a local client that never asked must
    // keep getting whole containers: it would never give an offset back.
    AtomClient engine, bystander;
    join(engine);
    join(bystander);
    ASSERT_TRUE(engine.send(makeAtom(eRequestSharedMemory, 25)));
    ASSERT_EQ(bystander.receiveType(eGrantSharedMemory).size(), kGrantSharedMemoryWords);
    ASSERT_EQ(engine.receiveType(eGrantSharedMemory).size(), kGrantSharedMemoryWords);
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint32_t> next = bystander.receiveWhere(
            [](const std::vector<uint32_t>& a) {
                return a[CAtom::ulType] == eDataContainer ||
                       a[CAtom::ulType] == eSharedDataContainer;
            },
            kTemplateSeconds);
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next[CAtom::ulType], eDataContainer) << i;
        EXPECT_EQ(next.size(), kSimulatedWords) << i;
        EXPECT_EQ(engine.receiveType(eSharedDataContainer, kTemplateSeconds).size(),
                  kSharedDataContainerWords)
            << i;
    }
}

TEST_F(AtomServerTest, ClientThatStopsReadingIsCutAfterFiveSecondsOthersKeepReceiving) {
    AtomClient stalled, reader;
    join(stalled, false, 4096);
    join(reader);
    // 2 MB atoms: a few fill the stalled client's buffers and the server's.
    constexpr uint32_t kWords = 500'000;
    constexpr int kAtoms = 8;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kAtoms; ++i) {
        std::vector<uint32_t> big = makeAtom(kMarkerType, kWords, {static_cast<uint32_t>(i)});
        ASSERT_TRUE(reader.send(big));
        const std::vector<uint32_t> echo = reader.receiveType(kMarkerType, 15.0);
        ASSERT_EQ(echo.size(), kWords) << "atom " << i;
        EXPECT_EQ(echo[25], static_cast<uint32_t>(i));
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(took, 4.5) << "the stalled client was cut before its five seconds";
    EXPECT_LT(took, 30.0);
    EXPECT_TRUE(server.waitForLog("socketTimeoutHandler():  Socket timeout.", 1.0)) << server.log();
    EXPECT_TRUE(stalled.closedByServer(10.0));
    roundTrip(reader, 99);
}

// A TCP connection from one loopback address to another at `port`; the
// descriptor, or -1 (errno kept) when it was refused.
int connectBetween(const char* from, const char* to, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, from, &local.sin_addr);
    inet_pton(AF_INET, to, &remote.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Locked down as on a lab network: the atom port bound to one address (and
// to 127.0.0.1 beside it, where the decision engine and a second copy's
// check connect) and one peer allowed. A peer outside the list is closed
// without a protocol atom; the allowed one and the controller itself are
// served; no other address listens.
TEST(AtomServerOnALabNetwork, OnlyTheBoundAddressListensAndOnlyAllowedPeersAreServed) {
    VelmondServer server;
    ServerOptions options;
    options.extraArgs = {"--atom-bind", "127.0.0.2", "--atom-allow", "127.0.0.3"};
    ASSERT_TRUE(server.start(options)) << server.log();
    const int port = server.atomPort();

    const int outsider = connectBetween("127.0.0.4", "127.0.0.2", port);
    ASSERT_GE(outsider, 0);
    char byte = 0;
    ASSERT_FALSE(receiveAll(outsider, &byte, 1, 5.0)) << "closed without a protocol atom";
    close(outsider);
    EXPECT_TRUE(server.waitForLog("refused connection from 127.0.0.4.", 2.0)) << server.log();

    const int allowed = connectBetween("127.0.0.3", "127.0.0.2", port);
    ASSERT_GE(allowed, 0);
    uint32_t protocol[29] = {};
    ASSERT_TRUE(receiveAll(allowed, protocol, sizeof protocol, 5.0)) << server.log();
    EXPECT_EQ(ntohl(protocol[CAtom::ulLen]), 29u) << "network order: a remote peer";
    EXPECT_EQ(ntohl(protocol[CAtom::ulType]), static_cast<uint32_t>(eProtocolVersion));
    close(allowed);

    AtomClient local; // 127.0.0.1, as the engine connects
    ASSERT_TRUE(local.connectTo(port));
    EXPECT_EQ(local.receiveType(eProtocolVersion).size(), 29u);
    EXPECT_EQ(connectBetween("127.0.0.3", "127.0.0.5", port), -1) << "no other address listens";
    EXPECT_EQ(errno, ECONNREFUSED);

    std::string output;
    EXPECT_EQ(server.runSecondCopy(&output), 1) << output;
    EXPECT_NE(output.find("!!!ZIRI Firmware already running!!!!"), std::string::npos) << output;
}

} // namespace
