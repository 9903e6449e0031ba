// The collision-energy charts of both MS/MS pages: their set-up, the redraw
// of the selected CE mode, the table drawing with its fitted lines (whose
// slopes and offsets become the method's table-mode values), the formula
// lines held within the CE limits and the fixed energies' flat lines.
#include <array>
#include <cmath>
#include <limits>

#include "autoMsms/tableArrays.h"
#include "collisionEnergy/ceTransfer.h"
#include "methodAccess/inputValidation.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

namespace {

constexpr int32_t kChartTraceLevel = 3;

// The driver's limits of a data-dependent parameter.
void limitsOf(EditorThreadState& s, const char* name, double& minimum, double& maximum) {
    IQvlMSDataDependentExperiments& dde = required(s.g_QvlMSDDESetpoint);
    const int32_t index = pages::setpointIndex(s, name);
    vbCheck(dde.DDESetpointMin(index, &minimum));
    vbCheck(dde.DDESetpointMax(index, &maximum));
}

// A cell's value as a 32-bit real: no number is a type mismatch, beyond
// the 32-bit range an overflow.
float toSingle(const Variant& cell) {
    if (cell.isEmpty() || cell.vt() == VT_NULL)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    const double value = must(CDbl(cell));
    if (std::fabs(value) > std::numeric_limits<float>::max())
        throw VbError::fromNumber(kVbErrorOverflow);
    return static_cast<float>(value);
}

} // namespace

// ---- set-up

void AcqPages::init_CE2Plot() {
    TraceObj trace;
    trace.TR_ENTRY(kChartTraceLevel, "init_CE2Plot");
    try {
        init_TargetCE2Plot(autoChart_);
        init_TargetCE2Plot(targetChart_);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state()), error));
        throw;
    }
}

void AcqPages::init_TargetCE2Plot(CEChartModel& chart) {
    TraceObj trace;
    trace.TR_ENTRY(kChartTraceLevel, "init_TargetCE2Plot");
    chart.yLabel = "Collision Energy";
    chart.xLabel = "m/z";
    chart.title.clear();
    chart.subtitle.clear();
    chart.missingValue = kChartNoPoint;
    chart.background = kColorButtonFace;
    chart.finish();
}

// ---- redraw by mode

void AcqPages::updateCEPlot(bool autoPage) {
    if (ceModeSelected(form(), autoPage, CEMode_Table))
        PlotCETable(autoPage);
    else if (ceModeSelected(form(), autoPage, CEMode_Formula))
        PlotCEFormula(autoPage);
    else
        PlotMultipleCE(autoPage);
}

void AcqPages::UpdateAutoCEPlot() {
    updateCEPlot(true);
}

void AcqPages::UpdateTargetCEPlot() {
    updateCEPlot(false);
}

// ---- series

void AcqPages::InitCETablePlot(CEChartModel& chart, int16_t rows) {
    TraceObj trace;
    trace.TR_ENTRY(kChartTraceLevel, "InitCETablePlot");
    try {
        const int points = rows == 0 ? 2 : rows;
        chart.prepare(CEChartModel::Kind::Table, kChargeSeries, points);
        for (int s = 0; s < kChargeSeries; ++s) {
            chart.seriesAt(s).label = kTableSeries[s].label;
            chart.seriesAt(s).colour = kTableSeries[s].colour;
            if (rows == 0)
                for (int p = 0; p < points; ++p)
                    chart.setPoint(s, p, 0.0, 0.0);
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(
            describedError(InstrumentTypeString(state()) + "UI Error - InitCETablePlot ", error));
    }
}

void AcqPages::InitCELinePlot(CEChartModel& chart, int16_t seriesCount, int16_t points) {
    TraceObj trace;
    trace.TR_ENTRY(kChartTraceLevel, "InitCELinePlot");
    if (seriesCount <= 0)
        return; // the chart keeps what it shows
    try {
        chart.prepare(CEChartModel::Kind::Lines, seriesCount, points);
        for (int s = 0; s < seriesCount; ++s)
            chart.seriesAt(s).colour = lineSeriesColour(s, seriesCount);
    } catch (const VbError& error) {
        trace.TR_PRINT(
            describedError(InstrumentTypeString(state()) + "UI Error - InitCELinePlot ", error));
        showPrompt("Unexpected error in CE plot", "", PromptButtons::Ok);
    }
}

// ---- table mode

bool AcqPages::PlotCETable(bool autoPage) {
    TraceObj trace;
    trace.TR_ENTRY(kChartTraceLevel, "PlotCETable");
    EditorThreadState& s = state();
    const CEPageParameters& p = ceParameters(autoPage);
    CEChartModel& chart = ceChart(autoPage);
    try {
        GridModel& grid = form().get<GridModel>(p.tableGrid);
        const Recordset* table = grid.dataSource().get();
        const int rows = table ? table->recordCount() : 0;
        if (rows == 0) {
            trace.TR_PRINT("CE Table empty");
            InitCETablePlot(chart, 0);
            chart.finish();
            return true;
        }
        trace.TR_PRINT("using CE Table");
        // Every row counts, whatever its values; a cell without a number fails the drawing.
        std::vector<std::array<float, std::size(kCETableColumns)>> values;
        for (int row = 0; row < rows; ++row) {
            std::array<float, std::size(kCETableColumns)> cells{};
            for (size_t c = 0; c < cells.size(); ++c)
                cells[c] = toSingle(table->valueAt(row, table->fieldIndex(kCETableColumns[c])));
            values.push_back(cells);
        }
        InitCETablePlot(chart, static_cast<int16_t>(rows));
        for (int row = 0; row < rows; ++row)
            for (int series = 0; series < kChargeSeries; ++series)
                chart.setPoint(series, row, values[static_cast<size_t>(row)][0],
                               values[static_cast<size_t>(row)][static_cast<size_t>(series) + 1]);
        chart.finish();

        const std::vector<LineFit> fits = chart.fits();
        std::string coefficients = "Coeffs for 4 subsets: ";
        for (size_t series = 0; series < fits.size(); ++series)
            coefficients +=
                (series ? " ; " : "") + CStr(fits[series].offset) + "," + CStr(fits[series].slope);
        trace.TR_PRINT(coefficients);
        // Both pages trace the targeted parameters' indexes.
        trace.TR_PRINT("eTargetCESlopeZ1 index = " +
                       std::to_string(pages::setpointIndex(s, "TargetSlope+1")));
        trace.TR_PRINT("eTargetCEOffsetZ1 index = " +
                       std::to_string(pages::setpointIndex(s, "TargetOffset+1")));

        // Slope and offset of each charge in turn; all are checked, and one
        // outside its limits (or no number) keeps all eight out of the method.
        double fitted[kFittedValues];
        for (size_t series = 0; series < kChargeSeries; ++series) {
            fitted[2 * series] = fits[series].slope;
            fitted[2 * series + 1] = fits[series].offset;
        }
        bool valid = true;
        for (size_t i = 0; i < kFittedValues; ++i)
            if (!std::isfinite(fitted[i]) ||
                !DDEInputDouble_IsValid(s, pages::setpointIndex(s, p.fitted[i]), CStr(fitted[i])))
                valid = false;
        if (!valid)
            return false;
        for (size_t i = 0; i < kFittedValues; ++i)
            putDDE(s, p.fitted[i], Variant(fitted[i]));
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        showPrompt("Failed to update plot based on CE table", "", PromptButtons::Ok);
        return false;
    }
}

// ---- formula and fixed modes

void AcqPages::PlotCEFormula(bool autoPage) {
    TraceObj trace;
    trace.TR_ENTRY(kChartTraceLevel, "PlotCEFormula");
    try {
        std::vector<double> charges, slopes, offsets;
        const int16_t rows = GetSlopeOffsets(autoPage, charges, slopes, offsets);
        // Both pages hold their lines within the limits of DDECollEng.
        double ceMin = 0.0, ceMax = 0.0;
        limitsOf(state(), "DDECollEng", ceMin, ceMax);
        CEChartModel& chart = ceChart(autoPage);
        InitCELinePlot(chart, rows, kFormulaPoints);
        if (rows <= 0)
            return;
        for (int row = 0; row < rows; ++row) {
            const std::vector<ChartPoint> points = formulaLinePoints(
                slopes[static_cast<size_t>(row)], offsets[static_cast<size_t>(row)], ceMin, ceMax);
            for (size_t k = 0; k < points.size(); ++k)
                chart.setPoint(row, static_cast<int>(k), points[k].x, points[k].y);
        }
        chart.finish();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state()), error));
        showPrompt("Unexpected error in CE plot", "", PromptButtons::Ok);
    }
}

void AcqPages::PlotMultipleCE(bool autoPage) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "PlotMultipleCE");
    try {
        std::vector<double> energies;
        const int16_t count = GetFixedCEs(autoPage, energies);
        CEChartModel& chart = ceChart(autoPage);
        InitCELinePlot(chart, count, kFixedPoints);
        if (count <= 0)
            return;
        for (int i = 0; i < count; ++i) {
            chart.setPoint(i, 0, kChartMzStart, energies[static_cast<size_t>(i)]);
            chart.setPoint(i, 1, kChartMzEnd, energies[static_cast<size_t>(i)]);
        }
        chart.finish();
    } catch (const VbError& error) {
        trace.TR_PRINT(describedError("PlotMultipleCE - ", error));
    }
}
