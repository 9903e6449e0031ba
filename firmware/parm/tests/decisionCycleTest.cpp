// The data-dependent cycle builder over the shipped parameter table: the kill
// atom first, then one experiment per point with the optics moved by the
// collision energy, the lens-2 and isolation values, the TTI relay and the
// funnel word; the point counts a client may send.
#include <gtest/gtest.h>

#include "clientDispatch.h"
#include "conversions.h"
#include "cycleTestSupport.h"
#include "ddeCycle.h"
#include "dspParmSets.h"
#include "ionFunnel.h"
#include "parmAtom.h"
#include "trace.h"
#include "tuneCycle.h"

namespace decisionCycleTest {

constexpr uint32_t kFunnelCEAddress = 2070;
constexpr uint32_t kFragmentorAddress = 1040;

class DecisionCycleTest : public CycleTest {
  protected:
    // Keeps the request and state as the client dispatch does and builds.
    // Returns the set (empty parts when only the kill atom went out).
    DspSetParts build(const Atom& request, const Atom& state = parmState()) {
        bFree(g_tuneAtom);
        bFree(g_originalAtomBeforeTune);
        g_tuneAtom = ownedCopy(request);
        g_originalAtomBeforeTune = ownedCopy(state);
        processDDECycleAtom(g_tuneAtom, g_originalAtomBeforeTune, dspQ);
        const std::vector<Atom> atoms = pushed();
        EXPECT_FALSE(atoms.empty());
        if (atoms.empty())
            return {};
        EXPECT_EQ(atoms[0][CAtom::ulType], static_cast<uint32_t>(eKillAtomQueue));
        EXPECT_EQ(atoms[0].size(), static_cast<size_t>(kAtomHeaderWords));
        EXPECT_EQ(atoms[0][CAtom::ulSrc], static_cast<uint32_t>(kSrcServer));
        EXPECT_EQ(atoms[0][CAtom::m_ulDataFormat], 1u);
        if (atoms.size() < 2)
            return {};
        EXPECT_EQ(atoms.size(), 2u);
        last = atoms[1];
        const auto set = readRecord<SdspparmSet>(last.data() + kAtomHeaderWords);
        DspSetParts parts = splitDspSet(last, static_cast<uint32_t>(set.nExperiments));
        EXPECT_TRUE(parts.complete);
        return parts;
    }
    s_DDECyclePoint keptPoint(int k) const {
        return readRecord<s_DDECyclePoint>(g_tuneAtom + kAtomHeaderWords + kDDECycleHeadWords +
                                           kDDECyclePointWords * k);
    }
    static bool relayAtMs(const std::vector<DSPAddressDataSets>& pairs) {
        return (pairData(pairs, kAnalyzerControlRegister1Address) & kAnalyzerTtiRelay) != 0;
    }
    Atom last;
};

const std::vector<DDEPoint> kThreePoints = {
    {0.0f, 0.0f, 0, 0, 0, 0.0f},
    {500.0f, 20.0f, 200, 2, 2, 1.5f},
    {600.0f, 30.0f, 300, 1, 3, 2.5f},
};

TEST_F(DecisionCycleTest, ThreePointsWithIsolationAndFunnelAreNineteenPairsEach) {
    g_quadDacSet = ownedCopy(isolationTable({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}));
    const DspSetParts parts = build(ddeRequest(7, 0, kThreePoints));
    ASSERT_EQ(parts.experiments.size(), 3u);
    EXPECT_EQ(last.size(), 583u); // ((12 + 57) x 8 + 1780) / 4
    EXPECT_EQ(last[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeDDE));
    EXPECT_EQ(last[CAtom::m_ulDataFormat], 0u);
    EXPECT_EQ(parts.set.nExperimentParms, 19);
    EXPECT_EQ(parts.set.nRepeat_experiments, 1);
    EXPECT_EQ(parts.set.rangeLength[0], 100'000u);
    EXPECT_EQ(g_Experiment_tag, 3);
    EXPECT_EQ(g_nExperimentParms, 14);
    EXPECT_EQ(g_currentTuneType, kTuneTypeDDE);
    EXPECT_EQ(gFunnelCEActive, 1);
    const uint32_t transients[] = {1'000, 200, 300};
    const uint32_t level[] = {0, 1, 1};
    const uint32_t window[] = {0, 2, 1}; // the MS/MS points' isolation, for the board
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(parts.experiments[k].nParms, 19) << k;
        EXPECT_EQ(parts.experiments[k].nPoints, 100'000u) << k;
        EXPECT_EQ(parts.experiments[k].nTransients, transients[k]) << k;
        EXPECT_EQ(parts.experiments[k].reserved_01, level[k]) << k;
        EXPECT_EQ(parts.experiments[k].reserved_03, window[k]) << k;
        EXPECT_EQ(pairData(parts.pairs[k], kFunnelCEAddress),
                  static_cast<int64_t>(kThreePoints[k].ce))
            << k;
        // The funnel word ends the experiment, the registers come before it.
        EXPECT_EQ(parts.pairs[k].back().address, kFunnelCEAddress) << k;
        EXPECT_EQ(parts.pairs[k][14].address, kInletControlRegister1Address) << k;
    }
    // The relay: at MS for the MS1 point, at MS/MS for the others.
    EXPECT_TRUE(relayAtMs(parts.pairs[0]));
    EXPECT_FALSE(relayAtMs(parts.pairs[1]));
    EXPECT_FALSE(relayAtMs(parts.pairs[2]));
    // Precursor mass and the point's own isolation record (medium for point 1).
    EXPECT_EQ(pairData(parts.pairs[1], 1035), busWord("ZIDAMassDac", 500.0f));
    EXPECT_FLOAT_EQ(g_tuneList[1].value[10], 5.0f);
    EXPECT_FLOAT_EQ(g_tuneList[2].value[10], 1.0f);
}

TEST_F(DecisionCycleTest, CollisionEnergyMovesTheOpticsAwayFromZero) {
    for (const auto& [base, expected] : {std::pair{-50.0f, -70.0f}, std::pair{50.0f, 70.0f}}) {
        g_m_fragment[0] = base;
        g_m_valve_3 = base / 10.0f;
        const DspSetParts parts = build(ddeRequest(1, 0, {{400.0f, 20.0f, 100}}));
        ASSERT_EQ(parts.experiments.size(), 1u);
        EXPECT_FLOAT_EQ(g_tuneList[0].value[1], expected) << base;
        EXPECT_FLOAT_EQ(g_tuneList[0].value[8], base / 10.0f + (base < 0 ? -20.0f : 20.0f));
        EXPECT_EQ(pairData(parts.pairs[0], kFragmentorAddress),
                  busWord("FragmentorVoltage", expected));
    }
}

TEST_F(DecisionCycleTest, NegativeCollisionEnergyIsTakenAsZeroAndKeptSo) {
    g_m_fragment[0] = 40.0f;
    TraceMark mark;
    const DspSetParts parts = build(ddeRequest(1, 0, {{400.0f, -5.0f, 100}, {0.0f, -3.0f, 0}}));
    ASSERT_EQ(parts.experiments.size(), 2u);
    EXPECT_TRUE(
        mark.saw("processDDECycleAtom(): ERROR: Negative Collision Energy, Setting Default."));
    EXPECT_FLOAT_EQ(g_tuneList[0].value[1], 40.0f);
    EXPECT_EQ(keptPoint(0).m_collisionEnergy, 0.0f);
    EXPECT_EQ(keptPoint(1).m_collisionEnergy, 0.0f);
    EXPECT_EQ(pairData(parts.pairs[1], kFunnelCEAddress), 0);
}

TEST_F(DecisionCycleTest, ModeThreeTakesTheMs1WidthAndTurnsTheRelayOffForEveryPoint) {
    g_quadDacSet = ownedCopy(isolationTable({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}));
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_valve_4, 3.0f); // the MS1 width: wide
    const DspSetParts parts = build(ddeRequest(1, 3, kThreePoints), state);
    ASSERT_EQ(parts.experiments.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(relayAtMs(parts.pairs[k])) << k;
        EXPECT_FLOAT_EQ(g_tuneList[k].value[10], 9.0f) << k;
        EXPECT_FLOAT_EQ(g_tuneList[k].value[13], 12.0f) << k;
    }
    EXPECT_FLOAT_EQ(g_tuneList[2].value[0], 600.0f); // still the precursor
}

TEST_F(DecisionCycleTest, AnIsolationRecordOfDefaultsGivesTheTuneValues) {
    g_quadDacSet = ownedCopy(isolationTable({{1, 2, 3, 4}, {2048, 2048, 0, 0}, {9, 10, 11, 12}}));
    Atom state = parmState();
    uint32_t* S = setpointsOf(state);
    setBlockFloat(S, e_zone15, 100.7f);
    setBlockFloat(S, e_zone0, 200.2f);
    setBlockFloat(S, e_parm_extra16, 30.9f);
    setBlockFloat(S, e_parm_extra15, 40.5f);
    setBlockFloat(S, e_valve_4, 2.0f);
    build(ddeRequest(1, 0, {{0.0f, 0.0f, 0, 0}, {500.0f, 10.0f, 100, 2}}), state);
    // MS/MS width 2: the tune values unchanged; MS1 width 2: as whole DAC words.
    const float unchanged[] = {100.7f, 200.2f, 30.9f, 40.5f};
    const float whole[] = {100.0f, 200.0f, 30.0f, 40.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(g_tuneList[1].value[10 + i], unchanged[i]) << i;
        EXPECT_FLOAT_EQ(g_tuneList[0].value[10 + i], whole[i]) << i;
    }
}

TEST_F(DecisionCycleTest, TheLens2TablesFollowThePrecursorWithTheirSwitchesOn) {
    g_rampAtom_lens2DC = ownedCopy(elementRamp(e_lens2, {{100.0f, 10.0f}, {500.0f, 50.0f}}));
    g_rampAtom_lens2RF = ownedCopy(elementRamp(e_esl2dc, {{100.0f, 1.0f}, {500.0f, 5.0f}}));
    g_m_lens2[0] = -2.0f;
    g_m_lens2[5] = 1.0f;
    g_m_esl2dc[0] = 0.5f;
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_esl2dc + 5, 1.0f);
    build(ddeRequest(1, 0, {{300.0f, 5.0f, 100}}), state);
    EXPECT_FLOAT_EQ(g_tuneList[0].value[5], 30.0f - 5.0f); // the table minus CE: negative base
    EXPECT_FLOAT_EQ(g_tuneList[0].value[9], 3.0f);         // no CE on the RF
    g_m_lens2[5] = 0.0f;
    setBlockFloat(setpointsOf(state), e_esl2dc + 5, 0.0f);
    build(ddeRequest(1, 0, {{300.0f, 5.0f, 100}}), state);
    EXPECT_FLOAT_EQ(g_tuneList[0].value[5], -7.0f);
    EXPECT_FLOAT_EQ(g_tuneList[0].value[9], 0.5f);
}

TEST_F(DecisionCycleTest, DualGainDoublesTheBoardsPointsButNotTheExperiments) {
    g_dualGainEnable = 1;
    const DspSetParts parts = build(ddeRequest(1, 0, {{0.0f}, {500.0f, 1.0f, 10}}));
    EXPECT_EQ(parts.set.nPoints, 200'000u);
    EXPECT_EQ(parts.set.rangeLength[0], 200'000u);
    EXPECT_EQ(parts.set.reserved_02, kAcqModeDualGain);
    EXPECT_EQ(g_acquisitionSpeed, 4);
    for (const DSPExperimentSets& e : parts.experiments)
        EXPECT_EQ(e.nPoints, 100'000u);
}

TEST_F(DecisionCycleTest, WithoutIsolationTableOrFunnelAnExperimentHasFourteenPairs) {
    g_disableFunnelStep = 1;
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_numberOfPoints, 10'000.0f);
    setBlockInt(setpointsOf(state), e_numberOfDataRanges, 1);
    setBlockInt(setpointsOf(state), e_range_start_segments, 100);
    setBlockInt(setpointsOf(state), e_range_length_segments, 900);
    const DspSetParts parts = build(ddeRequest(1, 0, {{500.0f, 1.0f, 10}}), state);
    EXPECT_EQ(parts.set.nExperimentParms, 14);
    EXPECT_EQ(g_nExperimentParms, 10);
    EXPECT_EQ(pairData(parts.pairs[0], kFunnelCEAddress), -1);
    EXPECT_EQ(gFunnelCEActive, 0);
    // Points raised in the kept state, which the cycle's end re-applies.
    EXPECT_EQ(blockFloat(g_originalAtomBeforeTune + kParmSetpointWord, e_numberOfPoints),
              50'000.0f);
    EXPECT_EQ(last[CAtom::m_ulDataFormat], 1u);
    EXPECT_EQ(parts.set.rangeStart[0], 100u);
    EXPECT_EQ(parts.set.rangeLength[0], 900u);
}

TEST_F(DecisionCycleTest, AnExperimentWithoutBusOperationsLeavesOnlyTheKillAtom) {
    loadParms(parmFileText({{"MS1Heater", {{"valid", "1"}}}}));
    TraceMark mark;
    EXPECT_TRUE(build(ddeRequest(1, 0, {{500.0f, 1.0f, 10}})).experiments.empty());
    EXPECT_TRUE(
        mark.saw("processDDECycleAtom():  ERROR.  No value changes detected for DDECycle 0"));
    EXPECT_EQ(g_currentTuneType, kTuneTypeDDE); // marked running, nothing for the board
}

TEST_F(DecisionCycleTest, AStateInMsMsModeIsTracedAndTheCycleBuilt) {
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_vScint, 1.0f);
    TraceMark mark;
    EXPECT_EQ(build(ddeRequest(1, 0, {{500.0f, 1.0f, 10}}), state).experiments.size(), 1u);
    EXPECT_TRUE(mark.saw("processDDECycleAtom():  ERROR DDE Cycle starting in MS2 Mode."));
}

TEST(DecisionCyclePoints, CountIsAcceptedOnlyWhenSaneAndHeldByTheAtom) {
    struct Case {
        int32_t count;
        uint64_t points; // held by the atom
        int expected;
    };
    const Case cases[] = {
        {1, 1, 1},
        {3, 3, 3},
        {3, 5, 3}, // trailing words are not read
        {0, 0, -1},
        {-1, 0, -1},
        {3, 2, -1},
        {kMaxDDECyclePoints, kMaxDDECyclePoints, kMaxDDECyclePoints},
        {kMaxDDECyclePoints + 1, kMaxDDECyclePoints + 1, -1},
        {0x7FFFFFFF, 1, -1},
    };
    for (const Case& c : cases) {
        Atom atom(ddeCycleAtomWords(c.points), 0);
        atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
        atom[CAtom::ulType] = eDDECycle;
        atom[kAtomHeaderWords + 2] = intToWord(c.count);
        EXPECT_EQ(ddeCyclePointCount(atom.data()), c.expected) << c.count << "/" << c.points;
    }
    Atom headless(kAtomHeaderWords + 2, 0);
    headless[CAtom::ulLen] = static_cast<uint32_t>(headless.size());
    EXPECT_EQ(ddeCyclePointCount(headless.data()), -1);
}

} // namespace decisionCycleTest
