// Word positions of the shared wire records.
#include <gtest/gtest.h>

#include <cstddef>

#include "acqBoard.h"
#include "ddeCycle.h"
#include "dspParmSet.h"
#include "records.h"
#include "sharedMemoryAtoms.h"

namespace {

constexpr size_t word(size_t byteOffset) {
    return byteOffset / 4;
}

TEST(WireLayout, DspParmSetWords) {
    EXPECT_EQ(word(offsetof(SdspparmSet, parmTag)), 5u);
    EXPECT_EQ(word(offsetof(SdspparmSet, pulserControl)), 8u);
    EXPECT_EQ(word(offsetof(SdspparmSet, pulserParms)), 11u);
    EXPECT_EQ(word(offsetof(SdspparmSet, nParms)), 35u);
    EXPECT_EQ(word(offsetof(SdspparmSet, nRepeat_experiments)), 38u);
    EXPECT_EQ(word(offsetof(SdspparmSet, experimentAddress)), 119u);
    EXPECT_EQ(word(offsetof(SdspparmSet, data)), 199u);
    EXPECT_EQ(word(offsetof(SdspparmSet, address)), 299u);
    EXPECT_EQ(word(offsetof(SdspparmSet, nRanges)), 399u);
    EXPECT_EQ(word(offsetof(SdspparmSet, rangeLength)), 408u);
    EXPECT_EQ(word(offsetof(SdspparmSet, reserved_02)), 417u);
    EXPECT_EQ(kDspParmSetAtomWords, 445u);
}

TEST(WireLayout, DecisionCycleRecords) {
    EXPECT_EQ(word(offsetof(s_DDECycle, m_lNum_of_points)), 2u);
    EXPECT_EQ(word(offsetof(s_DDECycle, m_precision_start_time)), 5u);
    EXPECT_EQ(word(offsetof(s_DDECyclePoint, m_lReserved_01)), 4u);
    EXPECT_EQ(word(offsetof(s_DDECyclePoint, m_precursor_mass)), 6u);
    EXPECT_EQ(word(offsetof(s_DDECyclePoint, m_collisionEnergy)), 7u);
    EXPECT_EQ(ddeCycleAtomWords(2), 25u + 10u + 24u);
}

TEST(WireLayout, RecordsAndPool) {
    EXPECT_EQ(word(offsetof(slicerRunTimes_t, mSlicerRunTimes.RunTime)), 11u);
    EXPECT_EQ(word(offsetof(SMSEReadbacks, nReadbacks)), 10u);
    EXPECT_EQ(kDataPoolBytes, 11'489'700u);
    EXPECT_EQ(kGrantSharedMemoryWords, 27u);
    EXPECT_EQ(boardReplyType(eMSEWrite), 0x40000004u);
}

TEST(WireLayout, RecordsRoundTripThroughWords) {
    uint32_t words[kDDECyclePointWords] = {};
    s_DDECyclePoint point{};
    point.m_lIsolationMode = 2;
    point.m_precursor_mass = 524.25f;
    writeRecord(words, point);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(wordToFloat(words[6]), 524.25f);
    EXPECT_EQ(readRecord<s_DDECyclePoint>(words).m_precursor_mass, 524.25f);
}

} // namespace
