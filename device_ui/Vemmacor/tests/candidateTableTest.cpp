// The candidate table of the likely A search: the A of every pairing of a
// calibrant mass with a peak and the row numbering of procedure A, the two
// exchange sorts with ties (whose order a stable sort would not reproduce),
// row 0 staying first in procedure C, and the skip preference.
#include <gtest/gtest.h>

#include <cmath>

#include "calibratorTestSupport.h"

namespace {

class CandidateTableTest : public CalibratorTest {
  protected:
    static CandidateTable table(const std::vector<std::array<double, 4>>& rows) { return rows; }
    static std::vector<double> column(const CandidateTable& data, int32_t c) {
        std::vector<double> out;
        for (const auto& row : data)
            out.push_back(row[c]);
        return out;
    }
};

TEST_F(CandidateTableTest, ProcedureAPairsEveryMassWithEveryPeakInMassMajorRows) {
    // t0 1 us; peaks at 11 us, 0.5 us (before t0) and 21 us.
    const ComPtr<IQvlTskPeakList> peaks = peakListOf({11000.0, 500.0, 21000.0});
    CandidateTable data(6, {0, 0, 0, 0});
    access().procedureA(data, *peaks, {100.0, 400.0}, 1.0);
    const CandidateTable expected = {{100.0, 11000.0, 1.0, 0.0}, {100.0, 500.0, 20.0, 0.0},
                                     {100.0, 21000.0, 0.5, 0.0}, {400.0, 11000.0, 2.0, 0.0},
                                     {400.0, 500.0, 40.0, 0.0},  {400.0, 21000.0, 1.0, 0.0}};
    for (size_t r = 0; r < expected.size(); ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(data[r][c], expected[r][c], 1e-12) << "row " << r << " column " << c;
}

TEST_F(CandidateTableTest, ProcedureAFailsOnAPeakAtT0AndTracesIt) {
    const ComPtr<IQvlTskPeakList> peaks = peakListOf({2000.0});
    CandidateTable data(1, {0, 0, 0, 0});
    TraceMark trace;
    try {
        access().procedureA(data, *peaks, {100.0}, 2.0);
        FAIL() << "no error for a peak at t0";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 11);
        EXPECT_EQ(trace.count("CalibrateProcedureA.Error[11]: Division by zero"), 1u);
    }
}

TEST_F(CandidateTableTest, TheSkipPreferenceLeavesTheTableZeroUnlessTheCalibrationIsManual) {
    setPreference("SkipTOFCalibrationDuringAutotunes", "Yes");
    const ComPtr<IQvlTskPeakList> peaks = peakListOf({11000.0, 21000.0});
    CandidateTable data(2, {0, 0, 0, 0});
    TraceMark trace;
    access().procedureA(data, *peaks, {100.0}, 1.0);
    EXPECT_EQ(column(data, A), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(trace.count("Skipping Calibration based on XML flag being set"), 1u);
    access().procedureB(data);
    access().procedureC(data);
    EXPECT_EQ(column(data, AssumedMass), (std::vector<double>{0.0, 0.0}));

    access().procedureA(data, *peaks, {100.0}, 1.0, true);
    EXPECT_DOUBLE_EQ(data[0][A], 1.0);
    EXPECT_DOUBLE_EQ(data[1][A], 0.5);
}

TEST_F(CandidateTableTest, ProcedureBExchangesByAAndLeavesGoodnessInPlace) {
    // A = 1, 1, 3, 3, 2: the exchange sort ends 10, 20, 50, 40, 30 (a stable
    // sort would give 10, 20, 50, 30, 40). Goodness marks stay by row.
    CandidateTable data = table({{10, 110, 1, 0.1},
                                 {20, 120, 1, 0.2},
                                 {30, 130, 3, 0.3},
                                 {40, 140, 3, 0.4},
                                 {50, 150, 2, 0.5}});
    access().procedureB(data);
    EXPECT_EQ(column(data, AssumedMass), (std::vector<double>{10, 20, 50, 40, 30}));
    EXPECT_EQ(column(data, Time), (std::vector<double>{110, 120, 150, 140, 130}));
    EXPECT_EQ(column(data, A), (std::vector<double>{1, 1, 2, 3, 3}));
    EXPECT_EQ(column(data, Goodness), (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5}));
}

TEST_F(CandidateTableTest, ProcedureCExchangesWholeRowsByGoodness) {
    CandidateTable data = table(
        {{10, 110, 7, 1}, {20, 120, 8, 1}, {30, 130, 9, 3}, {40, 140, 6, 3}, {50, 150, 5, 2}});
    access().procedureC(data);
    EXPECT_EQ(column(data, AssumedMass), (std::vector<double>{10, 20, 50, 40, 30}));
    EXPECT_EQ(column(data, A), (std::vector<double>{7, 8, 5, 6, 9}));
    EXPECT_EQ(column(data, Goodness), (std::vector<double>{1, 1, 2, 3, 3}));
}

TEST_F(CandidateTableTest, AfterTheGapsProcedureCNeverMovesRowZero) {
    CandidateTable data = table({{1, 1, 0.9, 0},
                                 {2, 2, 0.7, 0},
                                 {3, 3, 0.7, 0},
                                 {4, 4, 2.5, 0},
                                 {5, 5, 0.71, 0},
                                 {6, 6, 0.2, 0}});
    access().procedureB(data);
    for (size_t j = 1; j < data.size(); ++j)
        data[j][Goodness] = data[j][A] - data[j - 1][A];
    access().procedureC(data);
    EXPECT_EQ(data[0][AssumedMass], 6);
    EXPECT_EQ(data[0][Goodness], 0);
    // The equal A values (gap 0) come next, then the small gaps.
    EXPECT_EQ(data[1][Goodness], 0);
    EXPECT_NEAR(data[2][Goodness], 0.01, 1e-12);
}

} // namespace
