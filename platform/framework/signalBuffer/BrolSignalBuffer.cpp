// The signal buffer service (see BrolSignalBuffer.h): its state, the loop
// that serves the calls and the notifications of its observers.
#include "BrolSignalBuffer.h"

#include <algorithm>
#include <future>
#include <map>
#include <string>

#include "QvlTskMTCalc.h"
#include "safeArray.h"

const ClassInfo& signalBufferClassInfo() {
    static const ClassInfo info{CLSID_BrolSignalBuffer,      "",     "",
                                "SignalBufferService Class", "Free", ClassServer::LocalServer};
    return info;
}

namespace {

bool isArrayOf(const Variant& value, VARTYPE element) {
    return value.vt() == (VT_ARRAY | element) && value.parray() && value.parray()->dims() == 1;
}

std::string firstTitle(const Variant& title) {
    if (!isArrayOf(title, VT_BSTR) || title.parray()->elementCount() == 0)
        return {};
    return title.parray()->data<Bstr>()[0].str();
}

} // namespace

struct CBrolSignalBuffer::State {
    struct Stream {
        std::string name;
        int32_t firstFlag = 0, secondFlag = 0;
        bool spectrum = false; // AddSpectrumStream was called
        ComPtr<IQvlTskMTCalc> positive, negative;
        TofSpectrumSnapshot latest;
    };

    struct Device {
        std::string name;
        int32_t kind = 0;
        bool spectrumDevice = false;
        std::string spectrumName;
        Variant axes, labels, option;
        std::map<int32_t, Stream> streams;
        std::map<int32_t, SignalSnapshot> signals;
    };

    std::map<SignalBufferCookie, Device> devices;

    Device* device(SignalBufferCookie cookie) {
        const auto found = devices.find(cookie);
        return found == devices.end() ? nullptr : &found->second;
    }
    Stream* spectrumStream(SignalBufferCookie cookie, int32_t stream) {
        Device* d = device(cookie);
        if (!d || !d->spectrumDevice)
            return nullptr;
        const auto found = d->streams.find(stream);
        return found == d->streams.end() || !found->second.spectrum ? nullptr : &found->second;
    }
    SignalSnapshot* signal(SignalBufferCookie cookie, int32_t id) {
        Device* d = device(cookie);
        if (!d)
            return nullptr;
        const auto found = d->signals.find(id);
        return found == d->signals.end() ? nullptr : &found->second;
    }
};

CBrolSignalBuffer::CBrolSignalBuffer()
    : loop_(ThreadExecutor::start("SignalBuffer")), state_(std::make_unique<State>()),
      events_(static_cast<IBrolSignalBuffer&>(*this), objectLock()) {}

CBrolSignalBuffer::~CBrolSignalBuffer() {
    loop_->stop(); // what is still queued is answered RPC_E_DISCONNECTED
}

template <class Work>
HRESULT CBrolSignalBuffer::onLoop(Work work) {
    if (loop_->isCurrent())
        return work();
    auto answer = std::make_shared<std::promise<HRESULT>>();
    std::future<HRESULT> result = answer->get_future();
    if (!loop_->post([answer, &work] { answer->set_value(work()); }))
        return RPC_E_DISCONNECTED;
    answer.reset(); // only the task holds it now: dropped unrun, it breaks the promise
    try {
        return result.get();
    } catch (const std::future_error&) {
        return RPC_E_DISCONNECTED;
    }
}

HRESULT CBrolSignalBuffer::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return findConnectionPoint(iid, point, events_);
}

// --- devices and streams

HRESULT CBrolSignalBuffer::AddDevice(const Bstr& name, int32_t kind, SignalBufferCookie cookie) {
    return onLoop([&] {
        if (state_->device(cookie))
            return E_INVALIDARG;
        State::Device& d = state_->devices[cookie];
        d.name = name.str();
        d.kind = kind;
        events_.raise([cookie](IBrolSignalBufferEvents& s) { return s.OnDeviceChanged(cookie); });
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::RemoveDevice(SignalBufferCookie cookie) {
    return onLoop([&] {
        if (state_->devices.erase(cookie) == 0)
            return E_INVALIDARG;
        events_.raise([cookie](IBrolSignalBufferEvents& s) { return s.OnDeviceChanged(cookie); });
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::AddStream(SignalBufferCookie cookie, int32_t stream, int32_t,
                                     int32_t firstFlag, const Bstr& name, int32_t secondFlag) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || d->streams.count(stream))
            return E_INVALIDARG;
        State::Stream& s = d->streams[stream];
        s.name = name.str();
        s.firstFlag = firstFlag;
        s.secondFlag = secondFlag;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::RemoveStream(SignalBufferCookie cookie, int32_t stream) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || d->streams.erase(stream) == 0)
            return E_INVALIDARG;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::AddSpectrumDevice(const Bstr& name, int32_t, SignalBufferCookie cookie) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || d->spectrumDevice)
            return E_INVALIDARG;
        d->spectrumDevice = true;
        d->spectrumName = name.str();
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::RemoveSpectrumDevice(SignalBufferCookie cookie) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || !d->spectrumDevice)
            return E_INVALIDARG;
        d->spectrumDevice = false;
        for (auto& [id, s] : d->streams) {
            State::Stream declared;
            declared.name = s.name;
            declared.firstFlag = s.firstFlag;
            declared.secondFlag = s.secondFlag;
            s = std::move(declared);
        }
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::SetSpectrumAxes(SignalBufferCookie cookie, int32_t, const Variant& axes,
                                           const Variant& labels) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || !d->spectrumDevice)
            return E_INVALIDARG;
        if (axes.vt() != (VT_ARRAY | VT_VARIANT) || axes.parray()->dims() != 2 ||
            labels.vt() != (VT_ARRAY | VT_BSTR))
            return E_INVALIDARG;
        d->axes = axes;
        d->labels = labels;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::SetSpectrumOption(SignalBufferCookie cookie, const Variant& option) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || !d->spectrumDevice)
            return E_INVALIDARG;
        d->option = option;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::AddSpectrumStream(SignalBufferCookie cookie, int32_t stream,
                                             const Variant& options) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || !d->spectrumDevice || options.vt() != VT_BSTR)
            return E_INVALIDARG;
        const auto found = d->streams.find(stream);
        if (found == d->streams.end() || found->second.spectrum)
            return E_INVALIDARG;
        found->second.spectrum = true;
        found->second.latest.options = options.bstrVal().str();
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::SetMassCalculators(SignalBufferCookie cookie, int32_t stream,
                                              IUnknown* positive, IUnknown* negative) {
    return onLoop([&] {
        State::Stream* s = state_->spectrumStream(cookie, stream);
        if (!s)
            return E_INVALIDARG;
        ComPtr<IQvlTskMTCalc> p, n;
        if (positive && FAILED(ComPtr<IUnknown>(positive).queryInterface(p)))
            return E_NOINTERFACE;
        if (negative && FAILED(ComPtr<IUnknown>(negative).queryInterface(n)))
            return E_NOINTERFACE;
        s->positive = std::move(p);
        s->negative = std::move(n);
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::ClearSpectrum(SignalBufferCookie cookie, int32_t stream) {
    return onLoop([&] {
        State::Stream* s = state_->spectrumStream(cookie, stream);
        if (!s)
            return E_INVALIDARG;
        TofSpectrumSnapshot cleared;
        cleared.xMinimum = s->latest.xMinimum;
        cleared.xMaximum = s->latest.xMaximum;
        cleared.options = s->latest.options;
        s->latest = std::move(cleared);
        events_.raise([cookie, stream](IBrolSignalBufferEvents& e) {
            return e.OnSpectrumChanged(cookie, stream);
        });
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::SetSpectrumXRange(SignalBufferCookie cookie, int32_t stream,
                                             double minimum, double maximum) {
    return onLoop([&] {
        State::Stream* s = state_->spectrumStream(cookie, stream);
        if (!s || !(minimum < maximum))
            return E_INVALIDARG;
        s->latest.xMinimum = minimum;
        s->latest.xMaximum = maximum;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::AddTOFProfileSpectrumData(SignalBufferCookie cookie, int32_t stream,
                                                     const Variant& holdOff, const Variant& xScale,
                                                     const Variant& intensities,
                                                     const Variant& title, const Variant&,
                                                     const Variant&, int32_t polarity,
                                                     const Variant& readbacks, const Variant&) {
    return onLoop([&] {
        State::Stream* s = state_->spectrumStream(cookie, stream);
        if (!s || holdOff.vt() != VT_R8 || xScale.vt() != VT_R8 || !isArrayOf(intensities, VT_I4) ||
            !isArrayOf(title, VT_BSTR) || !(readbacks.isEmpty() || isArrayOf(readbacks, VT_R4)))
            return E_INVALIDARG;
        TofSpectrumSnapshot& latest = s->latest;
        const auto values = intensities.parray()->data<int32_t>();
        latest.present = true;
        latest.title = firstTitle(title);
        latest.polarity = polarity;
        latest.holdOffNs = holdOff.dblVal();
        latest.xScale = xScale.dblVal();
        latest.intensities.assign(values.begin(), values.end());
        latest.timesNs.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            latest.timesNs[i] = latest.holdOffNs + static_cast<double>(i) * latest.xScale;
        latest.masses.clear();
        IQvlTskMTCalc* calculator = (polarity == 0 ? s->positive : s->negative).get();
        if (calculator) {
            latest.masses.resize(values.size());
            for (size_t i = 0; i < values.size(); ++i)
                if (FAILED(calculator->ConvertTimeToMass(latest.timesNs[i], &latest.masses[i])))
                    latest.masses[i] = 0.0;
        }
        events_.raise([cookie, stream](IBrolSignalBufferEvents& e) {
            return e.OnSpectrumChanged(cookie, stream);
        });
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::AddTOFCentroidedSpectrumData(SignalBufferCookie cookie, int32_t stream,
                                                        const Variant& times, const Variant& masses,
                                                        const Variant& abundances,
                                                        const Variant& title, const Variant&,
                                                        const Variant&, int32_t polarity,
                                                        const Variant&, const Variant&) {
    return onLoop([&] {
        State::Stream* s = state_->spectrumStream(cookie, stream);
        if (!s || !isArrayOf(times, VT_R8) || !isArrayOf(masses, VT_R8) ||
            !isArrayOf(abundances, VT_I4) || !isArrayOf(title, VT_BSTR))
            return E_INVALIDARG;
        const auto t = times.parray()->data<double>();
        const auto m = masses.parray()->data<double>();
        const auto a = abundances.parray()->data<int32_t>();
        if (t.size() != m.size() || t.size() != a.size())
            return E_INVALIDARG;
        TofSpectrumSnapshot& latest = s->latest;
        latest.present = true;
        latest.title = firstTitle(title);
        latest.polarity = polarity;
        latest.timesNs.assign(t.begin(), t.end());
        latest.masses.assign(m.begin(), m.end());
        latest.intensities.assign(a.begin(), a.end());
        events_.raise([cookie, stream](IBrolSignalBufferEvents& e) {
            return e.OnSpectrumChanged(cookie, stream);
        });
        return S_OK;
    });
}

// --- chromatogram signals

HRESULT CBrolSignalBuffer::AddNewSignal(SignalBufferCookie cookie, int32_t id, const Bstr& label,
                                        const Bstr& units, int32_t capacity) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || d->signals.count(id) || capacity < 0)
            return E_INVALIDARG;
        SignalSnapshot& s = d->signals[id];
        s.label = label.str();
        s.units = units.str();
        s.capacity = capacity;
        events_.raise(
            [cookie, id](IBrolSignalBufferEvents& e) { return e.OnSignalChanged(cookie, id); });
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::SetSignalYRange(SignalBufferCookie cookie, int32_t id, double minimum,
                                           double maximum) {
    return onLoop([&] {
        SignalSnapshot* s = state_->signal(cookie, id);
        if (!s)
            return E_INVALIDARG;
        s->yMinimum = minimum;
        s->yMaximum = maximum;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::RenameSignal(SignalBufferCookie cookie, int32_t id, const Bstr& label) {
    return onLoop([&] {
        SignalSnapshot* s = state_->signal(cookie, id);
        if (!s)
            return E_INVALIDARG;
        s->label = label.str();
        events_.raise(
            [cookie, id](IBrolSignalBufferEvents& e) { return e.OnSignalChanged(cookie, id); });
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::DeleteSignal(SignalBufferCookie cookie, int32_t id) {
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d || d->signals.erase(id) == 0)
            return E_INVALIDARG;
        events_.raise(
            [cookie, id](IBrolSignalBufferEvents& e) { return e.OnSignalChanged(cookie, id); });
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::AddSignalXYData(SignalBufferCookie cookie, int32_t id, const Variant& x,
                                           const Variant& y) {
    return onLoop([&] {
        SignalSnapshot* s = state_->signal(cookie, id);
        if (!s || !isArrayOf(x, VT_R8) || !isArrayOf(y, VT_R8))
            return E_INVALIDARG;
        const auto xs = x.parray()->data<double>();
        const auto ys = y.parray()->data<double>();
        if (xs.size() != ys.size())
            return E_INVALIDARG;
        s->x.insert(s->x.end(), xs.begin(), xs.end());
        s->y.insert(s->y.end(), ys.begin(), ys.end());
        if (s->x.size() > kMaxSignalPoints) {
            const auto drop = static_cast<std::ptrdiff_t>(s->x.size() - kMaxSignalPoints);
            s->x.erase(s->x.begin(), s->x.begin() + drop);
            s->y.erase(s->y.begin(), s->y.begin() + drop);
        }
        events_.raise(
            [cookie, id](IBrolSignalBufferEvents& e) { return e.OnSignalChanged(cookie, id); });
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::StartSignalRun(SignalBufferCookie cookie, int32_t id,
                                          double offsetMinutes) {
    return onLoop([&] {
        SignalSnapshot* s = state_->signal(cookie, id);
        if (!s)
            return E_INVALIDARG;
        s->runOffsetMinutes = offsetMinutes;
        ++s->runs;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::ClearSignal(SignalBufferCookie cookie, int32_t id) {
    return onLoop([&] {
        SignalSnapshot* s = state_->signal(cookie, id);
        if (!s)
            return E_INVALIDARG;
        s->x.clear();
        s->y.clear();
        events_.raise(
            [cookie, id](IBrolSignalBufferEvents& e) { return e.OnSignalChanged(cookie, id); });
        return S_OK;
    });
}

// --- readers

HRESULT CBrolSignalBuffer::GetSpectrum(SignalBufferCookie cookie, int32_t stream,
                                       TofSpectrumSnapshot* snapshot) {
    if (!snapshot)
        return E_POINTER;
    return onLoop([&] {
        State::Stream* s = state_->spectrumStream(cookie, stream);
        if (!s)
            return E_INVALIDARG;
        *snapshot = s->latest;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::GetSignal(SignalBufferCookie cookie, int32_t id,
                                     SignalSnapshot* snapshot) {
    if (!snapshot)
        return E_POINTER;
    return onLoop([&] {
        SignalSnapshot* s = state_->signal(cookie, id);
        if (!s)
            return E_INVALIDARG;
        *snapshot = *s;
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::GetSignalIds(SignalBufferCookie cookie, std::vector<int32_t>* ids) {
    if (!ids)
        return E_POINTER;
    return onLoop([&] {
        State::Device* d = state_->device(cookie);
        if (!d)
            return E_INVALIDARG;
        ids->clear();
        for (const auto& [id, s] : d->signals)
            ids->push_back(id);
        return S_OK;
    });
}

HRESULT CBrolSignalBuffer::GetDevices(std::vector<SignalBufferCookie>* cookies) {
    if (!cookies)
        return E_POINTER;
    return onLoop([&] {
        cookies->clear();
        for (const auto& [cookie, d] : state_->devices)
            cookies->push_back(cookie);
        return S_OK;
    });
}

namespace {
// The service enters the class registry with the framework library.
const ScopedClassRegistration g_signalBufferRegistration =
    scopedRegistration<CBrolSignalBuffer>(signalBufferClassInfo());
} // namespace
