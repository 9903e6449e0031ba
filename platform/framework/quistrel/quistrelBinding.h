// The tuning side's binding of libQuistrel: dlopen of the library and dlsym
// of its four functions at the first call that needs them, so that a missing
// library fails that call and nothing before it. The process's binding names
// the library by QUISTREL_LIBRARY (default "libQuistrel.so", found on the
// library path); once bound it stays bound for the process. A mutex guards
// each binding.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

inline constexpr const char* kQuistrelLibraryVariable = "QUISTREL_LIBRARY";
inline constexpr const char* kQuistrelDefaultLibrary = "libQuistrel.so";

struct QuistrelFunctions {
    int32_t (*OpenInstrumentConnection)();
    double (*GetSetpointValue)(int32_t index);
    double (*SetSetpointValue)(int32_t index, float value);
    int32_t (*CloseInstrumentConnection)();
    // The direct abundance search (Quistrel.h); null in a library without it.
    float (*BinarySearchForTargetAb)(int32_t index, float minAb, float maxAb, float speedUp,
                                     float resolution, float low, float high,
                                     int32_t lowerToReduce, float startNs, float endNs);
};

class QuistrelBinding {
  public:
    explicit QuistrelBinding(std::string library) : library_(std::move(library)) {}
    // The library stays loaded: its connection lives until the process ends.
    ~QuistrelBinding() = default;
    QuistrelBinding(const QuistrelBinding&) = delete;
    QuistrelBinding& operator=(const QuistrelBinding&) = delete;

    // The four functions; null while the library cannot be loaded or lacks
    // one of them, with the loader's reason in *error (tried again at the
    // next call).
    const QuistrelFunctions* functions(std::string* error = nullptr);

  private:
    std::mutex mutex_;
    std::string library_;
    std::optional<QuistrelFunctions> bound_;
};

// QUISTREL_LIBRARY when set and not empty, else the default.
std::string quistrelLibraryName();

// The process's binding, made over quistrelLibraryName() at its first use.
QuistrelBinding& quistrelBinding();
