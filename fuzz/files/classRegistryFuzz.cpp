// A registration file of the class registry (a library's "<library>.classes"
// beside it) as the registry reads it when a lookup misses: any bytes as the
// file of a library that is not there, in a registration folder of this
// process's own, then the classes it lists looked up as a creation would.
// Whatever the file holds, every class listed is named by the file's
// library and folder and has a class id that reads back as its text, and a
// lookup of a class that only this file lists fails as a class whose library
// does not load fails (no class, no prog id, no instance).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "asciiText.h"
#include "classRegistry.h"
#include "guid.h"
#include "harness/scratchFolder.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

constexpr const char* kLibrary = "libFuzzServer.so";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = scratch::folder();
    scratch::writeFile(folder + "/" + kLibrary + ".classes",
                       std::string_view(reinterpret_cast<const char*>(data), size));

    ClassRegistry& registry = ClassRegistry::instance();
    registry.addRegistrationFolder(folder); // read again at the next lookup
    // Class and prog ids (in upper case) that the build's own files list or
    // this process registered: their lookups would load or find real classes.
    std::set<std::string> elsewhere;
    const auto known = [&](const ClassInfo& info) {
        for (const std::string& name :
             {guidToString(info.clsid), info.progId, info.versionIndependentProgId})
            elsewhere.insert(upperAscii(name));
    };
    for (const ClassInfo& info : registry.registered())
        known(info);
    std::vector<ClassInfo> listed;
    for (const ClassRegistry::ServedClass& served : registry.servedClasses()) {
        if (served.folder != folder) {
            known(served.info);
            continue;
        }
        check(served.library == kLibrary);
        GUID again{};
        check(guidFromString(guidToString(served.info.clsid), &again) &&
              again == served.info.clsid);
        check(served.info.progId.find_first_of("\t\n") == std::string::npos);
        check(served.info.description.find('\n') == std::string::npos);
        listed.push_back(served.info);
    }
    // A few lookups: the first one of a run tries (and fails) to load the library.
    size_t looked = 0;
    for (const ClassInfo& info : listed) {
        if (looked++ == 4)
            break;
        if (elsewhere.count(upperAscii(guidToString(info.clsid))))
            continue;
        check(!registry.info(info.clsid));
        std::string progId;
        check(registry.progIdFromClsid(info.clsid, &progId) == REGDB_E_CLASSNOTREG);
        void* object = nullptr;
        check(registry.createInstance(info.clsid, nullptr, CLSCTX_ALL, IUnknown::iid, &object) ==
                  REGDB_E_CLASSNOTREG &&
              object == nullptr);
        for (const std::string& name : {info.progId, info.versionIndependentProgId}) {
            if (name.empty() || elsewhere.count(upperAscii(name)))
                continue;
            CLSID clsid{};
            const HRESULT hr = registry.clsidFromProgId(name, &clsid);
            check(hr == CO_E_CLASSSTRING || SUCCEEDED(hr));
        }
    }
    return 0;
}
