// The watch over the high-voltage board: the 52-operation readback request,
// the decoding of every sequence reply (monitor values, drive history, zone
// timers, DAC status, logic-id detection), the level check that raises a
// zone's fault when its drive stays at the limit, and the frame tracker that
// proves through the frame register that the board took the transfers.
// Replies are decoded on the main task; requests are built on the system
// engine, console and readback tasks through the atomic request words.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "faults.h"
#include "mainboards.h"
#include "trace.h"
#include "zanbor.h"

std::atomic<uint32_t> g_zanborReadbackSentID{0};
std::atomic<uint32_t> g_zanborReadbackReceivedID{0};
std::atomic<double> g_zanborReadbackSentTime{0.0};
std::atomic<int> g_zanborDacStatus{0};
std::atomic<int> g_zanborLogicIdAvailable{0};
std::atomic<int> g_zanborReadbackTraceLevel{2};

namespace {

constexpr double kVoltsPerCount = 3276.7; // 0x7FFF is +10 V
constexpr uint32_t kNegativeFrom = 0x7FFF;
constexpr double kLowDriveThreshold = 9.5; // volts
constexpr double kHighDriveThreshold = 11.0;
constexpr int kCheckedEntries = 5; // newest drive readings looked at
constexpr unsigned kChecksBeforeFault = 5;
constexpr int kFailsForFault = 3; // more than this many of the five
constexpr int kLevelZones = 6;    // zones 0-5 are checked
constexpr uint32_t kDacTxErrorBits = 0xF0;
constexpr unsigned long kDacStatusLogic = 0xA00F; // newer logic reports DAC errors
constexpr int kFrameModulo = 65'536;

// Fault raised by a zone's level bit.
constexpr int kLevelFaults[kLevelZones] = {38, 33, 39, 40, 34, 35};

double g_levelLineVoltage[kZanborZones][kZanborHistoryEntries];
double g_lastUpdateTime[kZanborZones];
unsigned g_numZanborReadbackChecks = 0;

int g_frameWrites[kZanborFrameRing];
int g_frameReads[kZanborFrameRing];
int g_frameWriteIndex = kZanborFrameRing - 1; // slot of the newest entry
int g_frameReadIndex = kZanborFrameRing - 1;
unsigned g_totalFrameWrites = 0;
unsigned g_totalFrameReads = 0;
int g_consecutiveFrameCheckFailures = 0;
int g_frameFaultNotificationSent = 0;

// How a monitor register is shown.
enum class Shown { Scaled, PulserTemperature, Thermistor, Zero };

struct MonitorRow {
    uint32_t address;
    const char* label;
    Shown shown;
    double factor;     // Scaled: volts times this; Thermistor: the series resistor
    double supply = 0; // Thermistor: the divider's supply
    int historyZone = -1;
};

constexpr MonitorRow kMonitors[] = {
    {1296, "Vmon(LINER)", Shown::Scaled, 1000.0},
    {1297, "Vmon(MBACK)", Shown::Scaled, 300.0},
    {1298, "Vmon(MMIDL)", Shown::Scaled, 320.0},
    {1299, "Vmon(VP1  )", Shown::Scaled, 320.0},
    {1300, "Vmon(VW   )", Shown::Scaled, 300.0},
    {1301, "Vmon(-12V )", Shown::Scaled, 12.0},
    {1302, "Temp(DEI  )", Shown::PulserTemperature, 0.0},
    {1303, "Vmon(DETCT)", Shown::Scaled, 112.5},
    {1304, "Vdrv(LINER)", Shown::Scaled, 1.0, 0, 1},
    {1305, "Vdrv(MBACK)", Shown::Scaled, 1.0, 0, 5},
    {1306, "Vdrv(MMIDL)", Shown::Scaled, 1.0, 0, 4},
    {1307, "Vdrv(VP1  )", Shown::Scaled, 1.0, 0, 0},
    {1308, "Vdrv(VW   )", Shown::Scaled, 1.0},
    {1309, "Vdrv(PULLR)", Shown::Scaled, 1.0, 0, 3},
    {1310, "Vdrv(PUSHR)", Shown::Scaled, 1.0, 0, 2},
    {1311, "Vdrv(DETCT)", Shown::Scaled, 1.0},
    {1312, "Vdac(LINER)", Shown::Scaled, 1.0},
    {1313, "Vdac(MBACK)", Shown::Scaled, 1.0},
    {1314, "Vdac(MMIDL)", Shown::Scaled, 1.0},
    {1315, "Vdac(VP1  )", Shown::Scaled, 1.0},
    {1316, "Vdac(VW   )", Shown::Scaled, 1.0},
    {1317, "Vdac(PUSHR)", Shown::Scaled, 1.0},
    {1318, "Vdac(PULLR)", Shown::Scaled, 1.0},
    {1319, "Vdac(DETCT)", Shown::Scaled, 1.0},
    {1320, "Temp(ZANBO)", Shown::Thermistor, 5000.0, 5.0},
    {1321, "Temp(HTRBD)", Shown::Thermistor, 3000.0, -15.0},
    {1322, "Temp(FTUB1)", Shown::Zero, 0.0},
    {1323, "Temp(FTUB2)", Shown::Zero, 0.0},
    {1324, "Temp(TFTUB)", Shown::Thermistor, 5000.0, -12.0},
    {1325, "Temp(AMBNT)", Shown::Zero, 0.0},
    {1326, "Vmon(+24V )", Shown::Scaled, 24.0},
    {1327, "Vmon(-15V )", Shown::Scaled, 15.0},
};

const MonitorRow* monitorRow(uint32_t address) {
    for (const MonitorRow& row : kMonitors)
        if (row.address == address)
            return &row;
    return nullptr;
}

// The zone whose timer a DAC write restarts (differs from the zone table for
// 1340 and 1341), or -1.
int timerZone(uint32_t address) {
    switch (address) {
    case 1341:
        return 0;
    case 1343:
        return 1;
    case 1337:
    case kZanborMuxPolarityRegister:
        return 2;
    case 1338:
        return 3;
    case 1340:
        return 4;
    case 1342:
        return 5;
    case 1335:
        return 6;
    default:
        return -1;
    }
}

void traceMonitor(const MonitorRow& row, uint32_t value, int level) {
    const double v = Vconvert1(value);
    switch (row.shown) {
    case Shown::Scaled:
        debugTrace(level, "%s:  0x%4x:  %4.4fv\r\n", row.label, value, v * row.factor);
        break;
    case Shown::PulserTemperature:
        debugTrace(level, "%s:  0x%4x:  %4.4fC\r\n", row.label, value,
                   ((v * 100.0 / 6.0) - 32.0) * 1.8);
        break;
    case Shown::Thermistor:
        debugTrace(level, "%s:  0x%4x:  %4.4fC\r\n", row.label, value,
                   tempSensor1(value, row.factor, row.supply));
        break;
    case Shown::Zero:
        debugTrace(level, "%s:  0x%4x:  %4.4fC\r\n", row.label, value, 0.0);
        break;
    }
}

void traceRegister(uint32_t address, uint32_t value, int level) {
    switch (address) {
    case kZanborEnableRegister:
        if (value == kZanborPositiveOn)
            debugTrace(level, "Zanbor polarity is POSITIVE ION\r\n");
        else if (value == kZanborNegativeOn)
            debugTrace(level, "Zanbor polarity is NEGATIVE ION\r\n");
        else if (value == kZanborOff)
            debugTrace(level, "Zanbor polarity is OFF\r\n");
        else
            debugTrace(level, "Zanbor polarity register:  0x%x\r\n", value);
        break;
    case kZanborStateRegister:
        debugTrace(level, "Zanbor state: 0x%4x\r\n", value);
        break;
    case kZanborMuxPolarityRegister:
        if (value == kZanborMuxNegative)
            debugTrace(level, "Zanbor muxpol is NEGATIVE ION\r\n");
        else if (value == kZanborMuxPositive)
            debugTrace(level, "Zanbor muxpol is POSITIVE ION\r\n");
        else
            debugTrace(level, "Zanbor muxpol 0x%x\r\n", value);
        break;
    default:
        break;
    }
}

// The board logic's revision as a number, or 0 while it is not known.
unsigned long boardLogicRevision() {
    const char* text = getRevision(static_cast<int>(kZanborLogicRevisionId));
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const unsigned long revision = std::strtoul(text, &end, 16);
    return end == text ? 0 : revision;
}

} // namespace

// ---------------------------------------------------------------- state

void initZanborReadbacks() {
    g_zanborReadbackSentID = 0;
    g_zanborReadbackReceivedID = 0;
    g_zanborReadbackSentTime = 0.0;
    for (auto& zone : g_levelLineVoltage)
        for (double& entry : zone)
            entry = kZanborNoReading;
    for (double& t : g_lastUpdateTime)
        t = 0.0;
    g_numZanborReadbackChecks = 0;
    g_zanborDacStatus = 0;
    g_zanborLogicIdAvailable = 0;
    for (int i = 0; i < kZanborFrameRing; ++i)
        g_frameWrites[i] = g_frameReads[i] = 0;
    g_frameWriteIndex = g_frameReadIndex = kZanborFrameRing - 1;
    g_totalFrameWrites = g_totalFrameReads = 0;
    g_consecutiveFrameCheckFailures = 0;
    g_frameFaultNotificationSent = 0;
}

int zanborLogicIdAvailable() {
    return g_zanborLogicIdAvailable;
}

// ---------------------------------------------------------------- conversions

double Vconvert1(uint32_t registerValue) {
    double counts = static_cast<double>(registerValue);
    if (registerValue > kNegativeFrom)
        counts -= 65'535.0;
    return counts / kVoltsPerCount;
}

double tempSensor1(uint32_t registerValue, double resistance, double supply) {
    const double v = Vconvert1(registerValue);
    const double r = resistance * v / (supply - v);
    if (!(r > 0.0))
        return 0.0;
    const double l = std::log(r);
    return 1.0 / (0.001284286 + 0.000236291 * l + 9.3e-8 * l * l * l) - 273.16;
}

// ---------------------------------------------------------------- request

uint32_t* makeZanborReadbackAtom() {
    return makeZanborReadbackAtom(linuxTime());
}

uint32_t* makeZanborReadbackAtom(double now) {
    const uint32_t id = g_zanborReadbackSentID.fetch_add(1) + 1;
    g_zanborReadbackSentTime = now;
    debugTrace(g_zanborReadbackTraceLevel, "ZANBOR READBACK SENT ID=%d\r\n", static_cast<int>(id));
    uint32_t control = kZanborControlReadback;
    if (g_zanborTicklePending.exchange(0) == 1) {
        control = kZanborControlEnd;
        debugTrace(1, "makeZanborReadbackAtom():  Tickling zanbor...\r\n");
        g_lastZanborUpdate = now;
    }
    std::vector<xActionType> ops;
    ops.reserve(kZanborReadbackOps);
    ops.push_back({kBusWrite, kZanborReadbackIdRegister, id, kZanborNoDelay});
    ops.push_back({kBusWrite, kZanborControlRegister, control, kZanborNoDelay});
    xActionType frame{};
    addZanborFrameWrite(&frame, kZanborShortDelay);
    ops.push_back(frame);
    for (uint32_t address = kZanborFirstMonitor; address <= kZanborLastMonitor; ++address) {
        if (address == kZanborFrameRegister) {
            addZanborFrameRead(&frame, kZanborNoDelay);
            ops.push_back(frame);
        } else {
            ops.push_back({kBusRead, address, 0, kZanborNoDelay});
        }
    }
    ops.push_back({kBusWrite, kZanborControlRegister, kZanborControlEnd, kZanborNoDelay});
    uint32_t* atom = makeMSEWriteAtom(static_cast<int>(ops.size()), ops.data());
    atom[CAtom::ulType] = eMSESequence;
    return atom;
}

uint32_t* getZanborReadbackAtom() {
    return getZanborReadbackAtom(linuxTime());
}

uint32_t* getZanborReadbackAtom(double now) {
    if (g_zanborReadbackSentID != g_zanborReadbackReceivedID) {
        if (now - g_zanborReadbackSentTime <= kZanborReadbackTimeoutSeconds) {
            debugTrace(2, "getZanborReadbackAtom():  Readback request still pending...request "
                          "ignored\r\n");
            return nullptr;
        }
        debugTrace(1, "getZanborReadbackAtom(): !!TIMEOUT WAITING FOR READBACK REPONSE ATOM!!\r\n");
    }
    return makeZanborReadbackAtom(now);
}

// ---------------------------------------------------------------- replies

int processMSESequenceResponse(const uint32_t* atom) {
    return processMSESequenceResponse(atom, linuxTime());
}

int processMSESequenceResponse(const uint32_t* atom, double now) {
    if (!atom)
        return 0;
    const int level =
        atom[CAtom::ulSrc] == kZanborConsoleSource ? 1 : g_zanborReadbackTraceLevel.load();
    debugTrace(level, "processMSESequenceResponse()\r\n");
    // Only the operations the reply really holds are read.
    const uint32_t len = atom[CAtom::ulLen];
    const uint32_t firstOp = kAtomHeaderWords + kMseWriteOpsWord;
    if (len < firstOp) {
        debugTrace(1, "processMSESequenceResponse():  reply of %u words has no operations.\r\n",
                   len);
        return 0;
    }
    const uint32_t room = (len - firstOp) / kActionWords;
    uint32_t n = atomPayload(atom)[kMseWriteCountWord];
    if (n > room) {
        debugTrace(1,
                   "processMSESequenceResponse():  %u operations claimed, %u received; the "
                   "rest is ignored.\r\n",
                   n, room);
        n = room;
    }
    std::vector<xActionType> ops(n);
    for (uint32_t i = 0; i < n; ++i)
        ops[i] = readRecord<xActionType>(atom + firstOp + kActionWords * i);

    const int bits = processZanborReadbackPacket(static_cast<int>(n), ops.data(), level, now);
    for (int zone = 0; zone < kLevelZones; ++zone)
        if (bits & (1 << zone))
            setInternalFault(kLevelFaults[zone], 1);
    for (const xActionType& op : ops) {
        if (op.address != kZanborFrameRegister)
            continue;
        if (op.direction == kBusWrite) {
            trackFrameWrite(static_cast<int>(op.value));
        } else {
            trackFrameRead(static_cast<int>(op.value));
            frameCheck();
        }
    }
    return bits;
}

int processZanborReadbackPacket(int nOps, const xActionType* ops, int traceLevel) {
    return processZanborReadbackPacket(nOps, ops, traceLevel, linuxTime());
}

int processZanborReadbackPacket(int nOps, const xActionType* ops, int traceLevel, double now) {
    int readbackEchoes = 0; // operations at the control register carrying 0xFF00
    for (int i = 0; i < nOps; ++i) {
        const xActionType& op = ops[i];
        if (const MonitorRow* row = monitorRow(op.address)) {
            traceMonitor(*row, op.value, traceLevel);
            if (row->historyZone >= 0 && op.direction == kBusRead)
                trackLevelLineVoltage(row->historyZone, Vconvert1(op.value));
        }
        traceRegister(op.address, op.value, traceLevel);
        if (op.direction == kBusWrite) {
            const int zone = timerZone(op.address);
            if (zone >= 0)
                g_lastUpdateTime[zone] = now;
        }
        if (op.address == kZanborDacStatusRegister)
            g_zanborDacStatus = static_cast<int>(op.value);
        if (op.address == kZanborReadbackIdRegister) {
            g_zanborReadbackReceivedID = op.value;
            debugTrace(traceLevel, "ZANBOR READBACK RECEIVED ID=%d\r\n",
                       static_cast<int>(op.value));
        }
        if (op.address == kZanborControlRegister && op.value == kZanborControlReadback)
            ++readbackEchoes;
    }
    // The request wrote 0xFF00 and the read of the register returned it.
    if (!g_zanborLogicIdAvailable && readbackEchoes > 1)
        g_zanborLogicIdAvailable = 1;
    const int bits = zanborReadbackErrorCheck(now);
    debugTrace(traceLevel, "processZanborReadbackPacket():  processed %d readbacks\r\n", nOps);
    return bits;
}

// ---------------------------------------------------------------- level check

void trackLevelLineVoltage(int zone, double volts) {
    if (zone < 0 || zone >= kZanborZones)
        return;
    double* history = g_levelLineVoltage[zone];
    for (int i = kZanborHistoryEntries - 1; i > 0; --i)
        history[i] = history[i - 1];
    history[0] = volts;
}

double zanborDriveReading(int zone, int entry) {
    if (zone < 0 || zone >= kZanborZones || entry < 0 || entry >= kZanborHistoryEntries)
        return kZanborNoReading;
    return g_levelLineVoltage[zone][entry];
}

double zanborZoneDriveFaultLevel(int zone) {
    if (zone < 0 || zone >= kLevelZones)
        return kHighDriveThreshold;
    int32_t setpoints[kZanborZones];
    getZanborSetpoints(setpoints);
    // The stored word carries the selector bits, which usually put it above 0x3FFF.
    const int64_t s = setpoints[zone];
    const int64_t headroom = s < kZanborZeroLevel ? kZanborZeroLevel - s : kZanborLevelBits - s;
    return static_cast<double>(headroom) * 10.0 + 0.2 < kLowDriveThreshold ? kLowDriveThreshold
                                                                           : kHighDriveThreshold;
}

int zanborReadbackErrorCheck() {
    return zanborReadbackErrorCheck(linuxTime());
}

int zanborReadbackErrorCheck(double now) {
    ++g_numZanborReadbackChecks;
    const unsigned long logic = boardLogicRevision();
    if (logic > kDacStatusLogic && (g_zanborDacStatus & kDacTxErrorBits) != 0) {
        debugTrace(1,
                   "zanborReadbackErrorCheck():  DAC Tx error detected.  Refreshing dacs...\r\n");
        g_zanborTicklePending = 1;
    }
    if (g_zanborState == kZanborDisabled) {
        g_numZanborReadbackChecks = 0;
        return 0;
    }
    int bits = 0;
    for (int zone = 0; zone < kLevelZones; ++zone) {
        if (now - g_lastUpdateTime[zone] <= kZanborSettleSeconds)
            continue;
        const double threshold = zanborZoneDriveFaultLevel(zone);
        // An entry still holding no reading asks for a refresh like a high
        // drive, but only readings count towards the fault: a supply that has
        // not been read back yet (no readback leaves in the first minute after
        // boot) is not known to be at its limit.
        int fails = 0;
        int measuredFails = 0;
        for (int i = 0; i < kCheckedEntries; ++i) {
            const double drive = g_levelLineVoltage[zone][i];
            if (std::fabs(drive) > threshold) {
                ++fails;
                if (drive != kZanborNoReading)
                    ++measuredFails;
            }
        }
        if (std::fabs(g_levelLineVoltage[zone][0]) > threshold)
            debugTrace(1, "zanborReadbackErrorCheck():>> Zone=%d  Drive=%.2lf\r\n", zone,
                       g_levelLineVoltage[zone][0]);
        if (fails == 0)
            continue;
        debugTrace(1, "zanborReadbackErrorCheck():  Max drive detected!  Refreshing zanbor "
                      "setpoints.\r\n");
        g_zanborTicklePending = 1;
        if (g_numZanborReadbackChecks > kChecksBeforeFault && measuredFails > kFailsForFault) {
            debugTrace(1, "!!zanborReadbackErrorCheck():  HV LEVEL FAULT DETECTED ON %s!!\r\n",
                       zanborZoneNames[zone]);
            bits |= 1 << zone;
        }
    }
    return bits;
}

// ---------------------------------------------------------------- frame tracker

void trackFrameWrite(int value) {
    g_frameWriteIndex = (g_frameWriteIndex + 1) % kZanborFrameRing;
    g_frameWrites[g_frameWriteIndex] = value;
    ++g_totalFrameWrites;
}

void trackFrameRead(int value) {
    g_frameReadIndex = (g_frameReadIndex + 1) % kZanborFrameRing;
    g_frameReads[g_frameReadIndex] = value;
    ++g_totalFrameReads;
}

int getLastFrameWrite() {
    if (g_totalFrameWrites < 2)
        return -1;
    return g_frameWrites[(g_frameWriteIndex + kZanborFrameRing - 1) % kZanborFrameRing];
}

void flagZanborCommunicationsFailure() {
    setInternalFault(kZanborCommunicationsFault, 1);
}

void frameCheck() {
    if (g_totalFrameWrites < 2 || g_totalFrameReads < 1)
        return;
    const int expected = getLastFrameWrite() % kFrameModulo;
    const int observed = g_frameReads[g_frameReadIndex];
    const int transfer = g_zanborSerialTransfers;
    if (observed == expected) {
        debugTrace(g_zanborReadbackTraceLevel, "frameCheckSucess at xXfrID=%0d  Fw=%d  Fr=%d\r\n",
                   transfer, static_cast<int>(g_totalFrameWrites),
                   static_cast<int>(g_totalFrameReads));
        g_consecutiveFrameCheckFailures = 0;
        g_frameFaultNotificationSent = 0;
        return;
    }
    debugTrace(1, "!!ZANBOR FRAME CHECK FAILURE at sXfrId=%0d  Fw=%d  Fr=%d!!\r\n", transfer,
               static_cast<int>(g_totalFrameWrites), static_cast<int>(g_totalFrameReads));
    debugTrace(1, "  lR=%d  lW=%d\r\n", observed, expected);
    g_zanborTicklePending = 1;
    if (g_consecutiveFrameCheckFailures < kZanborFrameFailuresBeforeFault) {
        ++g_consecutiveFrameCheckFailures;
        return;
    }
    if (!g_frameFaultNotificationSent) {
        debugTrace(1, "frameCheck():  %d consecutive frame check failures.  Pulling fault.\r\n",
                   g_consecutiveFrameCheckFailures);
        g_frameFaultNotificationSent = 1;
    }
    flagZanborCommunicationsFailure();
}

// ---------------------------------------------------------------- readback task

void enableZanborReadbackEngine(int duration, int interval) {
    taskSpawn("zanborReadbackEngine", 60, 0, 100000, zanborReadbackEngine, duration, interval);
}

int zanborReadbackEngine(TaskArgs args) {
    const int duration = static_cast<int>(args.a[0]);
    const int interval = static_cast<int>(args.a[1]);
    debugTrace(1, "zanborReadbackEngine():  duration=%d , interval=%d\r\n", duration, interval);
    const double start = linuxTime();
    for (;;) {
        if (duration > 0 && linuxTime() - start > duration)
            break;
        if (uint32_t* request = getZanborReadbackAtom()) {
            if (g_dspQ) {
                dspQAtomPush(g_dspQ, request);
                debugTrace(1, "zanborReadbackEngine():  Sending readback request\r\n");
            } else {
                bFree(request);
            }
        }
        taskDelay(interval > 0 ? interval * kTicksPerSecond : 1);
    }
    debugTrace(1, "zanborReadbackEngine():  TERMINATING\r\n");
    return 0;
}
