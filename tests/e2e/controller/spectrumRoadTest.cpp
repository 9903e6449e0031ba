// The spectrum road end to end, as a client sees it: without a board the DSP
// simulator makes the spectra, answers bus atoms and samples a client's
// template; with the emulated board the server boots it from the boot image
// and its spectra come through the DMA path with the calibrant peaks where
// the configured mass axis puts them. Containers are stamped with the state
// saved under their parameter index, or not sent at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "dspParmSet.h"
#include "parameterBlock.h"
#include "records.h"
#include "spectrumModel.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"

namespace spectrumRoadTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr uint32_t kInitialWords = kContainerHeadWords + 100'000;
constexpr double kSpectrumSeconds = 5.0; // a container of the initial set takes 1 s

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

auto containerWithPoints(float points) {
    return [points](const Words& a) {
        return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
               wordToFloat(a[kSetpointBlockWord + kBlockPoints]) == points;
    };
}

// A parameter atom of the block: float words 0.5 x index, integer words their index.
Words parameterAtom(float points, float transients) {
    Words atom = makeAtom(eTypeParameter, kParmAtomWords);
    uint32_t* block = atom.data() + kParmSetpointWord;
    for (int i = 0; i < kBlockWords; ++i)
        block[i] = blockWordIsInteger(i) ? static_cast<uint32_t>(i) : floatToWord(0.5f * i);
    setBlockFloat(block, e_runRetentionTime, 0.0f); // applied at once
    setBlockFloat(block, e_numberOfPoints, points);
    setBlockFloat(block, e_numberOfTransients, transients);
    setBlockFloat(block, e_vScint, 0.0f);
    setBlockInt(block, e_numberOfDataRanges, 0);
    setBlockInt(block, e_experiment_tag, 1);
    setBlockFloat(block, e_acquisitionSpeed, 0.0f);
    setBlockFloat(block, e_dualGainMode, 0.0f);
    return atom;
}

// A DSP parameter set as a client may send it straight to the board.
Words rawParameterSet(uint32_t parmTag, uint32_t points) {
    Words atom = makeAtom(eSetDSPParms, kDspParmSetAtomWords);
    SdspparmSet set{};
    set.nPoints = points;
    set.nTransients = 1000;
    set.parmTag = parmTag;
    set.rangeLength[0] = points;
    writeRecord(atom.data() + kAtomHeaderWords, set);
    return atom;
}

class NoBoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.log();
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
    }
    VelmondServer server;
    AtomClient client;
};

// Parameter atoms are applied only at READY, which the healthy emulated
// instrument reaches (without a board the bridge's absence is a fault).
class ReadyBoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
        ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
    }
    VelmondServer server;
    AtomClient client;
};

TEST_F(NoBoardTest, ContainersOfTheInitialSetArriveOnceASecondStampedWithItsSavedIndex) {
    EXPECT_TRUE(server.waitForLog("initPlx():  No PLX device found.", 1.0));
    Words previous;
    std::chrono::steady_clock::time_point arrived{};
    for (int i = 0; i < 3; ++i) {
        const Words c = client.receiveType(eDataContainer, kSpectrumSeconds);
        ASSERT_EQ(c.size(), kInitialWords) << i;
        const uint32_t* sp = c.data() + kSetpointBlockWord;
        EXPECT_EQ(c[kParmTagWord], 0u) << "the index the start-up state was saved under";
        EXPECT_EQ(blockFloat(sp, e_numberOfPoints), 100'000.0f);
        EXPECT_EQ(blockFloat(sp, e_numberOfTransients), 10'000.0f);
        EXPECT_EQ(blockFloat(sp, e_acquisitionSpeed), 1.0f);
        EXPECT_EQ(c[CAtom::ulSrc], static_cast<uint32_t>(kSrcDspSimulator));
        if (i > 0) {
            const double gap = secondsSince(arrived);
            EXPECT_GT(gap, 0.5) << i; // 60 ticks a container; loose for a loaded machine
            EXPECT_LT(gap, 2.0) << i;
            EXPECT_GT(wordToFloat(c[CAtom::m_fTimeStamp]),
                      wordToFloat(previous[CAtom::m_fTimeStamp]));
        }
        arrived = std::chrono::steady_clock::now();
        previous = c;
    }
}

TEST_F(NoBoardTest, TemplateAt2GHzIsSampledAtEverySecondPointForA1GHzRequest) {
    constexpr uint32_t kTemplatePoints = 200'000;
    Words t = makeAtom(eDataContainer, kContainerHeadWords + kTemplatePoints);
    setBlockFloat(t.data() + kSetpointBlockWord, kBlockPoints, static_cast<float>(kTemplatePoints));
    setBlockFloat(t.data() + kSetpointBlockWord, kBlockSampleSpacing, 2.0f);
    for (uint32_t i = 0; i < kTemplatePoints; ++i)
        t[kContainerHeadWords + i] = 3 * i + 1;
    ASSERT_TRUE(client.send(t));
    const Words c = client.receiveWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eDataContainer && a.size() == kInitialWords &&
                   a[kContainerHeadWords + 1] != 0;
        },
        kSpectrumSeconds);
    ASSERT_EQ(c.size(), kInitialWords);
    for (uint32_t j : {0u, 1u, 2u, 12'345u, 99'999u})
        EXPECT_EQ(c[kContainerHeadWords + j], 3 * (2 * j) + 1) << j;
}

TEST_F(NoBoardTest, BusReadsAnswerTheLastWriteAndAllOnesIsNotStoredAtTheMainboardStatus) {
    const std::vector<xActionType> ops = {
        {kBusWrite, 0x530, 0x1234, 0},    {kBusRead, 0x530, 0, 0}, {kBusWrite, 1024, 0x55, 0},
        {kBusWrite, 1024, 0xFFFFFFFF, 0}, {kBusRead, 1024, 0, 0},  {kBusRead, 1500, 0, 0},
    };
    Words atom = makeAtom(eMSEWrite, mseWriteAtomWords(static_cast<uint32_t>(ops.size())),
                          {static_cast<uint32_t>(ops.size()), kMseBusSpeed});
    for (size_t i = 0; i < ops.size(); ++i)
        writeRecord(atom.data() + kAtomHeaderWords + kMseWriteOpsWord + kActionWords * i, ops[i]);
    ASSERT_TRUE(client.send(atom));
    const Words reply = client.receiveType(replyType(eMSEWrite));
    ASSERT_EQ(reply.size(), atom.size());
    auto value = [&](int i) {
        return readRecord<xActionType>(reply.data() + kAtomHeaderWords + kMseWriteOpsWord +
                                       kActionWords * i)
            .value;
    };
    EXPECT_EQ(value(1), 0x1234u);
    EXPECT_EQ(value(4), 0x55u) << "all ones is not stored at 1024";
    EXPECT_EQ(value(5), 0u) << "never written";
    EXPECT_EQ(reply[CAtom::ulSrc], static_cast<uint32_t>(kSrcClient));
}

TEST_F(ReadyBoardTest, StampedSetpointBlockIsTheStateSavedWhenTheParameterAtomWasApplied) {
    ASSERT_TRUE(client.send(parameterAtom(120'000.0f, 2000.0f)));
    // The response carries the state as applied (corrected to the table's
    // ranges), which is the state saved for stamping.
    const Words response = client.receiveType(eTypeParameterResponse);
    ASSERT_EQ(response.size(), kParmAtomWords);
    ASSERT_EQ(response[CAtom::ulSrc], static_cast<uint32_t>(kSrcServer)) << "applied at READY";
    const Words c = client.receiveWhere(containerWithPoints(120'000.0f), kSpectrumSeconds);
    ASSERT_EQ(c.size(), kContainerHeadWords + 120'000u);
    EXPECT_GT(c[kParmTagWord], 0u) << "saved under a later index than the start-up state";
    for (int i = 0; i < kBlockWords; ++i) {
        if (i != e_acquisitionSpeed) {
            EXPECT_EQ(c[kSetpointBlockWord + i], response[kParmSetpointWord + i]) << "index " << i;
        }
    }
    const uint32_t* rb = c.data() + kReadbackBlockWord;
    EXPECT_EQ(blockFloat(rb, e_numberOfPoints), 120'000.0f);
    EXPECT_EQ(blockInt(rb, e_period_tag),
              blockInt(response.data() + kParmSetpointWord, e_period_tag))
        << "the saved block's period tag";
    EXPECT_EQ(blockFloat(rb, e_acquisitionSpeed), 1.0f);
}

TEST_F(NoBoardTest, ContainerOfAnUnsavedParameterIndexIsNotSent) {
    ASSERT_TRUE(client.send(rawParameterSet(777, 50'000)));
    EXPECT_TRUE(server.waitForLog("Velmond():  Can't find parm index 777!", kSpectrumSeconds))
        << server.log();
    EXPECT_TRUE(client.receiveWhere(containerWithPoints(50'000.0f), 2.0).empty());
    EXPECT_TRUE(server.waitForLog("Velmond():  Data atom will not be transmitted", 1.0));
}

// ---------------------------------------------------------------- emulated board

constexpr double kCalibrationT0 = 200.0;
constexpr double kCalibrationK = 1400.0;

class EmulatedBoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/QQQ_Test.ldr",
                                   server.base() + "/ChutewayZIDA/QQQ_Test.ldr");
        ServerOptions options;
        options.extraArgs = {"--board", "emulated",           "--instrument",
                             "healthy", "--mass-calibration", "200,1400"};
        ASSERT_TRUE(server.start(options)) << server.log();
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
    }
    VelmondServer server;
    AtomClient client;
};

TEST_F(EmulatedBoardTest, BootsFromTheImageAndDeliversSpectraWithCalibrantPeaksAtTheirTimes) {
    const Words c = client.receiveWhere(
        [](const Words& a) { return a[CAtom::ulType] == eDataContainer && a[kParmTagWord] == 0; },
        kSpectrumSeconds);
    ASSERT_EQ(c.size(), kInitialWords);
    const std::string log = server.log();
    const size_t opened = log.find("QQQ_Test.ldr opened for read.");
    const size_t firstCheck = log.find("DSP Mem check arrival.");
    const size_t secondCheck = log.find("DSP Mem check arrival.", firstCheck + 1);
    const size_t flow = log.find("DSP boot cycle complete.  Enabling atom flow.");
    ASSERT_NE(opened, std::string::npos) << log;
    ASSERT_NE(secondCheck, std::string::npos) << log;
    EXPECT_LT(opened, firstCheck);
    EXPECT_LT(secondCheck, flow) << "output began before both memory checks";
    EXPECT_EQ(log.find("No PLX device found."), std::string::npos);
    EXPECT_LT(wordToFloat(c[CAtom::m_fTimeStamp]), 3600.0f) << "the board's ms became seconds";

    // The calibrant peaks sit where t0 + k sqrt(m/z) puts them (1 ns a point).
    SpectrumConfig config;
    config.calibration = MassCalibration{kCalibrationT0, kCalibrationK};
    const SpectrumModel model(config);
    const uint32_t* points = c.data() + kContainerHeadWords;
    std::vector<uint32_t> sorted(points, points + 100'000);
    std::nth_element(sorted.begin(), sorted.begin() + 50'000, sorted.end());
    const uint32_t median = sorted[50'000];
    int checked = 0;
    for (const SpectrumModel::Peak& p : model.peaks()) {
        if (p.height < 0.5 * config.peakHeight || p.timeNs > 99'000.0)
            continue; // the tall isotope peaks within the spectrum
        const int centre = static_cast<int>(std::lround(p.timeNs));
        const uint32_t* top = std::max_element(points + centre - 3, points + centre + 4);
        EXPECT_GT(*top, 10 * median) << "m/z " << p.mz << " at " << p.timeNs << " ns";
        EXPECT_LE(std::abs(static_cast<int>(top - points) - centre), 1) << "m/z " << p.mz;
        ++checked;
    }
    EXPECT_GE(checked, 10);
    // Between the peaks: the baseline.
    const double t = MassCalibration{kCalibrationT0, kCalibrationK}.flightTimeNs(100.0);
    EXPECT_LT(points[static_cast<int>(t)], 3 * median);
}

TEST_F(EmulatedBoardTest, StopSignalEndsInOrderWhileTheBoardRuns) {
    ASSERT_FALSE(client.receiveType(eDataContainer, kSpectrumSeconds).empty());
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.ipcObjectsLeft(), 0);
    EXPECT_FALSE(server.sharedSegmentLeft());
}

TEST_F(EmulatedBoardTest, CalibrationRequestIsAnsweredThroughTheBoard) {
    ASSERT_TRUE(client.send(makeAtom(eTypeTarnix4Cal, 26, {1})));
    const Words reply = client.receiveType(replyType(eTypeTarnix4Cal), 10.0);
    ASSERT_EQ(reply.size(), 26u);
    EXPECT_EQ(reply[CAtom::ulSrc], static_cast<uint32_t>(kSrcClient));
    EXPECT_EQ(reply[kAtomHeaderWords], 0u) << "calibration passed";
    EXPECT_TRUE(server.waitForLog("mseInputDaemon():  calibration response arrived!", 1.0));
}

} // namespace

} // namespace spectrumRoadTest
