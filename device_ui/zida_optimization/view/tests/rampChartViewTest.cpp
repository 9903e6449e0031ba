// The chart window off screen, driven by the chart model over a simulated
// ramp: what the model holds the window shows, a click at a drawn point
// chooses that point, the buttons and closing reach the model; screenshots
// of a running ramp, a finished full ramp with a chosen point, a partial
// ramp and a ramp of three masses go to the screenshot folder.
#include <QApplication>
#include <QCategoryAxis>
#include <QChartView>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <QValueAxis>

#include "rampChartModel.h"
#include "rampTestSupport.h"
#include "screenshot.h"
#include "tof_optimize_ui.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace PeakFeatureToOptimizeEnum;

class RampChartViewTest : public RampTest {
  protected:
    RampChartViewTest() {
        addSetpoint(77, "Lens1", -100, 100, 0.0, 0.1);
        instrument->setpoints[77].label = "Lens 1: entrance";
        model.attach(&engine->state);
        model.setAbortAction([this] { engine->TriggerAbort(); });
        window = std::make_unique<tof_optimize_ui>(
            tof_optimize_ui::Actions{[this](double p, double q) { model.OnGraphHotSpot(p, q); },
                                     [this] { model.OnAccept(); }, [this] { model.OnAbort(); },
                                     [this] { model.OnClose(); }});
        model.setListener([this](const RampChartModel& m) { window->apply(m.snapshot()); });
    }
    // A ramp of six steps, 0 to 10 by 2, of which `done` are measured.
    void simulate(const Request& r, const std::vector<std::vector<int32_t>>& y, int done) {
        prepare(r);
        RampState& s = engine->state;
        s.g_bRampInProgress = true;
        model.Show();
        model.ShowEmptyGraph(s.g_lNumParams, r.peakType);
        model.StartProgressBarTicking();
        for (int k = 0; k < done; ++k) {
            for (size_t m = 0; m < y.size(); ++m)
                s.lYArrayForGraph(static_cast<int64_t>(m), k).y = y[m][static_cast<size_t>(k)];
            model.SetMessage("New value ( " + Format(s.g_sngXValues[k], "0.0000") +
                             " ) sent to instrument, processing spectrum");
            if (k == 0)
                model.UpdateGraphSettings();
            model.UpdateGraph(static_cast<int16_t>(k + 1));
            model.TickStatus();
        }
    }
    void finish() {
        RampState& s = engine->state;
        model.SetAbortCaption("Cancel");
        s.g_bRampInProgress = false;
        model.UpdateGraphSettings();
        model.UpdateGraph(static_cast<int16_t>(s.g_lSteps));
    }
    std::string shot(const std::string& name) {
        QApplication::processEvents();
        const std::string path =
            saveScreenshot(*window, name, screenshotFolder(QTOF_SCREENSHOT_DIR));
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }

    RampChartModel model;
    std::unique_ptr<tof_optimize_ui> window;
    const std::vector<std::vector<int32_t>> rising = {{1200, 2500, 4100, 5200, 4800, 0}};
};

TEST_F(RampChartViewTest, ARunningRampShowsThePointsDoneAndItsStatus) {
    simulate({.names = {"Lens1"}, .start = 0, .end = 10, .step = 2,
              .clientType = UIType::FULL_UI},
             rising, 3);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Optimization");
    EXPECT_EQ(window->messageLabel()->text(), "In progress");
    EXPECT_EQ(window->statusLabel()->text(), "|||");
    EXPECT_FALSE(window->acceptButton()->isEnabled());
    EXPECT_EQ(window->abortButton()->text(), "A&bort");
    const auto* line = qobject_cast<QLineSeries*>(window->chartView()->chart()->series().at(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->count(), 3);
    EXPECT_EQ(line->at(2), QPointF(3, 4100));
    shot("ramp-running");
}

TEST_F(RampChartViewTest, AClickAtADrawnPointChoosesItAndAcceptEndsTheChoice) {
    simulate({.names = {"Lens1"}, .start = 0, .end = 10, .step = 2,
              .clientType = UIType::FULL_UI},
             rising, 6);
    finish();
    QApplication::processEvents();
    EXPECT_EQ(window->messageLabel()->text(), "Done");
    EXPECT_EQ(window->statusLabel()->text(), QString(49, '|'));
    EXPECT_EQ(window->abortButton()->text(), "&Cancel");
    EXPECT_TRUE(window->acceptedValueFrame()->isVisible());
    const QPoint at = window->pointPosition(0, 4, 5200);
    QTest::mouseClick(window->chartView()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(model.GetCurrentOptimum().x, 6.0f);
    EXPECT_NEAR(model.GetCurrentOptimum().y, 5200, 60);
    EXPECT_EQ(window->currentXLabel()->text(), "6");
    ASSERT_TRUE(window->acceptButton()->isEnabled());
    shot("ramp-full-chosen");
    QTest::mouseClick(window->acceptButton(), Qt::LeftButton);
    EXPECT_TRUE(engine->state.g_bUserAccepted);
    EXPECT_FALSE(engine->state.g_bUserCancelled);
    QTest::mouseClick(window->abortButton(), Qt::LeftButton);
    EXPECT_TRUE(engine->state.g_bUserCancelled);
    EXPECT_EQ(abortFlag(), "1");
}

TEST_F(RampChartViewTest, APartialRampHidesTheFrameAndClosingTheWindowCancels) {
    simulate({.names = {"Lens1"}, .start = 0, .end = 10, .step = 2,
              .clientType = UIType::PARTIAL_UI},
             rising, 6);
    finish();
    QApplication::processEvents();
    EXPECT_FALSE(window->acceptedValueFrame()->isVisible());
    EXPECT_EQ(window->chartView()->geometry().top(), 8);
    const QPoint at = window->pointPosition(0, 2, 2500);
    QTest::mouseClick(window->chartView()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(window->acceptButton()->isEnabled());
    shot("ramp-partial");
    window->close();
    EXPECT_TRUE(engine->state.g_bUserCancelled);
    EXPECT_FALSE(model.Visible());
}

// The labels a value axis shows: its ticks over its range as "%.0f".
QStringList tickLabels(const QValueAxis& axis) {
    QStringList labels;
    const int ticks = axis.tickCount();
    for (int k = 0; k < ticks; ++k)
        labels << QString::number(axis.min() + (axis.max() - axis.min()) * k / (ticks - 1), 'f', 0);
    return labels;
}

// A ramp of thirteen steps, -15 to 15 by 2.5: before the first point the
// y axis has distinct ticks; at the end every step's value stands whole
// under its point, the ticks are distinct and the full progress bar shows
// whole.
TEST_F(RampChartViewTest, AThirteenStepRampShowsEveryValueDistinctTicksAndTheWholeProgress) {
    const std::vector<std::vector<int32_t>> heights = {
        {300, 700, 1300, 2100, 3000, 3900, 4500, 4700, 4400, 3700, 2800, 1800, 900}};
    const Request request{.names = {"Lens1"}, .start = -15, .end = 15, .step = 2.5,
                          .clientType = UIType::PARTIAL_UI};
    simulate(request, heights, 0);
    QApplication::processEvents();
    QChart* chart = window->chartView()->chart();
    const auto* empty = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).at(0));
    ASSERT_NE(empty, nullptr);
    QStringList ticks = tickLabels(*empty);
    EXPECT_EQ(ticks.removeDuplicates(), 0) << ticks.join(" ").toStdString();
    shot("ramp-empty");

    simulate(request, heights, 13);
    finish();
    QApplication::processEvents();
    chart = window->chartView()->chart();
    auto* x = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).at(0));
    ASSERT_NE(x, nullptr);
    const QStringList labels = x->categoriesLabels();
    EXPECT_EQ(labels, (QStringList{"-15", "-12.5", "-10", "-7.5", "-5", "-2.5", "0", "2.5", "5",
                                   "7.5", "10", "12.5", "15"}));
    // Each label is narrower than the room between two steps' points.
    auto* line = qobject_cast<QLineSeries*>(chart->series().at(0));
    const double room = chart->mapToPosition(QPointF(2, 0), line).x() -
                        chart->mapToPosition(QPointF(1, 0), line).x();
    const QFontMetrics labelMetrics(x->labelsFont());
    for (const QString& label : labels)
        EXPECT_LT(labelMetrics.horizontalAdvance(label), room) << label.toStdString();
    const auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).at(0));
    ASSERT_NE(y, nullptr);
    ticks = tickLabels(*y);
    EXPECT_EQ(ticks.removeDuplicates(), 0) << ticks.join(" ").toStdString();
    EXPECT_GE(y->max(), 4700);
    const QLabel* status = window->statusLabel();
    EXPECT_EQ(status->text(), QString(49, '|'));
    EXPECT_LE(QFontMetrics(status->font()).horizontalAdvance(status->text()),
              status->contentsRect().width());
    shot("ramp-13-steps");
}

TEST_F(RampChartViewTest, AThreeMassRampHasAnAxisPerMassAndTheGeometricMean) {
    simulate({.names = {"Lens1"},
              .masses = {118.0863, 322.0481, 622.0290},
              .start = 0,
              .end = 10,
              .step = 2,
              .clientType = UIType::PARTIAL_UI},
             {{800, 1500, 2600, 3000, 2700, 2000},
              {3000, 5200, 7400, 8100, 7000, 5600},
              {400, 900, 1600, 2300, 2500, 2200},
              {1000, 1900, 3100, 3800, 3600, 3000}},
             6);
    finish();
    QApplication::processEvents();
    const QList<QAbstractSeries*> series = window->chartView()->chart()->series();
    ASSERT_EQ(series.size(), 4);
    const QList<QAbstractAxis*> axes = window->chartView()->chart()->axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 4);
    EXPECT_EQ(axes.at(0)->titleText(), "118.0863 - Height");
    EXPECT_EQ(axes.at(3)->titleText(), "Geo. Mean");
    shot("ramp-three-masses");
}

} // namespace

#pragma GCC diagnostic pop
