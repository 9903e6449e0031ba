// The instrument configuration server over the shipped configuration and
// the small test configuration: lookups, descriptions, defaults, constraint
// records, refused files and the class's creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "QvlMSConfig.h"
#include "QvlMSConfiguration.h"
#include "classRegistry.h"
#include "frameworkClasses.h"
#include "safeArray.h"
#include "scopedSetting.h"
#include "tempFolder.h"
#include "traceLibrary.h"

namespace {

const std::string kFull = std::string(QTOF_CONFIG_DIR) + "/qvlmsconfiguration.xml";
const std::string kSmall = std::string(QTOF_CONFIG_DIR) + "/qvlmsconfiguration-small.xml";

// The method editor's slot table: the names it looks up on each interface.
const char* const kEditorSetpointNames[] = {
    "VCapES",
    "VCapChip",
    "VCapMicroES",
    "VCapAPPI",
    "CoronaPositive",
    "CoronaNegative",
    "Skim1",
    "OctPeak",
    "PMT",
    "numTrans",
    "numPts",
    "GasTemp",
    "VaporAPCI",
    "DryingGas",
    "NebPres",
    "Polarity",
    "Fragment",
    "StopTime",
    "SaveDelta",
    "SprayChamType",
    "StopMode",
    "StorageMode",
    "MinRangeNotUsed",
    "MaxRangeNotUsed",
    "DivertValve",
    "PreAmpOffset",
    "CDS",
    "Skim2",
    "OctDC1",
    "OctDC2",
    "OctDC3",
    "IonFocus",
    "QDC1",
    "QDC2",
    "SlitLeft",
    "SlitRight",
    "Slicer",
    "Vp1",
    "VLiner",
    "VPulse",
    "V2Pulse",
    "V2DC",
    "Vm1",
    "Vm2",
    "Vmcpback",
    "Scint",
    "Lens2",
    "PulseDelay",
    "PulseWidth",
    "NoTemp",
    "RefMasses",
    "ScansToAvg",
    "PeakDetWin",
    "PeakDetThrsld",
    "CenThrshldAbs",
    "CenThrshldRel",
    "VCapMALDI",
    "APPIUV",
    "FastPolarityEnabled",
    "VCapMultimode",
    "Vaporizer",
    "MultimodeSource",
    "MSMSMode",
    "TuneFileName",
    "Lens1",
    "L2RFEnable",
    "L2RFPhase",
    "L2RFV",
    "OctOff",
    "HexRF",
    "HVSpare",
    "POSpare",
    "AMUGain",
    "AMUOffset",
    "MassGain",
    "MassOffset",
    "QuadDC",
    "MassDAC",
    "MinRangeSurvey",
    "MaxRangeSurvey",
    "numTransSurvey",
    "CenThrshldAbsSurvey",
    "CenThrshldRelSurvey",
    "Oct2RF",
    "CCFlow",
    "CCGas",
    "QuadTemp",
    "SaveDelta",
    "MinRangeTarget",
    "MaxRangeTarget",
    "numTransTarget",
    "ChargingVolt",
    "RefNeb",
    "MinRangeTune",
    "MaxRangeTune",
    "PeakWidth",
    "GasTempTune",
    "DryingGasTune",
    "NebPresTune",
    "VCapESTune",
    "VCapMultimodeTune",
    "VCapNanoESTune",
    "VCapAPPITune",
    "VCapMALDITune",
    "VCapChipTune",
    "FragmentTune",
    "Skim1Tune",
    "OctPeakTune",
    "VCapAPCI",
    "VCapAPCITune",
    "VaporAPCITune",
    "SprayChamTypeTune",
    "enumLenOfTrans",
    "MinRangeTOF",
    "MaxRangeTOF",
    "MinRangeTargetMS1",
    "MaxRangeTargetMS1",
    "MinRangeAutoMS1",
    "MaxRangeAutoMS1",
    "MinRangeTuneEx",
    "MaxRangeTuneEx",
    "PolarityTune",
    "ChargingVoltTune",
    "IsoWindowShift",
    "IsoWindowFactor",
    "QuadPeakWidthReserved",
    "numTransTune",
    "Lens2RFVoltTable",
    "Lens2RFMassTable",
    "CollEnergyTune",
    "VaporizerTune",
    "HighResolutionEnabled",
    "GainChannel",
    "HighGainT0Offset",
    "LowGainPreampOffset",
    "DualGainLowHighRatio",
    "numTransTune2GHz",
    "numTransTune4GHz",
    "numTrans2GHz",
    "numTransTarget2GHz",
    "numTransSurvey2GHz",
    "numTrans4GHz",
    "numTransTarget4GHz",
    "numTransSurvey4GHz",
    "CoronaPositiveTune",
    "CoronaNegativeTune",
    "SheathGasTempTune",
    "SheathGasFlowTune",
    "SheathGasTemp",
    "SheathGasFlow",
    "FastPolarityTuneEnabled",
    "ViewContext",
    "FastPolSwDel",
    "VCapXESI",
    "VCapXESITune",
    "NozzleVoltage",
    "NozzleVoltageTune",
    "AcquisitionRateTune",
    "AcquisitionRateMS",
    "AcquisitionRateMSMS",
    "Hex2DC",
    "Hex2RF",
    "Hex2DV",
    "Hex3DC",
    "ExtractorDC",
    "AcqHoldOffDelayTime",
    "PreAmpOffsetGeneral",
    "PreAmpOffset2GHzDualGain",
    "PreAmpOffset4GHzHighResolution",
    "FunnelDC",
    "FunnelDeltaV1",
    "FunnelRF_HP",
    "FunnelDeltaV2",
    "FunnelRF_LP",
    "VCapGCAPCI",
    "SlicerPositionTune",
    "CollEnergy",
    "FunnelDC_Acq",
    "FunnelRF_HP_Acq",
    "FunnelRF_LP_Acq",
};
const char* const kEditorDataDependentNames[] = {
    "DDECollEng",
    "numAbuns",
    "DDECollEngEnable",
    "DDECIDTable",
    "ActiveExclusionEnabled",
    "ExcludedAfter",
    "ReleaseAfter",
    "CenThrshldAbsIon",
    "CenThrshldRelIon",
    "MinRangeIon",
    "MaxRangeIon",
    "numTransIon",
    "AutoOn",
    "CollEngSlope",
    "CollEngOffset",
    "AMUWindowSize",
    "ExclusionMinMass",
    "ExclusionMaxMass",
    "TargetMSFreq",
    "MinRangeTargetIon",
    "MaxRangeTargetIon",
    "numTransTargetIon",
    "TargetIsoWidth",
    "DDECollEngEnableTarget",
    "CIDTableTarget",
    "CollEngSlopeTarget",
    "CollEngOffsetTarget",
    "CollEngTarget",
    "TargetPrecursors",
    "ActiveExclusionEnabledTarget",
    "ExcludedAfterTarget",
    "ReleaseAfterTarget",
    "TargetOn",
    "TargetMass",
    "TargetCharge",
    "TargetRetTime",
    "TargetDeltaRetTime",
    "TargetTableIsoWidth",
    "TargetCollEng",
    "TargetScanRate",
    "PrecMass",
    "PrecDeltaMass",
    "AutoMS2Charge",
    "AutoMS2PrecType",
    "AutoMS2RetTime",
    "AutoMS2DeltaRetTime",
    "IAutoMS2IosWidth",
    "Isolation Width",
    "AutoPrefState",
    "AutoDefDeltaRT",
    "TargetDefDeltaRT",
    "TargetDeltaCollEng",
    "AutoDeltaCollEng",
    "AutoCollEng",
    "AutoDefDeltaMass",
    "TargetSlope+1",
    "TargetOffset+1",
    "TargetSlope+2",
    "TargetOffset+2",
    "TargetSlope+3",
    "TargetOffset+3",
    "TargetSlope>+3",
    "TargetOffset>+3",
    "AutoSlope+1",
    "AutoOffset+1",
    "AutoSlope+2",
    "AutoOffset+2",
    "AutoSlope+3",
    "AutoOffset+3",
    "AutoSlope>+3",
    "AutoOffset>+3",
    "TargetDefZ",
    "TargetDefIsoWidth",
    "TargetMSFreqEnabled",
    "MinRangeTargetMS2",
    "MaxRangeTargetMS2",
    "MinRangeAutoMS2",
    "MaxRangeAutoMS2",
    "AutoSortCharge",
    "AutoActiveDelay",
    "numTransTargetIon2GHz",
    "numTransIon2GHz",
    "numTransTargetIon4GHz",
    "numTransIon4GHz",
    "PrecursorAbundBasedScanSpeed",
    "ExclMediumAndWideIsolationRange",
    "AutoMSMSPreferredOnly",
    "PurityFunction",
    "PurityStringency",
    "PurityCutoff",
    "DEDeveloperParameters",
    "IsotopeModel",
    "AutoMultipleCE",
    "TargetMultipleCE",
    "TargetMS2TIC",
    "UseMS2AccLimit",
    "UseDynPrecursorRejection",
    "CESlopesAuto",
    "CEOffsetsAuto",
    "CESlopesTarget",
    "CEOffsetsTarget",
    "CERampChargeAuto",
    "CERampChargeTarget",
};
const char* const kEditorActualNames[] = {
    "GasTemp",     "Vapor",           "DryingGas",    "NebPres",    "RoughVac",  "OctKnee",
    "CapCur",      "ChamCur",         "CoronaVol",    "Turbo1Spd",  "Turbo2Spd", "Turbo3Spd",
    "Turbo1Pwr",   "Turbo2Pwr",       "Turbo3Pwr",    "GasTpDrv",   "VapTpDrv",  "NebPrDrv",
    "DivertValve", "SprayChamType",   "FaultReg",     "ExperIndex", "Polarity",  "Status",
    "StopTime",    "APPIUV",          "VCapES",       "QuadTemp",   "CDS",       "CCFlow",
    "HighVac",     "FirmwareVersion", "SerialNumber", "Vapor",      "RefNeb",
};

// A configuration server created as its clients create it, on a file.
struct Server {
    explicit Server(const std::string& path) : setting("QTOF_MS_CONFIGURATION", path.c_str()) {
        EXPECT_EQ(createInstance(CLSID_QvlMSConfig, general, CLSCTX_LOCAL_SERVER), S_OK);
        general.queryInterface(setpoints);
        general.queryInterface(actuals);
        general.queryInterface(calibrations);
        general.queryInterface(signals);
        general.queryInterface(dde);
        EXPECT_TRUE(setpoints && actuals && calibrations && signals && dde)
            << "the server answers all six parameter interfaces";
    }
    int32_t setpoint(const char* name) {
        int32_t index = -1;
        EXPECT_EQ(setpoints->SetpointIndex(name, &index), S_OK) << name;
        return index;
    }
    ScopedSetting setting;
    ComPtr<IQvlMSGeneral> general;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IQvlMSActuals> actuals;
    ComPtr<IQvlMSCalibrations> calibrations;
    ComPtr<IQvlMSSignals> signals;
    ComPtr<IQvlMSDataDependentExperiments> dde;
};

std::vector<std::string> strings(const Variant& v) {
    std::vector<std::string> out;
    if (v.vt() == (VT_ARRAY | VT_BSTR))
        for (const Bstr& s : v.parray()->data<Bstr>())
            out.push_back(s.str());
    return out;
}

std::vector<double> doubles(const Variant& v) {
    std::vector<double> out;
    if (v.vt() == (VT_ARRAY | VT_R8))
        for (const double d : v.parray()->data<double>())
            out.push_back(d);
    return out;
}

TEST(MSConfiguration, EveryNameTheEditorLooksUpResolvesInTheShippedConfiguration) {
    // The loader's checks (names, types, limits, defaults, partners, roles)
    // all pass over the whole shipped file.
    const MSConfigurationLoad load = loadMSConfiguration(kFull);
    ASSERT_TRUE(load) << load.error.text();
    Server server(kFull);
    ASSERT_TRUE(server.dde && server.actuals);
    for (const char* name : kEditorSetpointNames) {
        int32_t index = -1;
        EXPECT_EQ(server.setpoints->SetpointIndex(name, &index), S_OK) << name;
        Bstr back;
        EXPECT_EQ(server.setpoints->SetpointName(index, &back), S_OK);
        EXPECT_EQ(back.str(), name);
    }
    for (const char* name : kEditorDataDependentNames) {
        int32_t index = -1;
        EXPECT_EQ(server.dde->DDESetpointIndex(name, &index), S_OK) << name;
    }
    for (const char* name : kEditorActualNames) {
        int32_t index = -1;
        EXPECT_EQ(server.actuals->ActualIndex(name, &index), S_OK) << name;
    }
    EXPECT_EQ(std::size(kEditorSetpointNames) + std::size(kEditorDataDependentNames), 283u);
    EXPECT_EQ(std::size(kEditorActualNames), 35u);
}

TEST(MSConfiguration, TheShippedConfigurationKeepsTheIndexesAndLimitsItsReadersAssume) {
    Server server(kFull);
    // The tuning side addresses these setpoints and actuals by fixed index.
    const struct {
        const char* name;
        int32_t index;
    } setpoints[] = {{"VCapES", 0},
                     {"SaveDelta", 18},
                     {"PolarityTune", 119},
                     {"CoronaPositiveTune", 125},
                     {"CoronaNegativeTune", 126},
                     {"enumLenOfTrans", 128},
                     {"MinRangeTuneEx", 135},
                     {"GainChannel", 149},
                     {"HighResolutionEnabled", 150},
                     {"FunnelDC", 187},
                     {"SlicerPositionTune", 196},
                     {"PusherOffset", 201},
                     // The collision cell's exit, delta V and entrance, by the
                     // names of the driver's block words that carry them.
                     {"POSpare", 84},
                     {"OctOff", 85},
                     {"HVSpare", 86}};
    for (const auto& s : setpoints)
        EXPECT_EQ(server.setpoint(s.name), s.index) << s.name;
    const struct {
        const char* name;
        int32_t index;
    } actuals[] = {{"GasTemp", 0}, {"RoughVac", 4}, {"HighVac", 5}, {"OctKnee", 38}};
    for (const auto& a : actuals) {
        int32_t index = -1;
        EXPECT_EQ(server.actuals->ActualIndex(a.name, &index), S_OK);
        EXPECT_EQ(index, a.index) << a.name;
    }

    // The mass-range units name each range's highest mass after "(".
    Bstr units;
    ASSERT_EQ(server.setpoints->SetpointUnits(server.setpoint("enumLenOfTrans"), &units), S_OK);
    EXPECT_EQ(units.str(), "Low (1700 m/z),Standard (3200 m/z),Extended (20000 m/z)");
    double max = 0;
    ASSERT_EQ(server.setpoints->SetpointMax(server.setpoint("MaxRangeTOF"), &max), S_OK);
    EXPECT_EQ(max, 20000.0);
    Variant range;
    ASSERT_EQ(server.setpoints->SetpointDefaultValue(server.setpoint("MinRangeTOF"), &range), S_OK);
    EXPECT_EQ(doubles(range), (std::vector<double>{100, 100, 100}));
    Variant masses;
    ASSERT_EQ(server.calibrations->GetReferenceMasses(0, &masses), S_OK);
    EXPECT_TRUE(masses.isEmpty()) << "a new method starts without reference masses";
    Variant names;
    ASSERT_EQ(server.signals->SignalNames(&names), S_OK);
    EXPECT_EQ(strings(names),
              (std::vector<std::string>{"TIC", "EIC", "Setpoint", "Actual", "BPC"}));
    Variant options;
    ASSERT_EQ(server.general->MSOptionList(&options), S_OK);
    for (const std::string& option : strings(options))
        EXPECT_NE(option, "IonFunnel") << "the standby and off tables keep their defaults";
    int32_t coefA = -1, coefB = -1;
    ASSERT_EQ(server.calibrations->CalibrationIndex("CoefA", &coefA), S_OK);
    ASSERT_EQ(server.calibrations->CalibrationIndex("CoefB", &coefB), S_OK);
    EXPECT_EQ(coefB, coefA + 1) << "CoefA to CoefH are consecutive";
    for (int32_t role = 0; role < kSpecialSetpointRoles; ++role) {
        int32_t index = -1;
        EXPECT_EQ(server.setpoints->SpecialSetpointIndex(role, &index), S_OK);
        EXPECT_GE(index, 0) << role;
    }
}

TEST(MSConfiguration, DescriptionsAndTypedDefaultsComeFromTheFile) {
    Server server(kSmall);
    const int32_t pusher = server.setpoint("VPulse");
    Bstr text;
    EXPECT_EQ(server.setpoints->SetpointLabel(pusher, &text), S_OK);
    EXPECT_EQ(text.str(), "Pusher");
    EXPECT_EQ(server.setpoints->SetpointDescription(pusher, &text), S_OK);
    EXPECT_EQ(text.str(), "the pusher pulse");
    EXPECT_EQ(server.setpoints->SetpointPrintFormat(pusher, &text), S_OK);
    EXPECT_EQ(text.str(), "%.1f");
    double value = 0;
    EXPECT_EQ(server.setpoints->SetpointResolution(pusher, &value), S_OK);
    EXPECT_EQ(value, 0.5);
    EXPECT_EQ(server.setpoints->SetpointMin(pusher, &value), S_OK);
    EXPECT_EQ(value, -2000.0);

    // Flags of the tune-dependent, polarity-toggled setpoint, and their opposites.
    using Flag = HRESULT (IQvlMSSetpoints::*)(int32_t, VARIANT_BOOL*);
    const Flag flags[] = {&IQvlMSSetpoints::SetpointIsTuneDependent,
                          &IQvlMSSetpoints::SetpointIsPolarityDependent,
                          &IQvlMSSetpoints::SetpointIsScanSegmentDependent,
                          &IQvlMSSetpoints::SetpointPolarityToggle,
                          &IQvlMSSetpoints::SetpointHasFPSValues,
                          &IQvlMSSetpoints::SetpointIsOptimizable,
                          &IQvlMSSetpoints::SetpointIsInstrumentCurve};
    for (const Flag flag : flags) {
        VARIANT_BOOL is = 99;
        EXPECT_EQ((server.setpoints.get()->*flag)(pusher, &is), S_OK);
        EXPECT_EQ(is, VARIANT_TRUE);
        EXPECT_EQ((server.setpoints.get()->*flag)(server.setpoint("StorageMode"), &is), S_OK);
        EXPECT_EQ(is, VARIANT_FALSE);
    }
    VARIANT_BOOL is = 0;
    EXPECT_EQ(server.setpoints->SetpointIsTimeSegmentDependent(server.setpoint("GasTemp"), &is),
              S_OK);
    EXPECT_EQ(is, VARIANT_TRUE);
    EXPECT_EQ(server.setpoints->SetpointIsExcluded(server.setpoint("TuneFileName"), &is), S_OK);
    EXPECT_EQ(is, VARIANT_TRUE);

    const struct {
        const char* name;
        int32_t type;
        Variant value;
    } defaults[] = {
        {"Polarity", kMSTypeShort, Variant(int16_t{0})},
        {"FastPolarityEnabled", kMSTypeBoolean, Variant::fromBool(false)},
        {"ViewContext", kMSTypeShortAlternative, Variant(int16_t{0})},
        {"VPulse", kMSTypeDouble, Variant(960.0)},
        {"MinRange", kMSTypeLong, Variant(int32_t{100})},
        {"TuneFileName", kMSTypeString, Variant("default.tune")},
        {"MoreCodes", kMSTypeShortArrayAlternative, Variant()},
        {"Spare", kMSTypeNone, Variant()},
    };
    for (const auto& d : defaults) {
        const int32_t index = server.setpoint(d.name);
        int32_t type = -1;
        Variant v;
        EXPECT_EQ(server.setpoints->SetpointType(index, &type), S_OK);
        EXPECT_EQ(type, d.type) << d.name;
        EXPECT_EQ(server.setpoints->SetpointDefaultValue(index, &v), S_OK);
        EXPECT_TRUE(v == d.value) << d.name << " holds type " << v.vt();
    }
    Variant v;
    server.setpoints->SetpointDefaultValue(server.setpoint("Counts"), &v);
    ASSERT_EQ(v.vt(), VT_ARRAY | VT_I4);
    EXPECT_EQ(v.parray()->data<int32_t>()[1], 70000);
    server.setpoints->SetpointDefaultValue(server.setpoint("Names"), &v);
    EXPECT_EQ(strings(v), (std::vector<std::string>{"first", "second"}));
    server.setpoints->SetpointDefaultValue(server.setpoint("Switches"), &v);
    ASSERT_EQ(v.vt(), VT_ARRAY | VT_BOOL);
    EXPECT_EQ(v.parray()->data<int16_t>()[0], VARIANT_TRUE);
}

TEST(MSConfiguration, SourcesPolaritiesRolesAndListsAnswerAsConfigured) {
    Server server(kSmall);
    const int32_t gas = server.setpoint("GasTemp");
    const int32_t corona = server.setpoint("CoronaPositive");
    const struct {
        int32_t index;
        const char* source;
        VARIANT_BOOL valid;
    } sources[] = {{gas, "ESI", VARIANT_TRUE},
                   {gas, "APPI", VARIANT_FALSE},
                   {gas, "esi", VARIANT_FALSE},
                   {corona, "APCI", VARIANT_TRUE},
                   {server.setpoint("VPulse"), "APPI", VARIANT_TRUE}};
    for (const auto& s : sources) {
        VARIANT_BOOL is = 0;
        EXPECT_EQ(server.setpoints->SetpointIsValidForSource(s.index, s.source, &is), S_OK);
        EXPECT_EQ(is, s.valid) << s.index << " " << s.source;
    }
    VARIANT_BOOL is = 0;
    EXPECT_EQ(server.setpoints->SetpointIsValidForPolarity(corona, 1, &is), S_OK);
    EXPECT_EQ(is, VARIANT_FALSE);
    EXPECT_EQ(server.setpoints->SetpointIsValidForPolarity(gas, 1, &is), S_OK);
    EXPECT_EQ(is, VARIANT_TRUE);

    const char* roles[] = {"Polarity",     "FastPolSwDel", "FastPolarityEnabled",
                           "PolarityTune", "ViewContext",  "FastPolarityTuneEnabled"};
    for (int32_t role = 0; role < kSpecialSetpointRoles; ++role) {
        int32_t index = -1;
        EXPECT_EQ(server.setpoints->SpecialSetpointIndex(role, &index), S_OK);
        EXPECT_EQ(index, server.setpoint(roles[role]));
    }
    int32_t index = 0;
    EXPECT_EQ(server.setpoints->SpecialSetpointIndex(6, &index), E_INVALIDARG);

    Bstr version;
    ASSERT_EQ(server.general->ConfigurationVersion(&version), S_OK);
    char word[16] = {};
    int major = 0, minor = 0, build = 0;
    EXPECT_EQ(std::sscanf(version.c_str(), "%15s%d.%d.%d", word, &major, &minor, &build), 4);
    EXPECT_EQ(build, 17);
    Variant list;
    ASSERT_EQ(server.general->SprayChamberNames(&list), S_OK);
    EXPECT_EQ(strings(list), (std::vector<std::string>{"ESI", "APCI", "APPI"}));
    ASSERT_EQ(server.general->DDEStructureNames(&list), S_OK);
    EXPECT_EQ(strings(list).size(), 2u);
    int32_t n = 0;
    EXPECT_EQ(server.setpoints->NumberOfMaxExperiments(&n), S_OK);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(server.signals->MaxNumberOfSignals(&n), S_OK);
    EXPECT_EQ(n, 8);

    // Reference masses as rows of (enabled, m/z), dimension 1 the rows.
    Variant masses;
    ASSERT_EQ(server.calibrations->GetReferenceMasses(0, &masses), S_OK);
    EXPECT_EQ(doubles(masses), (std::vector<double>{-1.0, 0.0, 100.5, 200.25}));
    ASSERT_EQ(masses.parray()->dims(), 2u);
    EXPECT_EQ(masses.parray()->bounds()[0].elements, 2u);
    ASSERT_EQ(server.calibrations->GetReferenceMasses(1, &masses), S_OK);
    EXPECT_TRUE(masses.isEmpty());

    Variant value;
    EXPECT_EQ(server.general->GetValueFromLocation("configuration.ndr[maxmass]", &value), S_OK);
    EXPECT_TRUE(value == Variant(3200.0));
    EXPECT_EQ(server.general->GetValueFromLocation("CONFIGURATION.NDR[NOSUCH]", &value),
              E_INVALIDARG);
    EXPECT_EQ(server.general->ApplyMSOption(), S_OK);

    double tolerance = 0;
    EXPECT_EQ(server.actuals->ActualTolerance(0, &tolerance), S_OK);
    EXPECT_EQ(tolerance, 10.0);
    Bstr description;
    EXPECT_EQ(server.actuals->ActualDescription(0, &description), S_OK);
    EXPECT_EQ(description.str(), "the drying gas temperature");
    Bstr format;
    EXPECT_EQ(server.dde->DDEFormat(0, &format), S_OK);
    EXPECT_EQ(format.str(), "##0.0");
}

TEST(MSConfiguration, ConstraintsComeBackAsSixteenByteRecords) {
    Server server(kSmall);
    Variant v;
    ASSERT_EQ(server.setpoints->SetpointConstraints(server.setpoint("MinRange"), &v), S_OK);
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_RECORD);
    ASSERT_EQ(v.parray()->recordSize(), 16u);
    const std::vector<SetpointConstraint> records = constraintsFromVariant(v);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].comparison, kConstraintGreater);
    EXPECT_EQ(records[0].otherIndex, server.setpoint("MaxRange"));
    EXPECT_EQ(records[0].offset, 0.0);
    // MinRange 150 with MaxRange holding 3200: 3200 > 150 holds; MinRange 4000 fails.
    EXPECT_TRUE(constraintHolds(records[0], 150, 3200));
    EXPECT_FALSE(constraintHolds(records[0], 4000, 3200));

    ASSERT_EQ(server.dde->DDESetpointConstraints(0, &v), S_OK);
    ASSERT_EQ(constraintsFromVariant(v).size(), 1u);
    EXPECT_EQ(constraintsFromVariant(v)[0].offset, -100.0);
    ASSERT_EQ(server.setpoints->SetpointConstraints(server.setpoint("GasTemp"), &v), S_OK);
    EXPECT_TRUE(v.isEmpty()) << "no constraints: VT_EMPTY";
}

TEST(MSConfiguration, MissingNamesFailAndTheMethodsOwnMembersAreNotHere) {
    Server server(kSmall);
    int32_t index = 7;
    EXPECT_EQ(server.setpoints->SetpointIndex("polarity", &index), E_INVALIDARG)
        << "lookups are exact";
    EXPECT_EQ(server.setpoints->SetpointIndex("NoSuchSetpoint", &index), E_INVALIDARG);
    EXPECT_EQ(index, 7) << "a failed lookup writes nothing";
    EXPECT_EQ(server.actuals->ActualIndex("Vapor", &index), E_INVALIDARG);
    EXPECT_EQ(server.dde->DDESetpointIndex("Isolation Width", &index), S_OK);
    Bstr text;
    EXPECT_EQ(server.setpoints->SetpointLabel(20, &text), E_INVALIDARG);
    EXPECT_EQ(server.setpoints->SetpointLabel(-1, &text), E_INVALIDARG);
    EXPECT_EQ(server.setpoints->SetpointLabel(0, nullptr), E_POINTER);
    EXPECT_EQ(server.setpoints->SetpointIndex("Polarity", nullptr), E_POINTER);

    Variant v;
    EXPECT_EQ(server.setpoints->get_SetpointValue(0, 0, 0, &v), E_NOTIMPL);
    EXPECT_EQ(server.setpoints->get_SetpointValue(0, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(server.setpoints->GetCurrentTimeSegment(&index), E_NOTIMPL);
    EXPECT_EQ(server.setpoints->SetpointReserved23(0, nullptr), E_POINTER);
    EXPECT_EQ(server.setpoints->SetpointValidSources(0, &v), E_NOTIMPL);
    EXPECT_EQ(server.calibrations->GetCalibrationValue(0, 0, &v), E_NOTIMPL);
    EXPECT_EQ(server.calibrations->GetCalibrationCoefficients(0, nullptr), E_POINTER);
    EXPECT_EQ(server.dde->get_DDEValues(0, 0, &v), E_NOTIMPL);
    EXPECT_EQ(server.signals->GetSignalIndexes(&v), E_NOTIMPL);
    EXPECT_EQ(server.general->CopyTuneValuesToFPSBanks(), E_NOTIMPL);
}

TEST(MSConfiguration, RefusedFilesNameTheirLineAndReason) {
    const std::string head = "<QvlMSConfiguration version=\"ZIRI 1.0.0\">\n"
                             "<SprayChambers><SprayChamber name=\"ESI\"/></SprayChambers>\n"
                             "<Setpoints>\n";
    const std::string roles =
        "<Setpoint name=\"P\" type=\"2\" default=\"0\" role=\"0\"/>\n"
        "<Setpoint name=\"C\" type=\"4\" default=\"0\" role=\"1\"/>\n"
        "<Setpoint name=\"S\" type=\"1\" default=\"false\" role=\"2\"/>\n"
        "<Setpoint name=\"PT\" type=\"2\" default=\"0\" flags=\"tune\" role=\"3\"/>\n"
        "<Setpoint name=\"V\" type=\"2\" default=\"0\" flags=\"tune\" role=\"4\"/>\n"
        "<Setpoint name=\"ST\" type=\"1\" default=\"false\" flags=\"tune\" role=\"5\"/>\n";
    const std::string tail = "</Setpoints>\n</QvlMSConfiguration>\n";
    ASSERT_TRUE(parseMSConfiguration(head + roles + tail)) << "the frame is sound";

    const struct {
        const char* name;
        std::string body;
        int line;
        const char* reason;
    } cases[] = {
        {"max below min", "<Setpoint name=\"X\" type=\"4\" min=\"5\" max=\"1\" default=\"3\"/>", 10,
         "lies below min"},
        {"resolution 0", "<Setpoint name=\"X\" type=\"4\" resolution=\"0\" default=\"3\"/>", 10,
         "resolution"},
        {"name twice", "<Setpoint name=\"P\" type=\"4\" default=\"3\"/>", 10,
         "given twice (first on line 4)"},
        {"unknown type", "<Setpoint name=\"X\" type=\"7\" default=\"3\"/>", 10, "no known type"},
        {"default of another type", "<Setpoint name=\"X\" type=\"2\" default=\"1.5\"/>", 10,
         "16-bit"},
        {"default outside the limits",
         "<Setpoint name=\"X\" type=\"4\" min=\"0\" max=\"1\" default=\"2\"/>", 10, "outside"},
        {"array element outside the limits",
         "<Setpoint name=\"X\" type=\"1028\" max=\"1\" default=\"0;2\"/>", 10, "outside"},
        {"default missing", "<Setpoint name=\"X\" type=\"3\"/>", 10, "needs a default"},
        {"unknown flag", "<Setpoint name=\"X\" type=\"4\" default=\"0\" flags=\"tuned\"/>", 10,
         "\"tuned\" is no flag"},
        {"unknown source", "<Setpoint name=\"X\" type=\"4\" default=\"0\" sources=\"APCI\"/>", 10,
         "no spray chamber"},
        {"unknown attribute", "<Setpoint name=\"X\" type=\"4\" defualt=\"0\"/>", 10,
         "unknown attribute \"defualt\""},
        {"unknown partner",
         "<Setpoint name=\"X\" type=\"4\" default=\"0\">\n<Constraint compare=\"lt\" "
         "with=\"Y\"/>\n</Setpoint>",
         11, "partner \"Y\" is unknown"},
        {"constraint on a Boolean",
         "<Setpoint name=\"X\" type=\"1\" default=\"true\">\n<Constraint compare=\"lt\" "
         "with=\"C\"/>\n</Setpoint>",
         11, "32-bit and double"},
        {"unknown comparison",
         "<Setpoint name=\"X\" type=\"4\" default=\"0\">\n<Constraint compare=\"less\" "
         "with=\"C\"/>\n</Setpoint>",
         11, "none of eq"},
        {"role twice", "<Setpoint name=\"X\" type=\"2\" default=\"0\" role=\"0\"/>", 10,
         "role 0 is given twice"},
        {"index out of place", "<Setpoint index=\"3\" name=\"X\" type=\"4\" default=\"0\"/>", 10,
         "stands at 6"},
    };
    for (const auto& c : cases) {
        const MSConfigurationLoad load =
            parseMSConfiguration(head + roles + c.body + "\n" + tail, "test.xml");
        ASSERT_FALSE(load) << c.name;
        EXPECT_EQ(load.error.line, c.line) << c.name << ": " << load.error.text();
        EXPECT_NE(load.error.message.find(c.reason), std::string::npos)
            << c.name << ": " << load.error.text();
        EXPECT_EQ(load.error.text().rfind("test.xml:" + std::to_string(c.line) + ":", 0), 0u)
            << load.error.text();
    }

    // Role checks: a missing role, and roles on setpoints of the wrong kind.
    std::string noTuneRole = roles;
    noTuneRole.replace(noTuneRole.find(" role=\"5\""), 9, "");
    EXPECT_NE(parseMSConfiguration(head + noTuneRole + tail).error.message.find("role 5"),
              std::string::npos);
    std::string untuned = roles;
    untuned.replace(untuned.find("flags=\"tune\" role=\"3\""), 12, "");
    const MSConfigurationLoad load = parseMSConfiguration(head + untuned + tail);
    EXPECT_EQ(load.error.line, 7) << load.error.text();
    EXPECT_NE(load.error.message.find("must be tune-dependent"), std::string::npos);
    EXPECT_EQ(parseMSConfiguration("<QvlMSConfiguration version=\"1.0.0\"/>").error.message,
              "version=\"1.0.0\" is not \"word major.minor.build\"");
    EXPECT_EQ(parseMSConfiguration("<Configuration/>").error.line, 1);
}

TEST(MSConfiguration, AMissingOrDamagedFileFailsTheCreationWithItsLineInTheTrace) {
    TempFolder folder;
    std::string sound;
    {
        std::ifstream in(kSmall);
        sound.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string vpulse = "name=\"VPulse\"";
    ASSERT_NE(sound.find(vpulse), std::string::npos);
    const int vpulseLine =
        1 + static_cast<int>(std::count(sound.begin(), sound.begin() + sound.find(vpulse), '\n'));
    std::string belowMin = sound;
    belowMin.replace(belowMin.find(vpulse), vpulse.size(), vpulse + " min=\"5\" max=\"1\"");
    const std::string truncated = sound.substr(0, sound.find(vpulse) + 8);
    const struct {
        const char* name;
        const char* content; // null: no file at all
        std::string where;   // what the trace names after the path
        const char* reason;
    } cases[] = {
        {"missing file", nullptr, ": ", "cannot open"},
        {"empty file", "", ":1:", "No document element"},
        {"not XML", "Polarity=1\nVPulse=960\n", ":", "No document element"},
        {"truncated", truncated.c_str(), ":" + std::to_string(vpulseLine) + ":", "attribute"},
        {"max below min", belowMin.c_str(), ":" + std::to_string(vpulseLine) + ":", "below min"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        if (c.content)
            writeWholeFile(path, c.content);
        ScopedSetting setting("QTOF_MS_CONFIGURATION", path.c_str());
        TraceCapture capture("MSCONFIG");
        ComPtr<IQvlMSGeneral> general;
        EXPECT_EQ(createInstance(CLSID_QvlMSConfig, general), CO_E_SERVER_EXEC_FAILURE) << c.name;
        EXPECT_FALSE(general) << c.name;
        EXPECT_NE(capture.text().find(path + c.where), std::string::npos)
            << c.name << ": " << capture.text();
        EXPECT_NE(capture.text().find(c.reason), std::string::npos)
            << c.name << ": " << capture.text();
    }

    // The same folder with the sound file is taken.
    const std::string path = folder.file("sound.xml");
    writeWholeFile(path, sound);
    ScopedSetting setting("QTOF_MS_CONFIGURATION", path.c_str());
    ComPtr<IQvlMSGeneral> general;
    EXPECT_EQ(createInstance(CLSID_QvlMSConfig, general), S_OK);
}

TEST(MSConfiguration, ObjectsOfOneFileShareItUntilItChanges) {
    TempFolder folder;
    const std::string path = folder.file("qvlmsconfiguration.xml");
    std::filesystem::copy_file(kSmall, path);
    const MSConfigurationLoad first = sharedMSConfiguration(path);
    ASSERT_TRUE(first) << first.error.text();
    EXPECT_EQ(sharedMSConfiguration(path).configuration, first.configuration);

    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.replace(text.find("ZIRI 2.5.17\" maxExperiments"), 11, "ZIRI 2.5.18");
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a new modification time
    writeWholeFile(path, text);
    const MSConfigurationLoad changed = sharedMSConfiguration(path);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed.configuration, first.configuration);
    EXPECT_EQ(changed.configuration->version, "ZIRI 2.5.18");
    EXPECT_EQ(first.configuration->version, "ZIRI 2.5.17") << "holders keep what they had";
}

TEST(MSConfiguration, TheDefaultFileIsInTheInstallationFolder) {
    ScopedSetting none("QTOF_MS_CONFIGURATION", nullptr);
    ScopedSetting install("QTOF_INSTALL_FOLDER", "/opt/qtof");
    EXPECT_EQ(msConfigurationPath(), "/opt/qtof/qvlmsconfiguration.xml");
    ScopedSetting configured("QTOF_MS_CONFIGURATION", "/etc/qtof/ms.xml");
    EXPECT_EQ(msConfigurationPath(), "/etc/qtof/ms.xml");
    EXPECT_EQ(msConfigurationClassInfo().server, ClassServer::LocalServer);
}

} // namespace
