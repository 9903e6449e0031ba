// What the driver class's tests share: a host sink that records every
// notification it is raised (with the thread it ran on) and answers a set
// HRESULT, the advise of a sink on one of an object's connection points,
// and the creation of driver objects through the class registry.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrolNotify.h"
#include "classRegistry.h"
#include "com/CMarrowick.h"
#include "comObject.h"
#include "connectionPoint.h"

class HostSink : public ComObjectRoot, public IBrolNotifySink {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolNotifySink>, ComInterface<IDispatch, IBrolNotifySink>>;
    struct Entry {
        std::string what; // "Changed ParameterValueFromIndex(1,0,0)"
        Variant value;
        std::thread::id thread;
    };

    HRESULT answer = S_OK;
    std::function<void()> during; // runs inside each notification

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<std::string> whats() const {
        std::vector<std::string> out;
        for (const Entry& e : entries())
            out.push_back(e.what);
        return out;
    }

    HRESULT InitConnection(int32_t a, int32_t b, int32_t c) override {
        return note("Init " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c),
                    Variant());
    }
    HRESULT NotifyCreated(int32_t, const Bstr& location, const Bstr&,
                          const Variant& value) override {
        return note("Created " + location.str(), value);
    }
    HRESULT NotifyDeleted(int32_t, const Bstr& location) override {
        return note("Deleted " + location.str(), Variant());
    }
    HRESULT NotifyChanged(int32_t, const Bstr& location, const Bstr&,
                          const Variant& value) override {
        return note("Changed " + location.str(), value);
    }
    HRESULT NotifyMoved(int32_t, const Bstr& from, const Bstr& to) override {
        return note("Moved " + from.str() + ">" + to.str(), Variant());
    }
    HRESULT NotifyExchanged(int32_t, const Bstr& from, const Bstr& to) override {
        return note("Exchanged " + from.str() + ">" + to.str(), Variant());
    }

  private:
    HRESULT note(std::string what, const Variant& value) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back({std::move(what), value, std::this_thread::get_id()});
        }
        if (during)
            during();
        return answer;
    }
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// A sink that answers only IBrolNotifyDevice.
class DeviceOnlySink : public ComObjectRoot, public IBrolNotifyDevice {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolNotifyDevice>>;
    HRESULT OnError(IDispatch*) override { return S_OK; }
    HRESULT OnEvent(IDispatch*) override { return S_OK; }
};

inline ComPtr<IConnectionPoint> connectionPoint(IUnknown* object, REFIID iid) {
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IUnknown>(object).queryInterface(container);
    ComPtr<IConnectionPoint> point;
    if (container)
        container->FindConnectionPoint(iid, point.put());
    return point;
}

inline HRESULT createDriver(ComPtr<IUnknown>& driver) {
    return createInstance(CLSID_Marrowick, driver, CLSCTX_INPROC_SERVER);
}

template <class I>
ComPtr<I> as(const ComPtr<IUnknown>& object) {
    ComPtr<I> itf;
    object.queryInterface(itf);
    return itf;
}
