// Widening of packed spectra on the link: a data container of format 10 or 11
// (16-bit samples, two to a word) becomes a new container of format 0 or 1
// with 32-bit samples before anybody sees it. Called by the reader thread on
// every atom after the word swap; no state of its own.
//
// Container words read here: 1 ulType (101), 6 the data format, 41 the float
// sample count of format 0, 80 the range count of format 1, 795 the first
// sample of format 0, 811 the sample count and 813 the first sample of the
// first range of format 1.
#pragma once

#include <cstdint>
#include <optional>

#include "atomMemory.h"

enum class ExpandOutcome {
    Unchanged, // not a packed container: the same atom
    Expanded,  // a new, widened atom in its place
    Dropped,   // an unsupported or inconsistent layout: freed
    NoMemory,  // no memory for the widened atom: the received one is freed
};

struct ExpandResult {
    ExpandOutcome outcome;
    AtomPtr atom; // set for Unchanged and Expanded
};

// The sample count and the word of the first sample of a container whose
// format word already holds its unpacked format; nothing when the layout is
// not supported (more than one data range, a count that is not a finite
// number). The caller has checked that the atom reaches past the layout's head.
struct DataPoints {
    int64_t count;
    uint32_t firstWord;
};
std::optional<DataPoints> locateDataPoints(const uint32_t* container);

// The atom holds its ulLen words (the reader checked the length).
ExpandResult expandPackedAtom(AtomPtr atom, AtomAllocator allocate = allocateAtomWords);
