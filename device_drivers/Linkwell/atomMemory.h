// Atom blocks of the link: ulLen 32-bit words from the C allocator, so that
// an atom handed out by getDataAtom is released by freeDataAtom with the same
// allocator. AtomPtr owns one block inside the library; the exports release
// it to the caller.
//
// Large blocks (spectra) are kept for reuse when freed, a few at a time, so
// that a stream of containers does not make the C allocator give their pages
// back to the system and fault them in again for every container. The spare
// blocks are guarded by their own mutex; releaseSpareAtomBlocks gives them
// back (at every close of the link and at unload).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A block of at least `words` uninitialised words, or null when there is no memory.
uint32_t* allocateAtomWords(size_t words);
// Frees a block of allocateAtomWords (null does nothing).
void freeAtomWords(uint32_t* atom);
void releaseSpareAtomBlocks();

struct AtomFree {
    void operator()(uint32_t* atom) const { freeAtomWords(atom); }
};
using AtomPtr = std::unique_ptr<uint32_t, AtomFree>;

using AtomAllocator = uint32_t* (*)(size_t words);
