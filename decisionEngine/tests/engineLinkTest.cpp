// The engine program against a fake firmware on loopback: the atoms of the
// link, the shared segment and its containers, pings, the end on DDE_EXIT or
// a lost link, and the exit statuses when the firmware or the object port is
// not there. The link's atom framing is also tested over a socket pair.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "atom.h"
#include "dataContainer.h"
#include "ddeRecords.h"
#include "engineProcess.h"
#include "fakeFirmware.h"
#include "records.h"
#include "setupAtom.h"
#include "sharedMemoryAtoms.h"
#include "worker/deLink.h"

namespace engineLinkTest {

constexpr uint32_t kSegmentBytes = 1 << 20;
constexpr uint32_t kContainerOffset = 8192;

// A loopback socket bound to a port of the kernel's choosing; listening or not.
struct HeldPort {
    explicit HeldPort(bool listening) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        if (listening)
            listen(fd, 1);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd); }
    int fd;
    int port;
};

bool waitFor(const std::function<bool()>& condition, double seconds) {
    const double until = monotonicSeconds() + seconds;
    do {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (monotonicSeconds() < until);
    return false;
}

Words pingAtom() {
    return atomOf(ePing, kPingAtomWords, {0x11111111u, 0x22222222u, 0x33333333u});
}

Words containerAtom(uint32_t offset) {
    return atomOf(eSharedDataContainer, kSharedDataContainerWords, {offset});
}

class EngineLinkTest : public ::testing::Test {
  protected:
    bool startEngine(const char* level) {
        return engine.start({"--atom-port", std::to_string(firmware.port()), "--object-port", "0",
                             "--object-bind", "127.0.0.1", "--timing-dir", engine.base(), level}) &&
               firmware.accept();
    }
    std::string deLog() const { return readFileText(engine.engineFile("DE.log")); }
    // A container of `points` samples written into the segment at `offset`.
    void writeContainer(key_t key, uint32_t offset, uint32_t points) {
        uint32_t* at = firmware.segment(key) + offset / 4;
        at[CAtom::ulLen] = kContainerHeadWords + points;
        at[CAtom::ulType] = eDataContainer;
    }
    Words grantOf(key_t key, uint32_t size) {
        return atomOf(eGrantSharedMemory, kGrantSharedMemoryWords,
                      {static_cast<uint32_t>(key), size});
    }
    // The next atom is the answer to `ping`.
    void expectPingAnswer(const Words& ping) {
        const Words answer = firmware.receive();
        ASSERT_EQ(answer.size(), ping.size());
        EXPECT_EQ(answer[CAtom::ulType], 0x60000003u);
        for (size_t w = 2; w < ping.size(); ++w)
            EXPECT_EQ(answer[w], ping[w]) << w;
    }
    void expectRelease(uint32_t offset) {
        const Words release = firmware.receive();
        ASSERT_EQ(release.size(), kReleaseSharedContainerWords);
        EXPECT_EQ(release[CAtom::ulType], static_cast<uint32_t>(eReleaseSharedDataContainer));
        EXPECT_EQ(release[kAtomHeaderWords], offset);
    }
    FakeFirmware firmware;
    EngineProcess engine;
};

TEST_F(EngineLinkTest, SessionAtLevelOneFollowsTheFirmwaresAtoms) {
    ASSERT_TRUE(startEngine("1")) << engine.log();
    const Words protocol = firmware.receive();
    ASSERT_EQ(protocol.size(), 29u);
    EXPECT_EQ(protocol[CAtom::ulType], static_cast<uint32_t>(eProtocolVersion));
    for (int w = 2; w < kAtomHeaderWords; ++w)
        EXPECT_EQ(protocol[w], 0u) << w;
    EXPECT_EQ(Words(protocol.begin() + kAtomHeaderWords, protocol.end()), (Words{5, 1, 0, 0}));
    const Words request = firmware.receive();
    ASSERT_EQ(request.size(), 25u);
    EXPECT_EQ(request[CAtom::ulType], static_cast<uint32_t>(eRequestSharedMemory));

    // Before any grant a container is traced and not released.
    ASSERT_TRUE(firmware.send(containerAtom(0)));
    const Words ping = pingAtom();
    ASSERT_TRUE(firmware.send(ping));
    expectPingAnswer(ping);

    const key_t key = firmware.createSegment(kSegmentBytes);
    ASSERT_NE(key, -1);
    Words shortGrant = grantOf(key, kSegmentBytes);
    shortGrant.resize(kGrantSharedMemoryWords - 1);
    shortGrant[CAtom::ulLen] = kGrantSharedMemoryWords - 1;
    ASSERT_TRUE(firmware.send(shortGrant));
    ASSERT_TRUE(firmware.send(ping));
    expectPingAnswer(ping);
    EXPECT_EQ(firmware.attachments(key), 1) << "a grant without its size is ignored";
    ASSERT_TRUE(firmware.send(grantOf(key, kSegmentBytes)));
    EXPECT_TRUE(waitFor([&] { return firmware.attachments(key) == 2; }, 5.0));
    // The firmware grants again at every local client's request: one mapping stays.
    ASSERT_TRUE(firmware.send(grantOf(key, kSegmentBytes)));
    ASSERT_TRUE(firmware.send(ping));
    expectPingAnswer(ping);
    EXPECT_EQ(firmware.attachments(key), 2);

    writeContainer(key, kContainerOffset, 1000);
    ASSERT_TRUE(firmware.send(containerAtom(kContainerOffset)));
    ASSERT_TRUE(firmware.send(ping));
    expectRelease(kContainerOffset);
    expectPingAnswer(ping);

    // Containers that do not lie inside the segment are released unread.
    writeContainer(key, 2 * kContainerOffset, kSegmentBytes);
    for (uint32_t offset :
         {kSegmentBytes - 100, kContainerOffset + 2, 2 * kContainerOffset, 0xFFFFFFF0u}) {
        ASSERT_TRUE(firmware.send(containerAtom(offset)));
        expectRelease(offset);
    }
    ASSERT_TRUE(firmware.send(atomOf(eSharedDataContainer, kAtomHeaderWords)));

    ASSERT_TRUE(firmware.send(atomOf(eDDECycle, 47)));
    SetupAtom setup(1, 1, 1, 1, 2);
    ASSERT_TRUE(firmware.send(setup.words()));
    ASSERT_TRUE(firmware.send(atomOf(eDDECtrl, kAtomHeaderWords)));
    ASSERT_TRUE(firmware.send(atomOf(eTypeParameterResponse, kContainerHeadWords)));

    // Another segment replaces the first.
    const key_t other = firmware.createSegment(kSegmentBytes);
    ASSERT_TRUE(firmware.send(grantOf(other, kSegmentBytes)));
    EXPECT_TRUE(waitFor([&] { return firmware.attachments(other) == 2; }, 5.0));
    EXPECT_EQ(firmware.attachments(key), 1);

    ASSERT_TRUE(firmware.send(atomOf(eDDECtrl, kDDECtrlAtomWords, {DDE_EXIT})));
    const double exitSent = monotonicSeconds();
    EXPECT_TRUE(firmware.closedByEngine(5.0)) << "no atom after DDE_EXIT";
    double sinceStart = 0;
    EXPECT_EQ(engine.waitExit(10.0, &sinceStart), 0) << engine.log();
    // The shutdown grace, in the engine's seconds.
    const double afterExit = engineSeconds(engine.startedAt() + sinceStart - exitSent);
    EXPECT_GT(afterExit, 2.5);
    EXPECT_LT(afterExit, atMostEngineSeconds(6.0));

    const std::string log = deLog();
    for (const char* line :
         {"shMemProc() version 8.54", "pipeTest[Protocol Version=5.1]", "Connection Established[",
          "Sending protocol atom.", "Sending request shared memory atom.",
          "Can't access shared data atom!", "Server grants shared memory access (key=0x",
          "does not lie in the granted segment",
          "eSharedDataContainer atom of 25 words is too short; ignored.",
          "eGrantSharedMemory atom of 26 words is too short; ignored.",
          "WARNING: Received unnecessary eDDECycle from CoreFW.", "Incoming atom: eDDESetup",
          "Initialize A = ", "Incoming atom: eDDECtrl", "carries no state; ignored",
          "Incoming atom: eTypeParameter", "From CtrlDDE(): DDE_EXIT", "DE terminated."})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::exists(engine.engineFile("DEparms.txt")));
    EXPECT_TRUE(std::filesystem::exists(engine.engineFile("GP.dat")));
    EXPECT_TRUE(std::filesystem::exists(engine.engineFile("Isotopes.dat")));

    int timingFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(engine.base()))
        if (entry.path().filename().string().rfind("times", 0) == 0) {
            ++timingFiles;
            EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u)
                << "a container of seven marks writes no row";
        }
    EXPECT_EQ(timingFiles, 1);

    const std::string out = engine.log();
    for (const char* line :
         {"DE: Decision Engine Version 8.54 20111211 $\n",
          "DE: Server waiting for connection at port", "]: Debug-level adjusted to 200\n",
          "DE: tDESpecProcess worker thread started\n", "(process started with debug-level = 1)",
          "ePing.\r\n", "Ping atom received.  Sending reply.\r\n",
          "DE: tDESpecProcess worker thread terminated\n", "shutdown sent -> server shuts down.\n",
          "DE: Server shutdown process has been completed.\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST_F(EngineLinkTest, LevelZeroKeepsTheLogEmptyAndABadLengthEndsTheLink) {
    ASSERT_TRUE(startEngine("0")) << engine.log();
    ASSERT_EQ(firmware.receive().size(), 29u);
    ASSERT_EQ(firmware.receive().size(), 25u);
    const key_t key = firmware.createSegment(kSegmentBytes);
    ASSERT_TRUE(firmware.send(grantOf(key, kSegmentBytes)));
    writeContainer(key, 0, 10);
    ASSERT_TRUE(firmware.send(containerAtom(0)));
    expectRelease(0);
    const Words ping = pingAtom();
    ASSERT_TRUE(firmware.send(ping));
    expectPingAnswer(ping);

    uint32_t header[kAtomHeaderWords] = {24, eDDECtrl};
    ASSERT_TRUE(firmware.sendRaw(header, sizeof header));
    EXPECT_TRUE(firmware.closedByEngine(5.0));
    EXPECT_EQ(engine.waitExit(10.0), 0) << engine.log();

    EXPECT_TRUE(std::filesystem::exists(engine.engineFile("DE.log")));
    EXPECT_EQ(std::filesystem::file_size(engine.engineFile("DE.log")), 0u);
    EXPECT_EQ(std::filesystem::file_size(engine.engineFile("GP.dat")), 0u);
    EXPECT_EQ(std::filesystem::file_size(engine.engineFile("Isotopes.dat")), 0u);
    for (const auto& entry : std::filesystem::directory_iterator(engine.base()))
        EXPECT_NE(entry.path().filename().string().rfind("times", 0), 0u) << entry.path();
    const std::string out = engine.log();
    EXPECT_NE(out.find("Debug-level adjusted to 100"), std::string::npos) << out;
    EXPECT_NE(out.find("Ping atom received."), std::string::npos) << "ping lines at every level";
    EXPECT_EQ(out.find("Connection Established"), std::string::npos);
}

TEST_F(EngineLinkTest, WithoutFirmwareTheEngineEndsAfterItsConnectAttempt) {
    HeldPort refusing(false);
    ASSERT_TRUE(engine.start({"--atom-port", std::to_string(refusing.port), "--object-port", "0",
                              "--object-bind", "127.0.0.1", "0"}));
    // From its start, in the engine's seconds: the listener's and the link's
    // pauses, one refused connect, the shutdown grace.
    double listening = 0;
    ASSERT_TRUE(engine.waitForLog("DE: Server waiting for connection at port", 10.0, &listening))
        << engine.log();
    double sinceStart = 0;
    EXPECT_EQ(engine.waitExit(15.0, &sinceStart), 0) << engine.log();
    const double seconds = engineSeconds(engine.startedAt() + sinceStart - listening);
    EXPECT_GT(seconds, 3.5);
    EXPECT_LT(seconds, atMostEngineSeconds(8.0));
    EXPECT_NE(engine.log().find("CONNECT: Connection refused"), std::string::npos) << engine.log();
}

TEST_F(EngineLinkTest, BusyObjectPortEndsWith255BeforeAnyConnect) {
    HeldPort busy(true);
    ASSERT_TRUE(engine.start({"--atom-port", std::to_string(firmware.port()), "--object-port",
                              std::to_string(busy.port), "--object-bind", "127.0.0.1", "0"}));
    EXPECT_EQ(engine.waitExit(10.0), 255) << engine.log();
    const std::string out = engine.log();
    EXPECT_NE(out.find("DE: fatal error in ServerSocket at port " + std::to_string(busy.port)),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("error in main"), std::string::npos);
    // The engine has ended: a connection its worker had made would be queued already.
    EXPECT_FALSE(firmware.accept(0.1)) << "the worker never started";
}

// The link's framing, over a socket pair.
TEST(LinkAtoms, LengthOutsideTheLinksLimitsIsALossOfTheLink) {
    for (uint32_t length : {0u, 24u, kMaxClientAtomWords + 1, 0xFFFFFFFFu}) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        uint32_t header[kAtomHeaderWords] = {length, eDDESetup};
        ASSERT_EQ(write(pair[1], header, sizeof header), static_cast<ssize_t>(sizeof header));
        EXPECT_FALSE(getAtom(pair[0])) << length;
        close(pair[0]);
        close(pair[1]);
    }
}

TEST(LinkAtoms, WholeAtomsPassAndAClosedPeerIsNoSignal) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    AtomPtr release = makeReleaseSharedDataAtom(4096);
    ASSERT_EQ(sendAtom(pair[1], release.get()), 1);
    AtomPtr got = getAtom(pair[0]);
    ASSERT_TRUE(got);
    EXPECT_EQ(got[CAtom::ulLen], 26u);
    EXPECT_EQ(got[kAtomHeaderWords], 4096u);
    // Half an atom, then the peer goes.
    ASSERT_EQ(write(pair[1], release.get(), 40), 40);
    close(pair[1]);
    EXPECT_FALSE(getAtom(pair[0]));
    // A send to the closed peer fails without ending the process.
    EXPECT_EQ(sendAtom(pair[0], release.get()), 0);
    close(pair[0]);
}

} // namespace engineLinkTest
