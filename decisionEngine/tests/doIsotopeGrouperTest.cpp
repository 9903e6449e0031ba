// Isotope grouping of a survey's peak table: peaks before time zero, the
// culling step, long clusters, the per-charge summary of the isotope log,
// chromatogram mode, rows outside the peak table and charges above 15.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decision/ddeState.h"
#include "decision/massTime.h"
#include "isotopes/doIsotopeGrouper.h"
#include "isotopes/eicTracker.h"
#include "runtime/deTrace.h"
#include "selectionFixture.h"

namespace doIsotopeGrouperTest {

using Peak = IsotopeGrouper::Peak;

// A charge-1 cluster of three peaks and a charge-2 cluster of three.
const std::vector<std::pair<double, double>> kTwoClusters = {{500.0, 100.0},   {501.003, 40.0},
                                                             {502.006, 10.0},  {650.0, 80.0},
                                                             {650.5015, 60.0}, {651.003, 25.0}};

class GroupingTest : public SelectionTest {
  protected:
    void TearDown() override {
        destroyEICTracker(pg_EICTracker);
        SelectionTest::TearDown();
    }
};

TEST_F(GroupingTest, ThePeakTableBecomesTheClusterTable) {
    setPeaks(kTwoClusters);
    ASSERT_EQ(DoIsotopeGrouper(), 0);
    ASSERT_EQ(g_numIsotopicClusters, 2);
    EXPECT_EQ(pg_IsotopeClusters[0].iCharge, 1);
    EXPECT_EQ(pg_IsotopeClusters[0].numPeaksInCluster, 3);
    EXPECT_EQ(pg_IsotopeClusters[0].pPeakIndex[0], 0);
    EXPECT_EQ(pg_IsotopeClusters[1].iCharge, 2);
    EXPECT_EQ(pg_IsotopeClusters[1].pPeakIndex[0], 3);
    const std::string log = isotopeLog();
    EXPECT_NE(log.find("IG: 6 peak(s) of 6 are past apex.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("IG: 6 peaks => 2 clusters ("), std::string::npos) << log;
    EXPECT_NE(log.find(" ms),0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(88, '=') + "\n"), std::string::npos);
}

TEST_F(GroupingTest, PeaksBeforeTimeZeroTakePartInNoCluster) {
    setPeaks(kTwoClusters);
    // Two peaks before the calibration's time zero (120 ns) lead the table.
    for (int k = g_numpeaks - 1; k >= 0; --k)
        pg_PeakLoc[k + 2] = pg_PeakLoc[k];
    g_numpeaks += 2;
    pg_PeakLoc[0].peakCenter = 50.0;
    pg_PeakLoc[1].peakCenter = 100.0;
    pg_PeakLoc[0].peakHeight = pg_PeakLoc[1].peakHeight = 1000.0;
    pg_PeakLoc[0].mzApprox = pg_PeakLoc[1].mzApprox = time2mass(50.0); // the square: positive
    ASSERT_EQ(DoIsotopeGrouper(), 0);
    ASSERT_EQ(g_numIsotopicClusters, 2);
    for (int c = 0; c < g_numIsotopicClusters; ++c)
        for (int i = 0; i < pg_IsotopeClusters[c].numPeaksInCluster; ++i)
            EXPECT_GE(pg_IsotopeClusters[c].pPeakIndex[i], 2);
}

TEST_F(GroupingTest, ASummaryCountsTheClustersPerCharge) {
    // Three clusters of charge 2 and one single peak (charge 0).
    setPeaks({{400.0, 100.0},
              {400.5015, 80.0},
              {401.003, 30.0},
              {600.0, 100.0},
              {600.5015, 90.0},
              {601.003, 40.0},
              {800.0, 100.0},
              {800.5015, 90.0},
              {801.003, 50.0},
              {950.0, 70.0}});
    ASSERT_EQ(DoIsotopeGrouper(), 0);
    EXPECT_EQ(g_numIsotopicClusters, 4);
    EXPECT_NE(isotopeLog().find(" ms),1,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0\n"), std::string::npos)
        << isotopeLog();
}

TEST_F(GroupingTest, AClusterOfThreeHundredPeaksKeepsItsFirst256AndItsCharge) {
    g_isotopeModel = IsotopeGrouper::AllElements; // no composition model caps the run
    std::vector<std::pair<double, double>> run;
    for (int k = 0; k < 300; ++k)
        run.push_back({400.0 + IsotopeGrouper::Delta * k, 100.0});
    setPeaks(run);
    ASSERT_EQ(DoIsotopeGrouper(), 0);
    ASSERT_EQ(g_numIsotopicClusters, 1);
    EXPECT_EQ(pg_IsotopeClusters[0].numPeaksInCluster, 256);
    EXPECT_EQ(pg_IsotopeClusters[0].iCharge, 1);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(pg_IsotopeClusters[0].pPeakIndex[i], i);
}

TEST_F(GroupingTest, CullingRemovesPeaksNearAMuchTallerOne) {
    struct Case {
        const char* name;
        double window, factor;
        std::vector<Peak> peaks;
        std::vector<int> kept; // IDs
    };
    const Case cases[] = {
        {"no window", 0.0, 2.0, {{500.0, 100.0, 0, 0}, {500.1, 40.0, 1, 0}}, {0, 1}},
        {"factor 1: equal peaks remove each other",
         0.5,
         1.0,
         {{500.0, 100.0, 0, 0}, {500.1, 100.0, 1, 0}},
         {}},
        {"factor 2",
         0.5,
         2.0,
         {{500.0, 100.0, 0, 0}, {500.1, 40.0, 1, 0}, {500.2, 60.0, 2, 0}},
         {0, 2}},
        {"a removed peak between does not reach further",
         0.5,
         2.0,
         {{500.0, 100.0, 0, 0}, {500.3, 40.0, 1, 0}, {500.6, 40.0, 2, 0}},
         {0, 2}},
    };
    for (const Case& c : cases) {
        std::vector<Peak> peaks = c.peaks;
        cullPeaks(peaks, c.window, c.factor);
        std::vector<int> ids;
        for (const Peak& p : peaks)
            ids.push_back(p.ID);
        EXPECT_EQ(ids, c.kept) << c.name;
    }

    // From the setup's extra parameters: only with both above 0.
    setPeaks({{500.0, 1000.0}, {500.1, 10.0}});
    pg_DE_ExtraParms->dReserved[5] = 0.5;
    pg_DE_ExtraParms->dReserved[7] = 0.0;
    DoIsotopeGrouper();
    EXPECT_EQ(g_numIsotopicClusters, 2);
    pg_DE_ExtraParms->dReserved[7] = 10.0;
    DoIsotopeGrouper();
    EXPECT_EQ(g_numIsotopicClusters, 1);
}

TEST_F(GroupingTest, InChromatogramModeOnlyFallingChromatogramsAreGrouped) {
    g_pctOfMaxAbund = 50.0;
    g_expirationTimeSec = 0.0;
    setPeaks(kTwoClusters);
    ASSERT_EQ(DoIsotopeGrouper(), 0);
    EXPECT_EQ(g_numIsotopicClusters, 0) << "peaks seen for the first time are not falling";
    EXPECT_NE(isotopeLog().find("IG: No isotopic clusters found\n"), std::string::npos);
    EXPECT_NE(isotopeLog().find("IG: 6 EIC's are being tracked.\n"), std::string::npos);

    // The next survey: the charge-2 compound has fallen to 40 % of its top.
    std::vector<std::pair<double, double>> next = kTwoClusters;
    for (size_t k = 3; k < next.size(); ++k)
        next[k].second *= 0.4;
    setPeaks(next);
    ASSERT_EQ(DoIsotopeGrouper(), 0);
    ASSERT_EQ(g_numIsotopicClusters, 1);
    EXPECT_EQ(pg_IsotopeClusters[0].iCharge, 2);
    EXPECT_EQ(pg_IsotopeClusters[0].pPeakIndex[0], 3);
    EXPECT_NE(isotopeLog().find("EIC: 6 peaks => 6 EIC's ("), std::string::npos);
}

TEST_F(GroupingTest, RowsOutsideThePeakTableAreLeftOutAndHighChargesCountLast) {
    setPeaks(kTwoClusters);
    std::vector<Peak> peaks = {
        {500.0, 1.0, 0, 0}, {500.1, 1.0, 9, 0}, {500.2, 1.0, 2, 0}, {600.0, 1.0, 7, 0}};
    IsotopeGrouper::ClusterQueue clusters;
    IsotopeGrouper::IsotopeCluster first(&peaks[0], 16); // a charge from the spacing
    first.Add(&peaks[1]);
    first.Add(&peaks[2]);
    clusters.push_back(first);
    clusters.emplace_back(&peaks[3], 0); // only a row past the table
    EXPECT_EQ(storeIsotopeClusters(clusters, 4, 0.5), 1);
    ASSERT_EQ(g_numIsotopicClusters, 1);
    EXPECT_EQ(pg_IsotopeClusters[0].iCharge, 16);
    EXPECT_EQ(pg_IsotopeClusters[0].numPeaksInCluster, 2);
    EXPECT_EQ(pg_IsotopeClusters[0].pPeakIndex[1], 2);
    const std::string log = isotopeLog();
    EXPECT_NE(log.find("IG: warning: peak 9 when only 6 peaks present!\n"), std::string::npos);
    EXPECT_NE(log.find("IG: warning: peak 7 when only 6 peaks present!\n"), std::string::npos);
    EXPECT_NE(log.find("IG: 4 peaks => 1 clusters (0.500 ms),0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1\n"),
              std::string::npos)
        << log;
}

TEST_F(GroupingTest, AnEmptyPeakTableGivesNoCluster) {
    setPeaks({});
    EXPECT_EQ(DoIsotopeGrouper(), 0);
    EXPECT_EQ(g_numIsotopicClusters, 0);
    EXPECT_NE(isotopeLog().find("IG: No isotopic clusters found\n"), std::string::npos);
}

} // namespace doIsotopeGrouperTest
