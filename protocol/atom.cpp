// The atom rules that every peer applies: length limits, byte order, tag names.
#include "atom.h"

#include <bit>
#include <cstring>

namespace {

// The byte reversal of every word while copying, a vector of words at a time:
// eight with the 32-byte registers of processors that have them, else four
// (the compiler turns the shifts into one byte shuffle a vector).
using FourWords = uint32_t __attribute__((vector_size(16)));
using EightWords = uint32_t __attribute__((vector_size(32)));

template <class Words>
__attribute__((always_inline)) inline void reverseWordBytesBy(uint32_t* to, const uint32_t* from,
                                                              size_t count) {
    constexpr size_t kLanes = sizeof(Words) / sizeof(uint32_t);
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Words v;
        std::memcpy(&v, from + i, sizeof v);
        v = (v << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
        std::memcpy(to + i, &v, sizeof v);
    }
    for (; i < count; ++i)
        to[i] = __builtin_bswap32(from[i]);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void reverseWordBytesWide(uint32_t* to, const uint32_t* from,
                                                          size_t count) {
    reverseWordBytesBy<EightWords>(to, from, count);
}
#endif

} // namespace

const char* clientTagName(int32_t tag) {
    switch (tag) {
    case kTagAcquisitionClient:
        return "ZAZOZIZEDO";
    case kTagControlClient:
        return "DIDEZARIVO";
    case kTagDataSystemClient:
        return "TALLOWBROOK";
    default:
        return "UNKNOWN";
    }
}

int checkAtomLength(const uint32_t* header, uint32_t maxWords) {
    const uint32_t len = header[CAtom::ulLen];
    return (len >= static_cast<uint32_t>(kAtomHeaderWords) && len <= maxWords) ? 1 : 0;
}

void copyWordsInNetworkOrder(uint32_t* to, const uint32_t* from, size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        if (to != from)
            std::memmove(to, from, count * sizeof(uint32_t));
        return;
    }
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return reverseWordBytesWide(to, from, count);
#endif
    reverseWordBytesBy<FourWords>(to, from, count);
}

int convertWordsIn(int count, uint32_t* buffer) {
    if (count > 0)
        copyWordsInNetworkOrder(buffer, buffer, static_cast<size_t>(count));
    return count;
}

int convertWordsOut(int count, uint32_t* buffer) {
    if (count > 0)
        copyWordsInNetworkOrder(buffer, buffer, static_cast<size_t>(count));
    return count;
}
