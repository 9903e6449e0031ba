#include "monitorChart.h"

void MonitorChart::setRowCount(int16_t count) {
    rows_.resize(count < 0 ? 0 : static_cast<size_t>(count));
    if (row_ > rowCount())
        row_ = rowCount();
    Changed();
}

void MonitorChart::setLabelFormat(std::string format) {
    labelFormat_ = std::move(format);
}

MonitorChart::Point MonitorChart::point(int r) const {
    if (r < 1 || r > rowCount())
        return {};
    return rows_[static_cast<size_t>(r - 1)];
}

void MonitorChart::setX(int r, double x) {
    if (r >= 1 && r <= rowCount()) {
        rows_[static_cast<size_t>(r - 1)].x = x;
        Changed();
    }
}

void MonitorChart::setY(int r, double y) {
    if (r >= 1 && r <= rowCount()) {
        rows_[static_cast<size_t>(r - 1)].y = y;
        Changed();
    }
}

void MonitorChart::setVisible(bool visible) {
    if (visible_ != visible) {
        visible_ = visible;
        Changed();
    }
}
