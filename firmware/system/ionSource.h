// The ion source and the mainboards' heater zones: source-type codes and
// names, the heater zone parameters and limits of each source, the heater and
// nebulizer setpoints within limits and interlocks, and the heater readbacks.
// The setters run on the parameter engine's and the console's threads and only
// store the request under runStateSem; every bus write is made by the engine.
#pragma once

#include <cstdint>

#include "instrumentState.h"

struct atomQStruct;

// Source-type codes.
inline constexpr int kSourceESI = 0;
inline constexpr int kSourceAPCI = 1;
inline constexpr int kSourceAPPI = 2;
inline constexpr int kSourceKelpo = 3;
inline constexpr int kSourceXESI = 10;
inline constexpr int kSourceGCAPCI = 13;
inline constexpr int kSourceDualVrqESI = 14;

// The engine's names (codes 0-14); "UNKNOWN SOURCE" for any other code.
const char* sourceTypeName(int code);

// Bus addresses of mainboard 1's heater zones.
inline constexpr uint32_t kSourceHeaterAddress = 1089;
inline constexpr uint32_t kDryingGasHeaterAddress = 1090;
inline constexpr uint32_t kQuadHeaterAddress = 1091;
inline constexpr uint32_t kNebulizerDriveAddress = 1093;
inline constexpr uint32_t kSourceTemperatureAddress = 1169;
inline constexpr uint32_t kDryingGasTemperatureAddress = 1170;
inline constexpr uint32_t kQuadTemperatureAddress = 1171;
inline constexpr uint32_t kNebulizerDriveReadbackAddress = 1173;
inline constexpr uint32_t kNebulizerPressureAddress = 1175;
inline constexpr uint32_t kNebulizerDutyCycleAddress = 1191;
inline constexpr uint32_t kInletStreamSelectCds = 0x80; // stream selection to the CDS

void processSourceChange(atomQStruct* systemQ, instrumentStateType* state);
void processHeaterControl(atomQStruct* systemQ, instrumentStateType* state);
uint32_t* makeHeaterControlAtom(const instrumentStateType* state);
uint32_t* makeSSVAtom(uint32_t mask);

// Zone initialisation atoms (19 writes) and the limits of each source set.
uint32_t* makeESIHeaterInitAtom(instrumentStateType* state);
uint32_t* makeAPCIHeaterInitAtom(instrumentStateType* state);
uint32_t* makeAPPIHeaterInitAtom(instrumentStateType* state);
uint32_t* makeKelpoHeaterInitAtom(instrumentStateType* state);
uint32_t* makeXESIHeaterInitAtom(instrumentStateType* state);
void setESIHeaterLimits(instrumentStateType* state);
void setAPCIHeaterLimits(instrumentStateType* state);
void setGCAPCIHeaterLimits(instrumentStateType* state);
void setAPPIHeaterLimits(instrumentStateType* state);
void setKelpoHeaterLimits(instrumentStateType* state);
void setXESIHeaterLimits(instrumentStateType* state);

// Minimum sheath-gas drive of the X-ESI sources at a source-heater temperature.
float xesiSheathGasFlowMin(float temperature);

// Requests of the parameter engine and the console; readbacks.
void setQuadHeater(float temperature);
float getQuadHeater();
void setDGasHeater(float temperature);
float getDGasHeater();
void setAPCIHeater(float temperature);
float getAPCIHeater();
void setSecondSprayPres(float drive);
float getSecondSprayPres();
int sourceType(); // published ion-source type code, -1 for an unknown source (12)

void resetHeaterZones();
void displayHeaterStatus();

// Status poll filing: one heater or nebulizer readback, then the interlocks
// once all readbacks of a reply are filed.
void fileHeaterReadback(instrumentStateType* state, uint32_t address, uint32_t raw);
void runHeaterInterlocks(instrumentStateType* state);
