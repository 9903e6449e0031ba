// The APG remote lines to the chromatograph: one register on the acquisition
// board's local bus (behind the PCI bridge), written under g_busAccessSem like
// every other local-bus access. Called by the main task at start-up and by the
// system engine for start, stop, arm and leak events.
#pragma once

#include <cstdint>

inline constexpr uint32_t kApgLineRegister = 0xB00000;
inline constexpr uint32_t kApgEnableRegister = 0xB00004;
inline constexpr uint32_t kApgPowerOnLines = 0x80; // power on, no other line
inline constexpr uint32_t kApgStartLines = 0x82;
inline constexpr uint32_t kApgShutDownLines = 0x84;
inline constexpr uint32_t kApgReadyArmLines = 0xA0;
inline constexpr uint32_t kApgStopLines = 0xC0;
inline constexpr uint32_t kApgEnableLines = 3;
inline constexpr int kApgEnableTicks = 30; // between the two start-up writes

void initAPG();
void APGPowerOn();
void APGStart();
void APGShutDown();
void APGReadyARM();
void APGStop();
