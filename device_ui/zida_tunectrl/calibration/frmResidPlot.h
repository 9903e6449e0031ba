// The detailed residual plot ("Calibration Residuals"): the residual error
// (ppm) of every found calibrant under the primary calibration (a and t0
// alone) and under the full one (with the correction terms a2 to f2), and
// over 0 to 160 µs of flight time the relative mass error that the
// correction terms remove. A widget-free model that the view draws: the
// computation fills the three series and the symmetric y scale, the x
// scale is fixed at 0 to 3000 m/z. Errors of the calculator reach the
// caller. On the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "QvlTskMTCalc.h"
#include "calibration/frmCalibrationReport.h"
#include "comPtr.h"
#include "modalForm.h"
#include "shell/tuneForm.h"

inline constexpr int kResidPlotWidthTwips = 12945;
inline constexpr int kResidPlotHeightTwips = 9540;
inline constexpr int kResidPlotCurvePoints = 1000;
inline constexpr double kResidPlotCurveSpanNs = 160000.0;
inline constexpr double kResidPlotMassMax = 3000.0;
// A fully corrected residual of exactly this many ppm stands for none and
// does not widen the scale.
inline constexpr double kResidPlotNoResidual = 10000.0;

struct ResidPlotSeries {
    std::string label;
    OleColor colour = kReportBlack;
    std::vector<ReportPoint> points;
};

// The chart and the button of a dialog of the given size (twips).
struct ResidPlotLayout {
    TwipsRect chart;
    TwipsRect dismiss;
};
ResidPlotLayout residPlotLayout(int widthTwips, int heightTwips);

class frmResidPlot {
  public:
    frmResidPlot();
    frmResidPlot(const frmResidPlot&) = delete;
    frmResidPlot& operator=(const frmResidPlot&) = delete;

    static const std::vector<TuneControlSpec>& controls();
    static frmResidPlot* showing();
    static constexpr std::string_view kCaption = "Calibration Residuals";

    void LoadDataForResidualErrorCalculations(const std::vector<double>& expectedMasses,
                                              const std::vector<double>& measuredTimesNs,
                                              IQvlTskMTCalc* calibration);
    void DoResidualErrorCalculationAndShowGraph();
    // Shows the dialog modally; returns once it was dismissed.
    void show();
    void cmdDismiss_Click();

    ModalForm modal{"frmResidPlot"};
    Form& form() { return modal.form(); }

    // ---- what the chart draws: series 0 primary residuals, 1 fully
    // corrected residuals, 2 the correction curve
    std::string title;
    std::string subtitle;
    std::string xLabel;
    std::string yLabel;
    std::vector<ResidPlotSeries> series;
    double yMin = -1.0;
    double yMax = 1.0;
    double xMin = 0.0;
    double xMax = kResidPlotMassMax;

    // The working arrays of the last computation.
    std::vector<double> fullyCorrectedResiduals;
    std::vector<double> primaryResiduals;
    std::vector<double> curveMasses;
    std::vector<double> curveErrors;

  private:
    void CreateMasses(std::vector<double>& masses, std::vector<double>& times, int points);
    static void DetermineMinMaxYValuesInDataset(const std::vector<double>& values, double& minimum,
                                                double& maximum);
    void TransferDataPointsIntoPlotObject();
    void SpecifyAttributesOfPlot(double minimum, double maximum);

    std::vector<double> m_expectedMasses;
    std::vector<double> m_measuredTimesNs;
    ComPtr<IQvlTskMTCalc> m_calibration;
};
