// The driver-event sink's subscription and its error-state watch.
#include "event_object.h"

#include "classRegistry.h"
#include "trace.h"
#include "tuneErrors.h"

event_object::event_object() {
    vbCheck(createInstance(CLSID_AbortHelper, aborter_));
}

event_object::~event_object() {
    Disconnect();
}

void event_object::Connect(IUnknown* driver) {
    TraceObj trace;
    trace.TR_ENTRY(9, "event_object.Connect");
    if (!driver)
        throw VbError(91, "Object variable or With block variable not set");
    ComPtr<IBrolDataAccess> access;
    vbCheck(ComPtr<IUnknown>(driver).queryInterface(access));
    ComPtr<IConnectionPointContainer> container;
    vbCheck(access.queryInterface(container));
    ComPtr<IConnectionPoint> point;
    vbCheck(container->FindConnectionPoint(IBrolNotifySink::iid, point.put()));
    Disconnect();
    uint32_t cookie = 0;
    vbCheck(point->Advise(static_cast<IBrolNotifySink*>(this), &cookie));
    DriverEvent = std::move(point);
    cookie_ = cookie;
}

void event_object::Disconnect() {
    if (DriverEvent && cookie_ != 0)
        DriverEvent->Unadvise(cookie_);
    DriverEvent.reset();
    cookie_ = 0;
}

void event_object::DriverEvent_NotifyChanged(int32_t, const std::string& location,
                                             const std::string&, const Variant& value) {
    TraceObj trace;
    trace.TR_ENTRY(9, "DriverEvent_NotifyChanged");
    try {
        trace.TR_PRINT(location);
        if (location != kDriverErrorStateLocation)
            return;
        const VbResult<std::string> text = CStr(value);
        trace.TR_PRINT("Error State is " + text.valueOr(""));
        const VbResult<double> state = CDbl(value);
        if (!state)
            throw state.error();
        if (state.value() != 0.0) {
            Variant result;
            vbCheck(aborter_->TriggerAbort(&result));
        }
    } catch (const VbError& e) {
        trace.TR_PRINT("Error - " + e.description());
    }
}

HRESULT event_object::NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                                    const Variant& value) {
    const ComPtr<event_object> self(this);
    DriverEvent_NotifyChanged(cookie, location.str(), format.str(), value);
    return S_OK;
}
