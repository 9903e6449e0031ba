// Device models of the emulated instrument bus (see busDevices.h). They run
// under the register memory's lock and keep only their own small state.
#include "busDevices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- Vacuum system ------------------------------------------------------------

namespace {

constexpr uint32_t kRoughPumpBit = 0x01;
constexpr uint32_t kTurboBit = 0x02;
constexpr uint32_t kGaugeBits = 0x18;
constexpr double kAtSpeedPercent = 90.0;
constexpr double kTurboCountsPerPercent = 4095.0 / 100.0;
constexpr double kPowerCountsPerWatt = 27.3;

} // namespace

VacuumSystem::VacuumSystem(bool pumpedDown)
    : turbo1_(pumpedDown ? kFullSpeedPercent : 0.0), turbo2_(pumpedDown ? kFullSpeedPercent : 0.0) {
}

std::vector<uint32_t> VacuumSystem::addresses() const {
    return {bus::kFlightTubeGauge, bus::kRoughGauge, bus::kQuadGauge, bus::kTurbo1Speed,
            bus::kTurbo2Speed,      bus::kTurbo1Power, bus::kTurbo2Power, bus::kMb1Status2};
}

void VacuumSystem::write(uint32_t address, uint32_t value, BusWords& plain) {
    // The status word keeps its other bits as the plain register does.
    if (address == bus::kMb1Status2 && !(value == 0xFFFFFFFFu && bus::keepsValueOnAllOnes(address)))
        plain[address] = value;
}

double VacuumSystem::spin(double& speed, bool on) {
    speed = on ? std::min(kFullSpeedPercent, speed + kStepPercent)
               : std::max(0.0, speed - kStepPercent);
    return speed;
}

bool VacuumSystem::turbosAtSpeed() const {
    return turbo1_ > kAtSpeedPercent && turbo2_ > kAtSpeedPercent;
}

uint32_t VacuumSystem::read(uint32_t address, const BusWords& plain) {
    const uint32_t control1 = plain[bus::kVacuumControl1];
    const uint32_t control2 = plain[bus::kVacuumControl2];
    const bool gaugesOn = (control1 & kGaugeBits) == kGaugeBits && turbosAtSpeed();
    const auto power = [](double speed, bool on) {
        const double watts = !on ? 0.0 : speed < kFullSpeedPercent ? kSpinUpWatts : kRunningWatts;
        return static_cast<uint32_t>(watts * kPowerCountsPerWatt);
    };
    switch (address) {
    case bus::kMb1Status2:
        return turbosAtSpeed() ? plain[address] : plain[address] | kShutdownLineBit;
    case bus::kTurbo1Power:
        return power(turbo1_, control1 & kTurboBit);
    case bus::kTurbo2Power:
        return power(turbo2_, control2 & kTurboBit);
    case bus::kTurbo1Speed:
        return static_cast<uint32_t>(spin(turbo1_, control1 & kTurboBit) * kTurboCountsPerPercent);
    case bus::kTurbo2Speed:
        return static_cast<uint32_t>(spin(turbo2_, control2 & kTurboBit) * kTurboCountsPerPercent);
    case bus::kRoughGauge:
        return (control1 & kRoughPumpBit) ? kRoughPumpedRaw : kAtmosphereRaw;
    case bus::kFlightTubeGauge:
        return gaugesOn ? kFlightTubeRaw : 0;
    default:
        return gaugesOn ? kQuadRaw : 0;
    }
}

// ---- 1-Wire identity memory ---------------------------------------------------

namespace {

constexpr uint32_t kOneWireReset = 256;
constexpr uint32_t kOneWireReadSlot = 255;
constexpr uint8_t kReadRom = 0x33;
constexpr uint8_t kSkipRom = 0xCC;
constexpr uint8_t kReadArea1 = 0xC3;
constexpr uint8_t kReadArea2 = 0xF0;
constexpr uint8_t kIdleLine = 0xFF; // the wire floats high when nobody sends

} // namespace

uint8_t oneWireCrc8(const uint8_t* bytes, size_t count) {
    uint8_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

IdentityMemoryContents makeIdentityMemory(uint8_t sourceType, uint64_t serial) {
    IdentityMemoryContents m;
    m.rom[0] = kIdentityFamilyCode;
    for (int i = 0; i < 6; ++i)
        m.rom[1 + i] = static_cast<uint8_t>(serial >> (8 * i));
    m.rom[7] = oneWireCrc8(m.rom.data(), 7);
    m.area1[0] = 1; // layout version of the data areas
    m.area1[kIdentitySourceTypeByte] = sourceType;
    m.area1[2] = static_cast<uint8_t>(serial);
    m.area1[3] = static_cast<uint8_t>(serial >> 8);
    const std::string text = "ION SOURCE TYPE " + std::to_string(sourceType);
    std::memcpy(m.area2.data(), text.data(), std::min(text.size(), m.area2.size()));
    return m;
}

void OneWireIdentityMemory::write(uint32_t, uint32_t value, BusWords&) {
    if (value == kOneWireReset) {
        phase_ = present_ ? Phase::AwaitRomCommand : Phase::Idle;
        result_ = present_ ? 1 : 0;
    } else if (value == kOneWireReadSlot) {
        result_ = readSlot();
    } else if (value < kOneWireReadSlot) {
        sendByte(static_cast<uint8_t>(value));
        result_ = value;
    }
}

void OneWireIdentityMemory::sendByte(uint8_t byte) {
    if (!present_)
        return;
    switch (phase_) {
    case Phase::Idle:
        break;
    case Phase::AwaitRomCommand:
        phase_ = byte == kReadRom   ? Phase::ReadingRom
                 : byte == kSkipRom ? Phase::AwaitFunction
                                    : Phase::Idle;
        cursor_ = 0;
        break;
    case Phase::AwaitIndex:
        cursor_ = byte;
        phase_ = Phase::ReadingArea;
        break;
    case Phase::ReadingRom:
    case Phase::AwaitFunction:
    case Phase::ReadingArea:
        // Data-area commands follow the ROM read or another area without a reset.
        if (byte == kReadArea1 || byte == kReadArea2) {
            area_ = byte == kReadArea1 ? 1 : 2;
            phase_ = Phase::AwaitIndex;
        } else {
            phase_ = Phase::Idle;
        }
        break;
    }
}

uint8_t OneWireIdentityMemory::readSlot() {
    if (!present_)
        return kIdleLine;
    if (phase_ == Phase::ReadingRom) {
        const uint8_t byte = contents_.rom[cursor_++];
        if (cursor_ == contents_.rom.size())
            phase_ = Phase::AwaitFunction;
        return byte;
    }
    if (phase_ == Phase::ReadingArea) {
        const uint8_t* data = area_ == 1 ? contents_.area1.data() : contents_.area2.data();
        const size_t size = area_ == 1 ? contents_.area1.size() : contents_.area2.size();
        return cursor_ < size ? data[cursor_++] : kIdleLine;
    }
    return kIdleLine;
}

// ---- Lens-correction memory ---------------------------------------------------

namespace {

constexpr uint32_t kLensSelect = 0x200;
constexpr int kLensIdBytes = 16;
constexpr int kLensDateOffset = 16;
constexpr int kLensRecordOffset = 32;
constexpr int kLensChecksumOffset = 126;

// Two bytes for one value: (b0 - 128) / 20 + b1 / 5000, b1 from 0 to 249.
void encodeLensValue(double value, uint8_t* out) {
    const double coarse = std::floor(value * 20.0);
    const double fine = std::round((value - coarse / 20.0) * 5000.0);
    out[0] = static_cast<uint8_t>(std::clamp(128.0 + coarse, 0.0, 254.0));
    out[1] = static_cast<uint8_t>(std::clamp(fine, 0.0, 249.0));
}

} // namespace

LensCorrectionBlock
makeLensCorrectionBlock(const std::string& id, const std::string& date,
                        const std::array<LensCorrectionRecord, kLensRecords>& records) {
    LensCorrectionBlock block{};
    std::memcpy(block.data(), id.data(), std::min<size_t>(id.size(), kLensIdBytes));
    std::memcpy(block.data() + kLensDateOffset, date.data(),
                std::min<size_t>(date.size(), kLensIdBytes));
    for (int i = 0; i < kLensRecords; ++i) {
        uint8_t* record = block.data() + kLensRecordOffset + 4 * i;
        encodeLensValue(records[i].gain, record);
        encodeLensValue(records[i].offset, record + 2);
    }
    unsigned sum = 0;
    for (int i = 0; i < kLensChecksumOffset; ++i)
        sum += block[i];
    block[kLensChecksumOffset] = static_cast<uint8_t>(sum >> 8);
    block[kLensChecksumOffset + 1] = static_cast<uint8_t>(sum);
    return block;
}

LensCorrectionRecord lensCorrectionRecordOf(const LensCorrectionBlock& block, int i) {
    const uint8_t* r = block.data() + kLensRecordOffset + 4 * i;
    auto value = [](const uint8_t* b) { return (b[0] - 128) / 20.0 + b[1] / 5000.0; };
    return {value(r), value(r + 2)};
}

void LensCorrectionMemory::write(uint32_t, uint32_t value, BusWords&) {
    if ((value & ~0xFFu) == kLensSelect && (value & 0xFFu) < block_.size())
        selected_ = value & 0xFFu;
}

// ---- High-voltage monitors ----------------------------------------------------

namespace {

constexpr double kHvCountsPerVolt = 3276.7;
constexpr double kHvFullScaleVolts = 10.0;
constexpr double kHvDriveIdleVolts = 1.0;
constexpr double kHvDriveSpanVolts = 6.0;

// Steinhart-Hart coefficients of the board's thermistors.
constexpr double kThermA = 0.001284286;
constexpr double kThermB = 0.000236291;
constexpr double kThermC = 9.3e-8;
constexpr double kKelvinOffset = 273.16;

enum class Show { Fixed, Monitor, Drive, Dac };
struct MonitorRow {
    Show show;
    uint32_t dac; // the DAC whose fraction the row follows; 0 for a fixed row
    // A monitor's volts at a full-scale DAC: the supply's full-scale output
    // (the firmware writes gain / 2 counts a volt into the 0x2000 counts of
    // a half range: 8000 V at gain 2.048, 4000 V at 4.096) through the
    // monitor's divider (the firmware shows liner volts x 1000, the mirrors
    // x 300 and x 320, the accelerator focus x 320, the detector x 112.5), so
    // that a healthy board's monitor reads the voltage it was set to.
    double monitorFullScale = 0;
};

// Rows 1296 to 1327 in order; the VW channel has no DAC of its own.
constexpr MonitorRow kMonitorRows[] = {
    {Show::Monitor, bus::kHvLinerDac, 8000.0 / 1000.0},
    {Show::Monitor, bus::kHvBackMirrorDac, 4000.0 / 300.0},
    {Show::Monitor, bus::kHvMiddleMirrorDac, 4000.0 / 320.0},
    {Show::Monitor, bus::kHvAccelFocusDac, 8000.0 / 320.0},
    {Show::Fixed, 0},
    {Show::Fixed, 0}, // VW, -12 V rail
    {Show::Fixed, 0},
    {Show::Monitor, bus::kHvMcpDac, 4000.0 / 112.5},
    {Show::Drive, bus::kHvLinerDac},
    {Show::Drive, bus::kHvBackMirrorDac},
    {Show::Drive, bus::kHvMiddleMirrorDac},
    {Show::Drive, bus::kHvAccelFocusDac},
    {Show::Fixed, 0},
    {Show::Drive, bus::kHvPullerDac},
    {Show::Drive, bus::kHvPusherDac},
    {Show::Drive, bus::kHvMcpDac},
    {Show::Dac, bus::kHvLinerDac},
    {Show::Dac, bus::kHvBackMirrorDac},
    {Show::Dac, bus::kHvMiddleMirrorDac},
    {Show::Dac, bus::kHvAccelFocusDac},
    {Show::Fixed, 0},
    {Show::Dac, bus::kHvPusherDac},
    {Show::Dac, bus::kHvPullerDac},
    {Show::Dac, bus::kHvMcpDac},
    {Show::Fixed, 0},
    {Show::Fixed, 0}, // board and heater temperatures
    {Show::Fixed, 0},
    {Show::Fixed, 0}, // flight-tube sensors (none)
    {Show::Fixed, 0},
    {Show::Fixed, 0}, // flight tube, ambient (none)
    {Show::Fixed, 0},
    {Show::Fixed, 0}, // +24 V and -15 V rails
};
static_assert(std::size(kMonitorRows) == bus::kHvLastMonitor - bus::kHvFirstMonitor + 1);

constexpr uint32_t row(uint32_t address) {
    return address - bus::kHvFirstMonitor;
}

double dacFraction(uint32_t word) {
    const double level = static_cast<double>(word & bus::kHvDacLevelMask);
    return (level - bus::kHvDacZeroLevel) / bus::kHvDacZeroLevel;
}

bool suppliesEnabled(const BusWords& plain) {
    const uint32_t enable = plain[bus::kHvEnable];
    return enable == bus::kHvEnabledPositive || enable == bus::kHvEnabledNegative;
}

} // namespace

uint32_t hvVoltsToRegister(double volts) {
    const long counts =
        std::lround(std::clamp(volts, -kHvFullScaleVolts, kHvFullScaleVolts) * kHvCountsPerVolt);
    return counts >= 0 ? static_cast<uint32_t>(counts) : static_cast<uint32_t>(0xFFFF + counts);
}

double thermistorVolts(double celsius, double seriesOhms, double supplyVolts) {
    // Solve 1/T = a + b L + c L^3 for L = ln R; the left side grows with L.
    const double target = 1.0 / (celsius + kKelvinOffset);
    double lo = 0.0, hi = 20.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double inverseT = kThermA + kThermB * mid + kThermC * mid * mid * mid;
        (inverseT < target ? lo : hi) = mid;
    }
    const double ohms = std::exp(0.5 * (lo + hi));
    return supplyVolts * ohms / (seriesOhms + ohms);
}

HighVoltageMonitors::HighVoltageMonitors() {
    // Rails at their nominal voltage, the pulser at 32.4 C, the board at 35 C,
    // the heater board at 40 C and the flight tube at 30 C.
    fixed_[row(bus::kHvMinus12Rail)] = hvVoltsToRegister(-1.0);
    fixed_[row(bus::kHvPulserTemperature)] = hvVoltsToRegister(3.0);
    fixed_[row(bus::kHvBoardTemperature)] = hvVoltsToRegister(thermistorVolts(35.0, 5000.0, 5.0));
    fixed_[row(bus::kHvHeaterBoardTemperature)] =
        hvVoltsToRegister(thermistorVolts(40.0, 3000.0, -15.0));
    fixed_[row(bus::kHvFlightTubeTemperature)] =
        hvVoltsToRegister(thermistorVolts(30.0, 5000.0, -12.0));
    fixed_[row(bus::kHvPlus24Rail)] = hvVoltsToRegister(1.0);
    fixed_[row(bus::kHvMinus15Rail)] = hvVoltsToRegister(-1.0);
}

std::vector<uint32_t> HighVoltageMonitors::addresses() const {
    std::vector<uint32_t> list;
    for (uint32_t a = bus::kHvFirstMonitor; a <= bus::kHvLastMonitor; ++a)
        list.push_back(a);
    list.push_back(bus::kHvState);
    return list;
}

uint32_t HighVoltageMonitors::read(uint32_t address, const BusWords& plain) {
    const bool enabled = suppliesEnabled(plain);
    if (address == bus::kHvState)
        return !enabled ? 0u : plain[bus::kHvEnable] == bus::kHvEnabledPositive ? 1u : 2u;
    const MonitorRow& r = kMonitorRows[row(address)];
    const double f = r.dac ? dacFraction(plain[r.dac]) : 0.0;
    switch (r.show) {
    case Show::Monitor:
        return hvVoltsToRegister(enabled ? r.monitorFullScale * f : 0.0);
    case Show::Drive:
        return hvVoltsToRegister(enabled ? kHvDriveIdleVolts + kHvDriveSpanVolts * std::fabs(f)
                                         : 0.0);
    case Show::Dac:
        return hvVoltsToRegister(kHvFullScaleVolts * f);
    case Show::Fixed:
        break;
    }
    return fixed_[row(address)];
}
