// Cycle assembly: isolation window positions, collision-energy ramps and
// their limits, transients per precursor (fixed and the linear ramp),
// interleaved survey scans, the retention-time windows of targeted cycles,
// the 2048-point buffer and requests that plan nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decision/ddeCycleAssembly.h"
#include "decision/ddeState.h"
#include "selectionFixture.h"

namespace cycleAssemblyTest {

class DecisionCycleAssembly : public SelectionTest {
  protected:
    void SetUp() override {
        SelectionTest::SetUp();
        s_ExpSpecifier& s = *pg_ExpSpecifier;
        s.isolationWidth = 2;
        s.narrowIsoWindowWidth = 1.0;
        s.mediumIsoWindowWidth = 4.0;
        s.mediumIsoWindowFactor = 0.3;
        s.wideIsoWindowWidth = 8.0;
        s.wideIsoWindowFactor = 0.5;
        s.numTransientsMS = 1000;
        s.numTransientsMSMS = 2000;
        oneRamp(0, 20.0, 5.0);
    }
    // Collision-energy ramp `r` with one slope and offset for every charge.
    void oneRamp(int r, double slope, double offset) {
        pg_CIDTable[r] = s_CIDTable{};
        pg_CIDTable[r].iJustOneSlope = 1;
        pg_CIDTable[r].slope_Z1 = slope;
        pg_CIDTable[r].offset_Z1 = offset;
        pg_DDESetup->CIDTableEntries = std::max(pg_DDESetup->CIDTableEntries, r + 1);
    }
    // An automatic precursor (as the selection writes it) at row `row`.
    void automaticPrecursor(int row, double mz, int charge, double abundance) {
        s_PeakInclusion& e = pg_PeakInclusion[row];
        e = inclusionEntry(mz);
        e.iCharge = charge;
        e.dReserved01 = abundance;
        e.dReserved02 = 30000.0 + row; // flight time, ns
    }
    int assemble(int precursors, int mode = DDE_AUTOMSMSCYCLE, float retentionTime = 10.0f,
                 double transient = 1e-4) {
        return createDDECycleAtom(precursors, 100.0, 1, retentionTime, mode, transient, nullptr);
    }
    const s_DDECyclePoint& point(int k) const { return pg_DDECycle->points[k]; }
};

TEST_F(DecisionCycleAssembly, TheWindowPositionFollowsTheIsolationCodeAndCharge) {
    pg_ExpSpecifier->narrowIsoWindowShift = -0.1;
    struct Case {
        int code, charge;
        double position;
    };
    const Case cases[] = {
        {2, 2, 500.0 + 0.6 + 2.0}, // 2 x factor above m/z, then half the width
        {2, 1, 500.0 + 0.3 + 2.0},
        {2, 3, 500.0 + 0.9 + 2.0},
        {2, 0, 500.0 + 0.6 + 2.0},
        {2, -3, 500.0 + 0.9 + 2.0},
        {3, 2, 500.0 + 1.0 + 4.0},
        {1, 2, 499.9},
        {9, 2, 502.6}, // an unknown code: medium
    };
    for (const Case& c : cases) {
        setIsolationWindowPosition(c.code, 500.0, c.charge, 0, 0);
        EXPECT_NEAR(point(0).m_precursor_mass, c.position, 1e-4) << c.code << " " << c.charge;
    }
}

TEST_F(DecisionCycleAssembly, EachRampOfTheChargeGivesOnePointWithItsEnergyClampedTo0To250) {
    s_CIDTable two[2] = {};
    two[0].slope_Z2 = 20.0;
    two[0].offset_Z2 = 5.0;
    two[1].slope_Z2 = 30.0;
    two[1].offset_Z2 = 10.0;
    struct Case {
        s_CIDTable ramps[2];
        int entries;
        std::vector<float> energies;
    };
    s_CIDTable high = {}, low = {}, skipped = {};
    high.slope_Z2 = 60.0; // 60 x 5 = 300 V
    low.offset_Z2 = -5.0;
    skipped.slope_Z2 = skipped.offset_Z2 = -9999.0;
    const Case cases[] = {
        {{two[0], two[1]}, 2, {105.0f, 160.0f}},
        {{high, low}, 2, {250.0f, 0.0f}},
        {{skipped, two[1]}, 2, {160.0f}},
        {{skipped, skipped}, 2, {}},
    };
    for (const Case& c : cases) {
        pg_CIDTable[0] = c.ramps[0];
        pg_CIDTable[1] = c.ramps[1];
        pg_DDESetup->CIDTableEntries = c.entries;
        pg_DDECycle->points[0] = s_DDECyclePoint{};
        pg_DDECycle->points[0].m_precursor_mass = 500.0f;
        pg_DDECycle->points[0].m_lReserved_01 = 2;
        pg_DDECycle->points[0].m_collisionEnergy = -1.0f;
        const int next = createMultipleCEAtoms(0, 500.0);
        ASSERT_EQ(next, static_cast<int>(c.energies.size()));
        for (int k = 0; k < next; ++k) {
            EXPECT_FLOAT_EQ(point(k).m_collisionEnergy, c.energies[static_cast<size_t>(k)]);
            EXPECT_FLOAT_EQ(point(k).m_precursor_mass, 500.0f);
        }
    }
    // A fixed energy of the entry: one point, at most 250 V.
    pg_DDECycle->points[0].m_collisionEnergy = 400.0f;
    EXPECT_EQ(createMultipleCEAtoms(0, 500.0), 1);
    EXPECT_FLOAT_EQ(point(0).m_collisionEnergy, 250.0f);
}

TEST_F(DecisionCycleAssembly, AnAutomaticPointCarriesItsPrecursorAsTheFirmwareReadsIt) {
    automaticPrecursor(0, 500.0, 2, 8000.0);
    pg_ExpSpecifier->ionizationMode_MSMS = 3;
    ASSERT_EQ(assemble(1), 1);
    const s_DDECycle& head = pg_DDECycle->head;
    EXPECT_EQ(head.m_lNum_of_points, 1);
    EXPECT_EQ(head.m_lReserved_01, DDE_AUTOMSMSCYCLE);
    EXPECT_EQ(head.m_lCommID, 1);
    EXPECT_EQ(head.m_lCycle_status, 1);
    const s_DDECyclePoint& p = point(0);
    EXPECT_NEAR(p.m_precursor_mass, 502.6f, 1e-4);
    EXPECT_FLOAT_EQ(p.m_reserved_01, 30000.0f + kFlightTimeOffsetNs);
    EXPECT_EQ(p.m_lNumberTransients, 2000) << "no ramp: the MS/MS transients";
    EXPECT_EQ(p.m_lIsolationMode, 2);
    EXPECT_EQ(p.m_lIonizationMode, 3);
    EXPECT_EQ(p.m_lReserved_01, 2);
    // The ramp at the selected ion, not at the window's position above it.
    EXPECT_FLOAT_EQ(p.m_collisionEnergy, 5.0f + 20.0f * 500.0f / 100.0f);
}

TEST_F(DecisionCycleAssembly, TheLinearTransientRampFallsWithAbundance) {
    pg_ExpSpecifier->lReserved03 = 1;
    g_powerRampUseMS2AccLimit = 1; // the MS/MS transients are the maximum
    g_targetTIC = 0.0;
    g_minMS2Transients = 500;
    pg_PeakFinderSetup->thresholdMSMSAbs = 1000.0;
    struct Case {
        double abundance;
        int transients;
    };
    const Case cases[] = {
        {25500.0, 1250}, {900.0, 2000}, {1000.0, 2000}, {50000.0, 500}, {80000.0, 500},
    };
    for (const Case& c : cases) {
        automaticPrecursor(0, 500.0, 2, c.abundance);
        ASSERT_EQ(assemble(1), 1);
        EXPECT_EQ(point(0).m_lNumberTransients, c.transients) << c.abundance;
    }
    // A precursor's own transients stand.
    automaticPrecursor(0, 500.0, 2, 25500.0);
    pg_PeakInclusion[0].lReserved02 = 333;
    ASSERT_EQ(assemble(1), 1);
    EXPECT_EQ(point(0).m_lNumberTransients, 333);
}

TEST_F(DecisionCycleAssembly,
       AMinimumAboveTheMaximumGivesEveryPrecursorTheMaximumTracedOncePerSetup) {
    pg_ExpSpecifier->lReserved03 = 3;
    g_powerRampUseMS2AccLimit = 1;
    g_minMS2Transients = 3000;
    for (int row = 0; row < 3; ++row)
        automaticPrecursor(row, 500.0 + 100.0 * row, 2, 1000.0 * (row + 1));
    ASSERT_EQ(assemble(3), 3);
    ASSERT_EQ(assemble(3), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(point(k).m_lNumberTransients, 2000);
    const std::string warning = "WARNING: MS/MS transients: minimum 3000 above maximum 2000; every "
                                "automatic precursor gets 2000\n";
    const std::string log = traced();
    const size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos);
    ++g_setupCount;
    assemble(3);
    EXPECT_NE(traced().find(warning, first + 1), std::string::npos) << "again after a setup";
}

TEST_F(DecisionCycleAssembly, InterleavedSurveyScansFollowEachStepOfTheCyclesTime) {
    struct Case {
        double frequency;
        std::vector<int> surveysAfter; // precursor points followed by a survey scan
    };
    // Nine points of 1000 transients of 100 us: 0.9 s.
    const Case cases[] = {
        {3.0, {5}},          // two steps of 0.45 s
        {1.0, {}},           // under two scans: none
        {6.0, {2, 4, 6, 8}}, // five steps of 0.18 s
    };
    for (const Case& c : cases) {
        pg_ExpSpecifier->dReserved01 = c.frequency;
        for (int row = 0; row < 9; ++row) {
            automaticPrecursor(row, 400.0 + 50.0 * row, 1, 5000.0);
            pg_PeakInclusion[row].lReserved02 = 1000;
        }
        const int points = assemble(9);
        ASSERT_EQ(points, 9 + static_cast<int>(c.surveysAfter.size())) << c.frequency;
        std::vector<int> after;
        int precursors = 0;
        for (int k = 0; k < points; ++k) {
            if (point(k).m_precursor_mass == 0.0f) {
                after.push_back(precursors);
                EXPECT_EQ(point(k).m_lNumberTransients, 1000) << "the survey's transients";
            } else {
                ++precursors;
            }
        }
        EXPECT_EQ(after, c.surveysAfter) << c.frequency;
        EXPECT_EQ(pg_DDECycle->head.m_lNum_of_points, points);
    }
    EXPECT_NE(traced().find("TTI_frequency=3.000000 TTI_time_step=0.450000 nTTI_interleaves=2\n"),
              std::string::npos);
    // A frequency above 10 per second counts as 10.
    pg_ExpSpecifier->dReserved01 = 50.0;
    EXPECT_LE(assemble(9), 18);
    EXPECT_NE(traced().find("TTI_frequency=10.000000 TTI_time_step=0.100000 nTTI_interleaves=9\n"),
              std::string::npos);
}

TEST_F(DecisionCycleAssembly, RampsAndInterleavesStayInsideTheBuffer) {
    constexpr int kRamps = 8192;
    for (int r = 0; r < kRamps; ++r)
        oneRamp(r, 0.0, r % 200);
    pg_ExpSpecifier->dReserved01 = 10.0;
    for (int row = 0; row < 3; ++row)
        automaticPrecursor(row, 500.0 + row, 2, 5000.0);
    const int points = assemble(3, DDE_AUTOMSMSCYCLE, 10.0f, 0.01);
    int precursorPoints = 0;
    for (int k = 0; k < points; ++k)
        precursorPoints += point(k).m_precursor_mass != 0.0f;
    EXPECT_EQ(precursorPoints, kMaxPrecursorPoints);
    EXPECT_LE(points, kMaxCyclePoints);
    EXPECT_GT(points, kMaxPrecursorPoints) << "the scans were interleaved";
    EXPECT_NE(traced().find("CE Calc: the cycle holds 1024 precursor points; the further ramps of "
                            "m/z 500.0"),
              std::string::npos);
}

TEST_F(DecisionCycleAssembly, ATargetedEntryOutsideItsTimeWindowGivesNoPoint) {
    pg_params->m_lRunState = 4;
    pg_PeakInclusion[0] = inclusionEntry(500.0, 0.0, 0, 100);   // until 10 s
    pg_PeakInclusion[1] = inclusionEntry(600.0, 0.0, 150, 400); // from 15 s
    pg_PeakInclusion[2] = inclusionEntry(700.0, 0.0, 0, 99999990);
    pg_PeakInclusion[2].lReserved01 = 1; // its own isolation code
    ASSERT_EQ(assemble(3, DDE_TARGETEDMSMSCYCLE, 12.0f), 1);
    EXPECT_FLOAT_EQ(point(0).m_reserved_01, 700.0f) << "the m/z, not a flight time";
    EXPECT_EQ(point(0).m_lIsolationMode, 1);
    const std::string log = traced();
    EXPECT_NE(log.find("Warning: retentionTime 12.000000 > endTime 10.000000\n"),
              std::string::npos);
    EXPECT_NE(log.find("Warning: retentionTime 12.000000 < startTime 15.000000\n"),
              std::string::npos);
    EXPECT_EQ(assemble(2, DDE_TARGETEDMSMSCYCLE, 12.0f), 0) << "nothing left: an empty cycle";
}

TEST_F(DecisionCycleAssembly, RequestsOutsideTheLimitsPlanNothing) {
    automaticPrecursor(0, 500.0, 2, 5000.0);
    struct Case {
        int precursors, mode;
        float retentionTime;
        double ppm;
    };
    const Case cases[] = {
        {1, 2, 10.0f, 100.0},    {1, -1, 10.0f, 100.0}, {0, 0, 10.0f, 100.0},
        {8192, 0, 10.0f, 100.0}, {1, 0, -1.0f, 100.0},  {1, 0, 10.0f, 0.0},
    };
    for (const Case& c : cases) {
        pg_DDECycle->head.m_lNum_of_points = 5;
        EXPECT_EQ(
            createDDECycleAtom(c.precursors, c.ppm, 1, c.retentionTime, c.mode, 1e-4, nullptr), 0)
            << c.precursors << " " << c.mode;
        EXPECT_EQ(pg_DDECycle->head.m_lNum_of_points, 0);
    }
    EXPECT_NE(traced().find("ERROR: DDE Cycle not planned (mode 2, 1 precursors"),
              std::string::npos);
}

} // namespace cycleAssemblyTest
