// Client requests that need a ready instrument, with the run state forced to
// READY in process: what every client receives comes over real sockets of
// the in-process atom server.
#include <gtest/gtest.h>

#include <vector>

#include "atom.h"
#include "clientDispatch.h"
#include "conversions.h"
#include "ddeCycle.h"
#include "loopbackClients.h"
#include "parmAtom.h"
#include "runTable.h"
#include "trace.h"

namespace readyDispatchTest {

class ReadyDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(clients.connected());
        g_InstrumentState.publishedRunState = kRunStateReady;
        g_lastParmAtomArrival = 0.0; // no recent parameter atom of an earlier test
        resetRunTable();
    }
    void TearDown() override {
        g_InstrumentState.publishedRunState = kRunStateNotReady;
        while (ringDepth(dspQ->pushQFirst, dspQ->pushQLast) > 0)
            bFree(getAtom(dspQ));
        bFree(dspQ);
        while (ringDepth(systemQ->pushQFirst, systemQ->pushQLast) > 0)
            bFree(getAtom(systemQ));
        bFree(systemQ);
    }
    // Sends the atom from client 0 and dispatches it as the main task does.
    void dispatchFromClient(const std::vector<uint32_t>& atom) {
        ASSERT_TRUE(clients.sendQueued(0, atom));
        atomQStruct* networkQ = LoopbackClients::networkQueue();
        dispatchNetworkAtom(networkQ, dspQ, systemQ, &lastClientParmTime);
    }
    static std::vector<uint32_t> atomOf(uint32_t type, uint32_t len,
                                        std::vector<uint32_t> payload = {}) {
        std::vector<uint32_t> atom(len, 0);
        atom[CAtom::ulLen] = len;
        atom[CAtom::ulType] = type;
        for (size_t i = 0; i < payload.size(); ++i)
            atom[kAtomHeaderWords + i] = payload[i];
        return atom;
    }
    LoopbackClients clients{2};
    atomQStruct* dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    atomQStruct* systemQ = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
    float lastClientParmTime = 0.0f;
};

TEST_F(ReadyDispatchTest, ElementRampIsKeptAndEchoedWithItsFormatWordCleared) {
    // One linked element (321) of two (mass, value) pairs.
    std::vector<uint32_t> ramp =
        atomOf(eTypeElementRamp, 38,
               {0, 1, 2, 1, 0, 0, 0, 0, 321, floatToWord(100.0f), floatToWord(5.0f),
                floatToWord(200.0f), floatToWord(6.0f)});
    ramp[CAtom::m_ulDataFormat] = 5;
    dispatchFromClient(ramp);
    for (int c : {0, 1}) {
        const std::vector<uint32_t> echo = clients.receive(c, eTypeElementRamp);
        ASSERT_EQ(echo.size(), 38u) << c;
        EXPECT_EQ(echo[CAtom::m_ulDataFormat], 0u);
        EXPECT_EQ(echo[kAtomHeaderWords + 8], 321u);
    }
    ASSERT_NE(g_rampAtom_lens2RF, nullptr);
    EXPECT_EQ(g_rampAtom_lens2RF[CAtom::m_ulDataFormat], 0u);
    EXPECT_EQ(g_activeWithIsolationWidth, 1);
}

TEST_F(ReadyDispatchTest, ElementRampThatCannotBeInterpolatedIsRefusedAndTheKeptOneStays) {
    auto ramp = [](float x0, float x1, uint32_t elements, uint32_t values) {
        return atomOf(eTypeElementRamp, 38,
                      {0, elements, values, 1, 0, 0, 0, 0, 225, floatToWord(x0), floatToWord(5.0f),
                       floatToWord(x1), floatToWord(6.0f)});
    };
    dispatchFromClient(ramp(100.0f, 200.0f, 1, 2));
    ASSERT_FALSE(clients.receive(0, eTypeElementRamp).empty());
    const uint32_t* kept = g_rampAtom_lens2DC;
    ASSERT_NE(kept, nullptr);
    for (const auto& bad : {ramp(0.0f, 200.0f, 1, 2), ramp(150.0f, 150.0f, 1, 2),
                            ramp(100.0f, 200.0f, 0, 2), ramp(100.0f, 200.0f, 1, 0)}) {
        dispatchFromClient(bad);
        EXPECT_EQ(g_rampAtom_lens2DC, kept);
    }
    EXPECT_EQ(clients.countReceived(0, eTypeElementRamp, -1, 0.3), 0);
}

// A client drops a kept table and sends its new one right after: the drop is
// done at once, in the client's order, and never reaches the system engine,
// whose thread could take it after the new table and drop that one.
TEST_F(ReadyDispatchTest, TableDropsAreDoneInTheClientsOrderAndTheTableSentAfterStays) {
    auto ramp = [](uint32_t element, float value) {
        return atomOf(eTypeElementRamp, 38,
                      {0, 1, 2, 1, 0, 0, 0, 0, element, floatToWord(100.0f), floatToWord(value),
                       floatToWord(200.0f), floatToWord(value)});
    };
    auto isolation = [](uint32_t first) { return atomOf(eIsolationTableType, 37, {first}); };
    struct Case {
        const char* name;
        uint32_t command;
        uint32_t** kept;
        std::vector<uint32_t> before;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {"lens-2 RF ramp", 10, &g_rampAtom_lens2RF, ramp(321, 5.0f), ramp(321, 7.0f)},
        {"lens-2 DC ramp", 14, &g_rampAtom_lens2DC, ramp(225, 5.0f), ramp(225, 7.0f)},
        {"isolation table", 11, &g_quadDacSet, isolation(3), isolation(4)},
    };
    const uint32_t word = kAtomHeaderWords + 9 + 1; // the ramp's first value, or a table word
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> drop = atomOf(eTypeCommand, kCommandAtomWords, {c.command});
        dispatchFromClient(c.before);
        ASSERT_NE(*c.kept, nullptr);
        dispatchFromClient(drop);
        EXPECT_EQ(*c.kept, nullptr);
        dispatchFromClient(c.before);
        dispatchFromClient(drop);
        dispatchFromClient(c.after);
        ASSERT_NE(*c.kept, nullptr);
        EXPECT_EQ((*c.kept)[word], c.after[word]);
        EXPECT_EQ((*c.kept)[kAtomHeaderWords], c.after[kAtomHeaderWords]);
        EXPECT_EQ(ringDepth(systemQ->pushQFirst, systemQ->pushQLast), 0);
    }
    // Any other command goes on to the engine.
    dispatchFromClient(atomOf(eTypeCommand, kCommandAtomWords, {8}));
    EXPECT_EQ(ringDepth(systemQ->pushQFirst, systemQ->pushQLast), 1);
}

TEST_F(ReadyDispatchTest, DecisionCycleIsAcceptedThenRefusedWhileOneRuns) {
    auto cycle = [](int32_t id) {
        return atomOf(eDDECycle, static_cast<uint32_t>(ddeCycleAtomWords(1)),
                      {static_cast<uint32_t>(id), 3, 1});
    };
    dispatchFromClient(cycle(7));
    const std::vector<uint32_t> accepted = clients.receive(1, eDDECycle);
    ASSERT_FALSE(accepted.empty());
    EXPECT_EQ(wordToInt(accepted[kAtomHeaderWords]), 7);
    EXPECT_EQ(wordToInt(accepted[kAtomHeaderWords + 1]), 0);
    ASSERT_NE(g_tuneAtom, nullptr);

    // A second request while the first runs: status 0, then identifier and status 0.
    dispatchFromClient(cycle(8));
    const std::vector<uint32_t> first = clients.receive(1, eDDECycle);
    const std::vector<uint32_t> second = clients.receive(1, eDDECycle);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(wordToInt(first[kAtomHeaderWords]), 8);
    EXPECT_EQ(wordToInt(first[kAtomHeaderWords + 1]), 0);
    EXPECT_EQ(wordToInt(second[kAtomHeaderWords]), 0);
}

} // namespace readyDispatchTest
