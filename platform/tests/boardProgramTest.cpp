// The acquisition board's program on a clock the test drives: memory checks,
// every request's reply, bus operations and sequence pauses, polls, parameter
// sets and experiments, container timing and content, templates, the log.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "acqBoard.h"
#include "boardProgram.h"
#include "support/boardAtoms.h"

namespace {

using namespace std::chrono_literals;

class BoardProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        config.bootSeconds = 0.05;
        config.calibrationSeconds = 0.5;
        config.spectrum.calibrants = {{"C10H15N", 1, 1.0}}; // a small spectrum is enough
    }

    void boot() {
        program = std::make_unique<BoardProgram>(config, bus);
        program->start(now);
        const auto atoms = runFor(config.bootSeconds);
        ASSERT_EQ(atoms.size(), 2u);
        memoryChecks = atoms;
    }

    // The counts above the baseline of a container of 100 transients at the
    // top of the peak expected at `mz` on `model`'s axis.
    double peakTop(const BoardAtom& c, const SpectrumModel& model, double mz) const {
        const double t = model.config().calibration.flightTimeNs(mz);
        uint32_t most = 0;
        for (double ns = std::floor(t) - 3.0; ns <= t + 3.0; ns += 1.0)
            most = std::max(most, c[kContainerHeadWords + static_cast<size_t>(ns)]);
        return double(most) - 100 * config.spectrum.baseline;
    }

    // Runs the program through every deadline up to `seconds` from now.
    std::vector<BoardAtom> runFor(double seconds) {
        const BoardTime end = now + std::chrono::nanoseconds(int64_t(seconds * 1e9));
        std::vector<BoardAtom> all;
        while (true) {
            const BoardTime next = program->nextDeadline(now);
            now = std::max(now, std::min(next, end));
            ProgramOutput out;
            program->advance(now, waiting, out);
            discarded = discarded || out.discardWaitingContainers;
            for (BoardAtom& a : out.atoms)
                all.push_back(std::move(a));
            if (now >= end && program->nextDeadline(now) > now)
                return all;
        }
    }

    std::vector<BoardAtom> send(const Words& request) {
        program->receive(request);
        return runFor(0);
    }

    std::vector<BoardAtom> containers(const std::vector<BoardAtom>& atoms) {
        std::vector<BoardAtom> c;
        for (const BoardAtom& a : atoms)
            if (a[CAtom::ulType] == eDataContainer)
                c.push_back(a);
        return c;
    }

    BoardAtom onlyReply(const std::vector<BoardAtom>& atoms) {
        std::vector<BoardAtom> replies;
        for (const BoardAtom& a : atoms)
            if (a[CAtom::ulType] != eDataContainer)
                replies.push_back(a);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? BoardAtom(kAtomHeaderWords, 0) : replies[0];
    }

    std::string drainLog() {
        std::string all;
        for (int i = 0; i < 300; ++i) {
            const std::string line = payloadText(onlyReply(send(makeAtom(eGetLog, 1))));
            if (line == kBoardEmptyLog)
                return all;
            all += line + "\n";
        }
        return all;
    }

    BoardProgramConfig config;
    BusRegisterMemory bus;
    std::unique_ptr<BoardProgram> program;
    BoardTime now = BoardTime{} + 1000h;
    size_t waiting = 0;
    bool discarded = false;
    std::vector<BoardAtom> memoryChecks;
};

TEST_F(BoardProgramTest, BootSendsTheTwoMemoryChecksAfterTheBootTime) {
    program = std::make_unique<BoardProgram>(config, bus);
    program->start(now);
    EXPECT_TRUE(runFor(config.bootSeconds * 0.9).empty());
    const auto atoms = runFor(config.bootSeconds * 0.2);
    ASSERT_EQ(atoms.size(), 2u);
    for (const BoardAtom& a : atoms) {
        EXPECT_EQ(a[CAtom::ulType], eDSPMemoryCheck);
        EXPECT_EQ(a[CAtom::ulLen], a.size());
        EXPECT_GE(a.size(), 51u); // room for 8 errors
        EXPECT_EQ(a[26], 0u);     // no errors
    }
    EXPECT_EQ(atoms[0][25], kMemoryCheckSram);
    EXPECT_EQ(atoms[1][25], kMemoryCheckDram);
}

TEST_F(BoardProgramTest, MemoryCheckReportsConfiguredErrors) {
    config.dramErrors = {{0x1000, 0xAAAA5555, 0xAAAA5554}, {0x2000, 1, 0}};
    boot();
    const BoardAtom& dram = memoryChecks[1];
    EXPECT_EQ(dram[26], 2u);
    EXPECT_EQ(dram[27], 0x1000u);
    EXPECT_EQ(dram[28], 0x2000u);
    EXPECT_EQ(dram[35], 0xAAAA5555u);
    EXPECT_EQ(dram[43], 0xAAAA5554u);
    EXPECT_EQ(memoryChecks[0][26], 0u);
}

struct ReplyCase {
    uint32_t type;
    size_t payload;
};

class EveryRequest : public BoardProgramTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(EveryRequest, IsAnsweredWithItsTypeAndSource) {
    boot();
    for (uint32_t src : {kSrcSystemEngine, kSrcClient}) {
        Words request = GetParam().type == eSetDSPParms || GetParam().type == eSetDSPParmsInst
                            ? makeParmSet({.type = GetParam().type})
                            : makeAtom(GetParam().type, src, GetParam().payload);
        request[CAtom::ulSrc] = src;
        program->receive(request);
        const BoardAtom reply = onlyReply(runFor(config.calibrationSeconds + 0.01));
        EXPECT_EQ(reply[CAtom::ulType], GetParam().type | kReplyBit);
        EXPECT_EQ(reply[CAtom::ulSrc], src);
        EXPECT_EQ(reply[CAtom::ulLen], reply.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, EveryRequest,
    testing::Values(ReplyCase{eProtocolVersion, 4}, ReplyCase{eSoftwareVersion, 2},
                    ReplyCase{eMSEWrite, 2}, ReplyCase{eMSERead, 2}, ReplyCase{eGetLog, 0},
                    ReplyCase{eSetDSPParms, 0}, ReplyCase{eSetDSPParmsInst, 0},
                    ReplyCase{eMSEPoll, 11}, ReplyCase{eMSESequence, 2},
                    ReplyCase{eTypeSuspendAcquisition, 76}, ReplyCase{eTypeResumeAcquisition, 76},
                    ReplyCase{eTypeSerdesLoopBackTest, 1}, ReplyCase{eTypeTarnix4Cal, 76},
                    ReplyCase{eTypeWendleAutoRecover, 17}, ReplyCase{eKillAtomQueue, 0},
                    ReplyCase{eMemCheck, 3}, ReplyCase{ePing, 3}, ReplyCase{eQQQSetQuadFreq, 2}));

TEST_F(BoardProgramTest, VersionRepliesCarryTheirRecords) {
    config.softwareVersion = {4, 21};
    boot();
    const BoardAtom protocol = onlyReply(send(makeAtom(eProtocolVersion, 0, 4)));
    EXPECT_EQ(protocol[25], 5u);
    EXPECT_EQ(protocol[26], 2u);
    const BoardAtom software = onlyReply(send(makeAtom(eSoftwareVersion, kSrcSystemEngine, 2)));
    EXPECT_EQ(software[25], 4u);
    EXPECT_EQ(software[26], 21u);
}

TEST_F(BoardProgramTest, PingAndMemoryCheckAreEchoed) {
    boot();
    for (uint32_t type : {ePing, eMemCheck}) {
        Words request = makeAtom(type, kSrcServer, 3);
        request[25] = 0x11;
        request[27] = 0x33;
        Words expected = request;
        expected[CAtom::ulType] |= kReplyBit;
        EXPECT_EQ(onlyReply(send(request)), expected);
    }
}

TEST_F(BoardProgramTest, BusWriteRunsInOrderAndFillsTheReads) {
    boot();
    bus.poke(1024, 0x42);
    const BoardAtom reply = onlyReply(send(
        makeBusAtom({busOp(0x530, 0x1234), busOp(0x530, 0, kBusRead), busOp(4095, 0x77, kBusRead),
                     busOp(1024, 0xFFFFFFFF), busOp(1024, 0, kBusRead), busOp(1026, 0xFFFFFFFF),
                     busOp(1026, 0, kBusRead)})));
    ASSERT_EQ(reply[25], 7u);
    auto value = [&](int op) { return reply[27 + 4 * op + 2]; };
    EXPECT_EQ(value(1), 0x1234u);
    EXPECT_EQ(value(2), 0x77u); // outside the memory: the value it carried
    EXPECT_EQ(value(4), 0x42u); // all ones is not stored at a status register
    EXPECT_EQ(value(6), 0xFFFFFFFFu);
}

TEST_F(BoardProgramTest, MseReadAnswersTheAddressValue) {
    boot();
    bus.poke(1500, 99);
    Words request = makeAtom(eMSERead, 3, 2);
    request[25] = 1500;
    const BoardAtom reply = onlyReply(send(request));
    EXPECT_EQ(reply[25], 1500u);
    EXPECT_EQ(reply[26], 99u);
}

TEST_F(BoardProgramTest, SequenceKeepsThePauseAfterEachOperation) {
    boot();
    program->receive(makeBusAtom({busOp(100, 1, kBusWrite, 200'000), busOp(101, 2, kBusWrite, 0),
                                  busOp(100, 0, kBusRead, 0)},
                                 eMSESequence));
    EXPECT_TRUE(containers(runFor(0)).empty());
    EXPECT_EQ(bus.peek(100), 1u);
    EXPECT_EQ(bus.peek(101), 0u); // still in the 200 ms pause
    auto atoms = runFor(0.15);
    EXPECT_EQ(bus.peek(101), 0u);
    EXPECT_EQ(atoms.size(), containers(atoms).size());
    atoms = runFor(0.06);
    EXPECT_EQ(bus.peek(101), 2u);
    const BoardAtom reply = onlyReply(atoms);
    EXPECT_EQ(reply[CAtom::ulType], replyType(eMSESequence));
    EXPECT_EQ(reply[27 + 8 + 2], 1u);
}

TEST_F(BoardProgramTest, PauseScaleZeroRunsASequenceAtOnce) {
    config.pauseScale = 0;
    boot();
    const auto atoms = send(makeBusAtom(
        {busOp(100, 1, kBusWrite, 3'000'000), busOp(101, 2, kBusWrite, 3'000'000)}, eMSESequence));
    EXPECT_EQ(onlyReply(atoms)[CAtom::ulType], replyType(eMSESequence));
    EXPECT_EQ(bus.peek(101), 2u);
}

TEST_F(BoardProgramTest, StandingPollIsAnsweredEveryPeriodWithFreshValues) {
    boot();
    bus.poke(1240, 10);
    const BoardAtom first = onlyReply(send(makePollAtom({busOp(1240, 0, kBusRead, 7)})));
    EXPECT_EQ(first[CAtom::ulType], replyType(eMSEPoll));
    EXPECT_EQ(first[36 + 2], 10u);
    bus.poke(1240, 20);
    std::vector<BoardAtom> polls;
    for (const BoardAtom& a : runFor(2.05))
        if (a[CAtom::ulType] == replyType(eMSEPoll))
            polls.push_back(a);
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[0][36 + 2], 20u);
    EXPECT_EQ(polls[0][36 + 3], 7u); // the tag travels back
}

TEST_F(BoardProgramTest, MalformedRequestsGetNoReplyAndNoCrash) {
    boot();
    Words shortLen = makeAtom(ePing, 3, 3);
    shortLen[CAtom::ulLen] = 10;
    Words longLen = makeAtom(ePing, 3, 3);
    longLen[CAtom::ulLen] = 1000;
    Words replyTyped = makeAtom(ePing | kReplyBit, 3, 3);
    Words shortSet = makeAtom(eSetDSPParms, 3, 100);
    Words shortBus = makeAtom(eMSEWrite, 3, 1);
    Words shortPoll = makeAtom(eMSEPoll, 3, 5);
    for (const Words& bad : {shortLen, longLen, replyTyped, shortSet, shortBus, shortPoll})
        EXPECT_TRUE(send(bad).empty());
    program->receive(Words(3, 0));
    EXPECT_TRUE(runFor(0).empty());
    EXPECT_NE(drainLog().find("dropped"), std::string::npos);
    EXPECT_EQ(onlyReply(send(makeAtom(ePing, 3, 3)))[CAtom::ulType], replyType(ePing));
}

TEST_F(BoardProgramTest, CountsBeyondTheAtomAreCutToWhatItHolds) {
    boot();
    Words bus1 = makeBusAtom({busOp(200, 5), busOp(201, 6)});
    bus1[25] = 1'000'000'000;
    const BoardAtom reply = onlyReply(send(bus1));
    EXPECT_EQ(reply[25], 2u);
    EXPECT_EQ(bus.peek(201), 6u);

    Words poll = makePollAtom({busOp(200, 0, kBusRead)});
    poll[25 + 10] = 0xFFFFFFFF;
    EXPECT_EQ(onlyReply(send(poll))[25 + 10], 1u);

    ParmSetSpec spec;
    spec.experiments = {{1000, 10, {{300, 1}}}};
    Words set = makeParmSet(spec);
    writeRecord(&set[kAtomHeaderWords + 37], int32_t{0x7FFFFFFF}); // nExperiments
    set.push_back(0);
    set[CAtom::ulLen] = static_cast<uint32_t>(set.size());
    writeRecord(&set[kAtomHeaderWords + 35], int32_t{5000}); // nParms
    EXPECT_EQ(onlyReply(send(set))[CAtom::ulType], replyType(eSetDSPParms));
    EXPECT_LE(program->activeSet().nParms, kDspMaxPairs);
    EXPECT_LE(program->activeSet().nExperiments, 2);
}

TEST_F(BoardProgramTest, ContainersComeAtTheRateOfPointsTransientsAndSpeed) {
    boot();
    struct Case {
        uint32_t code;
        double period;
    } cases[] = {{5, 0.1}, {2, 0.05}, {4, 0.025}};
    uint32_t tag = 10;
    for (const Case& c : cases) {
        send(makeParmSet(
            {.tag = ++tag, .points = 100'000, .transients = 1000, .spacingCode = c.code}));
        const auto made = containers(runFor(1.0));
        EXPECT_NEAR(double(made.size()), 1.0 / c.period, 1.0) << c.code;
        ASSERT_GE(made.size(), 2u);
        const float dt =
            wordToFloat(made[1][CAtom::m_fTimeStamp]) - wordToFloat(made[0][CAtom::m_fTimeStamp]);
        EXPECT_NEAR(dt, c.period * 1000.0, 0.5) << "milliseconds";
    }
}

TEST_F(BoardProgramTest, InitialSetGivesOneContainerASecondWithTagMinusOne) {
    boot();
    const auto made = containers(runFor(3.0));
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0][kParmTagWord], 0xFFFFFFFFu);
    EXPECT_EQ(made[0][CAtom::ulLen], 795u + 100'000u);
}

TEST_F(BoardProgramTest, ContainerHeaderCarriesTheSetAndTheRunningNumber) {
    boot();
    send(
        makeParmSet({.tag = 77, .points = 70'000, .transients = 500, .spacingCode = 2, .kind = 0}));
    const auto made = containers(runFor(0.1));
    ASSERT_GE(made.size(), 3u);
    for (size_t i = 0; i < made.size(); ++i) {
        const BoardAtom& c = made[i];
        EXPECT_EQ(c[CAtom::ulLen], c.size());
        EXPECT_EQ(c[CAtom::ulLen], 795u + 70'000u);
        EXPECT_EQ(c[CAtom::ulType], eDataContainer);
        EXPECT_EQ(c[CAtom::ulSrc], kBoardSource);
        EXPECT_EQ(c[CAtom::m_ulSignalTag], 0u);
        EXPECT_EQ(c[CAtom::m_ulDataFormat], kFormatFull);
        EXPECT_EQ(c[kParmTagWord], 77u);
        EXPECT_EQ(c[kCycleTypeWord], 0u);
        EXPECT_EQ(c[CAtom::m_ulReserved8], 1u);
        EXPECT_EQ(c[CAtom::m_ulReserved9], made[0][CAtom::m_ulReserved9] + i);
        EXPECT_EQ(wordToFloat(c[kSetpointBlockWord + kBlockPoints]), 70'000.0f);
        EXPECT_EQ(wordToFloat(c[kSetpointBlockWord + kBlockTransients]), 500.0f);
        EXPECT_EQ(wordToFloat(c[kSetpointBlockWord + kBlockSampleSpacing]), 2.0f);
        EXPECT_EQ(wordToFloat(c[kReadbackBlockWord + kBlockSampleSpacing]), 2.0f);
    }
}

TEST_F(BoardProgramTest, RangedSetGivesTheRangeLayout) {
    boot();
    send(makeParmSet({.tag = 5, .ranges = {{1000, 300}, {5000, 200}}}));
    const auto made = containers(runFor(0.15));
    ASSERT_FALSE(made.empty());
    const BoardAtom& c = made.back();
    EXPECT_EQ(c[CAtom::m_ulDataFormat], kFormatRanges);
    EXPECT_EQ(c[CAtom::ulLen], 795u + 16 + 2 + 300 + 2 + 200);
    EXPECT_EQ(c[kRangeTotalWord], 500u);
    EXPECT_EQ(c[kRangeMarkerWord], 1u);
    EXPECT_EQ(c[kFirstRangeCountWord], 300u);
    EXPECT_EQ(c[kFirstRangeStartWord], 1000u);
    EXPECT_EQ(c[kFirstRangePointsWord + 300], 200u);
    EXPECT_EQ(c[kFirstRangePointsWord + 301], 5000u);
    EXPECT_EQ(c[kSetpointBlockWord + kBlockDataRanges], 2u);
    EXPECT_EQ(c[kSetpointBlockWord + e_range_start_segments], 1000u);
    EXPECT_EQ(c[kSetpointBlockWord + e_range_length_segments], 300u);
}

TEST_F(BoardProgramTest, ExperimentsStepWithRepeatsAndTheirOwnBusWrites) {
    boot();
    ParmSetSpec spec{.tag = 9, .type = eSetDSPParmsInst};
    spec.experiments = {{100'000, 100, {{2052, 16}}, 1}, {100'000, 100, {{2052, 20}}, 0}};
    spec.repeats = 2;
    send(makeParmSet(spec));
    std::vector<uint32_t> experiment, repeat, funnel;
    // Each container is taken while its experiment's bus writes are in force.
    for (int i = 0; i < 6; ++i) {
        funnel.push_back(bus.peek(2052));
        const auto made = containers(runFor(0.0101));
        ASSERT_EQ(made.size(), 1u) << i;
        experiment.push_back(made[0][CAtom::m_ulSignalTag]);
        repeat.push_back(made[0][CAtom::m_ulReserved8]);
        EXPECT_EQ(wordToFloat(made[0][kSetpointBlockWord + kBlockMsMsMode]),
                  experiment.back() == 0 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(experiment, (std::vector<uint32_t>{0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(repeat, (std::vector<uint32_t>{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(funnel, (std::vector<uint32_t>{16, 16, 20, 20, 16, 16}));
}

TEST_F(BoardProgramTest, NewSetWaitsForTheEndOfTheExperimentRound) {
    boot();
    ParmSetSpec spec{.tag = 3};
    spec.experiments = {{100'000, 100, {}}, {100'000, 100, {}}, {100'000, 100, {}}};
    send(makeParmSet(spec));
    auto made = containers(runFor(0.0101));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0][CAtom::m_ulSignalTag], 0u);
    send(makeParmSet({.tag = 4, .points = 100'000, .transients = 100}));
    made = containers(runFor(0.0302));
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0][kParmTagWord], 3u);
    EXPECT_EQ(made[1][kParmTagWord], 3u);
    EXPECT_EQ(made[1][CAtom::m_ulSignalTag], 2u);
    EXPECT_EQ(made[2][kParmTagWord], 4u);
}

TEST_F(BoardProgramTest, KillAtomQueueLetsTheCycleSetStartAtOnce) {
    boot();
    ParmSetSpec round{.tag = 3};
    round.experiments = {{100'000, 100, {}}, {100'000, 100, {}}, {100'000, 100, {}}};
    send(makeParmSet(round));
    runFor(0.0101);
    send(makeAtom(eKillAtomQueue, 3));
    EXPECT_TRUE(discarded);
    ParmSetSpec cycle{.tag = 4, .transients = 100, .kind = eDDECycle, .type = eSetDSPParmsInst};
    cycle.experiments = {{100'000, 200, {}}, {100'000, 100, {}}};
    send(makeParmSet(cycle));
    const auto made = containers(runFor(0.06));
    ASSERT_GE(made.size(), 4u);
    // The cycle's steps once, then the set's own acquisition without a kind.
    EXPECT_EQ(made[0][kParmTagWord], 4u);
    EXPECT_EQ(made[0][kCycleTypeWord], uint32_t(eDDECycle));
    EXPECT_EQ(made[0][CAtom::m_ulSignalTag], 0u);
    EXPECT_EQ(made[1][kCycleTypeWord], uint32_t(eDDECycle));
    EXPECT_EQ(made[1][CAtom::m_ulSignalTag], 1u);
    EXPECT_EQ(made[2][kCycleTypeWord], 0u);
    EXPECT_EQ(made[2][CAtom::m_ulSignalTag], 0u);
    EXPECT_EQ(made[2][kParmTagWord], 4u);
}

TEST_F(BoardProgramTest, SuspendStopsAcquisitionUntilResume) {
    boot();
    send(makeParmSet({.tag = 2, .transients = 100}));
    send(makeAtom(eTypeSuspendAcquisition, kSrcSystemEngine, 76));
    EXPECT_TRUE(containers(runFor(0.5)).empty());
    send(makeAtom(eTypeResumeAcquisition, kSrcSystemEngine, 76));
    EXPECT_EQ(containers(runFor(0.0505)).size(), 5u);
}

TEST_F(BoardProgramTest, CalibrationTakesItsTimeAndReportsTheResult) {
    config.calibrationResult = 3;
    boot();
    send(makeParmSet({.tag = 2, .transients = 100}));
    Words request = makeAtom(eTypeTarnix4Cal, kSrcSystemEngine, 76);
    request[25] = 1;
    program->receive(request);
    auto atoms = runFor(0.4);
    EXPECT_TRUE(atoms.empty()); // no reply yet, and no containers while calibrating
    atoms = runFor(0.11);
    const BoardAtom reply = onlyReply(atoms);
    EXPECT_EQ(reply[CAtom::ulType], 0x40000327u);
    EXPECT_EQ(reply[25], 3u);
    EXPECT_FALSE(containers(runFor(0.05)).empty());
}

TEST_F(BoardProgramTest, LoopBackReportsItsResultCode) {
    config.loopBackResult = 2;
    boot();
    EXPECT_EQ(onlyReply(send(makeAtom(eTypeSerdesLoopBackTest, 3)))[25], 2u);
}

TEST_F(BoardProgramTest, LogDrainsLineByLineThenSaysEmpty) {
    boot();
    program->appendLog(std::string(450, 'x'));
    const std::string log = drainLog();
    EXPECT_NE(log.find("booted"), std::string::npos);
    EXPECT_NE(log.find(std::string(200, 'x') + "\n" + std::string(200, 'x') + "\n" +
                       std::string(50, 'x') + "\n"),
              std::string::npos);
    const BoardAtom empty = onlyReply(send(makeAtom(eGetLog, 1)));
    EXPECT_EQ(payloadText(empty), "EMPTY LOG");
    EXPECT_EQ(empty.size(), 25u + 9 + 1); // one word a character, then a zero word
    EXPECT_EQ(empty.back(), 0u);
}

TEST_F(BoardProgramTest, TemplateIsSampledEveryStrideThPoint) {
    boot();
    std::vector<uint32_t> points(400);
    for (uint32_t i = 0; i < points.size(); ++i)
        points[i] = 1000 + i;
    const BoardAtom ack = onlyReply(send(makeTemplate(points, 2.0f))); // 2 GHz template
    EXPECT_EQ(ack.size(), 25u);
    send(makeParmSet({.tag = 6, .points = 300, .transients = 10, .spacingCode = 5}));
    auto made = containers(runFor(0.011));
    ASSERT_FALSE(made.empty());
    const BoardAtom& c = made.back();
    EXPECT_EQ(c[795 + 0], 1000u);
    EXPECT_EQ(c[795 + 1], 1002u);
    EXPECT_EQ(c[795 + 199], 1398u);
    EXPECT_EQ(c[795 + 200], 0u); // past the template
    EXPECT_EQ(c[795 + 299], 0u);

    send(makeParmSet(
        {.tag = 7, .points = 300, .transients = 10, .spacingCode = 5, .ranges = {{10, 20}}}));
    made = containers(runFor(0.011));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back()[kFirstRangePointsWord], 1020u);
    // A template no faster than the request is taken point for point.
    send(makeParmSet({.tag = 8, .points = 300, .transients = 10, .spacingCode = 2}));
    made = containers(runFor(0.011));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back()[795 + 1], 1001u);
}

TEST_F(BoardProgramTest, AFullBacklogSkipsAContainerAndLeavesANumberGap) {
    boot();
    send(makeParmSet({.tag = 2, .transients = 100}));
    auto made = containers(runFor(0.0101));
    ASSERT_EQ(made.size(), 1u);
    const uint32_t first = made[0][CAtom::m_ulReserved9];
    waiting = config.maxWaitingContainers;
    EXPECT_TRUE(containers(runFor(0.01)).empty());
    waiting = 0;
    made = containers(runFor(0.01));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0][CAtom::m_ulReserved9], first + 2);
    EXPECT_EQ(program->containersSkipped(), 1u);
}

TEST_F(BoardProgramTest, PackedSpectraExpandToTheSamePoints) {
    config.spectrum.peakHeight = 20; // sums stay below 65,536 with 100 transients
    boot();
    send(makeParmSet({.tag = 2, .points = 70'001, .transients = 100}));
    const auto plainMade = containers(runFor(0.0101));
    ASSERT_EQ(plainMade.size(), 1u);
    const BoardAtom& plain = plainMade[0];

    config.packedSpectra = true;
    BusRegisterMemory bus2;
    BoardProgram packed(config, bus2);
    BoardTime t = BoardTime{} + 1000h;
    packed.start(t);
    ProgramOutput out;
    t += 50ms;
    packed.advance(t, 0, out);
    packed.receive(makeParmSet({.tag = 2, .points = 70'001, .transients = 100}));
    packed.advance(t, 0, out);
    out.atoms.clear();
    t += 11ms;
    packed.advance(t, 0, out);
    ASSERT_EQ(out.atoms.size(), 1u);
    BoardAtom p = out.atoms[0];
    EXPECT_EQ(p[CAtom::m_ulDataFormat], kFormatPackedFull);
    EXPECT_EQ(p.size(), 795u + 2 * ((70'001 + 3) / 4));
    p.resize(plain.size() + 8, 0);
    expandDataAtom(p.data(), p.size());
    // Expansion repeats the last whole group's last point for a trailing one.
    EXPECT_TRUE(std::equal(plain.begin() + 795, plain.end() - 1, p.begin() + 795));
}

// An MS/MS experiment (the analyzer's MS bit clear, a mass on the quadrupole)
// beside a survey: the survey shows both calibrant clusters; the MS/MS
// scan only the isolated cluster, less of it, and its three fragments of one
// to three HCOONa units less, tallest first; nothing of the other cluster
// and nothing above the precursor.
TEST_F(BoardProgramTest, MsMsShowsTheIsolatedClusterAndItsFragmentsNotTheSurvey) {
    config.spectrum.calibrants = {{"C3H3Na4O6", 1, 1.0}, {"C13H13Na14O26", 1, 1.0}};
    const SpectrumModel model(config.spectrum);
    const double light = model.peaks().front().mz; // 226.95
    double precursor = 0.0;
    for (const SpectrumModel::Peak& p : model.peaks())
        if (p.mz > 900.0 && (precursor == 0.0 || p.mz < precursor))
            precursor = p.mz; // 906.83, the cluster's monoisotopic peak
    ASSERT_GT(precursor, 906.0);
    boot();
    const uint32_t target = static_cast<uint32_t>(std::lround((precursor + 1.0) * 20.0));
    ParmSetSpec spec{.tag = 4, .transients = 100, .type = eSetDSPParmsInst};
    spec.experiments = {
        {100'000, 100, {{bus::kAnalyzerControl1, bus::kAnalyzerMsMode}, {bus::kQuadMassDac, 3000}}},
        {100'000, 100, {{bus::kAnalyzerControl1, 0}, {bus::kQuadMassDac, target}}, 1}};
    send(makeParmSet(spec));
    std::vector<BoardAtom> scans;
    for (int i = 0; i < 2; ++i) {
        const auto made = containers(runFor(0.0101));
        ASSERT_EQ(made.size(), 1u) << i;
        scans.push_back(made[0]);
    }
    const auto top = [&](const BoardAtom& c, double mz) { return peakTop(c, model, mz); };
    const BoardAtom& survey = scans[0];
    const BoardAtom& msms = scans[1];
    const double noise = 100.0; // counts: far above the rms of 100 transients
    EXPECT_GT(top(survey, light), 50 * noise);
    EXPECT_GT(top(survey, precursor), 50 * noise);
    EXPECT_LT(std::abs(top(survey, precursor - kSodiumFormateMass)), noise);

    EXPECT_LT(std::abs(top(msms, light)), noise);
    EXPECT_GT(top(msms, precursor), 10 * noise);
    EXPECT_LT(top(msms, precursor), top(survey, precursor));
    double above = top(msms, precursor);
    for (const MsMsFragment& f : kMsMsFragments) {
        const double fragment = top(msms, precursor - f.lossesOfSodiumFormate * kSodiumFormateMass);
        EXPECT_GT(fragment, 5 * noise) << f.lossesOfSodiumFormate;
        EXPECT_LT(fragment, above) << f.lossesOfSodiumFormate;
        above = fragment;
    }
    EXPECT_LT(std::abs(top(msms, precursor + kSodiumFormateMass)), noise);
}

// The healthy quadrupole passes the isolation window each MS/MS experiment
// names, flat-topped on its mass setting: the narrow one (1.3 m/z) on a
// cluster's monoisotopic peak passes that peak but not its first isotope,
// the medium (4 m/z) and the wide one (9 m/z), from half an m/z below it,
// both; on the wide window's mass an experiment that names no window passes
// 1.5 m/z each side, and neither.
TEST_F(BoardProgramTest, MsMsPassesTheIsolationWindowTheExperimentNames) {
    config.spectrum.calibrants = {{"C13H13Na14O26", 1, 1.0}};
    const SpectrumModel model(config.spectrum);
    const double mono = model.peaks().front().mz; // 906.83
    const double first = model.peaks()[1].mz;     // its first isotope
    boot();
    const struct {
        uint32_t window;
        double centre;
        bool monoisotopic, firstIsotope;
    } cases[] = {
        {1, mono, true, false},
        {2, mono - 0.5 + 2.0, true, true},
        {3, mono - 0.5 + 4.5, true, true},
        {0, mono - 0.5 + 4.5, false, false},
    };
    const auto top = [&](const BoardAtom& c, double mz) { return peakTop(c, model, mz); };
    const double noise = 100.0; // counts: far above the rms of 100 transients
    for (const auto& c : cases) {
        const auto setting = static_cast<uint32_t>(std::lround(c.centre * bus::kQuadMassDacPerMz));
        ParmSetSpec spec{.tag = 5, .transients = 100, .type = eSetDSPParmsInst};
        spec.experiments = {{100'000,
                             100,
                             {{bus::kAnalyzerControl1, 0}, {bus::kQuadMassDac, setting}},
                             1,
                             0,
                             c.window}};
        send(makeParmSet(spec));
        containers(runFor(0.0101)); // the last of the set before
        const auto made = containers(runFor(0.0101));
        ASSERT_EQ(made.size(), 1u) << c.window;
        EXPECT_EQ(top(made[0], mono) > 5 * noise, c.monoisotopic) << c.window;
        EXPECT_EQ(top(made[0], first) > 5 * noise, c.firstIsotope) << c.window;
        if (!c.firstIsotope) {
            EXPECT_LT(std::abs(top(made[0], first)), noise) << c.window;
        }
    }
}

TEST_F(BoardProgramTest, SameSeedGivesTheSameContainers) {
    auto collect = [&] {
        bus.clear();
        now = BoardTime{} + 1000h;
        boot();
        send(makeParmSet({.tag = 2, .points = 100'000, .transients = 100}));
        return containers(runFor(0.03));
    };
    const auto a = collect();
    const auto b = collect();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a, b);
    EXPECT_NE(std::vector<uint32_t>(a[0].begin() + 795, a[0].end()),
              std::vector<uint32_t>(a[1].begin() + 795, a[1].end()));
}

} // namespace
