#include <gtest/gtest.h>

#include <vector>

#include "dataContainer.h"

namespace {

uint32_t pack(uint32_t upper, uint32_t lower) {
    return (upper << 16) | lower;
}

// A container of `words` words whose point count (block word 16) is `points`.
std::vector<uint32_t> container(uint32_t format, float points, size_t words) {
    std::vector<uint32_t> atom(words, 0);
    atom[CAtom::ulLen] = static_cast<uint32_t>(words);
    atom[CAtom::ulType] = eDataContainer;
    atom[CAtom::m_ulDataFormat] = format;
    atom[kSetpointBlockWord + kBlockPoints] = floatToWord(points);
    return atom;
}

// Packs points p0..p(n-1) by groups of four from word `first`.
void packPoints(std::vector<uint32_t>& atom, size_t first, const std::vector<uint32_t>& p) {
    for (size_t g = 0; g + 3 < p.size(); g += 4) {
        atom[first + g / 2] = pack(p[g], p[g + 2]);
        atom[first + g / 2 + 1] = pack(p[g + 1], p[g + 3]);
    }
}

TEST(DataContainer, PackedEightPointsExpandInPlace) {
    const std::vector<uint32_t> p = {10, 11, 12, 13, 65535, 0, 7, 40000};
    auto atom = container(kFormatPackedFull, 8, kContainerHeadWords + 4);
    packPoints(atom, kContainerHeadWords, p);
    atom.resize(kContainerHeadWords + 8); // the buffer has room for the expansion
    EXPECT_EQ(expandDataAtom(atom.data(), atom.size()), kExpandDone);
    EXPECT_EQ(atom[CAtom::m_ulDataFormat], kFormatFull);
    EXPECT_EQ(atom[CAtom::ulLen], 803u);
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(atom[kContainerHeadWords + i], p[i]) << "point " << i;
}

TEST(DataContainer, TenPointsRepeatTheLastDecodedPoint) {
    const std::vector<uint32_t> p = {1, 2, 3, 4, 5, 6, 7, 8};
    auto atom = container(kFormatPackedFull, 10, kContainerHeadWords + 5);
    packPoints(atom, kContainerHeadWords, p);
    atom[kContainerHeadWords + 4] = pack(99, 98); // trailing packed word, not decoded
    atom.resize(kContainerHeadWords + 10);
    EXPECT_EQ(expandDataAtom(atom.data(), atom.size()), kExpandDone);
    EXPECT_EQ(atom[CAtom::ulLen], kContainerHeadWords + 10u);
    EXPECT_EQ(atom[kContainerHeadWords + 7], 8u);
    EXPECT_EQ(atom[kContainerHeadWords + 8], 8u);
    EXPECT_EQ(atom[kContainerHeadWords + 9], 8u);
}

TEST(DataContainer, FewerThanFourPackedPointsAreZero) {
    auto atom = container(kFormatPackedFull, 3, kContainerHeadWords + 2);
    atom[kContainerHeadWords] = pack(5, 6);
    atom[kContainerHeadWords + 1] = pack(7, 8);
    atom.resize(kContainerHeadWords + 3);
    expandDataAtom(atom.data(), atom.size());
    EXPECT_EQ(atom[CAtom::ulLen], kContainerHeadWords + 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(atom[kContainerHeadWords + i], 0u);
}

TEST(DataContainer, Format11KeepsRangeWordsAndExpandsFrom813) {
    const std::vector<uint32_t> p = {100, 200, 300, 400};
    auto atom = container(kFormatPackedRanges, 1000, kFirstRangePointsWord + 2);
    atom[kRangeTotalWord] = 4;
    atom[kRangeMarkerWord] = 1;
    atom[kFirstRangeCountWord] = 4;
    atom[kFirstRangeStartWord] = 250;
    packPoints(atom, kFirstRangePointsWord, p);
    atom.resize(kFirstRangePointsWord + 4);
    EXPECT_EQ(expandDataAtom(atom.data(), atom.size()), kExpandDone);
    EXPECT_EQ(atom[CAtom::m_ulDataFormat], kFormatRanges);
    EXPECT_EQ(atom[CAtom::ulLen], 817u);
    EXPECT_EQ(atom[kFirstRangeCountWord], 4u);
    EXPECT_EQ(atom[kFirstRangeStartWord], 250u);
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(atom[kFirstRangePointsWord + i], p[i]);
}

TEST(DataContainer, UnpackedFormatsAreLeftUnchanged) {
    for (uint32_t format : {kFormatFull, kFormatRanges}) {
        auto atom = container(format, 4, kContainerHeadWords + 4);
        atom[kContainerHeadWords] = 0x12345678u;
        const auto before = atom;
        EXPECT_EQ(expandDataAtom(atom.data(), atom.size()), kExpandNotPacked);
        EXPECT_EQ(atom, before);
    }
}

TEST(DataContainer, MalformedCountNeverOverrunsAtomOrBuffer) {
    // Claims 1,000,000 points but the atom holds 4 packed words (8 points) and the
    // buffer has room for 12 point words only.
    std::vector<uint32_t> buffer(kContainerHeadWords + 12 + 16, 0xDEADBEEFu);
    auto atom = container(kFormatPackedFull, 1.0e6f, kContainerHeadWords + 4);
    std::copy(atom.begin(), atom.end(), buffer.begin());
    const size_t capacity = kContainerHeadWords + 12;
    EXPECT_EQ(expandDataAtom(buffer.data(), capacity), kExpandClamped);
    EXPECT_EQ(buffer[CAtom::ulLen], kContainerHeadWords + 8u);
    for (size_t i = capacity; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xDEADBEEFu) << "word " << i << " written past the buffer";

    // A room smaller than the packed words bounds the expansion as well.
    auto tight = container(kFormatPackedFull, 8, kContainerHeadWords + 4);
    tight.resize(kContainerHeadWords + 5);
    EXPECT_EQ(expandDataAtom(tight.data(), kContainerHeadWords + 5), kExpandClamped);
    EXPECT_EQ(tight[CAtom::ulLen], kContainerHeadWords + 5u);
}

TEST(DataContainer, MalformedRangeCountIsBoundedToo) {
    auto atom = container(kFormatPackedRanges, 0, kFirstRangePointsWord + 1);
    atom[kFirstRangeCountWord] = 0x7FFFFFFF;
    atom.resize(kFirstRangePointsWord + 2);
    EXPECT_EQ(expandDataAtom(atom.data(), atom.size()), kExpandClamped);
    EXPECT_EQ(atom[kFirstRangeCountWord], 2u);
    EXPECT_EQ(atom[CAtom::ulLen], kFirstRangePointsWord + 2u);
}

TEST(DataContainer, GetDataPtrFindsTheFirstRun) {
    auto full = container(kFormatFull, 1000.9f, kContainerHeadWords + 1000);
    int n = -1;
    uint32_t* data = nullptr;
    EXPECT_EQ(getDataPtrFromAtom(full.data(), &n, &data), 1);
    EXPECT_EQ(n, 1000);
    EXPECT_EQ(data, full.data() + kContainerHeadWords);

    auto ranges = container(kFormatRanges, 0, kFirstRangePointsWord + 50);
    ranges[kFirstRangeCountWord] = 50;
    EXPECT_EQ(getDataPtrFromAtom(ranges.data(), &n, &data), 1);
    EXPECT_EQ(n, 50);
    EXPECT_EQ(data, ranges.data() + kFirstRangePointsWord);

    auto notData = container(kFormatFull, 10, kContainerHeadWords + 10);
    notData[CAtom::ulType] = eMSEWrite;
    EXPECT_EQ(getDataPtrFromAtom(notData.data(), &n, &data), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(data, nullptr);
}

TEST(DataContainer, GetDataPtrCountStaysInsideTheAtom) {
    auto atom = container(kFormatFull, 5000, kContainerHeadWords + 10);
    int n = 0;
    uint32_t* data = nullptr;
    getDataPtrFromAtom(atom.data(), &n, &data);
    EXPECT_EQ(n, 10);
    atom[CAtom::m_ulDataFormat] = kFormatPackedFull;
    getDataPtrFromAtom(atom.data(), &n, &data);
    EXPECT_EQ(n, 20); // two points per word
}

TEST(DataContainer, LengthFromDspParmSet) {
    SdspparmSet set{};
    set.nPoints = 100'000;
    EXPECT_EQ(dataAtomLength(set), 795 + 100'000);
    set.nRanges = 1;
    set.rangeLength[0] = 5'000;
    EXPECT_EQ(dataAtomLength(set), 795 + 16 + 2 + 5'000);
    set.nRanges = -2;
    EXPECT_EQ(dataAtomLength(set), 795 + 16 - 4);
    set.nRanges = 50; // never reads past the eight range slots
    for (auto& l : set.rangeLength)
        l = 1;
    EXPECT_EQ(dataAtomLength(set), 795 + 16 + 100 + 8);
}

} // namespace
