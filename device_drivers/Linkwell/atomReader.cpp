// Reading one atom off the link's byte stream (see atomReader.h).
#include "atomReader.h"

#include <arpa/inet.h>

#include "atom.h"

namespace {

constexpr size_t kFirstReadBytes = 2 * sizeof(uint32_t); // ulLen and ulType as they come

} // namespace

ReadResult readOneAtom(AtomByteSource& source, AtomAllocator allocate) {
    uint32_t head[2];
    if (!source.receive(head, kFirstReadBytes))
        return {ReadStatus::ReceiveFailed, nullptr};
    const uint32_t words = ntohl(head[CAtom::ulLen]);
    if (words < static_cast<uint32_t>(kAtomHeaderWords) || words > kMaxClientAtomWords)
        return {ReadStatus::LengthRefused, nullptr};
    AtomPtr atom(allocate(words));
    if (!atom)
        return {ReadStatus::NoMemory, nullptr};
    atom.get()[CAtom::ulLen] = head[CAtom::ulLen];
    atom.get()[CAtom::ulType] = head[CAtom::ulType];
    if (!source.receive(atom.get() + 2, size_t(words) * sizeof(uint32_t) - kFirstReadBytes))
        return {ReadStatus::ReceiveFailed, nullptr};
    swapAtomWords(atom.get(), words);
    return {ReadStatus::Atom, std::move(atom)};
}

void swapAtomWords(uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        words[i] = ntohl(words[i]);
}

void hostToNetworkWords(uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        words[i] = htonl(words[i]);
}
