// The task allocator: memory that one component allocates and hands over
// and another frees (out arrays of interface calls). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdlib>

inline void* CoTaskMemAlloc(size_t bytes) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}
inline void CoTaskMemFree(void* memory) {
    std::free(memory);
}
