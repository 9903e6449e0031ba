// DSP parameter sets built from blocks over the shipped parameter table:
// point limits per sample spacing, dual gain and peak picking, data ranges,
// the pair list and its bound, experiment sets and repeats.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "atomMakers.h"
#include "conversions.h"
#include "dspParmSets.h"
#include "parmTestSupport.h"
#include "runTable.h"
#include "trace.h"
#include "zanbor.h"

namespace dspParmSetsTest {

using Block = std::vector<uint32_t>;

struct Built {
    std::vector<uint32_t> atom;
    SdspparmSet set;
    DspSetResult result;
    std::vector<DSPExperimentSets> experiments;
    std::vector<std::vector<DSPAddressDataSets>> pairs; // per experiment set
};

class DspParmSetsTest : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        copyShippedFile("parms.txt");
        ASSERT_EQ(initParmStruct(), 1);
        resetRunTable();
        g_dualGainEnable = g_dualGainMode = g_peakPickingEnabled = 0;
        g_zanborMode = 0;
        gZanborModeOverride = 0;
        g_forceAcqSpeed = 0;
        block.assign(kBlockWords, 0);
        set(e_numberOfPoints, 100'000.0f);
        set(e_numberOfTransients, 1'000.0f);
        set(e_acquisitionSpeed, 1.0f);
        setBlockInt(block.data(), e_experiment_tag, 1);
    }
    void TearDown() override {
        g_zanborMode = 0;
        g_dualGainEnable = g_dualGainMode = g_peakPickingEnabled = 0;
        ParmFolderTest::TearDown();
    }
    void set(int index, float v) { setBlockFloat(block.data(), index, v); }
    float get(int index) const { return blockFloat(block.data(), index); }

    Built build(uint32_t* busWrites = nullptr, uint32_t source = kSrcClient,
                int polaritySwitch = 0) {
        Built b;
        const DspSetRequest request{eSetDSPParms, source, 5, 0, polaritySwitch};
        uint32_t* atom = makeDSPParmSetAtom(request, block.data(), busWrites, &b.result);
        b.atom.assign(atom, atom + atom[CAtom::ulLen]);
        bFree(atom);
        const SdspparmSet set = readRecord<SdspparmSet>(b.atom.data() + kAtomHeaderWords);
        DspSetParts parts = splitDspSet(b.atom, set.nExperimentParms > 0 ? set.m_ulSignalTag : 0);
        EXPECT_TRUE(parts.complete) << "length and content disagree";
        b.set = parts.set;
        b.experiments = std::move(parts.experiments);
        b.pairs = std::move(parts.pairs);
        return b;
    }
    Block block;
};

uint32_t* busWritesOf(int n) {
    std::vector<xActionType> ops;
    for (int i = 0; i < n; ++i)
        ops.push_back({kBusWrite, static_cast<uint32_t>(3000 + i), static_cast<uint32_t>(i), 0});
    return makeMSEWriteAtom(n, ops.data());
}

TEST(DspPointCount, IsHeldToTheLargestRecordAndRoundedUpToThirtyTwo) {
    const std::pair<int, int> cases[] = {
        {100'001, 100'032}, {600'000, 573'440}, {573'440, 573'440}, {64, 64}, {1, 32}, {0, 0}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(checkNumberOfPoints(in), out) << in;
}

TEST(DspRanges, FaultyListsTurnRangingOff) {
    struct Case {
        const char* name;
        std::vector<int32_t> starts, lengths;
        int32_t count; // given
        int32_t expected;
        const char* trace;
    };
    const Case cases[] = {
        {"seven ranges", {0, 10, 20, 30, 40, 50, 60}, {5, 5, 5, 5, 5, 5, 5}, 7, 7, nullptr},
        {"eight ranges",
         {0, 10, 20, 30, 40, 50, 60, 70},
         {5, 5, 5, 5, 5, 5, 5, 5},
         8,
         0,
         "nRanges is out of bounds (8)"},
        {"negative count", {0}, {5}, -1, 0, "nRanges is out of bounds (-1)"},
        {"intersecting", {0, 500}, {1000, 1000}, 2, 0, "ranges cannot intersect"},
        {"adjacent", {0, 1000}, {1000, 1000}, 2, 2, nullptr},
        {"inside an empty range", {100, 100}, {0, 50}, 2, 2, nullptr},
        {"descending", {500, 0}, {10, 10}, 2, 0, "ranges must be in ascending order"},
        {"start past the record", {5000}, {1}, 1, 0, "Illegal rangeStart[0]=5000"},
        {"length past the record", {0}, {5001}, 1, 0, "Illegal rangeLength[0]=5001"},
        {"total zero", {0, 10}, {0, 0}, 2, 0, "Total range length = 0!"},
        {"total past the record",
         {0, 2000, 4000},
         {2000, 2000, 2000},
         3,
         0,
         "Total Range lengths are larger"},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> starts = c.starts, lengths = c.lengths;
        starts.resize(8);
        lengths.resize(8);
        int32_t n = c.count;
        TraceMark mark;
        checkRanges(5000, &n, starts.data(), lengths.data());
        EXPECT_EQ(n, c.expected) << c.name;
        if (c.trace) {
            EXPECT_TRUE(mark.saw(c.trace)) << c.name;
        }
    }
}

TEST_F(DspParmSetsTest, PointCountsAreHeldToTheLimitsOfTheirSpacing) {
    struct Case {
        const char* name;
        float code;
        float gainMode;
        float points;
        uint32_t nPoints;
        uint32_t mode;
        int speed;
        float codeAfter;
    };
    const Case cases[] = {
        {"1 GHz below its minimum", 0.0f, 0.0f, 60'000.0f, 70'000, 5, 5, 0.0f},
        {"unknown code: 1 GHz, 260,000 at most", 3.0f, 0.0f, 300'000.0f, 260'000, 5, 1, 1.0f},
        {"2 GHz", 2.0f, 0.0f, 600'000.0f, 524'288, 2, 2, 2.0f},
        {"2 GHz dual gain: limited, then doubled", 2.0f, 1.0f, 300'000.0f, 573'440, 4, 4, 2.0f},
        {"4 GHz", 4.0f, 0.0f, 100'000.0f, 280'000, 4, 4, 4.0f},
    };
    for (const Case& c : cases) {
        set(e_acquisitionSpeed, c.code);
        set(e_dualGainMode, c.gainMode);
        set(e_numberOfPoints, c.points);
        const Built b = build();
        EXPECT_EQ(b.set.nPoints, c.nPoints) << c.name;
        EXPECT_EQ(b.set.rangeLength[0], c.nPoints) << c.name;
        EXPECT_EQ(b.set.reserved_02, c.mode) << c.name;
        EXPECT_EQ(g_acquisitionSpeed, c.speed) << c.name;
        EXPECT_EQ(get(e_acquisitionSpeed), c.codeAfter) << c.name;
    }
}

TEST_F(DspParmSetsTest, DualGainAndPeakPickingChangesAskForACalibration) {
    struct Step {
        const char* name;
        float code, gainMode, peak;
        uint32_t source;
        int recal, gain, enabled;
    };
    const Step steps[] = {
        {"entering at 2 GHz", 2.0f, 1.0f, 0.0f, kSrcClient, 1, 1, 1},
        {"same again", 2.0f, 1.0f, 0.0f, kSrcClient, 0, 0, 1},
        {"peak picking on", 2.0f, 1.0f, 1.0f, kSrcClient, 1, 1, 1},
        {"shutdown set leaves the state", 1.0f, 0.0f, 0.0f, kSrcShutdown, 0, 0, 1},
        {"leaving", 1.0f, 0.0f, 1.0f, kSrcClient, 1, 0, 0},
        {"requested at 1 GHz", 1.0f, 2.0f, 1.0f, kSrcClient, 0, 0, 0},
        {"entering again", 2.0f, 1.0f, 1.0f, kSrcClient, 1, 1, 1},
        // The tune's way back puts the rate before the gain channel: the
        // 1 GHz set is acquired on one channel, so its containers are not
        // merged, and the gain channel's own set changes nothing more.
        {"1 GHz with the gain channel still asked", 1.0f, 1.0f, 1.0f, kSrcClient, 1, 0, 0},
        {"then the gain channel", 1.0f, 0.0f, 1.0f, kSrcClient, 0, 0, 0},
    };
    for (const Step& s : steps) {
        set(e_acquisitionSpeed, s.code);
        set(e_dualGainMode, s.gainMode);
        set(e_peakPicking, s.peak);
        set(e_numberOfPoints, 200'000.0f);
        const Built b = build(nullptr, s.source);
        EXPECT_EQ(b.result.recalRequired, s.recal) << s.name;
        EXPECT_EQ(b.result.gainMode, s.gain) << s.name;
        EXPECT_EQ(g_dualGainEnable, s.enabled) << s.name;
    }
}

TEST_F(DspParmSetsTest, SetWithoutBusWritesCarriesTheJitterRegistersAndSlits) {
    set(e_midSlit, 1.0f);
    set(e_lens3, -2.0f);
    set(e_slitExit, 3.0f);
    const Built b = build();
    const std::vector<uint32_t> addresses(b.set.address, b.set.address + b.set.nParms);
    const std::vector<uint32_t> expected = {84, 1152, 1153, 1664, 1665, 1555, 1556, 1562};
    EXPECT_EQ(addresses, expected);
    EXPECT_EQ(b.set.data[5], 8192u - 20u);
    EXPECT_EQ(b.set.data[6], 8192u + 40u);
    EXPECT_EQ(b.set.data[7], 8192u - 300u);
    EXPECT_EQ(b.set.pulserControl, kPulserPositive);
    EXPECT_EQ(b.atom[CAtom::ulLen], kDspParmSetAtomWords);
}

// The instrument reads the set's own words back into the values they carry.
TEST_F(DspParmSetsTest, SlitLensAndPreampWordsDecodeBackToTheirValues) {
    set(e_midSlit, 1.5f);
    set(e_lens3, -60.0f);
    set(e_slitExit, 3.25f);
    set(e_preampOffset, 38'500.0f);
    set(e_apciCap + 7, 30'000.0f);
    const Built b = build();
    double volts = 0;
    const float expected[] = {1.5f, -60.0f, 3.25f};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(slitLensValue(b.set.address[5 + i], b.set.data[5 + i], &volts), 1);
        EXPECT_NEAR(volts, expected[i], 0.05) << b.set.address[5 + i];
    }
    EXPECT_EQ(slitLensValue(1044, 8192, &volts), 0);
    EXPECT_EQ(preampOffsetOfSetWord(b.set.preampOffsetA), 38'500.0);
    EXPECT_EQ(preampOffsetOfSetWord(b.set.preampOffsetB), 30'000.0);
}

TEST_F(DspParmSetsTest, BusWritesGetOnlyTheRoomTheFixedPairsLeave) {
    struct Case {
        int ops;
        int sent;
    };
    // One experiment, static: peak picking, jitter, 4 registers, 3 slits = 9 fixed pairs.
    for (const Case c : {Case{50, 50}, Case{91, 91}, Case{95, 91}, Case{150, 91}}) {
        TraceMark mark;
        const Built b = build(busWritesOf(c.ops));
        EXPECT_EQ(b.set.nParms, c.sent + 9) << c.ops;
        EXPECT_EQ(b.set.address[c.sent - 1], static_cast<uint32_t>(3000 + c.sent - 1)) << c.ops;
        EXPECT_EQ(b.set.address[c.sent], kPeakPickingAddress) << c.ops;
        EXPECT_EQ(b.set.address[b.set.nParms - 1], kSlitExitAddress) << c.ops;
        EXPECT_EQ(mark.saw("Too many msee operations"), c.ops > c.sent) << c.ops;
    }
    // A polarity switch adds the funnel pairs in front of and after the writes.
    const Built b = build(busWritesOf(150), kSrcClient, 1);
    EXPECT_EQ(b.set.nParms, 100);
    EXPECT_EQ(b.set.address[0], kFunnelControlAddress);
    EXPECT_EQ(b.set.address[99], kFunnelControlAddress);
}

TEST_F(DspParmSetsTest, ExperimentsTimesRepeatsGiveOneSetEachWithTheirPairs) {
    setBlockInt(block.data(), e_experiment_tag, 3);
    set(e_parm_extra13, 2.0f);
    for (int e = 0; e < 3; ++e)
        set(e_fragment + e, 100.0f + 20.0f * e);
    const Built b = build();
    EXPECT_EQ(b.set.nExperiments, 6);
    EXPECT_EQ(b.set.m_ulSignalTag, 6u);
    EXPECT_EQ(b.set.reserved_01, 1u);
    EXPECT_EQ(gRepeatExperiments, 2);
    ASSERT_EQ(b.experiments.size(), 6u);
    EXPECT_EQ(b.set.nExperimentParms, 11);
    for (size_t s = 0; s < 6; ++s) {
        EXPECT_EQ(b.experiments[s].nParms, 11) << s;
        EXPECT_EQ(b.experiments[s].nPoints, 100'000u) << s;
        EXPECT_EQ(b.experiments[s].parmSettlingtime, static_cast<uint32_t>(g_ParmSettling)) << s;
        ASSERT_EQ(b.pairs[s].size(), 11u);
        EXPECT_EQ(b.pairs[s][0].address, 1040u) << s; // the fragmentor, set e x repeats + r
        EXPECT_EQ(b.pairs[s][7].address, 1152u) << s;
    }
    EXPECT_EQ(b.pairs[0][0].data, b.pairs[1][0].data);
    EXPECT_NE(b.pairs[1][0].data, b.pairs[2][0].data);
    EXPECT_EQ(b.atom[CAtom::ulLen], kDspParmSetAtomWords + 6 * 8 + 66 * 2);
}

TEST_F(DspParmSetsTest, ExperimentsBeyondFourTakeTheSingleExperimentOptics) {
    setBlockInt(block.data(), e_experiment_tag, 6);
    set(e_midSlit, 2.0f);          // entry 4 of its array: experiment 0
    set(e_esExtra1 + 4 + 3, 4.0f); // experiment 3's own entry
    set(e_esExtra2 + 1, 50.0f);    // what entry 4 + 5 of the mid-slit array would read
    const Built b = build();
    ASSERT_EQ(b.pairs.size(), 6u);
    auto midSlitOf = [&](size_t set) {
        for (const DSPAddressDataSets& p : b.pairs[set])
            if (p.address == kMidSlitAddress)
                return p.data;
        return 0u;
    };
    EXPECT_EQ(midSlitOf(0), 8192u - 40u);
    EXPECT_EQ(midSlitOf(3), 8192u - 80u);
    EXPECT_EQ(midSlitOf(5), 8192u - 40u);
}

TEST_F(DspParmSetsTest, FastSwitchingExperimentsCarryTheirPolarity) {
    g_zanborMode = 1;
    setBlockInt(block.data(), e_experiment_tag, 2);
    set(e_esChamber, 1000.0f);
    set(e_esChamber + 1, -1000.0f);
    const Built b = build();
    EXPECT_EQ(get(e_ion_polarity + 1), 1.0f); // opposite of experiment 0
    ASSERT_EQ(b.pairs.size(), 2u);
    for (size_t e = 0; e < 2; ++e) {
        const auto& p = b.pairs[e];
        ASSERT_GE(p.size(), 9u);
        EXPECT_EQ(b.experiments[e].nParms, static_cast<int32_t>(p.size()));
        EXPECT_EQ(b.experiments[e].parmSettlingtime, static_cast<uint32_t>(g_fastSwitchDelay));
        EXPECT_EQ(p.front().address, kFunnelControlAddress);
        EXPECT_EQ(p.front().data, 0u);
        const bool negative = e == 0;
        EXPECT_EQ(p[p.size() - 4].data, negative ? 0xB4FFu : 0x4BFFu) << e;
        EXPECT_EQ(p[p.size() - 3].data, negative ? kPulserNegative : kPulserPositive) << e;
        EXPECT_EQ(p[p.size() - 2].address, kZanborFrameAddress) << e;
        EXPECT_EQ(p.back().data, negative ? kFunnelPolarity16 : kFunnelPolarity20) << e;
    }
    // The set itself: zanbor control register and the funnel's fast polarity.
    EXPECT_EQ(b.set.address[b.set.nParms - 2], kZanborControlAddress);
    EXPECT_EQ(b.set.address[b.set.nParms - 1], kFunnelControlAddress);
    EXPECT_EQ(b.set.data[b.set.nParms - 1], kFunnelPolarity16);
}

TEST_F(DspParmSetsTest, ExperimentCountsAndRepeatsAreBounded) {
    setBlockInt(block.data(), e_experiment_tag, 12);
    TraceMark mark;
    Built b = build();
    EXPECT_TRUE(mark.saw("Too many experiments.  Limiting to 8"));
    EXPECT_EQ(blockInt(block.data(), e_experiment_tag), 8);
    EXPECT_EQ(b.set.nExperiments, 8);

    setBlockInt(block.data(), e_experiment_tag, 2);
    set(e_parm_extra13, 1e9f);
    b = build();
    EXPECT_EQ(b.set.nExperiments, kMaxExperimentSets);
    EXPECT_EQ(gRepeatExperiments, kMaxExperimentSets / 2);

    gZanborModeOverride = 1;
    set(e_parm_extra13, 1.0f);
    b = build();
    EXPECT_EQ(b.set.nExperiments, 1);
    EXPECT_EQ(b.experiments.size(), 2u); // carried, the board runs the first
    gZanborModeOverride = 0;
}

// The main task answers a client with the block as the draft leaves it and
// finishes a set of one experiment after the answer: the finish must leave
// such a block as it is, and the two halves must build the set that the
// whole builder builds.
TEST_F(DspParmSetsTest, TheDraftSettlesTheBlockOfASetOfOneExperiment) {
    struct Case {
        const char* name;
        void (*prepare)(Block&);
        int polaritySwitch;
        int busWrites;
        bool changesBlock;
    };
    const Case cases[] = {
        {"MS at 1 GHz", [](Block&) {}, 0, 0, false},
        {"MS/MS", [](Block& b) { setBlockFloat(b.data(), e_vScint, 1.0f); }, 0, 3, false},
        {"2 GHz dual gain, points limited",
         [](Block& b) {
             setBlockFloat(b.data(), e_acquisitionSpeed, 2.0f);
             setBlockFloat(b.data(), e_dualGainMode, 1.0f);
             setBlockFloat(b.data(), e_numberOfPoints, 300'000.0f);
         },
         0, 0, false},
        {"unknown spacing code, points too high",
         [](Block& b) {
             setBlockFloat(b.data(), e_acquisitionSpeed, 3.0f);
             setBlockFloat(b.data(), e_numberOfPoints, 400'000.0f);
         },
         0, 0, false},
        {"forced spacing", [](Block&) { g_forceAcqSpeed = 1; }, 0, 0, false},
        {"polarity switch with ranges",
         [](Block& b) {
             setBlockFloat(b.data(), e_vLiner, 1.0f);
             setBlockInt(b.data(), e_numberOfDataRanges, 1);
             b[e_range_start_segments] = 10;
             b[e_range_length_segments] = 1000;
         },
         1, 2, false},
        {"fast switching, one experiment", [](Block&) { g_zanborMode = 1; }, 0, 2, false},
        {"fast switching, two experiments",
         [](Block& b) {
             g_zanborMode = 1;
             setBlockInt(b.data(), e_experiment_tag, 2);
         },
         0, 0, true},
        {"too many experiments", [](Block& b) { setBlockInt(b.data(), e_experiment_tag, 12); }, 0,
         0, true},
    };
    const auto fresh = [this](const Case& c) {
        g_dualGainEnable = g_dualGainMode = g_peakPickingEnabled = 0;
        g_zanborMode = 0;
        g_forceAcqSpeed = 0;
        Block b = block;
        c.prepare(b);
        return b;
    };
    for (const Case& c : cases) {
        const DspSetRequest request{eSetDSPParms, kSrcClient, 5, 0, c.polaritySwitch};
        Block whole = fresh(c);
        DspSetResult wholeResult{};
        uint32_t* expected = makeDSPParmSetAtom(
            request, whole.data(), c.busWrites ? busWritesOf(c.busWrites) : nullptr, &wholeResult);

        Block halves = fresh(c);
        DspSetResult result{};
        DspSetDraft draft = draftDSPParmSet(request, halves.data(), &result);
        const Block drafted = halves;
        uint32_t* atom = finishDSPParmSetAtom(draft, halves.data(),
                                              c.busWrites ? busWritesOf(c.busWrites) : nullptr);
        EXPECT_EQ(draft.changesBlock(), c.changesBlock) << c.name;
        if (!draft.changesBlock()) {
            EXPECT_EQ(halves, drafted) << c.name;
        }
        EXPECT_EQ(halves, whole) << c.name;
        EXPECT_EQ(result.recalRequired, wholeResult.recalRequired) << c.name;
        ASSERT_EQ(atom[CAtom::ulLen], expected[CAtom::ulLen]) << c.name;
        // The time stamp is the builder's run time: the rest word for word.
        atom[CAtom::m_fTimeStamp] = expected[CAtom::m_fTimeStamp] = 0;
        EXPECT_EQ(Block(atom, atom + atom[CAtom::ulLen]),
                  Block(expected, expected + expected[CAtom::ulLen]))
            << c.name;
        bFree(atom);
        bFree(expected);
    }
    g_forceAcqSpeed = 0;
}

// A client's own set reaches the board only when the board can hold its
// counts; every set the firmware builds itself does, up to its largest.
TEST_F(DspParmSetsTest, ClientSetsAreTakenWithinTheBoardsLimitsOnly) {
    set(e_acquisitionSpeed, 4.0f);
    set(e_numberOfPoints, 900'000.0f);
    set(e_numberOfTransients, 1e6f);
    setBlockInt(block.data(), e_experiment_tag, 2);
    set(e_parm_extra13, 1e9f); // repeats: the most experiment sets
    setBlockFloat(block.data(), e_lens1 + 1, 12.0f);
    const Built largest = build();
    ASSERT_EQ(largest.set.nExperiments, kMaxExperimentSets);
    std::string why;
    EXPECT_TRUE(dspSetFitsBoard(largest.atom.data(), largest.atom.size(), &why)) << why;

    // A plain set with two experiment sets of two pairs each, then one count
    // at a time past what the board holds.
    std::vector<uint32_t> plain(kDspParmSetAtomWords + 2 * 8 + 2 * 2 * 2, 0);
    plain[CAtom::ulLen] = static_cast<uint32_t>(plain.size());
    plain[CAtom::ulType] = eSetDSPParmsInst;
    SdspparmSet base{};
    base.nPoints = kMaxDspPoints;
    base.nTransients = kMaxDspTransients;
    base.nParms = kDspMaxPairs;
    base.nRanges = kDspMaxRanges;
    base.rangeLength[0] = kMaxDspPoints;
    base.nExperiments = 2;
    base.nRepeat_experiments = kMaxDspRepeats;
    writeRecord(plain.data() + kAtomHeaderWords, base);
    const auto withExperiment = [&](std::vector<uint32_t> atom, size_t e, DSPExperimentSets x) {
        writeRecord(atom.data() + kDspParmSetAtomWords + 8 * e, x);
        return atom;
    };
    const DSPExperimentSets full{kMaxDspPoints, kMaxDspTransients, 2, 400'000, 0, 0, 0, 0};
    plain = withExperiment(withExperiment(plain, 0, full), 1, full);
    ASSERT_TRUE(dspSetFitsBoard(plain.data(), plain.size(), &why)) << why;

    const auto changed = [&](auto change) {
        std::vector<uint32_t> atom = plain;
        SdspparmSet s = readRecord<SdspparmSet>(atom.data() + kAtomHeaderWords);
        change(s);
        writeRecord(atom.data() + kAtomHeaderWords, s);
        return atom;
    };
    // What a client sent: type 30 of 1,677 words, every word behind the header at random.
    std::vector<uint32_t> noise(1677, 0);
    std::mt19937 random(3);
    for (size_t w = kAtomHeaderWords; w < noise.size(); ++w)
        noise[w] = static_cast<uint32_t>(random());
    noise[CAtom::ulLen] = static_cast<uint32_t>(noise.size());
    noise[CAtom::ulType] = eSetDSPParmsInst;
    DSPExperimentSets tooLong = full;
    tooLong.nPoints = kMaxDspPoints + 1;
    DSPExperimentSets tooManyPairs = full;
    tooManyPairs.nParms = 3;
    const struct {
        const char* name;
        std::vector<uint32_t> atom;
        const char* why;
    } refused[] = {
        {"random words", noise, "set nPoints"},
        {"a set cut short", std::vector<uint32_t>(plain.begin(), plain.begin() + 444),
         "a set of 444 words"},
        {"points", changed([](SdspparmSet& s) { ++s.nPoints; }),
         "set nPoints 573441 (at most 573440)"},
        {"transients", changed([](SdspparmSet& s) { ++s.nTransients; }),
         "set nTransients 1000001 (at most 1000000)"},
        {"pairs", changed([](SdspparmSet& s) { s.nParms = 101; }), "nParms 101 (at most 100)"},
        {"negative pairs", changed([](SdspparmSet& s) { s.nParms = -1; }), "nParms -1"},
        {"ranges", changed([](SdspparmSet& s) { s.nRanges = 9; }), "nRanges 9 (at most 8)"},
        {"range points", changed([](SdspparmSet& s) { s.rangeLength[7] = 1; }),
         "range points 573441"},
        {"repeats", changed([](SdspparmSet& s) { s.nRepeat_experiments = 1001; }),
         "nRepeat_experiments 1001"},
        {"experiment sets", changed([](SdspparmSet& s) { s.nExperiments = 257; }),
         "nExperiments 257 (at most 256)"},
        {"sets the atom lacks", changed([](SdspparmSet& s) { s.nExperiments = 5; }),
         "5 experiment sets in 469 words"},
        {"an experiment's points", withExperiment(plain, 1, tooLong),
         "experiment 1 nPoints 573441"},
        {"pairs the atom lacks", withExperiment(plain, 1, tooManyPairs),
         "pairs of 471 words in 469"},
    };
    for (const auto& c : refused) {
        why.clear();
        EXPECT_FALSE(dspSetFitsBoard(c.atom.data(), c.atom.size(), &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

TEST_F(DspParmSetsTest, RangesOfTheBlockOrTheWholeRecord) {
    setBlockInt(block.data(), e_numberOfDataRanges, 2);
    setBlockInt(block.data(), e_range_start_segments, 0);
    setBlockInt(block.data(), e_range_start_segments + 1, 500);
    setBlockInt(block.data(), e_range_length_segments, 1000);
    setBlockInt(block.data(), e_range_length_segments + 1, 1000);
    Built b = build();
    EXPECT_EQ(b.atom[CAtom::m_ulDataFormat], 1u);
    EXPECT_EQ(b.set.nRanges, 0);
    EXPECT_EQ(b.set.rangeLength[0], 100'000u);

    setBlockInt(block.data(), e_range_start_segments + 1, 2000);
    b = build();
    EXPECT_EQ(b.set.nRanges, 2);
    EXPECT_EQ(b.set.rangeStart[1], 2000u);
    EXPECT_EQ(b.set.rangeLength[1], 1000u);
}

} // namespace dspParmSetsTest
