// The class registry (see classRegistry.h): registrations in the order made,
// the newest first in every lookup.
#include "classRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "asciiText.h"

struct ClassRegistry::Impl {
    struct Registration {
        Cookie cookie;
        ClassInfo info;
        ComPtr<IClassFactory> factory;
    };
    mutable std::mutex mutex;
    std::vector<Registration> registrations; // oldest first
    Cookie nextCookie = 1;

    const Registration* byClsid(REFCLSID clsid) const {
        for (auto r = registrations.rbegin(); r != registrations.rend(); ++r)
            if (r->info.clsid == clsid)
                return &*r;
        return nullptr;
    }
};

ClassRegistry& ClassRegistry::instance() {
    static ClassRegistry registry;
    return registry;
}

ClassRegistry::ClassRegistry() : impl_(new Impl) {}
ClassRegistry::~ClassRegistry() {
    delete impl_;
}

ClassRegistry::Cookie ClassRegistry::registerClass(const ClassInfo& info,
                                                   ComPtr<IClassFactory> factory) {
    std::lock_guard lock(impl_->mutex);
    const Cookie cookie = impl_->nextCookie++;
    impl_->registrations.push_back({cookie, info, std::move(factory)});
    return cookie;
}

bool ClassRegistry::revoke(Cookie cookie) {
    ComPtr<IClassFactory> released; // let go outside the lock
    std::lock_guard lock(impl_->mutex);
    auto& all = impl_->registrations;
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.cookie == cookie; });
    if (found == all.end())
        return false;
    released = std::move(found->factory);
    all.erase(found);
    return true;
}

HRESULT ClassRegistry::getClassObject(REFCLSID clsid, REFIID iid, void** object) const {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    {
        std::lock_guard lock(impl_->mutex);
        const Impl::Registration* r = impl_->byClsid(clsid);
        if (!r)
            return CLASS_E_CLASSNOTAVAILABLE;
        factory = r->factory;
    }
    return factory->QueryInterface(iid, object);
}

HRESULT ClassRegistry::createInstance(REFCLSID clsid, IUnknown* outer, CLSCTX context, REFIID iid,
                                      void** object) const {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if ((context & CLSCTX_ALL) == 0)
        return E_INVALIDARG;
    ComPtr<IClassFactory> factory;
    {
        std::lock_guard lock(impl_->mutex);
        const Impl::Registration* r = impl_->byClsid(clsid);
        if (!r)
            return REGDB_E_CLASSNOTREG;
        const CLSCTX served =
            r->info.server == ClassServer::InProcess ? CLSCTX_INPROC_SERVER : CLSCTX_LOCAL_SERVER;
        if ((context & served) == 0)
            return REGDB_E_CLASSNOTREG;
        factory = r->factory;
    }
    return factory->CreateInstance(outer, iid, object);
}

HRESULT ClassRegistry::clsidFromProgId(std::string_view progId, CLSID* clsid) const {
    if (!clsid)
        return E_POINTER;
    std::lock_guard lock(impl_->mutex);
    const auto& all = impl_->registrations;
    for (auto r = all.rbegin(); r != all.rend(); ++r) {
        if ((!r->info.progId.empty() && equalsIgnoringAsciiCase(r->info.progId, progId)) ||
            (!r->info.versionIndependentProgId.empty() &&
             equalsIgnoringAsciiCase(r->info.versionIndependentProgId, progId))) {
            *clsid = r->info.clsid;
            return S_OK;
        }
    }
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}

HRESULT ClassRegistry::progIdFromClsid(REFCLSID clsid, std::string* progId) const {
    if (!progId)
        return E_POINTER;
    std::lock_guard lock(impl_->mutex);
    const Impl::Registration* r = impl_->byClsid(clsid);
    if (!r || r->info.progId.empty())
        return REGDB_E_CLASSNOTREG;
    *progId = r->info.progId;
    return S_OK;
}

std::optional<std::string>
ClassRegistry::currentVersion(std::string_view versionIndependentProgId) const {
    std::lock_guard lock(impl_->mutex);
    const auto& all = impl_->registrations;
    for (auto r = all.rbegin(); r != all.rend(); ++r)
        if (!r->info.versionIndependentProgId.empty() &&
            equalsIgnoringAsciiCase(r->info.versionIndependentProgId, versionIndependentProgId))
            return r->info.progId;
    return std::nullopt;
}

std::optional<ClassInfo> ClassRegistry::info(REFCLSID clsid) const {
    std::lock_guard lock(impl_->mutex);
    const Impl::Registration* r = impl_->byClsid(clsid);
    return r ? std::optional<ClassInfo>(r->info) : std::nullopt;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, CLSCTX context, REFIID iid,
                         void** object) {
    return ClassRegistry::instance().createInstance(clsid, outer, context, iid, object);
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
    return ClassRegistry::instance().clsidFromProgId(progId, clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId) {
    return ClassRegistry::instance().progIdFromClsid(clsid, progId);
}
