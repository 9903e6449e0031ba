// The APG remote lines to the chromatograph: one register on the acquisition
// board's local bus behind the PCI bridge, driven by the main task at
// start-up and by the system engine for start, stop, arm and leak events.
// Every write takes g_busAccessSem, which serialises the local bus.
#pragma once

#include <cstdint>

inline constexpr uint32_t kApgLineAddress = 0xB00000;
inline constexpr uint32_t kApgEnableAddress = 0xB00004;
inline constexpr uint32_t kApgPowerOnWord = 0x80;
inline constexpr uint32_t kApgStartWord = 0x82;
inline constexpr uint32_t kApgShutDownWord = 0x84;
inline constexpr uint32_t kApgReadyArmWord = 0xA0;
inline constexpr uint32_t kApgStopWord = 0xC0;
inline constexpr uint32_t kApgEnableWord = 3;
inline constexpr int kApgEnableDelayTicks = 30;

// Power on, then after 30 ticks (with the bus held) the line enable.
void initAPG();
void APGPowerOn();
void APGStart();
void APGShutDown();
void APGReadyARM();
void APGStop();
