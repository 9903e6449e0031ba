// The binding of libQuistrel (see quistrelBinding.h).
#include "quistrelBinding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <type_traits>

std::string quistrelLibraryName() {
    const char* name = std::getenv(kQuistrelLibraryVariable);
    return name && *name ? name : kQuistrelDefaultLibrary;
}

QuistrelBinding& quistrelBinding() {
    static QuistrelBinding binding(quistrelLibraryName());
    return binding;
}

const QuistrelFunctions* QuistrelBinding::functions(std::string* error) {
    std::lock_guard lock(mutex_);
    if (bound_)
        return &*bound_;
    const auto fail = [&](std::string why) -> const QuistrelFunctions* {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(why ? why : library_ + ": cannot be loaded");
    }
    QuistrelFunctions f{};
    const auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        return slot != nullptr;
    };
    for (const bool found : {bind(f.OpenInstrumentConnection, "OpenInstrumentConnection"),
                             bind(f.GetSetpointValue, "GetSetpointValue"),
                             bind(f.SetSetpointValue, "SetSetpointValue"),
                             bind(f.CloseInstrumentConnection, "CloseInstrumentConnection")}) {
        if (!found) {
            dlclose(handle);
            return fail(library_ + " lacks one of OpenInstrumentConnection, GetSetpointValue, "
                                   "SetSetpointValue and CloseInstrumentConnection");
        }
    }
    bind(f.BinarySearchForTargetAb, "BinarySearchForTargetAb"); // optional
    bound_ = f;
    return &*bound_;
}
