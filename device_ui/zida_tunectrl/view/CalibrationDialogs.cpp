// The calibration report's and the detailed plot's dialogs
// (CalibrationDialogs.h).
#include "CalibrationDialogs.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <algorithm>

#include "calibration/frmCalibrationReport.h"
#include "calibration/frmResidPlot.h"
#include "calibrationCharts.h"
#include "controlViews.h"

namespace {

QRect dialogPixels(const TwipsRect& r) {
    return QRect(r.left / kTwipsPerPixel, r.top / kTwipsPerPixel, r.width / kTwipsPerPixel,
                 r.height / kTwipsPerPixel);
}

QString dialogText(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

// The chart shown across the whole of its area.
void fill(QWidget* area, QChart* chart) {
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QChartView(chart, area);
    view->setObjectName(area->objectName() + "Chart");
    view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(view);
}

} // namespace

CalibrationReportDialog::CalibrationReportDialog(frmCalibrationReport& report, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmCalibrationReport");
    setWindowTitle(dialogText(report.caption));
    setFixedSize(kCalibrationReportWidthTwips / kTwipsPerPixel,
                 kCalibrationReportHeightTwips / kTwipsPerPixel);
    for (const TuneControlSpec& spec : frmCalibrationReport::controls()) {
        QWidget* widget =
            createControlWidget(report.form().get<Control>(std::string(spec.name)), this);
        if (!widget)
            continue;
        widget->setGeometry(dialogPixels(spec.rect));
        // A caption longer than its label goes on over the label's next line.
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setWordWrap(true);
        if (spec.name == "pesgoCalibPlot")
            fill(widget, calibrationCurveChart(report));
        else if (spec.name == "pesgoDeltas")
            fill(widget, calibrationResidualChart(report));
    }
}

ResidPlotDialog::ResidPlotDialog(frmResidPlot& plot, QWidget* parent) : QDialog(parent) {
    setObjectName("frmResidPlot");
    setWindowTitle(dialogText(std::string(frmResidPlot::kCaption)));
    for (const TuneControlSpec& spec : frmResidPlot::controls()) {
        QWidget* widget =
            createControlWidget(plot.form().get<Control>(std::string(spec.name)), this);
        if (!widget)
            continue;
        widget->setGeometry(dialogPixels(spec.rect));
        if (spec.name == "PesgoResidualPlot") {
            chartArea_ = widget;
            fill(widget, residualDetailChart(plot));
        } else if (spec.name == "cmdDismiss") {
            dismiss_ = widget;
        }
    }
    resize(kResidPlotWidthTwips / kTwipsPerPixel, kResidPlotHeightTwips / kTwipsPerPixel);
}

void ResidPlotDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const ResidPlotLayout layout =
        residPlotLayout(width() * kTwipsPerPixel, height() * kTwipsPerPixel);
    // A dialog too small for the rule keeps its widgets a pixel at least.
    auto place = [](QWidget* widget, const TwipsRect& r) {
        if (!widget)
            return;
        const QRect at = dialogPixels(r);
        widget->setGeometry(at.x(), at.y(), std::max(1, at.width()), std::max(1, at.height()));
    };
    place(chartArea_, layout.chart);
    place(dismiss_, layout.dismiss);
}
