// Vacuum system of the two mainboards: the current vacuum state from the
// polled control words, turbo speeds and gauges; the required control words
// of the pump-down and vent sequences; the vent valve; the ion gauges around a
// gas-flow fault; and the conversions of the gauge and turbo readbacks. Runs
// on the system engine's thread only; `now` is linuxTime in seconds.
#pragma once

#include <cstdint>

#include "instrumentState.h"

// Vacuum states.
inline constexpr int kVacuumBooting = 0;
inline constexpr int kVacuumSpinningDown = 1;
inline constexpr int kVacuumSpinningUp = 2;
inline constexpr int kVacuumRoughing = 3;
inline constexpr int kVacuumPumpingDown = 4;
inline constexpr int kVacuumPumpedDown = 5;
inline constexpr int kVacuumVented = 6;
inline constexpr int kVacuumRoughPumpStopping = 7;
extern const char* const vacuumStatusStrings[8];
const char* vacuumStateName(int state); // "Unknown" outside 0..7

// Vacuum control word (1154, 1666): bit 0 rough pump, bit 1 turbos, bit 2 in
// every commanded state, bits 3-4 the ion gauges.
inline constexpr uint32_t kVacRoughPump = 0x01;
inline constexpr uint32_t kVacTurbos = 0x02;
inline constexpr uint32_t kVacGauges = 0x18;
inline constexpr uint32_t kVacWordsVent = 4;       // everything off
inline constexpr uint32_t kVacWordsRough = 5;      // rough pump
inline constexpr uint32_t kVacWordsTurbos = 7;     // rough pump and turbos
inline constexpr uint32_t kVacWordsHighVac = 0x1F; // and the ion gauges
inline constexpr uint32_t kVacuumControl1Address = 1154;
inline constexpr uint32_t kVacuumControl2Address = 1666;

// Console fake-gauge mode: the two stored values replace the gauge readings.
extern int g_fakeHVAC;
extern float g_fakeValueHVAC1; // quadrupole gauge
extern float g_fakeValueHVAC2; // flight-tube gauge

void getCurrentVacuumState(instrumentStateType* state, double now);
void getRequiredVacControlRegs(instrumentStateType* state);
bool enablingHighVacGauge(const instrumentStateType* last, const instrumentStateType* now);
bool turningOffRoughPump(const instrumentStateType* last, const instrumentStateType* now);

uint32_t* makeVacuumControlAtom(const instrumentStateType* state);
uint32_t* makeVentValveControlAtom(int on);
uint32_t* makeHighVacEnableAtom(instrumentStateType* state);
uint32_t* makeHighVacDisableAtom(instrumentStateType* state);
uint32_t* makeFlowSetpointQueryAtom();
void captureFlowSetpoints(instrumentStateType* state, const uint32_t* atom);
uint32_t* makeFlowSetpointRefreshAtom(const instrumentStateType* state);
uint32_t* makeFlowSetpointResetAtom();
bool flowFaultActive(const instrumentStateType* state);

// Readback conversions (raw = the 32-bit value read).
float highVacuumFromRaw(uint32_t raw, float floorTorr); // 999 below the floor
float roughVacuumFromRaw(uint32_t raw);
float turboSpeedFromRaw(uint32_t raw); // percent
inline constexpr float kFlightTubeGaugeFloor = 2.3e-8f;
inline constexpr float kQuadGaugeFloor = 2e-8f;
// Filing of the readbacks into the record, with their debounce counters.
void fileFlightTubeGauge(instrumentStateType* state, uint32_t raw);
void fileQuadGauge(instrumentStateType* state, uint32_t raw);
void fileRoughGauge(instrumentStateType* state, uint32_t raw);
void fileTurboSpeed(instrumentStateType* state, int turbo, uint32_t raw); // turbo 1 or 2

void displayVacuumStatus();
