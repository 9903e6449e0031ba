// The selection's lists: the inclusion search and matching with its time
// windows, static exclusion, and dynamic exclusion as the active list (MS/MS
// counts, exclusion and expiry on the engine clock, 20 ppm, neutral masses)
// and as the rolling list (retention-time windows, end-time order, the
// working pointer, the armed run).
#include <gtest/gtest.h>

#include <string>

#include "decision/ddeLists.h"
#include "decision/ddeState.h"
#include "decision/peakInvestigation.h"
#include "selectionFixture.h"

namespace ddeListsTest {

constexpr int kReady = 2;
constexpr int kRunning = 4;

class ListsTest : public SelectionTest {
  protected:
    void setRunState(int state) { pg_params->m_lRunState = state; }
    // One cluster of one peak at mz; matched against the inclusion list.
    bool matches(double mz, float retentionTime, int* matched) {
        setPeaks({{mz, 5000.0}});
        setCluster(0, {0}, 2);
        return isPeakPreferred(0, pg_DDESetup->InclusionElements, matched, retentionTime, 100.0,
                               5000.0);
    }
};

TEST_F(ListsTest, TheInclusionSearchFindsTheLowestEntryWithinTheWindow) {
    setInclusions({inclusionEntry(400.0), inclusionEntry(500.0), inclusionEntry(500.03),
                   inclusionEntry(600.0), inclusionEntry(700.0)});
    struct Case {
        double mz, ppm;
        double found; // m/z of the entry found, 0: none
    };
    const Case cases[] = {
        {500.0, 100.0, 500.0},  {500.04, 100.0, 500.0}, // 80 ppm above the lower entry
        {500.01, 10.0, 0.0},    {500.031, 10.0, 500.03}, {499.98, 100.0, 500.0},
        {650.0, 100.0, 0.0},    {700.05, 100.0, 700.0}, // past the last entry
        {399.99, 100.0, 400.0},                         // before the first
    };
    for (const Case& c : cases) {
        const int at = findFirstPeakWithinTolerance(c.mz, c.ppm, 5);
        const double found = at >= 0 ? getInclusionPeakMZ(at) : 0.0;
        EXPECT_DOUBLE_EQ(found, c.found) << c.mz;
    }
    EXPECT_EQ(binarySearch(5, 500.0), 1);
    EXPECT_EQ(binarySearch(5, 500.01), 2);
    EXPECT_EQ(binarySearch(5, 800.0), 5);
}

TEST_F(ListsTest, AMatchTakesTheMeasuredMassIntoItsEntryAndTheSelection) {
    setInclusions(
        {inclusionEntry(500.0, 30.0), inclusionEntry(500.01, 0.0), inclusionEntry(800.0)});
    setRunState(kRunning);
    int matched = 0;
    ASSERT_TRUE(matches(500.005, 10.0f, &matched));
    EXPECT_EQ(matched, 2) << "one cluster can match several entries";
    const std::string log = traced();
    EXPECT_NE(log.find("Found preferred peak: 500.005 (500.000+10.000 ppm)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Found preferred peak: 500.005 (500.010-10.000 ppm)\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(pg_PeakInclusion[0].peakCenter, 500.005);
    EXPECT_DOUBLE_EQ(pg_PeakInclusion[0].dReserved01, 5000.0);
    EXPECT_DOUBLE_EQ(pg_PeakInclusion[0].dReserved02, pg_PeakLoc[0].peakCenter);
    EXPECT_DOUBLE_EQ(pg_selectedPreferredPeaks[0].centerMass, 500.005);
    EXPECT_DOUBLE_EQ(pg_selectedPreferredPeaks[1].endPeak, 500.005);
    // One dynamic-exclusion record for the cluster, counted once.
    EXPECT_EQ(g_numElementsActiveExclusion, 1);
    EXPECT_EQ(pg_ActiveExclusion[0].consecutiveMSMS, 1);

    // Now excluded (N = 1): neither entry is taken.
    matched = 0;
    EXPECT_FALSE(matches(500.005, 11.0f, &matched));
    EXPECT_EQ(matched, 0);
    // The entry's own window in ppm: 500.02 is 40 ppm from 500.0 (width 30).
    resetInclusionList(); // the setup's list again
    clearActiveExclusionList();
    matched = 0;
    ASSERT_TRUE(matches(500.02, 12.0f, &matched));
    EXPECT_EQ(matched, 1);
}

TEST_F(ListsTest, AnEntryWithEndTimeZeroMatchesOnlyWhileReady) {
    setInclusions({inclusionEntry(500.0, 0.0, 0, 0), inclusionEntry(900.0, 0.0, 100, 200)});
    int matched = 0;
    setRunState(kRunning);
    EXPECT_FALSE(matches(500.0, 5.0f, &matched));
    EXPECT_FALSE(matches(900.0, 5.0f, &matched)) << "before the window (10 to 20 s)";
    EXPECT_TRUE(matches(900.0, 15.0f, &matched));
    clearActiveExclusionList();
    EXPECT_FALSE(matches(900.0, 25.0f, &matched)) << "after it";
    setRunState(kReady);
    EXPECT_TRUE(matches(500.0, 5.0f, &matched));
    EXPECT_TRUE(IsInsideTimeWindow(20.0f, 10.0f, 15.0f)) << "at READY every window is open";
    setRunState(kRunning);
    EXPECT_FALSE(IsInsideTimeWindow(20.0f, 10.0f, 15.0f)) << "start after end never opens";
}

TEST_F(ListsTest, StaticExclusionByPpmOrByMzWidth) {
    setRunState(kRunning);
    pg_PeakExclusion[0] = inclusionEntry(500.0, 1.0); // width 1.0 in m/z units:
    pg_PeakExclusion[0].lReserved02 = 1;              // +-0.5 around 500
    pg_PeakExclusion[1] = inclusionEntry(800.0, 0.0); // the default window, 100 ppm: +-0.08
    pg_PeakExclusion[2] = inclusionEntry(900.0, 10.0, 100, 200);
    setStaticExclusionCount(3);
    staticExclusionListChanged();
    struct Case {
        double mz;
        float rt;
        bool excluded;
    };
    const Case cases[] = {
        {500.49, 5.0f, true},  {499.51, 5.0f, true},   {500.51, 5.0f, false},
        {800.079, 5.0f, true}, {800.081, 5.0f, false}, {900.0, 5.0f, false},
        {900.0, 15.0f, true},  {900.01, 15.0f, false}, // 11 ppm off a 10 ppm window
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNotStaticExcluded(c.mz, 100.0, c.rt), !c.excluded) << c.mz << " at " << c.rt;

    // One entry at m/z 0 excludes nothing.
    pg_PeakExclusion[0] = inclusionEntry(0.0, 1e6);
    pg_PeakExclusion[0].lReserved02 = 1;
    setStaticExclusionCount(1);
    staticExclusionListChanged();
    EXPECT_TRUE(IsNotStaticExcluded(0.1, 100.0, 5.0f));
    EXPECT_TRUE(IsNotStaticExcluded(500.0, 100.0, 5.0f));
}

TEST_F(ListsTest, APrecursorIsExcludedAfterNMsMsAndFreedTSecondsAfterThatCycle) {
    setExclusionSettings(3, 30.0f);
    for (int offer = 1; offer <= 3; ++offer) {
        g_current_cycle_time = 10.0f * offer;
        const ExclusionRecord r = lookUpDynamicExclusion(500.0, 2, 0.0f);
        ASSERT_NE(r.active, nullptr);
        EXPECT_FALSE(r.excluded()) << offer;
        r.countMSMS(0.0f);
    }
    ExclusionRecord r = lookUpDynamicExclusion(500.0, 2, 0.0f);
    EXPECT_TRUE(r.excluded());
    EXPECT_FLOAT_EQ(r.active->timeOfExclusion, 30.0f) << "the cycle time at the third";
    EXPECT_NE(traced().find("AEL: peak set inactive (500.000000 Da)\n"), std::string::npos);
    EXPECT_NE(traced().find("AEL: found 500.000 Z=2 (500.000+0.000 ppm) - INACTIVE\n"),
              std::string::npos);

    EXPECT_EQ(updateActiveExclusionList(g_numElementsActiveExclusion, 59.0f), 1);
    EXPECT_EQ(updateActiveExclusionList(g_numElementsActiveExclusion, 60.5f), 0);
    EXPECT_NE(traced().find("AEL: 500.000 Da expired at 60.500000"), std::string::npos);
    EXPECT_FALSE(lookUpDynamicExclusion(500.0, 2, 0.0f).excluded());

    // A selectable entry never expires.
    clearActiveExclusionList();
    lookUpDynamicExclusion(700.0, 2, 0.0f);
    EXPECT_EQ(updateActiveExclusionList(g_numElementsActiveExclusion, 1e6f), 1);
}

TEST_F(ListsTest, DynamicExclusionMatchesWithin20Ppm) {
    const ExclusionRecord first = lookUpDynamicExclusion(1000.0, 1, 0.0f);
    EXPECT_EQ(lookUpDynamicExclusion(1000.015, 1, 0.0f).active, first.active) << "15 ppm";
    EXPECT_NE(lookUpDynamicExclusion(1000.025, 1, 0.0f).active, first.active) << "25 ppm";
    EXPECT_EQ(g_numElementsActiveExclusion, 2);

    // By neutral mass: 2+ at 500.5 and 1+ at 1000.0 are one compound.
    clearActiveExclusionList();
    g_neutralMassExclusion = 1;
    const ExclusionRecord doubly = lookUpDynamicExclusion(500.5, 2, 0.0f);
    EXPECT_EQ(lookUpDynamicExclusion(1000.0, 1, 0.0f).active, doubly.active);
    EXPECT_NEAR(doubly.active->peakCenter, 2 * (500.5 - kProtonMassDa), 1e-9);
    EXPECT_DOUBLE_EQ(peakNeutralMass(700.0, 0), -700.0);
}

TEST_F(ListsTest, AFullActiveListLeavesANewPrecursorSelectableWithoutARecord) {
    for (int k = 0; k < kMaxActiveExclusions; ++k)
        appendToActiveExclusionList(100.0 + k, 1);
    const ExclusionRecord r = lookUpDynamicExclusion(20000.0, 1, 0.0f);
    EXPECT_EQ(r.active, nullptr);
    EXPECT_FALSE(r.excluded());
    r.countMSMS(0.0f); // nothing to count
    EXPECT_NE(traced().find("AEL: ERROR - Active Exclusion List is full!\n"), std::string::npos);
}

class RollingTest : public ListsTest {
  protected:
    void SetUp() override {
        ListsTest::SetUp();
        pg_DE_ExtraParms->dReserved[0] = 1.0; // rolling mode
        setExclusionSettings(1, 30.0f);
    }
    std::vector<float> endTimes() {
        std::vector<float> ends;
        for (const s_RollingExclusion* e = rollingExclusionHead(); e; e = e->next)
            ends.push_back(e->endTime);
        return ends;
    }
};

TEST_F(RollingTest, EntriesApplyInTheirRetentionTimeWindow) {
    ExclusionRecord r = lookUpDynamicExclusion(500.0, 2, 100.0f);
    ASSERT_NE(r.rolling, nullptr);
    EXPECT_FLOAT_EQ(r.rolling->startTime, 70.0f);
    EXPECT_FLOAT_EQ(r.rolling->endTime, 130.0f);
    r.countMSMS(110.0f); // excluded: the window now ends 30 s later
    EXPECT_FLOAT_EQ(r.rolling->endTime, 140.0f);
    EXPECT_TRUE(lookUpDynamicExclusion(500.005, 2, 139.0f).excluded());
    EXPECT_EQ(rollingExclusionEntries(), 1);
    const ExclusionRecord later = lookUpDynamicExclusion(500.0, 2, 141.0f);
    EXPECT_FALSE(later.excluded()) << "its window has closed";
    EXPECT_EQ(rollingExclusionEntries(), 2);
    EXPECT_NE(traced().find("REX: found 500.005 Z=2"), std::string::npos);
}

TEST_F(RollingTest, ALookUpVisitsNoEntryWhoseWindowHasClosed) {
    // One precursor a second for 200 s, each excluded at once (N = 1).
    for (int s = 0; s < 200; ++s) {
        const ExclusionRecord r = lookUpDynamicExclusion(300.0 + 2.0 * s, 1, static_cast<float>(s));
        r.countMSMS(static_cast<float>(s));
        // Every entry compared is still open: at most those of the last 30 s.
        EXPECT_LE(rollingExclusionVisits(), 31) << s;
    }
    EXPECT_EQ(rollingExclusionEntries(), 200);
    const std::vector<float> ends = endTimes();
    EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end())) << "kept in end-time order";

    // An entry whose window grows moves to its place in the order.
    const ExclusionRecord early = lookUpDynamicExclusion(5000.0, 1, 200.0f);
    setExclusionSettings(2, 30.0f);
    const ExclusionRecord late = lookUpDynamicExclusion(6000.0, 1, 200.0f);
    late.countMSMS(200.0f);
    late.countMSMS(220.0f); // excluded at 220: open until 250
    early.countMSMS(200.0f);
    const std::vector<float> after = endTimes();
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
    EXPECT_FLOAT_EQ(after.back(), 250.0f);
}

TEST_F(RollingTest, AnArmedRunKeepsTheEntriesOnlyInRollingMode) {
    lookUpDynamicExclusion(500.0, 2, 100.0f).countMSMS(100.0f);
    lookUpDynamicExclusion(600.0, 2, 200.0f);
    startRollingExclusionRun();
    EXPECT_EQ(rollingExclusionEntries(), 2);
    // The new run's retention times start again: the first entry applies.
    EXPECT_TRUE(lookUpDynamicExclusion(500.0, 2, 100.0f).excluded());

    pg_DE_ExtraParms->dReserved[0] = 0.0;
    startRollingExclusionRun();
    EXPECT_EQ(rollingExclusionEntries(), 0);
}

TEST_F(ListsTest, TheWorkingInclusionListIsRestoredAfterASelectionChangedIt) {
    setInclusions({inclusionEntry(500.0), inclusionEntry(600.0)});
    pg_PeakInclusion[0].peakCenter = 123.0; // as a cycle's precursors overwrite it
    resetInclusionList();
    EXPECT_DOUBLE_EQ(pg_PeakInclusion[0].peakCenter, 123.0) << "the first survey after a setup";
    noteInclusionListChanged();
    resetInclusionList();
    EXPECT_DOUBLE_EQ(pg_PeakInclusion[0].peakCenter, 500.0);
    pg_PeakInclusion[0].peakCenter = 124.0;
    g_icyclic = 1;
    resetInclusionList();
    EXPECT_DOUBLE_EQ(pg_PeakInclusion[0].peakCenter, 500.0);
    EXPECT_NE(traced().find("MESSAGE: Inclusion list reset in cyclic mode\n"), std::string::npos);
}

} // namespace ddeListsTest
