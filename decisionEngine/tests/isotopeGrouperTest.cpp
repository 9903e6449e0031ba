// The isotope grouper: its pattern checks with their worked values, the
// cluster search on small peak lists, the evening-out of follower charges,
// the two-pass form, and the grouping of rendered survey spectra against the
// ions the spectrum model drew.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "decision/ddeState.h"
#include "decision/doPeakFind.h"
#include "decision/massTime.h"
#include "isotopes/isotopeGrouper.h"
#include "renderedSurvey.h"

namespace isotopeGrouperTest {

using IG = IsotopeGrouper;
using Peak = IG::Peak;

// The engine's settings: location error 3 x (0.0025 + 7e-6 x m/z), charges 1 to 15.
constexpr double kC0 = 0.0025;
constexpr double kC1 = 7e-6;

std::vector<Peak> peaksOf(const std::vector<std::pair<double, double>>& mzHeight) {
    std::vector<Peak> peaks;
    for (const auto& [mz, height] : mzHeight)
        peaks.push_back({mz, height, static_cast<int>(peaks.size()), 0});
    return peaks;
}

IG::ClusterQueue grouped(std::vector<Peak>& peaks, IG::IsotopeCharacteristics model) {
    IG grouper(peaks, kC0, kC1, model, 1, 15, false);
    IG::ClusterQueue clusters;
    grouper.GetIsotopeClusters(clusters);
    return clusters;
}

IG::IsotopeCluster clusterOf(std::vector<Peak>& peaks, int z) {
    IG::IsotopeCluster c(&peaks[0], z);
    for (size_t k = 1; k < peaks.size(); ++k)
        c.Add(&peaks[k]);
    return c;
}

// The clusters of more than one peak, as (charge, first ID, peak count).
struct Found {
    int z, first, count;
    bool operator==(const Found&) const = default;
};
std::vector<Found> multiPeak(const IG::ClusterQueue& clusters) {
    std::vector<Found> found;
    for (const IG::IsotopeCluster& c : clusters)
        if (c.PeakCount() > 1)
            found.push_back({c.Z, c.FirstPeak()->ID, c.PeakCount()});
    return found;
}

TEST(IsotopeGrouperPatterns, WorkedValuesOfTheModels) {
    EXPECT_NEAR(IG::PeakRatio(40, 0, 0.0108f), 0.432f, 1e-6);
    EXPECT_NEAR(IG::PeakRatio(40, 1, 0.0108f), 0.2106f, 1e-6);
    EXPECT_TRUE(IG::PeakNotTooHigh(100.0f, 40.0f, 0.3996f));       // (40 - 21) / 100 = 0.19
    EXPECT_FALSE(IG::PeakNotTooLow(100.0f, 10.0f, 0.216f, 30.0f)); // (10 + 10) / 100 = 0.2

    struct Carbon {
        IG::IsotopeCharacteristics model;
        float mass, span;
        int min, max;
    };
    const Carbon carbons[] = {
        {IG::Averagine, 1000.0f, 3.0f, 40, 75},    {IG::CommonCompound, 500.0f, 3.0f, 2, 37},
        {IG::CommonCompound, 1000.0f, 0.5f, 8, 0}, // a span below one step: no carbon
        {IG::CommonCompound, 250.0f, 3.0f, 1, 18}, {IG::Glycan, 1000.0f, 3.0f, 33, 43},
    };
    for (const Carbon& c : carbons) {
        int lo = -1;
        int hi = -1;
        IG::EstimateCarbonContent(c.mass, c.span, c.model, lo, hi);
        EXPECT_EQ(lo, c.min) << c.mass;
        EXPECT_EQ(hi, c.max) << c.mass;
    }
    EXPECT_EQ(IG::EstimateMaxBromineCount(1000.0f, 5.0f), 2); // the span: 5 / 1.9979
    EXPECT_EQ(IG::EstimateMaxBromineCount(100.0f, 10.0f), 1); // the mass: 90 / 78.9

    struct Allowance {
        IG::IsotopeCharacteristics model;
        double mass;
        int allowed;
    };
    const Allowance allowances[] = {{IG::Averagine, 2500, 0},  {IG::Averagine, 12000, 2},
                                    {IG::Averagine, 22000, 6}, {IG::Averagine, 18000, 4},
                                    {IG::Glycan, 3500, 1},     {IG::Glycan, 3499, 0}};
    for (const Allowance& a : allowances)
        EXPECT_EQ(IG::GetMaxMissingLeadingPeakAllowrance(a.model, a.mass), a.allowed) << a.mass;
    EXPECT_EQ(IG::A2DominatingMass(IG::Averagine), 2000.0f);
    EXPECT_EQ(IG::A2DominatingMass(IG::Glycan), 2250.0f);

    // The mass-defect window of Averagine at 1000 is 0.15 to 0.81.
    EXPECT_TRUE(IG::ModelAllowsMass(IG::Averagine, 1000.5));
    EXPECT_TRUE(IG::ModelAllowsMass(IG::Averagine, 1000.16));
    EXPECT_FALSE(IG::ModelAllowsMass(IG::Averagine, 1000.14));
    EXPECT_FALSE(IG::ModelAllowsMass(IG::Averagine, 1000.9));
    EXPECT_TRUE(IG::ModelAllowsMass(IG::Averagine, 2400.9)) << "past 2307.69 every mass";
    EXPECT_FALSE(IG::ModelAllowsMass(IG::Glycan, 1000.9));
    EXPECT_TRUE(IG::ModelAllowsMass(IG::Glycan, 4000.9)) << "past 4000 every mass";
    EXPECT_TRUE(IG::ModelAllowsMass(IG::CommonCompound, 1000.9)) << "no composition model";

    std::vector<Peak> none;
    const IG grouper(none, kC0, kC1, IG::Averagine, 1, 15, false);
    EXPECT_NEAR(grouper.LocationError(500.0), 0.0180f, 1e-6);
    EXPECT_NEAR(grouper.LocationError(1000.0), 0.0285f, 1e-6);
    EXPECT_NEAR(grouper.LocationError(2000.0), 0.0495f, 1e-6);
    EXPECT_EQ(IG::MaxChargeCountFromMaxMass(800.0), 25);
    EXPECT_EQ(IG::MaxChargeCountFromMaxMass(2500.0), 8);
    IG::PeakList low{nullptr};
    Peak at200{200.0, 1.0, 0, 0};
    low.front() = &at200;
    EXPECT_EQ(grouper.DetermineMaxZ(0.0f, low), 4) << "below m/z 250 at most 4";
}

TEST(IsotopeGrouperPatterns, SpacingChecksOfACandidate) {
    std::vector<Peak> two = peaksOf({{500.0, 100.0}, {501.0029, 40.0}});
    const IG::IsotopeCluster c = clusterOf(two, 1);
    const float error = 0.018f;
    struct Case {
        double mz;
        IG::PeakInClusterStatus status;
    };
    const Case cases[] = {
        {501.0029, IG::TooClose},        // at the last peak
        {502.0058 + 0.03, IG::TooFar},   // 0.03 above the step
        {502.0058 - 0.03, IG::TooClose}, // 0.03 below it
        {502.0058 + 0.01, IG::Yes},
    };
    for (const Case& k : cases) {
        const Peak candidate{k.mz, 20.0, 2, 0};
        EXPECT_EQ(IG::SpacingCheck(c, candidate, false, error), k.status) << k.mz;
    }
    // The average spacing over the whole cluster, with twice the tolerance.
    EXPECT_EQ(IG::AccumulativeSpacingCheck(c, Peak{502.0058 + 0.08, 1.0, 2, 0}, 2 * error),
              IG::TooFar);
    EXPECT_EQ(IG::AccumulativeSpacingCheck(c, Peak{502.0058 + 0.03, 1.0, 2, 0}, 2 * error),
              IG::Yes);

    // A two-peak common-compound cluster of heights 100 and 30 with a
    // candidate of 40 is measured from its first peak by the A+2 step 1.997.
    std::vector<Peak> halogen = peaksOf({{500.0, 100.0}, {501.0179, 30.0}});
    const IG::IsotopeCluster h = clusterOf(halogen, 1);
    const Peak strong{501.997, 40.0, 2, 0};
    const Peak weak{501.997, 20.0, 2, 0};
    EXPECT_TRUE(IG::A2PeakHasHalogen(strong, h, IG::CommonCompound));
    EXPECT_FALSE(IG::A2PeakHasHalogen(weak, h, IG::CommonCompound));
    EXPECT_FALSE(IG::A2PeakHasHalogen(strong, h, IG::Averagine));
    int missing = 0;
    EXPECT_EQ(
        IG::PeakBelongsToCluster(h, strong, IG::CommonCompound, error, 37, 2, 1, 30.0f, missing),
        IG::Yes);
    EXPECT_EQ(
        IG::PeakBelongsToCluster(h, weak, IG::CommonCompound, error, 37, 2, 1, 30.0f, missing),
        IG::TooClose)
        << "without the halogen the step from the last peak is too short";
}

TEST(IsotopeGrouperPatterns, HeightChecksByModel) {
    // A candidate far below every carbon prediction: too low for the
    // composition models, accepted by AllElements.
    std::vector<Peak> two = peaksOf({{1000.0, 100.0}, {1001.0029, 60.0}});
    const IG::IsotopeCluster c = clusterOf(two, 1);
    EXPECT_EQ(IG::PatternCheck(c, 1, IG::Averagine, 1.0f, 75, 40, 0, 0, 3.0f), IG::TooLow);
    EXPECT_EQ(IG::PatternCheck(c, 1, IG::AllElements, 1.0f, 75, 40, 0, 0, 3.0f), IG::OK);
    EXPECT_EQ(IG::PatternCheck(c, 1, IG::Averagine, 30.0f, 75, 40, 0, 0, 3.0f), IG::OK);
    // A candidate far above the carbon ceiling is too high.
    EXPECT_EQ(IG::PatternCheck(c, 1, IG::Averagine, 500.0f, 75, 40, 0, 0, 3.0f), IG::TooHight);

    // A large molecule may lack leading peaks: the missing count that
    // explains a weak follower.
    std::vector<Peak> big = peaksOf({{12000.0, 100.0}});
    const IG::IsotopeCluster start = clusterOf(big, 1);
    int lo = 0;
    int hi = 0;
    IG::EstimateCarbonContent(12000.0f, 3.0f, IG::Averagine, lo, hi);
    const Peak weak{12001.0029, 70.0, 1, 0};
    const IG::HeightCheckResult check =
        IG::PatternCheck(start, 1, IG::Averagine, 70.0f, hi, lo, 0, 0, 300.0f);
    ASSERT_EQ(check, IG::TooLow);
    const int n =
        IG::EstimateMissLeadingPeakCount(start, weak, lo, hi, check, 300.0f, IG::Averagine);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, IG::GetMaxMissingLeadingPeakAllowrance(IG::Averagine, 12000.0));
}

TEST(IsotopeGrouperSearch, SmallPeakListsGiveTheirClusters) {
    const double kStep10 = IG::Delta / 10.0;
    struct Case {
        const char* name;
        IG::IsotopeCharacteristics model;
        std::vector<std::pair<double, double>> peaks;
        std::vector<Found> clusters; // of more than one peak
    };
    const Case cases[] = {
        {"a single peak", IG::Averagine, {{500.0, 100.0}}, {}},
        {"charge 1",
         IG::Averagine,
         {{500.0, 100.0}, {501.003, 40.0}, {502.006, 10.0}},
         {{1, 0, 3}}},
        {"charge 2",
         IG::Averagine,
         {{500.0, 100.0}, {500.5015, 40.0}, {501.003, 10.0}},
         {{2, 0, 3}}},
        {"two peaks of charge 4 are kept",
         IG::CommonCompound,
         {{600.0, 100.0}, {600.250725, 60.0}},
         {{4, 0, 2}}},
        {"two peaks of charge 5 never",
         IG::CommonCompound,
         {{600.0, 100.0}, {600.20058, 60.0}},
         {}},
        {"two peaks of charge 2 at 2800",
         IG::CommonCompound,
         {{1400.0, 100.0}, {1400.50145, 90.0}},
         {{2, 0, 2}}},
        {"two peaks of charge 2 at 3200",
         IG::CommonCompound,
         {{1600.0, 100.0}, {1600.50145, 90.0}},
         {}},
        {"charge 5 at m/z 300",
         IG::CommonCompound,
         {{300.0, 100.0}, {300.20058, 60.0}, {300.40116, 25.0}},
         {{5, 0, 3}}},
        {"no charge 5 below m/z 250",
         IG::CommonCompound,
         {{200.0, 100.0}, {200.20058, 60.0}, {200.40116, 25.0}},
         {}},
        // Charge 10 at m/z 700: a start taller than its first candidate
        // gives no cluster (nor does any lower charge here).
        {"above 5000 a rising start",
         IG::CommonCompound,
         {{700.0, 80.0},
          {700.0 + kStep10, 100.0},
          {700.0 + 2 * kStep10, 70.0},
          {700.0 + 3 * kStep10, 40.0}},
         {{10, 0, 4}}},
        {"above 5000 a falling start",
         IG::CommonCompound,
         {{700.0, 100.0},
          {700.0 + kStep10, 80.0},
          {700.0 + 2 * kStep10, 50.0},
          {700.0 + 3 * kStep10, 25.0}},
         {}},
        {"two compounds",
         IG::Averagine,
         {{500.0, 100.0},
          {501.003, 40.0},
          {502.006, 10.0},
          {650.0, 80.0},
          {650.5015, 60.0},
          {651.003, 25.0}},
         {{1, 0, 3}, {2, 3, 3}}},
    };
    for (const Case& k : cases) {
        std::vector<Peak> peaks = peaksOf(k.peaks);
        const IG::ClusterQueue clusters = grouped(peaks, k.model);
        EXPECT_EQ(multiPeak(clusters), k.clusters) << k.name;
        size_t held = 0;
        for (const IG::IsotopeCluster& c : clusters) {
            held += static_cast<size_t>(c.PeakCount());
            if (c.PeakCount() == 1) {
                EXPECT_EQ(c.Z, 0) << k.name << ": single peaks carry no charge";
            }
            for (int i = 0; i < c.PeakCount(); ++i)
                EXPECT_EQ(c.GetPeak(i)->Z, c.Z) << k.name;
        }
        EXPECT_EQ(held, peaks.size()) << k.name << ": every peak comes back once";
    }
}

TEST(IsotopeGrouperSearch, PeaksWithoutAPositiveMzAreLeftOut) {
    std::vector<Peak> peaks =
        peaksOf({{0.0, 500.0}, {-3.0, 500.0}, {500.0, 100.0}, {501.003, 40.0}, {502.006, 10.0}});
    const IG::ClusterQueue clusters = grouped(peaks, IG::Averagine);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters.front().FirstPeak()->ID, 2);
}

TEST(IsotopeGrouperSearch, TheChargeOfALongClusterComesFromItsAverageSpacing) {
    std::vector<Peak> peaks =
        peaksOf({{900.0, 100.0}, {900.334, 90.0}, {900.668, 60.0}, {901.002, 30.0}});
    IG::IsotopeCluster c = clusterOf(peaks, 2);
    c.RecalculateChargeCount();
    EXPECT_EQ(c.Z, 3);
    IG::IsotopeCluster pair(&peaks[0], 2);
    pair.Add(&peaks[1]);
    pair.RecalculateChargeCount();
    EXPECT_EQ(pair.Z, 2) << "two peaks keep the charge they were found for";
}

// Ten peaks, each followed by the next: follower charges and the spacing
// that gives each entry its charge estimate Delta / spacing.
struct FollowerRun {
    std::vector<Peak> peaks;
    std::vector<Peak*> pointers;
    std::vector<IG::FirstFollower> followers;
    FollowerRun(const std::vector<int>& charges, const std::vector<double>& estimates) {
        double mz = 1000.0;
        for (size_t i = 0; i < charges.size(); ++i) {
            peaks.push_back({mz, 100.0, static_cast<int>(i), 0});
            mz += IG::Delta / estimates[i];
        }
        for (Peak& p : peaks)
            pointers.push_back(&p);
        for (size_t i = 0; i < charges.size(); ++i)
            followers.push_back(
                {static_cast<int16_t>(i + 1), static_cast<uint8_t>(charges[i]), true});
    }
    std::vector<int> regulated() {
        IG::RegulateClusterZ(IG::MinZForRegulation, followers, pointers);
        std::vector<int> z;
        for (const IG::FirstFollower& f : followers)
            z.push_back(f.ChargeCount);
        return z;
    }
};

TEST(IsotopeGrouperSearch, FollowerChargesAreEvenedOutOnlyInLongHighlyChargedRuns) {
    struct Case {
        const char* name;
        std::vector<int> charges;
        std::vector<double> estimates;
        std::vector<int> expected;
    };
    const std::vector<double> near15 = {13, 14.6, 14.6, 15, 15, 15, 15, 15, 0.5, 0.5};
    const Case cases[] = {
        // 13 then seven of 15: target 14; only estimates within 0.68 of it move.
        {"13 and seven 15s",
         {13, 15, 15, 15, 15, 15, 15, 15, 1, 1},
         near15,
         {13, 14, 14, 15, 15, 15, 15, 15, 1, 1}},
        // 14 then seven of 15: one of eight at the low end, the target is 15.
        {"14 and seven 15s",
         {14, 15, 15, 15, 15, 15, 15, 15, 1, 1},
         {14.4, 15, 15, 15, 15, 15, 15, 15, 0.5, 0.5},
         {15, 15, 15, 15, 15, 15, 15, 15, 1, 1}},
        {"13 and six 15s",
         {13, 15, 15, 15, 15, 15, 15, 1, 1, 1},
         near15,
         {13, 15, 15, 15, 15, 15, 15, 1, 1, 1}},
        {"all 15",
         {15, 15, 15, 15, 15, 15, 15, 15, 15, 1},
         near15,
         {15, 15, 15, 15, 15, 15, 15, 15, 15, 1}},
        // A run still open at the second-to-last entry is not evened out.
        {"open at the end",
         {1, 13, 15, 15, 15, 15, 15, 15, 15, 15},
         {0.5, 13, 14.6, 14.6, 15, 15, 15, 15, 15, 15},
         {1, 13, 15, 15, 15, 15, 15, 15, 15, 15}},
    };
    for (const Case& c : cases) {
        FollowerRun run(c.charges, c.estimates);
        EXPECT_EQ(run.regulated(), c.expected) << c.name;
    }
}

TEST(IsotopeGrouperSearch, TheTurboFlagIsRefused) {
    std::vector<Peak> peaks = peaksOf({{500.0, 1.0}});
    EXPECT_THROW(IG(peaks, kC0, kC1, IG::Averagine, 1, 15, true), std::invalid_argument);
}

// A charge-1 and a charge-3 compound with a lone peak between them.
std::vector<Peak> twoChargesAndALonePeak() {
    return peaksOf({{500.0, 100.0},
                    {501.003, 40.0},
                    {502.006, 10.0},
                    {600.0, 30.0},
                    {500.0 + 250.0, 100.0},
                    {750.3343, 90.0},
                    {750.6686, 50.0},
                    {751.0029, 20.0}});
}

TEST(IsotopeGrouperSearch, TheTwoPassFormSearchesHighChargesFirst) {
    std::vector<Peak> peaks = twoChargesAndALonePeak();
    IG onePass(peaks, kC0, kC1, IG::Averagine, 1, 15, false);
    IG::ClusterQueue one;
    onePass.GetIsotopeClusters(one);
    const std::vector<Found> inMzOrder = {{1, 0, 3}, {3, 4, 4}};
    EXPECT_EQ(multiPeak(one), inMzOrder);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[1].FirstPeak()->ID, 3) << "the lone peak in m/z order";

    IG twoPass(peaks, kC0, kC1, IG::Averagine, 1, 15, false);
    IG::ClusterQueue two;
    twoPass.GetIsotopeClustersTwoPass(two);
    const std::vector<Found> highFirst = {{3, 4, 4}, {1, 0, 3}};
    EXPECT_EQ(multiPeak(two), highFirst);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[2].FirstPeak()->ID, 3) << "the second pass's single peak last";

    IG monoisotopic(peaks, kC0, kC1, IG::Averagine, 1, 15, false);
    std::vector<Peak*> firsts = {&peaks[7]};
    monoisotopic.GetMonoisotopicPeaks(firsts);
    ASSERT_EQ(firsts.size(), 3u);
    EXPECT_EQ(firsts[0]->ID, 0);
    EXPECT_EQ(firsts[1]->ID, 3);
    EXPECT_EQ(firsts[2]->ID, 4);
}

// Rendered surveys: every isolated peptide-like ion of charge 1 to 4 below
// 3,000 Da with its monoisotopic peak above S/N 20 comes out of the peak
// finder and the grouper as a cluster of its charge, monoisotopic peak first.
TEST(IsotopeGrouperSearch, RenderedPeptideClustersGetTheirChargeAndMonoisotopicPeak) {
    resetDecisionState();
    allocateDecisionTables();
    int checked = 0;
    for (uint64_t seed : {21u, 22u, 23u}) {
        SurveyRecipe recipe;
        recipe.seed = seed;
        recipe.binNs = 0.5;
        recipe.ions = 80;
        const RenderedSurvey s = renderSurvey(recipe);
        g_A = 1000.0 / s.calibration.kNsPerSqrtMz;
        g_T0 = s.calibration.t0Ns / 1000.0;
        const int n = DoPeakFind(static_cast<long>(s.samples.size()), s.samples.data(), s.firstNs,
                                 0.0, 0.0, 5.0 * s.noiseCounts, 0.001, s.binNs);
        ASSERT_GT(n, 0);
        std::vector<Peak> peaks;
        for (int k = 0; k < n; ++k)
            peaks.push_back({time2mass(pg_PeakLoc[k].peakCenter), pg_PeakLoc[k].peakHeight, k, 0});
        const IG::ClusterQueue clusters = grouped(peaks, IG::Averagine);

        for (const RenderedIon& ion : s.ions) {
            if (ion.calibrant || ion.monoSnr < 20.0 || ion.charge * ion.monoMz() >= 3000.0)
                continue;
            // Isolated: no peak of another ion within 1.5 m/z of its envelope.
            bool isolated = true;
            for (const RenderedIon& other : s.ions) {
                if (&other == &ion)
                    continue;
                for (double mz : other.mz)
                    isolated &= mz < ion.mz.front() - 1.5 || mz > ion.mz.back() + 1.5;
            }
            if (!isolated)
                continue;
            ++checked;
            const IG::IsotopeCluster* match = nullptr;
            for (const IG::IsotopeCluster& c : clusters)
                if (std::fabs(c.FirstPeak()->MZ - ion.monoMz()) / ion.monoMz() < 20e-6)
                    match = &c;
            ASSERT_NE(match, nullptr) << "seed " << seed << ": no cluster starts at m/z "
                                      << ion.monoMz() << " (charge " << ion.charge << ")";
            EXPECT_EQ(match->Z, ion.charge) << "m/z " << ion.monoMz();
            EXPECT_GE(match->PeakCount(), 2) << "m/z " << ion.monoMz();
        }
    }
    EXPECT_GE(checked, 30) << "isolated ions checked";
    freeDecisionTables();
}

} // namespace isotopeGrouperTest
