// IMSControl's method files on the driver object: LoadMethod and SaveMethod
// go through a temporary method and setpoint object, which reads or writes
// the compound file, and copy the method between it and the data instance's
// method object. The temporary object is this call's alone: the call holds
// one reference and releases exactly that one, so that anything else that
// took a reference (a notification sink, a debugger) keeps a live object.
// The method file is opened deny-write for reading, so a read-only file
// loads and nobody changes it while it is read.
#include "CTraceScope.h"
#include "SystemInfo.h"
#include "com/CMarrowick.h"
#include "com/instrumentOperationSteps.h"
#include "com/operationInstance.h"
#include "structuredStorage.h"

namespace {

inline constexpr STGM kOpenMethodToLoad = STGM_READ | STGM_SHARE_DENY_WRITE;
inline constexpr STGM kCreateStorage = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// A new method and setpoint object of this process with its persistence.
HRESULT temporaryMethodObject(ComPtr<IQvlMSSp>* method, ComPtr<IPersistStorage>* persist) {
    HRESULT hr = createInstance(CLSID_QvlMSSp, *method, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    return method->queryInterface(*persist);
}

} // namespace

HRESULT CMarrowick::LoadMethod(const Bstr& methodPath) {
    CTraceScope scope(2, "CMarrowick::LoadMethod");
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance || !m_pSp)
        return E_UNEXPECTED;
    ComPtr<IQvlMSSp> method;
    ComPtr<IPersistStorage> persist;
    HRESULT hr = temporaryMethodObject(&method, &persist);
    if (FAILED(hr))
        return hr;
    {
        ComPtr<IStorage> file;
        hr = StgOpenStorage(Bstr(nativePath(methodPath.str())), kOpenMethodToLoad, file.put());
        if (FAILED(hr)) {
            scope.TracePrint("StgOpenStorage hr=0x%x", static_cast<unsigned>(hr));
            return hr;
        }
        hr = persist->Load(file.get());
        // A method file brings the points it was saved with (often the
        // configuration's default, a transient of some 5,200 m/z): the
        // transients become as long as the method's mass range needs before
        // the method replaces the current one. Without a calibration the
        // saved points stay.
        ComPtr<IQvlMSSetpoints> setpoints;
        if (SUCCEEDED(hr) && SUCCEEDED(ComPtr<IUnknown>(method.get()).queryInterface(setpoints)))
            instance->UpdateNumberOfDataPointsOf(setpoints.get(), -1);
        if (SUCCEEDED(hr))
            hr = m_pSp->CopyMethod(method.get());
    }
    persist->HandsOffStorage();
    persist.reset();
    method.reset();
    if (FAILED(hr)) {
        scope.TracePrint("Load hr=0x%x", static_cast<unsigned>(hr));
        return hr;
    }

    instance->ClearFirstLoad();
    Variant fastPolarity;
    const bool fast = SUCCEEDED(readSetpoint("FastPolarityEnabled", 0, 0, &fastPolarity)) &&
                      isTrueSetpoint(fastPolarity);
    instance->SetAcquisitionFastPolarity(fast ? 1 : 0);
    hr = bringUpToDateAfterLoad(*instance, true);
    if (FAILED(hr))
        return hr;
    Fire_NotifyExchanged(kMethodExchangeCookie, Bstr(kOldMethodLocation), Bstr(kNewMethodLocation));
    return S_OK;
}

HRESULT CMarrowick::SaveMethod(const Bstr& methodPath) {
    CTraceScope scope(2, "CMarrowick::SaveMethod");
    if (!m_pSp)
        return E_UNEXPECTED;
    ComPtr<IQvlMSSp> method;
    ComPtr<IPersistStorage> persist;
    HRESULT hr = temporaryMethodObject(&method, &persist);
    if (FAILED(hr))
        return hr;
    {
        // The object starts on a scratch storage of its own, let go at once.
        ComPtr<IStorage> scratch;
        hr = StgCreateDocfile(Bstr(), kCreateStorage, 0, scratch.put());
        if (SUCCEEDED(hr))
            hr = persist->InitNew(scratch.get());
        if (FAILED(hr))
            return hr;
    }
    {
        ComPtr<IStorage> file;
        hr = StgCreateDocfile(Bstr(nativePath(methodPath.str())), kCreateStorage, 0, file.put());
        if (SUCCEEDED(hr))
            hr = method->CopyMethod(m_pSp.get());
        if (SUCCEEDED(hr))
            hr = persist->Save(file.get(), false);
        if (SUCCEEDED(hr))
            hr = persist->SaveCompleted(file.get());
        // Written now, so that a full disk is answered rather than only traced at the release.
        if (SUCCEEDED(hr))
            hr = file->Commit(STGC_DEFAULT);
    }
    persist->HandsOffStorage();
    scope.TracePrint("SaveMethod hr=0x%x", static_cast<unsigned>(hr));
    return FAILED(hr) ? hr : S_OK;
}
