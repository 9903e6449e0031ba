// Presets of the emulated instrument's bus register memory: the all-zero
// memory (every register reads 0 until written), a healthy, pumped-down
// instrument with its device models, and the tunable instrument: the healthy
// one whose lens DACs depart from their words by the small gains and offsets
// that both presets' calibration records hold (and the firmware corrects
// for), its spectra answering the settings (see tuneResponse.h). The healthy register
// values stand in one table (healthyRegisterTable), each with its address name
// and meaning.
#pragma once

#include <cstdint>
#include <span>

#include "busDevices.h"
#include "busRegisters.h"

enum class BusPreset { zero, healthy, tunable };

// "zero", "healthy" and "tunable"; false for any other name (and *preset untouched).
bool busPresetFromName(const char* name, BusPreset* preset);
const char* busPresetName(BusPreset preset);

// What the healthy instrument has fitted.
struct InstrumentModelConfig {
    bool vented = false; // control words 4 (everything off), turbos at standstill
    bool identityMemoryPresent = true;
    uint8_t sourceType = 0; // ion-source type code in the identity memory (0 ESI)
    uint64_t sourceSerial = 0x00005A17C3E1ull; // 48-bit ROM serial number
    double quadDipMegahertz = 0.9;             // the quadrupole's resonance (its RF drive's dip)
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

// The tunable instrument's lens DACs: the gain and offset by which lens DAC
// `record` of mainboard 0 or 1 departs from its word, as its lens-correction
// memory holds them (and the firmware corrects for).
LensCorrectionRecord tunableLensRecord(int mainboard, int record);
// The record of the tunable instrument's lens DAC at a bus address; false for
// an address that is no lens DAC. Such a DAC puts out (value + offset) x gain
// for the value (in its row's units) that its word stands for.
bool tunableLensDac(uint32_t address, LensCorrectionRecord* record);
