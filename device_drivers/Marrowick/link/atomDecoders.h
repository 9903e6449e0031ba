// The decoders of the firmware's atoms, one per type that the receive
// thread hands on: the data container (101) becomes a pooled spectrum
// wrapper, the parameter response (0x40000320) a readback wrapper, the tune
// profile (111) a queued tune-profile wrapper, and the slicer reply
// (0x400003AD) the owner's slicer run times. Atoms are in host order with
// packed spectra already widened (formats 0 and 1 only), `ulLen` words in
// memory. Every length, count and index comes from the firmware and is
// checked against `ulLen` before it is used; a malformed atom is reported
// by its message id and yields nothing. Run on the receive thread; the
// atom is the caller's and is freed by it.
#pragma once

#include <cstdint>
#include <memory>

#include "instance/CWrapperAtom.h"
#include "link/ICommDrvOwner.h"

// Container words that the decoders read (atom words; block member n is
// word 25 + n, readback member n word 410 + n).
inline constexpr int kDecodedTimeSegmentWord = kParmSetpointWord + e_period_tag;     // 88
inline constexpr int kDecodedScanSegmentWord = kParmReadbackWord + e_experiment_tag; // 474

// A spectrum wrapper of the owner's pool (still the pool's), or null.
// Format 0 needs ulLen >= 795, format 1 ulLen >= 813 and a first-range
// count within 0..ulLen - 795; no spectrum above 573,440 samples. The
// container's blocks are adjusted in place (run time, offsets) first.
CWrapperAtom* ProcessDataContainer(uint32_t* atom, ICommDrvOwner& owner);

// A readback wrapper with the atom's first min(770, ulLen - 25) block words;
// the rest of its block copy stays zero and m_nBlockWords tells how many came.
std::unique_ptr<CWrapperAtom> ProcessTypeParameterResponse(const uint32_t* atom,
                                                           ICommDrvOwner& owner);

// Builds the tune-profile wrapper and queues it itself (nothing returned).
void ProcessTuneProfile(const uint32_t* atom, ICommDrvOwner& owner);

// Replaces the owner's slicer run times; a reply under 46 words is dropped.
void ProcessSlicerRunTimesResponse(const uint32_t* atom, ICommDrvOwner& owner);

// The points a tune-profile atom holds: word 37 as a count, never more
// than (ulLen - 59) / 2, 0 under 59 words or for a negative or non-numeric count.
int32_t TuneProfilePointCount(const uint32_t* atom);
// Fills the point arrays (masses; intensities in the second double array)
// with the atom's points; throws std::bad_alloc, leaving the arrays empty.
void FillTuneProfilePoints(const uint32_t* atom, WrapperPointArrays& points);
