// The parameter engine: start-up of the parameter side, the readback cycle
// and its timing, reading the rows by their kind, the routing of bus replies
// by readback tag, the DSP readback poll and the mainboard readback dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "atomMakers.h"
#include "conversions.h"
#include "mainboards.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTestSupport.h"
#include "runTable.h"
#include "sideFiles.h"
#include "trace.h"
#include "velmond.h"
#include "waitScale.h"

namespace parmEngineTest {

using Atom = std::vector<uint32_t>;

std::vector<xActionType> operationsOf(const Atom& atom) {
    std::vector<xActionType> ops;
    const uint32_t* payload = atom.data() + kAtomHeaderWords;
    for (uint32_t i = 0; i < payload[kMseWriteCountWord]; ++i)
        ops.push_back(readRecord<xActionType>(payload + kMseWriteOpsWord + kActionWords * i));
    return ops;
}

uint32_t* replyWith(const std::vector<xActionType>& ops) {
    uint32_t* atom = makeMSEWriteAtom(static_cast<int>(ops.size()), ops.data());
    atom[CAtom::ulType] = replyType(eMSEWrite);
    return atom;
}

constexpr uint32_t tagOf(int32_t tag) {
    return static_cast<uint32_t>(tag);
}

class ParmEngineTest : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        loadBoundRows();
        resetRunTable();
        lockParms();
        bFree(g_parmAtomReadback);
        g_parmAtomReadback = newParameterAtom();
        unlockParms();
    }
    void TearDown() override { ParmFolderTest::TearDown(); }
    uint32_t* readback() { return g_parmAtomReadback + kParmSetpointWord; }
    static int row(const char* name) { return parmNameToIndex(name); }
};

TEST_F(ParmEngineTest, StartUpSetsTheShadowsTheVersionAndDownloadsTheStandbyValues) {
    copyShippedFile("parms.txt");
    for (float flag : {0.0f, 1.0f}) {
        g_dynamicParms[1] = flag;
        atomQStruct* q = freshDspQueue();
        stopParmEngine(); // the first start-up's readback cycle
        initParameters(q, nullptr);
        // The standby download switches further bits on the way.
        EXPECT_EQ(g_analyzerControlRegister_1 & 0x1101u, flag == 0.0f ? 0x1100u : 0x1101u);
        EXPECT_EQ(g_inletControlRegister_1 & 0x20u, 0x20u);
        EXPECT_EQ(g_analyzerControlRegister_2 & 0x1000u, 0x1000u);
        EXPECT_EQ(blockFloat(g_parmAtomReadback + kParmSetpointWord, e_parm_version), 14.570f);
        EXPECT_EQ(g_parmAtomSetpoint[CAtom::ulLen], kParmStateAtomWords);
        const std::vector<Atom> pushed = takePushedAtoms(q);
        ASSERT_EQ(pushed.size(), 2u);
        EXPECT_EQ(pushed[0][CAtom::ulType], static_cast<uint32_t>(eMSEWrite)); // standby values
        EXPECT_GT(operationsOf(pushed[0]).size(), 40u);
        EXPECT_EQ(pushed[1][CAtom::ulType], static_cast<uint32_t>(eMSEPoll));
    }
    g_dynamicParms[1] = 0.0f;
}

TEST_F(ParmEngineTest, StartUpWithoutAParameterFileStopsTheServer) {
    std::remove(file("parms.txt").c_str());
    static atomQStruct* network = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
    atomQStruct* const saved = g_networkQ;
    g_networkQ = network;
    atomQStruct* q = freshDspQueue();
    initParameters(q, nullptr);
    g_networkQ = saved;
    EXPECT_TRUE(takePushedAtoms(q).empty());
    // The STOP command waits for the main loop as a client's would.
    ASSERT_TRUE(dataAvail(network));
    uint32_t* stop = atomPop(network);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop[CAtom::ulType], static_cast<uint32_t>(eTypeCommand));
    EXPECT_EQ(atomPayload(stop)[0], 4u);
    bFree(stop);
}

TEST_F(ParmEngineTest, RowsAreReadByTheirKind) {
    std::vector<uint32_t> block(kBlockWords, 0);
    const int invalid = row("Lens1");
    const int polarity = row("Polarity");
    parms[invalid].valid = 0;
    for (int e = 0; e < 8; ++e)
        setBlockFloat(block.data(), e_lens1 + e, 5.0f);
    setBlockFloat(block.data(), e_ion_polarity, 1.0f);
    ASSERT_EQ(parms[polarity].direction, PARM_WRITE);
    atomQStruct* q = freshDspQueue();
    readSystemState(q, block.data(), 0, nParms);
    for (int e = 0; e < 8; ++e) {
        EXPECT_EQ(blockFloat(block.data(), e_lens1 + e), 0.0f) << e;
        EXPECT_EQ(blockFloat(block.data(), e_ion_polarity + e), 1.0f) << e;
    }
    const std::vector<Atom> pushed = takePushedAtoms(q);
    ASSERT_EQ(pushed.size(), 1u);
    bool roughVacuum = false, flowRead = false, flowWrite = false;
    for (const xActionType& op : operationsOf(pushed[0])) {
        roughVacuum |= op.address == 1237 && op.readBackTag == tagOf(row("Roughvacuum"));
        flowRead |= op.address == 1685 && op.direction == kBusRead;
        flowWrite |= op.address == 1605;
    }
    EXPECT_TRUE(roughVacuum);
    EXPECT_TRUE(flowRead);
    EXPECT_FALSE(flowWrite) << "a write-then-read row sends only its reads";

    // A write-then-read row with one operation is refused, the others read on.
    mseBinding(&parms[row("CCFlow")])->nOps = 1;
    TraceMark mark;
    readSystemState(q, block.data(), 0, nParms);
    EXPECT_TRUE(mark.saw("PARM_READ_WRITE needs at least 2 mse ops!![CCFlow]"));
    EXPECT_EQ(takePushedAtoms(q).size(), 1u);
    mseBinding(&parms[row("CCFlow")])->nOps = 2;
}

TEST_F(ParmEngineTest, RepliesAreRoutedByTheirFirstOperation) {
    const int rough = row("Roughvacuum");
    const int cap = row("CapillaryCurrent");
    uint32_t raw = 2000;
    const float expected = mseBinding(&parms[rough])->busToValue(&parms[rough], &raw);

    processMseResponse(replyWith({{kBusRead, 1237, 2000, tagOf(rough)},
                                  {kBusRead, 1176, 100, tagOf(cap)},
                                  {kBusRead, 1, 1, tagOf(nParms + 5)}}));
    EXPECT_EQ(blockFloat(readback(), e_roughVac), expected);
    EXPECT_NE(blockFloat(readback(), e_capCur), 0.0f);

    // A first tag of -3: the reply changes nothing, whatever follows.
    processMseResponse(replyWith(
        {{kBusRead, 2048, 1, tagOf(kTagStatusRead)}, {kBusRead, 1237, 3000, tagOf(rough)}}));
    EXPECT_EQ(blockFloat(readback(), e_roughVac), expected);

    struct Case {
        const char* name;
        xActionType first;
        const char* trace;
    };
    const Case cases[] = {
        {"funnel DC", {kBusRead, 2048, 0x1234, 0}, "processIonFunnelMSEResponse: address=0x800"},
        {"funnel, no revision",
         {kBusRead, 2051, 0x99, 0},
         "processIonFunnelMSEResponse: address=0x803"},
        {"mainboard dump",
         {kBusRead, 1024, 1, tagOf(kTagMainBoard1Dump)},
         "-----Mainboard #1/#2 Status Readbacks-----"},
        {"traced write",
         {kBusWrite, 1165, 0x80, tagOf(kTagTraceReply)},
         "MSE[0]  address=0x48d  value=0x80 direction=1 tag=-2"},
        {"power check skipped",
         {kBusWrite, 1358, 0, tagOf(kTagSkipZanborPowerCheck)},
         "Skipping zanbor power on check."},
    };
    for (const Case& c : cases) {
        TraceMark mark;
        processMseResponse(replyWith({c.first}));
        EXPECT_TRUE(mark.saw(c.trace)) << c.name;
    }
    EXPECT_STREQ(getRevision(9), "0x1234");
    EXPECT_STREQ(getRevision(10), "UNKNOWN");

    g_zanborOnOffSem = semCCreate(0, 0);
    processMseResponse(replyWith({{kBusWrite, 1358, 0, tagOf(kTagZanborOnOff)}}));
    EXPECT_EQ(semTake(g_zanborOnOffSem, NO_WAIT), 1);

    // A count beyond what the reply holds is not read.
    uint32_t* bad = replyWith({{kBusRead, 1237, 5, tagOf(rough)}});
    atomPayload(bad)[kMseWriteCountWord] = 1000;
    TraceMark mark;
    processMseResponse(bad);
    EXPECT_TRUE(mark.saw("bad operation count; dropped"));
    EXPECT_EQ(blockFloat(readback(), e_roughVac), expected);
}

TEST_F(ParmEngineTest, DspPollReadsFiveRegistersThroughItsMux) {
    atomQStruct* q = freshDspQueue();
    initDSPReadbacks(q);
    const std::vector<Atom> pushed = takePushedAtoms(q);
    ASSERT_EQ(pushed.size(), 1u);
    const Atom& poll = pushed[0];
    ASSERT_EQ(poll[CAtom::ulType], static_cast<uint32_t>(eMSEPoll));
    const auto head = readRecord<SMSEReadbacks>(poll.data() + kAtomHeaderWords);
    EXPECT_EQ(head.muxAddr, 2082u);
    ASSERT_EQ(head.nReadbacks, 5u);
    const uint32_t addresses[] = {2048, 2049, 2303, 2248, 1355};
    for (int i = 0; i < 5; ++i) {
        const auto op = readRecord<xActionType>(poll.data() + kAtomHeaderWords + kMsePollOpsWord +
                                                kActionWords * i);
        EXPECT_EQ(op.address, addresses[i]);
        EXPECT_EQ(op.readBackTag, tagOf(i == 2 ? kTagNoReadback : kTagStatusRead));
    }
}

TEST_F(ParmEngineTest, MainboardDumpReadsBothBoardsAndPrintsKnownRegisters) {
    atomQStruct* q = freshDspQueue();
    getReadbacks(q);
    const std::vector<Atom> pushed = takePushedAtoms(q);
    ASSERT_EQ(pushed.size(), 1u);
    const std::vector<xActionType> ops = operationsOf(pushed[0]);
    ASSERT_EQ(ops.size(), static_cast<size_t>(kDumpOperations));
    EXPECT_EQ(ops[1].address, 1025u);
    EXPECT_EQ(ops[2].readBackTag, tagOf(kTagMainBoard2Dump));
    EXPECT_EQ(ops[4].address, 1169u);
    EXPECT_EQ(ops[103].address, 1268u);
    EXPECT_EQ(ops[104].address, 1681u);
    EXPECT_EQ(ops[203].readBackTag, tagOf(kTagMainBoard2Dump));

    const std::vector<xActionType> reply = {{kBusRead, 1024, 0x11, 0}, {kBusRead, 1025, 0x22, 0},
                                            {kBusRead, 1169, 4096, 0}, {kBusRead, 1201, 2048, 0},
                                            {kBusRead, 1239, 77, 0},   {kBusRead, 1300, 5, 0},
                                            {kBusWrite, 1240, 4095, 0}};
    TraceMark mark;
    processMBReadbacks(static_cast<int>(reply.size()), reply.data());
    EXPECT_TRUE(mark.saw("Main Board 1: Stat0=0x11  Stat1=0x22"));
    EXPECT_TRUE(mark.saw("APCI temp (MB1Z1): 500.00[0x1000]"));
    EXPECT_TRUE(mark.saw("MB1L1 (FRAG) drive: 0.00[0x800]"));
    EXPECT_TRUE(mark.saw("AC Level : 0.00[0x4d]"));
    EXPECT_FALSE(mark.saw("Turbo 1 Speed")) << "write operations print nothing";
    EXPECT_TRUE(mark.saw("-----End of Mainboard #1/#2 Status Readbacks-----"));
    // Lines between the header and the end: the four known read registers.
    EXPECT_EQ(mark.lines().size(), 6u);
}

TEST(MainBoardVacuumGauge, CurveIsContinuousAtItsJoints) {
    // The three pieces meet at x = 2.842 and 4.945 (x = raw x 5 / 4096 x 1.10681).
    for (double joint : {2.842, 4.945}) {
        const auto raw = static_cast<uint32_t>(joint / 1.10681 / 5.0 * 4096.0);
        const double below = mainBoardVacuum1(raw);
        const double above = mainBoardVacuum1(raw + 2);
        EXPECT_NEAR(above, below, std::fabs(below) * 0.05 + 1e-3) << joint;
    }
    EXPECT_GT(mainBoardVacuum1(4000), mainBoardVacuum1(3000));
}

// The engine's cycle: 100 ticks after it starts, then 300 ticks before each
// read and 180 after it, so its first read comes about 6.7 s after the start.
// Times are the server's seconds, at a scale that keeps a loaded machine's
// late wake-ups a small part of the windows.
class ParmEngineCycleTest : public ParmEngineTest {
  protected:
    void SetUp() override {
        ParmEngineTest::SetUp();
        // Engines share their flag: the timing holds for one engine at a time.
        ASSERT_EQ(findTask("parmEngine"), nullptr) << "an earlier test's engine still runs";
    }
    const ScopedWaitScale waits_{kMeasuredWaits};
    double firstReadAfter(atomQStruct* q, double started, double limit) {
        while (linuxTime() - started < limit) {
            for (const Atom& a : takePushedAtoms(q))
                if (a[CAtom::ulType] == eMSEWrite)
                    return linuxTime() - started;
            taskDelay(6);
        }
        return -1.0;
    }
};

TEST_F(ParmEngineCycleTest, FirstReadComesAboutSixSecondsAfterTheStart) {
    atomQStruct* q = freshDspQueue();
    const double started = linuxTime();
    initParmEngine(q, nullptr);
    // Half a real second for load: still short of the next cycle's read (14 s).
    const double after = firstReadAfter(q, started, atMostServerSeconds(8.0, 0.5) + 1.0);
    EXPECT_GT(after, 6.0);
    EXPECT_LT(after, atMostServerSeconds(8.0, 0.5));
}

TEST_F(ParmEngineCycleTest, ClientConnectingBeforeAReadMakesThatCycleSkipIt) {
    atomQStruct* q = freshDspQueue();
    const double started = linuxTime();
    initParmEngine(q, nullptr);
    taskDelay(3 * kTicksPerSecond);
    forceParmEngineUpdate();
    // The read of the first cycle is skipped; the next cycle, 8 s later, reads.
    // Half a real second for load: still short of the cycle after (22 s).
    const double after = firstReadAfter(q, started, atMostServerSeconds(16.5, 0.5) + 0.5);
    EXPECT_GT(after, 14.0);
    EXPECT_LT(after, atMostServerSeconds(16.5, 0.5));
}

} // namespace parmEngineTest
