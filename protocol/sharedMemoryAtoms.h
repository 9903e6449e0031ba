// The data pool's atoms 104 to 107: request, grant, offset and release of a
// data container in the shared segment. Lengths and payload word positions.
#pragma once

#include <cstdint>

#include "atom.h"

inline constexpr uint32_t kRequestSharedMemoryWords = kAtomHeaderWords;        // 104, no payload
inline constexpr uint32_t kGrantSharedMemoryWords = kAtomHeaderWords + 2;      // 105
inline constexpr uint32_t kSharedDataContainerWords = kAtomHeaderWords + 1;    // 106
inline constexpr uint32_t kReleaseSharedContainerWords = kAtomHeaderWords + 1; // 107

// 105: payload word 0 the segment's System V key, word 1 its size in bytes.
inline constexpr int kGrantKeyWord = 0;
inline constexpr int kGrantSizeWord = 1;
// 106 and 107: payload word 0 the container's byte offset from the segment start.
inline constexpr int kSharedOffsetWord = 0;

// The pool: five buffers of one maximal container each, back to back.
inline constexpr int kDataPoolBuffers = 5;
inline constexpr uint32_t kDataPoolBufferBytes = 2'297'940;
inline constexpr uint32_t kDataPoolBytes = kDataPoolBuffers * kDataPoolBufferBytes; // 11,489,700
inline constexpr uint32_t kDataPoolBufferWords = kDataPoolBufferBytes / 4;
static_assert(kDataPoolBufferBytes % 4 == 0);
