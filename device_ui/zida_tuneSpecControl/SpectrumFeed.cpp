// The plot's live feed (see SpectrumFeed.h).
#include "SpectrumFeed.h"

#include <chrono>
#include <future>
#include <mutex>

#include "SpectrumPlot.h"
#include "comObject.h"

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct SpectrumFeed::State : std::enable_shared_from_this<SpectrumFeed::State> {
    std::shared_ptr<Executor> plotExecutor;
    Deliver deliver;
    std::shared_ptr<ThreadExecutor> loop;
    FeedStatistics statistics;

    // Guards everything below; taken on the plot's thread and the loop.
    std::mutex mutex;
    double minimum = kAutomaticBound, maximum = kAutomaticBound;
    int columns = 1;
    bool taking = true;
    std::shared_ptr<const SpectrumFrame> waiting; // posted, not yet taken
    bool alive = true;

    // Loop only.
    ComPtr<IBrolSignalBufferView> view;
    ComPtr<IConnectionPoint> point;
    uint32_t adviseCookie = 0;
    std::shared_ptr<TofSpectrumSnapshot> kept;
    uint64_t sequence = 0;

    void onSpectrumChanged(SignalBufferCookie device, int32_t stream);
    void decimateAndPost(const TofSpectrumSnapshot& snapshot);
    void take();
};

namespace {

class FeedSink : public ComObjectRoot, public IBrolSignalBufferEvents {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolSignalBufferEvents>>;
    explicit FeedSink(std::weak_ptr<SpectrumFeed::State> state) : state_(std::move(state)) {}
    HRESULT OnDeviceChanged(SignalBufferCookie) override { return S_OK; }
    HRESULT OnSignalChanged(SignalBufferCookie, int32_t) override { return S_OK; }
    HRESULT OnSpectrumChanged(SignalBufferCookie device, int32_t stream) override;

  private:
    std::weak_ptr<SpectrumFeed::State> state_;
};

} // namespace

HRESULT FeedSink::OnSpectrumChanged(SignalBufferCookie device, int32_t stream) {
    if (const auto state = state_.lock())
        state->onSpectrumChanged(device, stream);
    return S_OK;
}

void SpectrumFeed::State::onSpectrumChanged(SignalBufferCookie device, int32_t stream) {
    if (stream != kProfileStream || !view)
        return;
    statistics.notified.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex);
        if (!taking)
            return;
    }
    auto snapshot = std::make_shared<TofSpectrumSnapshot>();
    const int64_t start = nowNs();
    if (FAILED(view->GetSpectrum(device, kProfileStream, snapshot.get())) || !snapshot->present)
        return;
    statistics.copyNs.fetch_add(nowNs() - start, std::memory_order_relaxed);
    statistics.fetched.fetch_add(1, std::memory_order_relaxed);
    ++sequence;
    kept = std::move(snapshot);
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
    frame->summary = summarise(x, y);
    frame->title = snapshot.title;
    frame->sequence = sequence;
    statistics.decimateNs.fetch_add(nowNs() - start, std::memory_order_relaxed);

    bool post;
    {
        std::lock_guard lock(mutex);
        post = !waiting;
        if (!post)
            statistics.replaced.fetch_add(1, std::memory_order_relaxed);
        waiting = std::move(frame);
    }
    if (post) {
        statistics.posted.fetch_add(1, std::memory_order_relaxed);
        plotExecutor->post([weak = weak_from_this()] {
            if (const auto state = weak.lock())
                state->take();
        });
    }
}

void SpectrumFeed::State::take() {
    std::shared_ptr<const SpectrumFrame> frame;
    {
        std::lock_guard lock(mutex);
        frame = std::move(waiting);
        waiting.reset();
        if (!alive || !frame)
            return;
    }
    statistics.taken.fetch_add(1, std::memory_order_relaxed);
    deliver(std::move(frame));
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
    ComPtr<IBrolSignalBufferView> view;
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IUnknown> unknown(service);
    if (FAILED(unknown.queryInterface(view)) || FAILED(unknown.queryInterface(container)))
        return E_NOINTERFACE;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(IBrolSignalBufferEvents::iid, point.put());
    if (FAILED(hr))
        return hr;
    state_->loop = ThreadExecutor::start("SpectrumFeed");
    std::promise<HRESULT> advised;
    const std::shared_ptr<State> state = state_;
    state_->loop->post([&, state] {
        state->view = view;
        state->point = point;
        ComPtr<FeedSink> sink = makeComObject<FeedSink>(state);
        advised.set_value(
            point->Advise(static_cast<IBrolSignalBufferEvents*>(sink.get()), &state->adviseCookie));
    });
    hr = advised.get_future().get();
    if (FAILED(hr))
        disconnect();
    return hr;
}

void SpectrumFeed::disconnect() {
    if (!state_->loop)
        return;
    std::promise<void> done;
    const std::shared_ptr<State> state = state_;
    if (state_->loop->post([&, state] {
            if (state->point && state->adviseCookie)
                (void)state->point->Unadvise(state->adviseCookie);
            state->adviseCookie = 0;
            state->point.reset();
            state->view.reset();
            done.set_value();
        }))
        done.get_future().wait();
    state_->loop->stop();
    state_->loop.reset();
}

bool SpectrumFeed::connected() const {
    return state_->loop != nullptr;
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
    if (state_->loop)
        state_->loop->post([weak = std::weak_ptr<State>(state_)] {
            if (const auto state = weak.lock(); state && state->kept)
                state->decimateAndPost(*state->kept);
        });
}

void SpectrumFeed::setTaking(bool taking) {
    std::lock_guard lock(state_->mutex);
    state_->taking = taking;
    if (!taking)
        state_->waiting.reset(); // a frame in flight is not drawn any more
}

void SpectrumFeed::forget() {
    if (state_->loop)
        state_->loop->post([weak = std::weak_ptr<State>(state_)] {
            if (const auto state = weak.lock())
                state->kept.reset();
        });
}

const FeedStatistics& SpectrumFeed::statistics() const {
    return state_->statistics;
}
