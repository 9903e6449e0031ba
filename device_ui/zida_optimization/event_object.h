// event_object: the ramp's driver-event sink. Connect subscribes it, on the
// server's thread, to the change notifications of the driver's data access
// (the cookie kept until Disconnect or destruction), so a notification raised
// on that thread is handled at once and one raised on another thread is
// posted to that thread's executor. A non-zero driver error state sets the
// shared abort flag through the sink's own AbortHelper; the running ramp
// then ends at its next abort test.
#pragma once

#include <cstdint>

#include "BrolNotify.h"
#include "TOFTuneLib.h"
#include "comObject.h"
#include "comPtr.h"
#include "connectionPoint.h"

inline constexpr const char* kDriverErrorStateLocation = "REG[ACTUAL].OBJ[1].NDR[ERRORSTATE]";

class event_object : public ComObjectRoot, public IBrolNotifySink {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolNotifySink>, ComInterface<IDispatch, IBrolNotifySink>>;
    event_object();
    ~event_object() override;

    // Connects DriverEvent to the driver object (as IBrolDataAccess); a
    // driver without it or its connection point fails with the error.
    void Connect(IUnknown* driver);
    void Disconnect();
    bool connected() const { return cookie_ != 0; }

    void DriverEvent_NotifyChanged(int32_t cookie, const std::string& location,
                                   const std::string& format, const Variant& value);

    // IBrolNotifySink
    HRESULT InitConnection(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT NotifyCreated(int32_t, const Bstr&, const Bstr&, const Variant&) override {
        return S_OK;
    }
    HRESULT NotifyDeleted(int32_t, const Bstr&) override { return S_OK; }
    HRESULT NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                          const Variant& value) override;
    HRESULT NotifyMoved(int32_t, const Bstr&, const Bstr&) override { return S_OK; }
    HRESULT NotifyExchanged(int32_t, const Bstr&, const Bstr&) override { return S_OK; }

  private:
    ComPtr<_AbortHelper> aborter_;
    ComPtr<IConnectionPoint> DriverEvent;
    uint32_t cookie_ = 0;
};
