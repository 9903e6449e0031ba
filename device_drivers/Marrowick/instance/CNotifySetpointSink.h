// CNotifySetpointSink: the data instance's sink on the method object's
// IBrolNotifySink connection point. It forwards each of the six members to
// the handler of the first driver object of the process (FindClient(0),
// looked up on every call) with the same arguments and answers the
// handler's result; with no driver object, or once the data instance has
// detached it at teardown, it answers S_OK and does nothing. The instance
// pointer is atomic: the method object may notify from any thread.
#pragma once

#include <atomic>

#include "BrolNotify.h"
#include "comObject.h"
#include "instance/IDriverObject.h"

class IDriverDataInstance;

class CNotifySetpointSink : public ComObjectRoot, public IBrolNotifySink {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolNotifySink>, ComInterface<IDispatch, IBrolNotifySink>>;

    explicit CNotifySetpointSink(IDriverDataInstance* instance) : instance_(instance) {}
    void Detach() { instance_.store(nullptr); }

    HRESULT InitConnection(int32_t a, int32_t b, int32_t c) override;
    HRESULT NotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format,
                          const Variant& value) override;
    HRESULT NotifyDeleted(int32_t cookie, const Bstr& location) override;
    HRESULT NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                          const Variant& value) override;
    HRESULT NotifyMoved(int32_t cookie, const Bstr& oldLocation, const Bstr& newLocation) override;
    HRESULT NotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                            const Bstr& newLocation) override;

  private:
    ClientRef firstDriver() const;

    std::atomic<IDriverDataInstance*> instance_;
};
