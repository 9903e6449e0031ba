// The identity-memory scan (see identityMemory.h): its state machine over the
// 1-Wire master's replies, the ROM check, the majority of three scans and the
// hand-over of the result to the source change. The engine thread owns
// g_InstrumentState.ibState.
#include "identityMemory.h"

#include <array>

#include "atom.h"
#include "ionSource.h"
#include "systemAtoms.h"
#include "trace.h"

namespace {

// Phases and steps of a scan.
constexpr int kPhaseIdle = 0;
constexpr int kPhaseRom = 10;
constexpr int kPhaseArea1 = 11;
constexpr int kPhaseArea2 = 12;
constexpr int kStepIdle = 0;
constexpr int kStepResetSent = 1;
constexpr int kStepPresenceRead = 2;
constexpr int kStepCommandSent = 3;
constexpr int kStepTransfer = 4;
constexpr int kStepReadSlotSent = 5;

constexpr int kRomBytes = 8;
constexpr int kArea1Bytes = 8;
constexpr int kArea2Bytes = 32;
constexpr int kRomWord = 0;
constexpr int kArea1Word = 8;
constexpr int kArea2Word = 16;
constexpr int kDataWordsShown = 48;
constexpr uint32_t kPresenceBit = 1;

constexpr std::array<uint8_t, 256> makeCrcTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C)
                            : static_cast<uint8_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}
constexpr std::array<uint8_t, 256> kCrcTable = makeCrcTable();

int dataWordOfPhase(int phase) {
    return phase == kPhaseRom ? kRomWord : phase == kPhaseArea1 ? kArea1Word : kArea2Word;
}

// An error step: the scan ends with the unknown source and the sequence goes on.
int scanError(atomQStruct* systemQ, ibStateType* ib, const char* trace) {
    debugTrace(1, "%s", trace);
    ib->stateHighLevel = kPhaseIdle;
    ib->stateLowLevel = kStepIdle;
    ibScanFinished(systemQ, ib, kSourceUnknown);
    return 0;
}

bool everyOpIs(const uint32_t* atom, uint32_t direction) {
    if (atom[CAtom::ulType] != replyType(eMSEWrite))
        return false;
    const int n = busOpCount(atom);
    if (n < 1)
        return false;
    for (int i = 0; i < n; ++i) {
        const xActionType op = busOp(atom, i);
        const bool write = op.direction == kBusWrite;
        if (op.address != kIButtonAddress || write != (direction == kBusWrite))
            return false;
    }
    return true;
}

// The engine's part once a sequence is complete.
void finishSequence(instrumentStateType* s, atomQStruct* systemQ) {
    ibStateType* ib = &s->ibState;
    ib->ibScanComplete = 0;
    s->ibScanInProgress = 0;
    debugTrace(1, "processIBAtom():  completed\r\n");
    int published;
    {
        RunStateLock lock(s);
        published = s->publishedSourceType;
    }
    if (ib->ibSourceType != published) {
        debugTrace(1, "systemEngine():  NEW SOURCE DETECTED\r\n");
        processSourceChange(systemQ, s);
    } else if (s->recentMainboardReset) {
        s->recentMainboardReset = 0;
        debugTrace(1, "systemEngine():  REFRESHING MAINBOARD HEATER PARMS\r\n");
        processSourceChange(systemQ, s);
    }
    RunStateLock lock(s);
    s->lastKnownSourceType = s->publishedSourceType == kSourceUnknown ? 0 : s->publishedSourceType;
}

} // namespace

uint8_t ibCrc8(const unsigned* data, int count) {
    uint8_t crc = 0;
    for (int i = 0; i < count; ++i)
        crc = kCrcTable[crc ^ (data[i] & 0xFFu)];
    return crc;
}

// The engine's names but for two sources this module names its own way.
const char* ibSourceTypeName(int code) {
    if (code == 11)
        return "REMOVABLE ION SOURCE";
    if (code == kSourceDualVrqESI)
        return "DUAL ESI VRQ";
    return sourceTypeName(code);
}

void initIButtonState(ibStateType* ib) {
    *ib = ibStateType{};
    ib->ibSourceType = kSourceUnknown;
    for (int& r : ib->ibScanResult)
        r = kSourceUnknown;
}

void initiateIBScanSequence(atomQStruct* systemQ, ibStateType* ib) {
    for (int& r : ib->ibScanResult)
        r = kSourceUnknown;
    ib->ibScanFailed = 0;
    ib->ibScanCount = 0;
    ib->ibScanComplete = 0;
    ib->ibSourceType = kSourceUnknown;
    startIButtonScan(systemQ, ib);
}

void startIButtonScan(atomQStruct* systemQ, ibStateType* ib) {
    ib->stateHighLevel = kPhaseRom;
    ib->stateLowLevel = kStepResetSent;
    debugTrace(1, "startIButtonScan():  Initiating i button scan %d/%d\r\n", ib->ibScanCount + 1,
               kIbScansPerSequence);
    dispatchSystemAtom(systemQ, makeIButtonWriteAtom(kIButtonReset), ib);
}

void dispatchSystemAtom(atomQStruct* systemQ, uint32_t* atom, ibStateType* ib) {
    sendSystemAtom(systemQ, atom);
    ib->ibLastAtomSend = linuxTime();
    ++ib->ibAtomResponsePending;
}

uint32_t* makeIButtonWriteAtom(uint32_t value) {
    return makeSystemBusAtom({busWriteOp(kIButtonAddress, value)});
}

uint32_t* makeIButtonReadAtom() {
    return makeSystemBusAtom({busReadOp(kIButtonAddress, kTagPlainWrite)});
}

bool atomIsIButtonReadResponse(const uint32_t* atom) {
    return everyOpIs(atom, kBusRead);
}

bool atomIsIButtonWriteResponse(const uint32_t* atom) {
    return everyOpIs(atom, kBusWrite);
}

bool atomIsIButtonRelated(const uint32_t* atom) {
    return atomIsIButtonReadResponse(atom) || atomIsIButtonWriteResponse(atom);
}

uint32_t iButtonData(const uint32_t* atom) {
    if (atom[CAtom::ulType] != replyType(eMSEWrite) || busOpCount(atom) < 1)
        return 0;
    return busOp(atom, 0).value;
}

int updateIButtonStateMachine(atomQStruct* systemQ, ibStateType* ib, const uint32_t* atom) {
    taskDelay(1); // the 1-Wire master needs its time between bytes
    --ib->ibAtomResponsePending;
    const bool read = atomIsIButtonReadResponse(atom);
    switch (ib->stateLowLevel) {
    case kStepIdle:
        return scanError(systemQ, ib,
                         "updateIButtonStateMachine():  ibAtom arrival while idle???\r\n");
    case kStepResetSent:
        if (read)
            return scanError(systemQ, ib,
                             "updateIButtonStateMachine():RESET:  ibAtom is READ but waiting for "
                             "WRITE\r\n");
        dispatchSystemAtom(systemQ, makeIButtonReadAtom(), ib);
        ib->stateLowLevel = kStepPresenceRead;
        return 1;
    case kStepPresenceRead:
        if (!read)
            return scanError(systemQ, ib,
                             "updateIButtonStateMachine():DETECT:  ibAtom is WRITE but waiting for "
                             "READ\r\n");
        if (!(iButtonData(atom) & kPresenceBit)) {
            ib->ibStatus = 0xFFFFFFFFu;
            return scanError(systemQ, ib,
                             "updateIButtonStateMachine():  I Button not detected!\r\n");
        }
        ib->readCount = 0;
        ib->maxReadCount = kRomBytes;
        dispatchSystemAtom(systemQ, makeIButtonWriteAtom(kIButtonReadRom), ib);
        ib->firstReadCommand = 1;
        ib->stateLowLevel = kStepTransfer;
        return 1;
    case kStepCommandSent:
        if (read)
            return scanError(
                systemQ, ib,
                "updateIButtonStateMachine():SENDREADINDEX:  ibAtom is READ but waiting "
                "for WRITE\r\n");
        ib->firstReadCommand = 1;
        ib->readCount = 0;
        ib->maxReadCount = ib->stateHighLevel == kPhaseArea1 ? kArea1Bytes : kArea2Bytes;
        dispatchSystemAtom(systemQ, makeIButtonWriteAtom(0), ib);
        ib->stateLowLevel = kStepTransfer;
        return 1;
    case kStepTransfer: {
        ib->stateLowLevel = kStepReadSlotSent;
        if (ib->firstReadCommand) {
            ib->firstReadCommand = 0;
            dispatchSystemAtom(systemQ, makeIButtonWriteAtom(kIButtonReadSlot), ib);
            return 1;
        }
        const int word = dataWordOfPhase(ib->stateHighLevel) + ib->readCount;
        if (word >= 0 && word < kIbDataWords)
            ib->ibuttonData[word] = iButtonData(atom);
        ++ib->readCount;
        if (ib->readCount < ib->maxReadCount) {
            dispatchSystemAtom(systemQ, makeIButtonWriteAtom(kIButtonReadSlot), ib);
            return 1;
        }
        ib->readCount = 0;
        ib->firstReadCommand = 1;
        if (ib->stateHighLevel == kPhaseRom) {
            ib->stateHighLevel = kPhaseArea1;
            ib->stateLowLevel = kStepCommandSent;
            dispatchSystemAtom(systemQ, makeIButtonWriteAtom(kIButtonReadArea1), ib);
        } else if (ib->stateHighLevel == kPhaseArea1) {
            ib->stateHighLevel = kPhaseArea2;
            ib->stateLowLevel = kStepCommandSent;
            dispatchSystemAtom(systemQ, makeIButtonWriteAtom(kIButtonReadArea2), ib);
        } else {
            ib->stateHighLevel = kPhaseIdle;
            ib->stateLowLevel = kStepIdle;
            processIBData(systemQ, ib);
        }
        return 1;
    }
    case kStepReadSlotSent:
        if (read)
            return scanError(systemQ, ib,
                             "updateIButtonStateMachine():GETREADDATA:  ibAtom is READ but waiting "
                             "for WRITE\r\n");
        dispatchSystemAtom(systemQ, makeIButtonReadAtom(), ib);
        ib->stateLowLevel = kStepTransfer;
        return 1;
    default:
        return scanError(systemQ, ib, "updateIButtonStateMachine():  unknown step\r\n");
    }
}

void processIBData(atomQStruct* systemQ, ibStateType* ib) {
    if (ibCrc8(ib->ibuttonData + kRomWord, kRomBytes) != 0) {
        debugTrace(1, "processIBData():  IBROM CRC check failed!\r\n");
        for (int i = 0; i < kDataWordsShown; ++i)
            debugTrace(1, "[%0d]: 0x%x\r\n", i, ib->ibuttonData[i]);
        ibScanFinished(systemQ, ib, kSourceUnknown);
        return;
    }
    debugTrace(1, "processIBData():  IBROM CRC check passed\r\n");
    const int type = static_cast<int>(ib->ibuttonData[kIButtonSourceTypeWord] & 0xFFu);
    debugTrace(1, "processIBData():  Source Type=%d\r\n", type);
    ibScanFinished(systemQ, ib, type);
}

void ibScanFinished(atomQStruct* systemQ, ibStateType* ib, int result) {
    if (ib->ibScanCount >= kIbScansPerSequence) {
        // A reply after the sequence ended (or with none running) has no scan to end.
        debugTrace(1, "ibScanFinished():  no scan running; result %d dropped\r\n", result);
        return;
    }
    ib->ibScanResult[ib->ibScanCount++] = result;
    if (ib->ibScanCount < kIbScansPerSequence) {
        startIButtonScan(systemQ, ib);
        return;
    }
    ib->ibScanComplete = 1;
    int winner = 0;
    int best = 0;
    for (int i = 0; i < kIbScansPerSequence; ++i) {
        int votes = 0;
        for (int j = 0; j < kIbScansPerSequence; ++j)
            votes += ib->ibScanResult[j] == ib->ibScanResult[i];
        if (votes > best) {
            best = votes;
            winner = i;
        }
    }
    const int type = ib->ibScanResult[winner];
    if (type == kSourceUnknown) {
        debugTrace(1, "ibScanFinished():  I Button not detected.  Setting ESI defaults\r\n");
        ib->ibSourceType = kSourceUnknown;
    } else {
        ib->ibSourceType = type;
        debugTrace(1, "ibScanFinished():  I Button reports source type: %s(%0d)\r\n",
                   ibSourceTypeName(type), type);
    }
}

void processIBAtom(const uint32_t* atom, atomQStruct* systemQ) {
    instrumentStateType* s = &g_InstrumentState;
    ibStateType* ib = &s->ibState;
    if (ib->ibAtomResponsePending <= 0) {
        debugTrace(1, "processIBAtom():  reply of an ended scan ignored\r\n");
        return;
    }
    updateIButtonStateMachine(systemQ, ib, atom);
    if (ib->ibScanComplete)
        finishSequence(s, systemQ);
}

void checkIBScanTimeout(instrumentStateType* s, atomQStruct* systemQ, double now) {
    ibStateType* ib = &s->ibState;
    if (!s->ibScanInProgress || ib->ibAtomResponsePending <= 0 ||
        now - ib->ibLastAtomSend <= kIButtonReplyTimeoutSeconds)
        return;
    debugTrace(1, "checkIBScanTimeout():  No i button reply for %.1f s.  Source unknown.\r\n",
               now - ib->ibLastAtomSend);
    ib->ibAtomResponsePending = 0;
    ib->stateHighLevel = kPhaseIdle;
    ib->stateLowLevel = kStepIdle;
    for (int i = ib->ibScanCount; i < kIbScansPerSequence; ++i)
        ib->ibScanResult[i] = kSourceUnknown;
    ib->ibScanCount = kIbScansPerSequence;
    ib->ibSourceType = kSourceUnknown;
    ib->ibScanComplete = 1;
    finishSequence(s, systemQ);
}

void iButtonScan() {
    RunStateLock lock(&g_InstrumentState);
    g_InstrumentState.ibScanRequired = 1;
}

void testIB(int onOff) {
    g_InstrumentState.ibState.testContinuous = onOff;
}

void showIBData() {
    const ibStateType& ib = g_InstrumentState.ibState;
    for (int i = 0; i < kDataWordsShown; ++i)
        debugTrace(1, "[%0d]: 0x%x\r\n", i, ib.ibuttonData[i]);
}
