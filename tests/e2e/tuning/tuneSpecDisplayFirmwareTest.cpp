// The tune spectrum display on the tuning instrument: the control, created
// through the class registry with its window (off screen), initialised with
// the signal buffer service the globals object finds, shows the driver's
// live spectra of the healthy board, its full plot up to the top of the
// driver's mass range (the spectrum runs on beyond it); the highest point
// of the full plot is the apex of the strongest calibrant within that range
// as the board's spectrum model puts it, on the service's m/z axis. A
// screenshot of the live display is saved.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "BrolSignalBuffer.h"
#include "Corriban.h"
#include "QtSpectrumPlot.h"
#include "TuneSpecView.h"
#include "clsTOFGlobals.h"
#include "massRangeTop.h"
#include "screenshot.h"
#include "shell/TuneGlobals.h"
#include "spectrumModel.h"
#include "support/tuningInstrument.h"

namespace tuneSpecDisplayFirmwareTest {

namespace {

constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;

// Runs the GUI loop until the condition holds or `seconds` passed.
bool until(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QEventLoop events;
        QTimer::singleShot(20, &events, &QEventLoop::quit);
        events.exec();
    }
    return condition();
}

TEST(TuneSpecDisplayFirmwareTest, TheFullPlotShowsTheEmulatedCalibrantSpectrum) {
    TuningInstrumentOptions options;
    options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
    TuningInstrument instrument(options);
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;

    useOffscreenPlatform();
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    {
        const ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
        ComPtr<IUnknown> service;
        ASSERT_EQ(globals->GetSignalBufferService(service.put()), S_OK);
        ComPtr<_ZIDATuneSpecCtl> control;
        ASSERT_EQ(createInstance(CLSID_ZIDATuneSpecCtl, control), S_OK);
        ComPtr<IZIDATuneSpecCtlWindow> window;
        ASSERT_EQ(control.queryInterface(window), S_OK);
        void* widget = nullptr;
        ASSERT_EQ(window->GetWindow(&widget), S_OK);
        ASSERT_NE(widget, nullptr);
        auto* view = static_cast<TuneSpecView*>(static_cast<QWidget*>(widget));
        view->resize(1246, 392);
        view->show();
        // The top of the driver's mass range, as the tune panel tells it.
        const double top = massRangeTopOrNone(*makeComObject<TuneGlobals>());
        ASSERT_GT(top, 0.0);
        ASSERT_EQ(control->SetMassRangeTop(top), S_OK);
        ASSERT_EQ(control->Init(service.get()), S_OK);
        ASSERT_EQ(control->SetSpecDisplay(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);

        QtSpectrumPlot* full = view->fullPlot();
        ASSERT_TRUE(until([&] { return full->plotStatistics().drawn >= 2; }, 20))
            << instrument.driverLog();
        ASSERT_EQ(full->Freeze(), S_OK);
        QApplication::processEvents();

        // The shown spectrum's axis, as the service holds it (the plot is
        // frozen, and every spectrum of the board has the same axis).
        ComPtr<IBrolSignalBufferView> reader;
        ASSERT_EQ(service.queryInterface(reader), S_OK);
        std::vector<SignalBufferCookie> devices;
        ASSERT_EQ(reader->GetDevices(&devices), S_OK);
        ASSERT_FALSE(devices.empty());
        TofSpectrumSnapshot snapshot;
        ASSERT_EQ(reader->GetSpectrum(devices.front(), kProfileStream, &snapshot), S_OK);
        ASSERT_TRUE(snapshot.present);
        ASSERT_EQ(snapshot.masses.size(), snapshot.intensities.size());
        ASSERT_GT(snapshot.masses.size(), 2u);
        // The spectrum's flight times reach beyond the range's top; the
        // plot ends at the top and draws nothing beyond it.
        EXPECT_GT(snapshot.masses.back(), top);
        EXPECT_DOUBLE_EQ(full->xAxis()->max(), top);
        EXPECT_LE(full->series()->points().back().x(), top);

        // The strongest calibrant: the highest top of the model's noiseless
        // spectrum over the same samples.
        SpectrumConfig config;
        config.calibration = MassCalibration{kBoardT0Ns, kBoardNsPerSqrtMz};
        config.noise = 0.0;
        const SpectrumModel model(config);
        const double endNs = snapshot.holdOffNs + snapshot.xScale * snapshot.masses.size();
        double apexNs = 0.0, apexTop = -1.0;
        for (const SpectrumModel::Peak& p : model.peaks()) {
            if (p.timeNs < snapshot.holdOffNs || p.timeNs >= endNs)
                continue;
            const auto at = static_cast<size_t>((p.timeNs - snapshot.holdOffNs) / snapshot.xScale);
            if (at >= snapshot.masses.size() || snapshot.masses[at] > top)
                continue;
            const auto first =
                static_cast<uint64_t>((p.timeNs - snapshot.holdOffNs) / snapshot.xScale) - 8;
            std::vector<uint32_t> samples(17);
            model.render(samples.data(), first, 17, snapshot.xScale, 1, 1, false);
            const auto top = std::max_element(samples.begin(), samples.end());
            if (*top > apexTop) {
                apexTop = *top;
                apexNs = snapshot.holdOffNs +
                         snapshot.xScale * static_cast<double>(first + (top - samples.begin()));
            }
        }
        ASSERT_GT(apexTop, 0.0);
        const auto apexIndex =
            static_cast<size_t>(std::lround((apexNs - snapshot.holdOffNs) / snapshot.xScale));
        ASSERT_LT(apexIndex + 1, snapshot.masses.size());
        const double apexMz = snapshot.masses[apexIndex];
        const double sampleMz = snapshot.masses[apexIndex + 1] - snapshot.masses[apexIndex];

        QPointF highest(0, -1);
        for (const QPointF& p : full->series()->points())
            if (p.y() > highest.y())
                highest = p;
        EXPECT_NEAR(highest.x(), apexMz, sampleMz)
            << "apex " << apexNs << " ns, sample " << snapshot.xScale << " ns";
        EXPECT_TRUE(full->infoLine().contains("base peak"));
        EXPECT_FALSE(
            saveScreenshot(*view, "tuneSpecLiveDisplay", screenshotFolder(QTOF_SCREENSHOT_DIR))
                .empty());
        control->DisableAllPlots();
        control.reset();
        QApplication::processEvents();
    }
}

} // namespace

} // namespace tuneSpecDisplayFirmwareTest

#undef QT_NO_KEYWORDS
