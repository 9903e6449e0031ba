// The base interfaces of the object model. Every interface derives from
// IUnknown and declares its id as `static constexpr IID iid`; AddRef and
// Release answer the new reference count; QueryInterface answers S_OK with a
// counted pointer or E_NOINTERFACE with a null one. Objects are made with
// ComObject<T> (comObject.h), held with ComPtr (comPtr.h). IDispatch has no
// members: there is no late binding, dispatch ids stay constants of their
// interfaces, and IDispatch only names an object's automation identity.
#pragma once

#include <cstdint>

#include "guid.h"
#include "hresult.h"

using ULONG = uint32_t;

struct IUnknown {
    static constexpr IID iid = makeGuid("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default; // objects go by Release, never by delete
};

struct IDispatch : IUnknown {
    static constexpr IID iid = makeGuid("{00020400-0000-0000-C000-000000000046}");
};

struct IClassFactory : IUnknown {
    static constexpr IID iid = makeGuid("{00000001-0000-0000-C000-000000000046}");
    // outer non-null asks for aggregation, which the model does not offer
    // (CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = makeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    // S_OK when the interface's members report errors through error objects, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

template <class I>
constexpr const IID& uuidOf() {
    return I::iid;
}
