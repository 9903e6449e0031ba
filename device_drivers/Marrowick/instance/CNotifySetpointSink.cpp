// The method object's change notifications into the driver (see CNotifySetpointSink.h).
#include "instance/CNotifySetpointSink.h"

#include "CTraceScope.h"
#include "instance/IDriverDataInstance.h"

ClientRef CNotifySetpointSink::firstDriver() const {
    IDriverDataInstance* instance = instance_.load();
    return instance ? instance->FindClient(0) : ClientRef();
}

HRESULT CNotifySetpointSink::InitConnection(int32_t a, int32_t b, int32_t c) {
    CTraceScope scope(3, "MSMODELCLASS_DEVICEDRIVER::InitConnection");
    const ClientRef driver = firstDriver();
    return driver ? driver->MyInitConnection(a, b, c) : S_OK;
}

HRESULT CNotifySetpointSink::NotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format,
                                           const Variant& value) {
    CTraceScope scope(3, "MSMODELCLASS_DEVICEDRIVER::NotifyCreated");
    const ClientRef driver = firstDriver();
    return driver ? driver->MyNotifyCreated(cookie, location, format, value) : S_OK;
}

HRESULT CNotifySetpointSink::NotifyDeleted(int32_t cookie, const Bstr& location) {
    CTraceScope scope(3, "MSMODELCLASS_DEVICEDRIVER::NotifyDeleted");
    const ClientRef driver = firstDriver();
    return driver ? driver->MyNotifyDeleted(cookie, location) : S_OK;
}

HRESULT CNotifySetpointSink::NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                                           const Variant& value) {
    CTraceScope scope(3, "MSMODELCLASS_DEVICEDRIVER::NotifyChanged");
    const ClientRef driver = firstDriver();
    return driver ? driver->MyNotifyChanged(cookie, location, format, value) : S_OK;
}

HRESULT CNotifySetpointSink::NotifyMoved(int32_t cookie, const Bstr& oldLocation,
                                         const Bstr& newLocation) {
    CTraceScope scope(3, "MSMODELCLASS_DEVICEDRIVER::NotifyMoved");
    const ClientRef driver = firstDriver();
    return driver ? driver->MyNotifyMoved(cookie, oldLocation, newLocation) : S_OK;
}

HRESULT CNotifySetpointSink::NotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                                             const Bstr& newLocation) {
    CTraceScope scope(3, "MSMODELCLASS_DEVICEDRIVER::NotifyExchanged");
    const ClientRef driver = firstDriver();
    return driver ? driver->MyNotifyExchanged(cookie, oldLocation, newLocation) : S_OK;
}
