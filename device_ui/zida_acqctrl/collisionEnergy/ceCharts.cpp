// The collision-energy chart model and its arithmetic (ceCharts.h).
#include "collisionEnergy/ceCharts.h"

#include <cmath>
#include <limits>

#include "vbcompat.h"

std::vector<LineFit> CEChartModel::fits() const {
    std::vector<LineFit> lines;
    for (const ChartSeries& s : series_)
        lines.push_back(leastSquaresLine(s.points));
    return lines;
}

void CEChartModel::prepare(Kind kind, int seriesCount, int points) {
    kind_ = kind;
    series_.assign(static_cast<size_t>(std::max(seriesCount, 0)), ChartSeries{});
    for (ChartSeries& s : series_)
        s.points.assign(static_cast<size_t>(std::max(points, 0)), ChartPoint{});
}

void CEChartModel::setPoint(int s, int point, double x, double y) {
    seriesAt(s).points.at(static_cast<size_t>(point)) =
        ChartPoint{static_cast<float>(x), static_cast<float>(y)};
}

LineFit leastSquaresLine(std::span<const ChartPoint> points) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<ChartPoint> drawn;
    for (const ChartPoint& p : points)
        if (p.drawn())
            drawn.push_back(p);
    if (drawn.empty())
        return {kNaN, kNaN};
    // Centred sums keep the fit accurate for m/z far from 0.
    double meanX = 0.0, meanY = 0.0;
    for (const ChartPoint& p : drawn) {
        meanX += p.x;
        meanY += p.y;
    }
    meanX /= static_cast<double>(drawn.size());
    meanY /= static_cast<double>(drawn.size());
    double sxx = 0.0, sxy = 0.0;
    for (const ChartPoint& p : drawn) {
        const double dx = p.x - meanX;
        sxx += dx * dx;
        sxy += dx * (p.y - meanY);
    }
    if (sxx == 0.0)
        return {kNaN, kNaN};
    const double slope = sxy / sxx;
    return {meanY - slope * meanX, slope};
}

std::vector<ChartPoint> formulaLinePoints(double slope, double offset, double ceMin, double ceMax) {
    std::vector<ChartPoint> points;
    const auto add = [&](double x, double y) {
        points.push_back({static_cast<float>(x), static_cast<float>(y)});
    };
    if (std::fabs(slope) < kFlatSlope) {
        add(kChartMzStart, offset);
        add(kChartMzEnd, offset);
        return points;
    }
    // The m/z at which the line reaches the lower and the upper limit.
    const double mzAtMin = (ceMin - offset) / slope * 100.0;
    const double mzAtMax = (ceMax - offset) / slope * 100.0;
    if ((mzAtMin < kChartMzStart && mzAtMax < kChartMzStart) ||
        (mzAtMin > kChartMzEnd && mzAtMax > kChartMzEnd))
        return points;
    const double endValue = kChartMzEnd / 100.0 * slope + offset;
    // Rising lines start held at the minimum and end held at the maximum;
    // falling ones the other way round.
    const double startMz = slope > 0 ? mzAtMin : mzAtMax;
    const double startLimit = slope > 0 ? ceMin : ceMax;
    const double endMz = slope > 0 ? mzAtMax : mzAtMin;
    const double endLimit = slope > 0 ? ceMax : ceMin;
    if (startMz >= kChartMzStart) {
        add(kChartMzStart, startLimit);
        add(startMz, startLimit);
    } else {
        add(kChartMzStart, offset);
    }
    if (endMz < kChartMzEnd) {
        add(endMz, endLimit);
        add(kChartMzEnd, endLimit);
    } else {
        add(kChartMzEnd, endValue);
    }
    return points;
}

uint32_t lineSeriesColour(int s, int n) {
    if (n <= 0)
        return 0;
    const double step = roundHalfEven(65535.0 / n);
    return static_cast<uint32_t>(s * step);
}
