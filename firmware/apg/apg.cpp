// The APG line register, one 32-bit local-bus word per write.
#include "apg.h"

#include "pending.h"
#include "trace.h"

namespace {

// The caller holds g_busAccessSem.
void writeLocked(uint32_t address, uint32_t value) {
    debugTrace(2, "APG():  0x%x = 0x%x\r\n", address, value);
    PlxBusIopWrite_Local(&PLX_DEVICE, 0, address, 0, &value, sizeof value, PciBridgeAccess::bits32);
}

void writeLines(uint32_t value) {
    semTake(g_busAccessSem, WAIT_FOREVER);
    writeLocked(kApgLineRegister, value);
    semGive(g_busAccessSem);
}

} // namespace

void initAPG() {
    semTake(g_busAccessSem, WAIT_FOREVER);
    writeLocked(kApgLineRegister, kApgPowerOnLines);
    taskDelay(kApgEnableTicks);
    writeLocked(kApgEnableRegister, kApgEnableLines);
    semGive(g_busAccessSem);
}

void APGPowerOn() {
    writeLines(kApgPowerOnLines);
}

void APGStart() {
    writeLines(kApgStartLines);
}

void APGShutDown() {
    writeLines(kApgShutDownLines);
}

void APGReadyARM() {
    writeLines(kApgReadyArmLines);
}

void APGStop() {
    writeLines(kApgStopLines);
}
