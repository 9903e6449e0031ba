// The presets of the emulated instrument bus. The healthy table gives every
// register a healthy instrument answers and how its value reads in the
// firmware's units; the device models after it answer what changes by itself.
#include "instrumentPresets.h"

#include <cstring>

#include "busDevices.h"
#include "dipRegisters.h"
#include "driveReadbacks.h"

namespace {

using K = RegisterKind;

// DAC words at zero volts: the channel's selector bits over level 0x2000.
constexpr uint32_t zeroDac(uint32_t selector) {
    return selector | bus::kHvDacZeroLevel;
}

constexpr BusRegisterValue kHealthy[] = {
    // Acquisition board.
    {bus::kAcqBoardLogic, 0x00008012, K::ReadOnly, "logic 0x8012; bit 15 = instrument flavour 40"},

    // Mainboard 1.
    {bus::kMb1Status1, 0, K::Plain, "no latched faults, no leak"},
    {bus::kMb1Status2, 0, K::Plain, "no latched faults, source door closed"},
    {bus::kMb1LogicRevision, 0x1B000013, K::ReadOnly, "logic 0x1B (newer than 18), zone rev 3"},
    {bus::kVacuumControl1, 0x1F, K::Plain, "rough pump, turbos and ion gauges on"},
    {bus::kNebulizerDutyCycle, 7549747, K::Plain, "45.0 %"},
    {bus::kSlicerHeaterCurrent, 1600, K::Plain, "inside 401.408 .. 4816.896"},
    {bus::kSlicerHeaterVoltage, 2722, K::Plain, "24 V, above 1701.94"},

    // Mainboard 2.
    {bus::kMb2Status1, 0, K::Plain, "no latched faults"},
    {bus::kMb2Status2, 0, K::Plain, "no latched faults"},
    {bus::kMb2LogicRevision, 0x1B000013, K::ReadOnly, "logic 0x1B, zone rev 3"},
    {bus::kVacuumControl2, 0x1F, K::Plain, "rough pump, turbos and ion gauges on"},
    {bus::kCollisionCellRf, 1720, K::Plain, "below the 3841 fault level"},
    {bus::kHexapole2Rf, 1850, K::Plain, "below the 3841 fault level"},
    {kLens2RfDrive, 2210, K::Plain, "lens-2 RF drive, steady"},
    {kOctopole1RfDrive, 2050, K::Plain, "octopole-1 RF drive, steady"},
    {kOctopole2RfDrive, 1980, K::Plain, "octopole-2 RF drive, steady"},

    // High-voltage controller board: supplies off at zero volts until enabled.
    {bus::kHvLogicId, 0x0000A012, K::ReadOnly, "logic 0xA012: DAC status is checked"},
    {bus::kHvDacStatus, 0, K::Plain, "no DAC transfer errors"},
    {bus::kHvEnable, 0x4B00, K::Plain, "supplies off"},
    {bus::kHvMuxPolarity, 0xFFD2, K::Plain, "multiplexer at positive ions"},
    {bus::kHvMiddleMirrorDac, zeroDac(0x8000), K::Plain, "middle mirror at 0 V"},
    {bus::kHvLinerDac, zeroDac(0x0000), K::Plain, "liner at 0 V"},
    {bus::kHvPusherDac, zeroDac(0x8000), K::Plain, "pusher at 0 V"},
    {bus::kHvPullerDac, zeroDac(0x4000), K::Plain, "puller at 0 V"},
    {bus::kHvAccelFocusDac, zeroDac(0xC000), K::Plain, "accelerator focus at 0 V"},
    {bus::kHvBackMirrorDac, zeroDac(0x4000), K::Plain, "back mirror at 0 V"},
    {bus::kHvMcpDac, zeroDac(0xC000), K::Plain, "MCP at 0 V"},
};

// Heater readbacks at 25 C while their zone is off: 5 counts per degree on
// the source zone, 7.998 on the drying-gas and quadrupole zones.
constexpr uint32_t kSourceAmbientCounts = 125;
constexpr uint32_t kZoneAmbientCounts = 200;

// Small calibration offsets and gains of the twelve lenses, as a freshly
// calibrated mainboard carries them: gains about 1, which the firmware's
// correction divides each lens value by.
std::array<LensCorrectionRecord, kLensRecords> lensRecords(int mainboard) {
    std::array<LensCorrectionRecord, kLensRecords> records{};
    for (int i = 0; i < kLensRecords; ++i) {
        records[i].gain = 1.0 + 0.002 * ((i + mainboard) % 5) - 0.004;
        records[i].offset = 0.01 * ((3 * i + mainboard) % 7) - 0.03;
    }
    return records;
}

constexpr const char* kLensTableDate = "2021-03-16";

LensCorrectionBlock lensBlock(int mainboard) {
    return makeLensCorrectionBlock(mainboard == 0 ? "MB1 LENS TABLE" : "MB2 LENS TABLE",
                                   kLensTableDate, lensRecords(mainboard));
}

// Control words of a vented instrument: everything off.
constexpr uint32_t kVentedControlWords = 0x04;

void attachHealthyDevices(BusRegisterMemory& memory, const InstrumentModelConfig& instrument) {
    // Gauges and turbo speeds (8.0e-7 torr flight tube, 1.5e-6 torr quadrupole,
    // 99 %) follow the control words.
    memory.attach(std::make_unique<VacuumSystem>(!instrument.vented));
    if (instrument.vented) {
        memory.poke(bus::kVacuumControl1, kVentedControlWords);
        memory.poke(bus::kVacuumControl2, kVentedControlWords);
    }
    memory.attach(std::make_unique<FrameRegister>(bus::kHvFrame));
    memory.attach(std::make_unique<HighVoltageMonitors>());
    memory.attach(std::make_unique<RfDriveReadbacks>(instrument.quadDipMegahertz));
    memory.attach(std::make_unique<DriveReadbacks>());
    memory.attach(std::make_unique<SlicerElectrometer>());
    memory.attach(std::make_unique<FollowingReadback>(
        bus::kSourceTemperature, bus::kSourceHeaterSetpoint, kSourceAmbientCounts));
    memory.attach(std::make_unique<FollowingReadback>(
        bus::kDryingGasTemperature, bus::kDryingGasHeaterSetpoint, kZoneAmbientCounts));
    memory.attach(std::make_unique<FollowingReadback>(
        bus::kQuadTemperature, bus::kQuadHeaterSetpoint, kZoneAmbientCounts));
    memory.attach(
        std::make_unique<FollowingReadback>(bus::kNebulizerDrive, bus::kNebulizerDriveSetpoint, 0));
    // The drying-gas flow and the nebulizer pressure are regulated to their
    // setpoints; their readbacks carry the setpoint's counts, as the firmware's
    // parameter readbacks convert them.
    memory.attach(
        std::make_unique<FollowingReadback>(bus::kDryingGasFlow, bus::kDryingGasFlowSetpoint, 0));
    memory.attach(std::make_unique<FollowingReadback>(bus::kNebulizerPressure,
                                                      bus::kNebulizerPressureSetpoint, 0));
    memory.attach(std::make_unique<OneWireIdentityMemory>(
        bus::kIdentityMemory, makeIdentityMemory(instrument.sourceType, instrument.sourceSerial),
        instrument.identityMemoryPresent));
    memory.attach(std::make_unique<LensCorrectionMemory>(bus::kLensCorrection1, lensBlock(0)));
    memory.attach(std::make_unique<LensCorrectionMemory>(bus::kLensCorrection2, lensBlock(1)));
}

} // namespace

std::span<const BusRegisterValue> healthyRegisterTable() {
    return kHealthy;
}

bool busPresetFromName(const char* name, BusPreset* preset) {
    if (name && std::strcmp(name, "zero") == 0) {
        *preset = BusPreset::zero;
        return true;
    }
    if (name && std::strcmp(name, "healthy") == 0) {
        *preset = BusPreset::healthy;
        return true;
    }
    if (name && std::strcmp(name, "tunable") == 0) {
        *preset = BusPreset::tunable;
        return true;
    }
    return false;
}

const char* busPresetName(BusPreset preset) {
    switch (preset) {
    case BusPreset::healthy:
        return "healthy";
    case BusPreset::tunable:
        return "tunable";
    default:
        return "zero";
    }
}

void applyBusPreset(BusRegisterMemory& memory, BusPreset preset,
                    const InstrumentModelConfig& instrument) {
    memory.clear();
    if (preset == BusPreset::zero)
        return;
    for (const BusRegisterValue& r : kHealthy) {
        if (r.kind == RegisterKind::ReadOnly)
            memory.attach(std::make_unique<ReadOnlyRegister>(r.address, r.value));
        else
            memory.poke(r.address, r.value);
    }
    attachHealthyDevices(memory, instrument);
}

LensCorrectionRecord tunableLensRecord(int mainboard, int record) {
    if (mainboard < 0 || mainboard > 1 || record < 0 || record >= kLensRecords)
        return {1.0, 0.0};
    return lensCorrectionRecordOf(lensBlock(mainboard), record);
}

bool tunableLensDac(uint32_t address, LensCorrectionRecord* record) {
    for (int mainboard = 0; mainboard < 2; ++mainboard) {
        const uint32_t first = mainboard == 0 ? bus::kMb1LensDacs : bus::kMb2LensDacs;
        if (address >= first && address < first + kLensRecords) {
            *record = tunableLensRecord(mainboard, static_cast<int>(address - first));
            return true;
        }
    }
    return false;
}
