// The cycles in process, from a client's request to what every client sees:
// the request arrives over a real socket of the in-process atom server and is
// dispatched as the main task does; the board's containers for the cycle's
// set are made from the set itself and stamped and routed as the DSP dispatch
// does, so that the assembly sees exactly what it will see on the instrument.
// The run state is forced to READY.
#include <gtest/gtest.h>

#include <cstring>

#include "atomServer.h"
#include "clientDispatch.h"
#include "conversions.h"
#include "cycleAssembly.h"
#include "cycleTestSupport.h"
#include "dataContainer.h"
#include "ddeCycle.h"
#include "dspDispatch.h"
#include "dspParmSets.h"
#include "dspSimulator.h"
#include "loopbackClients.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "runTable.h"
#include "trace.h"
#include "tuneCycle.h"
#include "zanbor.h"

namespace cycleAssemblyTest {

constexpr int kSamples = 2'000; // samples of each container made here
constexpr float kBoardAcqMode = 1.0f;

class CycleAssemblyTest : public CycleTest {
  protected:
    void SetUp() override {
        CycleTest::SetUp();
        ASSERT_TRUE(clients.connected());
        if (GlobalEventSem < 0)
            GlobalEventSem = semCCreate(0, 0); // the main loop's, given by responses
        setRunState(kRunStateReady);
        g_lastParmAtomArrival = 0.0;
        g_zanborMode = 0;
        g_firstParmAtomReceived = 0;
        // The state in force before any cycle, saved under its index.
        Atom atom = parmState();
        atom[CAtom::ulSrc] = kSrcClient;
        setBlockFloat(setpointsOf(atom), e_numberOfPoints, 50'000.0f);
        setBlockFloat(setpointsOf(atom), e_esCap, 3.5f);
        processParameterAtom(ownedCopy(atom), dspQ, 0, 0);
        pushed();
        ASSERT_FALSE(clients.receive(0, eTypeParameterResponse).empty());
        statePoints =
            truncToInt(blockFloat(g_parmAtomSetpoint + kParmSetpointWord, e_numberOfPoints));
        g_lastParmAtomArrival = 0.0; // the five-second rule is not under test here
    }
    void TearDown() override {
        setRunState(kRunStateNotReady);
        CycleTest::TearDown();
    }
    static void setRunState(int state) {
        g_InstrumentState.publishedRunState = state;
        std::memset(g_InstrumentState.publishedFaultRegs, 0,
                    sizeof g_InstrumentState.publishedFaultRegs);
    }
    // Sends the request from the client and dispatches it as the main task.
    void request(const Atom& atom) {
        ASSERT_TRUE(clients.sendQueued(0, atom));
        atomQStruct* networkQ = LoopbackClients::networkQueue();
        float lastClientParmTime = 0.0f;
        dispatchNetworkAtom(networkQ, dspQ, nullptr, &lastClientParmTime);
    }
    // The cycle set the request pushed (after its kill atom, if any).
    Atom cycleSet() {
        for (const Atom& a : pushed())
            if (a[CAtom::ulType] == eSetDSPParmsInst)
                return a;
        return {};
    }
    // The board's containers for a set: one per experiment and repeat, the
    // delivered words as the board fills them, sample k of repeat r = k (r + 1).
    static std::vector<Atom> boardContainers(const Atom& setAtom) {
        const auto set = readRecord<SdspparmSet>(setAtom.data() + kAtomHeaderWords);
        const DspSetParts parts = splitDspSet(setAtom, static_cast<uint32_t>(set.nExperiments));
        std::vector<Atom> containers;
        static uint32_t number = 0;
        for (size_t e = 0; e < parts.experiments.size(); ++e)
            for (int r = 0; r < set.nRepeat_experiments; ++r) {
                Atom c(kContainerHeadWords + kSamples, 0);
                c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
                c[CAtom::ulType] = eDataContainer;
                c[CAtom::ulSrc] = kSrcDspSimulator;
                c[CAtom::m_ulSignalTag] = static_cast<uint32_t>(e);
                c[CAtom::m_fTimeStamp] = floatToWord(1000.0f + number);
                c[kParmTagWord] = set.parmTag;
                c[kCycleTypeWord] = setAtom[kCycleTypeWord];
                c[CAtom::m_ulReserved8] = static_cast<uint32_t>(r + 1);
                c[CAtom::m_ulReserved9] = number++;
                uint32_t* sp = c.data() + kSetpointBlockWord;
                const DSPExperimentSets& x = parts.experiments[e];
                setBlockFloat(sp, e_vScint, static_cast<float>(x.reserved_01));
                setBlockFloat(sp, e_numberOfPoints, static_cast<float>(x.nPoints));
                setBlockFloat(sp, e_numberOfTransients, static_cast<float>(x.nTransients));
                sp[e_range_length_segments] = kSamples;
                for (int k = 0; k < kSamples; ++k)
                    c[kContainerHeadWords + k] = static_cast<uint32_t>(k * (r + 1));
                containers.push_back(std::move(c));
            }
        return containers;
    }
    // Stamping, drop rules and the hand-off to the cycles, in the DSP dispatch's order.
    void dispatchContainer(const Atom& words) {
        uint32_t* c = ownedCopy(words);
        uint32_t* sp = c + kSetpointBlockWord;
        uint32_t* rb = c + kReadbackBlockWord;
        const DeliveredCycleWords delivered = deliveredCycleWords(c, kBoardAcqMode);
        if (c[kCycleTypeWord] != eDDECycle)
            g_ttiTimeStamp = wordToFloat(c[CAtom::m_fTimeStamp]);
        int toss = 0;
        if (const uint32_t* saved = findOldParmByIndex(wordToInt(c[kParmTagWord])))
            std::memcpy(sp, saved + kParmSetpointWord, kParmBlockWords * 4);
        else
            toss = 1;
        uint32_t* state = getCurrentParmState();
        ASSERT_NE(state, nullptr);
        std::memcpy(rb, state + kParmReadbackWord, kParmBlockWords * 4);
        setBlockInt(rb, e_experiment_tag, wordToInt(c[CAtom::m_ulSignalTag]));
        adjustExperimentTag(sp, rb);
        if (!g_killCycles && c[kCycleTypeWord] == eDDECycle && c[CAtom::m_ulSignalTag] == 0)
            resetCycleGlobals();
        if (wordToInt(c[kParmTagWord]) != g_Period_tag)
            toss = 1;
        if (g_killCycles && abandonTuneCycle(c, delivered))
            toss = 1;
        const uint32_t type = c[kCycleTypeWord];
        if (type == eTUNERamping || type == eTUNEProfile || type == eDDECycle) {
            processTuneDataAtom(c, state, toss, delivered, dspQ);
            return;
        }
        bFree(state);
        if (toss)
            bFree(c);
        else
            networkOutputDaemon(c);
    }
    std::vector<uint32_t> receive(uint32_t type) { return clients.receive(0, type, -1, 2.0); }
    bool noneArrives(uint32_t type) { return clients.receive(0, type, -1, 0.3).empty(); }
    // Any DSP set pushed since the last look.
    bool dspSetPushed() {
        for (const Atom& a : pushed())
            if (a[CAtom::ulType] == eSetDSPParms || a[CAtom::ulType] == eSetDSPParmsInst)
                return true;
        return false;
    }
    static float setpoint(const Atom& atom, int index) {
        return blockFloat(atom.data() + kSetpointBlockWord, index);
    }
    static float readback(const Atom& atom, int index) {
        return blockFloat(atom.data() + kReadbackBlockWord, index);
    }
    static void expectCycleStateCleared() {
        EXPECT_EQ(g_currentTuneType, 0);
        EXPECT_EQ(g_killCycles, 0);
        EXPECT_EQ(g_Experiment_tag, 0);
        EXPECT_EQ(g_tuneAtom, nullptr);
        EXPECT_EQ(g_originalAtomBeforeTune, nullptr);
        EXPECT_EQ(g_tuneList, nullptr);
        EXPECT_EQ(g_dspCycleParms.nExperiments, 0);
    }
    LoopbackClients clients{1};
    int statePoints = 0; // of the state before the cycles, as applied
};

const std::vector<DDEPoint> kThreePoints = {
    {0.0f, 0.0f, 0, 0, 0, 0.0f},
    {500.0f, 20.0f, 200, 2, 2, 1.5f},
    {600.0f, -5.0f, 300, 1, 3, 2.5f},
};

TEST_F(CycleAssemblyTest, DecisionCycleOfThreePointsIsStampedClosedAndRestored) {
    g_m_fragment[0] = 30.0f; // the base the re-applied state takes back
    request(ddeRequest(7, 0, kThreePoints));
    const Atom accepted = receive(eDDECycle);
    ASSERT_FALSE(accepted.empty());
    EXPECT_EQ(wordToInt(accepted[kAtomHeaderWords]), 7);
    EXPECT_EQ(wordToInt(accepted[kAtomHeaderWords + 1]), 0);
    const Atom set = cycleSet();
    ASSERT_FALSE(set.empty());
    const int savedBefore = savedParmStateCount();
    for (const Atom& c : boardContainers(set))
        dispatchContainer(c);

    const float level[] = {0.0f, 1.0f, 1.0f};
    const float ce[] = {0.0f, 20.0f, 0.0f}; // the negative energy was kept as 0
    for (int k = 0; k < 3; ++k) {
        const Atom c = receive(eDataContainer);
        ASSERT_FALSE(c.empty()) << k;
        EXPECT_EQ(c[CAtom::m_ulSignalTag], 0u) << k;
        EXPECT_EQ(setpoint(c, e_vScint), level[k]) << k;
        EXPECT_EQ(readback(c, e_vScint), level[k]) << k;
        EXPECT_EQ(readback(c, e_apciExtra4), ce[k]) << k;
        EXPECT_EQ(blockInt(c.data() + kReadbackBlockWord, e_long_extra2), kThreePoints[k].charge);
        EXPECT_EQ(readback(c, e_extra_valve3), -kThreePoints[k].reserved01) << k;
        EXPECT_EQ(blockInt(c.data() + kReadbackBlockWord, e_experiment_tag), 0) << k;
        EXPECT_EQ(readback(c, e_acquisitionSpeed), kBoardAcqMode) << k;
        // Its own experiment's values, and the delivered transients.
        EXPECT_EQ(setpoint(c, e_analyzer), kThreePoints[k].mass) << k;
        EXPECT_EQ(readback(c, e_numberOfTransients),
                  k == 0 ? 1'000.0f : kThreePoints[k].transients);
    }
    const Atom closing = receive(eDDECycle);
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeDDE));
    EXPECT_EQ(closing[CAtom::ulSrc], 0u);
    EXPECT_EQ(wordToInt(closing[kAtomHeaderWords]), 0);
    EXPECT_EQ(wordToInt(closing[kAtomHeaderWords + 1]), 0);
    EXPECT_EQ(wordToInt(closing[kAtomHeaderWords + 2]), 3);
    // The state before the cycle applied again, with its base values.
    const Atom response = receive(eTypeParameterResponse);
    ASSERT_FALSE(response.empty());
    EXPECT_EQ(setpoint(response, e_fragment), 30.0f);
    EXPECT_EQ(setpoint(response, e_analyzer), 0.0f);
    EXPECT_EQ(savedParmStateCount(), savedBefore + 1);
    EXPECT_TRUE(dspSetPushed()); // its own DSP set
    expectCycleStateCleared();
}

TEST_F(CycleAssemblyTest, ADecisionCycleDuringACycleRestoresAndIsRefused) {
    request(ddeRequest(7, 0, {{0.0f}, {500.0f, 1.0f, 10}}));
    ASSERT_FALSE(receive(eDDECycle).empty());
    pushed();
    request(ddeRequest(8, 0, {{0.0f}}));
    EXPECT_FALSE(receive(eTypeParameterResponse).empty()); // the restore comes first
    const Atom first = receive(eDDECycle);
    const Atom second = receive(eDDECycle);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(wordToInt(first[kAtomHeaderWords]), 8);
    EXPECT_EQ(wordToInt(first[kAtomHeaderWords + 1]), 0);
    EXPECT_EQ(wordToInt(second[kAtomHeaderWords]), 0);
    EXPECT_EQ(wordToInt(second[kAtomHeaderWords + 1]), 0);
    EXPECT_EQ(g_tuneAtom, nullptr);
    EXPECT_EQ(g_originalAtomBeforeTune, nullptr);
    // The parameter processing marks the running cycle to be ended.
    EXPECT_EQ(g_killCycles, 1);
}

TEST_F(CycleAssemblyTest, MalformedDecisionCyclesGetTheRefusalRepliesAndStartNothing) {
    Atom empty = ddeRequest(4, 0, {});
    const Atom tooMany = ddeRequest(5, 0, std::vector<DDEPoint>(kMaxDDECyclePoints + 1));
    for (const Atom& atom : {empty, tooMany}) {
        TraceMark mark;
        request(atom);
        const Atom first = receive(eDDECycle);
        const Atom second = receive(eDDECycle);
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(wordToInt(first[kAtomHeaderWords + 1]), 0);
        EXPECT_EQ(wordToInt(second[kAtomHeaderWords]), 0);
        EXPECT_TRUE(mark.saw("dispatchNetworkAtom():  DDE Cycle of"));
        EXPECT_TRUE(pushed().empty());
        EXPECT_EQ(g_tuneAtom, nullptr);
    }
}

TEST_F(CycleAssemblyTest, AContainerPastTheLastPointEndsTheCycleWithoutClosingIt) {
    request(ddeRequest(7, 0, {{0.0f}, {500.0f, 1.0f, 10}}));
    ASSERT_FALSE(receive(eDDECycle).empty());
    std::vector<Atom> containers = boardContainers(cycleSet());
    dispatchContainer(containers[0]);
    ASSERT_FALSE(receive(eDataContainer).empty());
    containers[1][CAtom::m_ulSignalTag] = 2; // the number of points
    TraceMark mark;
    dispatchContainer(containers[1]);
    EXPECT_TRUE(mark.saw("Velmond(): DDECycle Experiment Index Outside Limits[2][2][2]"));
    EXPECT_TRUE(noneArrives(eDDECycle));
    EXPECT_TRUE(pushed().empty()); // nothing re-applied
    expectCycleStateCleared();
}

TEST_F(CycleAssemblyTest, ProfileOfFourStepsAveragedTwiceSendsFourResults) {
    request(profileRequest(300.0f, 1.0f, 2.0f, 4.0f, 100.0f, 109.0f));
    g_m_lens1[0] = 4.25f; // a base value the re-applied state takes back
    const Atom set = cycleSet();
    ASSERT_FALSE(set.empty());
    const std::vector<Atom> containers = boardContainers(set);
    ASSERT_EQ(containers.size(), 8u);
    for (const Atom& c : containers)
        dispatchContainer(c);
    // The window is words 795 + 118 to 795 + 127: 1225 in repeat 1, 2450 in repeat 2.
    for (int step = 0; step < 4; ++step) {
        ASSERT_FALSE(receive(eDataContainer).empty());
        const Atom c = receive(eDataContainer);
        EXPECT_EQ(setpoint(c, e_vScint), 1.0f);
        const Atom result = receive(eTUNEProfile);
        ASSERT_EQ(result.size(), tuneProfileResultWords(4)) << step;
        EXPECT_EQ(result[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeProfile));
        EXPECT_EQ(result[CAtom::ulSrc], 0u);
        EXPECT_EQ(wordToFloat(result[kTuneProfileCountWord]), step + 1.0f);
        EXPECT_EQ(wordToFloat(result[kTuneProfileRecordWord]), 300.0f); // the request's record
        const auto point =
            readRecord<TuneProfilePoint_t>(result.data() + kTuneProfilePointsWord + 2 * step);
        EXPECT_FLOAT_EQ(point.m_intensity, (1225.0f + 2450.0f) / 2) << step;
        EXPECT_NEAR(point.m_AMU, 300.0f + step * 4000.0 / 65535 * 17, 0.01) << step;
        if (step < 3) { // points not yet measured are 0
            EXPECT_EQ(result[kTuneProfilePointsWord + 2 * (step + 1) + 1], 0u);
        }
    }
    const Atom response = receive(eTypeParameterResponse);
    ASSERT_FALSE(response.empty());
    EXPECT_EQ(setpoint(response, e_vScint), 1.0f);
    EXPECT_EQ(setpoint(response, e_lens1), 4.25f);
    expectCycleStateCleared();
}

TEST_F(CycleAssemblyTest, RampResultHasItsLengthAndIsZeroOutsideTheWindow) {
    request(rampRequest(row("Lens1"), 1.0f, 1.0f, 2.0f, 3.0f, 5, 9));
    ASSERT_EQ(wordToInt(g_tuneAtom[kTuneRampingUnitWord]), parmUnits(row("Lens1")));
    const Atom set = cycleSet();
    ASSERT_FALSE(set.empty());
    for (const Atom& c : boardContainers(set))
        dispatchContainer(c);
    for (int step = 0; step < 3; ++step) {
        const Atom result = receive(eTUNERamping);
        ASSERT_EQ(result.size(), tuneRampingResultWords(static_cast<uint64_t>(statePoints)));
        EXPECT_EQ(result[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeRamp));
        EXPECT_EQ(wordToInt(result[kTuneRampingUnitWord]), parmUnits(row("Lens1")));
        // Window k = 23 to 27; samples k and 2k averaged.
        for (int k = 0; k < 60; ++k) {
            const float expected = k >= 23 && k <= 27 ? 1.5f * k : 0.0f;
            EXPECT_EQ(wordToFloat(result[kTuneRampingValuesWord + k]), expected) << k;
        }
        EXPECT_EQ(result.back(), 0u);
    }
    EXPECT_FALSE(receive(eTypeParameterResponse).empty());
    expectCycleStateCleared();
}

TEST_F(CycleAssemblyTest, AWindowBeyondTheContainerSumsOnlyWhatItHolds) {
    // Points 1,970 to 1,000,000 of a container of 2,000 samples: k from 1,988.
    request(rampRequest(row("Lens1"), 1.0f, 1.0f, 1.0f, 2.0f, 1'970, 1'000'000));
    for (const Atom& c : boardContainers(cycleSet()))
        dispatchContainer(c);
    for (int step = 0; step < 2; ++step) {
        const Atom result = receive(eTUNERamping);
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(wordToFloat(result[kTuneRampingValuesWord + 1'987]), 0.0f);
        EXPECT_EQ(wordToFloat(result[kTuneRampingValuesWord + 1'988]), 1'988.0f);
        EXPECT_EQ(wordToFloat(result[kTuneRampingValuesWord + 1'999]), 1'999.0f);
        EXPECT_EQ(wordToFloat(result[kTuneRampingValuesWord + 2'000]), 0.0f);
    }
    // A window wholly past the samples sends no result.
    request(rampRequest(row("Lens1"), 1.0f, 1.0f, 1.0f, 2.0f, 5'000, 6'000));
    for (const Atom& c : boardContainers(cycleSet()))
        dispatchContainer(c);
    EXPECT_TRUE(noneArrives(eTUNERamping));
    expectCycleStateCleared();
}

TEST_F(CycleAssemblyTest, RunEndDuringACycleEchoesTheRequestDropsMsMsAndSendsMs1) {
    request(ddeRequest(7, 0, kThreePoints));
    ASSERT_FALSE(receive(eDDECycle).empty());
    const std::vector<Atom> containers = boardContainers(cycleSet());
    dispatchContainer(containers[0]);
    ASSERT_FALSE(receive(eDataContainer).empty());
    g_killCycles = 1;                 // the run fell from RUNNING
    dispatchContainer(containers[1]); // MS/MS: dropped
    const Atom echo = receive(eDDECycle);
    ASSERT_FALSE(echo.empty());
    EXPECT_EQ(wordToInt(echo[kAtomHeaderWords]), 0);
    EXPECT_EQ(wordToInt(echo[kAtomHeaderWords + 1]), 1);
    EXPECT_EQ(echo[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeDDE));
    EXPECT_TRUE(noneArrives(eDataContainer));
    EXPECT_TRUE(pushed().empty()); // nothing re-applied
    expectCycleStateCleared();

    // The next MS1 container of a killed cycle goes out as an ordinary one.
    g_killCycles = 1;
    dispatchContainer(containers[0]);
    const Atom ordinary = receive(eDataContainer);
    ASSERT_FALSE(ordinary.empty());
    EXPECT_EQ(ordinary[kCycleTypeWord], 0u);
    EXPECT_EQ(g_killCycles, 0);
}

TEST_F(CycleAssemblyTest, AParameterAtomDuringAProfileAbandonsItAtTheNextContainer) {
    request(profileRequest(300.0f, 1.0f, 1.0f, 3.0f));
    const std::vector<Atom> containers = boardContainers(cycleSet());
    dispatchContainer(containers[0]);
    ASSERT_FALSE(receive(eTUNEProfile).empty());
    Atom atom = parmState();
    atom[CAtom::ulSrc] = kSrcClient;
    processParameterAtom(ownedCopy(atom), dspQ, 0, 0);
    EXPECT_EQ(g_killCycles, 1);
    dispatchContainer(containers[1]); // taken under the old set: dropped
    const Atom echo = receive(eTUNEProfile);
    ASSERT_FALSE(echo.empty());
    EXPECT_EQ(wordToInt(echo[kAtomHeaderWords + 1]), 1);
    EXPECT_EQ(echo[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeProfile));
    expectCycleStateCleared();
}

} // namespace cycleAssemblyTest
