// The process's class registry: class id and prog ids (versioned
// "Lib.Class.1", version-independent "Lib.Class" with its current version) to
// a class factory. Deliverables register their classes when they load; tests
// register doubles under the real class ids at run time: the newest
// registration of a class id (and of a prog id) wins until it is revoked,
// and the one before it is found again. Prog ids match without regard to ASCII
// case, as registry keys do. A class registered as a local server is created
// in this process too (there is no second process to start). One mutex guards
// the table; factories are called outside it.
//
// A class that nothing in the process has registered yet is looked up in the
// registration files beside the object model's own library ("<library>.classes",
// written by the build when it links a library that serves classes, see
// registerClasses): the library that serves it is loaded from that folder on
// the first lookup, and its registrations run as it loads. Registrations made
// while a library loads rank below those already made, so that a test's double
// keeps precedence over the real class of a library loaded after it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comObject.h"
#include "comPtr.h"
#include "unknown.h"

using CLSCTX = uint32_t;
inline constexpr CLSCTX CLSCTX_INPROC_SERVER = 0x1;
inline constexpr CLSCTX CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr CLSCTX CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

enum class ClassServer { InProcess, LocalServer };

struct ClassInfo {
    CLSID clsid;
    std::string progId;                   // versioned, e.g. "Marrowick.Marrowick.1"; may be empty
    std::string versionIndependentProgId; // e.g. "Marrowick.Marrowick"; may be empty
    std::string description;              // e.g. "Marrowick Class"
    std::string threadingModel;           // e.g. "Free"
    ClassServer server = ClassServer::InProcess;
};

class ClassRegistry {
  public:
    using Cookie = uint64_t;

    static ClassRegistry& instance();

    // Registers a factory; answers the cookie that revokes it (never 0).
    Cookie registerClass(const ClassInfo& info, ComPtr<IClassFactory> factory);
    // Registers ClassFactory<T> (see below) for T.
    template <class T>
    Cookie registerClass(const ClassInfo& info);
    bool revoke(Cookie cookie);

    // The class's factory (CLASS_E_CLASSNOTAVAILABLE for an unknown class id).
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object) const;
    // Creates an object of the class (REGDB_E_CLASSNOTREG for an unknown class
    // id or one whose server the context excludes).
    HRESULT createInstance(REFCLSID clsid, IUnknown* outer, CLSCTX context, REFIID iid,
                           void** object) const;
    // Either prog id; CO_E_CLASSSTRING when unknown.
    HRESULT clsidFromProgId(std::string_view progId, CLSID* clsid) const;
    // The versioned prog id (REGDB_E_CLASSNOTREG when the class has none).
    HRESULT progIdFromClsid(REFCLSID clsid, std::string* progId) const;
    // The versioned prog id the version-independent one names ("CurVer").
    std::optional<std::string> currentVersion(std::string_view versionIndependentProgId) const;
    std::optional<ClassInfo> info(REFCLSID clsid) const;
    // Every class registered now, newest first.
    std::vector<ClassInfo> registered() const;

    // A class a registration file lists: the library that serves it (the
    // file's name without ".classes") and the folder both lie in.
    struct ServedClass {
        ClassInfo info;
        std::string library;
        std::string folder;
    };
    // The classes of every registration file (each folder once, the object
    // model's own first).
    std::vector<ServedClass> servedClasses() const;
    // Another folder of registration files (a test's own, a host's plug-ins).
    void addRegistrationFolder(const std::string& folder);
    // The folder of the object model's library: where the build puts every
    // library and its registration file.
    static std::string libraryFolder();
    // What the last failed load of a class's library said, "" when none failed.
    std::string lastLoadError() const;

  private:
    bool loadServer(const std::function<bool(const ClassInfo&)>& wanted) const;
    struct Impl;
    ClassRegistry();
    ~ClassRegistry();
    Impl* impl_;
};

// Creates T for each CreateInstance; holds the server lock of T's module
// (T::comModule(), when T has one) for LockServer. Factories themselves are
// not live objects of the module.
template <class T>
class ClassFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return createComObject<T>(iid, object);
    }
    HRESULT LockServer(bool lock) override {
        if (ComModule* module = comDetail::moduleOf<T>())
            lock ? module->lock() : module->unlock();
        return S_OK;
    }
};

template <class T>
ClassRegistry::Cookie ClassRegistry::registerClass(const ClassInfo& info) {
    return registerClass(info, ComPtr<IClassFactory>(makeComObject<ClassFactory<T>>()));
}

// A registration for a scope (a test's double, a library's lifetime).
class ScopedClassRegistration {
  public:
    ScopedClassRegistration(const ClassInfo& info, ComPtr<IClassFactory> factory)
        : cookie_(ClassRegistry::instance().registerClass(info, std::move(factory))) {}
    ~ScopedClassRegistration() { ClassRegistry::instance().revoke(cookie_); }
    ScopedClassRegistration(const ScopedClassRegistration&) = delete;
    ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

  private:
    ClassRegistry::Cookie cookie_;
};

template <class T>
ScopedClassRegistration scopedRegistration(const ClassInfo& info) {
    return ScopedClassRegistration(info, ComPtr<IClassFactory>(makeComObject<ClassFactory<T>>()));
}

// The object model's creation calls, on the process's registry.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, CLSCTX context, REFIID iid,
                         void** object);
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId);

template <class I>
HRESULT createInstance(REFCLSID clsid, ComPtr<I>& out, CLSCTX context = CLSCTX_ALL) {
    out.reset();
    void* raw = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, context, I::iid, &raw);
    if (SUCCEEDED(hr))
        out.attach(static_cast<I*>(raw));
    return hr;
}

template <class I>
HRESULT createInstance(std::string_view progId, ComPtr<I>& out, CLSCTX context = CLSCTX_ALL) {
    out.reset();
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(progId, &clsid);
    return FAILED(hr) ? hr : createInstance(clsid, out, context);
}
