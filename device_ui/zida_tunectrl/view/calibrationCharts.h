// The charts of the calibration report and of the detailed residual plot on
// Qt Charts, built from their models (frmCalibrationReport.h,
// frmResidPlot.h): the curve of mass against flight time with a marker for
// every calibrant (found black, missing red) and the red warning text, the
// residuals of the found calibrants, and the detailed plot's three labelled
// series on its fixed mass axis and symmetric error axis. The dialogs show
// them and the report document draws them. Each call makes a new chart the
// caller owns. GUI thread.
#pragma once

#include <QColor>

#include "colours.h"

class QChart;
class frmCalibrationReport;
class frmResidPlot;

// A report colour (0x00BBGGRR) as Qt draws it.
QColor reportColour(OleColor colour);

QChart* calibrationCurveChart(const frmCalibrationReport& report);
QChart* calibrationResidualChart(const frmCalibrationReport& report);
QChart* residualDetailChart(const frmResidPlot& plot);
