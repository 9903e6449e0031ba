// The link's widening of packed spectra on any container: the input's words
// become a data container (type and length made true), with the format and
// count words as the input has them. A widened atom must be exactly as long
// as it says, hold only 16-bit samples behind its head, and never be made
// from words past the received atom (ASan sees any read beyond the block).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "expandPackedAtom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    // Words 0-2 of the input: the format, the float count and the range count
    // or first-range count; the rest is the atom's sample region after a head
    // of 25 words (the head check) or a full head.
    uint32_t control[3];
    std::memcpy(control, data, sizeof control);
    const bool fullHead = control[0] & 0x100;
    const size_t tail = (size - 12) / 4;
    const size_t head = fullHead ? kFirstRangePointsWord : kAtomHeaderWords + (control[1] & 0x3FF);
    const size_t words = head + tail;
    AtomPtr atom(allocateAtomWords(words));
    std::memset(atom.get(), 0, head * sizeof(uint32_t));
    std::memcpy(atom.get() + head, data + 12, tail * 4);
    uint32_t* a = atom.get();
    a[CAtom::ulLen] = static_cast<uint32_t>(words);
    a[CAtom::ulType] = eDataContainer;
    a[CAtom::m_ulDataFormat] = control[0] & 0xFF;
    if (words > static_cast<size_t>(kSetpointBlockWord + kBlockDataRanges)) {
        a[kSetpointBlockWord + kBlockPoints] = control[1];
        a[kSetpointBlockWord + kBlockDataRanges] = control[2] & 3;
    }
    if (words > static_cast<size_t>(kFirstRangeCountWord))
        a[kFirstRangeCountWord] = control[2] >> 2;

    const uint32_t format = a[CAtom::m_ulDataFormat];
    ExpandResult r = expandPackedAtom(std::move(atom));
    if (r.outcome != ExpandOutcome::Expanded)
        return 0;
    const uint32_t* out = r.atom.get();
    const uint32_t first =
        format - kPackedFormatOffset == kFormatRanges ? kFirstRangePointsWord : kContainerHeadWords;
    const uint32_t length = out[CAtom::ulLen];
    if (length < first || length - first > 2 * (words - first))
        std::abort();
    const uint32_t whole = (length - first) / 4 * 4;
    for (uint32_t i = first; i < first + whole; ++i)
        if (out[i] > 0xFFFF)
            std::abort();
    return 0;
}
