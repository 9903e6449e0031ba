// Chromatogram tracking: EICs followed over surveys, the falling zone, the
// ppm window of the merge, expiry, and a tracker's memory over a long run.
#include <gtest/gtest.h>

#include <vector>

#include "eicTracker.h"

namespace eicTrackerTest {

// A survey's peak table of (m/z, height) in ascending m/z.
std::vector<s_PeakLoc> survey(const std::vector<std::pair<double, double>>& peaks) {
    std::vector<s_PeakLoc> rows;
    for (const auto& [mz, height] : peaks) {
        s_PeakLoc row{};
        row.mzAccurate = mz;
        row.peakHeight = height;
        rows.push_back(row);
    }
    return rows;
}

void update(EICTracker& tracker, float rt, const std::vector<s_PeakLoc>& rows) {
    tracker.updateTracker(rt, rows.data(), static_cast<int>(rows.size()));
}

TEST(EIC, KeepsSumsMaximumAndLastPoint) {
    s_PeakLoc row{};
    row.mzAccurate = 500.0;
    row.peakHeight = 100.0;
    EIC eic(mzPeak(1.0f, row, 4));
    row.mzAccurate = 500.01;
    row.peakHeight = 300.0;
    eic.addPeak(mzPeak(2.0f, row, 7));
    row.peakHeight = 150.0;
    eic.addPeak(mzPeak(3.0f, row, 2));
    EXPECT_EQ(eic.lastID(), 2);
    EXPECT_FLOAT_EQ(eic.lastRT(), 3.0f);
    EXPECT_DOUBLE_EQ(eic.maxRT(), 2.0);
    EXPECT_DOUBLE_EQ(eic.lastAbundance(), 150.0);
    EXPECT_NEAR(eic.centroidMz(), (100 * 500.0 + 450 * 500.01) / 550.0, 1e-9);
    EXPECT_NEAR(eic.errorPpm(eic.centroidMz() * (1 + 10e-6)), 10.0, 1e-6);
    EXPECT_DOUBLE_EQ(eic.fractionOfMax(), 0.5);
    EXPECT_TRUE(eic.isDecreasing(60.0));
    EXPECT_FALSE(eic.isDecreasing(50.0));
    EXPECT_EQ(eic.numConsecutiveScans(), 3u);
    eic.incMissedScan();
    EXPECT_EQ(eic.numConsecutiveScans(), 0u);
    EXPECT_EQ(eic.totalMissedScans(), 1u);
    eic.invalidateLastID();
    EXPECT_EQ(eic.lastID(), -1);
    eic.resetEIC();
    EXPECT_EQ(eic.totalMissedScans(), 0u);
    EXPECT_EQ(eic.numConsecutiveScans(), 0u);
    EXPECT_DOUBLE_EQ(eic.lastAbundance(), 0.0);
    EXPECT_DOUBLE_EQ(eic.errorPpm(500.0), 0.0) << "no centroid, no error";
}

TEST(EICTracker, APeakSeenForTheFirstTimeIsNotHandedOn) {
    for (float percent : {50.0f, 100.0f}) {
        EICTracker tracker(0.0f, percent);
        update(tracker, 1.0f, survey({{500.0, 1000.0}}));
        EXPECT_TRUE(tracker.getPeakList(FALLING).empty()) << percent;
        EXPECT_EQ(tracker.getPeakList(UNFILTERED).size(), 1u);
    }
}

TEST(EICTracker, AFallingPeakIsHandedOnOnceBelowThePercentageOfItsMaximum) {
    EICTracker tracker(0.0f, 50.0f);
    const double heights[] = {100, 400, 900, 600, 400};
    for (int scan = 0; scan < 5; ++scan) {
        update(tracker, static_cast<float>(scan), survey({{300.0, 50.0}, {500.0, heights[scan]}}));
        const std::vector<IsotopeGrouper::Peak> falling = tracker.getPeakList(FALLING);
        if (scan < 4) {
            EXPECT_TRUE(falling.empty()) << "scan " << scan;
            continue;
        }
        ASSERT_EQ(falling.size(), 1u);
        EXPECT_DOUBLE_EQ(falling[0].MZ, 500.0);
        EXPECT_DOUBLE_EQ(falling[0].Height, 400.0);
        EXPECT_EQ(falling[0].ID, 1) << "its row in this survey's table";
    }
    EXPECT_EQ(tracker.EICCount(), 2u);
}

TEST(EICTracker, ThePpmWindowDecidesBetweenExtendingAndANewChromatogram) {
    EICTracker tracker(0.0f, 50.0f);
    update(tracker, 0.0f, survey({{500.0, 100.0}, {800.0, 100.0}}));
    update(tracker, 1.0f, survey({{500.0 * (1 + 15e-6), 100.0}, {800.0, 100.0}}));
    EXPECT_EQ(tracker.EICCount(), 2u) << "15 ppm extends";

    // 25 ppm above its centroid: a new EIC after the old one, which missed
    // this scan.
    const double centroid = (500.0 + 500.0 * (1 + 15e-6)) / 2.0;
    update(tracker, 2.0f, survey({{centroid * (1 + 25e-6), 100.0}, {800.0, 100.0}}));
    ASSERT_EQ(tracker.EICCount(), 3u);
    const std::vector<IsotopeGrouper::Peak> seen = tracker.getPeakList(UNFILTERED);
    ASSERT_EQ(seen.size(), 2u) << "the passed-over EIC is not of this scan";
    EXPECT_DOUBLE_EQ(seen[0].MZ, centroid * (1 + 25e-6));
    EXPECT_DOUBLE_EQ(seen[1].MZ, 800.0);

    // 25 ppm below every EIC: a new one in front, in ascending m/z.
    update(tracker, 3.0f, survey({{499.98, 100.0}, {800.0, 100.0}}));
    ASSERT_EQ(tracker.EICCount(), 4u);
    const std::vector<IsotopeGrouper::Peak> all = tracker.getPeakList(UNFILTERED);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_DOUBLE_EQ(all[0].MZ, 499.98);
    EXPECT_EQ(all[0].ID, 0);
    EXPECT_EQ(all[1].ID, 1);
}

TEST(EICTracker, AChromatogramNotSeenInThisScanIsNotHandedOnEvenWhenFalling) {
    EICTracker tracker(0.0f, 50.0f);
    update(tracker, 0.0f, survey({{500.0, 1000.0}, {900.0, 10.0}}));
    update(tracker, 1.0f, survey({{500.0, 100.0}, {900.0, 10.0}}));
    ASSERT_EQ(tracker.getPeakList(FALLING).size(), 1u);
    update(tracker, 2.0f, survey({{900.0, 10.0}})); // 500 passed over, still at 10 %
    EXPECT_TRUE(tracker.getPeakList(FALLING).empty());
}

TEST(EICTracker, ChromatogramsExpireAfterTheExpiryTimeUnlessItIsZero) {
    EICTracker expiring(60.0f, 50.0f);
    EICTracker keeping(0.0f, 50.0f);
    for (EICTracker* t : {&expiring, &keeping}) {
        update(*t, 0.0f, survey({{300.0, 10.0}, {500.0, 10.0}}));
        update(*t, 50.0f, survey({{500.0, 10.0}}));
        update(*t, 100.0f, survey({{500.0, 10.0}}));
    }
    EXPECT_EQ(expiring.EICCount(), 1u);
    EXPECT_EQ(expiring.expiredEICCount(), 1u);
    EXPECT_EQ(keeping.EICCount(), 2u);
    EXPECT_EQ(keeping.expiredEICCount(), 0u);
    update(expiring, 101.0f, survey({{500.0, 10.0}}));
    EXPECT_EQ(expiring.expiredEICCount(), 0u) << "counts the last update only";
    expiring.resetTracker();
    EXPECT_EQ(expiring.EICCount(), 0u);
}

TEST(EICTracker, MemoryStaysFlatOverTenThousandSurveysOfTheSamePeaks) {
    EICTracker tracker(0.0f, 50.0f);
    std::vector<std::pair<double, double>> peaks;
    for (int i = 0; i < 200; ++i)
        peaks.push_back({200.0 + 7.0 * i, 1000.0 + i});
    const std::vector<s_PeakLoc> rows = survey(peaks);
    update(tracker, 0.0f, rows);
    update(tracker, 1.0f, rows);
    const size_t held = tracker.bytesHeld();
    for (int scan = 2; scan < 10'000; ++scan)
        update(tracker, static_cast<float>(scan), rows);
    EXPECT_EQ(tracker.EICCount(), 200u);
    EXPECT_EQ(tracker.bytesHeld(), held);
}

TEST(EICTracker, DestroyingNoTrackerDoesNothing) {
    std::unique_ptr<EICTracker> none;
    destroyEICTracker(none);
    EXPECT_EQ(none, nullptr);
    auto some = std::make_unique<EICTracker>(0.0f, 50.0f);
    destroyEICTracker(some);
    EXPECT_EQ(some, nullptr);
}

} // namespace eicTrackerTest
