// The main file's small operations: single bus writes and reads on the DSP
// queue, the instrument commands handed to the main loop as a client would
// send them, and the console's views of the server's state. Any task may
// call them; they only queue atoms, trace, or copy under the parameter lock.
#include <cstdio>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "parmAtomTrace.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "records.h"
#include "systemEngine.h"
#include "trace.h"
#include "velmond.h"

namespace {

// The server's own tag: the operation is traced when its reply arrives.
constexpr uint32_t kTraceReplyTag = static_cast<uint32_t>(-2);

constexpr uint32_t kZanborPowerAddress = 1358;
constexpr uint32_t kZanborLevelAddress = 1328;
constexpr uint32_t kZanborLevelValue = 3840;
constexpr uint32_t kZanborEnableAddress = 1334;
constexpr int kZanborSettleTicks = 60;
constexpr uint32_t kDACAddress = 212;

void pushOneOperation(uint32_t direction, uint32_t address, uint32_t value,
                      uint32_t tag = kTraceReplyTag) {
    const xActionType op{direction, address, value, tag};
    if (g_dspQ)
        g_dspQ->Push(g_dspQ, makeMSEWriteAtom(1, &op));
}

void sendCommand(uint32_t command) {
    if (!g_networkQ)
        return;
    dispatchAtom(g_networkQ, makeCommandAtom(command));
    semGive(GlobalEventSem);
}

// One of the server's parameter atoms beside the setpoints and readbacks. The
// trace also reads the kept isolation and lens-2 tables, which the main task
// replaces under the parameter lock: it is held for the whole listing.
void showServerAtom(uint32_t* const& atom, const char* missing) {
    lockParms();
    if (atom)
        traceParameterAtom(0, atom, g_parmAtomSetpoint, g_parmAtomReadback);
    else
        debugTrace(1, "%s\r\n", missing);
    unlockParms();
}

const char* const kHelpLines[] = {
    "Useful keelboard commands for RID-UVU: ",
    "  printKBTrace:  prints the keelboard trace.",
    "  showParms:  print current Setpoint parameter atom.",
    "  showReadbacks:  print current Readback parameter atom.",
    "  showRunTable:   print current runtable.",
    "  showNetworkConnections:  show active connections.",
    "  runStateReport:  Get system status information.",
    "  simulateTOF:   turns off fault subsystem.",
    "    Note that hardware interlocks are not affected",
    "    by this command.  To disable hardware interlocks",
    "    use the maskxxxFault commands below.",
    "  maskAllActiveFaults(): masks all ACTIVE faults",
    "    in the instrument.",
    "  maskAllFaults(systemId):  masks all faults for",
    "    specified system.  System ID numbers:",
    "    0: Keelboard",
    "    1: Acquisition Card",
    "    2: Sicb to Lon Converter",
    "    3: Power distribution board",
    "    4: Motherboard",
    "    5: Ion optics board",
    "    6: Analyzer board",
    "    7: Zanbor",
    "    8: Turbo Controller",
    "    9: Ion gauge",
    "    10: Convectron gauge",
    "  maskFault(systemId,faultMask):  Mask specific faults for a given",
    "    subsystem.  Use faultCodes(id) to get bit descriptions.",
    "  faultCodes(systemId):  prints fault bit",
    "    descriptions for specified system.",
    "  recoverFault():  Start fault recovery sequence.",
    "  MSEPoke(0xAddr,0xValue):  Poke MSE/E register",
    "  MSEPeek(0xAddr): Peek MSE register",
    "  serverStop():  Send STOP  command atom to server.",
    "  serverStart(): Send START command atom to server.",
    "  serverVent():  Send VENT  command atom to server.",
    "  serverPumpdown():  Send PUMPDOWN command atom to server.",
    "  serverArm():   Send ARM command atom to server",
    "  serverRecover():  Send RECOVER command atom to server",
};

} // namespace

void MSEPoke(uint32_t address, uint32_t value) {
    pushOneOperation(kBusWrite, address, value);
}

void MSEPeek(uint32_t address) {
    pushOneOperation(kBusRead, address, 0);
}

void MSEPeek(uint32_t address, int32_t tag) {
    pushOneOperation(kBusRead, address, 0, static_cast<uint32_t>(tag));
}

void serverStart() {
    sendCommand(kCommandStart);
}
void serverArm() {
    sendCommand(kCommandArm);
}
void serverStop() {
    sendCommand(kCommandStop);
}
void serverPumpdown() {
    sendCommand(kCommandPumpDown);
}
void serverVent() {
    sendCommand(kCommandVent);
}
void serverRecover() {
    sendCommand(kCommandRecover);
}

void zanborOn() {
    MSEPoke(kZanborPowerAddress, 1);
    taskDelay(kZanborSettleTicks);
    MSEPoke(kZanborLevelAddress, kZanborLevelValue);
    MSEPoke(kZanborEnableAddress, 1);
    debugTrace(1, "zanborOn():  Zanbor is now on and enabled.\r\n");
}

void zanborOff() {
    MSEPoke(kZanborPowerAddress, 0);
    debugTrace(1, "zanborOff():  Zanbor is now off.\r\n");
}

void setDAC(uint32_t value) {
    MSEPoke(kDACAddress, value);
}

void showParms() {
    showServerAtom(g_parmAtomSetpoint, "parmAtom is NULL!");
}

void showReadbacks() {
    showServerAtom(g_parmAtomReadback, "readParmAtom is NULL!");
}

void leakCal() {
    debugTrace(1, "Leak sensor unimplemented.\r\n");
}

void tofVersion() {
    debugTrace(1, "Velmond()  version %s active.\r\n", kFirmwareVersion);
}

void helpTof() {
    for (const char* line : kHelpLines)
        std::printf("%s\n\r", line);
    std::fflush(stdout);
}
