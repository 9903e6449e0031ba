// The tune panel's notification road after an Apply: Velmond on the tunable
// emulated instrument, the real driver online in this process, the panel in
// the framework host's session and window (off screen) switched into Tune,
// as make tune runs it. Each iteration changes the eight Optics 1 fields,
// Applies, and times how long the driver's change notifications that the
// Apply caused take to drain from the panel's buffer (handed on one every
// 50 ms) once Apply returned. Reported: the notifications (writes), the
// drain time and the target writes / 20 + 2 seconds; at READY with no
// action the backlog's largest size over five seconds.
// QTOF_PANEL_BENCH_ITERATIONS sets the Applies (default 3).

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// The tuning side's trace first: the firmware's trace.h comes earlier on
// this program's include path than the one the editor's header means.
#include "../device_ui/tracing/trace.h"

#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "notifications/frmDDNotificationTimer.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "qtServices.h"
#include "screenshot.h"
#include "support/tuningInstrument.h"
#include "tuneMessageQueue.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

namespace {

using Clock = std::chrono::steady_clock;

TuningInstrument* instrument = nullptr;
MethodEditorSession* session = nullptr;

bool until(const std::function<bool()>& condition, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition() && Clock::now() < end) {
        QEventLoop events;
        QTimer::singleShot(5, &events, &QEventLoop::quit);
        events.exec();
    }
    return condition();
}

zida_tunecntrl& panel() {
    return *dynamic_cast<zida_tunecntrl*>(session->tunePanel());
}

void BM_DrainAfterApply(benchmark::State& state) {
    zida_tunecntrl& p = panel();
    int arrived = 0;
    ScopedConnection counting = p.m_DDNotifier->DeviceDriverNotificationOfChange.connect(
        [&](int32_t, std::string, std::string, Variant) { ++arrived; });
    double writes = 0.0, drained = 0.0, target = 0.0, over = 0.0;
    int round = 0;
    for (auto _ : state) {
        until([&] { return p.m_DDNotifier->changesQueued() == 0; }, 30);
        // Each field a little off what it holds, the other way each round.
        const double step = (++round % 2) ? 0.5 : -0.5;
        for (int field = 0; field < 8; ++field) {
            TextBox& box = p.form.get<TextBox>("txtOptics1Value(" + std::to_string(field) + ")");
            char text[32];
            std::snprintf(text, sizeof text, "%g", std::atof(box.text().c_str()) + step);
            box.setText(text);
        }
        arrived = 0;
        p.form.get<CommandButton>("cmdApply").click();
        const auto applied = Clock::now();
        const bool empty = until([&] { return p.m_DDNotifier->changesQueued() == 0; }, 120);
        const double seconds = std::chrono::duration<double>(Clock::now() - applied).count();
        state.SetIterationTime(seconds);
        writes += arrived;
        drained += seconds;
        const double allowed = arrived / 20.0 + 2.0;
        target += allowed;
        over += (!empty || seconds > allowed) ? 1.0 : 0.0;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["writes"] = writes / n;
    state.counters["drain_s"] = drained / n;
    state.counters["target_s"] = target / n;
    state.counters["over_target"] = over;
}

void BM_IdleBacklogAtReady(benchmark::State& state) {
    zida_tunecntrl& p = panel();
    size_t most = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        until(
            [&] {
                most = std::max(most, p.m_DDNotifier->changesQueued());
                return false;
            },
            5);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["largest_backlog"] = static_cast<double>(most);
}

int iterations() {
    const char* text = std::getenv("QTOF_PANEL_BENCH_ITERATIONS");
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : 3;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenPlatform();
    TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4807A");
    options.driverSettings = {"TuneNoTempCheck=1"};
    TuningInstrument tuning(options);
    std::string why;
    if (!tuning.start(&why)) {
        std::fprintf(stderr, "bench_tunePanelNotifications: %s\n", why.c_str());
        return 1;
    }
    instrument = &tuning;
    int qtArgc = 1;
    char name[] = "bench_tunePanelNotifications";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    int status = 0;
    {
        const ExecutorBinding binding(std::make_shared<QtExecutor>());
        const QtUiServices services;
        ScopedScriptedPrompt prompts; // nobody answers: every box its default
        const ScopedTuneEventPump pump([] { QCoreApplication::processEvents(); });
        const ScopedTuneEventWait wait([](unsigned waitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(waitMs));
        });
        HostContextSettings settings;
        settings.tunePanel = true;
        MethodEditorSession host({}, tuning.driver(), settings);
        if (!host.started() || !host.hasTunePanel()) {
            std::fprintf(stderr, "bench_tunePanelNotifications: %s%s\n", host.lastError().c_str(),
                         host.tunePanelError().c_str());
            return 1;
        }
        session = &host;
        MethodEditorWindow window(host);
        window.show();
        window.switchContext(kTuneContext);
        if (host.context() != kTuneContext) {
            std::fprintf(stderr, "bench_tunePanelNotifications: %s\n", host.lastError().c_str());
            return 1;
        }
        benchmark::RegisterBenchmark("BM_DrainAfterApply", BM_DrainAfterApply)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(iterations());
        benchmark::RegisterBenchmark("BM_IdleBacklogAtReady", BM_IdleBacklogAtReady)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Leaving Tune without saving.
        prompts.answer(PromptAnswer::Yes);
        prompts.answer(PromptAnswer::No);
        window.switchContext(kAcquisitionContext);
        session = nullptr;
    }
    return status;
}
