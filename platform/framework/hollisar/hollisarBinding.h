// The tuning side's binding of libHollisar: dlopen of the library and dlsym of
// MeasureTOFDetectorGain at the first call that needs it, so that a missing
// library fails that call and nothing before it. The process's binding names
// the library by HOLLISAR_LIBRARY (default "libHollisar.so", found on the
// library path); once bound it stays bound for the process. A mutex guards
// the binding.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

inline constexpr const char* kHollisarLibraryVariable = "HOLLISAR_LIBRARY";
inline constexpr const char* kHollisarDefaultLibrary = "libHollisar.so";

using MeasureTOFDetectorGainFunction = double (*)(int32_t flightTimeNs, int32_t scans);

class HollisarBinding {
  public:
    explicit HollisarBinding(std::string library) : library_(std::move(library)) {}
    // The library stays loaded for the process.
    ~HollisarBinding() = default;
    HollisarBinding(const HollisarBinding&) = delete;
    HollisarBinding& operator=(const HollisarBinding&) = delete;

    // MeasureTOFDetectorGain; null while the library cannot be loaded or
    // lacks it, with the loader's reason in *error (tried again at the next
    // call).
    MeasureTOFDetectorGainFunction measure(std::string* error = nullptr);

  private:
    std::mutex mutex_;
    std::string library_;
    MeasureTOFDetectorGainFunction bound_ = nullptr;
};

// HOLLISAR_LIBRARY when set and not empty, else the default.
std::string hollisarLibraryName();

// The process's binding, made over hollisarLibraryName() at its first use.
HollisarBinding& hollisarBinding();
