// The APG line register writes (see apg.h). Without a bridge the writes reach
// no board and report nothing, as APG writes never do.
#include "apg.h"

#include <cstdint>

#include "localBus.h"
#include "osMap.h"
#include "plxLink.h"

namespace {

using namespace localBus;
constexpr uint32_t kApgEnableWord = 3;
constexpr int kApgEnableDelayTicks = 30;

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
    writeLine(kApgLines, value);
    giveBus();
}

} // namespace

void initAPG() {
    takeBus();
    writeLine(kApgLines, kApgPowerOn);
    taskDelay(kApgEnableDelayTicks);
    writeLine(kApgEnable, kApgEnableWord);
    giveBus();
}

void APGPowerOn() {
    drive(kApgPowerOn);
}

void APGStart() {
    drive(kApgStartLine);
}

void APGShutDown() {
    drive(kApgShutdownLine);
}

void APGReadyARM() {
    drive(kApgReadyArm);
}

void APGStop() {
    drive(kApgStopLine);
}
