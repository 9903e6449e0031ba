// tof_optimize_ui: the ramp's chart window "Optimization", a thin Qt view of
// RampChartModel's snapshot. A Qt Charts view draws one line series with a
// value axis of its own per data series over the steps (point 1 is the
// first step, labelled with its x), each point annotated with its measured
// value, on a grey background; below it the status text, the progress bar
// and the Accept and Abort buttons; the "Accepted Value" frame shows the
// chosen x. A click on the plot area is handed on in point and y units; the
// buttons and closing the window are handed on as they are. Lives on the
// GUI thread.
#pragma once

#include <functional>
#include <memory>

#include <QDialog>

#include "rampChartModel.h"

class QChartView;
class QGroupBox;
class QLabel;
class QPushButton;
class RampChartCanvas;

class tof_optimize_ui : public QDialog {
  public:
    struct Actions {
        std::function<void(double p, double q)> hotSpot;
        std::function<void()> accept;
        std::function<void()> abort;
        std::function<void()> close;
    };
    explicit tof_optimize_ui(Actions actions, QWidget* parent = nullptr);
    ~tof_optimize_ui() override;

    // Shows what the snapshot holds (and the window while it is visible).
    void apply(const ChartSnapshot& snapshot);

    // Where the point of a series is drawn, in the chart view's viewport.
    QPoint pointPosition(int series, double p, double y) const;
    QLabel* currentXLabel() const { return currentX_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* abortButton() const { return abort_; }
    QGroupBox* acceptedValueFrame() const { return frame_; }
    QChartView* chartView() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    Actions actions_;
    QGroupBox* frame_;
    QLabel* currentX_;
    RampChartCanvas* canvas_;
    QLabel* message_;
    QLabel* status_;
    QPushButton* accept_;
    QPushButton* abort_;
    bool applying_ = false;
};

// Installs the window as the ramp server's chart view: the server's
// snapshots are shown on the GUI thread of the running QApplication, and
// the user's actions go back to the server. Call on the GUI thread before
// the first ramp object is created.
void installQtRampChartView();
