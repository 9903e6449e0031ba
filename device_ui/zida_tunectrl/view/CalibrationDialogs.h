// The Qt dialogs of the calibration report and of the detailed residual
// plot over their models (frmCalibrationReport.h, frmResidPlot.h): one
// widget per control of the model's description at its rectangle (twips /
// 15), the two chart areas filled with the report's charts
// (calibrationCharts.h). The report has a fixed border and no close box;
// the detailed plot can be resized and lays its chart and its button out as
// its model's rule gives. They hold no rule; the buttons run the models'
// handlers. registerTuneDialogs() registers both with the Qt presenter.
#pragma once

#include <QDialog>

class QChartView;
class QPushButton;
class frmCalibrationReport;
class frmResidPlot;

class CalibrationReportDialog : public QDialog {
  public:
    explicit CalibrationReportDialog(frmCalibrationReport& report, QWidget* parent = nullptr);
};

class ResidPlotDialog : public QDialog {
  public:
    explicit ResidPlotDialog(frmResidPlot& plot, QWidget* parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* chartArea_ = nullptr;
    QWidget* dismiss_ = nullptr;
};
