// What a driver object offers the process's data instance. Every driver
// object registers with the data instance (CDataInstance::AddClient); the
// first one registered (FindClient(0)) carries the host notifications, the
// message reports, the spectrum events and the data-access reads of the
// error reports, and receives the method object's change notifications that
// the data instance's sink forwards. The driver's COM class implements it;
// tests put a recording one in its place. Called from the worker and from
// the framework's threads: implementations are thread-safe.
#pragma once

#include <cstdint>
#include <utility>

#include "Marrowick.h"
#include "bstr.h"
#include "comVariant.h"
#include "unknown.h"

class IDriverObject {
  public:
    // NotifyChanged(location, "VARIANT", value) on the host's IBrolNotifySink sinks.
    virtual HRESULT NotifyChanged(const Bstr& location, const Bstr& type, const Variant& value) = 0;
    // OnError / OnEvent on the host's IBrolNotifyDevice sinks; the last sink's HRESULT.
    virtual HRESULT Fire_OnError(IDispatch* report) = 0;
    virtual HRESULT Fire_OnEvent(IDispatch* report) = 0;
    // SpectrumAsPairs on every IMSSpectraEvents sink; S_OK when none is connected.
    // The arrays are taken over: a sink on another thread gets them without a copy.
    virtual HRESULT Fire_SpectrumAsPairs(double tic, double minutes, int32_t experiment,
                                         Variant masses, Variant abundances, Variant metadata) = 0;
    // Whether any IMSSpectraEvents sink is connected (the spectrum arrays
    // are built only for one).
    virtual bool HasSpectraSinks() const { return true; }
    // The driver's own data access (IBrolDataAccess::Get), element -1 for a single value.
    virtual HRESULT DataAccessGet(const Bstr& location, int32_t element, Variant* value) = 0;
    // The method object's change notifications, forwarded by CNotifySetpointSink
    // with the method object's arguments; each answers the result of its re-raise.
    // An object that does not follow the method's changes keeps these.
    virtual HRESULT MyInitConnection(int32_t, int32_t, int32_t) { return S_OK; }
    virtual HRESULT MyNotifyCreated(int32_t, const Bstr&, const Bstr&, const Variant&) {
        return S_OK;
    }
    virtual HRESULT MyNotifyDeleted(int32_t, const Bstr&) { return S_OK; }
    virtual HRESULT MyNotifyChanged(int32_t, const Bstr&, const Bstr&, const Variant&) {
        return S_OK;
    }
    virtual HRESULT MyNotifyMoved(int32_t, const Bstr&, const Bstr&) { return S_OK; }
    virtual HRESULT MyNotifyExchanged(int32_t, const Bstr&, const Bstr&) { return S_OK; }

  protected:
    ~IDriverObject() = default;
};

// Who counts the calls made through a ClientRef (the data instance).
class IClientCallCounter {
  public:
    virtual void ClientCallEnded(IDriverObject* driver) const = 0;

  protected:
    ~IClientCallCounter() = default;
};

// A driver object found among the data instance's clients, for the calls of
// one notification. While a ClientRef is alive its call is counted: the data
// instance removes a client only after every other thread's calls on it have
// ended, so a worker never calls into an object its last release is taking
// down. A ClientRef made from a bare pointer (test doubles) counts nothing.
class ClientRef {
  public:
    ClientRef() = default;
    ClientRef(IDriverObject* driver) : driver_(driver) {} // NOLINT: a double's bare client
    ClientRef(IDriverObject* driver, const IClientCallCounter* counter)
        : driver_(driver), counter_(driver ? counter : nullptr) {}
    ClientRef(ClientRef&& other) noexcept
        : driver_(std::exchange(other.driver_, nullptr)),
          counter_(std::exchange(other.counter_, nullptr)) {}
    ClientRef& operator=(ClientRef&& other) noexcept {
        if (this != &other) {
            end();
            driver_ = std::exchange(other.driver_, nullptr);
            counter_ = std::exchange(other.counter_, nullptr);
        }
        return *this;
    }
    ClientRef(const ClientRef&) = delete;
    ClientRef& operator=(const ClientRef&) = delete;
    ~ClientRef() { end(); }

    IDriverObject* get() const { return driver_; }
    IDriverObject* operator->() const { return driver_; }
    explicit operator bool() const { return driver_ != nullptr; }
    friend bool operator==(const ClientRef& ref, const IDriverObject* driver) {
        return ref.driver_ == driver;
    }

  private:
    void end() {
        if (counter_)
            counter_->ClientCallEnded(driver_);
        counter_ = nullptr;
    }
    IDriverObject* driver_ = nullptr;
    const IClientCallCounter* counter_ = nullptr;
};
