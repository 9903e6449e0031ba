// The calibration report as a document: what the panel hands to the writer
// of its PDF when the report dialog closes, and the writer the view installs
// (the model itself draws nothing). Without a writer no document is made.
// On the user-interface thread.
#pragma once

#include <optional>
#include <string>

class frmCalibrationReport;
class frmResidPlot;

struct CalibrationReportDocument {
    const frmCalibrationReport& report;
    // The detailed plot, computed from the report's found calibrants.
    const frmResidPlot& detail;
    // "Accepted", "Rejected" or "Viewed".
    std::string decision;
    // "Positive" or "Negative".
    std::string polarity;
};

class ICalibrationReportWriter {
  public:
    virtual ~ICalibrationReportWriter() = default;
    // Writes the document at path (its folder exists); the error's text when
    // it could not.
    virtual std::optional<std::string> write(const CalibrationReportDocument& document,
                                             const std::string& path) = 0;
};

// The installed writer, or null.
ICalibrationReportWriter* calibrationReportWriter();
// Installs a writer while it lives (the previous one after).
class ScopedCalibrationReportWriter {
  public:
    explicit ScopedCalibrationReportWriter(ICalibrationReportWriter& writer);
    ~ScopedCalibrationReportWriter();
    ScopedCalibrationReportWriter(const ScopedCalibrationReportWriter&) = delete;
    ScopedCalibrationReportWriter& operator=(const ScopedCalibrationReportWriter&) = delete;

  private:
    ICalibrationReportWriter* previous_;
};
// Installs a writer for the rest of the process (the view's).
void installCalibrationReportWriter(ICalibrationReportWriter* writer);
