// Acquisition control atoms, the digitizer calibration, the lens-correction
// read and the error report (see acquisitionControl.h). The control-register
// shadows and the lens-correction table belong to the parameter engine and are
// changed under its lock, which is always taken before runStateSem.
#include "acquisitionControl.h"

#include <cmath>
#include <cstring>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "conversions.h"
#include "dspParmSets.h"
#include "faults.h"
#include "ionSource.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "sideFiles.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "trace.h"
#include "vacuum.h"
#include "zanbor.h"

namespace {

// The two gain sequences of the acquisition board's front ends.
constexpr uint32_t kHighGainAddress = 209;
constexpr uint32_t kLowGainAddress = 210;
constexpr uint32_t kGainPacingAddress = 255;
constexpr int kGainPacingReads = 15;
constexpr uint32_t kHighGainSequence[8] = {2752, 1, 2, 2051, 4, 5, 6, 7};
constexpr uint32_t kLowGainSequence[8] = {1728, 1, 2, 2051, 4, 5, 6, 7};

constexpr uint32_t kSliceSlipAddress = 88;
constexpr uint32_t kSliceSlipOn = 3;
constexpr uint32_t kSliceSlipCalibrationAddress = 124;
constexpr uint32_t kIonJitterAddress = 84;
constexpr uint32_t kCccRf1Address = 1048;
constexpr uint32_t kCccRf2Address = 1049;
constexpr uint32_t kAnalyzerPumpedDownBit = 0x08;
constexpr uint32_t kAutoRecoveryAtomWords = 42;

constexpr uint32_t kLensCorrection1Address = 1156;
constexpr uint32_t kLensCorrection2Address = 1668;
constexpr uint32_t kLensSelectByte = 0x200;
constexpr int kLensBlockBytes = 128;
constexpr int kLensTextBytes = 16;
constexpr int kLensDateOffset = 16;
constexpr int kLensRecordOffset = 32;
constexpr int kLensRecords = 12;
constexpr int kLensChecksumOffset = 126;
constexpr int kMainboards = 2;

constexpr float kErrorReportCode = 19.0f;
constexpr int kErrorReportWord = 109;
constexpr int kSegments = 8;
constexpr int kCapillarySegmentsCopied = 7; // entries 1-7

uint32_t* commandOfType(uint32_t type, uint32_t payload0) {
    uint32_t* atom = makeCommandAtom(payload0);
    atom[CAtom::ulType] = type;
    atom[CAtom::ulSrc] = kSrcSystemEngine;
    return atom;
}

struct LensBlock {
    uint8_t bytes[kLensBlockBytes] = {};
    unsigned stored() const {
        return bytes[kLensChecksumOffset] << 8 | bytes[kLensChecksumOffset + 1];
    }
    unsigned calculated() const {
        unsigned sum = 0;
        for (int i = 0; i < kLensChecksumOffset; ++i)
            sum += bytes[i];
        return sum;
    }
    // No memory answered: every byte read as 0 (and the sum of zeros "agrees").
    bool blank() const {
        for (uint8_t b : bytes)
            if (b)
                return false;
        return true;
    }
    // A text field shown up to 16 characters, unprintable bytes as '.'.
    void text(int offset, char out[kLensTextBytes + 1]) const {
        int i = 0;
        for (; i < kLensTextBytes && bytes[offset + i]; ++i) {
            const uint8_t c = bytes[offset + i];
            out[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        out[i] = '\0';
    }
};

double lensValue(uint8_t coarse, uint8_t fine) {
    return (static_cast<double>(coarse) - 128.0) / 20.0 + static_cast<double>(fine) / 5000.0;
}

// updateLensCorrectionData takes the parameter lock itself.
void applyLensBlock(int mainboard, const LensBlock& block) {
    for (int lens = 0; lens < kLensRecords; ++lens) {
        const uint8_t* r = block.bytes + kLensRecordOffset + 4 * lens;
        if (r[0] == 0xFF || r[1] == 0xFF || r[2] == 0xFF || r[3] == 0xFF)
            continue;
        updateLensCorrectionData(mainboard, lens, lensValue(r[2], r[3]), lensValue(r[0], r[1]));
    }
}

} // namespace

uint32_t* makeAcquisitionGainControlAtom() {
    xActionType ops[2 * 8 * (1 + kGainPacingReads)];
    int n = 0;
    for (uint32_t address : {kHighGainAddress, kLowGainAddress}) {
        const uint32_t* sequence =
            address == kHighGainAddress ? kHighGainSequence : kLowGainSequence;
        for (int i = 0; i < 8; ++i) {
            ops[n++] = busWriteOp(address, sequence[i]);
            for (int k = 0; k < kGainPacingReads; ++k)
                ops[n++] = busReadOp(kGainPacingAddress, kTagPlainWrite);
        }
    }
    return makeSystemBusAtom(ops, n);
}

uint32_t* makeSliceSlipControlAtom(int enable, int calibrationMode) {
    debugTrace(1, "makeSliceSlipControlAtom(%0d,%0d)\r\n", enable, calibrationMode);
    return makeSystemBusAtom(
        {busWriteOp(kSliceSlipAddress, enable == 1 ? kSliceSlipOn : 0),
         busWriteOp(kSliceSlipCalibrationAddress,
                    calibrationMode == 0 || calibrationMode == 2 ? 0u : 1u),
         busWriteOp(kPeakPickingAddress, g_peakPickingEnabled ? kPeakPickingOn : 0)});
}

uint32_t* makeWendleAutoRecoveryEnableAtom() {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kAutoRecoveryAtomWords;
    header[CAtom::ulType] = eTypeWendleAutoRecover;
    header[CAtom::ulSrc] = kSrcSystemEngine;
    uint32_t* atom = allocateAtom(header);
    uint32_t* p = atomPayload(atom);
    p[0] = 1;
    std::memcpy(p + 1, kHighGainSequence, sizeof kHighGainSequence);
    std::memcpy(p + 9, kLowGainSequence, sizeof kLowGainSequence);
    return atom;
}

uint32_t* makeCCCRFControlAtom() {
    return makeSystemBusAtom({busWriteOp(kCccRf1Address, 0), busWriteOp(kCccRf2Address, 0)});
}

uint32_t* makeIonJitteringControlAtom(uint32_t value) {
    debugTrace(1, "makeIonJitteringAtom(): Value 0x%x\r\n", value);
    return makeSystemBusAtom({busWriteOp(kIonJitterAddress, value)});
}

void updateAnalyzerControlRegister2(const instrumentStateType* s) {
    const int pumpedDown = s->currentVacuumState == kVacuumPumpedDown;
    lockParms();
    AnalyzerControlRegister1(kAnalyzerPumpedDownBit, pumpedDown);
    AnalyzerControlRegister2(kAnalyzerPumpedDownBit, pumpedDown);
    unlockParms();
}

uint32_t* makeZanborPowerControlAtom(const instrumentStateType* s) {
    lockParms();
    const uint32_t analyzer = g_analyzerControlRegister_1;
    unlockParms();
    return makeSystemBusAtom({busWriteOp(kZanborPowerControlAddress, s->zanborPowerControl),
                              busWriteOp(kAnalyzerControlRegister1Address, analyzer)});
}

void initiateZanborReadbacks(atomQStruct* systemQ) {
    initiateZanborReadbacks(systemQ, linuxTime());
}

void initiateZanborReadbacks(atomQStruct* systemQ, double now) {
    if (g_zanborMode != 0 || !g_zanborFaultsEnabled ||
        now - g_InstrumentState.bootTime < kZanborReadbackHoldOffSeconds)
        return;
    sendSystemAtom(systemQ, getZanborReadbackAtom(now));
}

// ---- Digitizer calibration ------------------------------------------------------

uint32_t* makeAcquisitionDisableAtom() {
    return commandOfType(eTypeSuspendAcquisition, 0);
}

uint32_t* makeAcquisitionEnableAtom() {
    return commandOfType(eTypeResumeAcquisition, 0);
}

uint32_t* makeCalibrationRequestAtom(int mode) {
    return commandOfType(eTypeTarnix4Cal, mode == 1 ? 1u : mode == 2 ? 2u : 0u);
}

void launchCalibration(atomQStruct* dspQ, int mode) {
    debugTrace(1, "launchCalibration():  Disable acquisition.  Requesting recalibration.\r\n");
    dspQAtomPush(dspQ, makeAcquisitionDisableAtom());
    dspQAtomPush(dspQ, makeCalibrationRequestAtom(mode));
    debugTrace(1, "launchCalibration():  Sending dsp mode %d\r\n", mode);
    instrumentStateType* s = &g_InstrumentState;
    RunStateLock lock(s);
    s->calibrationPending = 1;
    s->calibrationRequestTime = linuxTime();
    s->calibrationMode = mode;
}

void processCalibrationResponse(const uint32_t* atom) {
    instrumentStateType* s = &g_InstrumentState;
    {
        RunStateLock lock(s);
        s->calibrationState = 1;
        s->calibrationPending = 0;
    }
    switch (payloadWord(atom, 0, 0xFFFFFFFFu)) {
    case 0:
        debugTrace(1, "processCalibrationResponseAtom():  Calibration passed\r\n");
        break;
    case 1:
        debugTrace(1, "processCalibrationResponseAtom():  Magic number mismatch!\r\n");
        break;
    case 2:
        debugTrace(1, "processCalibrationResponseAtom():  Checksum failed!\r\n");
        break;
    case 3:
        debugTrace(1, "processCalibrationResponseAtom():  Incomplete acquisition!\r\n");
        break;
    case 4:
        debugTrace(1, "processCalibrationResponseAtom():  Autoslip failure!\r\n");
        break;
    default:
        break;
    }
}

void completeCalibration(atomQStruct* dspQ, int mode) {
    dspQAtomPush(dspQ, makeSliceSlipControlAtom(1, mode));
    dspQAtomPush(dspQ, makeAcquisitionGainControlAtom());
    dspQAtomPush(dspQ, makeWendleAutoRecoveryEnableAtom());
    debugTrace(1, "completeCalibration(): Re-enabling acquisition.\r\n");
    dspQAtomPush(dspQ, makeAcquisitionEnableAtom());
}

void acqPcaInitializationForBaseLineTracker(atomQStruct* dspQ, int gainMode) {
    dspQAtomPush(dspQ, makeCalibrationRequestAtom(gainMode));
    dspQAtomPush(dspQ, makeSliceSlipControlAtom(1, gainMode));
    dspQAtomPush(dspQ, makeAcquisitionGainControlAtom());
}

void mainBoardInitializationForBaseLineTracker(atomQStruct* dspQ) {
    instrumentStateType* s = &g_InstrumentState;
    getRequiredFaultMasks(s);
    instrumentStateType copy;
    {
        RunStateLock lock(s);
        copy = *s;
    }
    dspQAtomPush(dspQ, makeFaultMaskAtom(&copy));
    dspQAtomPush(dspQ, makeESIHeaterInitAtom(&copy));
    dspQAtomPush(dspQ, makeHeaterControlAtom(&copy));
    dspQAtomPush(dspQ, makeVacuumControlAtom(&copy));
    dspQAtomPush(dspQ, makeFaultRecoveryAtom());
    dspQAtomPush(dspQ, makeZanborPowerControlAtom(&copy));
}

// ---- Lens correction --------------------------------------------------------------

uint32_t* makeLensCorrectionDataReadAtom() {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kLensCorrectionAtomWords;
    header[CAtom::ulType] = eMSESequence;
    header[CAtom::ulSrc] = kSrcSystemEngine;
    uint32_t* atom = allocateAtom(header);
    uint32_t* payload = atomPayload(atom);
    payload[kMseWriteCountWord] = kLensCorrectionOps;
    payload[kMseWriteSpeedWord] = 0;
    int n = 0;
    for (int m = 0; m < kMainboards; ++m) {
        const uint32_t address = m == 0 ? kLensCorrection1Address : kLensCorrection2Address;
        for (int b = 0; b < kLensBlockBytes; ++b) {
            const xActionType select{kBusWrite, address, kLensSelectByte | static_cast<uint32_t>(b),
                                     kLensCorrectionDelay};
            const xActionType read{kBusRead, address, 0, kLensCorrectionDelay};
            writeRecord(payload + kMseWriteOpsWord + kActionWords * n++, select);
            writeRecord(payload + kMseWriteOpsWord + kActionWords * n++, read);
        }
    }
    return atom;
}

bool atomIsLensCorrectionData(const uint32_t* atom) {
    const uint32_t type = atom[CAtom::ulType];
    if (type != replyType(eMSESequence) && type != eMSESequence)
        return false;
    const int n = busOpCount(atom);
    if (n < 1)
        return false;
    for (int i = 0; i < n; ++i) {
        const uint32_t address = busOp(atom, i).address;
        if (address != kLensCorrection1Address && address != kLensCorrection2Address)
            return false;
    }
    return true;
}

void processLensCorrectionData(const uint32_t* atom) {
    debugTrace(1, "processLensCorrectionData...\r\n");
    LensBlock blocks[kMainboards];
    const int pairs = busOpCount(atom) / 2;
    for (int p = 0; p < pairs && p < kMainboards * kLensBlockBytes; ++p)
        blocks[p / kLensBlockBytes].bytes[p % kLensBlockBytes] =
            static_cast<uint8_t>(busOp(atom, 2 * p + 1).value & 0xFFu);

    const char* forced[kMainboards] = {
        "processLensCorrectionData():  Correction FORCED!  Checksum Ignored.\r\n",
        "processLensCorrectionData():  Correction FORCED!  Checksum ingored\r\n"};
    const char* passed[kMainboards] = {
        "processLensCorrectionData():  Mainboard 1 checksum passed.  Correction ENABLED\r\n",
        "processLensCorrectionData():  Mainboard 2 checksum passed.  Correction ENABLED\r\n"};
    const char* failed[kMainboards] = {
        "processLensCorrectionData():  Mainboard 1:  Checksum failure!  Correction DISABLED\r\n",
        "processLensCorrectionData():  Mainboard 2:  Checksum failure!  Correction DISABLED\r\n"};
    for (int m = 0; m < kMainboards; ++m) {
        const LensBlock& block = blocks[m];
        bool use = true;
        if (block.blank()) {
            debugTrace(1,
                       "processLensCorrectionData():  Mainboard %d:  No correction table.  "
                       "Correction DISABLED\r\n",
                       m + 1);
            use = false;
        } else if (g_lensCorrectionForced) {
            debugTrace(1, "%s", forced[m]);
        } else if (block.stored() == block.calculated()) {
            debugTrace(1, "%s", passed[m]);
        } else {
            debugTrace(1, "%s", failed[m]);
            use = false;
        }
        if (use)
            applyLensBlock(m, block);
    }
    for (int m = 0; m < kMainboards; ++m) {
        char id[kLensTextBytes + 1], date[kLensTextBytes + 1];
        blocks[m].text(0, id);
        blocks[m].text(kLensDateOffset, date);
        debugTrace(1, "  ID[%d]=      %s\r\n", m, id);
        debugTrace(1, "  Date[%d]=    %s\r\n", m, date);
        debugTrace(1, "  CheckSum[%d]=%d\r\n", m, static_cast<int>(blocks[m].stored()));
        debugTrace(1, "  CalculatedCheckSum[%d]=%d\r\n", m,
                   static_cast<int>(blocks[m].calculated()));
    }
}

// ---- Data path and error report ---------------------------------------------------

void noteDataAtomArrival() {
    instrumentStateType* s = &g_InstrumentState;
    const double now = linuxTime();
    RunStateLock lock(s);
    s->lastDataAtomArrivalTime = now;
    s->dataPathTimeoutActive = 0;
}

uint32_t* dataPathErrorCheck() {
    (void)linuxTime();
    return nullptr;
}

uint32_t* makeErrorReportAtom() {
    uint32_t* atom = getCurrentParmState();
    if (!atom || atom[CAtom::ulLen] < kParmAtomWords) {
        bFree(atom);
        return nullptr;
    }
    const uint32_t* setpoint = atom + kParmSetpointWord;
    uint32_t* readback = atom + kParmReadbackWord;
    setBlockFloat(readback, kErrorReportWord, kErrorReportCode);
    if (blockInt(setpoint, e_experiment_tag) > 1) {
        for (int base : {e_fragment, e_skim1, e_octpeak})
            for (int k = 0; k < kSegments; ++k)
                readback[base + k] = setpoint[base + k];
        for (int k = 1; k <= kCapillarySegmentsCopied; ++k) {
            readback[e_esCap + k] = setpoint[e_esCap + k];
            debugTrace(2, "makeErrorReportAtom(A): %d m_esCapii[%.2f]\r\n", k,
                       static_cast<double>(blockFloat(readback, e_esCap + k)));
        }
    }
    if (blockFloat(readback, e_ion_polarity) == 1.0f) {
        setBlockFloat(readback, e_esCap, -std::fabs(blockFloat(readback, e_esCap)));
        debugTrace(2, "makeErrorReportAtom(A):  m_esCap0[%.2f]\r\n",
                   static_cast<double>(blockFloat(readback, e_esCap)));
    }
    readback[e_numberOfPoints] = setpoint[e_numberOfPoints];
    setBlockInt(readback, e_period_tag, 0);
    setBlockInt(readback, e_experiment_tag, 0);
    unsigned faults[kFaultWords];
    const int runState = getRunStateAndFaults(wordToFloat(atom[CAtom::m_fTimeStamp]), faults);
    setBlockInt(readback, e_run_state, runState);
    std::memcpy(readback + e_fault_registers, faults, sizeof faults);
    atom[CAtom::ulType] = eTypeParameterResponse;
    return atom;
}
