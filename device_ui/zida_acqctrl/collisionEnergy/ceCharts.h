// The collision-energy chart of an MS/MS page without widgets: labelled,
// coloured series of 32-bit points (a point at the no-point marker in X and
// Y is not drawn), either a table chart (each series' points with its
// fitted straight line) or a line chart (each series' points joined). A
// view draws it and follows Changed. Also the arithmetic of the drawings:
// the least-squares line of a table series, the held-in line of a formula
// row and the colours of the line charts. Runs on the editor's
// user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "colours.h"
#include "modelSignal.h"

// The chart's missing-data value for X and Y.
inline constexpr float kChartNoPoint = -111111.0f;
// The m/z span of the formula and fixed-energy drawings.
inline constexpr double kChartMzStart = 0.0;
inline constexpr double kChartMzEnd = 3000.0;
// Points of a formula series and of a fixed-energy series.
inline constexpr int kFormulaPoints = 5;
inline constexpr int kFixedPoints = 2;
// A formula slope under this magnitude draws a flat line.
inline constexpr double kFlatSlope = 0.001;

struct ChartPoint {
    float x = kChartNoPoint;
    float y = kChartNoPoint;
    bool drawn() const { return !(x == kChartNoPoint && y == kChartNoPoint); }
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct ChartSeries {
    std::string label;
    uint32_t colour = 0; // red + 256 x green + 65536 x blue
    std::vector<ChartPoint> points;
};

// The straight line CE = offset + slope x m/z; both NaN when the points do
// not determine one (fewer than two distinct m/z).
struct LineFit {
    double offset;
    double slope;
};

class CEChartModel {
  public:
    enum class Kind { Table, Lines };

    explicit CEChartModel(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    std::string xLabel, yLabel, title, subtitle;
    float missingValue = kChartNoPoint;
    OleColor background = kColorButtonFace;

    Kind kind() const { return kind_; }
    const std::vector<ChartSeries>& series() const { return series_; }
    // The fitted line of each series (table charts).
    std::vector<LineFit> fits() const;

    // A new drawing: n series of p points at the no-point marker.
    void prepare(Kind kind, int seriesCount, int points);
    ChartSeries& seriesAt(int s) { return series_.at(static_cast<size_t>(s)); }
    void setPoint(int s, int point, double x, double y);
    // Tells the views that the drawing is complete.
    void finish() { Changed(); }

    Signal<> Changed;

  private:
    std::string name_;
    Kind kind_ = Kind::Lines;
    std::vector<ChartSeries> series_;
};

// Ordinary least squares of y on x, every point weighted alike.
LineFit leastSquaresLine(std::span<const ChartPoint> points);

// The formula slope x m/z / 100 + offset over m/z 0 to 3000, held within
// ceMin and ceMax: 2 to 4 points (none when the line reaches both limits
// outside the span; a flat slope is not held).
std::vector<ChartPoint> formulaLinePoints(double slope, double offset, double ceMin, double ceMax);

// Series s of n in a line chart: s x (65535 / n rounded, halves to even).
uint32_t lineSeriesColour(int s, int n);

// The table chart's series: label, colour.
struct TableSeries {
    const char* label;
    uint32_t colour;
};
inline constexpr TableSeries kTableSeries[] = {
    {"Z=1", 0x00FF00u}, {"Z=2", 0x0000FFu}, {"Z=3", 0xFF0000u}, {"Z>3", 0xFF00FFu}};
// Series of the table chart, and the values their lines give (a slope and
// an offset each).
inline constexpr int kChargeSeries = static_cast<int>(std::size(kTableSeries));
inline constexpr size_t kFittedValues = 2 * std::size(kTableSeries);
