// The metadata elements of a spectrum handed to GetNextSpectrum, as a table
// over block pairs with a given number of scan segments: which words are
// filled, with which type, and which stay empty.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "parameterBlock.h"
#include "safeArray.h"
#include "spectra/spectrumMetadata.h"

namespace {

constexpr int32_t kUnnamed = 12;

std::vector<Bstr> names() {
    std::vector<Bstr> all;
    for (int32_t i = 0; i < kSpectrumMetadataElements; ++i)
        all.emplace_back(i == kUnnamed ? Bstr() : Bstr("word " + std::to_string(i)));
    return all;
}

// A block pair whose word i holds i (as a float in float words), with n scan segments.
std::vector<uint32_t> blocks(int32_t segments, size_t size = kSpectrumMetadataElements) {
    std::vector<uint32_t> words(size);
    for (size_t i = 0; i < size; ++i)
        words[i] = std::bit_cast<uint32_t>(static_cast<float>(i));
    if (size > static_cast<size_t>(e_experiment_tag))
        words[e_experiment_tag] = static_cast<uint32_t>(segments);
    return words;
}

TEST(SpectrumMetadataTest, ElementsFollowTheScanSegmentsAndTheWordTypes) {
    struct Case {
        int32_t segments;
        int32_t element;
        VARTYPE expected; // VT_EMPTY: not filled
    };
    const int32_t rb = kBlockWords;
    const Case cases[] = {
        {2, 10, VT_R4},
        {2, kUnnamed, VT_EMPTY},
        {2, 55, VT_I4},
        {2, e_experiment_tag, VT_I4},
        {2, e_ion_polarity, VT_R4},
        {2, e_ion_polarity + 1, VT_R4},
        {2, e_ion_polarity + 2, VT_EMPTY},
        {2, e_fragment + 1, VT_R4},
        {2, e_fragment + 2, VT_EMPTY},
        {2, e_pulse_delay_segments + 1, VT_I4},
        {2, e_pulse_delay_segments + 2, VT_EMPTY},
        {2, e_fault_registers, VT_I4},
        {2, e_fault_registers + 7, VT_EMPTY},
        {2, rb + 40, VT_R4},
        {2, rb + 60, VT_I4},
        {2, rb + e_ion_polarity + 3, VT_EMPTY},
        // Entries 4 to 7 of the firmware's own readback arrays: always.
        {2, rb + 69, VT_R4},
        {2, rb + 77, VT_R4},
        {2, rb + 120, VT_R4},
        {2, rb + 341, VT_R4},
        {2, rb + 76, VT_EMPTY},
        {2, rb + 125, VT_EMPTY},
        {2, rb + 330, VT_R4},
        {2, rb + 333, VT_R4},
        {2, rb + 332, VT_EMPTY},
        // Setpoint words kept in an array's upper entries follow their own rows:
        // rows of one (the high-gain t0 offset, the gain channel, the
        // low-gain preamplifier offset) always, rows of four (the mid slit)
        // from their own first word.
        {1, 69, VT_R4},
        {1, 71, VT_R4},
        {0, 72, VT_R4},
        {1, 77, VT_R4},
        {1, 86, VT_R4},
        {1, 110, VT_R4},
        {1, 112, VT_R4},
        {1, 230, VT_R4},
        {1, e_midSlit, VT_R4},
        {1, e_midSlit + 1, VT_EMPTY},
        {2, e_midSlit + 1, VT_R4},
        {1, e_slitExit, VT_R4},
        {1, 87, VT_EMPTY}, // in no row: the array's entry 6
        {1, 109, VT_EMPTY},
        // Words 321 to 344: rows of four experiments (the extractor in 333).
        {1, e_esl2dc, VT_R4},
        {1, e_esl2dc + 1, VT_EMPTY},
        {1, 325, VT_R4},
        {1, 326, VT_EMPTY},
        {1, 333, VT_R4},
        {1, 341, VT_R4},
        {2, 342, VT_R4},
        {2, 343, VT_EMPTY},
        {8, 344, VT_R4},
        {1, e_pulse_delay_segments + 4, VT_EMPTY},
        {2, rb + e_range_start_segments, VT_I4},
        {2, rb + e_range_start_segments + 3, VT_EMPTY},
        {0, 64, VT_I4},
        {0, e_ion_polarity, VT_EMPTY},
        {0, rb + 69, VT_R4},
        {0, rb + e_ion_polarity, VT_EMPTY},
        {99, e_ion_polarity + 7, VT_R4}, // more than eight counts as eight
        {8, 384, VT_I4},
        {2, -1, VT_EMPTY},
        {2, 770, VT_EMPTY},
    };
    const std::vector<Bstr> labels = names();
    for (const Case& c : cases) {
        const std::vector<uint32_t> words = blocks(c.segments);
        const Variant value = spectrumMetadataElement(words, labels, c.element);
        EXPECT_EQ(value.vt(), c.expected) << c.segments << " segments, element " << c.element;
        if (value.vt() == VT_R4) {
            EXPECT_EQ(value.fltVal(), static_cast<float>(c.element));
        } else if (value.vt() == VT_I4) {
            EXPECT_EQ(value.lVal(), static_cast<int32_t>(words[c.element]));
        }
    }
}

TEST(SpectrumMetadataTest, AShortBlockFillsOnlyTheWordsItHolds) {
    const std::vector<uint32_t> words = blocks(1, 100);
    const Variant all = spectrumMetadata(words, names());
    ASSERT_EQ(all.vt(), VT_ARRAY | VT_VARIANT);
    const std::span<const Variant> values = std::as_const(*all.parray()).data<Variant>();
    ASSERT_EQ(values.size(), 770u);
    EXPECT_EQ(values[10].vt(), VT_R4);
    EXPECT_EQ(values[65].vt(), VT_R4);
    EXPECT_TRUE(values[100].isEmpty());
    EXPECT_TRUE(values[kBlockWords + 77].isEmpty());
    // No names at all: nothing is filled.
    const Variant unnamed = spectrumMetadata(blocks(2), std::vector<Bstr>(770));
    for (const Variant& v : std::as_const(*unnamed.parray()).data<Variant>()) {
        EXPECT_TRUE(v.isEmpty());
    }
}

} // namespace
