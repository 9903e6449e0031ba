// The link library against the real Velmond: libLinkwell.so in this process,
// connected from 127.0.0.2 (a remote peer, so every word travels in network
// order) to the fixture's atom port, as the driver uses it. The first atom,
// answers to requests, the emulated board's containers in both layouts, packed
// or not, and the link after the server stops and starts again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Linkwell.h"
#include "atom.h"
#include "dataContainer.h"
#include "driver/linkwellAtoms.h"
#include "linkwellSettings.h"
#include "parameterBlock.h"
#include "records.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"

namespace linkwellTest {

namespace {

using Words = std::vector<uint32_t>;
using Clock = std::chrono::steady_clock;

constexpr double kContainerSeconds = 5.0; // the initial set gives one a second
constexpr uint32_t kInitialPoints = 100'000;

// The next atom the link delivers that `wanted` accepts, within `seconds`.
Words takeWhere(const std::function<bool(const Words&)>& wanted, double seconds = 5.0) {
    return takeLinkAtomWhere(wanted, seconds);
}

Words takeType(uint32_t type, double seconds = 5.0) {
    return takeWhere([type](const Words& a) { return a[CAtom::ulType] == type; }, seconds);
}

bool send(const Words& atom) {
    return sendAtomsToFW(atom.data()) == 1;
}

float pointsOf(const Words& container) {
    return wordToFloat(container[kSetpointBlockWord + kBlockPoints]);
}

class LinkwellServerTest : public ::testing::Test {
  protected:
    void TearDown() override { closeInstrument(); }
    // Opens the link to the server's atom port from 127.0.0.2.
    bool openTo(const VelmondServer& s) {
        settings_.reset();
        settings_ = std::make_unique<ScopedLinkwellSettings>(
            LinkwellSettings{s.atomPort(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
        return openInstrument("127.0.0.1") == 1;
    }
    // The server's first atom to a new client: the protocol atom, in host order.
    static void expectProtocolAtomFirst() {
        const Words first = takeWhere([](const Words&) { return true; });
        ASSERT_EQ(first.size(), kProtocolAtomWords);
        EXPECT_EQ(first[CAtom::ulType], static_cast<uint32_t>(eProtocolVersion));
        EXPECT_EQ(Words(first.begin() + kAtomHeaderWords, first.end()),
                  (Words{PROTOCOL_VERSION_MAJOR, PROTOCOL_VERSION_MINOR, 0, 0}));
    }
    VelmondServer server;

  private:
    std::unique_ptr<ScopedLinkwellSettings> settings_;
};

TEST_F(LinkwellServerTest, FirstAtomIsTheProtocolAtomAndRequestsAreAnswered) {
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(openTo(server));
    expectProtocolAtomFirst();

    ASSERT_TRUE(send(makeAtom(eTypeRevisionRequest, kAtomHeaderWords)));
    const Words revision = takeType(eRevisionReply);
    ASSERT_EQ(revision.size(), kRevisionAtomWords);
    EXPECT_EQ(revision[kAtomHeaderWords], static_cast<uint32_t>(kRevisionDevices));

    ASSERT_TRUE(send(makeAtom(eSlicerRunTimes, kSlicerAtomWords, {0})));
    const Words runTimes = takeType(replyType(eSlicerRunTimes));
    ASSERT_EQ(runTimes.size(), kSlicerAtomWords) << "the flag and 20 run-time words";
    EXPECT_EQ(runTimes[CAtom::ulType], 0x400003ADu);

    // The simulator's containers: format 0 with the initial set's points.
    const Words c = takeType(eDataContainer, kContainerSeconds);
    ASSERT_EQ(c.size(), kContainerHeadWords + kInitialPoints);
    EXPECT_EQ(c[CAtom::m_ulDataFormat], kFormatFull);
    EXPECT_EQ(pointsOf(c), static_cast<float>(kInitialPoints));
}

TEST_F(LinkwellServerTest, AfterTheServerStopsTheLinkGivesNoAtomsAndRefusesSendsUntilReopened) {
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(openTo(server));
    expectProtocolAtomFirst();
    EXPECT_EQ(server.stop(), 0);

    // The server's end closed the connection: the link says it is lost, at
    // once each time, with no atom, until it is opened again.
    const auto lost = [] {
        uint32_t* atom = nullptr;
        const int32_t result = getDataAtom(&atom);
        freeDataAtom(&atom);
        return result == 0;
    };
    ASSERT_TRUE(eventually(lost, 5.0));
    for (int i = 0; i < 2; ++i) {
        uint32_t* atom = reinterpret_cast<uint32_t*>(&i);
        const auto started = Clock::now();
        EXPECT_EQ(getDataAtom(&atom), 0);
        EXPECT_EQ(atom, nullptr);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 0.5);
    }
    EXPECT_EQ(sendAtomsToFW(makeAtom(eTypeRevisionRequest, kAtomHeaderWords).data()), 0);

    // The firmware comes back (a new server process, on a port of its own).
    VelmondServer restarted;
    ASSERT_TRUE(restarted.start()) << restarted.log();
    ASSERT_TRUE(openTo(restarted)) << "a new open after the restart connects";
    expectProtocolAtomFirst();
    ASSERT_TRUE(send(makeAtom(eTypeRevisionRequest, kAtomHeaderWords)));
    EXPECT_EQ(takeType(eRevisionReply).size(), kRevisionAtomWords);
}

// ---------------------------------------------------------------- emulated board

ServerOptions emulatedBoard(const VelmondServer& server, bool packed) {
    ServerOptions options = healthyBoardOptions(server);
    options.extraArgs.insert(options.extraArgs.end(), {"--mass-calibration", "200,1400",
                                                       "--packed-spectra", packed ? "on" : "off"});
    return options;
}

class LinkwellBoardTest : public LinkwellServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkwellBoardTest, ContainersArriveAsFormatsZeroAndOneWithTheirPointCounts) {
    ASSERT_TRUE(server.start(emulatedBoard(server, GetParam()))) << server.log();
    ASSERT_TRUE(openTo(server));
    const Words ready = reachReady(
        server, [](uint32_t type, double seconds) { return takeType(type, seconds); }, send);
    ASSERT_FALSE(ready.empty()) << server.log();
    ASSERT_EQ(ready.size(), kContainerHeadWords + kInitialPoints);
    EXPECT_EQ(ready[CAtom::m_ulDataFormat], kFormatFull);
    EXPECT_EQ(pointsOf(ready), static_cast<float>(kInitialPoints));

    // One range of a length that is not a multiple of four.
    constexpr uint32_t kStart = 20'000;
    constexpr uint32_t kLength = 30'001;
    Words method = methodInForce(ready);
    uint32_t* block = method.data() + kParmSetpointWord;
    setBlockInt(block, e_numberOfDataRanges, 1);
    block[e_range_start_segments] = kStart;
    block[e_range_length_segments] = kLength;
    ASSERT_TRUE(send(method));
    const Words ranged = takeWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eDataContainer && a[CAtom::m_ulDataFormat] == kFormatRanges;
        },
        4 * kContainerSeconds);
    ASSERT_FALSE(ranged.empty()) << server.log();
    EXPECT_EQ(ranged[kSetpointBlockWord + kBlockDataRanges], 1u);
    EXPECT_EQ(ranged[kFirstRangeCountWord], kLength);
    EXPECT_EQ(ranged[kFirstRangeStartWord], kStart);
    EXPECT_EQ(ranged.size(), kFirstRangePointsWord + kLength);
}

INSTANTIATE_TEST_SUITE_P(PackedOrNot, LinkwellBoardTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Packed" : "Unpacked";
                         });

TEST_F(LinkwellServerTest, PackedSpectraArriveWidenedWithTheSamplesOfAnUnpackedRun) {
    constexpr int kContainersKept = 4;
    auto isContainer = [](const Words& a) { return a[CAtom::ulType] == eDataContainer; };
    // The unpacked run: containers by the board's running number.
    std::map<uint32_t, Words> unpacked;
    ASSERT_TRUE(server.start(emulatedBoard(server, false))) << server.log();
    ASSERT_TRUE(openTo(server));
    while (unpacked.size() < kContainersKept) {
        Words c = takeWhere(isContainer, kContainerSeconds);
        ASSERT_FALSE(c.empty()) << server.log();
        unpacked[c[CAtom::m_ulReserved9]] = std::move(c);
    }
    closeInstrument();
    EXPECT_EQ(server.stop(), 0);

    // The packed run of the same seed: the same container number holds the
    // same samples, each cut to 16 bits.
    VelmondServer packedServer;
    ASSERT_TRUE(packedServer.start(emulatedBoard(packedServer, true))) << packedServer.log();
    ASSERT_TRUE(openTo(packedServer));
    Words packed;
    const Words* plain = nullptr;
    for (int i = 0; i < 2 * kContainersKept && !plain; ++i) {
        packed = takeWhere(isContainer, kContainerSeconds);
        ASSERT_FALSE(packed.empty()) << packedServer.log();
        const auto same = unpacked.find(packed[CAtom::m_ulReserved9]);
        plain = same == unpacked.end() ? nullptr : &same->second;
    }
    ASSERT_NE(plain, nullptr) << "no container number of the unpacked run came again";
    ASSERT_EQ(packed.size(), plain->size());
    EXPECT_EQ(packed[CAtom::m_ulDataFormat], kFormatFull);
    EXPECT_EQ(pointsOf(packed), pointsOf(*plain));
    size_t differing = 0;
    size_t saturated = 0;
    for (size_t i = kContainerHeadWords; i < packed.size(); ++i) {
        differing += packed[i] != std::min<uint32_t>((*plain)[i], 0xFFFF);
        saturated += packed[i] == 0xFFFF;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(saturated, 10u) << "the calibrant peaks";
}

} // namespace

} // namespace linkwellTest
