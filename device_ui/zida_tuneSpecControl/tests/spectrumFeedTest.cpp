// Column decimation of spectra, and a plot's feed from the real signal
// buffer service: copied as the service takes each spectrum, decimated on
// the feed's own thread, handed to the plot's executor in order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SpectrumFeed.h"
#include "signalBufferFeeder.h"

namespace {

std::vector<double> ramp(size_t n, double first = 100.0, double step = 0.01) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = first + step * static_cast<double>(i);
    return x;
}

TEST(SpectrumDecimation, EveryPeakMaximumSurvivesAtItsOwnPosition) {
    const size_t n = 100'000;
    const std::vector<double> x = ramp(n);
    std::vector<int32_t> y(n, 3);
    const std::vector<size_t> apexes = {1234, 1236, 50'001, 99'998};
    for (size_t a : apexes)
        y[a] = 1000 + static_cast<int32_t>(a % 97);
    y[1235] = -5; // a dip between two apexes of one column
    const int columns = 300;
    const std::vector<PlotPoint> points = decimateColumns(x, y, resolveRange(x, -1, -1), columns);
    EXPECT_LE(points.size(), static_cast<size_t>(2 * columns));
    for (size_t a : apexes) {
        const double value = y[a];
        const bool found = std::any_of(points.begin(), points.end(), [&](const PlotPoint& p) {
            return p.x == x[a] && p.y == value;
        });
        // The higher of two apexes in one column is the one that must be there.
        if (a == 1234)
            continue;
        EXPECT_TRUE(found) << a;
    }
    EXPECT_TRUE(
        std::any_of(points.begin(), points.end(), [](const PlotPoint& p) { return p.y == -5; }));
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const PlotPoint& a, const PlotPoint& b) { return a.x < b.x; }));
}

TEST(SpectrumDecimation, RangesBoundTheSpectrumAndAutomaticBoundsTakeItsEnds) {
    const std::vector<double> x = {1, 2, 3, 4, 5};
    const std::vector<int32_t> y = {10, 20, 30, 40, 50};
    struct Case {
        double minimum, maximum;
        int columns;
        std::vector<PlotPoint> expected;
    };
    const std::vector<Case> cases = {
        {-1, -1, 100, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}},
        {2, 4, 100, {{2, 20}, {3, 30}, {4, 40}}},
        {-1, 2.5, 100, {{1, 10}, {2, 20}}},
        {3, 3, 10, {{3, 30}}},
        {6, 9, 10, {}},
        {4, 2, 10, {}},
        {-1, -1, 0, {{1, 10}, {5, 50}}}, // one column: its minimum and maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + " " + std::to_string(c.maximum));
        EXPECT_EQ(decimateColumns(x, y, resolveRange(x, c.minimum, c.maximum), c.columns),
                  c.expected);
    }
    EXPECT_TRUE(decimateColumns({}, {}, {0, 1}, 10).empty());
    // Lengths that differ: the shorter counts.
    EXPECT_EQ(decimateColumns(x, std::vector<int32_t>{7, 8}, {0, 10}, 100).size(), 2u);
    const SpectrumSummary s = summarise(x, y, resolveRange(x, -1, -1));
    EXPECT_EQ(s.basePeak, 50);
    EXPECT_EQ(s.basePeakX, 5);
    EXPECT_EQ(s.tic, 150);
    // A zoomed range: the highest point and the sum of what it shows.
    const SpectrumSummary zoomed = summarise(x, y, {1.5, 3.5});
    EXPECT_EQ(zoomed.basePeak, 30);
    EXPECT_EQ(zoomed.basePeakX, 3);
    EXPECT_EQ(zoomed.tic, 50);
}

class SpectrumFeedTest : public ::testing::Test {
  protected:
    SpectrumFeedTest()
        : gui(std::make_shared<QueueExecutor>()),
          feed(gui, [this](std::shared_ptr<const SpectrumFrame> f) { frames.push_back(f); }) {}
    // Pumps the plot's queue until `count` frames came or twenty seconds passed.
    bool pumpUntil(size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (frames.size() < count && std::chrono::steady_clock::now() < until)
            gui->pumpFor(5);
        return frames.size() >= count;
    }

    SignalBufferFeeder sbs;
    std::shared_ptr<QueueExecutor> gui;
    std::vector<std::shared_ptr<const SpectrumFrame>> frames;
    SpectrumFeed feed;
};

TEST_F(SpectrumFeedTest, ASpectrumReachesThePlotDecimatedInMz) {
    feed.setView(-1, -1, 50);
    ASSERT_EQ(feed.connect(sbs.service.get()), S_OK);
    std::vector<int32_t> y(4000, 1);
    y[1700] = 900;
    sbs.push(y);
    ASSERT_TRUE(pumpUntil(1));
    const SpectrumFrame& f = *frames[0];
    EXPECT_LE(f.points.size(), 100u);
    EXPECT_EQ(f.summary.basePeak, 900);
    EXPECT_DOUBLE_EQ(f.summary.basePeakX, sbs.massAt(1700));
    EXPECT_DOUBLE_EQ(f.spectrumEnds.minimum, sbs.massAt(0));
    EXPECT_DOUBLE_EQ(f.spectrumEnds.maximum, sbs.massAt(3999));
    EXPECT_EQ(f.sequence, 1u);
    // A new range decimates the kept spectrum again.
    feed.setView(sbs.massAt(1600), sbs.massAt(1800), 50);
    ASSERT_TRUE(pumpUntil(2));
    EXPECT_EQ(frames[1]->sequence, 1u);
    EXPECT_DOUBLE_EQ(frames[1]->range.minimum, sbs.massAt(1600));
    EXPECT_EQ(feed.statistics().fetched.load(), 1u);
}

// A plot's thread held up: the frames wait in order and each is handed over
// in a task of its own; only beyond the bound does the oldest give way.
TEST_F(SpectrumFeedTest, FramesWaitForTheHeldUpPlotInOrderAndOnlyTheOldestGiveWay) {
    feed.setView(-1, -1, 20);
    ASSERT_EQ(feed.connect(sbs.service.get()), S_OK);
    const int pushes = static_cast<int>(kMaxWaitingFrames) + 3;
    for (int i = 1; i <= pushes; ++i) {
        sbs.push(std::vector<int32_t>(100, i));
        // Each copied before the next comes, as a prompt fetch does.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (feed.statistics().fetched.load() < static_cast<uint64_t>(i) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(feed.statistics().fetched.load(), static_cast<uint64_t>(i));
    }
    // Wait until the last three pushed the three oldest out, without pumping.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (feed.statistics().replaced.load() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(feed.statistics().replaced.load(), 3u);
    EXPECT_EQ(gui->pending(), 1u);
    EXPECT_EQ(gui->pump(), kMaxWaitingFrames); // one frame a task
    ASSERT_EQ(frames.size(), kMaxWaitingFrames);
    for (size_t n = 0; n < frames.size(); ++n) {
        EXPECT_EQ(frames[n]->sequence, n + 4);
        EXPECT_EQ(frames[n]->summary.basePeak, static_cast<int32_t>(n + 4));
    }
    EXPECT_EQ(feed.statistics().skipped.load(), 0u);
}

// The service keeps only its latest spectrum: spectra pushed one right after
// the other are each copied before the service takes the next, whatever
// the feed's own threads are doing meanwhile.
TEST_F(SpectrumFeedTest, SpectraPushedBackToBackAreEachCopiedBeforeTheNextOne) {
    feed.setView(-1, -1, 20);
    ASSERT_EQ(feed.connect(sbs.service.get()), S_OK);
    const int pushes = static_cast<int>(kMaxPendingSpectra);
    for (int i = 1; i <= pushes; ++i)
        sbs.push(std::vector<int32_t>(100, i));
    ASSERT_TRUE(pumpUntil(static_cast<size_t>(pushes)));
    for (int i = 1; i <= pushes; ++i)
        EXPECT_EQ(frames[static_cast<size_t>(i - 1)]->summary.basePeak, i);
    EXPECT_EQ(feed.statistics().skipped.load(), 0u);
    EXPECT_EQ(feed.statistics().fetched.load(), static_cast<uint64_t>(pushes));
}

TEST_F(SpectrumFeedTest, ANotTakingFeedFetchesNothingAndDisconnectEndsIt) {
    ASSERT_EQ(feed.connect(sbs.service.get()), S_OK);
    feed.setTaking(false);
    sbs.push(std::vector<int32_t>(10, 1));
    sbs.push(std::vector<int32_t>(10, 2));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (feed.statistics().notified.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(feed.statistics().notified.load(), 2u);
    EXPECT_EQ(feed.statistics().fetched.load(), 0u);
    feed.setTaking(true);
    sbs.push(std::vector<int32_t>(10, 3));
    ASSERT_TRUE(pumpUntil(1));
    EXPECT_EQ(frames.back()->summary.basePeak, 3);
    EXPECT_EQ(frames.size(), 1u);
    feed.disconnect();
    EXPECT_FALSE(feed.connected());
    sbs.push(std::vector<int32_t>(10, 4));
    gui->pumpFor(20);
    EXPECT_EQ(frames.size(), 1u);
    // Something that is no signal buffer service is refused.
    ComPtr<IUnknown> other(sbs.calculator.get());
    EXPECT_EQ(feed.connect(other.get()), E_NOINTERFACE);
    EXPECT_EQ(feed.connect(nullptr), E_POINTER);
}

// Two plots of one service: each decimates for its own range, the second
// goes on when the first leaves, and a feed that takes nothing is skipped.
TEST_F(SpectrumFeedTest, FeedsOfOneServiceShareItsSpectraAndLeaveOneByOne) {
    std::vector<std::shared_ptr<const SpectrumFrame>> others;
    SpectrumFeed other(gui, [&](std::shared_ptr<const SpectrumFrame> f) { others.push_back(f); });
    feed.setView(-1, -1, 10);
    other.setView(sbs.massAt(40), sbs.massAt(60), 10);
    ASSERT_EQ(feed.connect(sbs.service.get()), S_OK);
    ASSERT_EQ(other.connect(sbs.service.get()), S_OK);
    std::vector<int32_t> y(100, 1);
    y[50] = 77;
    sbs.push(y);
    ASSERT_TRUE(pumpUntil(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (others.empty() && std::chrono::steady_clock::now() < until)
        gui->pumpFor(5);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0]->range.minimum, sbs.massAt(0));
    EXPECT_DOUBLE_EQ(others[0]->range.minimum, sbs.massAt(40));
    EXPECT_LE(others[0]->points.size(), 20u);
    EXPECT_EQ(others[0]->summary.basePeak, 77);
    EXPECT_TRUE(
        std::any_of(others[0]->points.begin(), others[0]->points.end(),
                    [&](const PlotPoint& p) { return p.y == 77 && p.x == sbs.massAt(50); }));
    feed.disconnect();
    sbs.push(std::vector<int32_t>(100, 5));
    while (others.size() < 2 && std::chrono::steady_clock::now() < until + std::chrono::seconds(2))
        gui->pumpFor(5);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[1]->summary.basePeak, 5);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(feed.statistics().fetched.load(), 1u);
    EXPECT_EQ(other.statistics().fetched.load(), 2u);
}

} // namespace
