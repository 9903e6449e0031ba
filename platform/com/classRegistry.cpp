// The class registry (see classRegistry.h): registrations in the order made,
// the newest first in every lookup.
#include "classRegistry.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "asciiText.h"

namespace {

constexpr std::string_view kRegistrationSuffix = ".classes";

// Registrations made while this thread loads a class's library.
thread_local int t_loadingServer = 0;

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// One registration file: "clsid, prog id, version-independent prog id,
// server, threading model, description" a line, tab-separated; "#" starts a
// comment. Lines that do not parse are passed over.
void readRegistrationFile(const std::filesystem::path& file,
                          std::vector<ClassRegistry::ServedClass>& out) {
    std::ifstream in(file);
    std::string library = file.filename().string();
    library.resize(library.size() - kRegistrationSuffix.size());
    const std::string folder = file.parent_path().string();
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> fields = splitTabs(line);
        ClassInfo info;
        if (fields.size() < 4 || !guidFromString(fields[0], &info.clsid))
            continue;
        info.progId = fields[1];
        info.versionIndependentProgId = fields[2];
        info.server = fields[3] == "local" ? ClassServer::LocalServer : ClassServer::InProcess;
        if (fields.size() > 4)
            info.threadingModel = fields[4];
        if (fields.size() > 5)
            info.description = fields[5];
        out.push_back({std::move(info), library, folder});
    }
}

void readRegistrationFolder(const std::string& folder,
                            std::vector<ClassRegistry::ServedClass>& out) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > kRegistrationSuffix.size() &&
            name.ends_with(kRegistrationSuffix) && entry.is_regular_file(error))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        readRegistrationFile(file, out);
}

bool matchesProgId(const ClassInfo& info, std::string_view progId) {
    return (!info.progId.empty() && equalsIgnoringAsciiCase(info.progId, progId)) ||
           (!info.versionIndependentProgId.empty() &&
            equalsIgnoringAsciiCase(info.versionIndependentProgId, progId));
}

} // namespace

struct ClassRegistry::Impl {
    struct Registration {
        Cookie cookie;
        ClassInfo info;
        ComPtr<IClassFactory> factory;
    };
    mutable std::mutex mutex;
    std::vector<Registration> registrations; // oldest first
    Cookie nextCookie = 1;
    // Every class id registered in this process so far, revoked or not: a
    // class the process serves itself (or unregistered) is never loaded
    // from a registration file.
    std::set<std::string> known;

    // The registration files' classes, read on the first lookup that misses
    // (and again after a folder is added), and the libraries tried so far.
    mutable std::mutex serversMutex;
    std::vector<std::string> folders;
    mutable bool serversRead = false;
    mutable std::vector<ServedClass> served;
    mutable std::set<std::string> triedLibraries;
    mutable std::string lastLoadError;

    void readServers() const {
        if (serversRead)
            return;
        served.clear();
        for (const std::string& folder : folders)
            readRegistrationFolder(folder, served);
        serversRead = true;
    }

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

ClassRegistry::ClassRegistry() : impl_(new Impl) {
    const std::string own = libraryFolder();
    if (!own.empty())
        impl_->folders.push_back(own);
}

std::string ClassRegistry::libraryFolder() {
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&ClassRegistry::libraryFolder), &where) == 0 ||
        !where.dli_fname)
        return {};
    std::error_code error;
    const auto path = std::filesystem::canonical(where.dli_fname, error);
    return error ? std::string() : path.parent_path().string();
}

void ClassRegistry::addRegistrationFolder(const std::string& folder) {
    std::lock_guard lock(impl_->serversMutex);
    if (std::find(impl_->folders.begin(), impl_->folders.end(), folder) == impl_->folders.end())
        impl_->folders.push_back(folder);
    impl_->serversRead = false;
}

std::vector<ClassRegistry::ServedClass> ClassRegistry::servedClasses() const {
    std::lock_guard lock(impl_->serversMutex);
    impl_->readServers();
    return impl_->served;
}

std::string ClassRegistry::lastLoadError() const {
    std::lock_guard lock(impl_->serversMutex);
    return impl_->lastLoadError;
}

// Loads the library of the first listed class that is wanted, that this
// process has never registered and whose library was not tried yet; true
// when one loaded (its registrations ran).
// No lock is held while the library loads: its registrations take the
// table's, and a library may create classes of another as it loads.
bool ClassRegistry::loadServer(const std::function<bool(const ClassInfo&)>& wanted) const {
    std::set<std::string> known;
    {
        std::lock_guard lock(impl_->mutex);
        known = impl_->known;
    }
    std::string path, name;
    {
        std::lock_guard lock(impl_->serversMutex);
        impl_->readServers();
        for (const ServedClass& served : impl_->served) {
            if (!wanted(served.info) || known.count(guidToString(served.info.clsid)))
                continue;
            const std::string candidate = served.folder + "/" + served.library;
            if (!impl_->triedLibraries.insert(candidate).second)
                continue;
            path = candidate;
            name = guidToString(served.info.clsid);
            if (!served.info.progId.empty())
                name += " (" + served.info.progId + ")";
            break;
        }
    }
    if (path.empty())
        return false;
    ++t_loadingServer;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    --t_loadingServer;
    if (handle)
        return true; // stays loaded for the process's life, as servers did
    const char* why = dlerror();
    const std::string message = "class " + name + ": its library " + path +
                                " does not load: " + (why ? why : "unknown error");
    std::fprintf(stderr, "%s\n", message.c_str());
    std::lock_guard lock(impl_->serversMutex);
    impl_->lastLoadError = message;
    return false;
}
ClassRegistry::~ClassRegistry() {
    delete impl_;
}

ClassRegistry::Cookie ClassRegistry::registerClass(const ClassInfo& info,
                                                   ComPtr<IClassFactory> factory) {
    std::lock_guard lock(impl_->mutex);
    const Cookie cookie = impl_->nextCookie++;
    impl_->known.insert(guidToString(info.clsid));
    auto& all = impl_->registrations;
    if (t_loadingServer > 0)
        all.insert(all.begin(), {cookie, info, std::move(factory)});
    else
        all.push_back({cookie, info, std::move(factory)});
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
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            if (const Impl::Registration* r = impl_->byClsid(clsid)) {
                factory = r->factory;
                break;
            }
        }
        if (!loadServer([&](const ClassInfo& info) { return info.clsid == clsid; }))
            return CLASS_E_CLASSNOTAVAILABLE;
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
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            if (const Impl::Registration* r = impl_->byClsid(clsid)) {
                const CLSCTX served = r->info.server == ClassServer::InProcess
                                          ? CLSCTX_INPROC_SERVER
                                          : CLSCTX_LOCAL_SERVER;
                if ((context & served) == 0)
                    return REGDB_E_CLASSNOTREG;
                factory = r->factory;
                break;
            }
        }
        if (!loadServer([&](const ClassInfo& info) { return info.clsid == clsid; }))
            return REGDB_E_CLASSNOTREG;
    }
    return factory->CreateInstance(outer, iid, object);
}

HRESULT ClassRegistry::clsidFromProgId(std::string_view progId, CLSID* clsid) const {
    if (!clsid)
        return E_POINTER;
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            const auto& all = impl_->registrations;
            for (auto r = all.rbegin(); r != all.rend(); ++r) {
                if (matchesProgId(r->info, progId)) {
                    *clsid = r->info.clsid;
                    return S_OK;
                }
            }
        }
        if (!loadServer([&](const ClassInfo& info) { return matchesProgId(info, progId); }))
            break;
    }
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}

HRESULT ClassRegistry::progIdFromClsid(REFCLSID clsid, std::string* progId) const {
    if (!progId)
        return E_POINTER;
    const std::optional<ClassInfo> found = info(clsid);
    if (!found || found->progId.empty())
        return REGDB_E_CLASSNOTREG;
    *progId = found->progId;
    return S_OK;
}

std::optional<std::string>
ClassRegistry::currentVersion(std::string_view versionIndependentProgId) const {
    const auto matches = [&](const ClassInfo& info) {
        return !info.versionIndependentProgId.empty() &&
               equalsIgnoringAsciiCase(info.versionIndependentProgId, versionIndependentProgId);
    };
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            const auto& all = impl_->registrations;
            for (auto r = all.rbegin(); r != all.rend(); ++r)
                if (matches(r->info))
                    return r->info.progId;
        }
        if (!loadServer(matches))
            return std::nullopt;
    }
}

std::optional<ClassInfo> ClassRegistry::info(REFCLSID clsid) const {
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            if (const Impl::Registration* r = impl_->byClsid(clsid))
                return r->info;
        }
        if (!loadServer([&](const ClassInfo& info) { return info.clsid == clsid; }))
            return std::nullopt;
    }
}

std::vector<ClassInfo> ClassRegistry::registered() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<ClassInfo> all;
    for (auto r = impl_->registrations.rbegin(); r != impl_->registrations.rend(); ++r)
        all.push_back(r->info);
    return all;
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
