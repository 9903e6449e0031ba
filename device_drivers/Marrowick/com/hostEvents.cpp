// The driver object's outgoing events: the raisers of its three connection
// points (IBrolNotifySink, IBrolNotifyDevice, IMSSpectraEvents), its own
// IBrolNotifySink members, and what the data instance raises through its
// first driver object. A raise reads the slot count once, fetches each sink
// under the object's lock and calls it outside that lock (ConnectionPoint);
// a sink advised on a thread with an executor runs on that thread: directly
// when the raise is on it, otherwise posted without waiting (S_OK).
#include <utility>

#include "CTraceScope.h"
#include "com/CMarrowick.h"

namespace {

inline constexpr const char* kLocationEnabled = "REG[ACTUAL].OBJ[1].NDR[ENABLED]";

unsigned hex(HRESULT hr) {
    return static_cast<unsigned>(hr);
}

} // namespace

HRESULT CMarrowick::Fire_InitConnection(int32_t a, int32_t b, int32_t c) {
    CTraceScope scope(5, "CMarrowick::Fire_InitConnection");
    return m_NotifySinks.raise([a, b, c](IBrolNotifySink& sink) {
        const HRESULT hr = sink.InitConnection(a, b, c);
        CTraceScope(5, "CMarrowick::Fire_InitConnection")
            .TracePrint("Fire_InitConnection hr=0x%x", hex(hr));
        return hr;
    });
}

HRESULT CMarrowick::Fire_NotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format,
                                       const Variant& value) {
    CTraceScope scope(5, "CMarrowick::Fire_NotifyCreated");
    return m_NotifySinks.raise([cookie, location, format, value](IBrolNotifySink& sink) {
        const HRESULT hr = sink.NotifyCreated(cookie, location, format, value);
        CTraceScope(5, "CMarrowick::Fire_NotifyCreated")
            .TracePrint("Fire_NotifyCreated location=%s; hr=0x%x", location.c_str(), hex(hr));
        return hr;
    });
}

HRESULT CMarrowick::Fire_NotifyDeleted(int32_t cookie, const Bstr& location) {
    CTraceScope scope(5, "CMarrowick::Fire_NotifyDeleted");
    return m_NotifySinks.raise([cookie, location](IBrolNotifySink& sink) {
        const HRESULT hr = sink.NotifyDeleted(cookie, location);
        CTraceScope(5, "CMarrowick::Fire_NotifyDeleted")
            .TracePrint("Fire_NotifyDeleted location=%s; hr=0x%x", location.c_str(), hex(hr));
        return hr;
    });
}

HRESULT CMarrowick::Fire_NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                                       const Variant& value) {
    CTraceScope scope(5, "CMarrowick::Fire_NotifyChanged");
    return m_NotifySinks.raise([cookie, location, format, value](IBrolNotifySink& sink) {
        const HRESULT hr = sink.NotifyChanged(cookie, location, format, value);
        CTraceScope(5, "CMarrowick::Fire_NotifyChanged")
            .TracePrint("Fire_NotifyChanged location=%s; hr=0x%x", location.c_str(), hex(hr));
        return hr;
    });
}

HRESULT CMarrowick::Fire_NotifyMoved(int32_t cookie, const Bstr& oldLocation,
                                     const Bstr& newLocation) {
    CTraceScope scope(5, "CMarrowick::Fire_NotifyMoved");
    return m_NotifySinks.raise([cookie, oldLocation, newLocation](IBrolNotifySink& sink) {
        const HRESULT hr = sink.NotifyMoved(cookie, oldLocation, newLocation);
        CTraceScope(5, "CMarrowick::Fire_NotifyMoved")
            .TracePrint("Fire_NotifyMoved oldLocation=%s; newLocation=%s; hr=0x%x",
                        oldLocation.c_str(), newLocation.c_str(), hex(hr));
        return hr;
    });
}

HRESULT CMarrowick::Fire_NotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                                         const Bstr& newLocation) {
    CTraceScope scope(5, "CMarrowick::Fire_NotifyExchanged");
    return m_NotifySinks.raise([cookie, oldLocation, newLocation](IBrolNotifySink& sink) {
        const HRESULT hr = sink.NotifyExchanged(cookie, oldLocation, newLocation);
        CTraceScope(5, "CMarrowick::Fire_NotifyExchanged")
            .TracePrint("Fire_NotifyExchanged oldLocation=%s; newLocation=%s; hr=0x%x",
                        oldLocation.c_str(), newLocation.c_str(), hex(hr));
        return hr;
    });
}

HRESULT CMarrowick::Fire_OnError(IDispatch* report) {
    CTraceScope scope(5, "CMarrowick::Fire_OnError");
    const ComPtr<IDispatch> held(report); // a posted call keeps the report alive
    return m_DeviceSinks.raise(
        [held](IBrolNotifyDevice& sink) { return sink.OnError(held.get()); });
}

HRESULT CMarrowick::Fire_OnEvent(IDispatch* report) {
    CTraceScope scope(5, "CMarrowick::Fire_OnEvent");
    const ComPtr<IDispatch> held(report);
    return m_DeviceSinks.raise(
        [held](IBrolNotifyDevice& sink) { return sink.OnEvent(held.get()); });
}

HRESULT CMarrowick::Fire_SpectrumAsPairs(double tic, double minutes, int32_t experiment,
                                         Variant masses, Variant abundances, Variant metadata) {
    CTraceScope scope(5, "CMarrowick::Fire_SpectrumAsPairs");
    scope.TracePrint("NumberOfTOFSpectraEventsConnections=%d",
                     static_cast<int>(m_SpectraEvents.slotCount()));
    // Moved in, and moved again into the raise's shared call: the arrays
    // (a spectrum's masses and abundances, a megabyte at 82,000 points) are
    // never copied on their way to the sinks.
    return m_SpectraEvents.raise([tic, minutes, experiment, masses = std::move(masses),
                                  abundances = std::move(abundances),
                                  metadata = std::move(metadata)](IMSSpectraEvents& sink) {
        const HRESULT hr =
            sink.SpectrumAsPairs(tic, minutes, experiment, masses, abundances, metadata);
        CTraceScope(5, "CMarrowick::Fire_SpectrumAsPairs")
            .TracePrint("SpectrumAsPairs hr=0x%x", hex(hr));
        return hr;
    });
}

void CMarrowick::BrolNotifyMSEnabled(int32_t flag) {
    CTraceScope scope(5, "CMarrowick::BrolNotifyMSEnabled");
    Fire_NotifyChanged(kNotifyCookie, Bstr(kLocationEnabled), Bstr(kNotifyTypeVariant),
                       Variant::fromBool(flag != 0));
}

// What the data instance raises through its first driver object.
HRESULT CMarrowick::NotifyChanged(const Bstr& location, const Bstr& type, const Variant& value) {
    return Fire_NotifyChanged(kNotifyCookie, location, type, value);
}

// ---- the driver object's own IBrolNotifySink: no member has an effect

HRESULT CMarrowick::InitConnection(int32_t, int32_t, int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::NotifyCreated(int32_t, const Bstr&, const Bstr&, const Variant&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::NotifyDeleted(int32_t, const Bstr&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::NotifyChanged(int32_t, const Bstr&, const Bstr&, const Variant&) {
    return S_OK;
}

HRESULT CMarrowick::NotifyMoved(int32_t, const Bstr&, const Bstr&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::NotifyExchanged(int32_t, const Bstr&, const Bstr&) {
    return E_NOTIMPL;
}
