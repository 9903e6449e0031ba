// Instrument-bus addresses that the emulated instrument answers: the
// acquisition board's own registers, the two mainboards (the same register
// 512 apart), the high-voltage controller board and the ion-funnel range.
// Shared by the register memory, its device models and the preset tables.
#pragma once

#include <cstdint>

namespace bus {

// The register memory holds one word per address; 0 and 4095 are never stored.
inline constexpr uint32_t kFirstAddress = 1;
inline constexpr uint32_t kLastAddress = 4094;
inline constexpr uint32_t kMemoryWords = 4095;

// Acquisition board.
inline constexpr uint32_t kAcqBoardLogic = 8;          // logic revision; bit 15 = flavour 40
inline constexpr uint32_t kIonJitter = 84;             // ion jitter setting
inline constexpr uint32_t kSliceSlipEnable = 88;       // 3 = slice slip on
inline constexpr uint32_t kPeakPicking = 92;           // 0x10005FF = peak picking on
inline constexpr uint32_t kSliceSlipCalibration = 124; // 1 = dual-gain calibration mode
inline constexpr uint32_t kAcqGainControlHigh = 209;   // gain sequence, high-gain chain
inline constexpr uint32_t kAcqGainControlLow = 210;    // gain sequence, low-gain chain
inline constexpr uint32_t kAcquisitionPolarity = 240;  // 327 negative ions, 320 positive

// Mainboard 1 (mainboard 2 is the same register plus kMainboard2Offset).
inline constexpr uint32_t kMainboard2Offset = 512;
inline constexpr uint32_t kMb1Status1 = 1024;       // latched faults, word 3 of the fault set
inline constexpr uint32_t kMb1Status2 = 1025;       // bit 17 source door open, word 4
inline constexpr uint32_t kMb1LogicRevision = 1026; // bits 24-31 logic, bits 0-2 heater zones
inline constexpr uint32_t kMb1FaultMask1 = 1027;
inline constexpr uint32_t kMb1FaultMask2 = 1028;
inline constexpr uint32_t kMb1CccRf1 = 1048;
inline constexpr uint32_t kMb1CccRf2 = 1049;
inline constexpr uint32_t kSourceHeaterSetpoint = 1089;    // degrees x 5 (x 3.999 on zone rev 4)
inline constexpr uint32_t kDryingGasHeaterSetpoint = 1090; // degrees x 7.998
inline constexpr uint32_t kQuadHeaterSetpoint = 1091;      // degrees x 7.998
inline constexpr uint32_t kNebulizerDriveSetpoint = 1093;
inline constexpr uint32_t kDryingGasFlowSetpoint = 1094;     // the drying-gas table's DAC counts
inline constexpr uint32_t kNebulizerPressureSetpoint = 1095; // psi x 32.768
inline constexpr uint32_t kMb1Scratch = 1144;    // presence detect writes and reads 0x123
inline constexpr uint32_t kInletControl1 = 1152; // bit 3 vent valve, bit 7 stream select
inline constexpr uint32_t kAnalyzerControl1 = 1153;
inline constexpr uint32_t kInletSprayOn = 1u << 11;  // bit of kInletControl1: spray voltage on
inline constexpr uint32_t kAnalyzerMsMode = 1u << 1; // bit of kAnalyzerControl1: set for MS
                                                     // (quadrupole RF only), clear for MS/MS
inline constexpr uint32_t kQuadMassDac = 1035;       // the quadrupole's mass setting
inline constexpr double kQuadMassDacPerMz = 20.0;    // "ZIDAMassDac": 20 words per m/z
// The lens DACs that the lens-correction memories describe: record i of
// mainboard 1 belongs to the DAC at kMb1LensDacs + i, of mainboard 2 to kMb2LensDacs + i.
inline constexpr uint32_t kMb1LensDacs = 0x410;
inline constexpr uint32_t kMb2LensDacs = 0x610;
inline constexpr uint32_t kVacuumControl1 = 1154;  // bit 0 rough, 1 turbos, 2 always, 3-4 gauges
inline constexpr uint32_t kLensCorrection1 = 1156; // write 0x200|byte selects, read returns it
inline constexpr uint32_t kIdentityMemory = 1157;  // 1-Wire master of the ion-source memory
inline constexpr uint32_t kRunStateLed = 1165;
inline constexpr uint32_t kSourceTemperature = 1169; // readbacks in the setpoint's counts
inline constexpr uint32_t kDryingGasTemperature = 1170;
inline constexpr uint32_t kQuadTemperature = 1171;
inline constexpr uint32_t kNebulizerDrive = 1173;
inline constexpr uint32_t kDryingGasFlow = 1174;       // regulated flow in the setpoint's counts
inline constexpr uint32_t kNebulizerPressure = 1175;   // the setpoint's counts; the heater
                                                       // interlocks read raw x 125 / 4096 - 12.5
inline constexpr uint32_t kNebulizerDutyCycle = 1191;  // percent = raw x 100 / 16777215
inline constexpr uint32_t kSlicerHeaterCurrent = 1209; // good from 401.408 to 4816.896
inline constexpr uint32_t kSlicerHeaterVoltage = 1210; // good from 1701.94
inline constexpr uint32_t kFlightTubeGauge = 1236;     // torr = 10^(raw x 10 / 4096 - 10)
inline constexpr uint32_t kRoughGauge = 1237;
inline constexpr uint32_t kQuadGauge = 1238;
inline constexpr uint32_t kTurbo1Speed = 1240; // percent = raw x 100 / 4095
inline constexpr uint32_t kTurbo2Speed = 1241;
inline constexpr uint32_t kTurbo1Power = 1242; // watts = raw / 27.3
inline constexpr uint32_t kTurbo2Power = 1243;
// The slicer's electrometer: the ion current that reaches the slicer, in
// tenths of a picoampere (0 while it is off); bit 0 of its control word
// switches it on.
inline constexpr uint32_t kSlicerElectrometerControl = 1166;
inline constexpr uint32_t kSlicerElectrometerCurrent = 1258;
inline constexpr double kElectrometerPicoampsPerCount = 0.1;
inline constexpr uint32_t kOctopole1RfDac = 1058; // "OctopolePeak": 16.383 words per volt
inline constexpr double kOctopole1RfWordsPerVolt = 16.383;
inline constexpr uint32_t kPmtDac = 1063;      // "PMTVoltage": 5.461 words per volt
inline constexpr uint32_t kPmtReadback = 1257; // volts x 4095 / 3000
inline constexpr uint32_t kMb1LastRegister = 1279;

inline constexpr uint32_t kMb2Status1 = kMb1Status1 + kMainboard2Offset;             // 1536
inline constexpr uint32_t kMb2Status2 = kMb1Status2 + kMainboard2Offset;             // 1537
inline constexpr uint32_t kMb2LogicRevision = kMb1LogicRevision + kMainboard2Offset; // 1538
inline constexpr uint32_t kVacuumControl2 = kVacuumControl1 + kMainboard2Offset;     // 1666
inline constexpr uint32_t kLensCorrection2 = kLensCorrection1 + kMainboard2Offset;   // 1668
inline constexpr uint32_t kCollisionCellRf = 1761; // fault at 3841 and above
inline constexpr uint32_t kHexapole2Rf = 1764;     // fault at 3841 and above

// High-voltage controller board.
inline constexpr uint32_t kHvFirstMonitor = 1296;      // 1296-1327 monitors, drives, DACs, temps
inline constexpr uint32_t kHvMinus12Rail = 1301;       // volts x 12
inline constexpr uint32_t kHvPulserTemperature = 1302; // ((volts x 100 / 6) - 32) x 1.8 C
inline constexpr uint32_t kHvBoardTemperature = 1320;  // thermistor, 5,000 ohm to +5 V
inline constexpr uint32_t kHvHeaterBoardTemperature = 1321; // thermistor, 3,000 ohm to -15 V
inline constexpr uint32_t kHvFlightTubeTemperature = 1324;  // thermistor, 5,000 ohm to -12 V
inline constexpr uint32_t kHvPlus24Rail = 1326;             // volts x 24
inline constexpr uint32_t kHvMinus15Rail = 1327;            // volts x 15
inline constexpr uint32_t kHvLastMonitor = 1327;
inline constexpr uint32_t kHvControl = 1328; // 0xFF00 read back = logic id readable
inline constexpr uint32_t kHvLogicId = 1329;
inline constexpr uint32_t kHvDacStatus = 1330; // bits 4-7 = DAC transfer errors
inline constexpr uint32_t kHvEnable = 1331;    // 0x4BFF positive, 0xB4FF negative, 0x4B00 off
inline constexpr uint32_t kHvState = 1332;
inline constexpr uint32_t kHvFrame = 1334; // reads the write before the newest
inline constexpr uint32_t kHvMcpDac = 1335;
inline constexpr uint32_t kHvMuxPolarity = 1336;
inline constexpr uint32_t kHvPusherDac = 1337;
inline constexpr uint32_t kHvPullerDac = 1338;
// The middle mirror's DAC answers at 1340 and the accelerator focus's at 1341:
// the firmware sends the mirror's block words (97-104, 4,000 V full scale)
// there and restarts the mirror's readback timer on a write to 1340, although
// its zone table names the two addresses the other way round.
inline constexpr uint32_t kHvMiddleMirrorDac = 1340;
inline constexpr uint32_t kHvAccelFocusDac = 1341;
inline constexpr uint32_t kHvBackMirrorDac = 1342;
inline constexpr uint32_t kHvLinerDac = 1343;
inline constexpr uint32_t kHvPowerControl = 1358;
inline constexpr uint32_t kHvReadbackId = 2303;

// High-voltage words.
inline constexpr uint32_t kHvEnabledPositive = 0x4BFF;
inline constexpr uint32_t kHvEnabledNegative = 0xB4FF;
inline constexpr uint32_t kHvDacLevelMask = 0x3FFF;
inline constexpr uint32_t kHvDacZeroLevel = 0x2000;

// The status registers keep their latched value when all ones are written.
constexpr bool keepsValueOnAllOnes(uint32_t address) {
    return address == kMb1Status1 || address == kMb1Status2 || address == kMb2Status1 ||
           address == kMb2Status2;
}

} // namespace bus
