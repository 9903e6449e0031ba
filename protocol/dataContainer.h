// The data container (type 101): one spectrum. Header, setpoint block (words
// 25-409), readback block (410-794), then the points in format 0 or 1, or packed
// 16-bit in formats 10 and 11. Every reader of spectra uses these positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "atom.h"
#include "dspParmSet.h"
#include "parameterBlock.h"

inline constexpr int kParmBlockWords = 385;
inline constexpr int kSetpointBlockWord = kAtomHeaderWords;                      // 25
inline constexpr int kReadbackBlockWord = kSetpointBlockWord + kParmBlockWords;  // 410
inline constexpr int kContainerHeadWords = kReadbackBlockWord + kParmBlockWords; // 795

// Block words that the spectrum readers use (block word n is container word 25 + n).
inline constexpr int kBlockMsMsMode = 8;       // float; below 1.0 an MS1 spectrum
inline constexpr int kBlockPoints = 16;        // float; point count of format 0
inline constexpr int kBlockTransients = 17;    // float
inline constexpr int kBlockDataRanges = 55;    // integer
inline constexpr int kBlockSampleSpacing = 72; // float: 1, 2 or 4 (GHz)

enum EDataFormat : uint32_t {
    kFormatFull = 0,
    kFormatRanges = 1,
    kFormatPackedFull = 10,
    kFormatPackedRanges = 11,
};
inline constexpr uint32_t kPackedFormatOffset = 10;

// Format 1 (data ranges): a 16-word range head, then per range count, start, points.
inline constexpr int kRangeTotalWord = kContainerHeadWords;      // 795
inline constexpr int kRangeMarkerWord = kContainerHeadWords + 1; // 796, holds 1
inline constexpr int kRangeHeadWords = 16;
inline constexpr int kFirstRangeCountWord = kContainerHeadWords + kRangeHeadWords; // 811
inline constexpr int kFirstRangeStartWord = kFirstRangeCountWord + 1;              // 812
inline constexpr int kFirstRangePointsWord = kFirstRangeCountWord + 2;             // 813

// At most 573,440 points; a format-0 container is at most 574,235 words.
inline constexpr uint32_t kMaxSpectrumPoints = 573'440;
inline constexpr uint32_t kMaxContainerWords = kContainerHeadWords + kMaxSpectrumPoints;

inline constexpr const char* kOnlyOneRangeNotice =
    "processDataAtom():  only 1 data range supported here.\n";

// Locates the first (or only) run of points. Returns 0 with a zero count and no
// data when the atom is not a data container, else 1. The count is in points
// (two per word in a packed container) and never reaches past the atom's ulLen.
int getDataPtrFromAtom(uint32_t* atom, int* numPoints, uint32_t** data);
int getDataPtrFromAtom(const uint32_t* atom, int* numPoints, const uint32_t** data);

enum EExpandResult {
    kExpandNotPacked = 0, // formats 0 and 1: nothing done
    kExpandDone = 1,
    kExpandClamped = 2, // the point count was cut to what the atom and buffer hold
};

// Widens whole groups of four packed samples: group g reads the packed words
// w0 = packed[2g] and w1 = packed[2g + 1] and writes samples 4g to 4g + 3 as
// the upper half of w0, the upper half of w1, the lower half of w0 and the
// lower half of w1, zero-extended. The groups run from the last to the first,
// so that samples may start at the same word as packed (widening in place).
inline void widenPackedGroups(const uint32_t* packed, uint32_t* samples, size_t groups) {
    for (size_t g = groups; g-- > 0;) {
        const uint32_t w0 = packed[2 * g];
        const uint32_t w1 = packed[2 * g + 1];
        samples[4 * g] = w0 >> 16;
        samples[4 * g + 1] = w1 >> 16;
        samples[4 * g + 2] = w0 & 0xFFFFu;
        samples[4 * g + 3] = w1 & 0xFFFFu;
    }
}

// Expands a packed container (format 10 or 11) in place into format 0 or 1.
// capacityWords is the room of the block holding the atom, from word 0; the
// expansion never writes beyond it nor decodes packed words beyond ulLen.
EExpandResult expandDataAtom(uint32_t* atom, size_t capacityWords);

// Length in words of the container that a DSP parameter set produces.
int64_t dataAtomLength(SdspparmSet set);
