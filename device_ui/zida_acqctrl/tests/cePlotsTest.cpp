// The CE charts and the CE table check of both MS/MS pages over the real
// method: the table drawing with its least-squares lines and the eight
// values it writes (or, with one out of its limits, none), the formula
// lines held within the CE limits, the fixed energies' flat lines, the
// colours, the redraw by mode, and the table's cell check with the fit.
#include <cmath>
#include <random>

#include "ceTestSupport.h"
#include "collisionEnergy/ceCharts.h"
#include "editorTestSupport.h"
#include "shell/AcqPages.h"
#include "shell/editorControls.h"

namespace cePlotsTest {

namespace {

class CEPlotsTest : public RealDriverTest {
  protected:
    CEPlotsTest() {
        startDriver();
        editor = makeComObject<UserControl1>(UserControl1::PagesFactory([this](UserControl1& c) {
            auto made = std::make_shared<AcqPages>(c);
            acq = made.get();
            return made;
        }));
        bind(*editor);
        prompts.clear();
    }
    GridModel& table(const char* name) { return editor->form.get<GridModel>(name); }
    Variant dde(const char* name) { return ddeValue(*editor, name); }
    void putDde(const char* name, const Variant& value) { putDdeValue(*editor, name, value); }
    void selectMode(bool autoPage, CEMode mode) {
        if (autoPage)
            acq->autoMsms().OptCE2_Click(mode);
        else
            acq->autoMsms().TargetOptCE2_Click(mode);
    }
    // Every fitted value of the page set to a marker that no fit gives here.
    void markFittedValues(bool autoPage) {
        for (const char* name : ceParameters(autoPage).fitted)
            putDde(name, Variant(-7.0));
    }
    std::vector<double> fittedValues(bool autoPage) {
        std::vector<double> values;
        for (const char* name : ceParameters(autoPage).fitted)
            values.push_back(CDbl(dde(name)).value());
        return values;
    }
    static std::vector<ChartPoint> points(const CEChartModel& chart, int s) {
        return chart.series().at(static_cast<size_t>(s)).points;
    }

    AcqPages* acq = nullptr;
};

const std::vector<double> kUnwritten(8, -7.0);

ChartPoint pt(float x, float y) {
    return {x, y};
}
const ChartPoint kNone{};

// A CE table row: M/Z, then Z=1, Z=2, Z=3, Z>3.
std::vector<Variant> ceRow(double mz, double z1, double z2, double z3, double z4) {
    return {Variant(mz), Variant(z1), Variant(z2), Variant(z3), Variant(z4)};
}

TEST_F(CEPlotsTest, AnEmptyTableDrawsFourSeriesAtZeroAndWritesNothing) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        setRows(table(ceParameters(p.autoPage).tableGrid), {});
        markFittedValues(p.autoPage);
        EXPECT_TRUE(acq->PlotCETable(p.autoPage));
        const CEChartModel& chart = acq->ceChart(p.autoPage);
        EXPECT_EQ(chart.kind(), CEChartModel::Kind::Table);
        ASSERT_EQ(chart.series().size(), 4u);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(chart.series()[s].label, kTableSeries[s].label);
            EXPECT_EQ(chart.series()[s].colour, kTableSeries[s].colour);
            EXPECT_EQ(points(chart, s), (std::vector<ChartPoint>{pt(0, 0), pt(0, 0)}));
        }
        EXPECT_EQ(fittedValues(p.autoPage), kUnwritten);
        EXPECT_EQ(prompts.count(), 0u);
    }
}

TEST_F(CEPlotsTest, EachChargesLineIsFittedAndWrittenAsItsPagesSlopeAndOffset) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        markFittedValues(true);
        markFittedValues(false);
        setRows(table(ceParameters(p.autoPage).tableGrid),
                {ceRow(100, 10, 20, 30, 40), ceRow(200, 15, 25, 40, 40)});
        const size_t before = traces.recordCount();
        EXPECT_TRUE(acq->PlotCETable(p.autoPage));
        // The method's change notices name the eight parameters in their order.
        std::vector<std::string> notices, order;
        const std::vector<std::string> records = traces.records(before);
        for (size_t r = 0; r < records.size(); ++r)
            if (const size_t at = records[r].find("DDEValues("); at != std::string::npos) {
                // Each layer on the notice's way traces it.
                std::string notice = records[r].substr(at, records[r].find(')', at) + 1 - at);
                if (notices.empty() || notices.back() != notice)
                    notices.push_back(std::move(notice));
            }
        for (const char* name : ceParameters(p.autoPage).fitted)
            order.push_back("DDEValues(0," +
                            std::to_string(pages::setpointIndex(editor->shared(), name)) + ")");
        EXPECT_EQ(notices, order);
        const CEChartModel& chart = acq->ceChart(p.autoPage);
        EXPECT_EQ(points(chart, 0), (std::vector<ChartPoint>{pt(100, 10), pt(200, 15)}));
        EXPECT_EQ(points(chart, 3), (std::vector<ChartPoint>{pt(100, 40), pt(200, 40)}));
        // Slope and offset of Z=1, Z=2, Z=3, Z>3.
        const std::vector<double> expected = {0.05, 5, 0.05, 15, 0.1, 20, 0, 40};
        const std::vector<double> written = fittedValues(p.autoPage);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(written[i], expected[i], 1e-6) << ceParameters(p.autoPage).fitted[i];
        EXPECT_EQ(fittedValues(!p.autoPage), kUnwritten); // the other page's stay
        EXPECT_TRUE(traced("Coeffs for 4 subsets: 5,0.05 ; 15,0.05 ; 20,0.1 ; 40,0"));
    }
}

TEST_F(CEPlotsTest, TheFitAgreesWithAnIndependentComputationOnRandomTables) {
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> mz(50, 2500), energy(0, 150);
    std::uniform_int_distribution<int> count(2, 40);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<ChartPoint> series;
        const int n = count(random);
        for (int i = 0; i < n; ++i)
            series.push_back(
                pt(static_cast<float>(mz(random)), static_cast<float>(energy(random))));
        long double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const ChartPoint& q : series) {
            sx += q.x;
            sy += q.y;
            sxx += static_cast<long double>(q.x) * q.x;
            sxy += static_cast<long double>(q.x) * q.y;
        }
        const long double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const long double offset = (sy - slope * sx) / n;
        const LineFit fit = leastSquaresLine(series);
        EXPECT_NEAR(fit.slope, static_cast<double>(slope), 1e-9 * (1 + std::fabs(slope))) << trial;
        EXPECT_NEAR(fit.offset, static_cast<double>(offset), 1e-9 * (1 + std::fabs(offset)))
            << trial;
    }
    // Points that do not determine a line give no number.
    for (const auto& undetermined : {std::vector<ChartPoint>{}, std::vector<ChartPoint>{pt(100, 5)},
                                     std::vector<ChartPoint>{pt(100, 5), pt(100, 9)}}) {
        const LineFit fit = leastSquaresLine(undetermined);
        EXPECT_TRUE(std::isnan(fit.slope) && std::isnan(fit.offset));
    }
}

TEST_F(CEPlotsTest, AFittedValueOutOfItsLimitsOrNoLineKeepsAllEightOutSilently) {
    const struct {
        const char* what;
        Table rows;
    } cases[] = {
        // Z>3 rises 10 per m/z: slope 10 within -100..100, offset -990 below -100.
        {"one offset out of its limits", {ceRow(100, 10, 20, 30, 10), ceRow(101, 10, 20, 30, 20)}},
        {"one row", {ceRow(100, 10, 20, 30, 40)}},
        {"one m/z twice", {ceRow(100, 10, 20, 30, 40), ceRow(100, 12, 22, 32, 42)}},
    };
    for (const auto& p : kPages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.what);
            markFittedValues(p.autoPage);
            setRows(table(ceParameters(p.autoPage).tableGrid), c.rows);
            prompts.clear();
            EXPECT_FALSE(acq->PlotCETable(p.autoPage));
            EXPECT_EQ(fittedValues(p.autoPage), kUnwritten);
            EXPECT_EQ(prompts.count(), 0u);
        }
    }
}

TEST_F(CEPlotsTest, ACellWithoutANumberFailsTheDrawingWithItsMessage) {
    markFittedValues(true);
    setRows(table(grid::CE2),
            {ceRow(100, 10, 20, 30, 40),
             {Variant(200.0), Variant(), Variant(1.0), Variant(1.0), Variant(1.0)}});
    EXPECT_FALSE(acq->PlotCETable(true));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Failed to update plot based on CE table"});
    EXPECT_EQ(fittedValues(true), kUnwritten);
}

TEST_F(CEPlotsTest, AFormulaLineIsHeldWithinTheCELimitsOverTheMzSpan) {
    const struct {
        double slope, offset, ceMin, ceMax;
        std::vector<ChartPoint> points;
    } cases[] = {
        {5, 10, 0, 100, {pt(0, 10), pt(1800, 100), pt(3000, 100)}},
        {-5, 90, 0, 100, {pt(0, 90), pt(1800, 0), pt(3000, 0)}},
        {1, 0, 10, 50, {pt(0, 10), pt(1000, 10), pt(3000, 30)}},
        {-1, 60, 10, 50, {pt(0, 50), pt(1000, 50), pt(3000, 30)}},
        {0.0009, 25, 0, 10, {pt(0, 25), pt(3000, 25)}},  // flat, not held
        {-0.0009, 25, 0, 10, {pt(0, 25), pt(3000, 25)}}, // flat, not held
        {1, -500, 0, 100, {}},                           // both limits beyond 3000
        {1, 200, 0, 100, {}},                            // both limits below 0
        {2, 10, 0, 100, {pt(0, 10), pt(3000, 70)}},      // within the limits throughout
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slope) + " " + std::to_string(c.offset));
        EXPECT_EQ(formulaLinePoints(c.slope, c.offset, c.ceMin, c.ceMax), c.points);
    }
}

TEST_F(CEPlotsTest, TheFormulaChartDrawsOneSeriesOfFivePointsPerRow) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        // The limits of DDECollEng are 0 and 150 for both pages.
        setRows(table(ceParameters(p.autoPage).formulaGrid),
                {{Variant("All"), Variant(5.0), Variant(10.0)},
                 {Variant(">3"), Variant(1.0), Variant(-500.0)}});
        acq->PlotCEFormula(p.autoPage);
        const CEChartModel& chart = acq->ceChart(p.autoPage);
        EXPECT_EQ(chart.kind(), CEChartModel::Kind::Lines);
        ASSERT_EQ(chart.series().size(), 2u);
        EXPECT_EQ(points(chart, 0),
                  (std::vector<ChartPoint>{pt(0, 10), pt(2800, 150), pt(3000, 150), kNone, kNone}));
        EXPECT_EQ(points(chart, 1), std::vector<ChartPoint>(5, kNone));
        EXPECT_EQ(chart.series()[0].colour, 0u);
        EXPECT_EQ(chart.series()[1].colour, 32768u);
    }
}

TEST_F(CEPlotsTest, LineColoursStepEvenlyAndEmptyGridsDrawOneBlackLineAtZero) {
    Table formula;
    for (int i = 0; i < 30; ++i)
        formula.push_back({Variant("1"), Variant(0.0), Variant(10.0 + i)});
    setRows(table(grid::AutoSlopeOffsets), formula);
    acq->PlotCEFormula(true);
    const CEChartModel& chart = acq->ceChart(true);
    ASSERT_EQ(chart.series().size(), 30u);
    for (int s = 0; s < 30; ++s)
        EXPECT_EQ(chart.series()[s].colour, static_cast<uint32_t>(2184 * s)) << s;
    EXPECT_EQ(lineSeriesColour(1, 3), 21845u);
    EXPECT_EQ(lineSeriesColour(1, 2), 32768u); // 32767.5 to even

    Table fixed;
    for (int i = 0; i < 10; ++i)
        fixed.push_back({Variant(5.0 * i)});
    setRows(table(grid::AutoFixedCEs), fixed);
    acq->PlotMultipleCE(true);
    ASSERT_EQ(chart.series().size(), 10u);
    EXPECT_EQ(points(chart, 3), (std::vector<ChartPoint>{pt(0, 15), pt(3000, 15)}));
    EXPECT_EQ(chart.series()[0].colour, 0u);

    for (const char* grid : {grid::AutoSlopeOffsets, grid::AutoFixedCEs}) {
        SCOPED_TRACE(grid);
        setRows(table(grid), {});
        if (grid == grid::AutoFixedCEs)
            acq->PlotMultipleCE(true);
        else
            acq->PlotCEFormula(true);
        ASSERT_EQ(chart.series().size(), 1u);
        EXPECT_EQ(chart.series()[0].colour, 0u);
        EXPECT_EQ(points(chart, 0)[0], pt(0, 0));
        EXPECT_EQ(points(chart, 0)[1], pt(3000, 0));
    }

    // A grid that cannot be read leaves the chart as it was.
    setRows(table(grid::AutoFixedCEs), {{Variant(1.0)}, {Variant()}});
    acq->PlotMultipleCE(true);
    ASSERT_EQ(chart.series().size(), 1u);
    EXPECT_EQ(points(chart, 0)[0], pt(0, 0));
}

TEST_F(CEPlotsTest, TheRedrawDrawsTheSelectedModeOfItsPage) {
    setRows(table(grid::CE2), {ceRow(100, 10, 20, 30, 40), ceRow(200, 15, 25, 40, 40)});
    setRows(table(grid::AutoFixedCEs), {{Variant(20.0)}, {Variant(30.0)}, {Variant(40.0)}});
    setRows(table(grid::AutoSlopeOffsets), {{Variant("All"), Variant(1.0), Variant(10.0)}});
    const struct {
        CEMode mode;
        CEChartModel::Kind kind;
        size_t series;
    } modes[] = {{CEMode_Table, CEChartModel::Kind::Table, 4},
                 {CEMode_Fixed, CEChartModel::Kind::Lines, 3},
                 {CEMode_Formula, CEChartModel::Kind::Lines, 1}};
    const CEChartModel& chart = acq->ceChart(true);
    const CEChartModel& other = acq->ceChart(false);
    const size_t otherSeries = other.series().size();
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        int redraws = 0;
        ScopedConnection counting = acq->ceChart(true).Changed.connect([&] { ++redraws; });
        selectMode(true, m.mode); // the option's click redraws
        EXPECT_GE(redraws, 1);
        EXPECT_EQ(chart.kind(), m.kind);
        EXPECT_EQ(chart.series().size(), m.series);
        EXPECT_EQ(other.series().size(), otherSeries);
    }
    EXPECT_EQ(chart.xLabel, "m/z");
    EXPECT_EQ(chart.yLabel, "Collision Energy");
    EXPECT_EQ(chart.missingValue, kChartNoPoint);
}

TEST_F(CEPlotsTest, TheCETableCheckPaintsItsCellsAndRefusesAnUnfitTable) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        GridModel& ce = table(ceParameters(p.autoPage).tableGrid);
        GridModel& other = table(ceParameters(!p.autoPage).tableGrid);
        setRows(other, {ceRow(100, 10, 20, 30, 400)});
        acq->ValidateCEZTable(!p.autoPage);
        const Rows otherPaints = paints(other);

        // An empty table passes.
        setRows(ce, {});
        prompts.clear();
        EXPECT_TRUE(acq->ValidateCEZTable(p.autoPage));
        EXPECT_EQ(prompts.count(), 0u);

        // One bad cell in the last row is the only red one; M/Z is judged
        // against MassDAC (0 to 20000), the energies against the page's CE
        // parameter (0 to 150).
        setRows(ce, {ceRow(100, 10, 20, 30, 40), ceRow(19999, 15, 25, 35, 45),
                     ceRow(300, 15, 25, 35, 151)});
        EXPECT_FALSE(acq->ValidateCEZTable(p.autoPage));
        EXPECT_EQ(paints(ce),
                  (Rows{{"", "", "", "", ""}, {"", "", "", "", ""}, {"", "", "", "", "red"}}));
        setRows(ce, {ceRow(20001, 10, 20, 30, 40), ceRow(200, 15, 25, 35, 45)});
        prompts.clear();
        EXPECT_FALSE(acq->ValidateCEZTable(p.autoPage));
        EXPECT_EQ(paints(ce), (Rows{{"red", "", "", "", ""}, {"", "", "", "", ""}}));

        // Valid cells whose line does not fit: the message, and False.
        setRows(ce, {ceRow(100, 10, 20, 30, 10), ceRow(101, 10, 20, 30, 20)});
        prompts.clear();
        EXPECT_FALSE(acq->ValidateCEZTable(p.autoPage));
        EXPECT_EQ(paints(ce), (Rows{{"", "", "", "", ""}, {"", "", "", "", ""}}));
        EXPECT_EQ(prompts.texts(),
                  std::vector<std::string>{"One Slope or Offset is out of range, please correct "
                                           "the errors in Collision Energy Table."});

        // A valid table that fits passes and writes its lines.
        markFittedValues(p.autoPage);
        setRows(ce, {ceRow(100, 10, 20, 30, 40), ceRow(200, 15, 25, 40, 40)});
        prompts.clear();
        EXPECT_TRUE(acq->ValidateCEZTable(p.autoPage));
        EXPECT_EQ(prompts.count(), 0u);
        EXPECT_NE(fittedValues(p.autoPage), kUnwritten);
        EXPECT_EQ(paints(other), otherPaints);
    }
}

TEST_F(CEPlotsTest, AnEditedCETableCellIsCheckedAndRedrawsTheTableChart) {
    selectMode(true, CEMode_Table);
    GridModel& ce = table(grid::CE2);
    setRows(ce, {ceRow(100, 10, 20, 30, 40), ceRow(200, 15, 25, 40, 40)});
    ASSERT_TRUE(ce.activateCell(1, ce.columnIndex("Z=1")) && ce.beginEdit());
    ce.setEditText("200");
    ce.performAction(kGridActionExitEditMode);
    EXPECT_EQ(ce.cellBackColor(1, ce.columnIndex("Z=1")), kColorInvalid);
    EXPECT_EQ(points(acq->ceChart(true), 0)[1], pt(200, 200));
    // Its slope of 1.9 per m/z and offset -180 are beyond their limits.
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"One Slope or Offset is out of range, please correct "
                                       "the errors in Collision Energy Table."});
}

TEST_F(CEPlotsTest, TheTableMenusAddChecksTheCETableAndStoresItsFreshLines) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        markFittedValues(p.autoPage);
        setRows(table(ceParameters(p.autoPage).tableGrid), {ceRow(200, 15, 25, 40, 40)});
        editor->m_ActiveTableType = p.autoPage ? TableKind_AutoCE : TableKind_TargetCE;
        prompts.clear();
        editor->mnuTableAdd_Click(); // the default row: M/Z 100, energies 0
        EXPECT_EQ(table(ceParameters(p.autoPage).tableGrid).rowCount(), 2);
        EXPECT_EQ(prompts.count(), 0u);
        const std::vector<double> expected = {0.15, -15, 0.25, -25, 0.4, -40, 0.4, -40};
        const std::vector<double> written = fittedValues(p.autoPage);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(written[i], expected[i], 1e-6) << i;
    }
}

TEST_F(CEPlotsTest, TheCETableCheckInAnotherModeLeavesThatModesChart) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        selectMode(p.autoPage, CEMode_Fixed);
        setRows(table(ceParameters(p.autoPage).fixedGrid), {{Variant(20.0)}, {Variant(30.0)}});
        acq->UpdateAutoCEPlot();
        acq->UpdateTargetCEPlot();
        markFittedValues(p.autoPage);
        setRows(table(ceParameters(p.autoPage).tableGrid),
                {ceRow(100, 10, 20, 30, 40), ceRow(200, 15, 25, 40, 40)});
        EXPECT_TRUE(acq->ValidateCEZTable(p.autoPage));
        // The lines are stored all the same; the chart shows the fixed energies.
        EXPECT_NE(fittedValues(p.autoPage), kUnwritten);
        const CEChartModel& chart = acq->ceChart(p.autoPage);
        EXPECT_EQ(chart.kind(), CEChartModel::Kind::Lines);
        ASSERT_EQ(chart.series().size(), 2u);
        EXPECT_EQ(points(chart, 1), (std::vector<ChartPoint>{pt(0, 30), pt(3000, 30)}));
    }
}

} // namespace

} // namespace cePlotsTest
