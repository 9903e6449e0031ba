// The calibration report as a PDF document (calibrationReportDocument.h),
// on the report writer of the report programs (pdfReport.h). Page 1: the
// calibration curve and the residual chart, the coefficients (µs units),
// the flags and weightings, the dates, the residual statistics and the
// operator's decision. Page 2: the detailed residual plot and a table of the
// found calibrants with their time (µs) and their primary and fully
// corrected residuals (ppm). Needs the QApplication; GUI thread.
#pragma once

#include "calibration/calibrationReportDocument.h"

class CalibrationReportPdfWriter : public ICalibrationReportWriter {
  public:
    std::optional<std::string> write(const CalibrationReportDocument& document,
                                     const std::string& path) override;
};
