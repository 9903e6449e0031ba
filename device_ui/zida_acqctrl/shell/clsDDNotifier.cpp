// The notifier's subscription and its two events. An error while an event
// runs shows "Error occurred" and the driver's call returns normally.
#include "shell/clsDDNotifier.h"

#include "connectionPoint.h"
#include "prompt.h"
#include "shell/editorErrors.h"
#include "trace.h"

clsDDNotifier::~clsDDNotifier() {
    Disconnect();
}

void clsDDNotifier::Disconnect() {
    if (point_ && cookie_ != 0)
        point_->Unadvise(cookie_);
    point_.reset();
    cookie_ = 0;
    driver_.reset();
}

void clsDDNotifier::SetDeviceDriverPointer(IUnknown* drv) {
    TraceObj trace;
    trace.TR_ENTRY(5, "clsDDNotifier.SetDeviceDriverPointer");
    ComPtr<IBrolDataAccess> access;
    ComPtr<IUnknown>(&required(drv)).queryInterface(access);
    required(access);
    ComPtr<IConnectionPointContainer> container;
    access.queryInterface(container);
    ComPtr<IConnectionPoint> point;
    vbCheck(required(container).FindConnectionPoint(IBrolNotifySink::iid, point.put()));
    Disconnect();
    uint32_t cookie = 0;
    vbCheck(point->Advise(static_cast<IBrolNotifySink*>(this), &cookie));
    driver_ = std::move(access);
    point_ = std::move(point);
    cookie_ = cookie;
}

template <class Raise>
void clsDDNotifier::raise(Raise raiseEvent) {
    try {
        raiseEvent();
    } catch (...) {
        showPrompt("Error occurred", "", PromptButtons::Ok);
    }
}

HRESULT clsDDNotifier::NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                                     const Variant& value) {
    // The control may drop this notifier from inside its handler.
    const ComPtr<clsDDNotifier> self(this);
    raise([&] {
        if (DeviceDriverNotificationOfChange)
            DeviceDriverNotificationOfChange(cookie, location.str(), format.str(), value);
    });
    return S_OK;
}

HRESULT clsDDNotifier::NotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                                       const Bstr& newLocation) {
    const ComPtr<clsDDNotifier> self(this);
    raise([&] {
        if (DeviceDriverSignalingMethodChanged)
            DeviceDriverSignalingMethodChanged(cookie, oldLocation.str(), newLocation.str());
    });
    return S_OK;
}
