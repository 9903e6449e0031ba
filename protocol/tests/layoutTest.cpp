// Word positions of the shared wire records.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "acqBoard.h"
#include "ddeCycle.h"
#include "dspParmSet.h"
#include "parameterBlock.h"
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

TEST(WireLayout, RevisionReplyRecords) {
    EXPECT_EQ(word(offsetof(revisionStruct_t, data)), 1u);
    EXPECT_EQ(word(offsetof(revisionData_t, subsystemRevision)), 20u);
    EXPECT_EQ(kAtomHeaderWords + word(offsetof(revisionStruct_t, data[10])), 26u + 40u * 10u);
    EXPECT_EQ(eRevisionReply, 0x40000074u);
}

TEST(WireLayout, ParameterResponseHeaderKeepsOnlyItsWords) {
    std::vector<uint32_t> atom(kParmAtomWords, 0xDDDDDDDDu);
    setParmResponseHeader(atom.data(), 12.5f);
    EXPECT_EQ(atom[CAtom::ulLen], 795u);
    EXPECT_EQ(atom[CAtom::ulType], 0x40000320u);
    EXPECT_EQ(atom[CAtom::ulSrc], 3u);
    EXPECT_EQ(wordToFloat(atom[CAtom::m_fTimeStamp]), 12.5f);
    EXPECT_EQ(atom[CAtom::m_ulDataFormat], 0u);
    EXPECT_EQ(atom[CAtom::m_ulReserved7], 0u);
    EXPECT_EQ(atom[CAtom::m_ulSequence], 0xDDDDDDDDu) << "other header words are left alone";
    EXPECT_EQ(atom[kParmSetpointWord], 0xDDDDDDDDu);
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

#include "parameterBlock.h"

namespace {

TEST(ParameterBlock, WordPositionsAndTypes) {
    EXPECT_EQ(word(offsetof(CCntlParamsStruct_t, m_extra_valve3)), 54u);
    EXPECT_EQ(word(offsetof(CCntlParamsStruct_t, m_lNumberOfDataRanges)), 55u);
    EXPECT_EQ(word(offsetof(CCntlParamsStruct_t, m_lExperimentTag)), 64u);
    EXPECT_EQ(word(offsetof(CCntlParamsStruct_t, m_esChamber)), 81u);
    EXPECT_EQ(word(offsetof(CCntlParamsStruct_t, m_esl2ph)), 337u);
    EXPECT_EQ(word(offsetof(CCntlParamsStruct_t, m_lfPulseDelays)), 345u);
    EXPECT_EQ(word(offsetof(CCntlParamsStruct_t, m_lfRangeLength)), 369u);
    EXPECT_EQ(word(offsetof(CCntlParamsStruct_t, m_lfFaults)), 377u);
    EXPECT_EQ(e_slicerIndex, e_esChamber + 5);
    EXPECT_EQ(e_acquisitionSpeed, 72);
    EXPECT_TRUE(blockWordIsInteger(55));
    EXPECT_TRUE(blockWordIsInteger(376));
    EXPECT_FALSE(blockWordIsInteger(54));
    EXPECT_FALSE(blockWordIsInteger(377));
}

TEST(ParameterBlock, ValuesReadByTheirWordType) {
    uint32_t block[kBlockWords] = {};
    setBlockInt(block, e_numberOfDataRanges, 3);
    setBlockFloat(block, e_extra_valve3, 3.0f);
    block[e_fault_registers] = floatToWord(1.5f);
    EXPECT_EQ(parmValueOffset(block, 55), 3.0f);
    EXPECT_EQ(parmValueOffset(block, 54), 3.0f);
    EXPECT_EQ(parmValueOffset(block, 377), 1.5f);
}

TEST(ParameterBlock, FastPolaritySwitchNeedsTwoExperimentsWithDifferentLiners) {
    uint32_t block[kBlockWords] = {};
    setBlockFloat(block, e_esChamber, 1000.0f);
    setBlockFloat(block, e_esChamber + 1, -1000.0f);
    setBlockInt(block, e_experiment_tag, 1);
    EXPECT_FALSE(asksFastPolaritySwitch(block));
    setBlockInt(block, e_experiment_tag, 2);
    EXPECT_TRUE(asksFastPolaritySwitch(block));
    setBlockFloat(block, e_esChamber + 1, 1000.0f);
    EXPECT_FALSE(asksFastPolaritySwitch(block));
    // A float 2.0 written into the integer word reads as a huge experiment count.
    block[e_experiment_tag] = floatToWord(2.0f);
    EXPECT_EQ(blockInt(block, e_experiment_tag), 0x40000000);
}

} // namespace
