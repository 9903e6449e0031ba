// The main task's answers to client atoms, end to end: revision reply, error
// for a client's protocol atom, relays, the board stand-in's replies, the
// requests refused while the instrument is not ready, decision-cycle answers
// and the refusal of atoms too short for their type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "atom.h"
#include "ddeCycle.h"
#include "parameterBlock.h"
#include "records.h"
#include "support/velmondServer.h"

namespace {

class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.log();
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
    }
    VelmondServer server;
    AtomClient client;
};

std::string textAt(const std::vector<uint32_t>& atom, size_t word) {
    const char* p = reinterpret_cast<const char*>(atom.data() + word);
    return std::string(p, strnlen(p, kRevisionTextBytes));
}

TEST_F(DispatchTest, RevisionRequestGetsTheRevisionTable) {
    ASSERT_TRUE(client.send(makeAtom(eTypeRevisionRequest, 25)));
    const std::vector<uint32_t> reply = client.receiveType(eRevisionReply);
    ASSERT_EQ(reply.size(), kRevisionAtomWords);
    EXPECT_EQ(reply[CAtom::ulSrc], static_cast<uint32_t>(kSrcServer));
    EXPECT_EQ(reply[25], static_cast<uint32_t>(kRevisionDevices));
    EXPECT_EQ(textAt(reply, 26), "Instrument Firmware    ");
    EXPECT_EQ(textAt(reply, 26 + 20), "14.570");
    EXPECT_EQ(textAt(reply, 26 + 40 * 10), "Funnel RF Firmware     ");
}

TEST_F(DispatchTest, ClientProtocolAtomIsAnsweredWithAnError) {
    ASSERT_TRUE(client.send(makeAtom(eProtocolVersion, 29, {5, 2, 0, 0})));
    const std::vector<uint32_t> reply = client.receive();
    ASSERT_EQ(reply.size(), kErrorAtomWords);
    EXPECT_EQ(reply[CAtom::ulType], static_cast<uint32_t>(eError));
    EXPECT_EQ(reply[CAtom::ulSrc], static_cast<uint32_t>(kSrcClient));
}

TEST_F(DispatchTest, DecisionSetupAndControlAreRelayedToEveryClient) {
    AtomClient remote;
    ASSERT_TRUE(remote.connectTo(server.atomPort(), true));
    ASSERT_FALSE(remote.receiveType(eProtocolVersion).empty());
    for (uint32_t type : {static_cast<uint32_t>(eDDESetup), static_cast<uint32_t>(eDDECtrl)}) {
        ASSERT_TRUE(remote.send(makeAtom(type, 28, {11, 22, 33})));
        for (AtomClient* c : {&client, &remote}) {
            const std::vector<uint32_t> relay = c->receiveType(type);
            ASSERT_EQ(relay.size(), 28u) << type;
            EXPECT_EQ(relay[25], 11u);
            EXPECT_EQ(relay[27], 33u);
            EXPECT_EQ(relay[CAtom::ulSrc], static_cast<uint32_t>(kSrcClient));
        }
    }
}

TEST_F(DispatchTest, BusWriteReachesTheBoardAndItsReplyComesBack) {
    ASSERT_TRUE(client.send(makeAtom(eMSEWrite, mseWriteAtomWords(1), {1, 31, 1, 1165, 0x80, 0})));
    const std::vector<uint32_t> reply = client.receiveType(replyType(eMSEWrite));
    ASSERT_EQ(reply.size(), mseWriteAtomWords(1));
    EXPECT_EQ(reply[CAtom::ulSrc], static_cast<uint32_t>(kSrcClient));
    EXPECT_EQ(reply[25 + 3], 1165u);
}

// Until the system engine publishes READY the instrument is NOT READY: the
// requests that need a ready instrument are dropped (in-process tests show
// their handling once READY).
TEST_F(DispatchTest, RequestsThatNeedAReadyInstrumentAreDroppedWhileNotReady) {
    ASSERT_TRUE(client.send(makeAtom(eTypeElementRamp, 38, {0, 1, 2, 1, 0, 0, 0, 0, 321})));
    ASSERT_TRUE(client.send(makeAtom(eIsolationTableType, 37)));
    ASSERT_TRUE(
        client.send(makeAtom(eDDECycle, static_cast<uint32_t>(ddeCycleAtomWords(0)), {7, 3, 0})));
    ASSERT_TRUE(client.send(makeAtom(eDDESetup, 26, {42})));
    const std::vector<uint32_t> next = client.receive();
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[CAtom::ulType], static_cast<uint32_t>(eDDESetup));
    EXPECT_TRUE(server.waitForLog("eTypeElementRamp request ignored", 2.0));
    EXPECT_TRUE(server.waitForLog("eIsolationTableType request ignored", 2.0));
    EXPECT_TRUE(server.waitForLog("DDE Cycle ignored", 2.0));
}

TEST_F(DispatchTest, DecisionCycleRightAfterAParameterAtomIsAnsweredWithStatusZero) {
    ASSERT_TRUE(client.send(makeAtom(eTypeParameter, kParmAtomWords)));
    ASSERT_TRUE(
        client.send(makeAtom(eDDECycle, static_cast<uint32_t>(ddeCycleAtomWords(0)), {8, 3, 0})));
    const std::vector<uint32_t> first = client.receiveType(eDDECycle);
    const std::vector<uint32_t> second = client.receiveType(eDDECycle);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(wordToInt(first[25]), 8);
    EXPECT_EQ(wordToInt(first[26]), 0);
    EXPECT_EQ(wordToInt(second[25]), 0);
    EXPECT_EQ(wordToInt(second[26]), 0);
}

TEST_F(DispatchTest, AtomsTooShortForTheirTypeAreRefusedAndTheConnectionStays) {
    struct Case {
        const char* name;
        std::vector<uint32_t> atom;
    };
    const Case cases[] = {
        {"command without its word", makeAtom(eTypeCommand, 25)},
        {"cycle without its head", makeAtom(eDDECycle, 30)},
        {"cycle claiming points it lacks", makeAtom(eDDECycle, 35, {1, 0, 5})},
        {"cycle of a negative count", makeAtom(eDDECycle, 35, {1, 0, 0xFFFFFFFF})},
        {"parameter atom of 794 words", makeAtom(eTypeParameter, 794)},
        {"slicer request without flag", makeAtom(eSlicerRunTimes, 25)},
        {"release without offset", makeAtom(eReleaseSharedDataContainer, 25)},
        {"isolation table cut", makeAtom(eIsolationTableType, 30)},
    };
    uint32_t tag = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(client.send(c.atom)) << c.name;
        ASSERT_TRUE(client.send(makeAtom(eDDESetup, 26, {++tag})));
        const std::vector<uint32_t> next = client.receive();
        ASSERT_FALSE(next.empty()) << c.name << ": connection lost";
        EXPECT_EQ(next[CAtom::ulType], static_cast<uint32_t>(eDDESetup)) << c.name;
        EXPECT_EQ(next[25], tag) << c.name;
    }
    EXPECT_TRUE(server.waitForLog("refused: its layout needs 795", 2.0));
    EXPECT_TRUE(server.running());
}

} // namespace
