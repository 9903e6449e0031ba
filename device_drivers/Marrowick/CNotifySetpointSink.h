// CNotifySetpointSink: the data instance's sink on the method object's
// IBrolNotifySink connection point. It forwards each change notification
// to the first driver object (MyNotifyIntercept, MyNotifyExchanged) and
// does nothing once the data instance has detached it at teardown. The
// instance pointer is atomic: the method object may notify from any thread.
#pragma once

#include <atomic>

#include "BrolNotify.h"
#include "comObject.h"

class CDataInstance;

class CNotifySetpointSink : public ComObjectRoot, public IBrolNotifySink {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolNotifySink>, ComInterface<IDispatch, IBrolNotifySink>>;

    explicit CNotifySetpointSink(CDataInstance* instance) : instance_(instance) {}
    void Detach() { instance_.store(nullptr); }

    HRESULT NotifyChanged(const Bstr& location, const Bstr& type, const Variant& value) override;
    HRESULT NotifyExchanged() override;

  private:
    std::atomic<CDataInstance*> instance_;
};
