// The link's framing: one atom read off a byte stream in network order, its
// length checked before anything is allocated, and the word order turned both
// ways. The reader thread drives readOneAtom over its socket; the fuzz target
// drives it over any byte stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "atomMemory.h"

// Exactly `bytes` into `into`, or false (end of stream or an error).
class AtomByteSource {
  public:
    virtual ~AtomByteSource() = default;
    virtual bool receive(void* into, size_t bytes) = 0;
};

enum class ReadStatus {
    Atom,          // one whole atom, in host order
    ReceiveFailed, // the stream ended or failed
    LengthRefused, // ulLen outside 25..2,296,940: nothing was allocated
    NoMemory,      // no block for an atom of an acceptable length
};

struct ReadResult {
    ReadStatus status;
    AtomPtr atom; // set for Atom
};

ReadResult readOneAtom(AtomByteSource& source, AtomAllocator allocate = allocateAtomWords);

// Network order to host order, every word of the block (the firmware's swap).
void swapAtomWords(uint32_t* words, size_t count);
