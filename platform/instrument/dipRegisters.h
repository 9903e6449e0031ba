// The RF drive readbacks of the emulated mainboards, as the service program's
// dip monitors and quadrupole dip sweep read them: the lens-2, octopole-1,
// collision-cell and octopole-2 drives (1249, 1250, 1761, 1762) answer their
// steady word with a little noise, and the quadrupole's drive (1254) answers
// a reading that has its minimum when the mainboard's frequency synthesiser
// runs at the quadrupole's resonance. The synthesiser's frequency is what the
// four command words written to its command address (1029) spell: low byte
// first, each byte in a word tagged 0x30, 0x21, 0x32 and 0x23.
#pragma once

#include <cstdint>
#include <vector>

#include "busRegisters.h"

inline constexpr uint32_t kLens2RfDrive = 1249;
inline constexpr uint32_t kOctopole1RfDrive = 1250;
inline constexpr uint32_t kQuadRfDrive = 1254;
inline constexpr uint32_t kOctopole2RfDrive = 1762;
inline constexpr uint32_t kDdsCommandRegister = 1029;
inline constexpr double kDdsClockMegahertz = 20.0;
inline constexpr double kDefaultQuadDipMegahertz = 0.9;

// The quadrupole drive reading at a synthesiser frequency, for a resonance at
// dipMegahertz, without noise: 4000 counts far off, 1000 at the resonance,
// half way at 0.001 MHz from it.
double quadDriveReading(double megahertz, double dipMegahertz);

class RfDriveReadbacks : public BusDevice {
  public:
    explicit RfDriveReadbacks(double dipMegahertz) : dip_(dipMegahertz) {}
    std::vector<uint32_t> addresses() const override;
    uint32_t read(uint32_t address, const BusWords& plain) override;
    void write(uint32_t address, uint32_t value, BusWords& plain) override;

    // The frequency the synthesiser was last set to (0 before the first word set).
    double frequency() const { return frequency_; }

  private:
    uint32_t noise(); // 0 to 3 counts

    double dip_;
    double frequency_ = 0.0;
    uint32_t pending_ = 0;
    uint32_t state_ = 0x2545F491u;
};
