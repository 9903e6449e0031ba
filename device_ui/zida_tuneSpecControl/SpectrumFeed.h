// A plot's live feed from the signal buffer service. The feeds connected to
// one service share one source, the service's observer. The source is told
// of a new spectrum directly on the service's loop, and copies the latest
// profile spectrum (stream 101) of the device that changed there, once for
// all the feeds that take spectra, into a spare snapshot with warm buffers:
// the service keeps the latest spectrum alone, so a copy asked for later,
// from another thread, could come after the next spectrum and miss this
// one. On the source's own thread, "SpectrumDecim", each of those feeds
// decimates the copy for its plot's range and width and hands the decimated
// frame to its plot's executor (the GUI thread). Both hand-overs keep their
// order: at most kMaxPendingSpectra copies wait for decimation and
// kMaxWaitingFrames frames for the plot, and only beyond that does the
// oldest give way, so a GUI thread held up for less than about a second
// still draws every spectrum. The plot's view (range, width, whether it
// takes spectra) is set from its thread under the feed's mutex; the feed
// leaves its source with disconnect() or its destruction, and the last feed
// of a service ends the source (unadvised, its thread joined).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrolSignalBuffer.h"
#include "executor.h"
#include "spectrumDecimation.h"

// Copies of spectra waiting for decimation, and decimated frames waiting
// for the plot, beyond which the oldest gives way.
inline constexpr size_t kMaxPendingSpectra = 4;
inline constexpr size_t kMaxWaitingFrames = 8;

// One decimated spectrum, ready to hand to a series.
struct SpectrumFrame {
    std::vector<PlotPoint> points;
    PlotRange range;        // the x range shown
    PlotRange spectrumEnds; // the spectrum's own first and last x
    SpectrumSummary summary;
    std::string title;
    uint64_t sequence = 0; // 1 for the first spectrum the feed fetched
};

// Counters and times (nanoseconds, summed) of a feed, for the benchmark.
struct FeedStatistics {
    std::atomic<uint64_t> notified{0}; // profile changes told
    std::atomic<uint64_t> fetched{0};  // snapshots copied
    std::atomic<uint64_t> posted{0};   // frames handed to the plot's executor
    std::atomic<uint64_t> replaced{0}; // frames that gave way before the plot took them
    std::atomic<uint64_t> skipped{0};  // copies that gave way before they were decimated
    std::atomic<uint64_t> taken{0};    // frames the plot took
    std::atomic<int64_t> copyNs{0};
    std::atomic<int64_t> decimateNs{0};
};

class SpectrumFeed {
  public:
    using Deliver = std::function<void(std::shared_ptr<const SpectrumFrame>)>;
    // deliver runs on `plotExecutor` with each frame in turn, one a task.
    SpectrumFeed(std::shared_ptr<Executor> plotExecutor, Deliver deliver);
    ~SpectrumFeed();
    SpectrumFeed(const SpectrumFeed&) = delete;
    SpectrumFeed& operator=(const SpectrumFeed&) = delete;

    // Observes the service (its IBrolSignalBufferView and event connection
    // point); a second connect replaces the first. E_NOINTERFACE for an
    // object that is no signal buffer service, E_POINTER for null.
    HRESULT connect(IUnknown* service);
    void disconnect();
    bool connected() const;

    // The range (kAutomaticBound for either end) and the plot's width in
    // pixel columns; a change decimates the kept spectrum again.
    void setView(double minimum, double maximum, int columns);
    // false: changes are not fetched (a frozen or disabled plot).
    void setTaking(bool taking);
    // Forgets the kept spectrum (the plot was cleared).
    void forget();

    const FeedStatistics& statistics() const;

    struct State; // shared with the source and posted tasks

  private:
    std::shared_ptr<State> state_;
    std::shared_ptr<class SpectrumSource> source_;
};
