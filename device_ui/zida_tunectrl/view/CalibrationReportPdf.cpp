// The calibration report's PDF (CalibrationReportPdf.h).
#include "CalibrationReportPdf.h"

#include <QString>
#include <QStringList>

#include "calibration/frmCalibrationReport.h"
#include "calibration/frmResidPlot.h"
#include "calibrationCharts.h"
#include "pdfReport.h"

namespace {

constexpr double kCurveHeightMm = 82.0;
constexpr double kResidualHeightMm = 68.0;
constexpr double kDetailHeightMm = 125.0;
constexpr double kNsPerUs = 1000.0;

QString pdfText(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

QString pdfNumber(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

QString decisionText(const std::string& decision) {
    if (decision == "Accepted")
        return "Accepted by the operator";
    if (decision == "Rejected")
        return "Rejected by the operator (the previous calibration was kept)";
    return "Viewed";
}

} // namespace

std::optional<std::string>
CalibrationReportPdfWriter::write(const CalibrationReportDocument& document,
                                  const std::string& path) {
    const frmCalibrationReport& report = document.report;
    const frmResidPlot& detail = document.detail;
    PdfReport pdf(pdfText(path));
    if (!pdf.ok())
        return "cannot open " + path + " for writing";
    auto label = [&](const char* name) { return pdfText(report.label(name)); };

    pdf.title("TOF Mass Calibration Report");
    pdf.fields({{"Polarity", pdfText(document.polarity)},
                {"Decision", decisionText(document.decision)},
                {"Date Calibrated", report.label("lblCalDate").empty()
                                        ? QString("-")
                                        : label("lblCalDate") + "  " + label("lblCalTime")},
                {"Date Acquired", label("lblAcqDate") + "  " + label("lblAcqTime")}});
    pdf.chart(calibrationCurveChart(report), kCurveHeightMm);
    pdf.chart(calibrationResidualChart(report), kResidualHeightMm);
    pdf.heading("MS TOF Mass Coefficients   (Mass(m/z) = (a(t-t0))^2, t in \u00B5s)", 10.0);
    static constexpr const char* kNames[] = {"a", "t0", "a2", "b2", "c2", "d2", "e2", "f2"};
    static constexpr const char* kLabels[] = {"coefA", "coefB", "coefC", "coefD",
                                              "coefE", "coefF", "coefG", "coefH"};
    QStringList names, values;
    for (size_t i = 0; i < std::size(kNames); ++i) {
        names << kNames[i];
        values << label(kLabels[i]);
    }
    pdf.table(names, {values});
    pdf.table({"ValueUseFlag", "TradWeighting", "PolyWeighting", "Max Residual",
               "Avg. of Absolute Res.", "StdDev. of Residual"},
              {{label("lblValueUseFlags"), label("lblTraditionalWeighting"),
                label("lblPolynomialWeighting"), label("maxResidual"), label("avgAbsRes"),
                label("stdDevRes")}});

    pdf.newPage();
    pdf.chart(residualDetailChart(detail), kDetailHeightMm);
    pdf.heading("Found calibrants", 10.0);
    std::vector<QStringList> rows;
    for (size_t i = 0; i < report.storedMasses.size(); ++i) {
        const double primary =
            i < detail.primaryResiduals.size() ? detail.primaryResiduals[i] : 0.0;
        const double corrected =
            i < detail.fullyCorrectedResiduals.size() ? detail.fullyCorrectedResiduals[i] : 0.0;
        const double timeUs =
            i < report.storedTimesNs.size() ? report.storedTimesNs[i] / kNsPerUs : 0.0;
        rows.push_back({pdfNumber(report.storedMasses[i], 6), pdfNumber(timeUs, 6),
                        pdfNumber(primary, 3), pdfNumber(corrected, 3)});
    }
    pdf.table({"Mass (m/z)", "Time (\u00B5s)", "Primary residual (ppm)",
               "Fully corrected residual (ppm)"},
              rows);
    QString error;
    if (!pdf.finish(&error))
        return error.toStdString();
    return std::nullopt;
}
