// The binding of libHollisar (see hollisarBinding.h).
#include "hollisarBinding.h"

#include <dlfcn.h>

#include <cstdlib>

std::string hollisarLibraryName() {
    const char* name = std::getenv(kHollisarLibraryVariable);
    return name && *name ? name : kHollisarDefaultLibrary;
}

HollisarBinding& hollisarBinding() {
    static HollisarBinding binding(hollisarLibraryName());
    return binding;
}

MeasureTOFDetectorGainFunction HollisarBinding::measure(std::string* error) {
    std::lock_guard lock(mutex_);
    if (bound_)
        return bound_;
    void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        if (error)
            *error = why ? why : library_ + ": cannot be loaded";
        return nullptr;
    }
    auto* f =
        reinterpret_cast<MeasureTOFDetectorGainFunction>(dlsym(handle, "MeasureTOFDetectorGain"));
    if (!f) {
        dlclose(handle);
        if (error)
            *error = library_ + " lacks MeasureTOFDetectorGain";
        return nullptr;
    }
    bound_ = f;
    return bound_;
}
