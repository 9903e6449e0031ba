// The setup atom's records: their byte positions from the counts, the
// required length, and doubles read and written at unaligned offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddeRecords.h"

namespace {

s_DDESetup_Header counts(int i, int e, int c, int n, int p) {
    s_DDESetup_Header h{};
    h.InclusionElements = i;
    h.ExclusionElements = e;
    h.CIDTableEntries = c;
    h.NumberTransientEntries = n;
    h.CalibrationParms = p;
    return h;
}

TEST(DDESetupLayout, OffsetsFollowTheCounts) {
    const struct {
        int i, e, c, n, p;
    } cases[] = {{1, 1, 1, 1, 2}, {3, 2, 4, 5, 7}, {8192, 32000, 1, 1, 2}};
    for (const auto& k : cases) {
        const DDESetupLayout at = locateDDESetup(counts(k.i, k.e, k.c, k.n, k.p));
        const uint64_t ie = 120ull * (k.i + k.e);
        EXPECT_EQ(at.inclusion, 48u);
        EXPECT_EQ(at.exclusion, 48u + 120ull * k.i);
        EXPECT_EQ(at.peakFinder, 48u + ie);
        EXPECT_EQ(at.cidTable, 100u + ie);
        EXPECT_EQ(at.numTransTable, 100u + ie + 116ull * k.c);
        EXPECT_EQ(at.expSpecifier, 100u + ie + 116ull * k.c + 44ull * k.n);
        EXPECT_EQ(at.calibration, 320u + ie + 116ull * k.c + 44ull * k.n);
        EXPECT_EQ(at.experimentCode, 320u + ie + 116ull * k.c + 44ull * k.n + 8ull * k.p);
        EXPECT_EQ(at.extraParms, 324u + ie + 116ull * k.c + 44ull * k.n + 8ull * k.p);
        EXPECT_EQ(at.atomWords * 4, 640u + ie + 116ull * k.c + 44ull * k.n + 8ull * k.p);
    }
}

TEST(DDESetupLayout, SmallestSetupIs264Words) {
    EXPECT_EQ(locateDDESetup(counts(1, 1, 1, 1, 2)).atomWords, 264u);
}

TEST(DDESetupLayout, NegativeAndHugeCountsGiveNoOverflow) {
    const DDESetupLayout negative = locateDDESetup(counts(-5, -1, -7, -2, -9));
    EXPECT_EQ(negative.atomWords * 4, 640u) << "negative counts locate as none";
    const DDESetupLayout huge = locateDDESetup(counts(INT32_MAX, INT32_MAX, INT32_MAX, 1, 2));
    EXPECT_GT(huge.atomWords, static_cast<uint64_t>(UINT32_MAX));
}

TEST(DDESetupLayout, CountLimits) {
    EXPECT_EQ(ddeSetupCountsValid(counts(1, 1, 1, 1, 2)), 1);
    EXPECT_EQ(ddeSetupCountsValid(counts(0, 1, 1, 1, 2)), 0);
    EXPECT_EQ(ddeSetupCountsValid(counts(1, 0, 1, 1, 2)), 0);
    EXPECT_EQ(ddeSetupCountsValid(counts(1, 1, 0, 1, 2)), 0);
    EXPECT_EQ(ddeSetupCountsValid(counts(1, 1, 1, 0, 2)), 0);
    EXPECT_EQ(ddeSetupCountsValid(counts(1, 1, 1, 1, 1)), 0);
}

TEST(DDESetupLayout, InitialAtomCarriesGuardCountsAndZeros) {
    const s_DDESetup_Header h = counts(2, 1, 1, 1, 3);
    std::vector<uint32_t> atom(locateDDESetup(h).atomWords, 0xAAAAAAAAu);
    EXPECT_EQ(initDDESetupAtom(atom.data(), h), atom.size());
    EXPECT_EQ(atom[CAtom::ulType], static_cast<uint32_t>(eDDESetup));
    const auto back = readDDERecord<s_DDESetup_Header>(atomPayload(atom.data()), 0);
    EXPECT_EQ(+back.AccessControl, kDDESetupAccessControl);
    EXPECT_EQ(+back.InclusionElements, 2);
    EXPECT_EQ(+back.CalibrationParms, 3);
    for (size_t w = kAtomHeaderWords + 12; w < atom.size(); ++w)
        ASSERT_EQ(atom[w], 0u) << w;
}

TEST(DDERecords, UnalignedDoublesAreByteExact) {
    // fragmenter at 52 and the experiment specifier's dReserved01 at 196.
    std::vector<uint32_t> words(64, 0);
    s_PeakInclusion entry{};
    entry.fragmenter = 123.25;
    entry.collisionEnergy = -1.0;
    writeDDERecord(words.data(), 0, entry);
    double raw;
    std::memcpy(&raw, reinterpret_cast<unsigned char*>(words.data()) + 52, 8);
    EXPECT_EQ(raw, 123.25);
    const double energy = readDDERecord<s_PeakInclusion>(words.data(), 0).collisionEnergy;
    EXPECT_EQ(energy, -1.0);

    s_ExpSpecifier specifier{};
    specifier.dReserved01 = 2.5;
    writeDDERecord(words.data(), 4, specifier);
    std::memcpy(&raw, reinterpret_cast<unsigned char*>(words.data()) + 4 + 196, 8);
    EXPECT_EQ(raw, 2.5);
}

} // namespace
