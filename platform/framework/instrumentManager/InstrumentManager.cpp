// The instrument manager and the acquisition engine (see InstrumentManager.h).
#include "InstrumentManager.h"

#include <map>
#include <mutex>

#include "BrolSignalBuffer.h"
#include "classRegistry.h"

namespace {

class CAcquisitionEngine : public ComObjectRoot, public IQvlDaskAcqEngine {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlDaskAcqEngine>, ComInterface<IDispatch, IQvlDaskAcqEngine>>;

    HRESULT GetSignalBufferService(Variant* service) override {
        if (!service)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!signalBuffer_) {
            ComPtr<IUnknown> created;
            const HRESULT hr = createInstance(CLSID_BrolSignalBuffer, created);
            if (FAILED(hr))
                return hr;
            signalBuffer_ = created;
        }
        *service = Variant(signalBuffer_);
        return S_OK;
    }

    HRESULT GetDevice(const Bstr& deviceId, Variant* device) override {
        if (!device)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(deviceId.str());
        *device = found == devices_.end() ? Variant() : Variant(found->second);
        return S_OK;
    }

    HRESULT RegisterDevice(const Bstr& deviceId, IUnknown* device) override {
        if (!device)
            return E_POINTER;
        if (deviceId.str().empty())
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        devices_[deviceId.str()] = ComPtr<IUnknown>(device);
        return S_OK;
    }

    HRESULT RevokeDevice(const Bstr& deviceId) override {
        ComPtr<IUnknown> released; // let go outside the lock
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(deviceId.str());
        if (found == devices_.end())
            return S_FALSE;
        released = std::move(found->second);
        devices_.erase(found);
        return S_OK;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, ComPtr<IUnknown>> devices_; // guarded by mutex_
    ComPtr<IUnknown> signalBuffer_;                   // guarded by mutex_
};

} // namespace

ComPtr<IQvlDaskAcqEngine> acquisitionEngine() {
    // Lives as long as the process: devices registered by one caller are
    // found by every other.
    static const ComPtr<IQvlDaskAcqEngine> engine = makeComObject<CAcquisitionEngine>();
    return engine;
}

HRESULT CInstrumentManager::GetEngineCount(int32_t* count) {
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CInstrumentManager::GetEngine(const Bstr& name, IUnknown** engine) {
    if (!engine)
        return E_POINTER;
    *engine = nullptr;
    if (name.str() != kAcquisitionEngineName)
        return E_INVALIDARG;
    ComPtr<IQvlDaskAcqEngine> found = acquisitionEngine();
    *engine = found.detach();
    return S_OK;
}

DeviceRegistration::DeviceRegistration(const std::string& deviceId, IUnknown* device)
    : deviceId_(deviceId) {
    acquisitionEngine()->RegisterDevice(Bstr(deviceId), device);
}

DeviceRegistration::~DeviceRegistration() {
    acquisitionEngine()->RevokeDevice(Bstr(deviceId_));
}
