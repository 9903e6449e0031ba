// The mainboards' drive readbacks and the slicer electrometer (see driveReadbacks.h).
#include "driveReadbacks.h"

#include <algorithm>
#include <cmath>

namespace {

using S = DriveScale;

// 14-bit lens DACs with 0 V at mid-scale; their words per volt are the
// amplifiers' ranges (+-400 V for the fragmentor, +-100 V, +-50 V).
constexpr uint32_t kMidScale = 8192;
constexpr uint32_t kDacLastWord = 16383;
constexpr double kFragmentor = 20.48;
constexpr double kWide = 81.92;
constexpr double kNarrow = 163.84;

constexpr DriveChannel kChannels[] = {
    {1201, 1040, kFragmentor, kMidScale, 0.0527, -0.14, S::lens},      // MB1L1 (FRAG)
    {1202, 1041, kWide, kMidScale, 0.1014, -0.63, S::lens},            // MB1L2 (SKM 1)
    {1203, 1042, kNarrow, kMidScale, 0.1035, -0.51, S::lens},          // MB1L3 (OCTO DC)
    {1205, 1044, kWide, kMidScale, 0.1022, -0.61, S::lens},            // MB1L5 (LENS 1)
    {1206, 1045, kWide, kMidScale, 0.1034, -0.07, S::lens},            // MB1L6 (LENS 2)
    {1207, 1046, kWide, kMidScale, 0.1027, 0.28, S::lens},             // MB1L7 (MS SHRD)
    {1219, 1050, kWide, kMidScale, 0.2403, -0.30, S::lens},            // MB1L11 (PULL OFFST)
    {1714, 1553, kWide, kMidScale, 0.1026, -0.23, S::lens},            // MB2L2 (CC ENT)
    {1715, 1554, kNarrow, kMidScale, 0.1019, -1.18, S::lens},          // MB2L3 (HEX DC1)
    {1716, 1049, kNarrow, kMidScale, 0.1022, -1.11, S::lens},          // MB2L4 (OCT2 DC)
    {1717, 1561, kWide, kMidScale, 0.1024, 0.20, S::lens},             // MB2L5 (CC EXIT)
    {1718, 1557, kWide, kMidScale, 0.1033, -0.66, S::lens},            // MB2L6 (ion focus)
    {1729, 1560, kWide, kMidScale, 0.2801, 0.36, S::lens},             // MB2L9 (bottom slit)
    {1730, 1547, 327.66, 0, 0.2742, 0.02, S::lens},                    // MB2L10 (QUAD H), unipolar
    {1731, 1048, kNarrow, kMidScale, 0.2723, -0.45, S::lens},          // MB2L11 (QUAD V)
    {1732, 1563, kWide, kMidScale, 0.2760, -0.71, S::lens},            // MB2L12 (SLIT-L, top slit)
    {bus::kPmtReadback, bus::kPmtDac, 5.461, 0, 0.908, -1.48, S::pmt}, // MB1 PMT
};

constexpr double kLensZeroWord = 2048.0;
constexpr double kLensWordsPerPercent = 20.48;
constexpr uint32_t kLensLastWord = 4095;
constexpr double kPmtWordsPerVolt = 4095.0 / 3000.0;

// Inlet control word 1, bit 11: the spray voltage is on.
constexpr uint32_t kSprayOn = 1u << 11;
constexpr uint32_t kElectrometerOn = 1u;

} // namespace

std::span<const DriveChannel> driveChannels() {
    return kChannels;
}

uint32_t driveReadbackWord(const DriveChannel& c, uint32_t dacWord) {
    // A word beyond the DAC's 14 bits (a negative one among them: the
    // firmware's correction may push a value past its end) drives it to that end.
    const double word = std::clamp(static_cast<double>(static_cast<int32_t>(dacWord)), 0.0,
                                   static_cast<double>(kDacLastWord));
    const double volts = (word - static_cast<double>(c.zeroWord)) / c.wordsPerVolt;
    if (c.scale == DriveScale::pmt) {
        // The supply is off at word 0; it reads back its own output.
        const double out = word == 0 ? 0.0 : c.percentPerVolt * volts + c.offsetPercent;
        return static_cast<uint32_t>(std::lround(std::max(out, 0.0) * kPmtWordsPerVolt));
    }
    const double drive =
        kLensZeroWord + (c.percentPerVolt * volts + c.offsetPercent) * kLensWordsPerPercent;
    return static_cast<uint32_t>(std::lround(std::clamp(drive, 0.0, double(kLensLastWord))));
}

std::vector<uint32_t> DriveReadbacks::addresses() const {
    std::vector<uint32_t> all;
    for (const DriveChannel& c : kChannels)
        all.push_back(c.readback);
    return all;
}

uint32_t DriveReadbacks::read(uint32_t address, const BusWords& plain) {
    for (const DriveChannel& c : kChannels)
        if (c.readback == address)
            return driveReadbackWord(c, plain[c.dac]);
    return 0;
}

double SlicerElectrometer::current(const BusWords& plain) {
    if (!(plain[bus::kSlicerElectrometerControl] & kElectrometerOn))
        return 0.0;
    const bool spray = (plain[bus::kInletControl1] & kSprayOn) != 0;
    const double rfVolts = plain[bus::kOctopole1RfDac] / bus::kOctopole1RfWordsPerVolt;
    const double carried = 1.0 - std::exp(-rfVolts / kRfKneeVolts);
    return kDarkPicoamps + (spray ? kBeamPicoamps * carried : 0.0);
}

std::vector<uint32_t> SlicerElectrometer::addresses() const {
    return {bus::kSlicerElectrometerControl, bus::kSlicerElectrometerCurrent};
}

double SlicerElectrometer::noise() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return kNoisePicoamps * (static_cast<double>(state_ % 2001u) / 1000.0 - 1.0);
}

uint32_t SlicerElectrometer::read(uint32_t address, const BusWords& plain) {
    if (address == bus::kSlicerElectrometerControl)
        return plain[address];
    const double picoamps = current(plain);
    if (picoamps <= 0.0)
        return 0;
    return static_cast<uint32_t>(
        std::lround(std::max(picoamps + noise(), 0.0) / bus::kElectrometerPicoampsPerCount));
}

void SlicerElectrometer::write(uint32_t address, uint32_t value, BusWords& plain) {
    if (address == bus::kSlicerElectrometerControl)
        plain[address] = value;
}
