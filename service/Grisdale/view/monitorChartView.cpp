#include "monitorChartView.h"

#include <QChart>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>

namespace {

// The printf form of a value-axis pattern: "0.00E+00" in E notation with its
// decimals, a pattern of digits ("######0", "0.00") in fixed notation.
QString axisFormat(const std::string& pattern) {
    const size_t point = pattern.find('.');
    int decimals = 0;
    if (point != std::string::npos)
        for (size_t i = point + 1; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#');
             ++i)
            ++decimals;
    if (pattern.find_first_of("Ee") != std::string::npos)
        return QStringLiteral("%.%1E").arg(decimals);
    if (pattern.empty())
        return QStringLiteral("%g");
    return QStringLiteral("%.%1f").arg(decimals);
}

} // namespace

MonitorChartView::MonitorChartView(MonitorChart& model, const QString& title, QWidget* parent)
    : QChartView(new QChart(), parent), model_(model), series_(new QLineSeries()),
      xAxis_(new QValueAxis()), yAxis_(new QValueAxis()) {
    QChart* c = chart();
    c->setTitle(title);
    c->legend()->hide();
    c->setMargins(QMargins(4, 4, 4, 4));
    series_->setPointsVisible(true);
    c->addSeries(series_);
    c->addAxis(xAxis_, Qt::AlignBottom);
    c->addAxis(yAxis_, Qt::AlignLeft);
    series_->attachAxis(xAxis_);
    series_->attachAxis(yAxis_);
    xAxis_->setLabelFormat("%g");
    setRenderHint(QPainter::Antialiasing);
    connections_.emplace_back(model_.Changed.connect([this] {
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] { redraw(); });
    }));
    redraw();
}

MonitorChartView::~MonitorChartView() = default;

void MonitorChartView::redraw() {
    pending_ = false;
    QList<QPointF> points;
    double xLow = 0, xHigh = 1, yLow = 0, yHigh = 1;
    const auto& rows = model_.points();
    for (size_t i = 0; i < rows.size(); ++i) {
        points.append(QPointF(rows[i].x, rows[i].y));
        xLow = i == 0 ? rows[i].x : std::min(xLow, rows[i].x);
        xHigh = i == 0 ? rows[i].x : std::max(xHigh, rows[i].x);
        yLow = i == 0 ? rows[i].y : std::min(yLow, rows[i].y);
        yHigh = i == 0 ? rows[i].y : std::max(yHigh, rows[i].y);
    }
    series_->replace(points);
    series_->setPointsVisible(points.size() <= 120); // a long trace shows as a line
    setVisible(model_.visible());
    if (xHigh <= xLow)
        xHigh = xLow + 1;
    if (yHigh <= yLow) {
        const double pad = yLow == 0 ? 1 : std::abs(yLow) * 0.1;
        yLow -= pad;
        yHigh += pad;
    }
    const double margin = (yHigh - yLow) * 0.05;
    xAxis_->setRange(xLow, xHigh);
    yAxis_->setRange(yLow - margin, yHigh + margin);
    yAxis_->setLabelFormat(axisFormat(model_.labelFormat()));
}
