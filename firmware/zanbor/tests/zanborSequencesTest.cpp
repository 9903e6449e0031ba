// The high-voltage sequences as the DSP board receives them: exact operation
// tables of enable and disable, the stepping of value changes, the polarity
// switch through zero and the fast-switch entry, and the frame numbering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "atom.h"
#include "trace.h"
#include "traceMark.h"
#include "zanbor.h"

namespace zanborSequencesTest {

constexpr uint32_t kLiner = 1343;
constexpr uint32_t kMcp = 1335;
constexpr uint32_t kFrame = kZanborFrameRegister;
constexpr uint32_t kW = kBusWrite;
constexpr uint32_t kR = kBusRead;

struct Op {
    uint32_t direction;
    uint32_t address;
    uint32_t value;
    uint32_t delay;
    bool operator==(const Op&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Op& op) {
    return out << (op.direction ? "W " : "R ") << op.address << " 0x" << std::hex << op.value
               << std::dec << " " << op.delay;
}

// The operations of a sequence atom, which is freed.
std::vector<Op> opsOf(uint32_t* atom) {
    std::vector<Op> ops;
    if (!atom)
        return ops;
    EXPECT_EQ(atom[CAtom::ulType], static_cast<uint32_t>(eMSESequence));
    const uint32_t n = atomPayload(atom)[kMseWriteCountWord];
    EXPECT_EQ(atom[CAtom::ulLen], mseWriteAtomWords(n));
    EXPECT_EQ(atomPayload(atom)[kMseWriteSpeedWord], kMseBusSpeed);
    for (uint32_t i = 0; i < n; ++i) {
        const auto op =
            readRecord<xActionType>(atomPayload(atom) + kMseWriteOpsWord + kActionWords * i);
        ops.push_back({op.direction, op.address, op.value, op.readBackTag});
    }
    bFree(atom);
    return ops;
}

std::vector<Op> writesTo(const std::vector<Op>& ops, uint32_t address) {
    std::vector<Op> out;
    for (const Op& op : ops)
        if (op.direction == kW && op.address == address)
            out.push_back(op);
    return out;
}

int frameOps(const std::vector<Op>& ops) {
    int n = 0;
    for (const Op& op : ops)
        n += op.address == kFrame ? 1 : 0;
    return n;
}

class ZanborSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bFree(rInitZanbor());
        g_zanborSerialTransfers = 100;
    }
    // Records with every zone at its zero level, selectors included.
    static void zeroRecords() {
        int32_t words[kZanborZones];
        for (int zone = 0; zone < kZanborDacZones; ++zone)
            words[zone] = static_cast<int32_t>(getZanborDacIDCode(zone) | kZanborZeroLevel);
        words[kZanborEnableZone] = static_cast<int32_t>(kZanborPositiveOn);
        updateZanborSetpoints(words);
        updateZanborActuals(words);
    }
    static int32_t setpoint(int zone) {
        int32_t words[kZanborZones];
        getZanborSetpoints(words);
        return words[zone];
    }
    static int32_t actual(int zone) {
        int32_t words[kZanborZones];
        getZanborActuals(words);
        return words[zone];
    }
};

TEST_F(ZanborSequenceTest, ZoneTableAnswersAddressesSelectorsAndZeroLevels) {
    const uint32_t addresses[] = {1340, 1343, 1337, 1338, 1341, 1342, 1335, 1331};
    const uint32_t selectors[] = {0x8000, 0, 0x8000, 0x4000, 0xC000, 0x4000, 0xC000, 0};
    for (int zone = 0; zone < kZanborZones; ++zone) {
        EXPECT_EQ(getZanborZone(addresses[zone]), zone);
        EXPECT_EQ(getZanborDacAddress(zone), addresses[zone]);
        EXPECT_EQ(getZanborDacIDCode(zone), selectors[zone]);
        EXPECT_EQ(getZanborDacMinVoltage(zone), zone < 7 ? 0x2000u : 0u);
    }
    EXPECT_EQ(getZanborZone(1334), -1);
    EXPECT_EQ(getZanborZone(0), -1);
    EXPECT_EQ(getZanborDacAddress(8), 0u);
    EXPECT_EQ(getZanborDacAddress(-1), 0u);
}

TEST_F(ZanborSequenceTest, InitialisationDisablesTheBoardAndResetsItsAccount) {
    g_zanborTicklePending = 1;
    uint32_t* init = rInitZanbor();
    const std::vector<Op> ops = opsOf(init);
    ASSERT_EQ(ops.size(), 14u);
    EXPECT_EQ(ops[0].value, 0x8000u | 0x2000u);
    EXPECT_EQ(ops[8].value, 0u) << "the first frame write carries transfer 0";
    EXPECT_EQ(g_zanborSerialTransfers, 3);
    EXPECT_EQ(g_zanborState, kZanborDisabled);
    EXPECT_EQ(g_zanborFaultsEnabled, 1);
    EXPECT_EQ(g_zanborTicklePending, 0);
    EXPECT_EQ(zanborRevision(), 0);
    EXPECT_EQ(actual(kZanborEnableZone), static_cast<int32_t>(kZanborOff));
}

TEST_F(ZanborSequenceTest, EnableSequenceIsTheSixteenOperationTable) {
    struct Case {
        int polarity;
        uint32_t firstMux, step, on, mux;
        int state;
    };
    const Case cases[] = {{1, 0xFF2D, 0x4BDF, 0x4BFF, 0xFFD2, kZanborPositive},
                          {0, 0xFFD2, 0xB4DF, 0xB4FF, 0xFF2D, kZanborNegative}};
    for (const Case& c : cases) {
        g_zanborSerialTransfers = 100;
        const std::vector<Op> ops = opsOf(rEnableZanbor(c.polarity));
        const std::vector<Op> expected = {
            {kW, 1336, c.firstMux, 0},     {kW, kFrame, 100, 100'000},   {kW, 1340, 0xA000, 0},
            {kW, 1343, 0x2000, 0},         {kW, 1337, 0xA000, 0},        {kW, 1338, 0x6000, 0},
            {kW, 1341, 0xE000, 0},         {kW, 1342, 0x6000, 0},        {kW, 1335, 0xE000, 0},
            {kW, 1331, c.step, 1'000'000}, {kW, kFrame, 101, 1'000'000}, {kW, 1331, c.on, 0},
            {kW, 1336, c.mux, 0},          {kW, 1328, 0x0F00, 0},        {kW, kFrame, 102, 5'000},
            {kR, kFrame, 103, 0},
        };
        EXPECT_EQ(ops, expected) << "polarity " << c.polarity;
        EXPECT_EQ(g_zanborState, c.state);
        EXPECT_EQ(setpoint(kZanborEnableZone), static_cast<int32_t>(c.on));
        EXPECT_EQ(actual(1), 0x2000);
        EXPECT_EQ(actual(6), 0xE000);
    }
}

TEST_F(ZanborSequenceTest, DisableSequenceIsTheFourteenOperationTable) {
    bFree(rEnableZanbor(1));
    g_zanborSerialTransfers = 7;
    const double before = g_lastZanborUpdate;
    const std::vector<Op> ops = opsOf(rDisableZanbor());
    const std::vector<Op> expected = {
        {kW, 1340, 0xA000, 0},      {kW, 1343, 0x2000, 0},
        {kW, 1337, 0xA000, 0},      {kW, 1338, 0x6000, 0},
        {kW, 1341, 0xE000, 0},      {kW, 1342, 0x6000, 0},
        {kW, 1335, 0xE000, 0},      {kW, 1331, 0x4BDF, 3'000'000},
        {kW, kFrame, 7, 3'000'000}, {kW, 1331, 0x4B00, 0},
        {kW, 1336, 0xFFD2, 0},      {kW, 1328, 0x0F00, 0},
        {kW, kFrame, 8, 5'000},     {kR, kFrame, 9, 0},
    };
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(g_zanborState, kZanborDisabled);
    EXPECT_EQ(setpoint(kZanborEnableZone), 0x4B00);
    EXPECT_GE(g_lastZanborUpdate, before);
}

TEST_F(ZanborSequenceTest, ThousandCountLinerMoveTakesThreeStepsEachFollowedByAFrameWrite) {
    zeroRecords();
    updateZanborSetpoint(1, 0x2000 + 1000);
    const std::vector<Op> ops = opsOf(closeZanborTransaction());
    const std::vector<Op> expected = {
        {kW, kLiner, 0x2199, 0},    {kW, kFrame, 100, 100'000}, {kW, kLiner, 0x2332, 0},
        {kW, kFrame, 101, 100'000}, {kW, kLiner, 0x23E8, 0},    {kW, kFrame, 102, 100'000},
        {kR, kFrame, 103, 0},
    };
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(actual(1), 0x2000 + 1000) << "the actuals take the setpoints";
}

TEST_F(ZanborSequenceTest, ZonesWithFewerStepsStopContributingToLaterRounds) {
    zeroRecords();
    updateZanborSetpoint(0, static_cast<int32_t>(0x8000 | (0x2000 - 409)));
    updateZanborSetpoint(3, static_cast<int32_t>(0x4000 | (0x2000 + 1227)));
    const std::vector<Op> ops = opsOf(closeZanborTransaction());
    const std::vector<Op> expected = {
        {kW, 1340, 0x8000 | (0x2000 - 409), 0},
        {kW, 1338, 0x4000 | (0x2000 + 409), 0},
        {kW, kFrame, 100, 100'000},
        {kW, 1338, 0x4000 | (0x2000 + 818), 0},
        {kW, kFrame, 101, 100'000},
        {kW, 1338, 0x4000 | (0x2000 + 1227), 0},
        {kW, kFrame, 102, 100'000},
        {kR, kFrame, 103, 0},
    };
    EXPECT_EQ(ops, expected);
}

TEST_F(ZanborSequenceTest, ValueChangeLooksAtLevelsOnlyAndNeverWritesTheEnableZone) {
    zeroRecords();
    // Selector bits differ, levels agree: nothing to send.
    updateZanborSetpoint(0, 0x2000);
    updateZanborSetpoint(kZanborEnableZone, static_cast<int32_t>(kZanborNegativeOn));
    TraceMark mark;
    EXPECT_EQ(closeZanborTransaction(), nullptr);
    setTraceLevel(2);
    EXPECT_EQ(closeZanborTransaction(), nullptr);
    EXPECT_TRUE(mark.saw("rZanborValueChange():  No update required."));
    setTraceLevel(1);
}

TEST_F(ZanborSequenceTest, TransactionTakesZoneAddressesAndSkipsOthersWithATrace) {
    zeroRecords();
    const xActionType ops[] = {{kW, 1331, 0xB4FF, 0}, {kW, 1234, 5, 0}, {kR, 1343, 0x2100, 0}};
    TraceMark mark;
    EXPECT_EQ(openZanborTransaction(0), 1);
    addZanborTransaction(3, ops, 1);
    EXPECT_TRUE(mark.saw("addZanborTransaction():  Zanbor write to unkown address(0x4d2)"));
    EXPECT_EQ(setpoint(kZanborEnableZone), 0xB4FF);
    EXPECT_EQ(setpoint(1), 0x2100) << "the direction is not looked at";
    const std::vector<Op> change = opsOf(closeZanborTransaction());
    EXPECT_TRUE(writesTo(change, 1331).empty());
    EXPECT_EQ(writesTo(change, kLiner).size(), 1u);
}

TEST_F(ZanborSequenceTest, PolaritySwitchRampsThroughZeroToTheMirrorImage) {
    zeroRecords();
    updateZanborSetpoint(1, 0x2000 + 600);
    updateZanborSetpoint(kZanborMcpZone, static_cast<int32_t>(0xC000 | 0x2100));
    bFree(closeZanborTransaction());
    const std::vector<Op> ops = opsOf(rZanborPolaritySwitch(0));

    const std::vector<Op> liner = writesTo(ops, kLiner);
    ASSERT_FALSE(liner.empty());
    EXPECT_EQ(liner.back().value, 0x2000u - 600u);
    bool passedZero = false;
    for (const Op& op : liner)
        passedZero = passedZero || op.value == 0x2000u;
    EXPECT_TRUE(passedZero);
    const std::vector<Op> mcp = writesTo(ops, kMcp);
    ASSERT_EQ(mcp.size(), 2u);
    EXPECT_EQ(mcp[0].value, 0xC000u | 0x2000u);
    EXPECT_EQ(mcp[1].value, 0xC000u | 0x2100u) << "the MCP keeps its level";
    // Between the ramps: multiplexer and enable for negative ions, then a frame write.
    bool switched = false;
    for (size_t i = 0; i + 2 < ops.size(); ++i)
        if (ops[i] == Op{kW, 1336, 0xFF2D, 0} && ops[i + 1] == Op{kW, 1331, 0xB4FF, 0} &&
            ops[i + 2].address == kFrame && ops[i + 2].delay == 200'000)
            switched = true;
    EXPECT_TRUE(switched);
    EXPECT_EQ(ops.back().direction, kR);
    EXPECT_EQ(ops.back().address, kFrame);
    EXPECT_EQ(g_zanborState, kZanborNegative);
    EXPECT_EQ(actual(1) & 0x3FFF, 0x2000 - 600);
    EXPECT_EQ(actual(kZanborEnableZone), static_cast<int32_t>(kZanborPositiveOn))
        << "zone 7 keeps the previous setpoint word";
}

TEST_F(ZanborSequenceTest, FullScaleMovesArePlannedInAsManyStepsAsTheyNeed) {
    // 0 to 0x3FFF in every DAC zone: 41 steps, none above 409 counts.
    int32_t from[kZanborZones] = {};
    int32_t to[kZanborZones];
    for (int zone = 0; zone < kZanborZones; ++zone)
        to[zone] = static_cast<int32_t>(getZanborDacIDCode(zone) | kZanborLevelBits);
    zanborDacStepStruct plan[kZanborZones];
    EXPECT_EQ(checkForLargeZanborDacChanges(from, to, plan), 41);
    for (int zone = 0; zone < kZanborDacZones; ++zone) {
        ASSERT_EQ(plan[zone].numIterationsRequired, 41);
        int level = 0;
        for (int k = 0; k < 41; ++k) {
            const int next = plan[zone].dacValue[k] & 0x3FFF;
            EXPECT_LE(std::abs(next - level), 409);
            EXPECT_EQ(static_cast<uint32_t>(plan[zone].dacValue[k]) & 0xC000,
                      getZanborDacIDCode(zone));
            level = next;
        }
        EXPECT_EQ(level, 0x3FFF);
    }
    EXPECT_EQ(plan[kZanborEnableZone].numIterationsRequired, 0);

    // The same move as a value change reaches its target in 41 rounds.
    updateZanborActuals(from);
    updateZanborSetpoints(to);
    const std::vector<Op> ops = opsOf(closeZanborTransaction());
    const std::vector<Op> liner = writesTo(ops, kLiner);
    ASSERT_EQ(liner.size(), 41u);
    EXPECT_EQ(liner.back().value, 0x3FFFu);
    EXPECT_EQ(frameOps(ops), 42);

    // A polarity switch from the bottom of the range needs 21 steps down to zero.
    updateZanborActuals(from);
    updateZanborSetpoints(from);
    const std::vector<Op> sw = opsOf(rZanborPolaritySwitch(1));
    const std::vector<Op> linerSwitch = writesTo(sw, kLiner);
    ASSERT_EQ(linerSwitch.size(), 21u + 21u);
    EXPECT_EQ(linerSwitch[20].value, 0x2000u);
    EXPECT_EQ(linerSwitch.back().value, 0x3FFFu)
        << "the bottom of the range mirrors to its top, not back to the bottom";
}

TEST_F(ZanborSequenceTest, FastSwitchEntryBringsZonesToZeroWithoutWritingTheMcp) {
    zeroRecords();
    updateZanborSetpoint(0, static_cast<int32_t>(0x8000 | 0x2400));
    updateZanborSetpoint(kZanborMcpZone, static_cast<int32_t>(0xC000 | 0x2800));
    bFree(closeZanborTransaction());
    const std::vector<Op> ops = opsOf(rEnableZanborFastSwitch());
    EXPECT_TRUE(writesTo(ops, kMcp).empty());
    EXPECT_EQ(writesTo(ops, 1340).back().value, 0x8000u | 0x2000u);
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[ops.size() - 3], (Op{kW, 1336, 0, 0}));
    EXPECT_EQ(ops[ops.size() - 2].delay, 5'000u);
    EXPECT_EQ(ops.back().direction, kR);
    EXPECT_EQ(actual(kZanborMcpZone), static_cast<int32_t>(0xC000 | 0x2000));
    EXPECT_EQ(setpoint(kZanborMcpZone), static_cast<int32_t>(0xC000 | 0x2000));
    EXPECT_EQ(g_zanborState, kZanborFastSwitching);
}

TEST_F(ZanborSequenceTest, FastSwitchExitZeroesEveryDacAndLeavesTheAccount) {
    zeroRecords();
    bFree(rEnableZanborFastSwitch());
    const double before = g_lastZanborUpdate;
    const std::vector<Op> ops = opsOf(rDisableZanborFastSwitch());
    const std::vector<Op> expected = {
        {kW, 1340, 0, 0}, {kW, 1343, 0, 0}, {kW, 1337, 0, 0}, {kW, 1338, 0, 0},
        {kW, 1341, 0, 0}, {kW, 1342, 0, 0}, {kW, 1335, 0, 0}, {kW, kFrame, 102, 100'000},
    };
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(g_zanborState, kZanborFastSwitching);
    EXPECT_EQ(g_lastZanborUpdate, before);
}

TEST_F(ZanborSequenceTest, EverySequenceAdvancesTheTransferNumberByItsFrameOperations) {
    zeroRecords();
    updateZanborSetpoint(2, static_cast<int32_t>(0x8000 | 0x2900));
    struct Build {
        const char* name;
        uint32_t* (*make)();
    };
    const Build builds[] = {
        {"value change", [] { return closeZanborTransaction(); }},
        {"polarity switch", [] { return rZanborPolaritySwitch(0); }},
        {"fast entry", [] { return rEnableZanborFastSwitch(); }},
        {"fast exit", [] { return rDisableZanborFastSwitch(); }},
        {"disable", [] { return rDisableZanbor(); }},
        {"enable", [] { return rEnableZanbor(1); }},
    };
    for (const Build& b : builds) {
        const int before = g_zanborSerialTransfers;
        const std::vector<Op> ops = opsOf(b.make());
        EXPECT_EQ(g_zanborSerialTransfers - before, frameOps(ops)) << b.name;
    }
}

TEST_F(ZanborSequenceTest, TickleAsksTheNextReadbackAndQuietTimeIsCountedInTicks) {
    TraceMark mark;
    zanborTickle();
    EXPECT_EQ(g_zanborTicklePending, 1);
    EXPECT_TRUE(mark.saw("zanborTickle() refreshing zanbor dacs at next readback"));
    g_lastZanborUpdate = linuxTime() - 61.0;
    EXPECT_GE(timeSinceLastZanborUpdate(), 3'660);
    EXPECT_LT(timeSinceLastZanborUpdate(), 3'720);
}

} // namespace zanborSequencesTest
