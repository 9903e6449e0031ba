// The calibration report of a run: the modal report built over the new
// calibration, its found calibrants only in the caller's arrays afterwards,
// and, once the dialog has closed, the report as a PDF document in a report
// folder of its own under the tune folder's "Reports", whose path goes to
// the status window. Also the "Calibrating..." frame shown while a
// calibration runs.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "QuadTune.h"
#include "calibration/calibrationReportDocument.h"
#include "calibration/frmCalibrationReport.h"
#include "calibration/frmResidPlot.h"
#include "reports/ZIDATuneReports.h"
#include "shell/tuneCalls.h"
#include "tuneFiles.h"
#include "tuneTime.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;

namespace {
constexpr int32_t kEndOfCurveUs = 10;
constexpr int kCalibratingIntervalMs = 500;
constexpr int32_t kReportPathLine = 2;
constexpr const char* kReportDocumentName = "CalibrationReport.pdf";
constexpr int kMostReportRepeats = 1000;

ICalibrationReportWriter* g_reportWriter = nullptr;
} // namespace

ICalibrationReportWriter* calibrationReportWriter() {
    return g_reportWriter;
}

ScopedCalibrationReportWriter::ScopedCalibrationReportWriter(ICalibrationReportWriter& writer)
    : previous_(std::exchange(g_reportWriter, &writer)) {}

ScopedCalibrationReportWriter::~ScopedCalibrationReportWriter() {
    g_reportWriter = previous_;
}

void installCalibrationReportWriter(ICalibrationReportWriter* writer) {
    g_reportWriter = writer;
}

bool zida_tunecntrl::calibrationPlot(const std::string& caption, std::vector<double>& masses,
                                     std::vector<double>& times, bool askToAccept,
                                     int16_t settingsValue, bool, IQvlTskMTCalc* calibration) {
    TraceObj trace;
    trace.TR_ENTRY(4, "calibrationPlot");
    const TuneLocalTime now = tuneLocalTime();
    frmCalibrationReport report;
    report.Form_Load();
    int32_t minimum = 0;
    int32_t maximum = 0;
    tuneCheck(required(m_Globals).GetMinSpectrumTimeInCurrentMassRange_usec(&minimum));
    tuneCheck(m_Globals->GetMaxSpectrumTimeInCurrentMassRange_usec(&maximum));
    maximum += kEndOfCurveUs;
    report.CalibrationCurvePlot(minimum, maximum, masses, times, settingsValue, 0, calibration);
    RemoveZeroTimeEntries(masses, times);
    report.ResidualDeltaPlot(masses, times, calibration);
    report.prepare(caption, askToAccept, now);
    report.show();
    const bool accepted = report.IsAcceptCalibration();
    writeCalibrationReportDocument(report,
                                   !askToAccept ? "Viewed"
                                   : accepted   ? "Accepted"
                                                : "Rejected",
                                   now);
    return accepted;
}

void zida_tunecntrl::RemoveZeroTimeEntries(std::vector<double>& masses,
                                           std::vector<double>& times) {
    TraceObj trace;
    trace.TR_ENTRY(9, "RemoveZeroTimeEntries");
    std::vector<double> foundMasses;
    std::vector<double> foundTimes;
    for (size_t i = 0; i < masses.size(); ++i) {
        const double time = i < times.size() ? times[i] : 0.0;
        TraceDumpOneMassTimePair(static_cast<int16_t>(i), Variant(masses[i]), Variant(time));
        if (time > 0.0) {
            foundMasses.push_back(masses[i]);
            foundTimes.push_back(time);
        }
    }
    masses = std::move(foundMasses);
    times = std::move(foundTimes);
}

void zida_tunecntrl::writeCalibrationReportDocument(const frmCalibrationReport& report,
                                                    const std::string& decision,
                                                    const TuneLocalTime& when) {
    TraceObj trace;
    trace.TR_ENTRY(4, "writeCalibrationReportDocument");
    m_lastCalibrationReportPdf.clear();
    ICalibrationReportWriter* const writer = calibrationReportWriter();
    if (!writer) {
        trace.TR_PRINT("No report writer: the calibration report is not written as a document");
        return;
    }
    // The decision is made: a report that cannot be written is told, never
    // raised.
    try {
        frmResidPlot detail;
        detail.LoadDataForResidualErrorCalculations(report.storedMasses, report.storedTimesNs,
                                                    report.calibration.get());
        detail.DoResidualErrorCalculationAndShowGraph();
        const std::string polarity = GetPolarityStr();
        const std::string reports = tunePath(must(tuneFolder()) + "Reports");
        std::error_code ignored;
        std::filesystem::create_directories(reports, ignored);
        std::string folder;
        for (int repeat = 1;; ++repeat) {
            folder = reports + "/" +
                     tuneReportFolderName("Calibration", polarity, tuneDateText(when),
                                          tuneTimeText(when), repeat);
            if (::mkdir(folder.c_str(), 0777) == 0)
                break;
            if (errno != EEXIST || repeat >= kMostReportRepeats)
                throw VbError(76, "Path not found: " + folder + " (" + std::strerror(errno) + ")");
        }
        const std::string path = folder + "/" + kReportDocumentName;
        const CalibrationReportDocument document{report, detail, decision, polarity};
        if (const std::optional<std::string> error = writer->write(document, path)) {
            trace.TR_PRINT("Calibration report not written: " + *error);
            PostStatusMessage("The calibration report could not be written: " + *error,
                              kReportPathLine, "");
            return;
        }
        m_lastCalibrationReportPdf = path;
        PostStatusMessage("Calibration report: " + path, kReportPathLine, "");
    } catch (const VbError& error) {
        trace.TR_PRINT("Calibration report not written: " + error.description());
    }
}

void zida_tunecntrl::ShowCalibrationInProgress() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShowCalibrationInProgress");
    CalibrationVisualProgressTimer->setInterval(kCalibratingIntervalMs);
    CalibrationVisualProgressTimer->setEnabled(true);
    form.get<Frame>("fraCalibrationInProgress").setVisible(true);
}

void zida_tunecntrl::HideCalibrationInProgress() {
    TraceObj trace;
    trace.TR_ENTRY(4, "HideCalibrationInProgress");
    CalibrationVisualProgressTimer->setInterval(0);
    CalibrationVisualProgressTimer->setEnabled(false);
    form.get<Frame>("fraCalibrationInProgress").setVisible(false);
}
