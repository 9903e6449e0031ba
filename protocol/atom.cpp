// The atom rules that every peer applies: length limits, byte order, tag names.
#include "atom.h"

#include <arpa/inet.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Per 32-bit lane: swap the 16-bit halves, then the bytes of each half.
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
    }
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
