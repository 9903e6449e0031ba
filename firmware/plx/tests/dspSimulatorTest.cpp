// The DSP simulator in the board's place: the register memory's write and
// read rules, the container period, the template's stride, the layouts of
// simulated containers, the adoption of a new set at the end of a round, and
// the replayed readback poll.
#include <gtest/gtest.h>

#include "dataContainer.h"
#include "dspParmSet.h"
#include "dspSimulator.h"
#include "linkFixture.h"
#include "parameterBlock.h"
#include "traceMark.h"

namespace dspSimulatorTest {

using DspSimulatorTest = LinkFixture;

TEST(SimulatorPeriod, PointsTimesTransientsOverTheSampleRateInTicks) {
    struct Case {
        double points, transients;
        int speed, ticks;
    };
    const Case cases[] = {
        {100'000, 10'000, 1, 60}, {100'000, 10'000, 5, 60},   {100'000, 10'000, 2, 30},
        {100'000, 10'000, 4, 15}, {573'440, 100'000, 4, 860}, {1000, 100, 1, 1},
        {0, 10'000, 1, 1}, // no points: still a pause between containers
    };
    for (const Case& c : cases)
        EXPECT_EQ(simDataPeriodTicks(c.points, c.transients, c.speed), c.ticks)
            << c.points << " x " << c.transients << " at " << c.speed;
}

TEST(SimulatorTemplate, StrideFollowsTheRequestedAndTheTemplatesSpacing) {
    struct Case {
        int requested, templateCode, stride;
        bool warned;
    };
    const Case cases[] = {
        {2, 4, 2, false}, {1, 2, 2, false}, {0, 2, 2, false}, {5, 2, 2, false},
        {1, 4, 4, false}, {5, 4, 4, false}, {2, 1, 1, true},  {2, 5, 1, true},
        {4, 2, 1, true},  {4, 0, 1, true},  {4, 4, 1, false}, {1, 1, 1, false},
    };
    for (const Case& c : cases) {
        const TraceMark mark;
        EXPECT_EQ(templateStride(c.requested, c.templateCode), c.stride)
            << c.requested << " from " << c.templateCode;
        EXPECT_EQ(mark.count("Requested a faster acquisition mode"), c.warned ? 1 : 0)
            << c.requested << " from " << c.templateCode;
    }
}

TEST_F(DspSimulatorTest, BusReadsAnswerTheLastWriteUnderTheAllOnesRule) {
    startWithoutBridge();
    dspQAtomPush(dspQ, busWrite({
                           op(kBusRead, 0x531, 0),          // 0: never written
                           op(kBusWrite, 0x530, 0x1234),    // 1
                           op(kBusRead, 0x530, 0),          // 2: 0x1234
                           op(kBusWrite, 1024, 0x55),       // 3
                           op(kBusWrite, 1024, 0xFFFFFFFF), // 4: not stored at 1024
                           op(kBusRead, 1024, 0),           // 5: 0x55
                           op(kBusWrite, 1026, 0xFFFFFFFF), // 6: stored
                           op(kBusRead, 1026, 0),           // 7
                           op(kBusWrite, 0, 5),             // 8: address 0 is no register
                           op(kBusRead, 0, 0xABC),          // 9: keeps what it carried
                           op(kBusRead, 4095, 0xDEF),       // 10
                       }));
    uint32_t* reply = waitForType(replyType(eMSEWrite));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(replyOp(reply, 0).value, 0u);
    EXPECT_EQ(replyOp(reply, 2).value, 0x1234u);
    EXPECT_EQ(replyOp(reply, 5).value, 0x55u);
    EXPECT_EQ(replyOp(reply, 7).value, 0xFFFFFFFFu);
    EXPECT_EQ(replyOp(reply, 9).value, 0xABCu);
    EXPECT_EQ(replyOp(reply, 10).value, 0xDEFu);
    release(reply);

    // A sequence is carried out and answered the same way.
    dspQAtomPush(dspQ, busWrite({op(kBusRead, 1024, 0)}, eMSESequence));
    reply = waitForType(replyType(eMSESequence));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(replyOp(reply, 0).value, 0x55u);
    release(reply);
}

TEST_F(DspSimulatorTest, OperationCountBeyondTheAtomIsBounded) {
    startWithoutBridge();
    uint32_t* atom = busWrite({op(kBusWrite, 300, 1), op(kBusWrite, 301, 2)});
    atomPayload(atom)[kMseWriteCountWord] = 1'000'000;
    dspQAtomPush(dspQ, atom);
    uint32_t* reply = waitForType(replyType(eMSEWrite));
    ASSERT_NE(reply, nullptr);
    release(reply);
    uint32_t value = 0;
    mseSimData.read(301, &value);
    EXPECT_EQ(value, 2u);
}

// A DSP parameter set atom with experiments (each of `points` and `transients`).
uint32_t* parameterSet(uint32_t tag, uint32_t points, uint32_t transients, int experiments) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kDspParmSetAtomWords + 8 * experiments;
    header[CAtom::ulType] = eSetDSPParms;
    uint32_t* atom = allocateAtom(header);
    SdspparmSet set{};
    set.nPoints = points;
    set.nTransients = transients;
    set.parmTag = tag;
    set.nExperiments = experiments;
    set.nRepeat_experiments = 1;
    set.nParms = 1;
    set.address[0] = 200;
    set.data[0] = tag;
    writeRecord(atomPayload(atom), set);
    for (int e = 0; e < experiments; ++e) {
        DSPExperimentSets exp{};
        exp.nPoints = points;
        exp.nTransients = transients;
        writeRecord(atom + kDspParmSetAtomWords + 8 * e, exp);
    }
    return atom;
}

TEST_F(DspSimulatorTest, NewSetTakesEffectOnlyAfterAFullRoundOfExperiments) {
    startWithoutBridge();
    dspQAtomPush(dspQ, parameterSet(1, 1000, 100, 3));
    auto ofTag = [](uint32_t tag) {
        return [tag](const uint32_t* a) {
            return a[CAtom::ulType] == eDataContainer && a[kParmTagWord] == tag;
        };
    };
    uint32_t* first =
        waitForAtom([&](const uint32_t* a) { return ofTag(1)(a) && a[CAtom::m_ulSignalTag] == 0; });
    ASSERT_NE(first, nullptr);
    release(first);
    dspQAtomPush(dspQ, parameterSet(2, 2000, 100, 0)); // in the middle of a round
    uint32_t last = 0;
    bool sawLast = false;
    for (int i = 0; i < 20; ++i) {
        uint32_t* c = waitForType(eDataContainer);
        ASSERT_NE(c, nullptr);
        const uint32_t tag = c[kParmTagWord];
        const uint32_t experiment = c[CAtom::m_ulSignalTag];
        const uint32_t words = c[CAtom::ulLen];
        release(c);
        if (tag == 2) {
            EXPECT_TRUE(sawLast) << "the new set came before the round ended";
            EXPECT_EQ(last, 2u) << "the container before the new set is the round's last";
            EXPECT_EQ(words, kContainerHeadWords + 2000u);
            uint32_t written = 0;
            mseSimData.read(200, &written);
            EXPECT_EQ(written, 2u) << "the set's pairs went to the bus";
            return;
        }
        EXPECT_EQ(tag, 1u);
        EXPECT_EQ(words, kContainerHeadWords + 1000u);
        last = experiment;
        sawLast = true;
    }
    FAIL() << "the new set never took effect";
}

TEST_F(DspSimulatorTest, ReadbackPollIsAnsweredOnceASecond) {
    startWithoutBridge();
    const xActionType ops[] = {op(kBusRead, 1169, 0, 3)};
    dspQAtomPush(dspQ, makeMSEPollAtom(1, 0, ops));
    const double started = linuxTime(); // the server's seconds
    uint32_t* reply = waitForType(replyType(eMSEPoll), 3.0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply[CAtom::ulLen], msePollAtomWords(1));
    release(reply);
    reply = waitForType(replyType(eMSEPoll), 3.0);
    ASSERT_NE(reply, nullptr);
    release(reply);
    EXPECT_GE(linuxTime() - started, 0.9);
}

class SimulatedContainer : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        g_dspSem = semCCreate(0, 1);
    }
    void TearDown() override {
        bFree(g_fakeDataAtom);
        g_fakeDataAtom = nullptr;
        LinkFixture::TearDown();
    }
    // A template: a format-0 spectrum of point i = 10 i at the spacing code.
    static void setTemplate(uint32_t points, float code, uint32_t heldPoints) {
        uint32_t header[kAtomHeaderWords] = {};
        header[CAtom::ulLen] = kContainerHeadWords + heldPoints;
        header[CAtom::ulType] = eSetDataPts;
        uint32_t* t = allocateAtom(header);
        setBlockFloat(t + kSetpointBlockWord, kBlockPoints, static_cast<float>(points));
        setBlockFloat(t + kSetpointBlockWord, kBlockSampleSpacing, code);
        for (uint32_t i = 0; i < heldPoints; ++i)
            t[kContainerHeadWords + i] = 10 * i;
        g_fakeDataAtom = t;
    }
    static SdspparmSet set(uint32_t points, uint32_t code) {
        SdspparmSet s{};
        s.nPoints = points;
        s.reserved_02 = code;
        return s;
    }
};

TEST_F(SimulatedContainer, FullSpectrumSampledFromA2GHzTemplateTakesEverySecondPoint) {
    setTemplate(1000, 2.0f, 1000);
    uint32_t* c = simulatedDataAtom(set(800, 5));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[CAtom::ulLen], kContainerHeadWords + 800u);
    EXPECT_EQ(c[CAtom::ulType], static_cast<uint32_t>(eDataContainer));
    EXPECT_EQ(c[CAtom::ulSrc], static_cast<uint32_t>(kSrcDspSimulator));
    EXPECT_EQ(c[CAtom::m_ulDataFormat], static_cast<uint32_t>(kFormatFull));
    EXPECT_EQ(blockFloat(c + kSetpointBlockWord, kBlockSampleSpacing), 5.0f);
    EXPECT_EQ(blockFloat(c + kReadbackBlockWord, kBlockSampleSpacing), 5.0f);
    EXPECT_EQ(blockFloat(c + kSetpointBlockWord, kBlockPoints), 0.0f) << "the blocks stay zero";
    for (uint32_t j : {0u, 1u, 250u, 499u})
        EXPECT_EQ(c[kContainerHeadWords + j], 20 * j) << j;
    EXPECT_EQ(c[kContainerHeadWords + 500], 0u) << "past the template's points";
    release(c);
}

TEST_F(SimulatedContainer, RangesAreSampledFromTheirStartsAndBoundedByTheTemplate) {
    setTemplate(100'000, 1.0f, 600); // claims 100,000 points, holds 600
    SdspparmSet s = set(0, 5);
    s.nRanges = 2;
    s.rangeStart[0] = 100;
    s.rangeLength[0] = 50;
    s.rangeStart[1] = 580;
    s.rangeLength[1] = 40;
    uint32_t* c = simulatedDataAtom(s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[CAtom::m_ulDataFormat], static_cast<uint32_t>(kFormatRanges));
    EXPECT_EQ(c[CAtom::ulLen], static_cast<uint32_t>(kFirstRangeCountWord + 2 + 50 + 2 + 40));
    EXPECT_EQ(c[kRangeTotalWord], 90u);
    EXPECT_EQ(c[kRangeMarkerWord], 1u);
    EXPECT_EQ(c[kFirstRangeCountWord], 50u);
    EXPECT_EQ(c[kFirstRangeStartWord], 100u);
    EXPECT_EQ(c[kFirstRangePointsWord + 0], 1000u);
    EXPECT_EQ(c[kFirstRangePointsWord + 49], 1490u);
    const uint32_t second = kFirstRangePointsWord + 50;
    EXPECT_EQ(c[second], 40u);
    EXPECT_EQ(c[second + 1], 580u);
    EXPECT_EQ(c[second + 2 + 19], 5990u);
    EXPECT_EQ(c[second + 2 + 20], 0u) << "the template ends at 600 points";
    release(c);
}

TEST_F(SimulatedContainer, CountsAreBoundedByTheLongestSpectrum) {
    uint32_t* huge = simulatedDataAtom(set(10'000'000, 5));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge[CAtom::ulLen], kMaxContainerWords);
    release(huge);

    SdspparmSet ranged = set(0, 5);
    ranged.nRanges = 8;
    for (int r = 0; r < 8; ++r)
        ranged.rangeLength[r] = 0xFFFFFFFFu;
    uint32_t* wide = simulatedDataAtom(ranged);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[kRangeTotalWord], kMaxSpectrumPoints);
    EXPECT_LE(wide[CAtom::ulLen], kDataPoolBufferWords);
    release(wide);

    SdspparmSet negative = set(100, 5);
    negative.nRanges = -3;
    uint32_t* none = simulatedDataAtom(negative);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[CAtom::m_ulDataFormat], static_cast<uint32_t>(kFormatRanges));
    EXPECT_EQ(none[CAtom::ulLen], static_cast<uint32_t>(kFirstRangeCountWord));
    EXPECT_EQ(none[kRangeTotalWord], 0u);
    release(none);
}

} // namespace dspSimulatorTest
