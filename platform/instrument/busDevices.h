// Small device models that sit on the instrument bus of the emulated
// instrument: fixed logic revisions, the high-voltage frame register, heater
// and nebulizer readbacks that follow their setpoints, the ion source's 1-Wire
// identity memory, the mainboards' lens-correction memories and the
// high-voltage board's monitors. Each is attached to a BusRegisterMemory and
// runs under its lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "busRegisters.h"

// A register that always answers one value and ignores writes (logic revisions).
class ReadOnlyRegister : public BusDevice {
  public:
    ReadOnlyRegister(uint32_t address, uint32_t value) : address_(address), value_(value) {}
    std::vector<uint32_t> addresses() const override { return {address_}; }
    uint32_t read(uint32_t, const BusWords&) override { return value_; }
    void write(uint32_t, uint32_t, BusWords&) override {}

  private:
    uint32_t address_;
    uint32_t value_;
};

// The high-voltage board's frame register: a read answers the write before
// the newest one, because the board latches a transfer number one frame late.
// The register is 16 bits wide.
class FrameRegister : public BusDevice {
  public:
    explicit FrameRegister(uint32_t address) : address_(address) {}
    std::vector<uint32_t> addresses() const override { return {address_}; }
    uint32_t read(uint32_t, const BusWords&) override { return older_; }
    void write(uint32_t, uint32_t value, BusWords&) override {
        older_ = newest_;
        newest_ = value & 0xFFFFu;
    }

  private:
    uint32_t address_;
    uint32_t newest_ = 0;
    uint32_t older_ = 0;
};

// A readback that answers its setpoint register's word, never below a floor:
// a heater zone reads the setpoint's counts once at temperature and the
// ambient counts while off; the nebulizer drive reads its setpoint.
class FollowingReadback : public BusDevice {
  public:
    FollowingReadback(uint32_t readback, uint32_t setpoint, uint32_t floor)
        : readback_(readback), setpoint_(setpoint), floor_(floor) {}
    std::vector<uint32_t> addresses() const override { return {readback_}; }
    uint32_t read(uint32_t, const BusWords& plain) override {
        return plain[setpoint_] > floor_ ? plain[setpoint_] : floor_;
    }
    void write(uint32_t, uint32_t, BusWords&) override {}

  private:
    uint32_t readback_;
    uint32_t setpoint_;
    uint32_t floor_;
};

// The vacuum system behind the mainboards' control words (bus::kVacuumControl1
// and 2: bit 0 rough pump, bit 1 turbos, bits 3-4 ion gauges), so that the
// readbacks follow what the pump-down and vent sequences write. Each reading
// of a turbo's speed shows it one step nearer to full speed while its turbo
// bit is set, or to standstill while it is clear (the status poll reads it
// once a second). The rough gauge reads 1 torr with the rough pump on and
// atmosphere with it off; the ion gauges read the high vacuum only while they
// are on and both turbos are at speed, else nothing (raw 0, below every floor).
// A turbo draws kSpinUpWatts while its bit is set below full speed,
// kRunningWatts at full speed, nothing while clear. Mainboard 1's hardware
// shutdown line (bit 31 of its second status word, over whatever else the
// word holds) is active while a turbo is below speed, as the board's vacuum
// interlock holds the high voltages off during a vent and a pump-down.
class VacuumSystem : public BusDevice {
  public:
    explicit VacuumSystem(bool pumpedDown);
    std::vector<uint32_t> addresses() const override;
    uint32_t read(uint32_t address, const BusWords& plain) override;
    void write(uint32_t address, uint32_t value, BusWords& plain) override;

    static constexpr double kFullSpeedPercent = 99.0;
    static constexpr double kStepPercent = 35.0;
    static constexpr uint32_t kRoughPumpedRaw = 1650; // 1.0 torr
    static constexpr uint32_t kAtmosphereRaw = 4095;  // 758 torr
    static constexpr uint32_t kFlightTubeRaw = 1599;  // 8.0e-7 torr
    static constexpr uint32_t kQuadRaw = 1710;        // 1.5e-6 torr
    static constexpr double kSpinUpWatts = 60.0;
    static constexpr double kRunningWatts = 15.0;
    static constexpr uint32_t kShutdownLineBit = 1u << 31;

  private:
    double spin(double& speed, bool on);
    bool turbosAtSpeed() const;
    double turbo1_;
    double turbo2_;
};

// The 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, reflected, initial 0).
uint8_t oneWireCrc8(const uint8_t* bytes, size_t count);

struct IdentityMemoryContents {
    std::array<uint8_t, 8> rom{};    // family code, 48-bit serial (low byte first), CRC-8
    std::array<uint8_t, 8> area1{};  // byte 1: ion-source type code
    std::array<uint8_t, 32> area2{}; // description text
};

inline constexpr uint8_t kIdentityFamilyCode = 0x09;
inline constexpr int kIdentitySourceTypeByte = 1;

// A memory for the given source type and serial number, with a valid ROM CRC.
IdentityMemoryContents makeIdentityMemory(uint8_t sourceType, uint64_t serial);

// The ion source's identity memory behind the mainboard's 1-Wire master. Bus
// writes: 256 a reset pulse, 255 a read slot, 0-254 a byte sent on the wire
// (0x33 read ROM, 0xCC skip ROM, 0xC3 or 0xF0 read data area 1 or 2, each
// followed by the start index). A bus read answers the last result: after a
// reset the presence bit, after a read slot the byte received, after a byte
// sent the byte itself.
class OneWireIdentityMemory : public BusDevice {
  public:
    OneWireIdentityMemory(uint32_t address, const IdentityMemoryContents& contents, bool present)
        : address_(address), contents_(contents), present_(present) {}
    std::vector<uint32_t> addresses() const override { return {address_}; }
    uint32_t read(uint32_t, const BusWords&) override { return result_; }
    void write(uint32_t, uint32_t value, BusWords&) override;

  private:
    enum class Phase { Idle, AwaitRomCommand, ReadingRom, AwaitFunction, AwaitIndex, ReadingArea };
    void sendByte(uint8_t byte);
    uint8_t readSlot();

    uint32_t address_;
    IdentityMemoryContents contents_;
    bool present_;
    Phase phase_ = Phase::Idle;
    int area_ = 0; // 1 or 2 while reading a data area
    size_t cursor_ = 0;
    uint32_t result_ = 0;
};

// One lens record: gain = (b0 - 128) / 20 + b1 / 5000, offset likewise from b2, b3.
struct LensCorrectionRecord {
    double gain = 0.0;
    double offset = 0.0;
};
inline constexpr int kLensRecords = 12;
inline constexpr int kLensBlockBytes = 128;
using LensCorrectionBlock = std::array<uint8_t, kLensBlockBytes>;

// A block with the identification and date texts, the records and a valid
// checksum (sum of bytes 0-125, high byte first at 126).
LensCorrectionBlock makeLensCorrectionBlock(const std::string& id, const std::string& date,
                                            const std::array<LensCorrectionRecord, kLensRecords>&);

// Record i of a block, as its bytes give it.
LensCorrectionRecord lensCorrectionRecordOf(const LensCorrectionBlock& block, int i);

// A mainboard's lens-correction memory: writing 0x200 | b selects byte b,
// reading answers the selected byte; any other write is ignored.
class LensCorrectionMemory : public BusDevice {
  public:
    LensCorrectionMemory(uint32_t address, const LensCorrectionBlock& block)
        : address_(address), block_(block) {}
    std::vector<uint32_t> addresses() const override { return {address_}; }
    uint32_t read(uint32_t, const BusWords&) override { return block_[selected_]; }
    void write(uint32_t, uint32_t value, BusWords&) override;

  private:
    uint32_t address_;
    LensCorrectionBlock block_;
    size_t selected_ = 0;
};

// The monitor registers as a 16-bit word: +-10 V, 3276.7 counts per volt,
// a negative voltage as 65,535 minus its counts.
uint32_t hvVoltsToRegister(double volts);

// The voltage that a thermistor divider shows at a temperature (the series
// resistor to the supply, the thermistor to ground).
double thermistorVolts(double celsius, double seriesOhms, double supplyVolts);

// The high-voltage board's monitors (1296-1327) and state register (1332),
// computed from the DAC and enable registers in plain memory: with the
// supplies enabled each channel's monitor shows 10 V x its DAC fraction and its
// drive 1 V + 6 V x |fraction|; disabled, monitors and drives read 0. The
// DAC monitors always follow their DACs; supply rails and temperatures are fixed.
class HighVoltageMonitors : public BusDevice {
  public:
    HighVoltageMonitors();
    std::vector<uint32_t> addresses() const override;
    uint32_t read(uint32_t address, const BusWords& plain) override;
    void write(uint32_t, uint32_t, BusWords&) override {}

  private:
    std::array<uint32_t, bus::kHvLastMonitor - bus::kHvFirstMonitor + 1> fixed_{};
};
