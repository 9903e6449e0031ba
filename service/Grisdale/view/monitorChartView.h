// A Monitors-tab chart on Qt Charts: draws a MonitorChart's rows as a line of
// points, its value axis labelled in the chart's number format, and redraws
// once per turn of the event loop after the model changed. GUI thread only.
#pragma once

#include <QChartView>
#include <vector>

#include "monitorChart.h"

class QLineSeries;
class QValueAxis;

class MonitorChartView : public QChartView {
  public:
    MonitorChartView(MonitorChart& model, const QString& title, QWidget* parent);
    ~MonitorChartView() override;
    // Draws the model now (the view calls it itself after changes).
    void redraw();

  private:
    MonitorChart& model_;
    QLineSeries* series_;
    QValueAxis* xAxis_;
    QValueAxis* yAxis_;
    bool pending_ = false;
    std::vector<ScopedConnection> connections_;
};
