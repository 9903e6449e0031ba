// The board's zone records and the sequences that change it. A sequence is a
// list of bus operations with the pause after each, sent as one eMSESequence
// atom; every DAC move is stepped at most 409 counts per write and each round
// of steps ends with a frame write, so that the reply proves the transfers.
// Main task only (parameter processing and start-up); no lock.
#include <cstdlib>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "trace.h"
#include "zanbor.h"

const char* const zanborZoneNames[kZanborZones] = {
    "Accelerator Focus", "Liner",       "Pusher", "Puller",
    "Middle Mirror",     "Back Mirror", "MCP",    "Enable"};

int g_zanborMode = 0;
int g_zanborRevision = 0;
std::atomic<int> g_zanborState{kZanborDisabled};
std::atomic<double> g_lastZanborUpdate{0.0};
std::atomic<int> g_zanborSerialTransfers{0};
std::atomic<int> g_zanborTicklePending{0};
std::atomic<int> g_zanborFaultsEnabled{0};

namespace {

struct ZoneRow {
    uint32_t address;
    uint32_t selector; // DAC selector bits 15-14
};

constexpr ZoneRow kZones[kZanborZones] = {
    {1340, 0x8000}, {1343, 0x0000}, {1337, 0x8000}, {1338, 0x4000},
    {1341, 0xC000}, {1342, 0x4000}, {1335, 0xC000}, {kZanborEnableRegister, 0x0000},
};

int32_t g_zanborCurrentSetpoints[kZanborZones] = {};
int32_t g_zanborCurrentActuals[kZanborZones] = {};

bool isZone(int zone) {
    return zone >= 0 && zone < kZanborZones;
}

int32_t zeroWord(int zone) {
    return static_cast<int32_t>(getZanborDacIDCode(zone) | kZanborZeroLevel);
}

uint32_t enableWord(int polarity) {
    return polarity == 1 ? kZanborPositiveOn : kZanborNegativeOn;
}

uint32_t stepWord(int polarity) {
    return polarity == 1 ? kZanborPositiveStep : kZanborNegativeStep;
}

uint32_t muxWord(int polarity) {
    return polarity == 1 ? kZanborMuxPositive : kZanborMuxNegative;
}

// The level reflected about zero, 0x4000 - S on the whole word (only its low
// 14 bits are stepped). The bottom of the range would reflect to 0x4000, which
// wraps to the bottom again: it goes to the top of the range instead.
int32_t mirrorWord(int32_t setpoint) {
    const uint32_t s = static_cast<uint32_t>(setpoint);
    uint32_t m = 2 * kZanborZeroLevel - s;
    if ((s & kZanborLevelBits) == 0)
        m -= 1;
    return static_cast<int32_t>(m);
}

void setBoth(const int32_t* words) {
    updateZanborSetpoints(words);
    updateZanborActuals(words);
}

// The operations of one sequence, in order, until they become its atom.
class Sequence {
  public:
    explicit Sequence(const char* name) : name_(name) {}

    void write(uint32_t address, uint32_t value, uint32_t delay) {
        ops_.push_back({kBusWrite, address, value, delay});
    }
    void frameWrite(uint32_t delay) {
        xActionType op{};
        addZanborFrameWrite(&op, delay);
        ops_.push_back(op);
    }
    void frameRead(uint32_t delay) {
        xActionType op{};
        addZanborFrameRead(&op, delay);
        ops_.push_back(op);
    }
    // Each round writes the step of every included zone that still moves,
    // then a frame write; zones with fewer steps stop contributing.
    void applyPlan(const zanborDacStepStruct* plan, int rounds, int lastZone) {
        for (int r = 0; r < rounds; ++r) {
            for (int zone = 0; zone <= lastZone; ++zone)
                if (r < plan[zone].numIterationsRequired)
                    write(kZones[zone].address, static_cast<uint32_t>(plan[zone].dacValue[r]),
                          kZanborNoDelay);
            frameWrite(kZanborStepDelay);
        }
    }
    uint32_t* close() {
        for (const xActionType& op : ops_)
            debugTrace(3, "%s():  address = 0x%x, value=0x%x\r\n", name_, op.address, op.value);
        uint32_t* atom = makeMSEWriteAtom(static_cast<int>(ops_.size()), ops_.data());
        atom[CAtom::ulType] = eMSESequence;
        debugTrace(2, "%s():  %d operations sent.\r\n", name_, static_cast<int>(ops_.size()));
        return atom;
    }

  private:
    const char* name_;
    std::vector<xActionType> ops_;
};

void zeroAllDacs(Sequence& seq) {
    for (int zone = 0; zone < kZanborDacZones; ++zone)
        seq.write(kZones[zone].address, static_cast<uint32_t>(zeroWord(zone)), kZanborNoDelay);
}

// The end of an enable or disable: the control register, then a frame write
// and the frame read that proves it.
void endSupplySequence(Sequence& seq) {
    seq.write(kZanborControlRegister, kZanborControlEnd, kZanborNoDelay);
    seq.frameWrite(kZanborShortDelay);
    seq.frameRead(kZanborNoDelay);
}

// Both records after an enable or disable: every DAC at its zero level.
void recordZeroLevels(uint32_t enable, int state) {
    int32_t words[kZanborZones];
    for (int zone = 0; zone < kZanborDacZones; ++zone)
        words[zone] = zeroWord(zone);
    words[kZanborEnableZone] = static_cast<int32_t>(enable);
    setBoth(words);
    g_zanborState = state;
    g_lastZanborUpdate = linuxTime();
}

} // namespace

// ---------------------------------------------------------------- zone table and records

int getZanborZone(uint32_t address) {
    for (int zone = 0; zone < kZanborZones; ++zone)
        if (kZones[zone].address == address)
            return zone;
    return -1;
}

uint32_t getZanborDacAddress(int zone) {
    return isZone(zone) ? kZones[zone].address : 0;
}

uint32_t getZanborDacIDCode(int zone) {
    return isZone(zone) ? kZones[zone].selector : 0;
}

uint32_t getZanborDacMinVoltage(int zone) {
    return zone >= 0 && zone < kZanborDacZones ? kZanborZeroLevel : 0;
}

void getZanborSetpoints(int32_t* words) {
    for (int zone = 0; zone < kZanborZones; ++zone)
        words[zone] = g_zanborCurrentSetpoints[zone];
}

void getZanborActuals(int32_t* words) {
    for (int zone = 0; zone < kZanborZones; ++zone)
        words[zone] = g_zanborCurrentActuals[zone];
}

void updateZanborSetpoints(const int32_t* words) {
    for (int zone = 0; zone < kZanborZones; ++zone)
        g_zanborCurrentSetpoints[zone] = words[zone];
}

void updateZanborActuals(const int32_t* words) {
    for (int zone = 0; zone < kZanborZones; ++zone)
        g_zanborCurrentActuals[zone] = words[zone];
}

void updateZanborSetpoint(int zone, int32_t word) {
    if (isZone(zone))
        g_zanborCurrentSetpoints[zone] = word;
}

void initZanborDacValues() {
    int32_t words[kZanborZones];
    for (int32_t& w : words)
        w = static_cast<int32_t>(kZanborZeroLevel);
    setBoth(words);
}

int zanborRevision() {
    return g_zanborRevision;
}

int64_t timeSinceLastZanborUpdate() {
    return static_cast<int64_t>((linuxTime() - g_lastZanborUpdate.load()) * kTicksPerSecond);
}

// ---------------------------------------------------------------- plans and frame operations

void clearZanborDacStepInfo(zanborDacStepStruct* plan) {
    for (int zone = 0; zone < kZanborZones; ++zone)
        plan[zone] = zanborDacStepStruct{};
}

int checkForLargeZanborDacChanges(const int32_t* actual, const int32_t* target,
                                  zanborDacStepStruct* plan) {
    clearZanborDacStepInfo(plan);
    int rounds = 0;
    for (int zone = 0; zone < kZanborDacZones; ++zone) {
        int level = static_cast<int>(static_cast<uint32_t>(actual[zone]) & kZanborLevelBits);
        const int goal = static_cast<int>(static_cast<uint32_t>(target[zone]) & kZanborLevelBits);
        // Both levels lie in 0..0x3FFF, so no move needs more than kZanborMaxSteps.
        int n = 0;
        while (level != goal) {
            const int remaining = goal - level;
            const int step =
                std::abs(remaining) < kZanborMaxDacStep ? std::abs(remaining) : kZanborMaxDacStep;
            level += remaining > 0 ? step : -step;
            plan[zone].dacValue[n++] = static_cast<int>(kZones[zone].selector) | level;
        }
        plan[zone].numIterationsRequired = n;
        if (n > rounds)
            rounds = n;
    }
    return rounds;
}

void addZanborFrameWrite(xActionType* op, uint32_t delay) {
    op->direction = kBusWrite;
    op->address = kZanborFrameRegister;
    op->value = static_cast<uint32_t>(g_zanborSerialTransfers.fetch_add(1));
    op->readBackTag = delay;
}

void addZanborFrameRead(xActionType* op, uint32_t delay) {
    addZanborFrameWrite(op, delay);
    op->direction = kBusRead;
}

void zanborTickle() {
    debugTrace(1, "zanborTickle() refreshing zanbor dacs at next readback\r\n");
    g_zanborTicklePending = 1;
}

void enableZanborSendEngine(int, int) {}

// ---------------------------------------------------------------- start-up

uint32_t* rInitZanbor() {
    g_zanborRevision = 0;
    g_zanborFaultsEnabled = 1;
    initZanborDacValues();
    g_zanborSerialTransfers = 0;
    uint32_t* disable = rDisableZanbor();
    g_zanborState = kZanborDisabled;
    g_lastZanborUpdate = linuxTime();
    g_zanborTicklePending = 0;
    initZanborReadbacks();
    return disable;
}

// ---------------------------------------------------------------- sequence builders

uint32_t* rEnableZanbor(int polarity) {
    const int p = polarity == 1 ? 1 : 0;
    debugTrace(1, "rEnableZanbor():  Enabling supplies for %s ions.\r\n",
               p == 1 ? "positive" : "negative");
    Sequence seq("rEnableZanbor");
    seq.write(kZanborMuxPolarityRegister, muxWord(1 - p), kZanborNoDelay);
    seq.frameWrite(kZanborStepDelay);
    zeroAllDacs(seq);
    seq.write(kZanborEnableRegister, stepWord(p), kZanborEnableDelay);
    seq.frameWrite(kZanborEnableDelay);
    seq.write(kZanborEnableRegister, enableWord(p), kZanborNoDelay);
    seq.write(kZanborMuxPolarityRegister, muxWord(p), kZanborNoDelay);
    endSupplySequence(seq);
    recordZeroLevels(enableWord(p), p == 1 ? kZanborPositive : kZanborNegative);
    return seq.close();
}

uint32_t* rDisableZanbor() {
    debugTrace(1, "rDisableZanbor():  Disabling supplies.\r\n");
    Sequence seq("rDisableZanbor");
    zeroAllDacs(seq);
    seq.write(kZanborEnableRegister, kZanborPositiveStep, kZanborDisableDelay);
    seq.frameWrite(kZanborDisableDelay);
    seq.write(kZanborEnableRegister, kZanborOff, kZanborNoDelay);
    seq.write(kZanborMuxPolarityRegister, kZanborMuxPositive, kZanborNoDelay);
    endSupplySequence(seq);
    recordZeroLevels(kZanborOff, kZanborDisabled);
    return seq.close();
}

uint32_t* rZanborPolaritySwitch(int polarity) {
    const int p = polarity == 1 ? 1 : 0;
    debugTrace(1, "rZanborPolaritySwitch():  Switching to %s ions.\r\n",
               p == 1 ? "positive" : "negative");
    int32_t setpoints[kZanborZones];
    int32_t actuals[kZanborZones];
    getZanborSetpoints(setpoints);
    getZanborActuals(actuals);
    // The MCP and the enable word keep their setpoints.
    int32_t mirror[kZanborZones];
    int32_t down[kZanborZones];
    for (int zone = 0; zone < kZanborZones; ++zone) {
        mirror[zone] = zone < kZanborMcpZone ? mirrorWord(setpoints[zone]) : setpoints[zone];
        down[zone] = zone < kZanborDacZones ? zeroWord(zone) : setpoints[zone];
    }
    zanborDacStepStruct downPlan[kZanborZones];
    zanborDacStepStruct upPlan[kZanborZones];
    const int downRounds = checkForLargeZanborDacChanges(actuals, down, downPlan);
    const int upRounds = checkForLargeZanborDacChanges(down, mirror, upPlan);

    Sequence seq("rZanborPolaritySwitch");
    seq.applyPlan(downPlan, downRounds, kZanborMcpZone);
    seq.write(kZanborMuxPolarityRegister, muxWord(p), kZanborNoDelay);
    seq.write(kZanborEnableRegister, enableWord(p), kZanborNoDelay);
    seq.frameWrite(kZanborSwitchDelay);
    seq.applyPlan(upPlan, upRounds, kZanborMcpZone);
    seq.frameRead(kZanborNoDelay);

    setBoth(mirror);
    g_lastZanborUpdate = linuxTime();
    g_zanborState = p == 1 ? kZanborPositive : kZanborNegative;
    return seq.close();
}

uint32_t* rEnableZanborFastSwitch() {
    debugTrace(1, "rEnableZanborFastSwitch():  Entering fast polarity switching.\r\n");
    int32_t setpoints[kZanborZones];
    int32_t actuals[kZanborZones];
    getZanborSetpoints(setpoints);
    getZanborActuals(actuals);
    int32_t zero[kZanborZones];
    for (int zone = 0; zone < kZanborDacZones; ++zone)
        zero[zone] = zeroWord(zone);
    zero[kZanborEnableZone] = setpoints[kZanborEnableZone];
    zanborDacStepStruct plan[kZanborZones];
    const int rounds = checkForLargeZanborDacChanges(actuals, zero, plan);

    Sequence seq("rEnableZanborFastSwitch");
    seq.applyPlan(plan, rounds, kZanborMcpZone - 1); // the MCP is not written
    seq.write(kZanborMuxPolarityRegister, 0, kZanborNoDelay);
    seq.frameWrite(kZanborShortDelay);
    seq.frameRead(kZanborNoDelay);

    setBoth(zero);
    g_lastZanborUpdate = linuxTime();
    g_zanborState = kZanborFastSwitching;
    return seq.close();
}

uint32_t* rDisableZanborFastSwitch() {
    debugTrace(1, "rDisableZanborFastSwitch():  Leaving fast polarity switching.\r\n");
    Sequence seq("rDisableZanborFastSwitch");
    for (int zone = 0; zone < kZanborDacZones; ++zone)
        seq.write(kZones[zone].address, 0, kZanborNoDelay);
    seq.frameWrite(kZanborStepDelay);
    return seq.close();
}

uint32_t* rZanborValueChange(int) {
    int32_t setpoints[kZanborZones];
    int32_t actuals[kZanborZones];
    getZanborSetpoints(setpoints);
    getZanborActuals(actuals);
    zanborDacStepStruct plan[kZanborZones];
    const int rounds = checkForLargeZanborDacChanges(actuals, setpoints, plan);
    if (rounds == 0) {
        debugTrace(2, "rZanborValueChange():  No update required.\r\n");
        return nullptr;
    }
    Sequence seq("rZanborValueChange");
    seq.applyPlan(plan, rounds, kZanborMcpZone);
    seq.frameRead(kZanborNoDelay);
    updateZanborActuals(setpoints);
    g_lastZanborUpdate = linuxTime();
    return seq.close();
}

// ---------------------------------------------------------------- setpoint transaction

int openZanborTransaction(int) {
    return 1;
}

int addZanborTransaction(int nOps, const xActionType* ops, int) {
    if (nOps <= 0 || !ops)
        return 1;
    for (int i = 0; i < nOps; ++i) {
        const int zone = getZanborZone(ops[i].address);
        if (zone < 0) {
            debugTrace(1, "addZanborTransaction():  Zanbor write to unkown address(0x%x)\r\n",
                       ops[i].address);
            continue;
        }
        updateZanborSetpoint(zone, static_cast<int32_t>(ops[i].value));
    }
    return 1;
}

uint32_t* closeZanborTransaction() {
    return rZanborValueChange(0);
}
