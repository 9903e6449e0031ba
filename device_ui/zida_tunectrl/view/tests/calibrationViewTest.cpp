// The calibration page's dialogs off screen through the Qt presenter: a
// calibration from the page with one calibrant peak not found shows the
// report (the curve with its red marker and warning, the residuals, the
// column of labels), its "Detailed Residual Plot" button opens the plot
// (resizable, its chart and button laid out by the model's rule), and the
// accepted report is written as a two-page PDF whose text and pages are
// checked with the poppler tools. Screenshots and the PDF's pages go to the
// build tree's screenshots folder.

#include <cmath>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QGraphicsSimpleTextItem>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include "CalibrationDialogs.h"
#include "TunePanelView.h"
#include "calibration/frmCalibrationReport.h"
#include "calibration/frmResidPlot.h"
#include "commandRun.h"
#include "modalDialogs.h"
#include "recordingCalibrator.h"
#include "screenshot.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The standard output of a command line, "" when it failed.
std::string run(const std::string& command) {
    const CommandRun r = runCommand(command);
    return r.ok() ? r.output : std::string();
}

std::string quoted(const std::string& path) {
    return shellQuoted(path);
}

QPushButton* buttonOf(QDialog& dialog, const QString& name) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->objectName() == name)
            return button;
    return nullptr;
}

QChart* chartOf(QDialog& dialog, const QString& area) {
    auto* view = dialog.findChild<QChartView*>(area + "Chart");
    return view ? view->chart() : nullptr;
}

class CalibrationViewTest : public TunePanelTest {
  protected:
    CalibrationViewTest() {
        EXPECT_EQ(driver.status(), S_OK);
        fs::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {"WaitForReady_SkipAll", "Yes"}});
    }
    // Spectra out to the flight time of the list's highest calibrant.
    static SimulatedInstrumentOptions longSpectra() {
        SimulatedInstrumentOptions options;
        options.endNs = 80000.0;
        return options;
    }
    SimulatedDriver driver{longSpectra(), &time_.clock()};
    RegisteredCalibrator calibrator;
    const std::string shots = screenshotFolder(QTOF_SCREENSHOT_DIR);
};

TEST_F(CalibrationViewTest, AReportWithAMissingPeakItsDetailedPlotAndItsPdf) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel); // registers the dialogs and the PDF writer
    view.show();
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(1)));
    QApplication::processEvents();
    EXPECT_NE(saveScreenshot(view, "calibrationPage", shots), "");
    // A mass range that holds the whole calibrant list.
    for (int16_t range = 0; range < 8; ++range) {
        if (driver.putSetpoint(SetpointIndexes::eenumLenOfTrans, Variant(range)) != S_OK)
            continue;
        double top = 0.0;
        ASSERT_EQ(panel->m_TuneLibFunctions->GetMaxMassForCurrentMassRange(&top), S_OK);
        if (top > panel->GetHighMass())
            break;
    }
    // The bottle and its wait are not this test's.
    panel->form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Checked);
    calibrator->missing = {3};
    // Measured times a little off the plain law, fitted with two correction
    // terms: residuals of a few ppm, smaller once corrected.
    calibrator->deviationNs = [](double mass) { return 0.08 * std::sin(mass / 350.0); };
    calibrator->fitFlags = 0b1100;

    struct Seen {
        QString reportTitle;
        size_t curveSeries = 0;
        size_t missingMarkers = 0;
        QString warning;
        QPointF warningAt;
        QPointF warningValue;
        QRectF warningRect;
        QRectF plotArea;
        QString coefA;
        int32_t maxTimeUs = 0;
        QString detailTitle;
        QStringList detailSeries;
        std::string firstResiduals; // primary and corrected, as the table shows them
        QRect detailChart;
        QRect detailButton;
        bool detailShown = false;
        std::string reportShot;
        std::string detailShot;
    } seen;
    // The detailed plot, opened from the report: its screenshot, a resize,
    // then "Dismiss".
    QTimer detailTimer;
    detailTimer.setInterval(5);
    QObject::connect(&detailTimer, &QTimer::timeout, [&] {
        frmResidPlot* plot = frmResidPlot::showing();
        QDialog* dialog = plot ? modalDialogOf(plot->modal) : nullptr;
        if (!dialog || seen.detailShown)
            return;
        seen.detailShown = true;
        QApplication::processEvents();
        seen.detailTitle = dialog->windowTitle();
        if (!plot->primaryResiduals.empty())
            seen.firstResiduals =
                QString::number(plot->primaryResiduals[0], 'f', 3).toStdString() + " " +
                QString::number(plot->fullyCorrectedResiduals[0], 'f', 3).toStdString();
        if (QChart* chart = chartOf(*dialog, "PesgoResidualPlot"))
            for (QAbstractSeries* series : chart->series())
                seen.detailSeries << series->name();
        seen.detailShot = saveScreenshot(*dialog, "calibrationResidualPlot", shots);
        dialog->resize(700, 500);
        QApplication::processEvents();
        if (auto* area = dialog->findChild<QChartView*>("PesgoResidualPlotChart"))
            seen.detailChart = area->parentWidget()->geometry();
        if (QPushButton* dismiss = buttonOf(*dialog, "cmdDismiss")) {
            seen.detailButton = dismiss->geometry();
            dismiss->click();
        }
    });
    // The report: its screenshot, the detailed plot, then "OK".
    QTimer reportTimer;
    reportTimer.setInterval(5);
    QObject::connect(&reportTimer, &QTimer::timeout, [&] {
        frmCalibrationReport* report = frmCalibrationReport::showing();
        QDialog* dialog = report ? modalDialogOf(report->modal) : nullptr;
        if (!dialog || !seen.reportShot.empty())
            return;
        QApplication::processEvents();
        seen.reportTitle = dialog->windowTitle();
        seen.coefA = QString::fromStdString(report->label("coefA"));
        seen.maxTimeUs = report->maxTimeUs;
        if (QChart* chart = chartOf(*dialog, "pesgoCalibPlot")) {
            seen.curveSeries = static_cast<size_t>(chart->series().size());
            for (QAbstractSeries* series : chart->series())
                if (series->name() == "Not found")
                    seen.missingMarkers =
                        static_cast<size_t>(static_cast<QScatterSeries*>(series)->count());
            for (QGraphicsItem* item : chart->childItems())
                if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
                    seen.warning = text->text();
                    seen.warningAt = text->pos() + QPointF(0, text->boundingRect().height());
                    seen.warningValue = chart->mapToValue(seen.warningAt, chart->series()[0]);
                    seen.warningRect = text->mapRectToParent(text->boundingRect());
                    seen.plotArea = chart->plotArea();
                }
        }
        seen.reportShot = saveScreenshot(*dialog, "calibrationReport", shots);
        detailTimer.start();
        if (QPushButton* detail = buttonOf(*dialog, "cmdResidualPlot"))
            detail->click(); // returns once the plot was dismissed
        detailTimer.stop();
        if (QPushButton* ok = buttonOf(*dialog, "cmdAccept"))
            ok->click();
    });
    reportTimer.start();
    panel->cmdCalCoef_Click(0);
    reportTimer.stop();
    EXPECT_TRUE(prompts.texts().empty()) << prompts.texts()[0];

    EXPECT_EQ(seen.reportTitle.toStdString(), "Calibration");
    EXPECT_EQ(seen.curveSeries, 3u); // the curve, the found and the missing calibrants
    EXPECT_EQ(seen.missingMarkers, 1u);
    EXPECT_EQ(seen.warning.toStdString(), kMissingPeaksText);
    EXPECT_NE(seen.reportShot, "");
    // The warning starts at 45 % of the time axis, or left of it as far as
    // it must to stay inside the plot area.
    EXPECT_LE(seen.warningValue.x(), 0.45 * seen.maxTimeUs + 1.0);
    EXPECT_GE(seen.warningRect.left(), seen.plotArea.left());
    EXPECT_LE(seen.warningRect.right(), seen.plotArea.right() + 1.0);
    if (seen.warningRect.right() < seen.plotArea.right() - 1.0) {
        EXPECT_NEAR(seen.warningValue.x(), 0.45 * seen.maxTimeUs, 1.0);
    }
    EXPECT_EQ(seen.detailTitle.toStdString(), "Calibration Residuals");
    EXPECT_EQ(seen.detailSeries, (QStringList{"Primary Residuals", "Fully Corrected Residuals",
                                              "Relative Mass Error Correction"}));
    EXPECT_NE(seen.detailShot, "");
    // 700 x 500 pixels: the model's layout rule in twips.
    const ResidPlotLayout layout = residPlotLayout(700 * 15, 500 * 15);
    EXPECT_EQ(seen.detailChart, QRect(layout.chart.left / 15, layout.chart.top / 15,
                                      layout.chart.width / 15, layout.chart.height / 15));
    EXPECT_EQ(seen.detailButton, QRect(layout.dismiss.left / 15, layout.dismiss.top / 15,
                                       layout.dismiss.width / 15, layout.dismiss.height / 15));

    // The accepted report as a document, its path in the status window.
    const std::string pdf = panel->m_lastCalibrationReportPdf;
    ASSERT_FALSE(pdf.empty());
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    EXPECT_NE(pdf.find("/Reports/Calibration_" + panel->GetPolarityStr() + "_"), std::string::npos)
        << pdf;
    EXPECT_NE(panel->form.get<TextBox>("txtAutotuneStatus").text().find(pdf), std::string::npos);
    const std::string info = run("pdfinfo " + quoted(pdf));
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    const std::string page1 = run("pdftotext -f 1 -l 1 -layout " + quoted(pdf) + " -");
    const std::string page2 = run("pdftotext -f 2 -l 2 -layout " + quoted(pdf) + " -");
    for (const std::string& expected :
         {std::string("TOF Mass Calibration Report"), std::string("Accepted by the operator"),
          std::string("Mass Calibration Curve"), seen.coefA.toStdString(),
          std::string("StdDev. of Residual"), std::string("Max Residual")})
        EXPECT_NE(page1.find(expected), std::string::npos) << expected << "\n" << page1;
    for (const std::string& expected :
         {std::string("Detailed Residual Plot"), std::string("Found calibrants"),
          std::string("Fully corrected residual (ppm)")})
        EXPECT_NE(page2.find(expected), std::string::npos) << expected << "\n" << page2;
    // The table's first calibrant carries the plot's two residuals.
    ASSERT_FALSE(seen.firstResiduals.empty());
    for (const std::string& expected :
         {seen.firstResiduals.substr(0, seen.firstResiduals.find(' ')),
          seen.firstResiduals.substr(seen.firstResiduals.find(' ') + 1)})
        EXPECT_NE(page2.find(expected), std::string::npos) << expected << "\n" << page2;
    // Both pages as pictures beside the screenshots.
    const std::string pages = shots + "/calibrationReportPdf";
    EXPECT_NE(run("pdftoppm -r 60 -png " + quoted(pdf) + " " + quoted(pages) + " && echo ok"), "");
    EXPECT_TRUE(fs::exists(pages + "-1.png"));
    EXPECT_TRUE(fs::exists(pages + "-2.png"));
}

// The converter's button and the engineering tab's calibration series,
// pressed through their widgets: m/z 1000 typed into the mass box gives the
// calculator's flight time, and "Repeat AbImmune Calibs" runs its five
// calibrations with "Abort..." and "Calibrating..." on the calibration page
// while it runs.
TEST_F(CalibrationViewTest, TheConverterAndTheCalibrationSeriesThroughTheirButtons) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"WaitForReady_SkipAll", "Yes"},
                      {"RnDPluginEnable", "1"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(1)));
    QApplication::processEvents();

    auto* mass = qobject_cast<QLineEdit*>(view.widgetOf("txtCalCoef(10)"));
    auto* time = qobject_cast<QLineEdit*>(view.widgetOf("txtCalCoef(11)"));
    auto* convert = qobject_cast<QPushButton*>(view.widgetOf("cmdMTConvert"));
    ASSERT_TRUE(mass && time && convert);
    ASSERT_TRUE(convert->isVisible());
    EXPECT_EQ(convert->text().toStdString(), "<-- Convert -->");
    ComPtr<IQvlTskMTCalc> calibration;
    ASSERT_EQ(panel->m_TuneLibFunctions->GetCurrentCalibrationObjFromDD(calibration.put()), S_OK);
    double ns = 0.0;
    ASSERT_EQ(calibration->ConvertMassToTime(1000.0, &ns), S_OK);
    mass->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(mass, "1000");
    QTest::mouseClick(convert, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(time->text().toStdString(), CStr(Round(ns / 1000.0, 10).value()));
    EXPECT_TRUE(prompts.texts().empty());
    EXPECT_NE(saveScreenshot(view, "calibrationPage_MassTimeConverter", shots), "");

    // The series from the engineering tab; its third calibration shows the
    // calibration page as it stands meanwhile.
    panel->form.get<CheckBox>("chkIgnoreCalibB").setValue(CheckValue::Checked);
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(7)));
    QApplication::processEvents();
    auto* series = qobject_cast<QPushButton*>(view.widgetOf("cmdAcquireAbImmuneCalib"));
    ASSERT_TRUE(series);
    ASSERT_TRUE(series->isVisible());
    EXPECT_NE(saveScreenshot(view, "tunePanel_RnD_SelfStressTesting", shots), "");
    bool abortShown = false;
    bool frameShown = false;
    std::string duringShot;
    calibrator->during = [&] {
        if (calibrator->calls.size() != 3)
            return;
        tabs.selectTab(tabs.findTabByKey(1));
        QApplication::processEvents();
        abortShown = view.widgetOf("cmdCalCoef(5)")->isVisible();
        frameShown = view.widgetOf("fraCalibrationInProgress")->isVisible();
        duringShot = saveScreenshot(view, "calibrationPage_AbImmuneSeries", shots);
    };
    QTest::mouseClick(series, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(calibrator->calls.size(), 5u);
    EXPECT_TRUE(prompts.texts().empty());
    EXPECT_TRUE(abortShown);
    EXPECT_TRUE(frameShown);
    EXPECT_NE(duringShot, "");
    EXPECT_FALSE(view.widgetOf("cmdCalCoef(5)")->isVisible());
    EXPECT_FALSE(view.widgetOf("fraCalibrationInProgress")->isVisible());
}

} // namespace
