// The CE chart of an MS/MS page drawn with Qt Charts from its headless
// model (ceCharts.h): a table chart shows each charge's points with its
// fitted line across their m/z, a line chart each series' points joined.
// Points at the no-point marker are left out. Redrawn whenever the model
// says its drawing changed. Holds no rule of its own.
#include "ceChartView.h"

#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxTickDecimals = 4;

QColor colourOf(uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// A series without a label of its own stays out of the legend.
void hideFromLegend(QChart* chart, QAbstractSeries* series) {
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

class CEChartView : public QChartView {
  public:
    // Made with its chart: a chart set later would leave the default one behind.
    CEChartView(CEChartModel& model, QWidget* parent)
        : QChartView(new QChart, parent), model_(model) {
        setObjectName(QString::fromStdString(model.name()));
        setRenderHint(QPainter::Antialiasing);
        QChart* chart = this->chart();
        chart->legend()->setAlignment(Qt::AlignRight);
        chart->setMargins(QMargins(2, 2, 2, 2));
        x_ = new QValueAxis;
        y_ = new QValueAxis;
        chart->addAxis(x_, Qt::AlignBottom);
        chart->addAxis(y_, Qt::AlignLeft);
        changed_ = model_.Changed.connect([this] { redraw(); });
        redraw();
    }

  private:
    void redraw() {
        QChart* c = chart();
        c->removeAllSeries(); // deletes them
        c->setTitle(QString::fromStdString(model_.title));
        c->setBackgroundBrush(palette().window());
        QValueAxis* x = x_;
        QValueAxis* y = y_;
        x->setTitleText(QString::fromStdString(model_.xLabel));
        y->setTitleText(QString::fromStdString(model_.yLabel));
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        bool any = false;
        const auto extend = [&](double px, double py) {
            minX = any ? std::min(minX, px) : px;
            maxX = any ? std::max(maxX, px) : px;
            minY = any ? std::min(minY, py) : py;
            maxY = any ? std::max(maxY, py) : py;
            any = true;
        };
        const bool table = model_.kind() == CEChartModel::Kind::Table;
        const std::vector<LineFit> fits = table ? model_.fits() : std::vector<LineFit>{};
        for (size_t s = 0; s < model_.series().size(); ++s) {
            const ChartSeries& series = model_.series()[s];
            const QColor colour = colourOf(series.colour);
            QXYSeries* drawn = nullptr;
            if (table) {
                auto* points = new QScatterSeries;
                points->setMarkerSize(7);
                drawn = points;
            } else {
                drawn = new QLineSeries;
            }
            drawn->setName(QString::fromStdString(series.label));
            double lowX = 0, highX = 0;
            bool seen = false;
            for (const ChartPoint& p : series.points) {
                if (!p.drawn())
                    continue;
                drawn->append(p.x, p.y);
                extend(p.x, p.y);
                lowX = seen ? std::min(lowX, static_cast<double>(p.x)) : p.x;
                highX = seen ? std::max(highX, static_cast<double>(p.x)) : p.x;
                seen = true;
            }
            // Coloured once added: adding gives a series with the default
            // (black) pen the theme's colour.
            c->addSeries(drawn);
            drawn->setColor(colour);
            drawn->attachAxis(x);
            drawn->attachAxis(y);
            if (series.label.empty())
                hideFromLegend(c, drawn);
            if (table && seen && std::isfinite(fits[s].slope)) {
                auto* line = new QLineSeries;
                line->append(lowX, fits[s].offset + fits[s].slope * lowX);
                line->append(highX, fits[s].offset + fits[s].slope * highX);
                c->addSeries(line);
                line->setPen(QPen(colour, 1));
                line->attachAxis(x);
                line->attachAxis(y);
                hideFromLegend(c, line);
            }
        }
        // Some room around what is drawn; m/z starts at 0.
        const double padX = any && maxX > minX ? (maxX - minX) * 0.05 : 1.0;
        const double padY = any && maxY > minY ? (maxY - minY) * 0.05 : 1.0;
        showRange(*x, std::max(0.0, minX - padX), maxX + padX);
        showRange(*y, minY - padY, maxY + padY);
    }

    // Round ticks, each label distinct: as many decimals as the step needs.
    static void showRange(QValueAxis& axis, double low, double high) {
        axis.setRange(low, high);
        axis.applyNiceNumbers();
        const double step = (axis.max() - axis.min()) / std::max(1, axis.tickCount() - 1);
        int decimals = 0;
        for (double scaled = step; decimals < kMaxTickDecimals &&
                                   std::fabs(scaled - std::round(scaled)) > 1e-6 * (1 + scaled);
             scaled *= 10)
            ++decimals;
        axis.setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    }

    CEChartModel& model_;
    QValueAxis* x_ = nullptr; // owned by the chart
    QValueAxis* y_ = nullptr;
    ScopedConnection changed_;
};

} // namespace

QWidget* makeCEChartView(CEChartModel& model, QWidget* parent) {
    return new CEChartView(model, parent);
}
