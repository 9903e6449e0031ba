// The method object's change notifications into the driver (see CNotifySetpointSink.h).
#include "CNotifySetpointSink.h"

#include "CDataInstance.h"
#include "CTraceScope.h"

HRESULT CNotifySetpointSink::NotifyChanged(const Bstr& location, const Bstr& type,
                                           const Variant& value) {
    CTraceScope scope(3, "CNotifySetpointSink::NotifyChanged");
    CDataInstance* instance = instance_.load();
    IDriverObject* driver = instance ? instance->FindClient(0) : nullptr;
    return driver ? driver->MyNotifyIntercept(location, type, value) : S_OK;
}

HRESULT CNotifySetpointSink::NotifyExchanged() {
    CTraceScope scope(3, "CNotifySetpointSink::NotifyExchanged");
    CDataInstance* instance = instance_.load();
    IDriverObject* driver = instance ? instance->FindClient(0) : nullptr;
    return driver ? driver->MyNotifyExchanged() : S_OK;
}
