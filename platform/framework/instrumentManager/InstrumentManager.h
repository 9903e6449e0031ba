// The framework's instrument manager and its acquisition engine "AcqEng":
// the place where a host makes its device drivers known and where the
// editor and the tuning side find them again. A host registers its driver
// under its device module id ("442_1" for the Q-TOF driver, "427_1" for the
// TOF-only one) and revokes it when it lets the driver go; the engine answers
// the device, or VT_EMPTY when none is registered, and the signal buffer
// service, created through the class registry at the first request (so a
// test's recording service registered under the same class id wins) and kept
// for the process. One engine serves the process; one mutex guards its table.
#pragma once

#include <string>

#include "bstr.h"
#include "comObject.h"
#include "comPtr.h"
#include "comVariant.h"
#include "safeArray.h"
#include "unknown.h"

inline constexpr const char* kAcquisitionEngineName = "AcqEng";
inline constexpr const char* kQTofDeviceId = "442_1";
inline constexpr const char* kTofDeviceId = "427_1";

// The engine. The framework's order of its members puts the signal buffer
// service twelfth and the device lookup thirteenth; callers here bind by name.
struct IQvlDaskAcqEngine : IDispatch {
    static constexpr IID iid = makeGuid("{223F9E5F-9C3F-4588-8142-F4BF3A1EE632}");
    // The signal buffer service as VT_UNKNOWN (its failure to start is answered).
    virtual HRESULT GetSignalBufferService(Variant* service) = 0;
    // The device registered under the id as VT_UNKNOWN, or VT_EMPTY with S_OK.
    virtual HRESULT GetDevice(const Bstr& deviceId, Variant* device) = 0;
    // Hosts: register a device under its id (replacing one registered before),
    // and revoke it (S_FALSE when none was registered).
    virtual HRESULT RegisterDevice(const Bstr& deviceId, IUnknown* device) = 0;
    virtual HRESULT RevokeDevice(const Bstr& deviceId) = 0;
};

// The manager: its second member answers an engine by name.
struct IQvlInstrumentManager : IDispatch {
    static constexpr IID iid = makeGuid("{3DE7C529-0CA2-409E-89D4-B4CC40E98C4C}");
    // The number of engines this manager knows (one).
    virtual HRESULT GetEngineCount(int32_t* count) = 0;
    // The engine of the name ("AcqEng"); E_INVALIDARG for another name.
    virtual HRESULT GetEngine(const Bstr& name, IUnknown** engine) = 0;
};

inline constexpr CLSID CLSID_InstrumentManager = makeGuid("{010C6E40-B9D3-4121-BF1C-BA4E8D6273FA}");

class CInstrumentManager : public ComObjectRoot, public IQvlInstrumentManager {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlInstrumentManager>,
                                     ComInterface<IDispatch, IQvlInstrumentManager>>;
    HRESULT GetEngineCount(int32_t* count) override;
    HRESULT GetEngine(const Bstr& name, IUnknown** engine) override;
};

// The process's engine (for hosts written against this layer).
ComPtr<IQvlDaskAcqEngine> acquisitionEngine();

// Registers a device for its lifetime and revokes it at the end (hosts, tests).
class DeviceRegistration {
  public:
    DeviceRegistration(const std::string& deviceId, IUnknown* device);
    ~DeviceRegistration();
    DeviceRegistration(const DeviceRegistration&) = delete;
    DeviceRegistration& operator=(const DeviceRegistration&) = delete;

  private:
    std::string deviceId_;
};
