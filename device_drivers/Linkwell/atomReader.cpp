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

uint32_t networkToHost(uint32_t word) {
    copyWordsInNetworkOrder(&word, &word, 1);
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
    copyWordsInNetworkOrder(words, words, count);
}
