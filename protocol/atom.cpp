// The atom rules that every peer applies: length limits, byte order, tag names.
#include "atom.h"

#include <arpa/inet.h>
#if defined(__x86_64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <immintrin.h>
#define QTOF_BYTE_SHUFFLE 1
#endif

namespace {

#if defined(QTOF_BYTE_SHUFFLE)
// Four words a step where the processor has SSSE3 (every x86-64 of the last
// fifteen years): one byte shuffle reverses each 32-bit lane. Returns the
// words done; the rest is left to the word loop.
__attribute__((target("ssse3"))) size_t shuffleInNetworkOrder(uint32_t* to, const uint32_t* from,
                                                              size_t count) {
    const __m128i reverse = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_shuffle_epi8(v, reverse));
    }
    return i;
}

bool canShuffleBytes() {
    static const bool can = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return can;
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
    size_t i = 0;
#if defined(QTOF_BYTE_SHUFFLE)
    if (canShuffleBytes())
        i = shuffleInNetworkOrder(to, from, count);
#endif
    for (; i < count; ++i)
        to[i] = htonl(from[i]);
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
