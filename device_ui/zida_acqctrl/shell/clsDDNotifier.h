// clsDDNotifier: the editor's relay of the driver's change notifications.
// SetDeviceDriverPointer subscribes it to the driver's IBrolNotifySink
// connection point from the editor's user-interface thread, so a
// notification raised on that thread (inside the editor's own driver calls)
// arrives at once and nested, and one raised on another thread is posted to
// that thread's executor. It raises NotifyChanged as
// DeviceDriverNotificationOfChange and NotifyExchanged as
// DeviceDriverSignalingMethodChanged; the other sink members are ignored.
// Disconnect (or the next SetDeviceDriverPointer) ends the subscription.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "BrolNotify.h"
#include "comObject.h"
#include "comPtr.h"
#include "connectionPoint.h"

inline constexpr CLSID CLSID_clsDDNotifier = makeGuid("{1ca96eda-2386-4b53-ba0e-3c6edc596cb4}");

class clsDDNotifier : public ComObjectRoot, public IBrolNotifySink {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolNotifySink>, ComInterface<IDispatch, IBrolNotifySink>>;
    ~clsDDNotifier() override;

    // The events, connected by the control.
    std::function<void(int32_t cookie, const std::string& location, const std::string& format,
                       const Variant& value)>
        DeviceDriverNotificationOfChange;
    std::function<void(int32_t cookie, const std::string& oldLocation,
                       const std::string& newLocation)>
        DeviceDriverSignalingMethodChanged;

    // Holds the driver as IBrolDataAccess and subscribes to its notifications
    // (releasing an earlier driver); a driver without that interface or
    // connection point fails the call with the error.
    void SetDeviceDriverPointer(IUnknown* drv);
    const ComPtr<IBrolDataAccess>& m_pQvlMSDD() const { return driver_; }
    void Disconnect();

    // IBrolNotifySink
    HRESULT InitConnection(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT NotifyCreated(int32_t, const Bstr&, const Bstr&, const Variant&) override {
        return S_OK;
    }
    HRESULT NotifyDeleted(int32_t, const Bstr&) override { return S_OK; }
    HRESULT NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                          const Variant& value) override;
    HRESULT NotifyMoved(int32_t, const Bstr&, const Bstr&) override { return S_OK; }
    HRESULT NotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                            const Bstr& newLocation) override;

  private:
    template <class Raise>
    void raise(Raise raiseEvent);

    ComPtr<IBrolDataAccess> driver_;
    ComPtr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};
