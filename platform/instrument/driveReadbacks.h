// The emulated mainboards' DC drive readbacks and the slicer's electrometer.
//
// Each lens amplifier of a mainboard reports its drive as a 12-bit word,
// 2048 at no drive and 20.48 words per percent, the PMT supply its output as
// volts x 4095 / 3000. A healthy board's drive follows the voltage its DAC
// asks for: percentPerVolt x volts + offsetPercent, the DAC's volts being its
// word less its zero word, over its words per volt. The channels are wired as
// the firmware's drive readback names and parameter rows have them.
//
// The electrometer on the slicer reads the ion current that reaches it while
// it is switched on: the beam of a spray that runs (bit 11 of inlet control
// word 1), carried by the first octopole's RF, plus a small dark current and
// noise; it reads 0 while it is off.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "busRegisters.h"

enum class DriveScale {
    lens, // 2048 + 20.48 words per percent of drive
    pmt,  // volts x 4095 / 3000
};

struct DriveChannel {
    uint32_t readback;     // the drive readback register
    uint32_t dac;          // the DAC the amplifier follows
    double wordsPerVolt;   // DAC words per volt
    uint32_t zeroWord;     // the DAC word of 0 V
    double percentPerVolt; // drive (or read-back volts) per volt asked
    double offsetPercent;
    DriveScale scale;
};

// Every DC drive the emulated mainboards report, by readback register.
std::span<const DriveChannel> driveChannels();

// The readback word of a channel whose DAC holds `dacWord`.
uint32_t driveReadbackWord(const DriveChannel& channel, uint32_t dacWord);

class DriveReadbacks : public BusDevice {
  public:
    std::vector<uint32_t> addresses() const override;
    uint32_t read(uint32_t address, const BusWords& plain) override;
    void write(uint32_t, uint32_t, BusWords&) override {}
};

class SlicerElectrometer : public BusDevice {
  public:
    static constexpr double kBeamPicoamps = 150.0; // the whole beam of a running spray
    static constexpr double kRfKneeVolts = 150.0;  // the octopole carries 63 % of it here
    static constexpr double kDarkPicoamps = 0.4;
    static constexpr double kNoisePicoamps = 0.2; // at most, either way

    // The current (pA) without noise for the words in memory.
    static double current(const BusWords& plain);

    std::vector<uint32_t> addresses() const override;
    uint32_t read(uint32_t address, const BusWords& plain) override;
    void write(uint32_t address, uint32_t value, BusWords& plain) override;

  private:
    double noise(); // -kNoisePicoamps .. kNoisePicoamps
    uint32_t state_ = 0x9E3779B9u;
};
