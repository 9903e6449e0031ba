// The tune spectrum display at the tune panel's rate: 262,144-point profile
// spectra of the spectrum model, calibrated by the default mass-time
// calculator, pushed at 10 a second through the signal buffer service into
// (a) the single display (small plot 2 and the full plot) and (b) the
// multiple display of two masses, windows around two calibrants, both small
// plots attached (and the full plot). Off screen, on a real Qt event loop.
// Reported per case: the display's share of one core (the process's CPU
// time over the wall time, less that of the same feed without a display,
// measured first in the same run), the
// cost per spectrum split into snapshot copy, decimation, hand-over and
// paint, spectra drawn against received (the least of the attached plots),
// and the whole per spectrum against a memcpy of the spectrum's samples.
// QTOF_DISPLAY_BENCH_SECONDS shortens the 30 s of each case.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "QtSpectrumPlot.h"
#include "TuneSpecView.h"
#include "ZIDATuneSpecCtl.h"
#include "memcpyBaseline.h"
#include "modelSpectrum.h"
#include "screenshot.h"
#include "signalBufferFeeder.h"

namespace {

constexpr uint32_t kPoints = 262'144;
constexpr int kSpectraPerSecond = 10;
constexpr int kDistinctSpectra = 8;

double seconds() {
    const char* text = std::getenv("QTOF_DISPLAY_BENCH_SECONDS");
    const double value = text ? std::atof(text) : 0.0;
    return value > 0.0 ? value : 30.0;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Pushes `count` spectra at 10 a second from a thread of its own while the
// GUI thread waits in its event loop; answers the process's CPU seconds and
// the wall seconds it took.
// Each spectrum's title carries its number from 0 ("calibrant 17"), so that
// what a plot drew can be told apart from what it drew twice. After the last
// push the loop runs on until `drained` holds (at most two seconds more), so
// that spectra still on their way count as drawn when they are.
std::pair<double, double> feedAtRate(SignalBufferFeeder& sbs, int count, std::atomic<int>* pushed,
                                     const std::function<bool()>& drained, int* bursts = nullptr);

// The spectra a plot drew, by their numbers (GUI thread).
struct DrawnSpectra {
    std::set<int> numbers;
    uint64_t frames = 0;
    void watch(QtSpectrumPlot& plot) {
        plot.onDrawn([this](const SpectrumFrame& frame) {
            ++frames;
            const size_t at = frame.title.rfind(' ');
            if (at != std::string::npos)
                numbers.insert(std::atoi(frame.title.c_str() + at + 1));
        });
    }
};

const std::vector<ModelSpectrum>& spectra() {
    static const std::vector<ModelSpectrum> rendered = [] {
        std::vector<ModelSpectrum> out;
        for (int i = 0; i < kDistinctSpectra; ++i)
            out.emplace_back(kPoints, 4, static_cast<uint64_t>(i + 1));
        return out;
    }();
    return rendered;
}

void runDisplay(benchmark::State& state, bool multiple) {
    // Rendered before anything is measured: the first case's feed-only
    // share took the rendering in and so hid most of the display's share.
    (void)spectra();
    SignalBufferFeeder sbs;
    ComPtr<_ZIDATuneSpecCtl> control;
    if (FAILED(createInstance(CLSID_ZIDATuneSpecCtl, control))) {
        state.SkipWithError("the control class is not registered");
        return;
    }
    ComPtr<IZIDATuneSpecCtlWindow> window;
    void* widget = nullptr;
    if (FAILED(control.queryInterface(window)) || FAILED(window->GetWindow(&widget)) || !widget) {
        state.SkipWithError("the control has no window");
        return;
    }
    auto* view = static_cast<TuneSpecView*>(static_cast<QWidget*>(widget));
    view->resize(1246, 392);
    view->show();
    // The window's first layout and paint and the process's first spectra
    // through the service (its buffers and the heap growing) are not
    // measured: the first case's feed-only share took them in.
    QApplication::processEvents();
    std::atomic<int> baselinePushed{0};
    feedAtRate(sbs, 10, &baselinePushed, [] { return true; });
    // The same feed without a display: the feeder's and the service's own
    // processor time, taken off below.
    const auto [baselineCpu, baselineWall] =
        feedAtRate(sbs, std::max(20, static_cast<int>(seconds() * kSpectraPerSecond / 6)),
                   &baselinePushed, [] { return true; });
    control->Init(sbs.service.get());
    std::vector<QtSpectrumPlot*> plots = {view->fullPlot()};
    if (multiple) {
        std::vector<float> masses;
        for (const SpectrumModel::Peak& p : spectra()[0].tallest(2)) {
            double mz = 0.0;
            sbs.calculator->ConvertTimeToMass(p.timeNs, &mz);
            masses.push_back(static_cast<float>(mz));
        }
        control->SetSpecDisplay(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0});
        control->SetSpecDisplay(MULTI_DISP, true, 2, masses, {4.0f, 4.0f});
        plots.push_back(view->smallPlot(0));
        plots.push_back(view->smallPlot(1));
    } else {
        control->SetSpecDisplay(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0});
        plots.push_back(view->smallPlot(2));
    }
    QApplication::processEvents();

    const double runSeconds = seconds();
    const int total = static_cast<int>(runSeconds * kSpectraPerSecond);
    std::vector<DrawnSpectra> drawn(plots.size());
    for (size_t i = 0; i < plots.size(); ++i)
        drawn[i].watch(*plots[i]);
    for (auto _ : state) {
        std::atomic<int> pushed{0};
        int bursts = 0;
        const auto [cpu, wall] = feedAtRate(
            sbs, total, &pushed,
            [&] {
                for (const DrawnSpectra& d : drawn)
                    if (!d.numbers.count(total - 1))
                        return false;
                return true;
            },
            &bursts);
        const double displayCpu = cpu - baselineCpu / baselineWall * wall;

        double copyNs = 0, decimateNs = 0, handOverNs = 0, paintNs = 0;
        double leastDrawn = 1e300, replaced = 0, notified = 1e300, repeated = 0, skipped = 0,
               caughtUp = 0;
        for (const DrawnSpectra& d : drawn) {
            leastDrawn = std::min(leastDrawn, static_cast<double>(d.numbers.size()));
            repeated += static_cast<double>(d.frames - d.numbers.size());
        }
        for (QtSpectrumPlot* p : plots) {
            copyNs += static_cast<double>(p->feedStatistics().copyNs.load());
            decimateNs += static_cast<double>(p->feedStatistics().decimateNs.load());
            handOverNs += static_cast<double>(p->plotStatistics().handOverNs);
            paintNs += static_cast<double>(p->plotStatistics().paintNs);
            replaced += static_cast<double>(p->feedStatistics().replaced.load());
            skipped += static_cast<double>(p->feedStatistics().skipped.load());
            caughtUp += static_cast<double>(p->plotStatistics().caughtUp);
            notified = std::min(notified, static_cast<double>(p->feedStatistics().notified.load()));
        }
        const double received = pushed.load();
        const double memcpyNs = memcpyBaselineNs(spectra()[0].intensities, 200);
        const double perSpectrumNs = (copyNs + decimateNs + handOverNs + paintNs) / received;
        state.counters["core_share"] = displayCpu / wall;
        state.counters["feed_only_core_share"] = baselineCpu / baselineWall;
        state.counters["copy_ms"] = copyNs / received * 1e-6;
        state.counters["decimate_ms"] = decimateNs / received * 1e-6;
        state.counters["handover_ms"] = handOverNs / received * 1e-6;
        state.counters["paint_ms"] = paintNs / received * 1e-6;
        state.counters["drawn_per_received"] = leastDrawn / received;
        state.counters["received"] = received;
        // Frames that gave way to newer ones before the GUI thread took
        // them, copies that did before they were decimated, frames painted
        // at once because the next came first, and the changes the least
        // told plot was told of.
        state.counters["replaced"] = replaced;
        state.counters["skipped"] = skipped;
        state.counters["caught_up"] = caughtUp;
        state.counters["notified"] = notified;
        // Frames of a spectrum the plot had drawn already: a fetch that came
        // after the service held a newer one, or a redraw of the kept one.
        state.counters["repeated"] = repeated;
        // Pushes that came within 25 ms of the one before (the feeder late).
        state.counters["bursts"] = bursts;
        state.counters["memcpy_us"] = memcpyNs * 1e-3;
        state.counters["ratio_to_memcpy"] = perSpectrumNs / memcpyNs;
    }
    const char* folder = std::getenv("QTOF_SCREENSHOT_FOLDER");
    if (folder)
        saveScreenshot(*view, multiple ? "tuneSpecBenchMultiple" : "tuneSpecBenchSingle", folder);
    control.reset();
}

void BM_SingleDisplay(benchmark::State& state) {
    runDisplay(state, false);
}
void BM_MultipleDisplayTwoMasses(benchmark::State& state) {
    runDisplay(state, true);
}

BENCHMARK(BM_SingleDisplay)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MultipleDisplayTwoMasses)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

std::pair<double, double> feedAtRate(SignalBufferFeeder& sbs, int count, std::atomic<int>* pushed,
                                     const std::function<bool()>& drained, int* bursts) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    std::atomic<bool> done{false};
    int close = 0;
    std::thread feeder([&] {
        auto previous = start - std::chrono::seconds(1);
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
            // A push that follows the previous one within a quarter of the
            // period: the feeder fell behind and catches up.
            const auto now = std::chrono::steady_clock::now();
            if (now - previous < std::chrono::milliseconds(25))
                ++close;
            previous = now;
            const std::string title = "calibrant " + std::to_string(i);
            sbs.push(spectra()[static_cast<size_t>(i % kDistinctSpectra)].intensities, 0.0,
                     ModelSpectrum::kSpacingNs, title.c_str());
            *pushed = i + 1;
        }
        done = true;
    });
    // The GUI thread waits in its event loop, as the tune panel's does.
    QEventLoop loop;
    QTimer poll;
    std::chrono::steady_clock::time_point end{};
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!done)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (end == std::chrono::steady_clock::time_point{})
            end = now + std::chrono::seconds(2);
        if (drained() || now >= end)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    feeder.join();
    if (bursts)
        *bursts = close;
    return {processCpuSeconds() - cpuStart,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenPlatform();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
