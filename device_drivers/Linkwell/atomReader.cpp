// Reading one atom off the link's byte stream (see atomReader.h).
#include "atomReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "atom.h"

namespace {

constexpr size_t kFirstReadBytes = 2 * sizeof(uint32_t); // ulLen and ulType as they come
// The body is read and turned in pieces of this size, each while it is still
// in the cache that the receive filled.
constexpr size_t kPieceBytes = 128 * 1024;

// The byte reversal of every word, a vector of words at a time: eight with
// the 32-byte registers of processors that have them, else four.
using FourWords = uint32_t __attribute__((vector_size(16)));
using EightWords = uint32_t __attribute__((vector_size(32)));

template <class Words>
__attribute__((always_inline)) inline void reverseWordBytesBy(uint32_t* words, size_t count) {
    constexpr size_t kLanes = sizeof(Words) / sizeof(uint32_t);
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Words v;
        std::memcpy(&v, words + i, sizeof v);
        v = (v << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
        std::memcpy(words + i, &v, sizeof v);
    }
    for (; i < count; ++i)
        words[i] = __builtin_bswap32(words[i]);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void reverseWordBytesWide(uint32_t* words, size_t count) {
    reverseWordBytesBy<EightWords>(words, count);
}
#endif

void reverseWordBytes(uint32_t* words, size_t count) {
    if constexpr (std::endian::native == std::endian::big)
        return;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return reverseWordBytesWide(words, count);
#endif
    reverseWordBytesBy<FourWords>(words, count);
}

uint32_t networkToHost(uint32_t word) {
    reverseWordBytes(&word, 1);
    return word;
}

} // namespace

ReadResult readOneAtom(AtomByteSource& source, AtomAllocator allocate) {
    uint32_t head[2];
    if (!source.receive(head, kFirstReadBytes))
        return {ReadStatus::ReceiveFailed, nullptr};
    const uint32_t words = networkToHost(head[CAtom::ulLen]);
    if (words < static_cast<uint32_t>(kAtomHeaderWords) || words > kMaxClientAtomWords)
        return {ReadStatus::LengthRefused, nullptr};
    AtomPtr atom(allocate(words));
    if (!atom)
        return {ReadStatus::NoMemory, nullptr};
    uint32_t* at = atom.get();
    at[CAtom::ulLen] = head[CAtom::ulLen];
    at[CAtom::ulType] = head[CAtom::ulType];
    swapAtomWords(at, 2);
    at += 2;
    for (size_t left = size_t(words) * sizeof(uint32_t) - kFirstReadBytes; left > 0;) {
        const size_t piece = std::min(left, kPieceBytes);
        if (!source.receive(at, piece))
            return {ReadStatus::ReceiveFailed, nullptr};
        swapAtomWords(at, piece / sizeof(uint32_t));
        at += piece / sizeof(uint32_t);
        left -= piece;
    }
    return {ReadStatus::Atom, std::move(atom)};
}

void swapAtomWords(uint32_t* words, size_t count) {
    reverseWordBytes(words, count);
}

void hostToNetworkWords(uint32_t* words, size_t count) {
    reverseWordBytes(words, count);
}
