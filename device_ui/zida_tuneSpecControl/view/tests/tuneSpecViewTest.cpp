// The control's Qt view off screen against the real signal buffer service:
// what the real plots draw of known peaks, freezing, disabling, clearing and
// ranges, the control created through the class registry with its window,
// and screenshots of the single display, two masses zoomed to two
// calibrants, four and six masses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "QtSpectrumPlot.h"
#include "TuneSpecView.h"
#include "ZIDATuneSpecCtl.h"
#include "modelSpectrum.h"
#include "qtExecutor.h"
#include "screenshot.h"
#include "signalBufferFeeder.h"

namespace {

// Runs the GUI loop until the condition holds or twenty seconds passed.
bool until(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The highest plotted point with x in [lo, hi].
QPointF highestIn(const QLineSeries& series, double lo, double hi) {
    QPointF best(0, -1);
    for (const QPointF& p : series.points())
        if (p.x() >= lo && p.x() <= hi && p.y() > best.y())
            best = p;
    return best;
}

class RealPlotTest : public ::testing::Test {
  protected:
    RealPlotTest() : plot(std::make_shared<QtExecutor>()) {
        plot.resize(500, 380);
        plot.show();
        QApplication::processEvents();
    }
    // Pushes and waits until the plot drew it (or, with expectDrawn false,
    // until the feed had it and the loop ran).
    void pushAndSettle(const std::vector<int32_t>& y, bool expectDrawn = true) {
        const uint64_t drawn = plot.plotStatistics().drawn;
        const uint64_t notified = plot.feedStatistics().notified;
        sbs.push(y);
        if (expectDrawn) {
            ASSERT_TRUE(until([&] { return plot.plotStatistics().drawn > drawn; }));
        } else {
            ASSERT_TRUE(until([&] { return plot.feedStatistics().notified > notified; }));
            QApplication::processEvents();
        }
    }
    SignalBufferFeeder sbs;
    QtSpectrumPlot plot;
};

TEST_F(RealPlotTest, TheHighestPointOfEachPeakWindowIsThatPeaksMaximumAtItsMz) {
    ASSERT_EQ(plot.Connect(sbs.service.get()), S_OK);
    ASSERT_EQ(plot.SetXRange(-1, -1), S_OK);
    const size_t n = 262'144;
    std::vector<int32_t> y(n, 2);
    const std::vector<std::pair<size_t, int32_t>> peaks = {
        {20'000, 500}, {20'003, 800}, {90'000, 3000}, {180'000, 1200}, {262'000, 90}};
    for (const auto& [at, height] : peaks)
        for (int d = -6; d <= 6; ++d)
            y[at + static_cast<size_t>(d + 6) - 6] =
                std::max(y[at + static_cast<size_t>(d + 6) - 6], height / (1 + d * d));
    pushAndSettle(y);
    EXPECT_LE(plot.series()->count(), 2 * 500);
    for (const auto& [at, height] : peaks) {
        if (at == 20'000)
            continue; // its neighbour 20003 is the higher one of that window
        SCOPED_TRACE(at);
        const double lo = sbs.massAt(at - 5), hi = sbs.massAt(at + 5);
        const QPointF top = highestIn(*plot.series(), lo, hi);
        EXPECT_EQ(top.y(), height);
        EXPECT_DOUBLE_EQ(top.x(), sbs.massAt(at));
    }
    // Automatic bounds show the whole spectrum.
    EXPECT_DOUBLE_EQ(plot.xAxis()->min(), sbs.massAt(0));
    EXPECT_DOUBLE_EQ(plot.xAxis()->max(), sbs.massAt(n - 1));
    EXPECT_TRUE(plot.infoLine().contains("base peak"));
    EXPECT_TRUE(plot.infoLine().contains("(3000)"));
}

TEST_F(RealPlotTest, FrozenKeepsItsSpectrumDisabledIgnoresNewOnesAndClearEmpties) {
    ASSERT_EQ(plot.Connect(sbs.service.get()), S_OK);
    pushAndSettle(std::vector<int32_t>(1000, 7));
    ASSERT_EQ(plot.Freeze(), S_OK);
    pushAndSettle(std::vector<int32_t>(1000, 9), false);
    pushAndSettle(std::vector<int32_t>(1000, 11), false);
    EXPECT_EQ(highestIn(*plot.series(), -1e9, 1e9).y(), 7);
    // Unfrozen, it takes the next one.
    ASSERT_EQ(plot.Unfreeze(), S_OK);
    pushAndSettle(std::vector<int32_t>(1000, 13));
    EXPECT_EQ(highestIn(*plot.series(), -1e9, 1e9).y(), 13);

    ASSERT_EQ(plot.put_Enabled(false), S_OK);
    pushAndSettle(std::vector<int32_t>(1000, 15), false);
    EXPECT_EQ(highestIn(*plot.series(), -1e9, 1e9).y(), 13);
    ASSERT_EQ(plot.put_Enabled(true), S_OK);
    pushAndSettle(std::vector<int32_t>(1000, 17));
    EXPECT_EQ(highestIn(*plot.series(), -1e9, 1e9).y(), 17);

    ASSERT_EQ(plot.ThreeValueSetting(0, 3, 0), S_OK);
    EXPECT_GT(plot.series()->count(), 0);
    ASSERT_EQ(plot.ThreeValueSetting(0, 3, 1), S_OK);
    EXPECT_EQ(plot.series()->count(), 0);
    EXPECT_TRUE(plot.infoLine().isEmpty());
}

TEST_F(RealPlotTest, AnXRangeZoomsTheShownSpectrumAndBadArgumentsAreRefused) {
    ASSERT_EQ(plot.Connect(sbs.service.get()), S_OK);
    std::vector<int32_t> y(5000, 1);
    y[2500] = 400;
    pushAndSettle(y);
    ASSERT_EQ(plot.Freeze(), S_OK);
    const double lo = sbs.massAt(2400), hi = sbs.massAt(2600);
    const uint64_t drawn = plot.plotStatistics().drawn;
    ASSERT_EQ(plot.SetXRange(lo, hi), S_OK);
    ASSERT_TRUE(until([&] { return plot.plotStatistics().drawn > drawn; }));
    EXPECT_DOUBLE_EQ(plot.xAxis()->min(), lo);
    EXPECT_DOUBLE_EQ(plot.xAxis()->max(), hi);
    for (const QPointF& p : plot.series()->points())
        EXPECT_TRUE(p.x() >= lo && p.x() <= hi);
    EXPECT_EQ(highestIn(*plot.series(), lo, hi).y(), 400);
    EXPECT_TRUE(FAILED(plot.put_DisplayStyle(3)));
    EXPECT_TRUE(FAILED(plot.SetDisplayOption(6, true)));
    ComPtr<IUnknown> notAService(sbs.calculator.get());
    EXPECT_TRUE(FAILED(plot.Connect(notAService.get())));
}

// The intensity axis's tick labels (whole counts) as the plot shows them.
std::vector<QString> intensityLabels(QtSpectrumPlot& plot) {
    const auto* axis = qobject_cast<QValueAxis*>(plot.chart()->axes(Qt::Vertical).value(0));
    std::vector<QString> labels;
    if (!axis)
        return labels;
    for (int i = 0; i < axis->tickCount(); ++i)
        labels.push_back(QString::asprintf("%.0f", axis->min() + (axis->max() - axis->min()) * i /
                                                                     (axis->tickCount() - 1)));
    return labels;
}

// An empty plot and a trace of a count or two label their intensity ticks
// with distinct whole numbers (they read "0, 0, 1, 1" before).
TEST_F(RealPlotTest, IntensityTicksAreDistinctCountsWhateverTheTraceHolds) {
    const auto distinct = [&](const char* what) {
        SCOPED_TRACE(what);
        std::vector<QString> labels = intensityLabels(plot);
        ASSERT_GE(labels.size(), 3u);
        EXPECT_EQ(labels.front(), "0");
        EXPECT_EQ(std::unique(labels.begin(), labels.end()), labels.end());
    };
    distinct("empty");
    ASSERT_EQ(plot.Connect(sbs.service.get()), S_OK);
    pushAndSettle(std::vector<int32_t>(1000, 1));
    distinct("ones");
    std::vector<int32_t> y(1000, 3);
    y[500] = 2000;
    pushAndSettle(y);
    distinct("a peak");
    EXPECT_NEAR(qobject_cast<QValueAxis*>(plot.chart()->axes(Qt::Vertical).value(0))->max(),
                2000 * 1.05, 1e-6);
}

// The control with its window, created through the class registry, fed with
// the spectrum model's calibrant spectra.
class TuneSpecDisplayTest : public ::testing::Test {
  protected:
    TuneSpecDisplayTest() {
        EXPECT_EQ(createInstance(CLSID_ZIDATuneSpecCtl, control), S_OK);
        ComPtr<IZIDATuneSpecCtlWindow> window;
        EXPECT_EQ(control.queryInterface(window), S_OK);
        void* widget = nullptr;
        EXPECT_EQ(window->GetWindow(&widget), S_OK);
        view = static_cast<TuneSpecView*>(static_cast<QWidget*>(widget));
        if (view) {
            view->resize(1246, 392); // the designed 18690 x 5880 twips
            view->show();
        }
        QApplication::processEvents();
    }
    ~TuneSpecDisplayTest() override { control.reset(); }

    void feedSpectra(int count) {
        for (int i = 0; i < count; ++i)
            sbs.push(spectrum.intensities, 0.0, ModelSpectrum::kSpacingNs, "calibrant");
    }
    // Waits until every shown, enabled plot connected to the service drew.
    bool drawnAll(const std::vector<QtSpectrumPlot*>& plots) {
        return until([&] {
            for (QtSpectrumPlot* p : plots)
                if (p->plotStatistics().drawn == 0)
                    return false;
            return true;
        });
    }
    // Two calibrant masses as the service's calculator shows them.
    std::vector<float> calibrantMasses(size_t count) {
        std::vector<float> masses;
        for (const SpectrumModel::Peak& p : spectrum.tallest(count)) {
            double mz = 0.0;
            EXPECT_EQ(sbs.calculator->ConvertTimeToMass(p.timeNs, &mz), S_OK);
            masses.push_back(static_cast<float>(mz));
        }
        std::sort(masses.begin(), masses.end());
        return masses;
    }
    std::string shot(const std::string& name) {
        QApplication::processEvents();
        const std::string path = saveScreenshot(*view, name, screenshotFolder(QTOF_SCREENSHOT_DIR));
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }

    // Rendered once for the cases.
    static const ModelSpectrum& modelSpectrum() {
        static const ModelSpectrum rendered{262'144, 4};
        return rendered;
    }

    SignalBufferFeeder sbs;
    const ModelSpectrum& spectrum = modelSpectrum();
    ComPtr<_ZIDATuneSpecCtl> control;
    TuneSpecView* view = nullptr;
};

TEST_F(TuneSpecDisplayTest, SingleDisplayShowsTheLiveSpectrumInPlotTwoAndTheFullPlot) {
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(control->Init(sbs.service.get()), S_OK);
    ASSERT_EQ(control->SetSpecDisplay(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);
    EXPECT_TRUE(view->smallPlot(2)->isVisible());
    EXPECT_FALSE(view->smallPlot(0)->isVisible());
    EXPECT_FALSE(view->pane("vsElasticSpecRow2")->isVisible());
    EXPECT_GT(view->smallPlot(2)->width(), 600);
    feedSpectra(1);
    ASSERT_TRUE(drawnAll({view->smallPlot(2), view->fullPlot()}));
    // The highest plotted point is the spectrum's highest sample at its m/z.
    const auto top = std::max_element(spectrum.intensities.begin(), spectrum.intensities.end());
    const auto index = static_cast<size_t>(top - spectrum.intensities.begin());
    for (QtSpectrumPlot* p : {view->smallPlot(2), view->fullPlot()}) {
        const QPointF highest = highestIn(*p->series(), -1e9, 1e9);
        EXPECT_EQ(highest.y(), *top);
        EXPECT_DOUBLE_EQ(highest.x(), sbs.massAt(index, 0.0, ModelSpectrum::kSpacingNs));
    }
    EXPECT_EQ(view->smallPlot(2)->displayStyle(), kFullStyle);
    // Display option 0, which the single display sets false on its small
    // plot, switches the information line; the full plot keeps it.
    EXPECT_TRUE(view->smallPlot(2)->infoLine().isEmpty());
    EXPECT_TRUE(view->fullPlot()->infoLine().contains("TIC"));
    shot("tuneSpecSingleDisplay");
}

// The plots of the whole range end at the mass range's top, told before
// Init as the panel does: the live spectrum runs on beyond it (its flight
// times do), and what lies beyond is neither drawn nor counted in the
// information line, here the spectrum's tallest peak. A new top moves them;
// none (0) gives the spectrum's own end back; a plot zoomed onto a mass
// keeps its window until it is zoomed back out to the whole range.
TEST_F(TuneSpecDisplayTest, TheWholeRangePlotsEndAtTheMassRangesTopAndDrawNothingBeyondIt) {
    ASSERT_NE(view, nullptr);
    const auto tallest = std::max_element(spectrum.intensities.begin(), spectrum.intensities.end());
    const auto tallestAt = static_cast<size_t>(tallest - spectrum.intensities.begin());
    const double tallestMz = sbs.massAt(tallestAt, 0.0, ModelSpectrum::kSpacingNs);
    const double spectrumEnd =
        sbs.massAt(spectrum.intensities.size() - 1, 0.0, ModelSpectrum::kSpacingNs);
    const double top = tallestMz - 5.0;
    ASSERT_EQ(control->SetMassRangeTop(top), S_OK);
    ASSERT_EQ(control->Init(sbs.service.get()), S_OK);
    ASSERT_EQ(control->SetSpecDisplay(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);
    QtSpectrumPlot* single = view->smallPlot(2);
    QtSpectrumPlot* full = view->fullPlot();
    feedSpectra(1);
    ASSERT_TRUE(drawnAll({single, full}));
    const auto endsAt = [&](QtSpectrumPlot* p, double end) {
        return until([&] { return std::abs(p->xAxis()->max() - end) < 1e-9; });
    };
    for (QtSpectrumPlot* p : {single, full}) {
        EXPECT_TRUE(endsAt(p, top));
        const QPointF highest = highestIn(*p->series(), -1e9, 1e9);
        EXPECT_LE(highest.x(), top);
        EXPECT_LT(highest.y(), *tallest);
        EXPECT_LT(p->series()->points().back().x(), top);
    }
    const QString info = full->infoLine();
    EXPECT_TRUE(info.contains(QString::asprintf("- %.2f", top))) << info.toStdString();
    EXPECT_FALSE(info.contains(QString::asprintf("(%d)", *tallest))) << info.toStdString();
    shot("tuneSpecMassRangeTop");

    // A new top, then none.
    ASSERT_EQ(control->SetMassRangeTop(tallestMz + 5.0), S_OK);
    for (QtSpectrumPlot* p : {single, full}) {
        EXPECT_TRUE(endsAt(p, tallestMz + 5.0));
        EXPECT_TRUE(until([&] { return highestIn(*p->series(), -1e9, 1e9).y() == *tallest; }));
    }
    ASSERT_EQ(control->SetMassRangeTop(0.0), S_OK);
    for (QtSpectrumPlot* p : {single, full})
        EXPECT_TRUE(endsAt(p, spectrumEnd));

    // Zoomed onto a mass, the full plot keeps its window; zoomed out, the top.
    ASSERT_EQ(control->ZoomInOnAMass(tallestMz, 10.0), S_OK);
    ASSERT_EQ(control->SetMassRangeTop(top), S_OK);
    EXPECT_TRUE(endsAt(full, tallestMz + 5.0));
    EXPECT_TRUE(endsAt(single, top));
    ASSERT_EQ(control->ZoomInOnAMass(-1.0, 0.0), S_OK);
    EXPECT_TRUE(endsAt(full, top));
}

TEST_F(TuneSpecDisplayTest, TwoMassesZoomToTwoCalibrants) {
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(control->Init(sbs.service.get()), S_OK);
    const std::vector<float> masses = calibrantMasses(2);
    ASSERT_EQ(control->SetSpecDisplay(MULTI_DISP, true, 2, masses, {4.0f, 4.0f}), S_OK);
    feedSpectra(1);
    ASSERT_TRUE(drawnAll({view->smallPlot(0), view->smallPlot(1), view->fullPlot()}));
    for (int n = 0; n < 2; ++n) {
        QtSpectrumPlot* p = view->smallPlot(n);
        EXPECT_TRUE(p->isVisible());
        EXPECT_NEAR(p->xAxis()->min(), masses[static_cast<size_t>(n)] - 2.0, 1e-3);
        EXPECT_NEAR(highestIn(*p->series(), -1e9, 1e9).x(), masses[static_cast<size_t>(n)], 0.05);
    }
    EXPECT_FALSE(view->smallPlot(2)->isVisible());
    EXPECT_NEAR(view->smallPlot(0)->width(), view->smallPlot(1)->width(), 1);
    shot("tuneSpecTwoCalibrants");
}

TEST_F(TuneSpecDisplayTest, FourAndSixMassesFillTheTwoRows) {
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(control->Init(sbs.service.get()), S_OK);
    const std::vector<float> masses = calibrantMasses(6);
    ASSERT_EQ(masses.size(), 6u);
    ASSERT_EQ(control->SetSpecDisplay(MULTI_DISP, true, 4,
                                      {masses[0], masses[1], masses[2], masses[3]}, {6, 6, 6, 6}),
              S_OK);
    feedSpectra(1);
    const std::vector<QtSpectrumPlot*> four = {view->smallPlot(0), view->smallPlot(1),
                                               view->smallPlot(3), view->smallPlot(4)};
    ASSERT_TRUE(drawnAll(four));
    for (QtSpectrumPlot* p : four)
        EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(view->smallPlot(2)->isVisible());
    EXPECT_FALSE(view->smallPlot(5)->isVisible());
    EXPECT_TRUE(view->pane("vsElasticSpecRow2")->isVisible());
    shot("tuneSpecFourMasses");

    ASSERT_EQ(control->SetSpecDisplay(MULTI_DISP, true, 6, masses, {6, 6, 6, 6, 6, 6}), S_OK);
    std::vector<QtSpectrumPlot*> six;
    std::vector<uint64_t> before;
    for (int n = 0; n < kSmallPlots; ++n) {
        six.push_back(view->smallPlot(n));
        before.push_back(six.back()->plotStatistics().drawn);
    }
    feedSpectra(1);
    ASSERT_TRUE(until([&] {
        for (size_t n = 0; n < six.size(); ++n)
            if (six[n]->plotStatistics().drawn <= before[n])
                return false;
        return true;
    }));
    for (QtSpectrumPlot* p : six)
        EXPECT_TRUE(p->isVisible());
    EXPECT_NEAR(highestIn(*view->smallPlot(5)->series(), -1e9, 1e9).x(), masses[5], 0.05);
    shot("tuneSpecSixMasses");
}

} // namespace
