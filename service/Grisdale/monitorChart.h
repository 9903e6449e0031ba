// A chart of the Monitors tab without its widget: rows 1..R of two columns
// of doubles (column 1 the x value, column 2 the y value), the current row,
// the column count and the number format of the value axis' labels. The
// view redraws the chart when Changed is raised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modelSignal.h"

class MonitorChart {
  public:
    struct Point {
        double x = 0;
        double y = 0;
    };

    int16_t rowCount() const { return static_cast<int16_t>(rows_.size()); }
    // New rows hold 0 and 0; rows beyond the count are dropped.
    void setRowCount(int16_t count);
    int16_t row() const { return row_; }
    void setRow(int16_t row) { row_ = row; }
    int16_t columnCount() const { return columns_; }
    void setColumnCount(int16_t columns) { columns_ = columns; }
    const std::string& labelFormat() const { return labelFormat_; }
    void setLabelFormat(std::string format);
    // Row r (1..rowCount()); a row outside the chart reads 0 and ignores writes.
    Point point(int r) const;
    void setX(int r, double x);
    void setY(int r, double y);
    const std::vector<Point>& points() const { return rows_; }
    // Whether the tab shows the chart (the selection arranges it).
    bool visible() const { return visible_; }
    void setVisible(bool visible);

    Signal<> Changed;

  private:
    std::vector<Point> rows_;
    int16_t row_ = 0;
    int16_t columns_ = 2;
    std::string labelFormat_;
    bool visible_ = true;
};
