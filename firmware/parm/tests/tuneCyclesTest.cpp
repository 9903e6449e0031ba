// The tune profile and tune ramp builders over the shipped parameter table:
// the DSP set of the steps (layout, counts, pairs), the step values kept for
// stamping, the mass-DAC grid, the lens-2 tables and isolation records, and
// the requests refused or corrected.
#include <gtest/gtest.h>

#include <cmath>

#include "clientDispatch.h"
#include "conversions.h"
#include "cycleTestSupport.h"
#include "dspParmSets.h"
#include "parmAtom.h"
#include "runTable.h"
#include "trace.h"
#include "tuneCycle.h"

namespace tuneCyclesTest {

constexpr double kDacStep = 4000.0 / 65535.0;

class TuneCyclesTest : public CycleTest {
  protected:
    // Keeps the request and the state before it as the client dispatch does,
    // builds, and returns the one set pushed (empty when none).
    DspSetParts build(const Atom& request, const Atom& state = parmState()) {
        bFree(g_tuneAtom);
        bFree(g_originalAtomBeforeTune);
        g_originalAtomBeforeTune = ownedCopy(state);
        g_tuneAtom = ownedCopy(request);
        if (request[CAtom::ulType] == eTUNEProfile)
            processProfileAtom(g_tuneAtom, g_originalAtomBeforeTune, dspQ);
        else
            processRampingAtom(g_tuneAtom, g_originalAtomBeforeTune, dspQ);
        std::vector<Atom> atoms = pushed();
        if (atoms.empty())
            return {};
        EXPECT_EQ(atoms.size(), 1u);
        last = atoms[0];
        const auto set = readRecord<SdspparmSet>(last.data() + kAtomHeaderWords);
        DspSetParts parts = splitDspSet(last, static_cast<uint32_t>(set.nExperiments));
        EXPECT_TRUE(parts.complete);
        return parts;
    }
    float keptSetpoint(int index) const {
        return blockFloat(g_originalAtomBeforeTune + kParmSetpointWord, index);
    }
    Atom last;
};

TEST_F(TuneCyclesTest, ProfileOfFourStepsAveragedTwiceIsOneSetOfFourExperiments) {
    const DspSetParts parts = build(profileRequest(500.0f, 1.0f, 2.0f, 4.0f, 100.0f, 200.0f));
    ASSERT_EQ(parts.experiments.size(), 4u);
    EXPECT_EQ(last[CAtom::ulType], static_cast<uint32_t>(eSetDSPParmsInst));
    EXPECT_EQ(last[CAtom::ulSrc], static_cast<uint32_t>(kSrcServer));
    EXPECT_EQ(last[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeProfile));
    EXPECT_EQ(last[CAtom::m_ulDataFormat], 0u);
    // ((4n + 7n) x 8 + 1780) / 4 words.
    EXPECT_EQ(last.size(), (44u * 8 + 1780) / 4);
    EXPECT_EQ(parts.set.nExperiments, 4);
    EXPECT_EQ(parts.set.nExperimentParms, 7);
    EXPECT_EQ(parts.set.nRepeat_experiments, 2);
    EXPECT_EQ(parts.set.ms1ms2modechange, 1u);
    EXPECT_EQ(parts.set.nPoints, 100'000u);
    EXPECT_EQ(parts.set.parmTag, static_cast<uint32_t>(g_parmIndex - 1));
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(parts.experiments[k].nParms, 7) << k;
        EXPECT_EQ(parts.experiments[k].reserved_01, 1u) << k; // MS/MS
        EXPECT_EQ(parts.experiments[k].parmSettlingtime, 250u) << k;
        EXPECT_EQ(pairData(parts.pairs[k], 1035), busWord("ZIDAMassDac", g_tuneList[k].value[0]))
            << k;
        EXPECT_EQ(pairData(parts.pairs[k], kAnalyzerControlRegister1Address),
                  g_analyzerControlRegister_1);
    }
    // The relay is at MS/MS for the profile.
    EXPECT_EQ(g_analyzerControlRegister_1 & kAnalyzerTtiRelay, 0u);
    EXPECT_EQ(g_Experiment_tag, 4);
    EXPECT_EQ(g_numTuneSteps, 4);
    EXPECT_EQ(g_nExperimentParms, 3);
    EXPECT_EQ(g_dataAverage, 2);
    EXPECT_EQ(g_rngStart, 100);
    EXPECT_EQ(g_rngStop, 200);
    EXPECT_EQ(g_tuneArrayCounter, 0);
    ASSERT_NE(g_tuneDataStruct, nullptr);
}

TEST_F(TuneCyclesTest, ProfileMassesLieOnTheDacGridInWholeDacSteps) {
    // 100.004 rounds to 100.00, DAC 1638; a step of 0.05 is raised to one DAC step.
    build(profileRequest(100.004f, 0.05f, 1.0f, 3.0f));
    ASSERT_NE(g_tuneList, nullptr);
    const float first = static_cast<float>(1638 * kDacStep);
    EXPECT_FLOAT_EQ(g_tuneList[0].value[0], first);
    EXPECT_NEAR(g_tuneList[0].value[0], 99.977, 0.0005);
    const float oneStep = static_cast<float>(kDacStep);
    EXPECT_FLOAT_EQ(g_tuneList[1].value[0], first + oneStep);
    EXPECT_FLOAT_EQ(g_tuneList[2].value[0], first + oneStep + oneStep);
    EXPECT_FLOAT_EQ(readRecord<TuneProfile_t>(g_tuneAtom + kTuneProfileRecordWord).m_step_size,
                    oneStep);

    // 0.2 AMU is 3.28 DAC steps: rounded up to 4.
    build(profileRequest(100.0f, 0.2f, 1.0f, 2.0f));
    EXPECT_NEAR(g_tuneList[1].value[0] - g_tuneList[0].value[0], 4 * kDacStep, 1e-4);
}

TEST_F(TuneCyclesTest, ProfileStepCountsOutsideOneToTheLimitBuildNothing) {
    struct Case {
        float steps;
        int experiments; // 0: refused
        const char* trace;
    };
    const Case cases[] = {
        {0.9f, 0, "ERROR-Profile Experiment Tag < 1, Profile request ignored..[0.9]"},
        {-3.0f, 0, "ERROR-Profile Experiment Tag < 1"},
        {std::nanf(""), 0, "ERROR-Profile Experiment Tag < 1"},
        {1.0f, 1, nullptr},
        {static_cast<float>(kMaxCycleSteps), kMaxCycleSteps, nullptr},
        {kMaxCycleSteps + 1.0f, 0, "ERROR-Profile Experiment Tag > 4096"},
        {3.0e9f, 0, "ERROR-Profile Experiment Tag > 4096"},
    };
    for (const Case& c : cases) {
        TraceMark mark;
        const DspSetParts parts = build(profileRequest(300.0f, 1.0f, 1.0f, c.steps));
        EXPECT_EQ(static_cast<int>(parts.experiments.size()), c.experiments) << c.steps;
        EXPECT_EQ(g_Experiment_tag, c.experiments) << c.steps;
        if (c.trace) {
            EXPECT_TRUE(mark.saw(c.trace)) << c.steps;
        }
        if (c.experiments == 0) {
            // The kept copies stay until the next request or parameter atom.
            EXPECT_NE(g_tuneAtom, nullptr);
            EXPECT_NE(g_originalAtomBeforeTune, nullptr);
        }
    }
}

TEST_F(TuneCyclesTest, ProfileAveragingBelowOneOrBeyondTheLimitIsCorrected) {
    for (const auto& [asked, taken] : {std::pair{0.0f, 1}, std::pair{-4.0f, 1}, std::pair{3.7f, 3},
                                       std::pair{1.0e7f, kMaxCycleRepeats}}) {
        const DspSetParts parts = build(profileRequest(300.0f, 1.0f, asked, 2.0f));
        EXPECT_EQ(g_dataAverage, taken) << asked;
        EXPECT_EQ(parts.set.nRepeat_experiments, taken) << asked;
    }
}

TEST_F(TuneCyclesTest, ProfileOfTenStepsIsSixHundredSixtyFiveWords) {
    build(profileRequest(300.0f, 1.0f, 1.0f, 10.0f));
    EXPECT_EQ(last.size(), 665u);
}

TEST_F(TuneCyclesTest, DualGainProfileDoublesTheBoardsPointsAndRaisesTheKeptState) {
    g_dualGainEnable = 1;
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_numberOfPoints, 60'000.0f);
    setBlockInt(setpointsOf(state), e_numberOfDataRanges, 1);
    setBlockInt(setpointsOf(state), e_range_start_segments, 1'000);
    setBlockInt(setpointsOf(state), e_range_length_segments, 5'000);
    const DspSetParts parts = build(profileRequest(300.0f, 1.0f, 1.0f, 2.0f), state);
    EXPECT_EQ(keptSetpoint(e_numberOfPoints), 100'000.0f);
    EXPECT_EQ(parts.set.nPoints, 200'000u);
    EXPECT_EQ(parts.set.rangeStart[0], 2'000u);
    EXPECT_EQ(parts.set.rangeLength[0], 10'000u);
    EXPECT_EQ(parts.set.reserved_02, kAcqModeDualGain);
    EXPECT_EQ(last[CAtom::m_ulDataFormat], 1u);
    for (const DSPExperimentSets& e : parts.experiments)
        EXPECT_EQ(e.nPoints, 100'000u);
}

TEST_F(TuneCyclesTest, ProfileTakesTheLens2TablesOnlyAtMsMsWithTheirSwitchesOn) {
    g_rampAtom_lens2DC = ownedCopy(elementRamp(e_lens2, {{100.0f, 10.0f}, {500.0f, 50.0f}}));
    g_rampAtom_lens2RF = ownedCopy(elementRamp(e_esl2dc, {{100.0f, 1.0f}, {500.0f, 5.0f}}));
    g_m_lens2[0] = -7.0f;
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_esl2dc, 2.5f);
    setBlockFloat(setpointsOf(state), e_lens2 + 5, 1.0f);
    setBlockFloat(setpointsOf(state), e_esl2dc + 5, 1.0f);
    build(profileRequest(300.0f, 1.0f, 1.0f, 1.0f), state); // MS1: no tables
    EXPECT_FLOAT_EQ(g_tuneList[0].value[1], -7.0f);
    EXPECT_FLOAT_EQ(g_tuneList[0].value[2], 2.5f);

    setBlockFloat(setpointsOf(state), e_vScint, 1.0f);
    build(profileRequest(300.0f, 1.0f, 1.0f, 1.0f), state);
    const float mass = g_tuneList[0].value[0];
    EXPECT_NEAR(g_tuneList[0].value[1], mass / 10.0f, 1e-3);
    EXPECT_NEAR(g_tuneList[0].value[2], mass / 100.0f, 1e-4);
    EXPECT_EQ(g_tuneList[0].parmIndex[1], row("Lens2"));
    EXPECT_EQ(g_tuneList[0].parmIndex[2], row("Lens2RF"));
}

TEST_F(TuneCyclesTest, RampNeedsTwoStepsAndStepsItsRowFromTheStart) {
    EXPECT_TRUE(build(rampRequest(row("Lens1"), 5.0f, 0.5f, 1.0f, 1.0f)).experiments.empty());

    const DspSetParts parts = build(rampRequest(row("Lens1"), 5.0f, 0.5f, 3.0f, 2.0f, 10, 20));
    ASSERT_EQ(parts.experiments.size(), 2u);
    EXPECT_EQ(last[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeRamp));
    EXPECT_FLOAT_EQ(g_tuneList[0].value[0], 5.0f);
    EXPECT_FLOAT_EQ(g_tuneList[1].value[0], 5.5f);
    EXPECT_EQ(pairData(parts.pairs[0], 1044), busWord("Lens1", 5.0f));
    EXPECT_EQ(pairData(parts.pairs[1], 1044), busWord("Lens1", 5.5f));
    EXPECT_EQ(parts.set.nExperimentParms, 7);
    EXPECT_EQ(parts.set.nRepeat_experiments, 3);
    EXPECT_EQ(parts.experiments[0].reserved_01, 0u); // the state's MS level
    EXPECT_EQ(g_nExperimentParms, 3);
    EXPECT_EQ(g_rampIndex, row("Lens1"));
    EXPECT_EQ(g_rngStart, 10);
    EXPECT_EQ(g_rngStop, 20);
    // The kept request carries the row's units; the sums have one entry per point.
    EXPECT_EQ(wordToInt(g_tuneAtom[kTuneRampingUnitWord]), parmUnits(row("Lens1")));
    EXPECT_EQ(g_tuneDataSize, 100'000);
    ASSERT_NE(g_tuneData, nullptr);
}

TEST_F(TuneCyclesTest, RampOfARowOutsideTheTableIsRefused) {
    for (int32_t bad : {-1, nParms, 1'000'000}) {
        TraceMark mark;
        EXPECT_TRUE(build(rampRequest(bad, 5.0f, 0.5f, 1.0f, 4.0f)).experiments.empty()) << bad;
        EXPECT_TRUE(mark.saw("ERROR-Ramp Parameter Row")) << bad;
        EXPECT_EQ(g_tuneList, nullptr);
    }
}

TEST_F(TuneCyclesTest, RampRaisesTheKeptPointsToTheMinimum) {
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_numberOfPoints, 10'000.0f);
    const DspSetParts parts = build(rampRequest(row("Lens1"), 1.0f, 1.0f, 1.0f, 2.0f), state);
    EXPECT_EQ(keptSetpoint(e_numberOfPoints), 50'000.0f);
    EXPECT_EQ(parts.set.nPoints, 50'000u);
    EXPECT_EQ(g_tuneDataSize, 50'000);
}

TEST_F(TuneCyclesTest, RampUsesAnIsolationRecordOnlyWhenItIsNotTheDefaults) {
    g_quadDacSet =
        ownedCopy(isolationTable({{2048, 2048, 0, 0}, {1900, 2100, 30, 40}, {1, 2, 3, 4}}));
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_vScint, 1.0f);
    setBlockFloat(setpointsOf(state), e_valve_4, 1.0f); // narrow: the defaults
    EXPECT_EQ(build(rampRequest(row("Lens1"), 1.0f, 1.0f, 1.0f, 2.0f), state).set.nExperimentParms,
              7);

    setBlockFloat(setpointsOf(state), e_valve_4, 2.0f); // medium
    const DspSetParts parts = build(rampRequest(row("Lens1"), 1.0f, 1.0f, 1.0f, 2.0f), state);
    EXPECT_EQ(parts.set.nExperimentParms, 11);
    EXPECT_EQ(g_nExperimentParms, 7);
    EXPECT_EQ(g_tuneList[0].parmIndex[1], row("MassOffset"));
    EXPECT_FLOAT_EQ(g_tuneList[0].value[1], 1900.0f);
    EXPECT_FLOAT_EQ(g_tuneList[0].value[4], 40.0f);
    EXPECT_EQ(pairData(parts.pairs[1], 1032), busWord("MassGain", 2100.0f));
}

TEST_F(TuneCyclesTest, RampTakesTheLens2DCTableAtTheStepsMassOnlyWhenTheMassIsRamped) {
    g_rampAtom_lens2DC = ownedCopy(elementRamp(e_lens2, {{100.0f, 10.0f}, {500.0f, 50.0f}}));
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_vScint, 1.0f);
    setBlockFloat(setpointsOf(state), e_esl2en, 1.0f);
    setBlockFloat(setpointsOf(state), e_analyzer, 300.0f);
    build(rampRequest(row("ZIDAMassDac"), 200.0f, 100.0f, 1.0f, 2.0f), state);
    EXPECT_FLOAT_EQ(g_tuneList[0].value[1], 20.0f);
    EXPECT_FLOAT_EQ(g_tuneList[1].value[1], 30.0f);

    build(rampRequest(row("Lens1"), 200.0f, 100.0f, 1.0f, 2.0f), state);
    EXPECT_FLOAT_EQ(g_tuneList[0].value[1], 30.0f);
    EXPECT_FLOAT_EQ(g_tuneList[1].value[1], 30.0f);
}

TEST_F(TuneCyclesTest, AStepValueBeyondItsRowIsHeldToTheLimitInTheListToo) {
    const DspSetParts parts = build(rampRequest(row("Lens1"), 90.0f, 20.0f, 1.0f, 2.0f));
    EXPECT_FLOAT_EQ(g_tuneList[1].value[0], parms[row("Lens1")].maxValue);
    EXPECT_EQ(pairData(parts.pairs[1], 1044), busWord("Lens1", parms[row("Lens1")].maxValue));
}

TEST_F(TuneCyclesTest, WithoutAStateBeforeTheCycleNothingIsBuilt) {
    g_tuneAtom = ownedCopy(profileRequest(300.0f, 1.0f, 1.0f, 2.0f));
    TraceMark mark;
    processProfileAtom(g_tuneAtom, nullptr, dspQ);
    processRampingAtom(g_tuneAtom, nullptr, dspQ);
    EXPECT_TRUE(pushed().empty());
    EXPECT_TRUE(mark.saw("processProfileAtom(): g_originalAtomBeforeTune is empty."));
    EXPECT_TRUE(mark.saw("processRampingAtom(): g_originalAtomBeforeTune is empty."));
}

TEST_F(TuneCyclesTest, AStepWithoutBusOperationsPushesNothing) {
    loadParms(parmFileText({{"MS1Heater", {{"valid", "1"}}}}));
    TraceMark mark;
    EXPECT_TRUE(build(profileRequest(300.0f, 1.0f, 1.0f, 2.0f)).experiments.empty());
    EXPECT_TRUE(
        mark.saw("processProfileAtom():  ERROR.  No value changes detected for Profile. 0"));
}

} // namespace tuneCyclesTest
