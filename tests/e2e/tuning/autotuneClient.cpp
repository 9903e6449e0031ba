// The headless autotune client (see autotuneClient.h).
#include "tuning/autotuneClient.h"

#include <chrono>

#include "Kestrune.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "executor.h"
#include "tuneErrors.h"

namespace {

class CollectingSink : public ComObjectRoot, public __IAutotune {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__IAutotune>, ComInterface<IDispatch, __IAutotune>>;
    HRESULT newAutotuneStatus(int32_t* status, Bstr* message) override {
        statuses.push_back({*status, message->str()});
        if (onStatus)
            onStatus(statuses.back());
        return S_OK;
    }
    std::vector<AutotuneStatus> statuses;
    std::function<void(const AutotuneStatus&)> onStatus;
};

bool isFinal(int32_t code) {
    return code <= 1;
}

} // namespace

const AutotuneStatus* AutotuneClientRun::final() const {
    for (const AutotuneStatus& s : statuses)
        if (isFinal(s.code))
            return &s;
    return nullptr;
}

AutotuneClientRun runAutotuneClient(int32_t type, double seconds,
                                    const AutotuneClientOptions& options) {
    AutotuneClientRun run;
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    const ComPtr<CollectingSink> sink = makeComObject<CollectingSink>();
    sink->onStatus = options.onStatus;
    ComPtr<_IAutotune> autotune;
    HRESULT hr = createInstance(kProgId_IAutotune, autotune);
    if (FAILED(hr)) {
        run.startError = vbErrorFromCall(hr);
        return run;
    }
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    uint32_t cookie = 0;
    if (FAILED(autotune.queryInterface(container)) ||
        FAILED(container->FindConnectionPoint(__IAutotune::iid, point.put())) ||
        FAILED(point->Advise(static_cast<__IAutotune*>(sink.get()), &cookie))) {
        run.startError = VbError(-1, "no status connection");
        return run;
    }
    bool show = options.showUi;
    hr = autotune->StartAutotune(&type, &show, Variant());
    run.started = SUCCEEDED(hr);
    if (!run.started) {
        run.startError = vbErrorFromCall(hr);
    } else {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        const auto done = [&] {
            for (const AutotuneStatus& s : sink->statuses)
                if (isFinal(s.code))
                    return true;
            return false;
        };
        const unsigned turnMs = options.idle ? 2 : 20;
        while (!done() && std::chrono::steady_clock::now() < until) {
            queue->pumpFor(turnMs);
            if (options.idle)
                options.idle();
        }
        queue->pumpFor(20); // a status raised right behind the final one
        if (done() && options.ended)
            options.ended(*autotune);
    }
    point->Unadvise(cookie);
    run.statuses = sink->statuses;
    run.finished = run.final() != nullptr;
    return run;
}
