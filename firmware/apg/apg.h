// The APG remote lines to the chromatograph: one register on the acquisition
// board's local bus behind the PCI bridge (localBus.h), driven by the main
// task at start-up and by the system engine for start, stop, arm and leak
// events. Every write takes g_busAccessSem, which serialises the local bus.
#pragma once

// Power on, then after 30 ticks (with the bus held) the line enable.
void initAPG();
void APGPowerOn();
void APGStart();
void APGShutDown();
void APGReadyARM();
void APGStop();
