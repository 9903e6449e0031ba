// The driver class's module and life cycle: the class registration (made
// when the library loads, and by DllRegisterServer), the C exports, the
// class factory, and the attachment of each driver object to the process's
// data instance. The module mutex serialises every creation and release of
// a driver object: it guards the module-wide data-instance pointer and,
// through AddClient and DeleteClient, the client list. It is taken before
// the data instance's own lock and never by the data instance.
#include "com/CMarrowick.h"

#include <mutex>
#include <utility>

#include "CTraceScope.h"
#include "instance/CDataInstance.h"

namespace {

std::mutex g_moduleMutex;
IDriverDataInstance* g_pDriverDataInstance = nullptr; // guarded by g_moduleMutex
DataInstanceSource g_source;                          // guarded by g_moduleMutex

DataInstanceSource realSource() {
    return DataInstanceSource{[]() -> IDriverDataInstance* { return &CDataInstance::Shared(); },
                              [](IDriverDataInstance*) { CDataInstance::DeleteShared(); }};
}

// Creates a driver object and runs its second construction step; a refused
// object is released again and its failure answered.
class CMarrowickFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION; // the driver is never part of an outer object
        ComPtr<CMarrowick> driver;
        try {
            driver = makeComObject<CMarrowick>();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = driver->FinalConstruct();
        if (FAILED(hr))
            return hr;
        return driver->rootQueryInterface(iid, object);
    }
    HRESULT LockServer(bool lock) override {
        lock ? CMarrowick::comModule().lock() : CMarrowick::comModule().unlock();
        return S_OK;
    }
};

// The class's entry in the class registry: present from the library's load
// until DllUnregisterServer, and again after DllRegisterServer.
class Registration {
  public:
    Registration() { add(); }
    ~Registration() { remove(); }
    HRESULT add() {
        std::lock_guard lock(mutex_);
        if (cookie_ == 0)
            cookie_ = ClassRegistry::instance().registerClass(
                marrowickClassInfo(), ComPtr<IClassFactory>(makeComObject<CMarrowickFactory>()));
        return S_OK;
    }
    HRESULT remove() {
        std::lock_guard lock(mutex_);
        if (cookie_ != 0)
            ClassRegistry::instance().revoke(std::exchange(cookie_, 0));
        return S_OK;
    }

  private:
    std::mutex mutex_;
    ClassRegistry::Cookie cookie_ = 0;
};

Registration& registration() {
    static Registration entry;
    return entry;
}

// Made when the library loads.
const bool g_registered = (registration(), true);

} // namespace

const ClassInfo& marrowickClassInfo() {
    static const ClassInfo info{CLSID_Marrowick, kMarrowickProgId,
                                kMarrowickVersionIndependentProgId, "Marrowick Class", "Free"};
    return info;
}

void setDataInstanceSource(DataInstanceSource source) {
    std::lock_guard lock(g_moduleMutex);
    g_source = std::move(source);
}

IDriverDataInstance* driverDataInstance() {
    std::lock_guard lock(g_moduleMutex);
    return g_pDriverDataInstance;
}

ComModule& CMarrowick::comModule() {
    static ComModule module;
    return module;
}

CMarrowick::CMarrowick()
    : m_SpectraEvents(static_cast<IBrolDataAccess&>(*this), objectLock()),
      m_NotifySinks(static_cast<IBrolDataAccess&>(*this), objectLock()),
      m_DeviceSinks(static_cast<IBrolDataAccess&>(*this), objectLock()) {
    CTraceScope scope(9, "CMarrowick::CMarrowick");
}

HRESULT CMarrowick::FinalConstruct() {
    CTraceScope scope(9, "CMarrowick::FinalConstruct");
    std::lock_guard lock(g_moduleMutex);
    if (!g_pDriverDataInstance) {
        const DataInstanceSource source = g_source.create ? g_source : realSource();
        try {
            g_pDriverDataInstance = source.create();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    IDriverDataInstance* instance = g_pDriverDataInstance;
    const int32_t before = instance->ClientCount();
    const HRESULT hr = instance->AddClient(this);
    if (instance->ClientCount() == before) {
        // Refused (the tenth object): the others stay as they are.
        scope.TracePrint("AddClient hr=0x%x", static_cast<unsigned>(hr));
        if (before == 0) {
            (g_source.destroy ? g_source.destroy : realSource().destroy)(instance);
            g_pDriverDataInstance = nullptr;
        }
        return FAILED(hr) ? hr : E_ACCESSDENIED;
    }
    // A failed start-up leaves the object usable for what does not need the
    // failed part; the data instance has reported it.
    m_bRegistered = true;
    m_pDataInstance = instance;
    const MethodObjectInterfaces itf = instance->MethodInterfaces();
    m_pSp = itf.sp;
    m_pSetpoints = itf.setpoints;
    m_pGeneral = itf.general;
    m_pActuals = itf.actuals;
    m_pCalibrations = itf.calibrations;
    m_pDDE = itf.dde;
    m_pSignals = itf.signals;
    m_pTune = itf.tune;
    m_nOfflineMethodEditor = 0;
    return S_OK;
}

// The object leaves the data instance at its last release, before its
// destructors run: the worker may be notifying it until DeleteClient returns.
void CMarrowick::FinalRelease() {
    CTraceScope scope(9, "CMarrowick::FinalRelease");
    m_pSp.reset();
    m_pSetpoints.reset();
    m_pGeneral.reset();
    m_pActuals.reset();
    m_pCalibrations.reset();
    m_pDDE.reset();
    m_pSignals.reset();
    m_pTune.reset();
    if (!m_bRegistered)
        return;
    std::lock_guard lock(g_moduleMutex);
    IDriverDataInstance* instance = g_pDriverDataInstance;
    instance->DeleteClient(this);
    if (instance->ClientCount() == 0) {
        (g_source.destroy ? g_source.destroy : realSource().destroy)(instance);
        g_pDriverDataInstance = nullptr;
    }
    m_bRegistered = false;
}

CMarrowick::~CMarrowick() {
    if (m_bRegistered) // not taken down by a last release
        FinalRelease();
}

HRESULT CMarrowick::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IMSControl::iid ? S_OK : S_FALSE;
}

HRESULT CMarrowick::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return findConnectionPoint(iid, point, m_SpectraEvents, m_NotifySinks, m_DeviceSinks);
}

// ---- exports

HRESULT DllCanUnloadNow() {
    return CMarrowick::comModule().canUnloadNow();
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_Marrowick)
        return CLASS_E_CLASSNOTAVAILABLE;
    registration();
    return ClassRegistry::instance().getClassObject(clsid, iid, object);
}

HRESULT DllRegisterServer() {
    return registration().add();
}

HRESULT DllUnregisterServer() {
    return registration().remove();
}
