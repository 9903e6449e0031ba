// The live clients of the signal buffer (liveClients.h).
#include "liveClients.h"

#include <string>

#include "comObject.h"

struct LiveSignalClients::Tally {
    std::atomic<uint64_t> spectra{0}, signalPoints{0}, signals{0}, failed{0};
};

namespace {

using Tally = LiveSignalClients::Tally;

// Called on its client's thread: takes what was announced.
class TakingSink : public ComObjectRoot, public IBrolSignalBufferEvents {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolSignalBufferEvents>>;
    TakingSink(ComPtr<IBrolSignalBufferView> view, std::shared_ptr<Tally> tally)
        : view_(std::move(view)), tally_(std::move(tally)) {}

    HRESULT OnDeviceChanged(SignalBufferCookie) override { return S_OK; }
    HRESULT OnSpectrumChanged(SignalBufferCookie device, int32_t stream) override {
        // The spectrum's buffers are kept from one take to the next, as a
        // display keeps its snapshot.
        if (FAILED(view_->GetSpectrum(device, stream, &spectrum_)))
            ++tally_->failed;
        else if (spectrum_.present)
            ++tally_->spectra;
        return S_OK;
    }
    HRESULT OnSignalChanged(SignalBufferCookie device, int32_t id) override {
        if (FAILED(view_->GetSignal(device, id, &signal_))) {
            ++tally_->failed;
            return S_OK;
        }
        ++tally_->signals;
        tally_->signalPoints += signal_.x.size();
        return S_OK;
    }

  private:
    ComPtr<IBrolSignalBufferView> view_;
    std::shared_ptr<Tally> tally_;
    TofSpectrumSnapshot spectrum_;
    SignalSnapshot signal_;
};

} // namespace

struct LiveSignalClients::Client {
    std::shared_ptr<ThreadExecutor> executor;
    ComPtr<IConnectionPoint> point;
    uint32_t cookie = 0;
    std::shared_ptr<Tally> tally = std::make_shared<Tally>();
};

LiveSignalClients::LiveSignalClients(IUnknown* service, int count) {
    ComPtr<IUnknown> given(service);
    ComPtr<IBrolSignalBufferView> view;
    ComPtr<IConnectionPointContainer> container;
    if (!service || FAILED(given.queryInterface(view)) || FAILED(given.queryInterface(container)))
        return;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<Client>();
        if (FAILED(
                container->FindConnectionPoint(IBrolSignalBufferEvents::iid, client->point.put())))
            return;
        client->executor = ThreadExecutor::start("LiveClient" + std::to_string(i + 1));
        // Advised with the client's executor bound: the service's
        // announcements are posted to its thread, the service's loop never
        // waits for it.
        const ExecutorBinding on(client->executor);
        ComPtr<TakingSink> sink = makeComObject<TakingSink>(view, client->tally);
        if (FAILED(client->point->Advise(static_cast<IBrolSignalBufferEvents*>(sink.get()),
                                         &client->cookie)))
            return;
        clients_.push_back(std::move(client));
    }
}

LiveSignalClients::~LiveSignalClients() {
    for (const auto& client : clients_) {
        client->point->Unadvise(client->cookie);
        client->executor->stop();
    }
}

LiveSignalClients::Counts LiveSignalClients::counts() const {
    Counts sum;
    for (const auto& client : clients_) {
        sum.spectra += client->tally->spectra;
        sum.signalPoints += client->tally->signalPoints;
        sum.signals += client->tally->signals;
        sum.failed += client->tally->failed;
    }
    return sum;
}
