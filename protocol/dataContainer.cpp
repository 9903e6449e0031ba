// Operations on the data container layout: locating the points, in-place
// expansion of packed spectra, container length from a DSP parameter set.
#include "dataContainer.h"

#include <algorithm>
#include <cstdio>

namespace {

struct PointRun {
    int first = 0;         // word of the first point
    int64_t requested = 0; // count the container claims
    int64_t held = 0;      // count the words up to the limit really hold
};

// The first run of points, reading no word at or beyond limitWords.
PointRun locatePoints(const uint32_t* atom, uint32_t unpackedFormat, bool packed,
                      uint32_t limitWords) {
    PointRun run;
    run.first = kContainerHeadWords;
    if (unpackedFormat == kFormatRanges) {
        run.first = kFirstRangePointsWord;
        if (limitWords > static_cast<uint32_t>(kFirstRangeCountWord))
            run.requested = std::max(0, wordToInt(atom[kFirstRangeCountWord]));
        if (limitWords > static_cast<uint32_t>(kSetpointBlockWord + kBlockDataRanges) &&
            wordToInt(atom[kSetpointBlockWord + kBlockDataRanges]) > 1) {
            std::fputs(kOnlyOneRangeNotice, stdout);
            std::fflush(stdout);
        }
    } else if (limitWords > static_cast<uint32_t>(kSetpointBlockWord + kBlockPoints)) {
        const float points = wordToFloat(atom[kSetpointBlockWord + kBlockPoints]);
        // Truncation toward zero; negative, huge or NaN counts mean no points.
        run.requested = (points >= 1.0f && points < 4.0e9f) ? static_cast<int64_t>(points) : 0;
    }
    const int64_t words =
        limitWords > static_cast<uint32_t>(run.first) ? int64_t(limitWords) - run.first : 0;
    run.held = std::min(run.requested, packed ? 2 * words : words);
    return run;
}

} // namespace

int getDataPtrFromAtom(uint32_t* atom, int* numPoints, uint32_t** data) {
    *numPoints = 0;
    *data = nullptr;
    if (atom[CAtom::ulType] != eDataContainer)
        return 0;
    uint32_t format = atom[CAtom::m_ulDataFormat];
    const bool packed = format >= kPackedFormatOffset;
    if (packed)
        format -= kPackedFormatOffset;
    const PointRun run = locatePoints(atom, format, packed, atom[CAtom::ulLen]);
    *numPoints = static_cast<int>(run.held);
    *data = atom + run.first;
    return 1;
}

int getDataPtrFromAtom(const uint32_t* atom, int* numPoints, const uint32_t** data) {
    uint32_t* found = nullptr;
    const int ok = getDataPtrFromAtom(const_cast<uint32_t*>(atom), numPoints, &found);
    *data = found;
    return ok;
}

EExpandResult expandDataAtom(uint32_t* atom, size_t capacityWords) {
    const uint32_t format = atom[CAtom::m_ulDataFormat];
    if (atom[CAtom::ulType] != eDataContainer ||
        (format != kFormatPackedFull && format != kFormatPackedRanges))
        return kExpandNotPacked;

    const uint32_t unpacked = format - kPackedFormatOffset;
    const uint32_t limit =
        static_cast<uint32_t>(std::min<uint64_t>(atom[CAtom::ulLen], capacityWords));
    const PointRun run = locatePoints(atom, unpacked, true, limit);
    // The expanded points must also fit the block that holds the atom.
    const int64_t room = std::max<int64_t>(0, int64_t(capacityWords) - run.first);
    const int n = static_cast<int>(std::min(run.held, room));
    const EExpandResult result = n == run.requested ? kExpandDone : kExpandClamped;

    atom[CAtom::m_ulDataFormat] = unpacked;
    uint32_t* points = atom + run.first;
    const int e = n % 4;
    const int m = n - e;
    widenPackedGroups(points, points, static_cast<size_t>(m / 4));
    // Trailing points repeat the last decoded point; with no whole group they are 0.
    const uint32_t fill = m > 0 ? points[m - 1] : 0;
    for (int p = m; p < n; ++p)
        points[p] = fill;
    // A container shorter than its own head keeps a length inside its block.
    atom[CAtom::ulLen] =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t(run.first) + n, capacityWords));
    if (unpacked == kFormatRanges && result == kExpandClamped &&
        capacityWords > static_cast<size_t>(kFirstRangeCountWord))
        atom[kFirstRangeCountWord] = static_cast<uint32_t>(n);
    return result;
}

int64_t dataAtomLength(SdspparmSet set) {
    if (set.nRanges == 0)
        return kContainerHeadWords + int64_t(set.nPoints);
    int64_t length = kContainerHeadWords + kRangeHeadWords + 2 * int64_t(set.nRanges);
    const int ranges = std::min(set.nRanges, kDspMaxRanges);
    for (int i = 0; i < ranges; ++i)
        length += set.rangeLength[i];
    return length;
}
