// The APG line register writes (see apg.h). Without a bridge the writes reach
// no board and report nothing, as APG writes never do.
#include "apg.h"

#include "osMap.h"
#include "plxLink.h"

namespace {

// One 32-bit word of local space 0; the caller holds g_busAccessSem.
void writeLine(uint32_t address, uint32_t value) {
    PlxBusIopWrite_Local(&PLX_DEVICE, 0, address, 0, &value, sizeof value, PciBridgeAccess::bits32);
}

void takeBus() {
    if (g_busAccessSem >= 0)
        semTake(g_busAccessSem, WAIT_FOREVER);
}

void giveBus() {
    if (g_busAccessSem >= 0)
        semGive(g_busAccessSem);
}

void drive(uint32_t value) {
    takeBus();
    writeLine(kApgLineAddress, value);
    giveBus();
}

} // namespace

void initAPG() {
    takeBus();
    writeLine(kApgLineAddress, kApgPowerOnWord);
    taskDelay(kApgEnableDelayTicks);
    writeLine(kApgEnableAddress, kApgEnableWord);
    giveBus();
}

void APGPowerOn() {
    drive(kApgPowerOnWord);
}

void APGStart() {
    drive(kApgStartWord);
}

void APGShutDown() {
    drive(kApgShutDownWord);
}

void APGReadyARM() {
    drive(kApgReadyArmWord);
}

void APGStop() {
    drive(kApgStopWord);
}
