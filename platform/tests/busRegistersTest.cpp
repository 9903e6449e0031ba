// The instrument bus of the emulated instrument: the register memory's write
// rule, the presets, and the device models read the way the firmware reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "busDevices.h"
#include "driveReadbacks.h"
#include "instrumentPresets.h"

namespace {

uint32_t readBus(BusRegisterMemory& m, uint32_t address) {
    xActionType op{kBusRead, address, 0xDEADBEEF, 0};
    m.execute(op);
    return op.value;
}

void writeBus(BusRegisterMemory& m, uint32_t address, uint32_t value) {
    xActionType op{kBusWrite, address, value, 0};
    m.execute(op);
}

// The firmware's conversion of a high-voltage monitor word to volts.
double vConvert1(uint32_t raw) {
    double v = raw;
    if (raw > 0x7FFF)
        v -= 0xFFFF;
    return v / 3276.7;
}

double thermistorCelsius(uint32_t raw, double ohms, double supply) {
    const double v = vConvert1(raw);
    const double r = ohms * v / (supply - v);
    const double l = std::log(r);
    return 1.0 / (0.001284286 + 0.000236291 * l + 9.3e-8 * l * l * l) - 273.16;
}

struct WriteRuleCase {
    uint32_t address;
    uint32_t value;
    bool stored;
};

class WriteRule : public testing::TestWithParam<WriteRuleCase> {};

TEST_P(WriteRule, StoresOnlyWhatTheBoardKeeps) {
    BusRegisterMemory m;
    const WriteRuleCase c = GetParam();
    m.poke(c.address, 0x55);
    writeBus(m, c.address, c.value);
    const bool inRange = busAddressStored(c.address);
    EXPECT_EQ(readBus(m, c.address), !inRange ? 0xDEADBEEF : c.stored ? c.value : 0x55u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WriteRule,
    testing::Values(WriteRuleCase{0, 7, false}, WriteRuleCase{1, 7, true},
                    WriteRuleCase{0x530, 0x1234, true}, WriteRuleCase{4094, 7, true},
                    WriteRuleCase{4095, 7, false}, WriteRuleCase{1024, 0xFFFFFFFF, false},
                    WriteRuleCase{1025, 0xFFFFFFFF, false}, WriteRuleCase{1536, 0xFFFFFFFF, false},
                    WriteRuleCase{1537, 0xFFFFFFFF, false}, WriteRuleCase{1024, 0xFFFFFFFE, true},
                    WriteRuleCase{1026, 0xFFFFFFFF, true}));

TEST(BusRegisterMemory, ZeroPresetAnswersZeroUntilWritten) {
    BusRegisterMemory m;
    applyBusPreset(m, BusPreset::zero);
    for (uint32_t a : {8u, 1024u, 1157u, 1334u, 1240u})
        EXPECT_EQ(readBus(m, a), 0u) << a;
    writeBus(m, 1157, 256);
    writeBus(m, 1334, 9);
    EXPECT_EQ(readBus(m, 1157), 256u); // plain memory, no device models
    EXPECT_EQ(readBus(m, 1334), 9u);
}

TEST(BusRegisterMemory, PresetNamesRoundTrip) {
    BusPreset p = BusPreset::zero;
    EXPECT_TRUE(busPresetFromName("healthy", &p));
    EXPECT_EQ(p, BusPreset::healthy);
    EXPECT_STREQ(busPresetName(p), "healthy");
    EXPECT_TRUE(busPresetFromName("zero", &p));
    EXPECT_EQ(p, BusPreset::zero);
    EXPECT_FALSE(busPresetFromName("Healthy", &p));
    EXPECT_FALSE(busPresetFromName(nullptr, &p));
}

class HealthyInstrument : public testing::Test {
  protected:
    void SetUp() override { applyBusPreset(bus, BusPreset::healthy); }
    BusRegisterMemory bus;
};

TEST_F(HealthyInstrument, ReadsAsPumpedDownWithoutFaults) {
    for (uint32_t status : {1024u, 1025u, 1536u, 1537u})
        EXPECT_EQ(readBus(bus, status), 0u);
    // Rough pump, turbos and gauges on, on both mainboards.
    EXPECT_EQ(readBus(bus, 1154) & 0x1B, 0x1Bu);
    EXPECT_EQ(readBus(bus, 1666) & 0x1B, 0x1Bu);
    for (uint32_t turbo : {1240u, 1241u})
        EXPECT_GT(readBus(bus, turbo) * 100.0 / 4095.0, 90.0);
    for (uint32_t gauge : {1236u, 1238u}) {
        const double torr = std::pow(10.0, readBus(bus, gauge) * 10.0 / 4096.0 - 10.0);
        EXPECT_LT(torr, 3e-6);
        EXPECT_GT(torr, 2.3e-8);
    }
    EXPECT_LT(readBus(bus, 1761), 3841u);
    EXPECT_LT(readBus(bus, 1764), 3841u);
    const uint32_t current = readBus(bus, 1209);
    EXPECT_GT(current, 401.408);
    EXPECT_LT(current, 4816.896);
    EXPECT_GE(readBus(bus, 1210), 1701.94);
}

TEST_F(HealthyInstrument, RevisionsAreFixedAndIdentifyTheBoards) {
    const uint32_t acq = readBus(bus, 8);
    EXPECT_GT(static_cast<int32_t>(acq), 0);
    EXPECT_TRUE(acq & 0x8000); // instrument flavour 40
    EXPECT_GT(readBus(bus, 1026) >> 24, 18u);
    EXPECT_EQ(readBus(bus, 1026) & 7, 3u);
    writeBus(bus, 1026, 0);
    writeBus(bus, 1329, 0);
    EXPECT_GT(readBus(bus, 1026) >> 24, 18u);
    EXPECT_EQ(readBus(bus, 1329), 0xA012u);
    // Presence detect: the scratch register reads back 0x123.
    writeBus(bus, 1144, 0x123);
    EXPECT_EQ(readBus(bus, 1144), 0x123u);
}

TEST_F(HealthyInstrument, FrameRegisterAnswersTheWriteBeforeTheNewest) {
    writeBus(bus, 1334, 5);
    writeBus(bus, 1334, 6);
    EXPECT_EQ(readBus(bus, 1334), 5u);
    writeBus(bus, 1334, 7);
    EXPECT_EQ(readBus(bus, 1334), 6u);
    writeBus(bus, 1334, 70'000);
    writeBus(bus, 1334, 70'001);
    EXPECT_EQ(readBus(bus, 1334), 70'000u % 65'536u) << "16 bits wide";
    // The control register reads back, so the logic identifier is detected.
    writeBus(bus, 1328, 0xFF00);
    EXPECT_EQ(readBus(bus, 1328), 0xFF00u);
}

TEST_F(HealthyInstrument, HeaterReadbacksFollowTheirSetpoints) {
    EXPECT_NEAR(readBus(bus, 1170) * 512.0 / 4095.0, 25.0, 0.1); // off: ambient
    EXPECT_NEAR(readBus(bus, 1169) * 819.0 / 4095.0, 25.0, 0.1);
    writeBus(bus, 1090, static_cast<uint32_t>(300 * 7.998046875));
    writeBus(bus, 1091, static_cast<uint32_t>(100 * 7.998046875));
    EXPECT_NEAR(readBus(bus, 1170) * 512.0 / 4095.0, 300.0, 0.2);
    EXPECT_NEAR(readBus(bus, 1171) * 512.0 / 4095.0, 100.0, 0.2);
    EXPECT_NE(readBus(bus, 1170), 4095u); // never a sensor-open reading
    writeBus(bus, 1093, 1234);
    EXPECT_EQ(readBus(bus, 1173), 1234u);
}

TEST_F(HealthyInstrument, GasReadbacksAreRegulatedToTheirSetpoints) {
    // The firmware reads the flow and the pressure back at the scale it writes
    // them with (the drying-gas table's DAC counts, psi x 32.768): a healthy
    // instrument's readback is its setpoint, whatever the setpoint is.
    const uint32_t flowCounts = 1000;
    const uint32_t pressureCounts = static_cast<uint32_t>(30 * 32.768);
    for (const auto& [setpoint, readback, counts] :
         {std::tuple{1094u, 1174u, flowCounts}, std::tuple{1095u, 1175u, pressureCounts}}) {
        writeBus(bus, setpoint, counts);
        EXPECT_EQ(readBus(bus, readback), counts) << readback;
        writeBus(bus, setpoint, counts / 2);
        EXPECT_EQ(readBus(bus, readback), counts / 2) << readback;
    }
    EXPECT_NEAR(readBus(bus, 1175) / 32.768, 15.0, 0.05);
}

TEST_F(HealthyInstrument, HighVoltageMonitorsFollowTheDacsWhileEnabled) {
    writeBus(bus, 1343, 0x2000 + 4096);                    // liner at half scale
    EXPECT_NEAR(vConvert1(readBus(bus, 1312)), 5.0, 0.01); // DAC monitor always
    EXPECT_EQ(readBus(bus, 1296), 0u);                     // supplies off
    EXPECT_EQ(readBus(bus, 1304), 0u);
    writeBus(bus, 1331, 0x4BFF);
    // The liner's monitor shows its output, 4000 V of 8000, through its x1000 divider.
    EXPECT_NEAR(vConvert1(readBus(bus, 1296)) * 1000, 4000.0, 5);
    for (uint32_t drive = 1304; drive <= 1311; ++drive)
        EXPECT_LT(std::fabs(vConvert1(readBus(bus, drive))), 9.5) << drive;
    EXPECT_EQ(readBus(bus, 1332), 1u);
    EXPECT_NEAR(thermistorCelsius(readBus(bus, 1320), 5000, 5), 35.0, 0.5);
    EXPECT_NEAR(thermistorCelsius(readBus(bus, 1321), 3000, -15), 40.0, 0.5);
    EXPECT_NEAR(thermistorCelsius(readBus(bus, 1324), 5000, -12), 30.0, 0.5);
    EXPECT_NEAR(vConvert1(readBus(bus, 1326)) * 24, 24.0, 0.1);
    EXPECT_NEAR(vConvert1(readBus(bus, 1327)) * 15, -15.0, 0.1);
}

TEST_F(HealthyInstrument, EachHighVoltageMonitorShowsTheRowTheFirmwareSendsToItsDac) {
    // Static-mode words as the firmware builds them: level 8192 + volts x gain / 2
    // with the selector of the address. The mirror's block words (gain 4.096)
    // go to 1340 and the accelerator focus's (gain 2.048) to 1341.
    struct Case {
        const char* row;
        uint32_t dac, selector;
        double volts, gain;
        uint32_t monitor, dacMonitor;
        double divider;
    };
    const Case cases[] = {
        {"middle mirror", 1340, 0x8000, 1400, 4.096, 1298, 1314, 320},
        {"accelerator focus", 1341, 0xC000, 1950, 2.048, 1299, 1315, 320},
        {"back mirror", 1342, 0x4000, 1650, 4.096, 1297, 1313, 300},
    };
    writeBus(bus, 1331, 0x4BFF);
    for (const Case& c : cases) {
        const auto level = static_cast<uint32_t>(8192 + c.volts * c.gain / 2);
        writeBus(bus, c.dac, c.selector | level);
    }
    for (const Case& c : cases) {
        EXPECT_NEAR(vConvert1(readBus(bus, c.monitor)) * c.divider, c.volts, 2) << c.row;
        EXPECT_NEAR(vConvert1(readBus(bus, c.dacMonitor)), 10.0 * c.volts * c.gain / 2 / 8192, 0.01)
            << c.row;
    }
}

// The identity scan as the system engine runs it, one operation per atom.
struct ScanResult {
    bool present = false;
    std::vector<uint8_t> bytes; // ROM, area 1, area 2
};

ScanResult scanIdentity(BusRegisterMemory& bus) {
    ScanResult r;
    writeBus(bus, 1157, 256);
    r.present = readBus(bus, 1157) & 1;
    if (!r.present)
        return r;
    auto readBytes = [&](uint32_t command, bool index, int n) {
        writeBus(bus, 1157, command);
        if (index)
            writeBus(bus, 1157, 0);
        for (int i = 0; i < n; ++i) {
            writeBus(bus, 1157, 255);
            r.bytes.push_back(static_cast<uint8_t>(readBus(bus, 1157)));
        }
    };
    readBytes(0x33, false, 8);
    readBytes(0xC3, true, 8);
    readBytes(0xF0, true, 32);
    return r;
}

TEST_F(HealthyInstrument, IdentityMemoryAnswersTheOneWireScan) {
    const ScanResult r = scanIdentity(bus);
    ASSERT_TRUE(r.present);
    ASSERT_EQ(r.bytes.size(), 48u);
    EXPECT_EQ(r.bytes[0], kIdentityFamilyCode);
    EXPECT_EQ(oneWireCrc8(r.bytes.data(), 8), 0); // ROM with its CRC checks to zero
    EXPECT_EQ(r.bytes[9], 0);                     // source type: ESI
    // A second scan reads the same.
    EXPECT_EQ(scanIdentity(bus).bytes, r.bytes);
}

// What the firmware's status poll reads after each step of a pump-down from a
// vented instrument and of a vent: the readbacks follow the control words.
TEST(VacuumSystem, ReadbacksFollowThePumpDownAndVentWrites) {
    BusRegisterMemory bus;
    InstrumentModelConfig vented;
    vented.vented = true;
    applyBusPreset(bus, BusPreset::healthy, vented);
    auto turbos = [&] { return std::pair(readBus(bus, 1240), readBus(bus, 1241)); };
    auto controls = [&](uint32_t words) {
        writeBus(bus, 1154, words);
        writeBus(bus, 1666, words);
    };
    constexpr uint32_t kShutdownLine = 1u << 31;
    auto shutdown = [&] { return (readBus(bus, 1025) & kShutdownLine) != 0; };
    auto power = [&] { return std::pair(readBus(bus, 1242), readBus(bus, 1243)); };
    EXPECT_EQ(readBus(bus, 1154), 4u);
    EXPECT_EQ(readBus(bus, 1237), 4095u); // atmosphere
    EXPECT_EQ(turbos(), std::pair(0u, 0u));
    EXPECT_TRUE(shutdown());
    EXPECT_EQ(power(), std::pair(0u, 0u));
    // The status word's other bits stay what was written; all ones clears
    // latched faults and keeps the word.
    writeBus(bus, 1025, 1u << 17);
    EXPECT_EQ(readBus(bus, 1025), (1u << 17) | kShutdownLine);
    writeBus(bus, 1025, 0xFFFFFFFF);
    EXPECT_EQ(readBus(bus, 1025), (1u << 17) | kShutdownLine);
    writeBus(bus, 1025, 0);
    controls(5);
    EXPECT_EQ(readBus(bus, 1237), 1650u); // 1 torr
    EXPECT_EQ(turbos(), std::pair(0u, 0u));
    controls(7);
    EXPECT_EQ(power(), std::pair(1638u, 1638u)); // 60 W each while spinning up
    EXPECT_TRUE(shutdown());
    std::vector<uint32_t> spinUp;
    for (int i = 0; i < 4; ++i)
        spinUp.push_back(turbos().first);
    EXPECT_EQ(spinUp, (std::vector<uint32_t>{1433, 2866, 4054, 4054})); // 35, 70, 99, 99 %
    EXPECT_EQ(readBus(bus, 1236), 0u) << "gauges still off";
    EXPECT_FALSE(shutdown());                  // both turbos at speed
    EXPECT_EQ(power(), std::pair(409u, 409u)); // 15 W each at full speed
    controls(0x1F);
    EXPECT_EQ(readBus(bus, 1236), 1599u);
    EXPECT_EQ(readBus(bus, 1238), 1710u);
    EXPECT_FALSE(shutdown());

    controls(5);                      // vent: turbos off with the rough pump on
    EXPECT_EQ(turbos().first, 2620u); // 64 %
    EXPECT_EQ(readBus(bus, 1236), 0u);
    EXPECT_TRUE(shutdown());
    EXPECT_EQ(power(), std::pair(0u, 0u));
    turbos();
    EXPECT_EQ(turbos(), std::pair(0u, 0u));
    controls(4);
    EXPECT_EQ(readBus(bus, 1237), 4095u);
}

TEST(IdentityMemory, ReportsTheConfiguredSourceOrNoPresence) {
    BusRegisterMemory bus;
    InstrumentModelConfig apci;
    apci.sourceType = 1;
    applyBusPreset(bus, BusPreset::healthy, apci);
    EXPECT_EQ(scanIdentity(bus).bytes.at(9), 1);

    InstrumentModelConfig none;
    none.identityMemoryPresent = false;
    applyBusPreset(bus, BusPreset::healthy, none);
    EXPECT_FALSE(scanIdentity(bus).present);
    writeBus(bus, 1157, 255);
    EXPECT_EQ(readBus(bus, 1157), 0xFFu); // nobody drives the wire
}

TEST(IdentityMemory, CrcMatchesTheKnownRom) {
    const uint8_t rom[] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(oneWireCrc8(rom, 7), 0xA2);
}

TEST_F(HealthyInstrument, LensCorrectionMemoryHoldsAValidBlock) {
    for (uint32_t address : {1156u, 1668u}) {
        uint8_t block[128];
        for (int b = 0; b < 128; ++b) {
            writeBus(bus, address, 0x200 | b);
            block[b] = static_cast<uint8_t>(readBus(bus, address));
        }
        unsigned sum = 0;
        for (int b = 0; b < 126; ++b)
            sum += block[b];
        EXPECT_EQ(sum, (unsigned(block[126]) << 8) | block[127]) << address;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 3),
                  "MB" + std::to_string(address == 1156 ? 1 : 2));
        for (int lens = 0; lens < 12; ++lens) {
            const uint8_t* r = block + 32 + 4 * lens;
            const double gain = (r[0] - 128) / 20.0 + r[1] / 5000.0;
            EXPECT_LT(std::fabs(gain - 1.0), 0.01); // the firmware divides by it
            for (int i = 0; i < 4; ++i)
                EXPECT_NE(r[i], 0xFF); // no record is skipped
        }
    }
}

TEST(LensCorrection, RecordsEncodeGainAndOffset) {
    std::array<LensCorrectionRecord, kLensRecords> records{};
    records[0] = {0.02, 0.01};
    records[1] = {-0.031, 0.0};
    const LensCorrectionBlock b = makeLensCorrectionBlock("ID", "DATE", records);
    EXPECT_EQ(b[32], 128);
    EXPECT_EQ(b[33], 100);
    EXPECT_EQ(b[34], 128);
    EXPECT_EQ(b[35], 50);
    EXPECT_NEAR((b[36] - 128) / 20.0 + b[37] / 5000.0, -0.031, 1e-4);
}

} // namespace

namespace {

// The four command words that set the synthesiser, as the firmware forms them.
void setSynthesiser(BusRegisterMemory& m, float megahertz) {
    const auto word =
        static_cast<uint32_t>(static_cast<int64_t>(megahertz * 4'294'967'296.0f / 20.0f));
    writeBus(m, 1029, (word & 0xFF) | 0x3000);
    writeBus(m, 1029, ((word >> 8) & 0xFF) | 0x2100);
    writeBus(m, 1029, ((word >> 16) & 0xFF) | 0x3200);
    writeBus(m, 1029, (word >> 24) | 0x2300);
}

} // namespace

TEST(RfDriveReadbacks, QuadDriveDipsAtTheConfiguredResonance) {
    for (double dip : {0.9, 0.8987, 0.9049}) {
        SCOPED_TRACE(dip);
        BusRegisterMemory bus;
        InstrumentModelConfig instrument;
        instrument.quadDipMegahertz = dip;
        applyBusPreset(bus, BusPreset::healthy, instrument);
        // Set-up words of the synthesiser change nothing.
        writeBus(bus, 1029, 0xD800);
        double lowestAt = 0;
        uint32_t lowest = ~0u;
        for (int k = 0; k <= 100; ++k) {
            const double f = 0.895 + k * 0.0001;
            setSynthesiser(bus, static_cast<float>(f));
            const uint32_t reading = readBus(bus, 1254);
            if (reading < lowest) {
                lowest = reading;
                lowestAt = f;
            }
        }
        EXPECT_NEAR(lowestAt, dip, 0.0001 + 1e-9);
        EXPECT_NEAR(lowest, 1000.0, 4.0);
        // Far from the resonance the drive reads high.
        setSynthesiser(bus, 1.015f);
        EXPECT_NEAR(readBus(bus, 1254), 4000.0, 5.0);
    }
}

TEST(RfDriveReadbacks, DipMonitorsAnswerTheirWordWithSmallNoise) {
    BusRegisterMemory bus;
    applyBusPreset(bus, BusPreset::healthy);
    for (const auto& [address, word] : {std::pair{1249u, 2210u}, std::pair{1250u, 2050u},
                                        std::pair{1761u, 1720u}, std::pair{1762u, 1980u}}) {
        bool varied = false;
        const uint32_t first = readBus(bus, address);
        for (int i = 0; i < 20; ++i) {
            const uint32_t r = readBus(bus, address);
            EXPECT_GE(r, word);
            EXPECT_LE(r, word + 3);
            varied = varied || r != first;
        }
        EXPECT_TRUE(varied) << address;
    }
    // A word written at a fault level still reads at it or above.
    bus.poke(1761, 3841);
    EXPECT_GE(readBus(bus, 1761), 3841u);
}

// The lens drives follow the volts their DACs ask for, as a healthy board's
// amplifiers do: the fragmentor's 215 V reads 11.2 % of drive, a lens at 0 V
// its small offset; the PMT supply reads back its output.
TEST(DriveReadbacks, DrivesFollowTheirDacs) {
    BusRegisterMemory bus;
    applyBusPreset(bus, BusPreset::healthy);
    const auto percentOf = [&](uint32_t readback) {
        return (static_cast<double>(readBus(bus, readback)) - 2048.0) * 100.0 / 2048.0;
    };
    writeBus(bus, 1040, 8192 + static_cast<uint32_t>(215 * 20.48)); // fragmentor 215 V
    EXPECT_NEAR(percentOf(1201), 0.0527 * 215 - 0.14, 0.05);
    writeBus(bus, 1040, 8192 - static_cast<uint32_t>(400 * 20.48)); // -400 V
    EXPECT_NEAR(percentOf(1201), -0.0527 * 400 - 0.14, 0.05);
    writeBus(bus, 1557, 8192 - static_cast<uint32_t>(100 * 81.92)); // ion focus -100 V
    EXPECT_NEAR(percentOf(1718), -0.1033 * 100 - 0.66, 0.05);
    writeBus(bus, 1547, static_cast<uint32_t>(23 * 327.66)); // horizontal quad 23 V, unipolar
    EXPECT_NEAR(percentOf(1730), 0.2742 * 23 + 0.02, 0.05);
    writeBus(bus, 1063, 0); // PMT off
    EXPECT_EQ(readBus(bus, 1257), 0u);
    writeBus(bus, 1063, static_cast<uint32_t>(1000 * 5.461));
    EXPECT_NEAR(readBus(bus, 1257) * 3000.0 / 4095.0, 0.908 * 1000 - 1.48, 1.0);
    for (const DriveChannel& c : driveChannels()) {
        writeBus(bus, c.dac, 0x3FFF); // beyond any drive: held at the ends
        EXPECT_LE(readBus(bus, c.readback), 4095u) << c.readback;
    }
}

// The slicer current: nothing while off; with the spray on, the beam that
// the first octopole's RF carries, plus the dark current.
TEST(DriveReadbacks, TheSlicerElectrometerFollowsTheBeam) {
    BusRegisterMemory bus;
    applyBusPreset(bus, BusPreset::healthy);
    const auto picoamps = [&] { return readBus(bus, 1258) * 0.1; };
    writeBus(bus, 1152, 1u << 11);                            // spray on
    writeBus(bus, 1058, static_cast<uint32_t>(700 * 16.383)); // octopole RF 700 V
    EXPECT_EQ(picoamps(), 0.0);                               // the electrometer is off
    writeBus(bus, 1166, 1);
    EXPECT_EQ(readBus(bus, 1166), 1u);
    const double on = picoamps();
    EXPECT_NEAR(on, 0.4 + 150 * (1 - std::exp(-700.0 / 150)), 0.35);
    writeBus(bus, 1058, 0); // RF off: the dark current
    EXPECT_NEAR(picoamps(), 0.4, 0.25);
    writeBus(bus, 1058, static_cast<uint32_t>(700 * 16.383));
    writeBus(bus, 1152, 0); // spray off
    EXPECT_NEAR(picoamps(), 0.4, 0.25);
}
