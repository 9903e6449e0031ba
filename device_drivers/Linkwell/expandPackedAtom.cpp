// Widening of packed spectra (see expandPackedAtom.h). The groups of four
// are widened by the same inner routine as the firmware's in-place expansion;
// the tail rule is the link's own: a count that is not a multiple of four
// repeats the word before the tail.
#include "expandPackedAtom.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "atom.h"
#include "dataContainer.h"

namespace {

constexpr const char* kOnlyOneRangeLine =
    "processDataAtom():  only 1 data range supported here.\r\n";

// The words a layout needs before any sample: its head.
uint32_t headWords(uint32_t unpackedFormat) {
    return unpackedFormat == kFormatRanges ? kFirstRangePointsWord : kContainerHeadWords;
}

} // namespace

std::optional<DataPoints> locateDataPoints(const uint32_t* container) {
    if (container[CAtom::m_ulDataFormat] == kFormatRanges) {
        if (wordToInt(container[kSetpointBlockWord + kBlockDataRanges]) > 1) {
            std::fputs(kOnlyOneRangeLine, stdout);
            std::fflush(stdout);
            return std::nullopt;
        }
        return DataPoints{wordToInt(container[kFirstRangeCountWord]), kFirstRangePointsWord};
    }
    const float points = wordToFloat(container[kSetpointBlockWord + kBlockPoints]);
    if (!std::isfinite(points))
        return std::nullopt;
    // Truncated toward zero; a count beyond any atom stays beyond it.
    constexpr double kBeyondAnyAtom = 1e12;
    const double t = std::trunc(static_cast<double>(points));
    const int64_t count = t < 0.0              ? -1
                          : t > kBeyondAnyAtom ? static_cast<int64_t>(kBeyondAnyAtom)
                                               : static_cast<int64_t>(t);
    return DataPoints{count, kContainerHeadWords};
}

ExpandResult expandPackedAtom(AtomPtr atom, AtomAllocator allocate) {
    uint32_t* received = atom.get();
    if (received[CAtom::ulType] != eDataContainer ||
        wordToInt(received[CAtom::m_ulDataFormat]) <= 1)
        return {ExpandOutcome::Unchanged, std::move(atom)};

    // 10 becomes 0 and 11 becomes 1; any other format above 1 takes the
    // format-0 layout.
    received[CAtom::m_ulDataFormat] -= kPackedFormatOffset;
    const uint32_t length = received[CAtom::ulLen];
    if (length < headWords(received[CAtom::m_ulDataFormat]))
        return {ExpandOutcome::Dropped, nullptr};
    const std::optional<DataPoints> points = locateDataPoints(received);
    // Two packed samples a word in what was received behind the first sample.
    if (!points || points->count < 0 ||
        points->count > 2 * static_cast<int64_t>(length - points->firstWord))
        return {ExpandOutcome::Dropped, nullptr};

    const uint32_t first = points->firstWord;
    const auto count = static_cast<size_t>(points->count);
    const size_t newLength = first + count;
    AtomPtr widened(allocate(newLength));
    if (!widened)
        return {ExpandOutcome::NoMemory, nullptr};
    uint32_t* out = widened.get();
    std::memcpy(out, received, first * sizeof(uint32_t));
    const size_t whole = count - count % 4;
    widenPackedGroups(received + first, out + first, whole / 4);
    // The tail repeats the word before it: the last widened sample, or with
    // no whole group the last head word.
    for (size_t i = whole; i < count; ++i)
        out[first + i] = out[first + whole - 1];
    out[CAtom::ulLen] = static_cast<uint32_t>(newLength);
    return {ExpandOutcome::Expanded, std::move(widened)};
}
