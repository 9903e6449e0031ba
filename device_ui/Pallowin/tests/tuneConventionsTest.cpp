// The tuning side's conventions: errors across interfaces, paths below the
// tune folder, simulated time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "executor.h"
#include "tuneErrors.h"
#include "tuneFiles.h"
#include "tuneMessageQueue.h"
#include "tuneTestSupport.h"
#include "tuneTime.h"

namespace {

TEST(TuneErrors, AnErrorCrossesAnInterfaceWithAllItsParts) {
    const VbError raised(-904, "Item[x] not found", "AutotuneParameterXMLConfigFileReader",
                         "tune.hlp", 42);
    const HRESULT hr = vbCall([&] { throw raised; });
    EXPECT_EQ(hr, -904);
    EXPECT_EQ(vbErrorFromCall(hr), raised);
    // Taken once: a later failure with the same code has only its number.
    EXPECT_EQ(vbErrorFromCall(hr).number(), -904);
    EXPECT_EQ(vbErrorFromCall(hr).source(), "");
}

TEST(TuneErrors, LanguageNumbersMapToTheirResultsAndBack) {
    const struct {
        int32_t number;
        HRESULT hr;
    } cases[] = {{1, makeHresult(0x800A0001)},
                 {5, makeHresult(0x800A0005)},
                 {13, makeHresult(0x800A000D)},
                 {-906, -906},
                 {-2147024894, makeHresult(0x80070002)}};
    for (const auto& c : cases) {
        EXPECT_EQ(vbErrorHresult(c.number), c.hr) << c.number;
        EXPECT_EQ(vbErrorNumber(c.hr), c.number) << c.number;
    }
    EXPECT_EQ(vbCall([] {}), S_OK);
}

TEST(TuneErrors, AHandlerEnteredWithNoErrorPendingRaisesError5) {
    EXPECT_EQ(reraisePending(VbError()).number(), 5);
    EXPECT_EQ(reraisePending(VbError()).description(), "Invalid procedure call or argument");
    const VbError pending(1, "User aborted", "TuneGlobals");
    EXPECT_EQ(reraisePending(pending), pending);
}

TEST(TuneFiles, PathsBelowTheTuneFolderBecomePathsOfThisMachine) {
    EXPECT_EQ(tunePath("/tmp/tune/\\Logfiles\\ManualTuneLog_1.txt"),
              "/tmp/tune/Logfiles/ManualTuneLog_1.txt");
    EXPECT_EQ(tunePath("/tmp/tune//TunePreferences.xml"), "/tmp/tune/TunePreferences.xml");
    const ScopedSetting folder("QTOF_TUNE_FOLDER", "/srv/tune/");
    EXPECT_EQ(tuneFolder().value(), "/srv/tune/");
}

TEST(TuneTime, SimulatedPausesMoveTheClockAndTheWallClock) {
    SimulatedTuneTime time({2012, 12, 31, 23, 59, 59});
    const uint64_t start = tuneMilliseconds();
    tunePause(45'000);
    EXPECT_EQ(tuneMilliseconds() - start, 45'000u);
    const TuneLocalTime t = tuneLocalTime();
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::vector<int>{2013, 1, 1, 0, 0, 44}));
    EXPECT_EQ(time.pauses(), std::vector<uint32_t>{45'000});
}

TEST(TuneTime, TheTimeScaleMultipliesEveryPauseAndTheirKindsAreRecorded) {
    SimulatedTuneTime time;
    {
        const ScopedSetting scale("QTOF_TUNE_TIME_SCALE", "0.01");
        tunePause(45'000);
        tunePumpingPause(1000);
        tunePumpingPause(10); // never below 1 ms
        tunePause(0);
    }
    struct Bad {
        const char* text;
    };
    for (const Bad b : {Bad{"fast"}, Bad{"-2"}, Bad{""}, Bad{"0.5x"}}) {
        const ScopedSetting scale("QTOF_TUNE_TIME_SCALE", b.text);
        EXPECT_EQ(tuneTimeScale(), 1.0) << b.text;
    }
    tunePause(200);
    using K = TunePauseKind;
    EXPECT_EQ(
        time.pauseKinds(),
        (std::vector<SimulatedTuneTime::Pause>{
            {450, K::Sleep}, {10, K::Pumping}, {1, K::Pumping}, {0, K::Sleep}, {200, K::Sleep}}));
}

TEST(TuneTime, APumpingPauseRunsTheQueueASleepDoesNot) {
    SimulatedTuneTime time;
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    int ran = 0;
    queue->post([&] { ++ran; });
    tunePause(100);
    EXPECT_EQ(ran, 0);
    tunePumpingPause(100);
    EXPECT_EQ(ran, 1);
}

TEST(TuneTime, ARealPumpingPauseServesACallDuringItsTimeAndWaitsItOut) {
    const auto executor = ThreadExecutor::start("pumpingPause");
    std::atomic<int> served{0};
    std::atomic<bool> waiting{false};
    std::atomic<int> servedByTheEnd{-1};
    std::chrono::steady_clock::duration total{};
    executor->post([&] {
        const auto start = std::chrono::steady_clock::now();
        waiting = true;
        tunePumpingPause(300);
        total = std::chrono::steady_clock::now() - start;
        servedByTheEnd = served.load();
    });
    while (!waiting)
        std::this_thread::yield();
    executor->post([&] { ++served; });
    while (servedByTheEnd < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(servedByTheEnd, 1); // inside the pause, not after it
    EXPECT_GE(total, std::chrono::milliseconds(300));
}

TEST(TuneTimers, ATimerRunsWhenSimulatedTimeReachesItAndACancelledOneNever) {
    SimulatedTuneTime time;
    std::mutex mutex;
    std::condition_variable fired;
    std::vector<int> order;
    TuneTimers timers([&](TuneTimers::Task task) {
        task();
        fired.notify_all();
    });
    const auto record = [&](int n) {
        return [&, n] {
            std::lock_guard lock(mutex);
            order.push_back(n);
        };
    };
    timers.after(1000, record(1));
    const uint64_t cancelled = timers.after(500, record(2));
    timers.after(2000, record(3));
    timers.cancel(cancelled);
    time.advance(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty());
    }
    time.advance(1);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(fired.wait_for(lock, std::chrono::seconds(5), [&] { return !order.empty(); }));
    EXPECT_EQ(order, std::vector<int>{1});
    lock.unlock();
    time.advance(5000);
    lock.lock();
    ASSERT_TRUE(fired.wait_for(lock, std::chrono::seconds(5), [&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

} // namespace
