// The mainboards' RF drive readbacks and the quadrupole's resonance (see dipRegisters.h).
#include "dipRegisters.h"

#include <cmath>

namespace {

constexpr double kFarReading = 4000.0;
constexpr double kDipDepth = 3000.0;
constexpr double kHalfWidthMegahertz = 0.001;

} // namespace

double quadDriveReading(double megahertz, double dipMegahertz) {
    const double x = (megahertz - dipMegahertz) / kHalfWidthMegahertz;
    return kFarReading - kDipDepth / (1.0 + x * x);
}

std::vector<uint32_t> RfDriveReadbacks::addresses() const {
    return {kLens2RfDrive,         kOctopole1RfDrive, kQuadRfDrive,
            bus::kCollisionCellRf, kOctopole2RfDrive, kDdsCommandRegister};
}

uint32_t RfDriveReadbacks::noise() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ & 3u;
}

uint32_t RfDriveReadbacks::read(uint32_t address, const BusWords& plain) {
    if (address == kDdsCommandRegister)
        return plain[address];
    if (address == kQuadRfDrive)
        return static_cast<uint32_t>(std::lround(quadDriveReading(frequency_, dip_))) + noise();
    // The noise only adds: a word written at a fault level stays at it.
    return plain[address] + noise();
}

void RfDriveReadbacks::write(uint32_t address, uint32_t value, BusWords& plain) {
    plain[address] = value;
    if (address != kDdsCommandRegister)
        return;
    const uint32_t byte = value & 0xFFu;
    switch (value & 0xFF00u) {
    case 0x3000u:
        pending_ = byte;
        break;
    case 0x2100u:
        pending_ = (pending_ & 0x000000FFu) | byte << 8;
        break;
    case 0x3200u:
        pending_ = (pending_ & 0x0000FFFFu) | byte << 16;
        break;
    case 0x2300u:
        pending_ = (pending_ & 0x00FFFFFFu) | byte << 24;
        frequency_ = static_cast<double>(pending_) * kDdsClockMegahertz / 4294967296.0;
        break;
    default:
        break; // the synthesiser's set-up words
    }
}
