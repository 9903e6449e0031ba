// Run states: the commands of command atoms (type 801), the APG status the
// board reports (type 931), fault recovery with its gas-flow branch, the
// run-state LED word on bus 1165 and the console's run-state report. Commands
// and APG status run on the engine thread; the LED functions on any thread.
#include <cstring>

#include "apg.h"
#include "appi.h"
#include "atom.h"
#include "conversions.h"
#include "faults.h"
#include "ionSource.h"
#include "parmTable.h"
#include "runTable.h"
#include "slicer.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "trace.h"
#include "vacuum.h"

namespace {

constexpr uint32_t kRunStateLedAddress = 1165;
constexpr int kLedNoClient = 0x80;
constexpr int kLedCodeBits = 0xF0;
constexpr int kLedNotReadyCode = 5;
constexpr int kLedReadyKeep = 0x70;
constexpr int kDashes = 36;

const char* const kRunStateNames[7] = {
    "NOT DETECTED", "NOT READY", "READY    ",     "ARMED    ",
    "RUNNING  ",    "IGNORED  ", "TRANSITIONING",
};

// Gas-flow fault recovery: the ion gauges stay off until a recovery finds the
// fault gone; the flow setpoints are zeroed once per fault.
bool g_flowFaultRecovery = false;
bool g_flowSetpointResetSent = false;

void changeLed(int (*next)(int)) {
    instrumentStateType* s = &g_InstrumentState;
    {
        RunStateLock lock(s);
        s->runStateLED = next(s->runStateLED);
    }
    updateRunStateLED();
}

// The client light follows every connect and last close: written only when
// it changes, so that a burst of short connections costs the board no bus
// writes beyond the first.
void changeClientLight(int (*next)(int)) {
    instrumentStateType* s = &g_InstrumentState;
    {
        RunStateLock lock(s);
        if (next(s->runStateLED) == s->runStateLED)
            return;
    }
    changeLed(next);
}

} // namespace

const char* runStateName(int runState) {
    return runState >= 0 && runState < 7 ? kRunStateNames[runState] : "UNKNOWN";
}

void processCommandAtom(instrumentStateType* s, const uint32_t* atom, atomQStruct* systemQ) {
    const uint32_t command = payloadWord(atom, 0, kCommandTick);
    if (command != kCommandTick)
        debugTrace(1, "processCommandAtom():  Command Received: %d\r\n", static_cast<int>(command));
    const int state = s->internalRunState;
    switch (command) {
    case kCommandDeleteRunTable:
        deleteRunTable();
        break;
    case kCommandStart:
        if (state < kRunStateReady) {
            debugTrace(1,
                       "processCommandAtom():  System is NOT READY.  START command ignored.\r\n");
        } else if (state == kRunStateRunning) {
            debugTrace(
                1, "processCommandAtom():  System already RUNNING.  START command ignored.\r\n");
        } else {
            // RUNNING follows only from the board's APG START status.
            prepareRunTable();
            markRunTime();
            APGStart();
            taskDelay(1);
            APGPowerOn();
        }
        break;
    case kCommandArm:
        if (state < kRunStateReady) {
            debugTrace(1, "processCommandAtom():  System NOT READY.  APG arm request ignored.\r\n");
        } else if (state == kRunStateArmed) {
            debugTrace(1,
                       "processCommandAtom():  APG already armed.  APG arm request ignored.\r\n");
        } else if (state == kRunStateRunning) {
            debugTrace(1,
                       "processCommandAtom():  System is RUNNING.  APG arm request ignored.\r\n");
        } else {
            prepareRunTable();
            APGReadyARM();
            s->internalRunState = kRunStateArmed;
        }
        break;
    case kCommandStop:
        if (state < kRunStateReady) {
            debugTrace(1, "processCommandAtom():  System NOT READY.  STOP command ignored.\r\n");
            break;
        }
        markStopTime();
        if (state > kRunStateReady) {
            APGStop();
            taskDelay(1);
            APGPowerOn();
            debugTrace(1, "processCommandAtom(): Stop recieved\r\n");
            s->internalRunState = kRunStateReady;
        }
        break;
    case kCommandPumpDown:
        s->desiredVacuumState = kVacuumPumpedDown;
        break;
    case kCommandVent:
        s->desiredVacuumState = kVacuumVented;
        break;
    case kCommandRecover:
        processFaultRecovery(s, systemQ);
        break;
    case kCommandCloseAppiPort:
        closeSerialPort2();
        break;
    default:
        break;
    }
}

void processApgStatusAtom(instrumentStateType* s, const uint32_t* atom) {
    const uint32_t code = payloadWord(atom, 0);
    debugTrace(1, "processApgStatusAtom(): APG Status Update from DSP: [%d]\r\n",
               static_cast<int>(code));
    const int state = s->internalRunState;
    switch (code) {
    case kApgStart:
        if (state < kRunStateReady) {
            debugTrace(1, "processApgStatusAtom():  System NOT READY.  APG START command "
                          "ignored.\r\n");
        } else if (state == kRunStateRunning) {
            debugTrace(1, "processApgStatusAtom():  System is ALREADY RUNNING.  Command "
                          "ignored.\r\n");
        } else {
            prepareRunTable();
            resetRunTime();
            markRunTime();
            s->internalRunState = kRunStateRunning;
        }
        break;
    case kApgStop:
        if (state < kRunStateReady)
            debugTrace(1, "processApgStatusAtom():  System NOT READY.  APG STOP command "
                          "ignored.\r\n");
        else
            s->internalRunState = kRunStateReady;
        break;
    case kApgShutdown:
        if (state == kRunStateRunning) {
            markStopTime();
            s->internalRunState = kRunStateReady;
        }
        break;
    default:
        break;
    }
}

void processFaultRecovery(instrumentStateType* s, atomQStruct* systemQ) {
    if (flowFaultActive(s)) {
        debugTrace(1, "processCommandAtom():  Flow fault detected...initiating flow fault recovery "
                      "sequence\r\n");
        s->flowZoneRefreshRequired = 1;
        g_flowFaultRecovery = true;
        // Captured once per fault: a later query would capture the zeroed
        // setpoints, and READY would then restore zeros.
        if (!g_flowSetpointResetSent)
            sendSystemAtom(systemQ, makeFlowSetpointQueryAtom());
        sendSystemAtom(systemQ, makeHighVacDisableAtom(s));
        runStateLEDNotReady();
        if (!g_flowSetpointResetSent) {
            sendSystemAtom(systemQ, makeFlowSetpointResetAtom());
            g_flowSetpointResetSent = true;
        }
    }
    if (g_flowFaultRecovery && !flowFaultActive(s)) {
        debugTrace(1, "procesCommandAtom():  Resetting ion gauges!!!\r\n");
        g_flowFaultRecovery = false;
        g_flowSetpointResetSent = false;
        sendSystemAtom(systemQ, makeHighVacEnableAtom(s));
        runStateLEDReady();
    }
    sendSystemAtom(systemQ, makeFaultRecoveryAtom());
    clearRecoverableFaults(s);
}

// ---- Run-state LED ---------------------------------------------------------------

void updateRunStateLED() {
    instrumentStateType* s = &g_InstrumentState;
    if (!s->systemQ)
        return;
    uint32_t led;
    {
        RunStateLock lock(s);
        led = static_cast<uint32_t>(s->runStateLED);
    }
    sendSystemAtom(s->systemQ, makeSystemBusAtom({busWriteOp(kRunStateLedAddress, led, kNoTag)}));
}

void runStateLEDInstrumentConnected() {
    changeClientLight([](int led) { return led & ~kLedNoClient; });
}

void runStateLEDInstrumentDisconnected() {
    changeClientLight([](int led) { return led | kLedNoClient; });
}

void runStateLEDNotReady() {
    changeLed([](int led) { return (led & kLedCodeBits) | kLedNotReadyCode; });
}

void runStateLEDReady() {
    changeLed([](int led) { return led & kLedReadyKeep; });
}

// ---- Console report --------------------------------------------------------------

void runStateReport() {
    int runState, source;
    unsigned faults[kFaultWords];
    {
        RunStateLock lock(&g_InstrumentState);
        runState = g_InstrumentState.publishedRunState;
        source = g_InstrumentState.publishedSourceType;
        std::memcpy(faults, g_InstrumentState.publishedFaultRegs, sizeof faults);
    }
    debugTrace(1, "----------Run State Report:----------\r\n");
    debugTrace(1, "Instrument Run State: %s\r\n", runStateName(runState));
    debugTrace(1, "Source Type: %s\r\n", sourceTypeName(source));
    displayVacuumStatus();
    displayHeaterStatus();
    debugTrace(1, "Active  Instrument Faults: \r\n");
    if (!reportFaultBits(faults))
        debugTrace(1, " NONE\r\n");
    char dashes[kDashes + 1];
    std::memset(dashes, '-', kDashes);
    dashes[kDashes] = '\0';
    debugTrace(1, "%s\r\n", dashes);
}
