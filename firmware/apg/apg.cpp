// The APG line register writes (see apg.h). Without a bridge the writes reach
// no board and report nothing, as APG writes never do.
#include "apg.h"

#include <cstdint>

#include "localBus.h"
#include "osMap.h"
#include "plxLink.h"

namespace {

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
    writeLine(localBus::kApgLines, value);
    giveBus();
}

} // namespace

void initAPG() {
    takeBus();
    writeLine(localBus::kApgLines, localBus::kApgPowerOn);
    taskDelay(kApgEnableDelayTicks);
    writeLine(localBus::kApgEnable, kApgEnableWord);
    giveBus();
}

void APGPowerOn() {
    drive(localBus::kApgPowerOn);
}

void APGStart() {
    drive(localBus::kApgStartLine);
}

void APGShutDown() {
    drive(localBus::kApgShutdownLine);
}

void APGReadyARM() {
    drive(localBus::kApgReadyArm);
}

void APGStop() {
    drive(localBus::kApgStopLine);
}
