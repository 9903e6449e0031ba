// Atom blocks of the link: ulLen 32-bit words from the C allocator, so that
// an atom handed out by getDataAtom is released by freeDataAtom with the same
// allocator. AtomPtr owns one block inside the library; the exports release
// it to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct AtomFree {
    void operator()(uint32_t* atom) const { std::free(atom); }
};
using AtomPtr = std::unique_ptr<uint32_t, AtomFree>;

// A block of `words` uninitialised words, or null when there is no memory.
using AtomAllocator = uint32_t* (*)(size_t words);

inline uint32_t* allocateAtomWords(size_t words) {
    return static_cast<uint32_t*>(std::malloc(words * sizeof(uint32_t)));
}
