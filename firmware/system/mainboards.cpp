// Presence detection of the mainboards and the acquisition board, the status
// poll and the filing of its readbacks, and the revision queries that the
// engine sends (see mainboards.h). Runs on the engine thread.
#include "mainboards.h"

#include <cstdio>

#include "atom.h"
#include "atomMakers.h"
#include "faults.h"
#include "ionSource.h"
#include "settings.h"
#include "systemAtoms.h"
#include "trace.h"
#include "vacuum.h"

namespace {

constexpr uint32_t kAcqBoardLogicAddress = 8;
constexpr uint32_t kMb1Status1 = 1024, kMb1Status2 = 1025;
constexpr uint32_t kMb2Status1 = 1536, kMb2Status2 = 1537;
constexpr uint32_t kMb1Revision = 1026, kMb2Revision = 1538;
constexpr uint32_t kMb1Scratch = 1144, kMb2Scratch = 1656;
constexpr uint32_t kMb1LastRegister = 1279, kMb2LastRegister = 1791;
constexpr uint32_t kTurbo1Speed = 1240, kTurbo2Speed = 1241;
constexpr uint32_t kRoughGauge = 1237, kQuadGauge = 1238, kFlightTubeGauge = 1236;
constexpr uint32_t kSlicerHeaterCurrent = 1209, kSlicerHeaterVoltage = 1210;
constexpr uint32_t kZanborState = 1332;
constexpr uint32_t kHexapole2RF = 1764, kCollisionCellRF = 1761;
constexpr uint32_t kZanborLogicAddress = 1329;

constexpr double kSlicerCurrentHigh = 4816.896;
constexpr double kSlicerCurrentLow = 401.408;
constexpr int kSlicerCurrentSuspectedPolls = 5;
constexpr double kSlicerVoltageLow = 1701.939058171745;
constexpr uint32_t kRFFaultLevel = 3841;

constexpr uint32_t kPollAddresses[] = {
    kMb1Status1,
    kMb1Status2,
    kMb2Status1,
    kMb2Status2,
    1154,
    1666,
    kTurbo1Speed,
    kTurbo2Speed,
    kRoughGauge,
    kQuadGauge,
    kFlightTubeGauge,
    kSourceTemperatureAddress,
    kQuadTemperatureAddress,
    kDryingGasTemperatureAddress,
    kNebulizerDriveReadbackAddress,
    kNebulizerDutyCycleAddress,
    kNebulizerPressureAddress,
    kSlicerHeaterCurrent,
    kSlicerHeaterVoltage,
    kHexapole2RF,
    kCollisionCellRF,
};
static_assert(std::size(kPollAddresses) == 21);

int g_slicerHeaterLowCount = 0;

bool isBusReply(const uint32_t* atom) {
    return atom[CAtom::ulType] == replyType(eMSEWrite);
}

// The value of operation i, or 0 when the reply does not hold it.
uint32_t opValue(const uint32_t* atom, int i) {
    return i < busOpCount(atom) ? busOp(atom, i).value : 0;
}

// A recoverable fault raised once, with a trace naming the raw value.
void raiseWithRaw(int fault, const char* what, uint32_t raw) {
    char text[120];
    std::snprintf(text, sizeof text, "processStatusReadbacks():  %s (0x%x)!\r\n", what, raw);
    raiseFaultOnce(fault, text);
}

void fileSlicerHeaterCurrent(uint32_t raw) {
    if (raw > kSlicerCurrentHigh)
        raiseWithRaw(kFaultSlicerHeaterCurrentHigh, "Slicer heater current fault", raw);
    if (raw >= kSlicerCurrentLow) {
        g_slicerHeaterLowCount = 0;
    } else if (g_slicerHeaterLowCount < kSlicerCurrentSuspectedPolls) {
        ++g_slicerHeaterLowCount;
        debugTrace(1,
                   "processStatusReadbacks2():  Suspected slicer heater current fault (0x%x)!\r\n",
                   raw);
    } else {
        debugTrace(1, "processStatusReadbacks2():  Slicer heater current fault (0x%x)!\r\n", raw);
        setInternalFault(kFaultSlicerHeaterCurrentLow, 1);
    }
}

void fileStatusWord(instrumentStateType* s, uint32_t address, uint32_t raw) {
    RunStateLock lock(s);
    switch (address) {
    case kMb1Status1:
        s->mainboard1Status1 = raw;
        break;
    case kMb1Status2:
        s->mainboard1Status2 = raw;
        break;
    case kMb2Status1:
        s->mainboard2Status1 = raw;
        break;
    default:
        s->mainboard2Status2 = raw;
        break;
    }
}

void fileReadback(instrumentStateType* s, uint32_t address, uint32_t raw) {
    switch (address) {
    case kMb1Status1:
    case kMb1Status2:
    case kMb2Status1:
    case kMb2Status2:
        fileStatusWord(s, address, raw);
        break;
    case kVacuumControl1Address:
        s->actualVacControlReg1 = raw;
        break;
    case kVacuumControl2Address:
        s->actualVacControlReg2 = raw;
        break;
    case kSourceTemperatureAddress:
    case kDryingGasTemperatureAddress:
    case kQuadTemperatureAddress:
    case kNebulizerDriveReadbackAddress:
    case kNebulizerPressureAddress:
    case kNebulizerDutyCycleAddress:
        fileHeaterReadback(s, address, raw);
        break;
    case kFlightTubeGauge:
        fileFlightTubeGauge(s, raw);
        break;
    case kRoughGauge:
        fileRoughGauge(s, raw);
        break;
    case kQuadGauge:
        fileQuadGauge(s, raw);
        break;
    case kTurbo1Speed:
        fileTurboSpeed(s, 1, raw);
        break;
    case kTurbo2Speed:
        fileTurboSpeed(s, 2, raw);
        break;
    case kSlicerHeaterCurrent:
        fileSlicerHeaterCurrent(raw);
        break;
    case kSlicerHeaterVoltage:
        if (raw < kSlicerVoltageLow)
            raiseWithRaw(kFaultSlicerHeaterVoltageLow, "Slicer heater voltage fault", raw);
        break;
    case kZanborState:
        debugTrace(1, "processStatusReadbacks(): Zanbor State 0x%x\r\n", raw);
        break;
    case kCollisionCellRF:
        if (raw >= kRFFaultLevel)
            raiseFaultOnce(kFaultCollisionCellRF,
                           "processStatusReadbacks():  Collision cell RF fault!\r\n");
        break;
    case kHexapole2RF:
        if (raw >= kRFFaultLevel)
            raiseFaultOnce(kFaultHexapole2RF, "processStatusReadbacks():  Hex 2 RF fault!\r\n");
        break;
    default:
        break;
    }
}

} // namespace

void initStatusReadbacks() {
    g_slicerHeaterLowCount = 0;
}

uint32_t* makePollAtom() {
    xActionType ops[std::size(kPollAddresses)];
    for (size_t i = 0; i < std::size(kPollAddresses); ++i)
        ops[i] = busReadOp(kPollAddresses[i], kTagStatusPoll);
    return makeSystemBusAtom(ops, static_cast<int>(std::size(kPollAddresses)));
}

void processStatusReadbacks(instrumentStateType* s, const uint32_t* atom, double now) {
    if (!isBusReply(atom)) {
        debugTrace(1, "processStatusReadbacks():  Incoming atom is not DSP response\r\n");
        return;
    }
    const int n = busOpCount(atom);
    for (int i = 0; i < n; ++i) {
        const xActionType op = busOp(atom, i);
        if (op.direction != kBusWrite)
            fileReadback(s, op.address, op.value);
    }
    runHeaterInterlocks(s);
    updateHWFaultStatus(s, now);
}

void detectDevices(atomQStruct* systemQ) {
    debugTrace(1, "detectDevices():  Querying instrument subsystems...\r\n");
    debugTrace(1, "detectDevices():  Sending mainboard presence detect atom\r\n");
    sendSystemAtom(systemQ, makeMainboardPresenceDetectAtom());
    sendSystemAtom(systemQ, makeAcqBoardPresenceDetectAtom());
}

uint32_t* makeMainboardPresenceDetectAtom() {
    return makeSystemBusAtom({
        busReadOp(kMb1Revision, kTagMainboardPresence),
        busWriteOp(kMb1Scratch, kMainboardPresenceValue, kTagMainboardPresence),
        busWriteOp(kMb1LastRegister, 4095, kTagMainboardPresence),
        busReadOp(kMb1Scratch, kNoTag),
        busReadOp(kMb2Revision, kTagMainboardPresence),
        busWriteOp(kMb2Scratch, kMainboardPresenceValue, kTagMainboardPresence),
        busWriteOp(kMb2LastRegister, 4095, kTagMainboardPresence),
        busReadOp(kMb2Scratch, kTagMainboardPresence),
    });
}

void checkMBPresenceDetectResponse(const uint32_t* atom) {
    if (!isBusReply(atom)) {
        debugTrace(1, "checkMBPresenseDetectResponse():  Incoming atom is not DSP response\r\n");
        return;
    }
    debugTrace(1, "checkMBPresenceDetectResponse():  Mainboard #1 Version=0x%x\r\n",
               opValue(atom, 0));
    debugTrace(1, "checkMBPresenceDetectResponse():  Mainboard #2 Version=0x%x\r\n",
               opValue(atom, 4));
    if (opValue(atom, 3) != kMainboardPresenceValue) {
        debugTrace(1, "checkMBPresenceDetectResponse():  Mainboard 1 NOT RESPONDING!\r\n");
        setInternalFault(kFaultMainboard1NotResponding, 0);
    }
    if (opValue(atom, 7) != kMainboardPresenceValue) {
        debugTrace(1, "checkMBPresenceDetectResponse():  Mainboard 2 NOT RESPONDING!\r\n");
        setInternalFault(kFaultMainboard2NotResponding, 0);
    }
}

uint32_t* makeAcqBoardPresenceDetectAtom() {
    return makeSystemBusAtom({busWriteOp(kMb1LastRegister, 0xFFFFFFFFu, kTagAcqPresence),
                              busReadOp(kAcqBoardLogicAddress, kTagAcqPresence)});
}

void checkAcqPresenceDetectResponse(const uint32_t* atom) {
    if (busOpCount(atom) != 2) {
        debugTrace(1, "checkAcqPresenceDetect():  Bad atom format!\r\n");
        return;
    }
    const uint32_t version = busOp(atom, 1).value;
    debugTrace(1, "checkAcqPresenceDetect():  ACQ board version 0x%x\r\n", version);
    if (wordToInt(version) < 1) {
        debugTrace(1, "checkAcqPresenceDetect():  ACQ board NOT RESPONDING\r\n");
        setInternalFault(kFaultAcqBoardNotResponding, 0);
    }
}

uint32_t* makeDSPRevisionRequestAtom() {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kAtomHeaderWords + 2;
    header[CAtom::ulType] = eSoftwareVersion;
    header[CAtom::ulSrc] = kSrcSystemEngine;
    return allocateAtom(header);
}

void setDSPRevision(const uint32_t* atom) {
    debugTrace(1, "setDSPRevision():  DSP firmware revision response detected.\r\n");
    char text[kDeviceRevisionChars];
    std::snprintf(text, sizeof text, "%0d.%0d", wordToInt(payloadWord(atom, 0)),
                  wordToInt(payloadWord(atom, 1)));
    setRevision(1, text);
}

uint32_t* makeHWPCARevisionDetectAtom() {
    return makeSystemBusAtom({busReadOp(kAcqBoardLogicAddress, kTagRevisionDetect),
                              busReadOp(kMb1Revision), busReadOp(kMb2Revision)});
}

void detectMSEPCARevisions(atomQStruct* systemQ) {
    debugTrace(1, "detectMSEPCARevisions():  Sending revision detect atom\r\n");
    sendSystemAtom(systemQ, makeHWPCARevisionDetectAtom());
}

uint32_t* makeZanborLogicDetectAtom() {
    return makeSystemBusAtom({busReadOp(kZanborLogicAddress, kTagZanborLogic)});
}

void detectMSEZanborRevisions(atomQStruct* systemQ) {
    debugTrace(1, "detectMSEZanborRevisions():  Sending zanbor revision detect atom\r\n");
    sendSystemAtom(systemQ, makeZanborLogicDetectAtom());
}

void setZanborLogicRevisions(const uint32_t* atom) {
    if (busOpCount(atom) < 1)
        return;
    char text[kDeviceRevisionChars];
    std::snprintf(text, sizeof text, "0x%x", busOp(atom, 0).value);
    setRevision(7, text);
}

void setMSERevisions(instrumentStateType* s, const uint32_t* atom) {
    const int n = busOpCount(atom);
    char text[kDeviceRevisionChars];
    for (int i = 0; i < n && i < 3; ++i) {
        const uint32_t value = busOp(atom, i).value;
        std::snprintf(text, sizeof text, "0x%x", value);
        if (i == 0) {
            setRevision(6, text);
            detectInstrumentFlavor();
        } else if (i == 1) {
            s->mainBoardRev = static_cast<int>(value >> 24);
            s->mainBoardZoneRev = static_cast<int>(value & 7);
            if (instrumentOverride(controllerFile("MainBoardOverride.txt"))) {
                debugTrace(1, "setMSERevisions(): Mainboard was overridden by Rev C.\r\n");
                s->mainBoardZoneRev = 4;
            }
            if (s->mainBoardZoneRev == 4)
                g_modelTurboManufacture = 1;
            g_xesiPowerLineVoltage = readPowerLineVoltage(controllerFile("powerLineVoltage.txt"));
            debugTrace(1, "setMSERevisions(): PowerLineVoltage: %f\r\n", g_xesiPowerLineVoltage);
            if (instrumentOverride(controllerFile("EdwardsOverride.txt"))) {
                debugTrace(1, "setMSERevisions(): Mainboard was overridden by Edwards turbos.\r\n");
                g_modelTurboManufacture = 0;
            }
            if (s->mainBoardRev <= 18) {
                debugTrace(1,
                           "setMSERevisions():  Old main board logic[0x%x].  Vaporizer heater perm "
                           "disable\r\n",
                           static_cast<unsigned>(s->mainBoardRev));
                s->vaporizerHeaterNotAllowed = 1;
            }
            g_mainACBoardRev = mainBoardACRev(controllerFile("MainBoardACOverride.txt"));
            setRevision(4, text);
        } else {
            setRevision(5, text);
        }
    }
}
