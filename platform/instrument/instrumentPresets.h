// Presets of the emulated instrument's bus register memory: the all-zero
// memory (every register reads 0 until written) and a healthy, pumped-down
// instrument with its device models. The healthy register values stand in one
// table (healthyRegisterTable), each with its address name and meaning.
#pragma once

#include <cstdint>
#include <span>

#include "busRegisters.h"

enum class BusPreset { zero, healthy };

// "zero" and "healthy"; false for any other name (and *preset untouched).
bool busPresetFromName(const char* name, BusPreset* preset);
const char* busPresetName(BusPreset preset);

// What the healthy instrument has fitted.
struct InstrumentModelConfig {
    bool vented = false; // control words 4 (everything off), turbos at standstill
    bool identityMemoryPresent = true;
    uint8_t sourceType = 0; // ion-source type code in the identity memory (0 ESI)
    uint64_t sourceSerial = 0x00005A17C3E1ull; // 48-bit ROM serial number
};

enum class RegisterKind {
    Plain,    // reads the last value written, starting from this one
    ReadOnly, // always reads this value (logic revisions)
};

struct BusRegisterValue {
    uint32_t address;
    uint32_t value;
    RegisterKind kind;
    const char* meaning;
};

// The plain and fixed registers of the healthy instrument.
std::span<const BusRegisterValue> healthyRegisterTable();

// Clears the memory and sets it up as the preset describes.
void applyBusPreset(BusRegisterMemory& memory, BusPreset preset,
                    const InstrumentModelConfig& instrument = {});
