// Extended experiments and parameter ramps over the shipped parameter table:
// the kill atom and the one set on the base state, its experiment sets and
// pairs, and every count and length a client may get wrong.
#include <gtest/gtest.h>

#include "clientDispatch.h"
#include "conversions.h"
#include "cycleTestSupport.h"
#include "dspParmSets.h"
#include "parmEngine.h"
#include "trace.h"
#include "tuneCycle.h"

namespace experimentListsTest {

constexpr uint32_t kMassAddress = 1035;
constexpr uint32_t kFragmentorAddress = 1040;
constexpr uint32_t kLens2Address = 1045;

struct Item {
    int32_t word; // block word
    float value;
};

Atom extAtom(int32_t experiments, int32_t parameters, int32_t repeats,
             const std::vector<Item>& items, int extraWords = 0) {
    const size_t len = kAtomHeaderWords + 3 + 2 * items.size() + extraWords;
    Atom atom(len, 0);
    atom[CAtom::ulLen] = static_cast<uint32_t>(len);
    atom[CAtom::ulType] = eExtExperiments;
    atom[kAtomHeaderWords] = intToWord(experiments);
    atom[kAtomHeaderWords + 1] = intToWord(parameters);
    atom[kAtomHeaderWords + 2] = intToWord(repeats);
    for (size_t i = 0; i < items.size(); ++i) {
        atom[kAtomHeaderWords + 3 + 2 * i] = intToWord(items[i].word);
        atom[kAtomHeaderWords + 4 + 2 * i] = floatToWord(items[i].value);
    }
    return atom;
}

struct Element {
    int32_t word;
    float start, step;
};

Atom rampAtom(int32_t parameters, int32_t steps, const std::vector<Element>& elements) {
    const size_t len = kAtomHeaderWords + 2 + 3 * elements.size();
    Atom atom(len, 0);
    atom[CAtom::ulLen] = static_cast<uint32_t>(len);
    atom[CAtom::ulType] = eParameterRamp;
    atom[kAtomHeaderWords] = intToWord(parameters);
    atom[kAtomHeaderWords + 1] = intToWord(steps);
    for (size_t j = 0; j < elements.size(); ++j) {
        atom[kAtomHeaderWords + 2 + 3 * j] = intToWord(elements[j].word);
        atom[kAtomHeaderWords + 3 + 3 * j] = floatToWord(elements[j].start);
        atom[kAtomHeaderWords + 4 + 3 * j] = floatToWord(elements[j].step);
    }
    return atom;
}

class ExperimentListsTest : public CycleTest {
  protected:
    // Hands the client's atom over; returns the kill atom count and the set.
    DspSetParts run(const Atom& atom, int* kills = nullptr) {
        last.clear();
        if (atom[CAtom::ulType] == eExtExperiments)
            processExtExperimentAtom(ownedCopy(atom), dspQ);
        else
            processParameterRampAtom(ownedCopy(atom), dspQ);
        const std::vector<Atom> atoms = pushed();
        int k = 0;
        DspSetParts parts;
        for (const Atom& a : atoms) {
            if (a[CAtom::ulType] == eKillAtomQueue) {
                EXPECT_TRUE(last.empty()) << "the kill atom goes first";
                ++k;
            } else if (a[CAtom::ulType] == eSetDSPParmsInst) {
                last = a;
                const auto set = readRecord<SdspparmSet>(a.data() + kAtomHeaderWords);
                parts = splitDspSet(a, static_cast<uint32_t>(set.nExperiments));
                EXPECT_TRUE(parts.complete);
            }
        }
        if (kills)
            *kills = k;
        return parts;
    }
    Atom last;
};

TEST_F(ExperimentListsTest, TwoExperimentsOfThreeParametersRepeatedFourTimesAreEightSets) {
    const Atom atom = extAtom(2, 3, 4,
                              {{e_analyzer, 100.0f},
                               {e_fragment, 10.0f},
                               {e_lens2, 1.0f},
                               {e_analyzer, 200.0f},
                               {e_fragment, 20.0f},
                               {e_lens2, 2.0f}});
    ASSERT_EQ(atom.size(), 40u);
    int kills = 0;
    const DspSetParts parts = run(atom, &kills);
    EXPECT_EQ(kills, 1);
    ASSERT_EQ(parts.experiments.size(), 8u);
    EXPECT_EQ(last[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeExperiments));
    EXPECT_EQ(last[kParmTagWord], 0u);
    EXPECT_EQ(last.size(), (8u * (4 * 8 + 8 * 3) + 1780) / 4);
    EXPECT_EQ(parts.set.nExperiments, 8);
    EXPECT_EQ(parts.set.nExperimentParms, 3);
    EXPECT_EQ(parts.set.nRepeat_experiments, 1);
    EXPECT_EQ(parts.set.reserved_01, 1u);
    EXPECT_EQ(parts.set.ms1ms2modechange, 0u);
    EXPECT_EQ(gRepeatExperiments, 4);
    EXPECT_EQ(g_experimentDSPAtomType, 1);
    for (size_t s = 0; s < 8; ++s) {
        const float scale = s < 4 ? 1.0f : 2.0f;
        ASSERT_EQ(parts.pairs[s].size(), 3u) << s;
        EXPECT_EQ(pairData(parts.pairs[s], kMassAddress), busWord("ZIDAMassDac", 100.0f * scale));
        EXPECT_EQ(pairData(parts.pairs[s], kFragmentorAddress),
                  busWord("FragmentorVoltage", 10.0f * scale));
        EXPECT_EQ(pairData(parts.pairs[s], kLens2Address), busWord("Lens2", scale));
        EXPECT_EQ(parts.experiments[s].reserved_01, 0u);
    }
    // The base state had no points: the board is asked for the minimum.
    EXPECT_EQ(parts.set.nPoints, 50'000u);
    EXPECT_EQ(parts.experiments[0].nPoints, 50'000u);
}

TEST_F(ExperimentListsTest, MalformedExtendedExperimentsAreCanceledBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        Atom atom;
        const char* trace;
    };
    const std::vector<Case> cases = {
        {"one word too many", extAtom(1, 1, 1, {{e_analyzer, 1.0f}}, 1), "Incorrect atom size!"},
        {"one item missing", extAtom(2, 1, 1, {{e_analyzer, 1.0f}}), "Incorrect atom size!"},
        // 28 + 2 x 2^30 x 2 wraps to 28 in 32 bits.
        {"a length that wraps 32 bits", extAtom(0x40000000, 2, 1, {}), "Incorrect atom size!"},
        {"negative count", extAtom(-1, -2, 1, {{e_analyzer, 1.0f}}), "Incorrect atom size!"},
        {"no experiment", extAtom(0, 3, 1, {}), "Processing canceled"},
        {"more parameters than a row holds", extAtom(1, 36, 1, std::vector<Item>(36)),
         "Processing canceled"},
        {"more experiments than the limit",
         extAtom(kMaxCycleSteps + 1, 1, 1, std::vector<Item>(kMaxCycleSteps + 1)),
         "Processing canceled"},
    };
    for (const Case& c : cases) {
        TraceMark mark;
        int kills = -1;
        EXPECT_TRUE(run(c.atom, &kills).experiments.empty()) << c.name;
        EXPECT_EQ(kills, 0) << c.name;
        EXPECT_TRUE(mark.saw(c.trace)) << c.name;
    }
}

TEST_F(ExperimentListsTest, RepeatsAreHeldBetweenOneAndTheLimits) {
    for (const auto& [asked, taken] :
         {std::pair{0, 1}, std::pair{-7, 1}, std::pair{5'000, kMaxCycleRepeats}}) {
        const DspSetParts parts = run(extAtom(1, 1, asked, {{e_analyzer, 50.0f}}));
        EXPECT_EQ(static_cast<int>(parts.experiments.size()), taken) << asked;
        EXPECT_EQ(gRepeatExperiments, taken) << asked;
    }
    // Experiments times repeats stay within the experiment-set limit.
    const DspSetParts parts = run(extAtom(8, 1, 1'000, std::vector<Item>(8, {e_analyzer, 5.0f})));
    EXPECT_EQ(parts.experiments.size(), static_cast<size_t>(8 * (kMaxCycleSteps / 8)));
    EXPECT_EQ(gRepeatExperiments, kMaxCycleSteps / 8);
}

TEST_F(ExperimentListsTest, AWordOutsideTheTableAbortsAfterTheKillAtom) {
    for (int32_t word : {-3, 500, 0x7FFFFFFF}) {
        TraceMark mark;
        int kills = 0;
        EXPECT_TRUE(
            run(extAtom(1, 2, 1, {{e_analyzer, 1.0f}, {word, 1.0f}}), &kills).experiments.empty())
            << word;
        EXPECT_EQ(kills, 1) << word;
        EXPECT_TRUE(mark.saw("processExtExperimentAtom(): Invalid parm index detected(" +
                             std::to_string(word) + ")!  ABORTING!"))
            << word;
    }
}

TEST_F(ExperimentListsTest, TheStateBeforeARunningCycleIsTheBaseAndIsRaisedInPlace) {
    Atom state = parmState();
    setBlockFloat(setpointsOf(state), e_numberOfPoints, 10'000.0f);
    setBlockFloat(setpointsOf(state), e_numberOfTransients, 77.0f);
    g_originalAtomBeforeTune = ownedCopy(state);
    const DspSetParts parts = run(extAtom(1, 1, 1, {{e_analyzer, 5.0f}}));
    EXPECT_EQ(blockFloat(g_originalAtomBeforeTune + kParmSetpointWord, e_numberOfPoints),
              50'000.0f);
    EXPECT_EQ(parts.set.nTransients, 77u);
    EXPECT_EQ(parts.experiments[0].nTransients, 77u);
}

TEST_F(ExperimentListsTest, ParameterRampStepsEachParameterFromItsStart) {
    const uint32_t repeatsBefore = 3;
    gRepeatExperiments = static_cast<int>(repeatsBefore);
    int kills = 0;
    const DspSetParts parts =
        run(rampAtom(2, 5, {{e_analyzer, 10.0f, 2.0f}, {e_fragment, -1.0f, -0.5f}}), &kills);
    EXPECT_EQ(kills, 1);
    ASSERT_EQ(parts.experiments.size(), 5u);
    EXPECT_EQ(last[kCycleTypeWord], static_cast<uint32_t>(kTuneTypeExperiments));
    for (size_t k = 0; k < 5; ++k) {
        ASSERT_EQ(parts.pairs[k].size(), 2u);
        EXPECT_EQ(pairData(parts.pairs[k], kMassAddress), busWord("ZIDAMassDac", 10.0f + 2.0f * k));
        EXPECT_EQ(pairData(parts.pairs[k], kFragmentorAddress),
                  busWord("FragmentorVoltage", -1.0f - 0.5f * k));
    }
    EXPECT_EQ(gRepeatExperiments, static_cast<int>(repeatsBefore));
}

TEST_F(ExperimentListsTest, MalformedParameterRampsAreCanceled) {
    struct Case {
        const char* name;
        Atom atom;
        int kills;
    };
    Atom shortAtom = rampAtom(2, 3, {{e_analyzer, 1.0f, 1.0f}});
    const std::vector<Case> cases = {
        {"an element missing", shortAtom, 0},
        {"negative count", rampAtom(-1, 3, {}), 0},
        {"no steps", rampAtom(1, 0, {{e_analyzer, 1.0f, 1.0f}}), 0},
        {"too many steps", rampAtom(1, kMaxCycleSteps + 1, {{e_analyzer, 1.0f, 1.0f}}), 0},
        {"36 parameters", rampAtom(36, 2, std::vector<Element>(36, {e_analyzer, 1.0f, 1.0f})), 0},
        {"a word outside the block", rampAtom(1, 2, {{385, 1.0f, 1.0f}}), 1},
    };
    for (const Case& c : cases) {
        int kills = -1;
        EXPECT_TRUE(run(c.atom, &kills).experiments.empty()) << c.name;
        EXPECT_EQ(kills, c.kills) << c.name;
    }
}

TEST_F(ExperimentListsTest, WithoutCurrentParametersNothingIsSent) {
    lockParms();
    bFree(g_parmAtomSetpoint);
    g_parmAtomSetpoint = nullptr;
    unlockParms();
    TraceMark mark;
    int kills = -1;
    EXPECT_TRUE(run(rampAtom(1, 2, {{e_analyzer, 1.0f, 1.0f}}), &kills).experiments.empty());
    EXPECT_EQ(kills, 0);
    EXPECT_TRUE(mark.saw("processParameterRamp():  NO PARMS AVAILABLE...EXIT"));
}

} // namespace experimentListsTest
