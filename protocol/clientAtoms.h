// What a client atom must hold for the server's handlers of its type: the
// fixed records each type carries and the counts inside them that size what
// follows. The atom server applies it to every atom read from a client, before
// any handler touches the payload.
#pragma once

#include <cstdint>

#include "atom.h"

// Words of a tune request's first (setpoint) record: TuneRamping_t, TuneProfile_t.
inline constexpr uint32_t kTuneRampingRecordWords = 15;
inline constexpr uint32_t kTuneProfileRecordWords = 17;
// Element-ramp head gpRampType_t; payload word 8 is the first linked element.
inline constexpr uint32_t kElementRampHeadWords = 8;
// Isolation table gpIsolationWidth_t: three records of four int32.
inline constexpr uint32_t kIsolationTableWords = 12;
// Parameter ramp: count words then three words per parameter; extended
// experiments: three count words then pairs per experiment and parameter.
inline constexpr uint32_t kParameterRampHeadWords = 2;
inline constexpr uint32_t kExtExperimentsHeadWords = 3;

enum EClientAtomFit {
    kClientAtomFits = 1,
    kClientAtomTooShort = 0,   // shorter than the words its handler reads
    kClientAtomBadLength = -1, // a type with a fixed length (800) of another length
    kClientAtomBadCount = -2,  // a count inside the atom is negative
};

// Checks the atom's ulLen against what its type's handlers read. *neededWords
// receives the length that the type requires (for kClientAtomFits, at most ulLen).
// The atom must hold at least its 25 header words.
EClientAtomFit checkClientAtomFit(const uint32_t* atom, uint64_t* neededWords);
