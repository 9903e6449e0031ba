// The results of a ramp: the unsmoothed raw array and raw data block, the
// three-point smoothing, the optimum of every series and the result array
// for each kind of client and ramp.
#include "executor.h"
#include "rampTestSupport.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace PeakFeatureToOptimizeEnum;

class RampResultsTest : public RampTest {
  protected:
    RampResultsTest() {
        addSetpoint(50, "HexDC", -1e3, 1e3, 10.0);
        addSetpoint(51, "OctDC1", -1e3, 1e3, 20.0);
        engine->OpenRampLogs();
    }
    struct Ramp {
        std::vector<std::vector<int32_t>> series;
        std::vector<std::string> names = {"HexDC"};
        int32_t peakType = Height;
        int32_t clientType = UIType::NO_UI;
    };
    // A ramp over x = 0, 1, 2, ... whose series hold the given values.
    void collect(const Ramp& r) {
        const size_t steps = r.series.at(0).size();
        size_t masses = r.series.size();
        if (r.peakType == ResxHeight || r.peakType == baseLine)
            masses = 1;
        else if (masses > 1)
            --masses; // the last series is the geometric mean
        prepare({.names = r.names,
                 .peakType = r.peakType,
                 .masses = std::vector<double>(masses, 500.0),
                 .end = static_cast<double>(steps - 1),
                 .clientType = r.clientType});
        RampState& s = engine->state;
        for (size_t m = 0; m < r.series.size(); ++m) {
            for (size_t k = 0; k < steps; ++k) {
                OPTIMUM_POINT_LIST& cell =
                    s.lYArrayForGraph(static_cast<int64_t>(m), static_cast<int64_t>(k));
                setXValues(cell, std::vector<float>(r.names.size(), static_cast<float>(k)));
                cell.y = r.series[m][k];
            }
        }
    }
    std::vector<int32_t> series(int32_t m) {
        std::vector<int32_t> y;
        for (int32_t k = 0; k <= engine->state.lYArrayForGraph.ubound(2); ++k)
            y.push_back(engine->state.lYArrayForGraph(m, k).y);
        return y;
    }
    Variant masses(size_t n) { return massList(std::vector<double>(n, 500.0)); }
};

TEST_F(RampResultsTest, OnlyOddPointsToSmoothAbove1SmoothAndAlwaysOverThreePoints) {
    const struct {
        const char* points;
        std::vector<int32_t> smoothed;
    } cases[] = {{"1", {10, 40, 10, 40}}, {"2", {10, 40, 10, 40}}, {"4", {10, 40, 10, 40}},
                 {"0", {10, 40, 10, 40}}, {"3", {10, 20, 30, 40}}, {"5", {10, 20, 30, 40}},
                 {"9", {10, 20, 30, 40}}};
    for (const auto& c : cases) {
        writeParams({{"PointsToSmooth", c.points}});
        reopen();
        collect({.series = {{10, 40, 10, 40}}});
        engine->SmoothRampData();
        EXPECT_EQ(series(0), c.smoothed) << c.points;
    }
}

TEST_F(RampResultsTest, EverySeriesIsSmoothedOnItsOwnAndThreeStepsNever) {
    collect({.series = {{0, 30, 0, 30, 0}, {100, 100, 400, 100, 100}, {1, 2, 3, 4, 5}}});
    engine->SmoothRampData();
    EXPECT_EQ(series(0), (std::vector<int32_t>{0, 10, 20, 10, 0}));
    EXPECT_EQ(series(1), (std::vector<int32_t>{100, 200, 200, 200, 100}));
    EXPECT_EQ(series(2), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    collect({.series = {{10, 40, 10}}});
    engine->SmoothRampData();
    EXPECT_EQ(series(0), (std::vector<int32_t>{10, 40, 10}));
}

TEST_F(RampResultsTest, ANeighbourSumBeyond32BitsIsAnOverflow) {
    collect({.series = {{2000000000, 2000000000, 2000000000, 0}}});
    try {
        engine->SmoothRampData();
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 6);
    }
}

TEST_F(RampResultsTest, TheOptimumIsTheFirstStepWithTheHighestValue) {
    collect({.series = {{5, 9, 3, 9}, {1, 2, 3, 4}, {0, 0, 0, 0}}});
    engine->CalculateAndStoreOptima(masses(2));
    const std::vector<OPTIMUM_POINT>& o = engine->state.XYMaxArray;
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].x, 1.0f);
    EXPECT_EQ(o[0].y, 9);
    EXPECT_EQ(o[1].x, 3.0f);
    EXPECT_EQ(o[2].y, 0); // a series of zeros keeps (0, 0)
}

TEST_F(RampResultsTest, NoValueAboveZeroInAnySeriesMeansNoOptimum) {
    collect({.series = {{0, 0, 0}}});
    try {
        engine->CalculateAndStoreOptima(masses(1));
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(-1,
                             "No optimum found in ramp.\r\nThere was likely a problem in a "
                             "preceding ramp or calibration.",
                             "CalculateAndStoreOptima"));
    }
}

TEST_F(RampResultsTest, TheResultArrayFollowsTheClientAndTheKindOfRamp) {
    chart.chosen = {2.0f, 777};
    const std::vector<double> starts = {10.0, 20.0};
    const struct {
        const char* what;
        Ramp ramp;
        std::vector<std::vector<float>> x;
        std::vector<int32_t> y;
    } cases[] = {
        {"full interface, group: the chosen offset on every start",
         {.series = {{1, 5, 2}}, .names = {"HexDC", "OctDC1"}, .clientType = UIType::FULL_UI},
         {{12, 22}},
         {777}},
        {"full interface, single: the chosen point",
         {.series = {{1, 5, 2}, {3, 1, 9}, {2, 2, 4}}, .clientType = UIType::FULL_UI},
         {{2}},
         {777}},
        {"automatic, two masses, single: x of the mean, y of the first mass",
         {.series = {{1, 5, 2}, {3, 1, 9}, {2, 2, 4}}},
         {{2}},
         {5}},
        {"automatic, two masses, group: x of the first mass on every start",
         {.series = {{1, 5, 2}, {3, 1, 9}, {2, 2, 4}}, .names = {"HexDC", "OctDC1"}},
         {{11, 21}},
         {5}},
        {"automatic, one mass, group: the optimum offset on every start",
         {.series = {{1, 2, 5}}, .names = {"HexDC", "OctDC1"}, .clientType = UIType::PARTIAL_UI},
         {{12, 22}},
         {5}},
        {"baseline: the optimum x alone, no start added",
         {.series = {{7, 3, 1}}, .names = {"HexDC", "OctDC1"}, .peakType = baseLine},
         {{0}},
         {0}},
        {"height times resolution: three entries",
         {.series = {{1, 5, 2}, {4, 4, 6}, {9, 1, 1}}, .peakType = ResxHeight},
         {{1}, {2}, {0}},
         {5, 6, 9}},
    };
    for (const auto& c : cases) {
        collect(c.ramp);
        const size_t massCount =
            c.ramp.peakType == Height && c.ramp.series.size() > 1 ? c.ramp.series.size() - 1 : 1;
        engine->CalculateAndStoreOptima(masses(massCount));
        std::vector<OPTIMUM_POINT_LIST> out;
        engine->CopyRampResultsIntoOutArray(out, engine->state.GeoMeanActive,
                                            engine->state.g_bIsGroupRamp, starts);
        ASSERT_EQ(out.size(), c.x.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(xValues(out[i]), c.x[i]) << c.what << " " << i;
            EXPECT_EQ(out[i].y, c.y[i]) << c.what << " " << i;
        }
    }
}

TEST_F(RampResultsTest, TheRawArrayAndTheRawBlockHoldTheUnsmoothedValues) {
    collect({.series = {{10, 40, 10, 40}, {0, 30, 0, 30}, {5, 35, 5, 35}}});
    RampArray2D<OPTIMUM_POINT_LIST> raw;
    raw.redim(7, 7);
    engine->CopyRawRampDataIntoOutputArray(raw);
    engine->DumpRawRampDataToFile();
    engine->SmoothRampData();
    EXPECT_EQ(series(0), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(raw.ubound(1), 2);
    EXPECT_EQ(raw.ubound(2), 3);
    EXPECT_EQ(raw(0, 1).y, 40);
    EXPECT_EQ(raw(2, 2).y, 5);
    EXPECT_EQ(xValues(raw(1, 3)), std::vector<float>{3.0f});
    engine->CloseRampLog();
    const std::vector<std::string> log = logLines(folder(), "RampLog_");
    const std::vector<std::string> block(log.begin() + 1, log.end());
    EXPECT_EQ(block, (std::vector<std::string>{
                         "Dimensions of lYArrayForGraph = (2, 3)", "Ramp Type: Height",
                         "Ramping Setpoint[50] from [0] to [3] by [1]", "Starting Values",
                         "ParmIdx, SetpointIdx(driver's), Starting X", "0, 50, 0", "Abundance",
                         "10", "40", "10", "40", "0", "30", "0", "30", "5", "35", "5", "35"}));
}

TEST_F(RampResultsTest, HeightTimesResolutionDumpsOneLinePerStepAndCopiesTheFirstSeriesX) {
    collect({.series = {{60000, 1}, {5000, 2}, {12000, 3}}, .peakType = ResxHeight});
    engine->state.lYArrayForGraph(1, 0).x = SafeArray::vector(VT_R4, 0);
    RampArray2D<OPTIMUM_POINT_LIST> raw;
    engine->CopyRawRampDataIntoOutputArray(raw);
    EXPECT_EQ(xValues(raw(1, 0)), std::vector<float>{0.0f});
    engine->DumpRawRampDataToFile();
    engine->CloseRampLog();
    const std::vector<std::string> log = logLines(folder(), "RampLog_");
    EXPECT_TRUE(hasLine(log, "Product, Height, Resolution"));
    EXPECT_TRUE(hasLine(log, "60000, 5000, 12000"));
    EXPECT_TRUE(hasLine(log, "1, 2, 3"));
}

TEST_F(RampResultsTest, TheWaitForTheUserEndsWhenTheChartSetsAFlag) {
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    int pumped = 0;
    std::function<void()> later = [&] {
        if (++pumped == 3)
            engine->state.g_bUserAccepted = true;
        else
            queue->post([&] { later(); });
    };
    queue->post([&] { later(); });
    engine->WaitForUserToSelectOptimumOrCancel();
    EXPECT_EQ(pumped, 3);
}

} // namespace

#pragma GCC diagnostic pop
