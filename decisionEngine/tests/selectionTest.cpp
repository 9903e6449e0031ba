// Precursor selection: inclusion matches before automatic candidates, charge
// preference and weights, purity, thresholds, ties, the 8192-row tables
// against an unbounded reference, dynamic exclusion across surveys, and the
// experiment paths of peakInvestigation (directed mode, the high-low cycle,
// a survey while a cycle is planned).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "decision/ddeLists.h"
#include "decision/ddeState.h"
#include "decision/doPeakFind.h"
#include "decision/massTime.h"
#include "decision/peakInvestigation.h"
#include "isotopes/doIsotopeGrouper.h"
#include "isotopes/isotopeGrouper.h"
#include "parameterBlock.h"
#include "renderedSurvey.h"
#include "selectionFixture.h"

namespace selectionTest {

constexpr uint32_t kOneVolt = 0x3f800000u; // 1.0f in a block word

// The chosen m/z against the expected within 1e-6 (the flight-time axis
// rounds them).
::testing::AssertionResult sameMz(const std::vector<double>& chosen,
                                  const std::vector<double>& expected) {
    bool same = chosen.size() == expected.size();
    for (size_t i = 0; same && i < chosen.size(); ++i)
        same = std::abs(chosen[i] - expected[i]) < 1e-6;
    if (same)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "chosen";
    for (double mz : chosen)
        failure << " " << mz;
    return failure;
}

class SelectionOfPrecursors : public SelectionTest {
  protected:
    void SetUp() override {
        SelectionTest::SetUp();
        g_precursorThresholdAbs = 0.0;
        g_purityCutoff = 0.0;
        preferCharges({1, 2, 3, 4, 5});
        pg_ExpSpecifier->mediumIsoWindowWidth = 1.0;
        pg_ExpSpecifier->isolationWidth = 2;
        pg_PeakInclusion[0] = s_PeakInclusion{}; // no inclusion list
        pg_DDESetup->InclusionElements = 0;
    }
    void preferCharges(const std::vector<int>& codes) {
        int32_t* slots[] = {&pg_ExpSpecifier->iFirstPreferredCharge,
                            &pg_ExpSpecifier->iSecondPreferredCharge,
                            &pg_ExpSpecifier->iThirdPreferredCharge,
                            &pg_ExpSpecifier->iForthPreferredCharge, &pg_ExpSpecifier->lReserved01};
        for (size_t k = 0; k < 5; ++k)
            *slots[k] = k < codes.size() ? codes[k] : 0;
    }
    // Every peak its own cluster of charge `charge`.
    void singlePeakClusters(const std::vector<std::pair<double, double>>& mzHeight,
                            int charge = 1) {
        setPeaks(mzHeight);
        g_numIsotopicClusters = 0;
        for (int k = 0; k < g_numpeaks; ++k)
            setCluster(k, {k}, charge);
    }
    // The m/z of the precursors one selection chooses, in their order.
    std::vector<double> select(float retentionTime = 10.0f) {
        int count = pg_DDESetup->InclusionElements;
        EXPECT_EQ(createNewInclusionList(&count, 100.0, 0, 0, 0, retentionTime), 0);
        std::vector<double> chosen;
        for (int i = 0; i < count; ++i)
            chosen.push_back(pg_PeakInclusion[i].peakCenter);
        return chosen;
    }
    bool onActiveList(double mz) const {
        for (int k = 0; k < g_numElementsActiveExclusion; ++k)
            if (std::abs(pg_ActiveExclusion[k].peakCenter - mz) < 1e-3)
                return true;
        return false;
    }
    std::vector<uint32_t> block_ = std::vector<uint32_t>(kBlockWords, 0);
};

TEST_F(SelectionOfPrecursors, TheTallestAutomaticCandidatesComeFirstAndEqualRanksKeepTableOrder) {
    singlePeakClusters({{400.0, 2000.0}, {500.0, 5000.0}, {600.0, 3000.0}, {700.0, 5000.0}});
    EXPECT_TRUE(sameMz(select(), {500.0, 700.0, 600.0}));
    EXPECT_NE(traced().find("Sorted List of Qualified Auto Peaks  (4 topmost candidates of 4):\n"),
              std::string::npos);
    EXPECT_EQ(g_numElementsActiveExclusion, 3) << "only the taken were looked up";
    EXPECT_FALSE(onActiveList(400.0));
}

TEST_F(SelectionOfPrecursors, ThreeOfFiveInclusionMatchesByChargeWeightAndApexAndNoAutomaticOne) {
    pg_ExpSpecifier->iChargePreference = 1;
    preferCharges({2, 3, 1, 4, 5});
    std::vector<s_PeakInclusion> entries;
    const std::pair<double, int> mzCharge[] = {
        {400.0, 1}, {500.0, 2}, {600.0, 3}, {700.0, 2}, {800.0, 4}};
    for (const auto& [mz, z] : mzCharge) {
        entries.push_back(inclusionEntry(mz));
        entries.back().iCharge = z;
    }
    setInclusions(entries);
    singlePeakClusters({{400.0, 9000.0},
                        {500.0, 1000.0},
                        {600.0, 2000.0},
                        {700.0, 3000.0},
                        {800.0, 8000.0},
                        {900.0, 50000.0}}); // tallest, but not on the list
    // Weights: charge 2 before 3 before 1 before 4; apex heights break ties.
    EXPECT_TRUE(sameMz(select(), {700.0, 500.0, 600.0}));
    EXPECT_FALSE(onActiveList(900.0)) << "no automatic candidate was looked up";
    EXPECT_EQ(pg_PeakInclusion[0].dReserved01, 3000.0);
}

TEST_F(SelectionOfPrecursors, ChargesAreConsideredAsTheirPreferenceCodes) {
    struct Case {
        std::vector<int> preferred;
        int charge;
        bool considered;
        double weight; // with the charge preference on
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, 0, false, 0.0}, // unknown charge: only with code 5
        {{1, 2, 3, 4, 5}, 0, true, 1e8},
        {{5}, -2, true, 5e8}, // a negative charge counts as unknown
        {{4}, 7, true, 5e8},  // 4 stands for "4 and above"
        {{2, 3}, 3, true, 4e8},
        {{2, 3}, 1, false, 0.0},
        {{0, 0, 0, 0, 1}, 1, true, 1e8},
    };
    pg_ExpSpecifier->iChargePreference = 1;
    for (const Case& c : cases) {
        preferCharges(c.preferred);
        EXPECT_EQ(IsChargeStateConsidered(c.charge), c.considered) << c.charge;
        EXPECT_DOUBLE_EQ(fWeight(c.charge), c.weight) << c.charge;
    }
    pg_ExpSpecifier->iChargePreference = 0;
    EXPECT_DOUBLE_EQ(fWeight(2), 0.0);
}

TEST_F(SelectionOfPrecursors, PurityCountsOtherPeaksInsideTheIsolationWindowByStringency) {
    // Peaks of equal height at 500 (the cluster) and 500.3 (not in it).
    setPeaks({{500.0, 1000.0}, {500.3, 1000.0}});
    setCluster(0, {0}, 1);
    pg_ExpSpecifier->narrowIsoWindowWidth = 0.4;
    struct Case {
        int code;
        double stringency;
        double purity;
    };
    const Case cases[] = {
        {2, 1.0, 0.5}, {2, 0.5, 1.0 / 1.5}, {3, 1.0, 1.0}, // wide width 0: only the peak itself
        {1, 1.0, 1.0},                                     // narrow: 500.3 is outside +-0.2
        {7, 1.0, 0.5},                                     // an unknown code takes the medium width
    };
    for (const Case& c : cases) {
        pg_ExpSpecifier->isolationWidth = c.code;
        g_purityStringency = c.stringency;
        EXPECT_NEAR(purityOfMonoPeak(0, 500.0), c.purity, 1e-9) << c.code;
    }
}

TEST_F(SelectionOfPrecursors, ACutoffOfThirtyPercentRejectsAClusterBelowItAndPassesOneAbove) {
    g_purityCutoff = 0.3;
    g_purityStringency = 1.0;
    // 500 carries 25 % of its window, 700 carries 40 %.
    singlePeakClusters({{500.0, 250.0}, {500.2, 750.0}, {700.0, 400.0}, {700.2, 600.0}});
    g_numIsotopicClusters = 1;
    setCluster(1, {2}, 1);
    EXPECT_TRUE(sameMz(select(), {700.0}));
}

TEST_F(SelectionOfPrecursors, TheThresholdIsTheHighestOfAbsoluteRelativeAndRampMinimum) {
    singlePeakClusters({{400.0, 900.0}, {500.0, 1500.0}, {600.0, 10000.0}});
    struct Case {
        double absolute, percent, rampMinimum;
        std::vector<double> chosen;
    };
    const Case cases[] = {
        {1000.0, 0.0, 0.0, {600.0, 500.0}},
        {0.0, 10.0, 0.0, {600.0, 500.0}}, // 10 % of 10000
        {0.0, 20.0, 0.0, {600.0}},
        {0.0, 0.0, 1600.0, {600.0}},
        {0.0, 0.0, 0.0, {600.0, 500.0, 400.0}},
    };
    for (const Case& c : cases) {
        g_precursorThresholdAbs = c.absolute;
        g_precursorThresholdPct = c.percent;
        g_abundMin = c.rampMinimum;
        clearActiveExclusionList();
        EXPECT_TRUE(sameMz(select(), c.chosen))
            << c.absolute << " " << c.percent << " " << c.rampMinimum;
    }
}

TEST_F(SelectionOfPrecursors, ExcludedPrecursorsLeaveTheirPlaceToTheNextBest) {
    setExclusionSettings(1, 30.0f);
    singlePeakClusters(
        {{400.0, 2000.0}, {500.0, 5000.0}, {600.0, 3000.0}, {700.0, 4000.0}, {800.0, 1000.0}});
    EXPECT_TRUE(sameMz(select(), {500.0, 700.0, 600.0}));
    EXPECT_TRUE(sameMz(select(), {400.0, 800.0}));
    EXPECT_TRUE(select().empty());
}

// A cluster's first peak that its next one outgrows beyond what the most
// carbon of its mass allows is no monoisotopic peak: it leaves the cluster
// and stands alone without a charge. (The unbiased isotope model admits a
// noise peak one isotope step below a calibrant cluster at any height.)
TEST_F(SelectionOfPrecursors, ALeadTooSmallForItsNextPeakIsNoMonoisotopicPeak) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> peaks; // one cluster, ascending m/z
        int charge;
        int takenOut;
        int chargeAfter;
    };
    const Case cases[] = {
        {"noise before a calibrant cluster",
         {{497.8937, 213.0}, {498.9012, 343338.0}, {499.9040, 95000.0}, {500.9010, 30000.0}},
         1,
         1,
         1},
        {"two noise peaks before it",
         {{496.8890, 205.0}, {497.8937, 213.0}, {498.9012, 343338.0}, {499.9040, 95000.0}},
         1,
         2,
         1},
        {"a falling start", {{498.9012, 343338.0}, {499.9040, 95000.0}}, 1, 0, 1},
        {"a rise that heavy molecules have (2347 m/z, 23 % up)",
         {{2347.1867, 12179.0}, {2348.1892, 14992.0}, {2349.1910, 9800.0}},
         1,
         0,
         1},
        {"the same rise at twice the charge is a lighter half step",
         {{1173.5970, 12179.0}, {1174.0983, 14992.0}, {1174.5992, 9800.0}},
         2,
         0,
         2},
        {"noise before a lone peak leaves one peak without a charge",
         {{1585.7058, 230.0}, {1586.6999, 280000.0}},
         1,
         1,
         0},
    };
    for (const Case& c : cases) {
        setPeaks(c.peaks);
        g_numIsotopicClusters = 0;
        std::vector<int> rows(c.peaks.size());
        std::iota(rows.begin(), rows.end(), 0);
        setCluster(0, rows, c.charge);
        EXPECT_EQ(seatMonoisotopicPeaks(), c.takenOut) << c.what;
        const s_IsotopeCluster& kept = pg_IsotopeClusters[0];
        EXPECT_EQ(kept.numPeaksInCluster, static_cast<int>(c.peaks.size()) - c.takenOut) << c.what;
        EXPECT_EQ(kept.pPeakIndex[0], c.takenOut) << c.what;
        EXPECT_EQ(kept.iCharge, c.chargeAfter) << c.what;
        ASSERT_EQ(g_numIsotopicClusters, 1 + c.takenOut) << c.what;
        for (int k = 0; k < c.takenOut; ++k) {
            const s_IsotopeCluster& alone = pg_IsotopeClusters[1 + k];
            EXPECT_EQ(alone.numPeaksInCluster, 1) << c.what;
            EXPECT_EQ(alone.pPeakIndex[0], k) << c.what;
            EXPECT_EQ(alone.iCharge, 0) << c.what;
        }
    }
    EXPECT_NE(isotopeLog().find("IG: 497.8937 (height 213) is no monoisotopic peak of 498.9012 "
                                "(height 343338)\n"),
              std::string::npos);
}

// A calibrant cluster under dynamic exclusion is not chosen again under the
// m/z of a noise peak below it: the survey's peaks pass the grouping and the
// seat of the monoisotopic peaks as a survey step runs them.
TEST_F(SelectionOfPrecursors, AnExcludedClusterDoesNotComeBackUnderANoisePeakBelowIt) {
    g_precursorThresholdAbs = 1000.0;
    g_isotopeModel = IsotopeGrouper::AllElements;
    g_pctOfMaxAbund = 0.0;
    setExclusionSettings(1, 30.0f);
    pg_DDESetup->MaxNumPrecursors = 1;
    const std::vector<std::pair<double, double>> cluster = {
        {498.9012, 343338.0}, {499.9040, 95000.0}, {500.9010, 30000.0}};
    const auto survey = [&](bool withNoise) {
        std::vector<std::pair<double, double>> peaks = cluster;
        if (withNoise)
            peaks.push_back({497.8937, 213.0});
        setPeaks(peaks);
        EXPECT_EQ(DoIsotopeGrouper(), 0);
        const double first = pg_PeakLoc[pg_IsotopeClusters[0].pPeakIndex[0]].mzAccurate;
        EXPECT_EQ(std::abs(first - cluster[0].first) < 1e-6, !withNoise)
            << "the grouper's cluster starts at the noise peak";
        seatMonoisotopicPeaks();
        return select();
    };
    EXPECT_TRUE(sameMz(survey(false), {498.9012}));
    EXPECT_TRUE(survey(true).empty())
        << "excluded, and the noise peak alone is below the threshold";
}

// A healthy instrument's calibrant survey (1 ns bins, 3,500 transients) with
// a noise peak planted one isotope step below every cluster, through the
// survey's peak finder at the example's threshold and the unbiased grouping:
// the grouper starts the clusters at the noise peaks; once the monoisotopic
// peaks are seated every cluster starts on a peak the board rendered.
TEST_F(SelectionOfPrecursors, RenderedCalibrantClustersStartOnTheirOwnPeaksWithNoiseBelowThem) {
    SurveyRecipe recipe;
    recipe.binNs = 1.0;
    recipe.firstBin = 14620; // 100 to 1700 m/z
    recipe.bins = 45286;
    recipe.transients = 3500;
    recipe.ions = 0;
    RenderedSurvey survey = renderSurvey(recipe);
    g_A = 1000.0 / survey.calibration.kNsPerSqrtMz;
    g_T0 = survey.calibration.t0Ns / 1000.0;
    constexpr double kNoiseCounts = 260.0; // 7 sigma of the baseline's noise
    int planted = 0;
    for (const RenderedIon& ion : survey.ions) {
        const double t = mass2time(ion.monoMz() - IsotopeGrouper::Delta);
        const double bin = (t - survey.firstNs) / survey.binNs;
        if (bin < 3 || bin > recipe.bins - 4.0)
            continue;
        ++planted;
        for (int i = -3; i <= 3; ++i) {
            const long at = std::lround(bin) + i;
            const double x = static_cast<double>(at) - bin;
            survey.samples[static_cast<size_t>(at)] +=
                static_cast<int>(std::lround(kNoiseCounts * std::exp(-0.5 * x * x)));
        }
    }
    ASSERT_EQ(planted, 11); // the clusters from 226 to 1586 m/z
    g_isotopeModel = IsotopeGrouper::AllElements;
    g_pctOfMaxAbund = 0.0;
    const auto onARenderedPeak = [&](double mz) {
        return std::any_of(survey.truth.begin(), survey.truth.end(),
                           [&](const TruePeak& p) { return std::abs(p.mz - mz) < 20e-6 * mz; });
    };
    const auto clustersOffThePeaks = [&] {
        int off = 0;
        for (int k = 0; k < g_numIsotopicClusters; ++k) {
            const s_IsotopeCluster& c = pg_IsotopeClusters[k];
            off +=
                c.numPeaksInCluster > 1 && !onARenderedPeak(pg_PeakLoc[c.pPeakIndex[0]].mzAccurate);
        }
        return off;
    };
    g_numpeaks = DoPeakFind(static_cast<long>(survey.samples.size()), survey.samples.data(),
                            survey.firstNs, 0.0, 0.0, 200.0, 0.01, survey.binNs);
    ASSERT_GT(g_numpeaks, 0);
    calculatePeakMZ();
    ASSERT_EQ(DoIsotopeGrouper(), 0);
    EXPECT_GE(clustersOffThePeaks(), 10) << "the grouper's clusters at the planted noise";
    EXPECT_GE(seatMonoisotopicPeaks(), 10);
    EXPECT_EQ(clustersOffThePeaks(), 0);
    for (const RenderedIon& ion : survey.ions) {
        bool starts = false;
        for (int k = 0; k < g_numIsotopicClusters; ++k) {
            const s_IsotopeCluster& c = pg_IsotopeClusters[k];
            starts |= c.numPeaksInCluster > 1 && c.iCharge == 1 &&
                      std::abs(pg_PeakLoc[c.pPeakIndex[0]].mzAccurate - ion.monoMz()) <
                          2e-6 * ion.monoMz();
        }
        EXPECT_TRUE(starts || ion.monoMz() < 100.0 || ion.monoMz() > 1700.0) << ion.monoMz();
    }
}

TEST_F(SelectionOfPrecursors, MoreThanTheTablesHoldChoosesAsAnUnboundedReference) {
    // 12000 single-peak clusters whose heights repeat (ties) in a scrambled
    // order; all of them qualify.
    constexpr int kClusters = 12000;
    std::vector<std::pair<double, double>> peaks;
    for (int k = 0; k < kClusters; ++k)
        peaks.push_back({300.0 + 0.2 * k, 1000.0 + (k * 7919) % 4001});
    singlePeakClusters(peaks);
    pg_ExpSpecifier->mediumIsoWindowWidth = 0.1; // each peak alone in its window
    for (const int most : {3, 1024, 8191}) {
        pg_DDESetup->MaxNumPrecursors = most;
        clearActiveExclusionList();
        std::vector<int> order(kClusters);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return pg_PeakLoc[a].peakHeight > pg_PeakLoc[b].peakHeight;
        });
        std::vector<double> expected;
        for (int i = 0; i < most; ++i)
            expected.push_back(pg_PeakLoc[order[static_cast<size_t>(i)]].mzAccurate);
        EXPECT_EQ(select(), expected) << most;
    }
}

TEST_F(SelectionOfPrecursors, DirectedModeWithoutAMatchInvestigatesNothing) {
    g_experiment = DDE_AUTOMSMS;
    g_DirectedMSMS = 1;
    setInclusions({inclusionEntry(900.0)});
    setPeaks({{500.0, 5000.0}});
    block_[e_vScint] = kOneVolt;
    ASSERT_EQ(peakInvestigation(block_.data(), 10.0f), 0);
    EXPECT_NE(traced().find("MESSAGE: In level 1, no ions to investigate in Auto MS/MS mode.\n\n"),
              std::string::npos);
    EXPECT_EQ(g_processState, kProcessIdle);
    EXPECT_EQ(g_DDE_STATUS, DDE_CONTINUE);

    // The cluster on the list is taken, nothing else.
    setInclusions({inclusionEntry(500.0)});
    setPeaks({{500.0, 5000.0}, {800.0, 9000.0}});
    ASSERT_EQ(peakInvestigation(block_.data(), 11.0f), 0);
    EXPECT_EQ(g_processState, kProcessPlanned);
    ASSERT_EQ(pg_DDECycle->head.m_lNum_of_points, 1);
    EXPECT_EQ(pg_DDECycle->head.m_lReserved_01, DDE_AUTOMSMSCYCLE);
}

TEST_F(SelectionOfPrecursors, ASurveyWhileACycleIsPlannedSelectsNothing) {
    g_experiment = DDE_AUTOMSMS;
    block_[e_vScint] = kOneVolt;
    setPeaks({{500.0, 5000.0}});
    ASSERT_EQ(peakInvestigation(block_.data(), 10.0f), 0);
    ASSERT_EQ(g_processState, kProcessPlanned);
    pg_DDECycle->head.m_lNum_of_points = 77; // what the next selection would overwrite
    EXPECT_EQ(peakInvestigation(block_.data(), 11.0f), 0);
    EXPECT_EQ(pg_DDECycle->head.m_lNum_of_points, 77);
    EXPECT_NE(traced().find("WARNING: survey spectrum while a decision cycle is planned or at the "
                            "firmware (state 200, cycle 2); nothing selected.\n"),
              std::string::npos);
}

TEST_F(SelectionOfPrecursors, NoPrecursorsOrAnUnknownExperimentPauseTheEngine) {
    block_[e_vScint] = kOneVolt;
    setPeaks({{500.0, 5000.0}});
    g_DDE_STATUS = DDE_CONTINUE;
    g_experiment = DDE_AUTOMSMS;
    pg_DDESetup->MaxNumPrecursors = 0;
    EXPECT_EQ(peakInvestigation(block_.data(), 10.0f), 0);
    EXPECT_EQ(g_DDE_STATUS, DDE_PAUSE);
    EXPECT_EQ(g_processState, kProcessIdle);

    g_DDE_STATUS = DDE_CONTINUE;
    g_experiment = 450;
    EXPECT_EQ(peakInvestigation(block_.data(), 10.0f), 0);
    EXPECT_EQ(g_DDE_STATUS, DDE_PAUSE);
    EXPECT_NE(traced().find("ERROR: Unknown experiment type\n"), std::string::npos);

    // No peaks and the scintillator off: not a survey to select from.
    g_experiment = DDE_AUTOMSMS;
    g_numpeaks = 0;
    block_[e_vScint] = 0;
    EXPECT_EQ(peakInvestigation(block_.data(), 10.0f), -1);
}

TEST_F(SelectionOfPrecursors, TheHighLowCycleNeedsTwoInclusionEntries) {
    g_experiment = DDE_HIGHLOWCOLLISION;
    g_DDE_STATUS = DDE_CONTINUE;
    setInclusions({inclusionEntry(500.0)});
    EXPECT_EQ(peakInvestigation(block_.data(), 10.0f), 0);
    EXPECT_EQ(g_DDE_STATUS, DDE_PAUSE);
    EXPECT_EQ(g_processState, kProcessIdle);

    g_DDE_STATUS = DDE_CONTINUE;
    std::vector<s_PeakInclusion> lowHigh = {inclusionEntry(500.0), inclusionEntry(500.0)};
    lowHigh[0].collisionEnergy = 5.0;
    lowHigh[1].collisionEnergy = 40.0;
    setInclusions(lowHigh);
    EXPECT_EQ(peakInvestigation(block_.data(), 10.0f), 0);
    EXPECT_EQ(g_processState, kProcessPlanned);
    ASSERT_EQ(pg_DDECycle->head.m_lNum_of_points, 2);
    EXPECT_EQ(pg_DDECycle->head.m_lReserved_01, DDE_HIGHLOWCOLLISIONCYCLE);
    EXPECT_EQ(pg_DDECycle->points[0].m_lIsolationMode, 0);
    EXPECT_FLOAT_EQ(pg_DDECycle->points[0].m_precursor_mass, 500.0f);
    EXPECT_FLOAT_EQ(pg_DDECycle->points[0].m_collisionEnergy, 5.0f);
    EXPECT_FLOAT_EQ(pg_DDECycle->points[1].m_collisionEnergy, 40.0f);
}

TEST_F(SelectionOfPrecursors, TargetedCyclesRunOverTheInclusionListInItsTimeWindows) {
    g_experiment = DDE_TARGETEDMSMS;
    g_DDE_STATUS = DDE_CONTINUE;
    pg_params->m_lRunState = 4; // running: the windows apply
    pg_ExpSpecifier->numTransientsMSMS = 700;
    std::vector<s_PeakInclusion> targets = {inclusionEntry(500.0, 0.0, 0, 50),
                                            inclusionEntry(600.0, 0.0, 0, 200)};
    targets[0].collisionEnergy = targets[1].collisionEnergy = 20.0;
    setInclusions(targets);
    EXPECT_EQ(peakInvestigation(block_.data(), 10.0f), 0);
    ASSERT_EQ(pg_DDECycle->head.m_lNum_of_points, 1) << "500 ended at 5 s";
    EXPECT_FLOAT_EQ(pg_DDECycle->points[0].m_reserved_01, 600.0f);
    EXPECT_EQ(pg_DDECycle->points[0].m_lNumberTransients, 700);
    EXPECT_NE(traced().find("Warning: retentionTime 10.000000 > endTime 5.000000\n"),
              std::string::npos);

    g_processState = kProcessIdle;
    g_DDEControlFlag = kNoCycle;
    EXPECT_EQ(peakInvestigation(block_.data(), 30.0f), 0);
    EXPECT_NE(traced().find("MESSAGE: No ions to investigate in targeted MS/MS mode.\n\n"),
              std::string::npos);
    EXPECT_EQ(g_DDE_STATUS, DDE_CONTINUE);
}

} // namespace selectionTest
