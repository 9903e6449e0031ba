// The firmware atom decoders against a recording owner: containers of
// both formats and every malformed length, the block adjustments, a full
// pool, parameter responses of any length, tune profiles and slicer replies.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "dataContainer.h"
#include "instance/CDataInstance.h"
#include "link/atomDecoders.h"
#include "records.h"
#include "tests/commDrvRecorders.h"
#include "tuneRecords.h"

namespace atomDecodersTest {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

uint32_t word(float value) {
    return std::bit_cast<uint32_t>(value);
}

float floatOf(uint32_t w) {
    return std::bit_cast<float>(w);
}

// A container of `length` words: format, run time 2.5 s, sample k = k + 1.
Words container(uint32_t length, uint32_t format, float seconds = 2.5f) {
    Words atom(length, 0);
    atom[CAtom::ulLen] = length;
    atom[CAtom::ulType] = eDataContainer;
    if (length > CAtom::m_fTimeStamp)
        atom[CAtom::m_fTimeStamp] = word(seconds);
    if (length > CAtom::m_ulDataFormat)
        atom[CAtom::m_ulDataFormat] = format;
    for (uint32_t i = kContainerHeadWords; i < length; ++i)
        atom[i] = i - kContainerHeadWords + 1;
    return atom;
}

Words rangeContainer(uint32_t length, int32_t firstRangeCount) {
    Words atom = container(length, kFormatRanges);
    if (length > static_cast<uint32_t>(kFirstRangeCountWord))
        atom[kFirstRangeCountWord] = static_cast<uint32_t>(firstRangeCount);
    return atom;
}

uint32_t& block(Words& atom, int member) {
    return atom[kParmSetpointWord + member];
}

uint32_t& readback(Words& atom, int member) {
    return atom[kParmReadbackWord + member];
}

struct ContainerCase {
    const char* name;
    Words atom;
    int32_t samples; // -1: nothing comes of it
    RecordedOwnerReport report;
};

class ContainerTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerTest, YieldsItsSamplesOrIsReportedAndDropped) {
    RecordingOwner owner;
    Words atom = GetParam().atom;
    CWrapperAtom* wrapper = ProcessDataContainer(atom.data(), owner);
    if (GetParam().samples < 0) {
        EXPECT_EQ(wrapper, nullptr);
        EXPECT_EQ(owner.reports(), std::vector<RecordedOwnerReport>{GetParam().report});
        EXPECT_EQ(owner.SpectrumPool()->InUse(), 0);
        return;
    }
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(owner.reports().empty());
    EXPECT_EQ(wrapper->m_nPoints, GetParam().samples);
    ASSERT_GE(wrapper->m_payload.size(), static_cast<size_t>(GetParam().samples));
    for (int32_t k = 0; k < GetParam().samples; ++k) // copied from word 795 on
        ASSERT_EQ(static_cast<uint32_t>(wrapper->m_payload[k]), atom[kContainerHeadWords + k]) << k;
    ASSERT_EQ(wrapper->m_blocks.size(), static_cast<size_t>(kBlockPairWords));
    EXPECT_EQ(wrapper->m_nReceiverValue1, static_cast<int32_t>(atom[CAtom::m_ulDataFormat]));
    EXPECT_EQ(wrapper->m_nCurrentTimeMs, 2500);
}

constexpr uint32_t kHead = kContainerHeadWords;

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerTest,
    ::testing::Values(
        ContainerCase{"FormatTwo", container(kHead + 10, 2), -1, {true, 8455}},
        ContainerCase{"FullSpectrum", container(kHead + 4000, kFormatFull), 4000, {}},
        ContainerCase{"OneRange", rangeContainer(kHead + 1200, 1000), 1000, {}},
        ContainerCase{"RangeFillingTheAtom", rangeContainer(kHead + 30, 30), 30, {}},
        ContainerCase{"EmptyRange", rangeContainer(kFirstRangePointsWord, 0), 0, {}},
        ContainerCase{
            "NegativeRunTime", container(kHead + 8, kFormatFull, -0.5f), -1, {false, 8580}},
        ContainerCase{
            "RunTimeNotANumber", container(kHead + 8, kFormatFull, kNaN), -1, {false, 8580}},
        ContainerCase{"FullWithoutBlocks", container(kHead - 1, kFormatFull), -1, {true, 8455}},
        ContainerCase{"HeaderOnly", container(kAtomHeaderWords, kFormatFull), -1, {true, 8455}},
        ContainerCase{
            "RangeWithoutHead", rangeContainer(kFirstRangePointsWord - 1, 0), -1, {true, 8455}},
        ContainerCase{"RangeBeyondTheAtom", rangeContainer(kHead + 30, 31), -1, {true, 8455}},
        ContainerCase{"NegativeRange", rangeContainer(kHead + 30, -1), -1, {true, 8455}},
        ContainerCase{"HugeRange", rangeContainer(kHead + 30, 0x7FFFFFFF), -1, {true, 8455}},
        ContainerCase{"AboveTheLargestSpectrum",
                      container(kHead + kMaxSpectrumPoints + 1, 0),
                      -1,
                      {true, 8455}},
        ContainerCase{"TheLargestSpectrum",
                      container(kHead + kMaxSpectrumPoints, 0),
                      static_cast<int32_t>(kMaxSpectrumPoints),
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PolarityCase {
    int32_t scanSegment;
    float polarity;
    float fragmentor; // expected
};

class BlockAdjustmentTest : public ::testing::TestWithParam<PolarityCase> {};

TEST_P(BlockAdjustmentTest, OffsetsFollowThePolarityOfTheScanSegment) {
    RecordingOwner owner;
    Words atom = container(kHead + 16, kFormatFull, 1.25f);
    readback(atom, e_experiment_tag) = static_cast<uint32_t>(GetParam().scanSegment);
    block(atom, e_ion_polarity + 3) = word(GetParam().polarity);
    block(atom, e_apciExtra4) = word(5.0f);
    block(atom, e_fragment) = word(100.0f);
    block(atom, e_skim1) = word(40.0f);
    CWrapperAtom* wrapper = ProcessDataContainer(atom.data(), owner);
    ASSERT_NE(wrapper, nullptr);
    const float offset = GetParam().fragmentor - 100.0f;
    EXPECT_EQ(floatOf(wrapper->BlockWord(e_fragment)), GetParam().fragmentor);
    EXPECT_EQ(floatOf(wrapper->BlockWord(e_skim1)), 40.0f + offset);
    EXPECT_EQ(floatOf(wrapper->BlockWord(e_runRetentionTime)), 1250.0f);
    EXPECT_EQ(floatOf(wrapper->ReadbackWord(e_runRetentionTime)), 1250.0f);
    EXPECT_EQ(floatOf(wrapper->BlockWord(e_auxInput)), 1.25f);
    EXPECT_EQ(floatOf(wrapper->ReadbackWord(e_apciExtra4)), 5.0f);
    EXPECT_EQ(wrapper->m_nScanSegment, GetParam().scanSegment);
}

INSTANTIATE_TEST_SUITE_P(Polarities, BlockAdjustmentTest,
                         ::testing::Values(PolarityCase{3, 0.0f, 95.0f},
                                           PolarityCase{3, 1.0f, 105.0f},
                                           PolarityCase{8, 0.0f, 100.0f},
                                           PolarityCase{-1, 0.0f, 100.0f}));

TEST(ProcessDataContainer, AnMSMSSpectrumIsLevelTwo) {
    RecordingOwner owner;
    Words atom = container(kHead + 4, kFormatFull);
    block(atom, e_vScint) = word(1.0f);
    CWrapperAtom* wrapper = ProcessDataContainer(atom.data(), owner);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->m_nReceiverValue2, 2);
}

TEST(ProcessDataContainer, AFullPoolDuringARunQueuesAStopAndReports8447) {
    for (const int32_t state : {kTofRun, kTofReady}) {
        RecordingOwner owner;
        owner.setRunState(state);
        Words atom = container(kHead + 4, kFormatFull);
        for (int i = 0; i < kSpectrumPoolSlots; ++i)
            ASSERT_NE(ProcessDataContainer(atom.data(), owner), nullptr);
        EXPECT_EQ(ProcessDataContainer(atom.data(), owner), nullptr);
        if (state == kTofRun) {
            EXPECT_EQ(owner.commands(), std::vector<int32_t>{4});
            EXPECT_EQ(owner.reports(), (std::vector<RecordedOwnerReport>{{true, 8447}}));
        } else { // outside a run the spectrum goes silently
            EXPECT_TRUE(owner.commands().empty());
            EXPECT_TRUE(owner.reports().empty());
        }
    }
}

TEST(ProcessDataContainer, ANewSizeResizesThePool) {
    RecordingOwner owner;
    Words small = container(kHead + 10, kFormatFull);
    Words large = container(kHead + 20, kFormatFull);
    ASSERT_NE(ProcessDataContainer(small.data(), owner), nullptr);
    EXPECT_EQ(owner.SpectrumPool()->NumberOfDataPoints(), 10);
    CWrapperAtom* wrapper = ProcessDataContainer(large.data(), owner);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(owner.SpectrumPool()->NumberOfDataPoints(), 20);
    EXPECT_EQ(wrapper->m_payload[19], 20);
}

struct ResponseCase {
    uint32_t length;
    int32_t blockWords;
};

class ParameterResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ParameterResponseTest, CopiesWhatTheAtomHoldsAndZeroesTheRest) {
    RecordingOwner owner;
    const uint32_t length = GetParam().length;
    Words atom(length, 0);
    atom[CAtom::ulLen] = length;
    atom[CAtom::ulType] = eTypeParameterResponse;
    atom[CAtom::m_fTimeStamp] = word(3.5f);
    for (uint32_t i = kParmSetpointWord; i < length; ++i)
        atom[i] = 0x1000 + i;
    std::unique_ptr<CWrapperAtom> wrapper = ProcessTypeParameterResponse(atom.data(), owner);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->m_nKind, ATOMTYPE_GENERIC);
    EXPECT_EQ(wrapper->m_nBlockWords, GetParam().blockWords);
    EXPECT_EQ(wrapper->m_nCurrentTimeMs, 3500);
    ASSERT_EQ(wrapper->m_blocks.size(), static_cast<size_t>(kBlockPairWords));
    for (int32_t i = 0; i < kBlockPairWords; ++i) {
        const uint32_t expected = i < GetParam().blockWords ? 0x1000 + kParmSetpointWord + i : 0;
        ASSERT_EQ(wrapper->m_blocks[i], expected) << i;
    }
    // The segments come from words the atom may not hold.
    EXPECT_EQ(wrapper->m_nTimeSegment,
              length > 88u ? static_cast<int32_t>(0x1000 + kDecodedTimeSegmentWord) : 0);
    EXPECT_EQ(wrapper->m_nScanSegment,
              length > 474u ? static_cast<int32_t>(0x1000 + kDecodedScanSegmentWord) : 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ParameterResponseTest,
                         ::testing::Values(ResponseCase{kParmAtomWords, 770},
                                           ResponseCase{kParmAtomWords + 40, 770},
                                           ResponseCase{400, 375}, ResponseCase{60, 35},
                                           ResponseCase{kAtomHeaderWords, 0}));

// A tune-profile answer of `length` words with points (AMU i + 100, intensity 10 i).
Words tuneProfile(uint32_t length, float count) {
    Words atom(length, 0);
    atom[CAtom::ulLen] = length;
    atom[CAtom::ulType] = eTUNEProfile;
    if (length > static_cast<uint32_t>(kTuneProfileCountWord))
        atom[kTuneProfileCountWord] = word(count);
    for (uint32_t i = 0; kTuneProfilePointsWord + 2 * i + 1 < length; ++i) {
        atom[kTuneProfilePointsWord + 2 * i] = word(100.0f + i);
        atom[kTuneProfilePointsWord + 2 * i + 1] = word(10.0f * i);
    }
    return atom;
}

struct ProfileCase {
    uint32_t length;
    float count;
    int32_t points;
};

class TuneProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(TuneProfileTest, HoldsNoMorePointsThanTheAtom) {
    RecordingOwner owner;
    const Words atom = tuneProfile(GetParam().length, GetParam().count);
    ProcessTuneProfile(atom.data(), owner);
    ASSERT_EQ(owner.owned().size(), 1u); // queued by the decoder itself
    const CWrapperAtom& wrapper = *owner.owned()[0];
    EXPECT_EQ(wrapper.m_nKind, ATOMTYPE_RECEIVETUNEPROFILE);
    ASSERT_EQ(wrapper.m_points.count, GetParam().points);
    for (int32_t i = 0; i < GetParam().points; ++i) {
        EXPECT_EQ(wrapper.m_points.masses[i], 100.0 + i);
        EXPECT_EQ(wrapper.m_points.times[i], 10.0 * i); // the intensities
    }
    EXPECT_TRUE(owner.reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Profiles, TuneProfileTest,
                         ::testing::Values(ProfileCase{65, 3.0f, 3}, ProfileCase{61, 3.0f, 1},
                                           ProfileCase{60, 3.0f, 0}, ProfileCase{58, 3.0f, 0},
                                           ProfileCase{30, 3.0f, 0}, ProfileCase{65, -2.0f, 0},
                                           ProfileCase{65, kNaN, 0}, ProfileCase{65, 2.9f, 2},
                                           ProfileCase{65, 1e30f, 3}));

TEST(ProcessTuneProfile, AProfileThatCannotBeQueuedIsReported) {
    RecordingOwner owner;
    owner.failAppends(true);
    const Words atom = tuneProfile(65, 3.0f);
    ProcessTuneProfile(atom.data(), owner);
    EXPECT_EQ(owner.reports(), (std::vector<RecordedOwnerReport>{{true, 8454}}));
}

TEST(ProcessSlicerRunTimesResponse, GivesHoursRunTimeFirst) {
    RecordingOwner owner;
    Words atom(kSlicerAtomWords, 0);
    atom[CAtom::ulLen] = kSlicerAtomWords;
    atom[CAtom::ulType] = eSlicerRunTimes | kReplyBit;
    atom[26] = 120; // instrument-on time 0, minutes
    atom[36] = 60;  // run time 0
    atom[35] = 0xFFFFFFFF;
    atom[45] = 30;
    ProcessSlicerRunTimesResponse(atom.data(), owner);
    ASSERT_TRUE(owner.slicerHours());
    const SlicerHours hours = *owner.slicerHours();
    EXPECT_EQ(hours[0], 1.0);
    EXPECT_EQ(hours[1], 2.0);
    EXPECT_EQ(hours[18], 0.5);
    EXPECT_EQ(hours[19], 4294967295.0 / 60.0); // unsigned
    EXPECT_EQ(hours[2], 0.0);

    RecordingOwner shortReply;
    atom[CAtom::ulLen] = kSlicerAtomWords - 1;
    ProcessSlicerRunTimesResponse(atom.data(), shortReply);
    EXPECT_FALSE(shortReply.slicerHours());
    EXPECT_EQ(shortReply.reports(), (std::vector<RecordedOwnerReport>{{true, 8455}}));
}

} // namespace

} // namespace atomDecodersTest
