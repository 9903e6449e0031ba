// Decoding of the funnel boards' register replies: the control register's
// attention request and the DC and RF status words with their fault codes.
// Runs on the main task (reply dispatch); the results are single words.
#include "atom.h"
#include "ionFunnel.h"
#include "records.h"
#include "trace.h"
#include "velmond.h"

std::atomic<int> gFunnelShutdown{0};
std::atomic<int> gFunnelRFFault{0};
std::atomic<int> gFunnelRFAtt{0};
std::atomic<int> gFunnelCalNotDone{0};
std::atomic<int> gFunnelDCFault{0};
std::atomic<int> gFunnelRFLowPressureFault{0};
std::atomic<int> gFunnelRFHighPressureFault{0};

namespace {

constexpr int kCodes = 16;
constexpr const char* kIncorrect = "INCORRECT FAULT NUMBER";

struct FaultCode {
    const char* text;
    int fault; // -1 for an unknown code
};

constexpr FaultCode kDcCodes[kCodes] = {
    {"", 0},
    {"RAIL VOLTAGE OVERSHOOT DURING POWER UP", 72},
    {"RAIL VOLTAGE CAN NOT MANTAIN", 73},
    {"RAIL VOLTAGE TIMEOUT", 74},
    {"DC1 VOLTAGE CAN NOT MANTAIN", 75},
    {"DC1,DC4 OR DC7 CLAMPED AT MAX", 76},
    {"FAN FAILURE", 77},
    {"DAC OUT OF RANGE", 78},
    {"DUTYCYCLE DRIVE CLAMPED AT MAX", 79},
    {"RF ATT SET IN TURBO", 80},
    {"RFPING LOW, RF AUTO-SHUTDOWN", 71},
    {kIncorrect, -1},
    {kIncorrect, -1},
    {kIncorrect, -1},
    {kIncorrect, -1},
    {kIncorrect, -1},
};

// The RF texts are the same at low and high pressure; the faults differ.
constexpr const char* kRfTexts[kCodes] = {
    "",
    "CALIBRATION FAILED",
    "RF VOLTAGE",
    "RF DRIVE EXCEEDED MAX",
    "COARSE CAL NOT DONE",
    "FINE CAL NOT DONE ",
    "DAC OUT OF RANGE",
    "PID FAILED TO CONVERGE",
    "COARSE CAL NO VALID PEAK",
    "COARSE CAL NO VALID FREQ",
    "FINE CAL NO VALID PEAK",
    "FINE CAL NO VALID FREQ",
    "RF VOLTS MAX OR OFF",
    "I OR V TOO HIGH COARSE CAL",
    kIncorrect,
    kIncorrect,
};
constexpr int kRfLowFaults[kCodes] = {0,  81, 82, 83, 84, 85, 86, 87,
                                      88, 89, 90, 91, 92, 93, -1, -1};
constexpr int kRfHighFaults[kCodes] = {0,   94,  95,  179, 180, 181, 182, 183,
                                       184, 185, 186, 187, 188, 191, -1,  -1};

struct NamedBit {
    int bit;
    const char* name;
};

constexpr NamedBit kDcBits[] = {{15, "SHUTDOWN"}, {14, "DC POWER UP"}, {13, "DC STANDBY"},
                                {12, "RUN"},      {11, "RF FAILURE"},  {10, "RF ATT"}};
constexpr NamedBit kRfBits[] = {{15, "CHANNEL 2 OFF"}, {14, "CHANNEL 1 OFF"}, {13, "STATE MODE 2"},
                                {12, "STATE MODE 1"},  {11, "STATE MODE 0"},  {10, "CAL NOT DONE"},
                                {9, "CAL DONE"},       {8, "STATE OFF"}};

int bitOf(uint32_t status, int bit) {
    return static_cast<int>((status >> bit) & 1u);
}

void setAttention(int set) {
    semTake(GlobalIonFunnelEventSem, WAIT_FOREVER);
    gFunnelControlReg_AtnSet = set;
    semGive(GlobalIonFunnelEventSem);
}

} // namespace

int FunnelStatusDC(uint32_t status) {
    gFunnelRFAtt = bitOf(status, 10);
    gFunnelShutdown = bitOf(status, 15);
    gFunnelRFFault = bitOf(status, 11);
    if (!gFunnelRFAtt && !gFunnelShutdown && !gFunnelRFFault && !gFunnelClearFaults)
        return 0;
    for (const NamedBit& b : kDcBits)
        debugTrace(1, " Funnel DC: %-13s[%0d]\r\n", b.name, bitOf(status, b.bit));
    const unsigned code = status & 0xFu;
    gFunnelDCFault = 0;
    if (code != 0) {
        debugTrace(1, " Funnel DC: Fault# %u\r\n", code);
        debugTrace(1, " Funnel DC: %s\r\n", kDcCodes[code].text);
        gFunnelDCFault = kDcCodes[code].fault;
    }
    return gFunnelDCFault > 0 ? -1 : 0;
}

int FunnelStatusRF(uint32_t status) {
    gFunnelCalNotDone = bitOf(status, 10);
    if (!gFunnelRFAtt && !gFunnelShutdown && !gFunnelRFFault && !gFunnelCalNotDone &&
        !gFunnelClearFaults && !gFunnelCalibrate)
        return 0;
    for (const NamedBit& b : kRfBits)
        debugTrace(1, "  Funnel RF: %-14s[%0d]\r\n", b.name, bitOf(status, b.bit));
    const unsigned high = (status >> 4) & 0xFu;
    const unsigned low = status & 0xFu;
    if (gFunnelCalNotDone) {
        // To the system engine 45 means: the funnel needs calibrating.
        gFunnelRFLowPressureFault = kFunnelNeedsCalibration;
        gFunnelRFHighPressureFault = kFunnelNeedsCalibration;
        return -1;
    }
    gFunnelRFLowPressureFault = 0;
    gFunnelRFHighPressureFault = 0;
    if (low != 0) {
        debugTrace(1, "  Funnel RF Low Pressure: Fault# %u\r\n", low);
        debugTrace(1, "  Funnel RF Low Pressure: %s\r\n", kRfTexts[low]);
        gFunnelRFLowPressureFault = kRfLowFaults[low];
    }
    if (high != 0) {
        debugTrace(1, "  Funnel RF High Pressure: Fault# %u \r\n", high);
        debugTrace(1, "  Funnel RF High Pressure: %s\r\n", kRfTexts[high]);
        gFunnelRFHighPressureFault = kRfHighFaults[high];
    }
    return gFunnelRFLowPressureFault > 0 || gFunnelRFHighPressureFault > 0 ? -1 : 0;
}

void processIonFunnelMSEResponse(uint32_t* atom) {
    if (!atom)
        return;
    // The first operation, when the reply really holds one.
    const uint32_t firstOp = kAtomHeaderWords + kMseWriteOpsWord;
    if (atom[CAtom::ulLen] < firstOp + kActionWords || atomPayload(atom)[kMseWriteCountWord] < 1) {
        debugTrace(1,
                   "processIonFunnelMSEResponse():  reply of %u words without an "
                   "operation; dropped.\r\n",
                   atom[CAtom::ulLen]);
        bFree(atom);
        return;
    }
    const auto op = readRecord<xActionType>(atom + firstOp);
    bFree(atom);
    if (gFunnelBurnSemEnable == 1)
        semGive(gIonFunnelMSEResponseSem);
    if (op.address != kFunnelControlRegister)
        debugTrace(1,
                   "processIonFunnelMSEResponse: address=0x%x value=0x%x direction=%0d tag=%0d\r\n",
                   op.address, op.value, static_cast<int>(op.direction),
                   static_cast<int>(op.value & kFunnelAttention));
    if (op.address == kFunnelControlRegister && op.direction == kBusRead) {
        if (op.value & kFunnelAttention) {
            setAttention(1);
            debugTrace(1, "processIonFunnelMSEResponse: ionFunnel Control Register ATN request "
                          "Set!\r\n");
        } else {
            setAttention(0);
            debugTrace(2, "processIonFunnelMSEResponse: ionFunnel Control Register ATN request "
                          "clear.\r\n");
        }
        return;
    }
    if (!gFunnelInitialized && !gFunnelClearFaults && !gFunnelCalibrate)
        return;
    if (op.address == kFunnelDcStatusRegister && FunnelStatusDC(op.value) == -1)
        debugTrace(1, "processIonFunnelMSEResponse: ionFunnel reporting DC Fault!\r\n");
    if (op.address == kFunnelRfStatusRegister && FunnelStatusRF(op.value) == -1)
        debugTrace(1, "processIonFunnelMSEResponse: ionFunnel reporting RF Fault!\r\n");
}
