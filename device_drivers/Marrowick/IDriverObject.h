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
    virtual HRESULT Fire_SpectrumAsPairs(double tic, double minutes, int32_t experiment,
                                         const Variant& masses, const Variant& abundances,
                                         const Variant& metadata) = 0;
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
