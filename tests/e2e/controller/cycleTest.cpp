// Tune and decision cycles end to end on the healthy emulated instrument at
// READY: a client sends its request over the atom port, the board runs the
// cycle's DSP set and every client sees the stamped containers, the result
// and closing atoms and the state before the cycle applied again; the board's
// echo of each set shows what the experiment lists asked of it; malformed
// requests are refused and the server goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "ddeCycle.h"
#include "dspParmSet.h"
#include "parameterBlock.h"
#include "records.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tuneRecords.h"

namespace cycleTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr uint32_t kStart = 2;
constexpr uint32_t kStop = 4;
constexpr int kRunning = 4;
constexpr float kPoints = 70'016.0f;       // the fewest points at 1 GHz, a multiple of 32
constexpr float kTransients = 1'400.0f;    // a container every 0.1 s
constexpr double kRecentParmSeconds = 5.5; // decision cycles wait for quiet parameters
constexpr double kDacStep = 4000.0 / 65535.0;
constexpr uint32_t kMassDacAddress = 1035; // "ZIDAMassDac": 20 words per AMU
constexpr uint32_t kDeltaVAddress = 1572;  // "DeltaV": 163.84 words per volt from 8192
constexpr uint32_t kAmuGainAddress = 1034; // "AmuGain": one word per unit

float setpoint(const Words& a, int index) {
    return blockFloat(a.data() + kSetpointBlockWord, index);
}
float readback(const Words& a, int index) {
    return blockFloat(a.data() + kReadbackBlockWord, index);
}
bool isContainerOf(const Words& a, uint32_t kind) {
    return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
           a[kCycleTypeWord] == kind;
}

struct Point {
    float mass;
    float ce;
    int32_t transients;
    int32_t isolation;
};

Words ddeCycle(int32_t id, int32_t mode, const std::vector<Point>& points) {
    Words atom = makeAtom(eDDECycle, static_cast<uint32_t>(ddeCycleAtomWords(points.size())));
    s_DDECycle head{};
    head.m_lCommID = id;
    head.m_lNum_of_points = static_cast<int32_t>(points.size());
    head.m_lReserved_01 = mode;
    writeRecord(atom.data() + kAtomHeaderWords, head);
    for (size_t k = 0; k < points.size(); ++k) {
        s_DDECyclePoint p{};
        p.m_precursor_mass = points[k].mass;
        p.m_collisionEnergy = points[k].ce;
        p.m_lNumberTransients = points[k].transients;
        p.m_lIsolationMode = points[k].isolation;
        writeRecord(atom.data() + kAtomHeaderWords + kDDECycleHeadWords + kDDECyclePointWords * k,
                    p);
    }
    return atom;
}

Words profile(float start, float step, float average, float steps, float from, float to) {
    Words atom = makeAtom(eTUNEProfile, kTuneProfilePointsWord);
    TuneProfile_t r{};
    r.m_start = start;
    r.m_step_size = step;
    r.m_average = average;
    r.m_reserved_04 = steps;
    r.m_data_start = from;
    r.m_data_stop = to;
    writeRecord(atom.data() + kTuneProfileRecordWord, r);
    return atom;
}

Words ramp(int32_t row, float start, float step, float steps, int32_t from, int32_t to) {
    Words atom = makeAtom(eTUNERamping, kTuneRampingValuesWord);
    TuneRamping_t r{};
    r.m_setpoint_id = row;
    r.m_start = start;
    r.m_step_size = step;
    r.m_average = 1.0f;
    r.m_reserved_04 = steps;
    r.m_data_start = from;
    r.m_data_stop = to;
    writeRecord(atom.data() + kTuneRampingRecordWord, r);
    return atom;
}

// One DSP set as the board echoed it, whose length must be its contents.
DspSetParts boardSet(const Words& reply) {
    const auto set = readRecord<SdspparmSet>(reply.data() + kAtomHeaderWords);
    DspSetParts parts =
        splitDspSet(reply.data(), reply.size(), static_cast<uint32_t>(set.nExperiments));
    EXPECT_TRUE(parts.complete);
    return parts;
}

int64_t dataAt(const std::vector<DSPAddressDataSets>& pairs, uint32_t address) {
    for (const DSPAddressDataSets& p : pairs)
        if (p.address == address)
            return p.data;
    return -1;
}

class CycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
        ready = reachReady(server, client);
        ASSERT_FALSE(ready.empty()) << server.log();
    }
    void TearDown() override {
        const std::string log = server.log();
        EXPECT_EQ(log.find("runtime error"), std::string::npos);
        EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos);
    }
    // Applies the method in force with few points and transients (and the
    // given MS1 isolation width); returns the parameter response.
    Words applyQuickMethod(float isolationWidth = 0.0f) {
        Words atom = methodInForce(ready);
        uint32_t* block = atom.data() + kParmSetpointWord;
        setBlockFloat(block, e_numberOfPoints, kPoints);
        setBlockFloat(block, e_numberOfTransients, kTransients);
        setBlockFloat(block, e_valve_4, isolationWidth);
        EXPECT_TRUE(client.send(atom));
        return client.receiveWhere(
            [](const Words& a) {
                return a[CAtom::ulType] == eTypeParameterResponse &&
                       setpoint(a, e_numberOfTransients) == kTransients;
            },
            5.0);
    }
    // Reads (and drops) what comes for a while: no client waits on a full socket.
    void drain(double seconds) {
        client.receiveWhere([](const Words&) { return false; }, seconds);
    }
    Words nextOf(uint32_t type, double seconds = 10.0) { return client.receiveType(type, seconds); }

    VelmondServer server;
    AtomClient client;
    Words ready;
};

TEST_F(CycleTest, DecisionCycleIsStampedClosedAndRestoredAndACycleDuringACycleIsRefused) {
    // Narrow, medium and wide records; the method's MS1 width is narrow.
    Words table = makeAtom(eIsolationTableType, kAtomHeaderWords + 12,
                           {101, 102, 103, 104, 201, 202, 203, 204, 301, 302, 303, 304});
    ASSERT_TRUE(client.send(table));
    ASSERT_FALSE(nextOf(eIsolationTableType).empty());
    ASSERT_FALSE(applyQuickMethod(1.0f).empty());
    drain(kRecentParmSeconds);

    // Mode 3: every point takes the MS1 width; a negative energy is no energy.
    ASSERT_TRUE(client.send(
        ddeCycle(7, 3, {{0.0f, 0.0f, 0, 0}, {500.0f, 20.0f, 100, 3}, {600.0f, -5.0f, 100, 2}})));
    const Words accepted = nextOf(eDDECycle);
    ASSERT_FALSE(accepted.empty());
    EXPECT_EQ(wordToInt(accepted[kAtomHeaderWords]), 7);
    const float level[] = {0.0f, 1.0f, 1.0f};
    const float mass[] = {0.0f, 500.0f, 600.0f};
    const float ce[] = {0.0f, 20.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        const Words c =
            client.receiveWhere([](const Words& a) { return isContainerOf(a, eDDECycle); }, 10.0);
        ASSERT_FALSE(c.empty()) << k << server.log();
        EXPECT_EQ(readback(c, e_vScint), level[k]) << k;
        EXPECT_EQ(setpoint(c, e_analyzer), mass[k]) << k;
        EXPECT_EQ(readback(c, e_apciExtra4), ce[k]) << k;
        EXPECT_EQ(readback(c, e_zone15), 101.0f) << k; // the narrow record's axis offset
        EXPECT_EQ(readback(c, e_numberOfTransients), k == 0 ? kTransients : 100.0f) << k;
        EXPECT_EQ(blockInt(c.data() + kReadbackBlockWord, e_experiment_tag), 0) << k;
    }
    const Words closing = nextOf(eDDECycle);
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing[kCycleTypeWord], static_cast<uint32_t>(eDDECycle));
    EXPECT_EQ(wordToInt(closing[kAtomHeaderWords]), 0);
    EXPECT_EQ(wordToInt(closing[kAtomHeaderWords + 1]), 0);
    const Words restored = nextOf(eTypeParameterResponse);
    ASSERT_FALSE(restored.empty());
    EXPECT_EQ(setpoint(restored, e_vScint), 0.0f);
    EXPECT_EQ(setpoint(restored, e_analyzer), setpoint(ready, e_analyzer));

    // A cycle sent while one runs: the running one's state comes back and the
    // new one is refused with its two replies.
    const std::vector<Point> fourMs1(4, Point{0.0f, 0.0f, 0, 0});
    ASSERT_TRUE(client.send(ddeCycle(8, 0, fourMs1)));
    ASSERT_TRUE(client.send(ddeCycle(9, 0, fourMs1)));
    EXPECT_EQ(wordToInt(nextOf(eDDECycle)[kAtomHeaderWords]), 8);
    EXPECT_FALSE(nextOf(eTypeParameterResponse).empty());
    const Words first = nextOf(eDDECycle);
    const Words second = nextOf(eDDECycle);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(wordToInt(first[kAtomHeaderWords]), 9);
    EXPECT_EQ(wordToInt(first[kAtomHeaderWords + 1]), 0);
    EXPECT_EQ(wordToInt(second[kAtomHeaderWords]), 0);
    EXPECT_EQ(wordToInt(second[kAtomHeaderWords + 1]), 0);
    EXPECT_TRUE(server.waitForLog("dispatchNetworkAtom(): DDECycle sent during DDECycle!!", 2.0));
}

TEST_F(CycleTest, RunEndDuringADecisionCycleEchoesItWithStatusOneAndDropsItsMsMsData) {
    ASSERT_FALSE(applyQuickMethod().empty());
    ASSERT_TRUE(client.send(makeAtom(eTypeCommand, kCommandAtomWords, {kStart})));
    ASSERT_FALSE(client
                     .receiveWhere(
                         [](const Words& a) {
                             return a[CAtom::ulType] == eDataContainer &&
                                    a.size() > kContainerHeadWords && runStateOf(a) == kRunning;
                         },
                         10.0)
                     .empty())
        << server.log();
    drain(kRecentParmSeconds); // the run's start applied the run table's baseline
    // Five MS/MS points of about a second each.
    ASSERT_TRUE(client.send(ddeCycle(11, 0, std::vector<Point>(5, {400.0f, 10.0f, 14'000, 1}))));
    ASSERT_EQ(wordToInt(nextOf(eDDECycle)[kAtomHeaderWords]), 11);
    ASSERT_FALSE(
        client.receiveWhere([](const Words& a) { return isContainerOf(a, eDDECycle); }, 10.0)
            .empty())
        << server.log();
    ASSERT_TRUE(client.send(makeAtom(eTypeCommand, kCommandAtomWords, {kStop})));
    const Words echo = nextOf(eDDECycle);
    ASSERT_FALSE(echo.empty()) << server.log();
    EXPECT_EQ(wordToInt(echo[kAtomHeaderWords]), 0);
    EXPECT_EQ(wordToInt(echo[kAtomHeaderWords + 1]), 1);
    EXPECT_EQ(echo[kCycleTypeWord], static_cast<uint32_t>(eDDECycle));
    EXPECT_TRUE(server.waitForLog("Velmond(): Removing Stale MS2 Data Atom.", 2.0));
    // Nothing of the abandoned cycle reaches the clients any more.
    EXPECT_TRUE(client
                    .receiveWhere(
                        [](const Words& a) {
                            return a[CAtom::ulType] == eDataContainer && a[kCycleTypeWord] != 0;
                        },
                        3.0)
                    .empty());
    EXPECT_EQ(server.log().find("Final DDECycle Atom to clients"), std::string::npos);
}

TEST_F(CycleTest, ProfileAndRampSendTheirResultsAndAOneStepRampIsRefused) {
    ASSERT_FALSE(applyQuickMethod().empty());
    // Four steps of one DAC step from 100.00 AMU (100.004 on the DAC's grid), averaged twice.
    ASSERT_TRUE(client.send(profile(100.004f, 0.05f, 2.0f, 4.0f, 1'000.0f, 1'099.0f)));
    int containers = 0;
    for (int step = 0; step < 4; ++step) {
        Words result;
        while (result.empty()) {
            const Words a = client.receiveWhere(
                [](const Words& w) {
                    return isContainerOf(w, eTUNEProfile) || w[CAtom::ulType] == eTUNEProfile;
                },
                10.0);
            ASSERT_FALSE(a.empty()) << step << server.log();
            if (a[CAtom::ulType] == eTUNEProfile)
                result = a;
            else
                ++containers;
        }
        ASSERT_EQ(result.size(), tuneProfileResultWords(4));
        EXPECT_EQ(wordToFloat(result[kTuneProfileCountWord]), step + 1.0f);
        const auto point =
            readRecord<TuneProfilePoint_t>(result.data() + kTuneProfilePointsWord + 2 * step);
        EXPECT_NEAR(point.m_AMU, (1638 + step) * kDacStep, 1e-3) << step;
        EXPECT_GT(point.m_intensity, 0.0f) << step;
    }
    EXPECT_EQ(containers, 8);
    const Words restored = nextOf(eTypeParameterResponse);
    ASSERT_FALSE(restored.empty());
    EXPECT_EQ(setpoint(restored, e_vScint), 1.0f); // a profile's state comes back at MS/MS
    EXPECT_EQ(setpoint(restored, e_numberOfPoints), kPoints);

    // A ramp of "DeltaV" (row 24) over three steps; its window is points 500 to 599.
    ASSERT_TRUE(client.send(ramp(24, -10.0f, 5.0f, 3.0f, 500, 599)));
    for (int step = 0; step < 3; ++step) {
        const Words result = nextOf(eTUNERamping);
        ASSERT_EQ(result.size(), tuneRampingResultWords(static_cast<uint64_t>(kPoints)))
            << step << server.log();
        EXPECT_EQ(result[kCycleTypeWord], static_cast<uint32_t>(eTUNERamping));
        int nonZero = 0;
        for (size_t k = 0; k + kTuneRampingValuesWord < result.size(); ++k) {
            const bool inWindow = k >= 518 && k <= 617;
            if (!inWindow)
                ASSERT_EQ(result[kTuneRampingValuesWord + k], 0u) << k;
            else if (result[kTuneRampingValuesWord + k] != 0)
                ++nonZero;
        }
        EXPECT_GT(nonZero, 0) << step;
    }
    ASSERT_FALSE(nextOf(eTypeParameterResponse).empty());

    ASSERT_TRUE(client.send(ramp(24, -10.0f, 5.0f, 1.0f, 500, 599)));
    EXPECT_TRUE(
        server.waitForLog("ERROR-Ramp Experiment Tag < 2, Ramp request ignored..[1.0]", 3.0));
    EXPECT_TRUE(client
                    .receiveWhere(
                        [](const Words& a) {
                            return a[CAtom::ulType] == eTUNERamping ||
                                   isContainerOf(a, eTUNERamping);
                        },
                        2.0)
                    .empty());
}

TEST_F(CycleTest, ExperimentListsReachTheBoardAsTheirSetsAndMalformedRequestsAreRefused) {
    // Two experiments of three parameters, four repeats: mass, AMU gain, delta V.
    Words ext =
        makeAtom(eExtExperiments, 40,
                 {2, 3, 4, 22, floatToWord(100.0f), 19, floatToWord(7.0f), 24, floatToWord(1.0f),
                  22, floatToWord(200.0f), 19, floatToWord(8.0f), 24, floatToWord(2.0f)});
    ASSERT_TRUE(client.send(ext));
    ASSERT_FALSE(nextOf(replyType(eKillAtomQueue)).empty()) << server.log();
    const Words extSet = nextOf(replyType(eSetDSPParmsInst));
    ASSERT_FALSE(extSet.empty());
    EXPECT_EQ(extSet[kCycleTypeWord], 120u);
    const DspSetParts e = boardSet(extSet);
    ASSERT_EQ(e.experiments.size(), 8u);
    for (size_t s = 0; s < 8; ++s) {
        const int x = s < 4 ? 1 : 2;
        EXPECT_EQ(dataAt(e.pairs[s], kMassDacAddress), 2'000 * x) << s;
        EXPECT_EQ(dataAt(e.pairs[s], kAmuGainAddress), 6 + x) << s;
        EXPECT_EQ(dataAt(e.pairs[s], kDeltaVAddress),
                  static_cast<int64_t>(std::trunc(8192.0f + 163.84f * x)))
            << s;
    }

    // A ramp of the mass from 10 in steps of 2, five steps.
    ASSERT_TRUE(client.send(
        makeAtom(eParameterRamp, 30, {1, 5, 22, floatToWord(10.0f), floatToWord(2.0f)})));
    ASSERT_FALSE(nextOf(replyType(eKillAtomQueue)).empty());
    const DspSetParts r = boardSet(nextOf(replyType(eSetDSPParmsInst)));
    ASSERT_EQ(r.experiments.size(), 5u);
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(dataAt(r.pairs[k], kMassDacAddress), 20 * (10 + 2 * static_cast<int64_t>(k)));

    // Malformed counts: each refused, the server answers on.
    Words tooManyPoints = ddeCycle(3, 0, std::vector<Point>(257, Point{0.0f, 0.0f, 0, 0}));
    Words noPoints = ddeCycle(4, 0, {});
    Words wrapped = makeAtom(eExtExperiments, 28, {0x40000000, 2, 1});
    Words longer = ext;
    longer.push_back(0);
    longer[CAtom::ulLen] = 41;
    std::vector<uint32_t> ramp36 = {36, 2};
    for (int j = 0; j < 36; ++j)
        ramp36.insert(ramp36.end(), {22, floatToWord(1.0f), floatToWord(1.0f)});
    Words equalX = makeAtom(eTypeElementRamp, kAtomHeaderWords + 13,
                            {225, 1, 2, 0, 0, 0, 0, 0, 225, floatToWord(300.0f), floatToWord(1.0f),
                             floatToWord(300.0f), floatToWord(2.0f)});
    const std::vector<Words> malformed = {
        wrapped,
        longer,
        makeAtom(eParameterRamp, static_cast<uint32_t>(25 + ramp36.size()), ramp36),
        ramp(500, 1.0f, 1.0f, 3.0f, 0, 10),
        profile(300.0f, 1.0f, 1.0f, 5'000.0f, 0, 10),
        profile(300.0f, 1.0f, 1.0f, 0.5f, 0, 10),
        equalX};
    for (const Words& atom : malformed)
        ASSERT_TRUE(client.send(atom));
    drain(kRecentParmSeconds); // decision cycles wait for quiet parameters
    for (const Words& cycle : {tooManyPoints, noPoints}) {
        ASSERT_TRUE(client.send(cycle));
        EXPECT_FALSE(nextOf(eDDECycle).empty());
        const Words refusal = nextOf(eDDECycle);
        ASSERT_FALSE(refusal.empty());
        EXPECT_EQ(wordToInt(refusal[kAtomHeaderWords]), 0);
    }
    ASSERT_TRUE(client.send(makeAtom(eTypeRevisionRequest, kAtomHeaderWords)));
    EXPECT_FALSE(nextOf(eRevisionReply).empty());
    for (const char* refused :
         {"processExtExperimentAtom():  Incorrect atom size!  Processing canceled",
          "processParameterRampAtom():  Counts out of range (36/2)",
          "processRampingAtom(): ERROR-Ramp Parameter Row 500 not in the table",
          "processProfileAtom(): ERROR-Profile Experiment Tag > 4096",
          "processProfileAtom(): ERROR-Profile Experiment Tag < 1",
          "eTypeElementRamp atom refused: two equal control values",
          "dispatchNetworkAtom():  DDE Cycle of 257 points"})
        EXPECT_TRUE(server.waitForLog(refused, 2.0)) << refused;
    EXPECT_TRUE(server.running());
}

} // namespace

} // namespace cycleTest
