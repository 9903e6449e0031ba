// The calibration charts on Qt Charts (calibrationCharts.h).
#include "calibrationCharts.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsSimpleTextItem>
#include <QPen>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "calibration/frmCalibrationReport.h"
#include "calibration/frmResidPlot.h"

namespace {

constexpr double kMarkerSize = 8.0;
constexpr double kMissingMarkerSize = 10.0;
constexpr double kResidualMarkerSize = 7.0;
constexpr double kValuePadding = 0.1; // of the span, either side
constexpr double kLeastResidualSpanPpm = 1.0;
constexpr double kWarningPointSize = 9.0;

QString chartText(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

// A chart with the model's titles and colours and two value axes.
QChart* newChart(const ReportChartSettings& settings, QValueAxis*& x, QValueAxis*& y) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    QString title = chartText(settings.title);
    if (!settings.subtitle.empty() && settings.subtitle != " ")
        title += "<br/>" + chartText(settings.subtitle);
    chart->setTitle(title);
    QFont titleFont = chart->titleFont();
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->setBackgroundBrush(reportColour(settings.background));
    chart->setBackgroundRoundness(0);
    chart->setPlotAreaBackgroundBrush(reportColour(settings.plotBackground));
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(4, 4, 4, 4));
    x = new QValueAxis;
    y = new QValueAxis;
    x->setTitleText(chartText(settings.xLabel));
    y->setTitleText(chartText(settings.yLabel));
    for (QValueAxis* axis : {x, y}) {
        axis->setLabelFormat("%.4g");
        axis->setGridLineColor(QColor(150, 150, 150));
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    return chart;
}

void attach(QChart* chart, QAbstractSeries* series, QValueAxis* x, QValueAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// The range of values with room either side (a span of at least `least`).
std::pair<double, double> padded(double low, double high, double least) {
    if (high - low < least) {
        const double middle = (low + high) / 2.0;
        low = middle - least / 2.0;
        high = middle + least / 2.0;
    }
    const double pad = (high - low) * kValuePadding;
    return {low - pad, high + pad};
}

QScatterSeries* markers(const QString& name, QColor colour, QScatterSeries::MarkerShape shape,
                        double size) {
    auto* series = new QScatterSeries;
    series->setName(name);
    series->setMarkerShape(shape);
    series->setMarkerSize(size);
    series->setColor(colour);
    series->setBorderColor(colour);
    return series;
}

} // namespace

QColor reportColour(OleColor colour) {
    return QColor(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                  static_cast<int>((colour >> 16) & 0xFFu));
}

QChart* calibrationCurveChart(const frmCalibrationReport& report) {
    QValueAxis* x = nullptr;
    QValueAxis* y = nullptr;
    QChart* chart = newChart(report.curveChart, x, y);
    auto* curve = new QLineSeries;
    curve->setName("Calibration");
    curve->setPen(QPen(reportColour(report.curveChart.seriesColour), 1.5));
    double top = 0.0;
    double first = report.minTimeUs;
    double last = std::max(report.maxTimeUs, report.minTimeUs + 1);
    for (const ReportPoint& point : report.curve) {
        curve->append(point.x, point.y);
        top = std::max(top, point.y);
    }
    QScatterSeries* found = markers("Found", reportColour(kReportBlack),
                                    QScatterSeries::MarkerShapeCircle, kMarkerSize);
    QScatterSeries* missing = markers("Not found", reportColour(kReportRed),
                                      QScatterSeries::MarkerShapeRectangle, kMissingMarkerSize);
    // Every calibrant shows, also one beyond the spectrum's flight times.
    for (const CalibrantMarker& marker : report.markers) {
        (marker.found ? found : missing)->append(marker.at.x, marker.at.y);
        top = std::max(top, marker.at.y);
        first = std::min(first, marker.at.x);
        last = std::max(last, marker.at.x);
    }
    x->setRange(first, last);
    x->applyNiceNumbers();
    y->setRange(0.0, top > 0.0 ? top * (1.0 + kValuePadding) : 1.0);
    y->applyNiceNumbers();
    attach(chart, curve, x, y);
    attach(chart, found, x, y);
    attach(chart, missing, x, y);
    chart->legend()->setVisible(false);
    if (report.missingPeaks) {
        // The warning stays at its value position whatever the chart's size.
        auto* warning = new QGraphicsSimpleTextItem(chartText(report.missingPeaks->text), chart);
        QFont font = warning->font();
        font.setPointSizeF(kWarningPointSize);
        font.setBold(true);
        warning->setFont(font);
        warning->setBrush(reportColour(report.missingPeaks->colour));
        const QPointF at(report.missingPeaks->at.x, report.missingPeaks->at.y);
        // It starts at its value position, moved left when it would run
        // past the plot area's right edge.
        auto place = [chart, warning, curve, at] {
            const QPointF position = chart->mapToPosition(at, curve);
            const QRectF area = chart->plotArea();
            const double width = warning->boundingRect().width();
            const double left = std::max(area.left(), std::min(position.x(), area.right() - width));
            warning->setPos(left, position.y() - warning->boundingRect().height());
        };
        QObject::connect(chart, &QChart::plotAreaChanged, chart, place);
        place();
    }
    return chart;
}

QChart* calibrationResidualChart(const frmCalibrationReport& report) {
    QValueAxis* x = nullptr;
    QValueAxis* y = nullptr;
    QChart* chart = newChart(report.residualChart, x, y);
    const QColor colour = reportColour(report.residualChart.seriesColour);
    auto* line = new QLineSeries;
    line->setPen(QPen(colour, 1.5));
    QScatterSeries* points = markers("Residual Error (ppm)", colour,
                                     QScatterSeries::MarkerShapeCircle, kResidualMarkerSize);
    points->setBorderColor(reportColour(kReportBlack));
    double low = 0.0, high = 0.0, largest = 0.0;
    bool any = false;
    for (const ReportPoint& point : report.residualPoints) {
        line->append(point.x, point.y);
        points->append(point.x, point.y);
        low = any ? std::min(low, point.x) : point.x;
        high = any ? std::max(high, point.x) : point.x;
        largest = std::max(largest, std::fabs(point.y));
        any = true;
    }
    const auto [xLow, xHigh] = padded(low, high, any ? 100.0 : 1000.0);
    x->setRange(std::max(0.0, xLow), xHigh);
    x->applyNiceNumbers();
    const double reach = std::max(largest, kLeastResidualSpanPpm / 2.0) * (1.0 + 2 * kValuePadding);
    y->setRange(-reach, reach);
    y->applyNiceNumbers();
    attach(chart, line, x, y);
    attach(chart, points, x, y);
    chart->legend()->setVisible(false);
    return chart;
}

QChart* residualDetailChart(const frmResidPlot& plot) {
    ReportChartSettings settings;
    settings.title = plot.title;
    settings.subtitle = plot.subtitle;
    settings.xLabel = plot.xLabel;
    settings.yLabel = plot.yLabel;
    settings.background = kReportWhite;
    settings.plotBackground = kReportWhite;
    QValueAxis* x = nullptr;
    QValueAxis* y = nullptr;
    QChart* chart = newChart(settings, x, y);
    x->setRange(plot.xMin, plot.xMax);
    y->setRange(plot.yMin, plot.yMax);
    for (size_t i = 0; i < plot.series.size(); ++i) {
        const ResidPlotSeries& series = plot.series[i];
        const QColor colour = reportColour(series.colour);
        // The two residual series are points at the calibrants; the
        // correction is a curve over the whole flight time.
        if (i + 1 < plot.series.size()) {
            QScatterSeries* points = markers(chartText(series.label), colour,
                                             i == 0 ? QScatterSeries::MarkerShapeRectangle
                                                    : QScatterSeries::MarkerShapeCircle,
                                             kMarkerSize);
            for (const ReportPoint& point : series.points)
                points->append(point.x, point.y);
            attach(chart, points, x, y);
        } else {
            auto* line = new QLineSeries;
            line->setName(chartText(series.label));
            line->setPen(QPen(colour, 2.0));
            for (const ReportPoint& point : series.points)
                line->append(point.x, point.y);
            attach(chart, line, x, y);
        }
    }
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}
