// The metadata of a spectrum for GetNextSpectrum (see spectrumMetadata.h).
#include "spectra/spectrumMetadata.h"

#include <algorithm>
#include <bit>

#include "CTraceScope.h"
#include "parameterBlock.h"
#include "parameters/CParameterKeelboardTable.h"
#include "safeArray.h"

namespace {

// Readback block words whose array entries 4 to 7 the firmware fills with
// readbacks of their own: the arrays starting at these words.
constexpr int32_t kOwnReadbackArrays[] = {e_ion_polarity, 73, 81, 89, 97, 105, 113, 321, 329, 337};
constexpr int32_t kOwnReadbackEntry = 4;
constexpr int32_t kTracedFirst = 77;
constexpr int32_t kTracedLast = 120;

bool ownReadback(int32_t word) {
    for (const int32_t start : kOwnReadbackArrays)
        if (word >= start + kOwnReadbackEntry && word < start + kBlockArrayEntries)
            return true;
    return false;
}

// The spectrum's scan segments, as far as the arrays hold them.
int32_t scanSegments(std::span<const uint32_t> blocks) {
    if (blocks.size() <= static_cast<size_t>(e_experiment_tag))
        return 0;
    return std::clamp(static_cast<int32_t>(blocks[e_experiment_tag]), 0, kBlockArrayEntries);
}

// The block words from 321 to 344 are six rows of four words each (lens 2
// RF voltage, spare high voltage, lens 2 RF enable, the extractor, lens 2 RF
// phase, octopole offset), one word per experiment, as the driver writes
// them: word 333 is the extractor's first experiment, not the fifth
// experiment of the lens 2 RF enable.
constexpr int32_t kFirstHalfRowWord = e_esl2dc;
constexpr int32_t kHalfRowWords = kBlockArrayEntries / 2;

// Whether word `word` of one block is an entry of the first n of its array.
bool arrayEntryFilled(int32_t word, int32_t n) {
    if (word < e_max_enum_props)
        return true;
    if (word >= kFirstHalfRowWord && word < e_max_cntl_props)
        return (word - kFirstHalfRowWord) % kHalfRowWords < n;
    const int32_t start = word < e_max_cntl_props ? e_ion_polarity : e_max_cntl_props;
    return (word - start) % kBlockArrayEntries < n;
}

// Whether word `word` of the setpoint block is filled for n scan segments.
// Below word 321 the eight-entry arrays carry settings of their own in
// entries 4 to 7 (high-gain t0 offset, gain channel and low-gain
// preamplifier offset among them; mid slit and slit exit as rows of four),
// as the driver writes them: a word its block word table writes as a row of
// one is always filled, a word of a row of four when it is one of the row's
// first n.
bool setpointFilledForSegments(int32_t word, int32_t n) {
    if (arrayEntryFilled(word, n))
        return true;
    if (word < e_max_enum_props || word >= kFirstHalfRowWord)
        return false;
    const BlockRowSpan row = scanRowHolding(word);
    return row.words == 1 || (row.words > 1 && word - row.first < n);
}

} // namespace

Variant spectrumMetadataElement(std::span<const uint32_t> blocks, std::span<const Bstr> names,
                                int32_t element) {
    if (element < 0 || element >= kSpectrumMetadataElements ||
        static_cast<size_t>(element) >= blocks.size() ||
        static_cast<size_t>(element) >= names.size() || names[element].empty())
        return Variant();
    const bool readback = element >= kBlockWords;
    const int32_t word = readback ? element - kBlockWords : element;
    const int32_t n = scanSegments(blocks);
    const bool filled = readback ? arrayEntryFilled(word, n) || ownReadback(word)
                                 : setpointFilledForSegments(word, n);
    if (!filled)
        return Variant();
    const uint32_t bits = blocks[element];
    // Words 55 to 64 and the five arrays from 345 on are integers, the rest floats.
    if ((word >= e_max_float_props && word < e_max_enum_props) || word >= e_max_cntl_props)
        return Variant(static_cast<int32_t>(bits));
    return Variant(std::bit_cast<float>(bits));
}

Variant spectrumMetadata(std::span<const uint32_t> blocks, std::span<const Bstr> names) {
    CTraceScope scope(5, "CMarrowick::GetNextSpectrum");
    SafeArray array = SafeArray::vector(VT_VARIANT, kSpectrumMetadataElements);
    std::span<Variant> out = array.data<Variant>();
    const int32_t n = scanSegments(blocks);
    for (int32_t element = 0; element < kSpectrumMetadataElements; ++element) {
        out[element] = spectrumMetadataElement(blocks, names, element);
        const int32_t word = element - kBlockWords;
        if (!out[element].isEmpty() && word >= kTracedFirst && word <= kTracedLast &&
            ownReadback(word) && !arrayEntryFilled(word, n))
            scope.TracePrint("Added %s", names[element].c_str());
    }
    return Variant(std::move(array));
}
