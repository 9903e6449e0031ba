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
    }
    // Sends the atom from client 0 and dispatches it as the main task does.
    void dispatchFromClient(const std::vector<uint32_t>& atom) {
        ASSERT_TRUE(clients.sendQueued(0, atom));
        atomQStruct* networkQ = LoopbackClients::networkQueue();
        dispatchNetworkAtom(networkQ, dspQ, nullptr, &lastClientParmTime);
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
