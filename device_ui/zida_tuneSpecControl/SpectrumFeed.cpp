// The plot's live feed (see SpectrumFeed.h). The feeds of one service share
// one source: one observer, which copies each new profile spectrum once, on
// the service's loop, and lends the copy to every feed that takes spectra;
// each feed decimates it for its own plot on the source's thread.
#include "SpectrumFeed.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "SpectrumPlot.h"
#include "comObject.h"

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using Snapshot = std::shared_ptr<const TofSpectrumSnapshot>;

} // namespace

struct SpectrumFeed::State : std::enable_shared_from_this<SpectrumFeed::State> {
    std::shared_ptr<Executor> plotExecutor;
    Deliver deliver;
    FeedStatistics statistics;

    // Guards everything below; taken on the plot's thread and the source's two.
    std::mutex mutex;
    double minimum = kAutomaticBound, maximum = kAutomaticBound;
    int columns = 1;
    bool taking = true;
    bool attached = false; // connected: copies are decimated for this feed
    std::deque<std::shared_ptr<const SpectrumFrame>> waiting; // in order, not yet taken
    bool takePosted = false;                                  // a take() is on the plot's executor
    bool alive = true;

    // The source's decimation thread only.
    Snapshot kept;
    uint64_t sequence = 0;

    bool isTaking() {
        std::lock_guard lock(mutex);
        return taking;
    }
    void offer(const Snapshot& snapshot, int64_t copyShareNs);
    void decimateAndPost(const TofSpectrumSnapshot& snapshot);
    void postTake();
    void take();
};

// One service's observer, shared by the feeds connected to it. Its sink is
// advised without an executor, so the service calls it directly on its own
// loop the moment it took a spectrum, and the copy is made there, before
// the service can take the next one (the service keeps the latest spectrum
// alone: a copy asked for from another thread could come after the next
// spectrum and miss this one). The copy is all that runs on the service's
// loop; it is decimated on the source's thread "SpectrumDecim", in order
// (the pending copies under their own mutex). The feed list has its own
// mutex. Ends (unadvised, its thread joined) with its last feed.
class SpectrumSource : public std::enable_shared_from_this<SpectrumSource> {
  public:
    static HRESULT forService(IUnknown* service, std::shared_ptr<SpectrumSource>* source);
    ~SpectrumSource();

    void add(const std::shared_ptr<SpectrumFeed::State>& feed);
    void remove(const SpectrumFeed::State* feed);
    // Posted to the decimation thread.
    bool postDecimation(Executor::Task task) { return decimator_->post(std::move(task)); }

    // On the service's loop.
    void onSpectrumChanged(SignalBufferCookie device, int32_t stream);

  private:
    struct Pending {
        Snapshot snapshot;
        std::vector<std::shared_ptr<SpectrumFeed::State>> takers;
        int64_t copyShareNs = 0;
    };

    SpectrumSource() = default;
    void decimateNext();

    static std::mutex registryMutex_;
    static std::map<IUnknown*, std::weak_ptr<SpectrumSource>> registry_;

    ComPtr<IUnknown> identity_;
    ComPtr<IBrolSignalBufferView> view_;
    ComPtr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
    std::mutex feedsMutex_;
    std::vector<std::weak_ptr<SpectrumFeed::State>> feeds_;

    std::shared_ptr<ThreadExecutor> decimator_;
    std::mutex pendingMutex_;
    std::deque<Pending> pending_; // one decimateNext() is posted for each

    // Snapshots no feed holds any more, kept with their buffers: the
    // service's loop copies each spectrum (some 5 MB of times, masses and
    // intensities) into one of them, so the copy reuses warm memory instead
    // of faulting in fresh pages on the service's thread (about fifty
    // times longer).
    struct Spare {
        // One for the next copy while the feeds hold the last.
        static constexpr size_t kKept = 2;
        std::mutex mutex;
        std::vector<std::unique_ptr<TofSpectrumSnapshot>> snapshots;
    };
    std::shared_ptr<TofSpectrumSnapshot> takeSpare();
    std::shared_ptr<Spare> spare_ = std::make_shared<Spare>();
};

std::mutex SpectrumSource::registryMutex_;
std::map<IUnknown*, std::weak_ptr<SpectrumSource>> SpectrumSource::registry_;

namespace {

class FeedSink : public ComObjectRoot, public IBrolSignalBufferEvents {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolSignalBufferEvents>>;
    explicit FeedSink(std::weak_ptr<SpectrumSource> source) : source_(std::move(source)) {}
    HRESULT OnDeviceChanged(SignalBufferCookie) override { return S_OK; }
    HRESULT OnSignalChanged(SignalBufferCookie, int32_t) override { return S_OK; }
    HRESULT OnSpectrumChanged(SignalBufferCookie device, int32_t stream) override {
        if (const auto source = source_.lock())
            source->onSpectrumChanged(device, stream);
        return S_OK;
    }

  private:
    std::weak_ptr<SpectrumSource> source_;
};

} // namespace

HRESULT SpectrumSource::forService(IUnknown* service, std::shared_ptr<SpectrumSource>* source) {
    ComPtr<IUnknown> identity;
    ComPtr<IUnknown> given(service);
    if (FAILED(given.queryInterface(identity)))
        return E_NOINTERFACE;
    std::unique_lock lock(registryMutex_);
    if (const auto found = registry_.find(identity.get()); found != registry_.end())
        if ((*source = found->second.lock()))
            return S_OK;
    ComPtr<IBrolSignalBufferView> view;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(given.queryInterface(view)) || FAILED(given.queryInterface(container)))
        return E_NOINTERFACE;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(IBrolSignalBufferEvents::iid, point.put());
    if (FAILED(hr))
        return hr;
    std::shared_ptr<SpectrumSource> created(new SpectrumSource);
    created->identity_ = identity;
    created->view_ = view;
    created->point_ = point;
    created->decimator_ = ThreadExecutor::start("SpectrumDecim");
    {
        // Advised from no executor: called directly on the service's loop.
        const ExecutorBinding direct(nullptr);
        ComPtr<FeedSink> sink = makeComObject<FeedSink>(created);
        hr = point->Advise(static_cast<IBrolSignalBufferEvents*>(sink.get()), &created->cookie_);
    }
    if (FAILED(hr)) {
        lock.unlock(); // the source ends here, and its end takes the registry's lock
        return hr;
    }
    registry_[identity.get()] = created;
    *source = std::move(created);
    return S_OK;
}

SpectrumSource::~SpectrumSource() {
    {
        std::lock_guard lock(registryMutex_);
        const auto found = registry_.find(identity_.get());
        if (found != registry_.end() && found->second.expired())
            registry_.erase(found);
    }
    // A call the service began before this is over: it held the source.
    if (cookie_)
        (void)point_->Unadvise(cookie_);
    // What still waits for decimation goes with the source.
    decimator_->stop();
}

void SpectrumSource::add(const std::shared_ptr<SpectrumFeed::State>& feed) {
    std::lock_guard lock(feedsMutex_);
    feeds_.push_back(feed);
}

void SpectrumSource::remove(const SpectrumFeed::State* feed) {
    std::vector<std::shared_ptr<SpectrumFeed::State>> held; // released outside the lock
    std::lock_guard lock(feedsMutex_);
    std::erase_if(feeds_, [&](const std::weak_ptr<SpectrumFeed::State>& f) {
        held.push_back(f.lock());
        return !held.back() || held.back().get() == feed;
    });
}

void SpectrumSource::onSpectrumChanged(SignalBufferCookie device, int32_t stream) {
    if (stream != kProfileStream || !view_)
        return;
    std::vector<std::shared_ptr<SpectrumFeed::State>> takers;
    {
        std::lock_guard lock(feedsMutex_);
        for (const auto& weak : feeds_) {
            if (const auto feed = weak.lock()) {
                feed->statistics.notified.fetch_add(1, std::memory_order_relaxed);
                if (feed->isTaking())
                    takers.push_back(feed);
            }
        }
    }
    if (takers.empty())
        return;
    std::shared_ptr<TofSpectrumSnapshot> snapshot = takeSpare();
    const int64_t start = nowNs();
    if (FAILED(view_->GetSpectrum(device, kProfileStream, snapshot.get())) || !snapshot->present)
        return;
    // The copy's time is shared out over the feeds that take it.
    const int64_t share = (nowNs() - start) / static_cast<int64_t>(takers.size());
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back({std::move(snapshot), std::move(takers), share});
        if (pending_.size() > kMaxPendingSpectra) {
            for (const auto& feed : pending_.front().takers)
                feed->statistics.skipped.fetch_add(1, std::memory_order_relaxed);
            pending_.pop_front();
        }
    }
    // The decimator goes before the source: it is stopped after this thread.
    decimator_->post([this] { decimateNext(); });
}

std::shared_ptr<TofSpectrumSnapshot> SpectrumSource::takeSpare() {
    std::unique_ptr<TofSpectrumSnapshot> snapshot;
    {
        std::lock_guard lock(spare_->mutex);
        if (!spare_->snapshots.empty()) {
            snapshot = std::move(spare_->snapshots.back());
            spare_->snapshots.pop_back();
        }
    }
    if (!snapshot)
        snapshot = std::make_unique<TofSpectrumSnapshot>();
    // The last holder (a feed, a pending copy) gives it back, on its thread.
    return std::shared_ptr<TofSpectrumSnapshot>(
        snapshot.release(), [spare = std::weak_ptr<Spare>(spare_)](TofSpectrumSnapshot* given) {
            std::unique_ptr<TofSpectrumSnapshot> owned(given);
            if (const auto kept = spare.lock()) {
                std::lock_guard lock(kept->mutex);
                if (kept->snapshots.size() < Spare::kKept)
                    kept->snapshots.push_back(std::move(owned));
            }
        });
}

void SpectrumSource::decimateNext() {
    Pending next;
    {
        std::lock_guard lock(pendingMutex_);
        if (pending_.empty())
            return; // its copy gave way to a newer one
        next = std::move(pending_.front());
        pending_.pop_front();
    }
    for (const auto& feed : next.takers)
        feed->offer(next.snapshot, next.copyShareNs);
}

void SpectrumFeed::State::offer(const Snapshot& snapshot, int64_t copyShareNs) {
    {
        std::lock_guard lock(mutex);
        if (!attached || !taking)
            return; // left, frozen or disabled since the copy was made
    }
    statistics.copyNs.fetch_add(copyShareNs, std::memory_order_relaxed);
    statistics.fetched.fetch_add(1, std::memory_order_relaxed);
    ++sequence;
    kept = snapshot;
    decimateAndPost(*kept);
}

void SpectrumFeed::State::decimateAndPost(const TofSpectrumSnapshot& snapshot) {
    double lo, hi;
    int width;
    {
        std::lock_guard lock(mutex);
        lo = minimum;
        hi = maximum;
        width = columns;
    }
    const int64_t start = nowNs();
    // The m/z of each point, or its flight time while the stream has no calculator.
    const std::span<const double> x =
        snapshot.masses.size() == snapshot.intensities.size() ? snapshot.masses : snapshot.timesNs;
    const std::span<const int32_t> y = snapshot.intensities;
    auto frame = std::make_shared<SpectrumFrame>();
    frame->range = resolveRange(x, lo, hi);
    frame->spectrumEnds = resolveRange(x, kAutomaticBound, kAutomaticBound);
    frame->points = decimateColumns(x, y, frame->range, width);
    frame->summary = summarise(x, y, frame->range);
    frame->title = snapshot.title;
    frame->sequence = sequence;
    statistics.decimateNs.fetch_add(nowNs() - start, std::memory_order_relaxed);

    {
        std::lock_guard lock(mutex);
        waiting.push_back(std::move(frame));
        if (waiting.size() > kMaxWaitingFrames) {
            waiting.pop_front();
            statistics.replaced.fetch_add(1, std::memory_order_relaxed);
        }
        if (takePosted)
            return;
        takePosted = true;
    }
    postTake();
}

void SpectrumFeed::State::postTake() {
    statistics.posted.fetch_add(1, std::memory_order_relaxed);
    const bool posted = plotExecutor->post([weak = weak_from_this()] {
        if (const auto state = weak.lock())
            state->take();
    });
    if (!posted) {
        std::lock_guard lock(mutex);
        takePosted = false;
    }
}

// One frame a task, so that the plot's thread runs its loop (and paints)
// between two frames; the next take is posted after this one is delivered.
void SpectrumFeed::State::take() {
    std::shared_ptr<const SpectrumFrame> frame;
    bool more = false;
    {
        std::lock_guard lock(mutex);
        if (!waiting.empty()) {
            frame = std::move(waiting.front());
            waiting.pop_front();
        }
        more = alive && !waiting.empty();
        takePosted = more;
        if (!alive || !frame)
            return;
    }
    statistics.taken.fetch_add(1, std::memory_order_relaxed);
    deliver(std::move(frame));
    if (more)
        postTake();
}

SpectrumFeed::SpectrumFeed(std::shared_ptr<Executor> plotExecutor, Deliver deliver)
    : state_(std::make_shared<State>()) {
    state_->plotExecutor = std::move(plotExecutor);
    state_->deliver = std::move(deliver);
}

SpectrumFeed::~SpectrumFeed() {
    disconnect();
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
}

HRESULT SpectrumFeed::connect(IUnknown* service) {
    if (!service)
        return E_POINTER;
    disconnect();
    std::shared_ptr<SpectrumSource> source;
    const HRESULT hr = SpectrumSource::forService(service, &source);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard lock(state_->mutex);
        state_->attached = true;
    }
    source->add(state_);
    source_ = std::move(source);
    return S_OK;
}

void SpectrumFeed::disconnect() {
    if (!source_)
        return;
    source_->remove(state_.get());
    {
        std::lock_guard lock(state_->mutex);
        state_->attached = false;
    }
    // The kept spectrum goes with the connection, on the decimation thread.
    source_->postDecimation([state = state_] { state->kept.reset(); });
    source_.reset(); // the last feed of a service ends its source
}

bool SpectrumFeed::connected() const {
    return source_ != nullptr;
}

void SpectrumFeed::setView(double minimum, double maximum, int columns) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->minimum == minimum && state_->maximum == maximum && state_->columns == columns)
            return;
        state_->minimum = minimum;
        state_->maximum = maximum;
        state_->columns = columns;
    }
    if (source_)
        source_->postDecimation([weak = std::weak_ptr<State>(state_)] {
            if (const auto state = weak.lock(); state && state->kept)
                state->decimateAndPost(*state->kept);
        });
}

void SpectrumFeed::setTaking(bool taking) {
    std::lock_guard lock(state_->mutex);
    state_->taking = taking;
    if (!taking)
        state_->waiting.clear(); // frames in flight are not drawn any more
}

void SpectrumFeed::forget() {
    if (source_)
        source_->postDecimation([weak = std::weak_ptr<State>(state_)] {
            if (const auto state = weak.lock())
                state->kept.reset();
        });
}

const FeedStatistics& SpectrumFeed::statistics() const {
    return state_->statistics;
}
