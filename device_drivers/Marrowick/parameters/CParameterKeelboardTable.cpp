// The parameter index tables (see CParameterKeelboardTable.h): the block
// word table, the well-known parameter names, the Standby and Off templates
// and the construction that asks the method object for every index.
#include "parameters/CParameterKeelboardTable.h"

#include <algorithm>
#include <map>
#include <string>

#include "CTraceScope.h"
#include "asciiText.h"
#include "comPtr.h"
#include "configuration/Config_File.h"
#include "instance/CDataInstance.h"
#include "parameters/setpointDefinitions.h"
#include "safeArray.h"

std::atomic<int32_t> globalMaxExperiments{0};

// ------------------------------------------------------------ block word table

// A row of the block word table; named, not file-local, because the class's
// BlockRow points at one.
namespace keelboardTable {

struct Row {
    int32_t word;
    const char* name;
    int32_t kind;
    int32_t words;     // ScanTimeParameters: 1 or 4
    bool readback;     // the row has a readback entry as well
    int32_t control;   // ControlParameters: the control code
    const char* qtofX; // the name on extended Q-TOF models, or null
};

} // namespace keelboardTable

namespace {

constexpr keelboardTable::Row scan(int32_t word, const char* name, int32_t words, bool readback,
                                   const char* qtofX = nullptr) {
    return keelboardTable::Row{word, name, ScanTimeParameters, words, readback, 0, qtofX};
}
constexpr keelboardTable::Row actual(int32_t word, const char* name) {
    return keelboardTable::Row{word, name, NonscanActuals, 0, true, 0, nullptr};
}
constexpr keelboardTable::Row control(int32_t word, const char* name, int32_t code) {
    return keelboardTable::Row{word, name, ControlParameters, 0, true, code, nullptr};
}

// In ascending block-word order: a later word's key replaces an earlier one.
constexpr keelboardTable::Row kBlockRows[] = {
    scan(0, "QuadTemp", 1, true),
    scan(8, "Scint", 1, false),
    actual(10, "FirmwareVersion"),
    scan(11, "APPIUV", 1, true),
    actual(14, "StopTime"),
    scan(16, "numPts", 1, false),
    scan(17, "numTrans", 1, false),
    scan(18, "PreAmpOffset", 1, false),
    scan(19, "AMUGain", 1, false),
    scan(20, "AMUOffset", 1, false),
    scan(21, "MassGain", 1, false),
    scan(22, "MassDAC", 1, false),
    scan(25, "CCGas", 1, false),
    scan(26, "CCFlow", 1, true),
    scan(27, "GasTemp", 1, true),
    scan(28, "Vaporizer", 1, true),
    actual(29, "RoughVac"),
    actual(30, "HighVac"),
    actual(31, "CapCur"),
    actual(32, "ChamCur"),
    actual(33, "CoronaVol"),
    scan(34, "DryingGas", 1, true),
    scan(35, "NebPres", 1, true),
    scan(36, "MassOffset", 1, false),
    actual(37, "Turbo1Spd"),
    actual(38, "Turbo2Spd"),
    actual(39, "Turbo1Pwr"),
    actual(40, "Turbo2Pwr"),
    scan(41, "HexRF", 1, false),
    scan(42, "Oct2RF", 1, false, "Hex2RF"),
    scan(45, "RefNeb", 1, true),
    scan(52, "CDS", 1, true),
    scan(53, "DivertValve", 1, true),
    control(54, "ExtraValve3", kControlExtraValve3),
    actual(56, "SerialNumber"),
    control(61, "SprayChamType", kControlSprayChamType),
    control(62, "Status", kControlStatus),
    actual(63, "PeriodIndex"),
    actual(64, "ExperIndex"),
    scan(65, "Polarity", 4, true),
    scan(69, "HighGainT0Offset", 1, false),
    scan(70, "HighResolutionEnabled", 1, false),
    scan(71, "GainChannel", 1, false),
    scan(72, "SaveDelta", 1, false),
    scan(73, "VCapES", 4, true),
    scan(77, "FunnelDeltaV1", 1, false),
    scan(78, "FunnelDeltaV2", 1, false),
    scan(79, "FunnelRF_HP", 1, false),
    scan(80, "FunnelRF_LP", 1, false),
    scan(81, "VLiner", 4, false),
    scan(85, "FunnelDC", 1, false),
    scan(86, "SlicerPositionTune", 1, false),
    scan(89, "Vm2", 4, false),
    scan(93, "MidSlit", 4, false),
    scan(97, "Vm1", 4, false),
    scan(101, "SlicerLens", 4, false),
    scan(105, "ChargingVolt", 4, false),
    actual(109, "MSOptions"),
    scan(110, "DualGainLowHighRatio", 1, false),
    scan(111, "AcqHoldOffDelayTime", 1, false),
    scan(112, "LowGainPreampOffset", 1, false),
    scan(113, "Vp1", 4, false),
    scan(117, "SlitExit", 4, false),
    scan(121, "CoronaPositive", 4, false),
    scan(125, "PusherOffset", 4, false),
    scan(129, "VPulse", 4, false),
    scan(137, "V2Pulse", 4, false),
    scan(145, "V2DC", 4, false),
    scan(153, "Vmcpback", 4, false),
    scan(169, "PMT", 4, false),
    scan(177, "CollEnergy", 4, false),
    scan(185, "Fragment", 4, false),
    scan(193, "Skim1", 4, false),
    scan(201, "Skim2", 4, false),
    scan(209, "OctDC1", 4, false),
    scan(217, "Lens1", 4, false),
    scan(225, "Lens2", 4, false),
    scan(230, "Lens2DCTableEnabled", 1, false),
    scan(233, "OctDC2", 4, false, "Hex2DC"),
    scan(241, "OctDC3", 4, false),
    scan(249, "IonFocus", 4, false),
    scan(257, "QDC1", 4, false, "Hex2DV"),
    scan(265, "QDC2", 4, false, "Hex3DC"),
    scan(273, "SlitLeft", 4, false),
    scan(281, "SlitRight", 4, false),
    scan(289, "Slicer", 4, false),
    scan(297, "QuadDC", 4, false),
    scan(305, "OctPeak", 4, false),
    actual(313, "OctKnee"),
    scan(321, "L2RFV", 4, false),
    scan(325, "HVSpare", 4, false),
    scan(326, "Lens2RFTableEnabled", 1, false),
    scan(329, "L2RFEnable", 4, false),
    scan(333, "POSpare", 4, false, "ExtractorDC"),
    scan(337, "L2RFPhase", 4, false),
    scan(341, "OctOff", 4, false),
    scan(345, "PulseDelay", 4, false),
    scan(353, "PulseWidth", 4, false),
    actual(377, "FaultReg"),
};

constexpr bool rowsAscend() {
    for (size_t i = 1; i < std::size(kBlockRows); ++i)
        if (kBlockRows[i - 1].word >= kBlockRows[i].word)
            return false;
    return kBlockRows[std::size(kBlockRows) - 1].word < kBlockWords;
}
static_assert(rowsAscend(), "the block word table is in ascending word order");

} // namespace

BlockRowSpan scanRowHolding(int32_t word) {
    // The nearest scan-time row at or below the word: a later row's first
    // word wins over an earlier row's span (326 within 325's four words).
    for (auto row = std::rbegin(kBlockRows); row != std::rend(kBlockRows); ++row) {
        if (row->kind != ScanTimeParameters || row->word > word)
            continue;
        if (word < row->word + row->words)
            return BlockRowSpan{row->word, row->words};
        break;
    }
    return BlockRowSpan{};
}

namespace {

// The readback entry of word 28 is asked under the actual's own name.
constexpr int32_t kVaporizerWord = 28;
constexpr const char* kVaporizerActualName = "Vapor";

int32_t displayKindOf(std::string_view name) {
    for (const char* two :
         {"SprayChamType", "Status", "AcqHoldOffDelayTime", "PulseDelay", "PulseWidth"})
        if (name == two)
            return 2;
    for (const char* zero : {"FirmwareVersion", "StopTime", "ExtraValve3", "SerialNumber",
                             "PeriodIndex", "ExperIndex", "MSOptions", "FaultReg"})
        if (name == zero)
            return 0;
    return 1;
}

// ------------------------------------------------------ well-known parameters

constexpr const char* kWellKnownSetpoints[] = {"StopTime",
                                               "StopMode",
                                               "SprayChamType",
                                               "CDS",
                                               "StorageMode",
                                               "MinRangeNotUsed",
                                               "MaxRangeNotUsed",
                                               "DivertValve",
                                               "GasTemp",
                                               "Vaporizer",
                                               "DryingGas",
                                               "NebPres",
                                               "NoTemp",
                                               "Polarity",
                                               "CenThrshldAbs",
                                               "CenThrshldRel",
                                               "numPts",
                                               "RefMasses",
                                               "ScansToAvg",
                                               "PeakDetWin",
                                               "PeakDetThrsld",
                                               "VCapES",
                                               "VCapAPCI",
                                               "VCapMicroES",
                                               "VCapAPPI",
                                               "VCapMALDI",
                                               "CoronaPositive",
                                               "CoronaNegative",
                                               "APPIUV",
                                               "MSMSMode",
                                               "TuneFileName",
                                               "numTrans",
                                               "numTransSurvey",
                                               "MinRangeSurvey",
                                               "MaxRangeSurvey",
                                               "CenThrshldAbsSurvey",
                                               "CenThrshldRelSurvey",
                                               "QuadTemp",
                                               "numTransTarget",
                                               "MinRangeTarget",
                                               "MaxRangeTarget",
                                               "MinRangeTune",
                                               "MaxRangeTune",
                                               "Fragment",
                                               "PeakWidth",
                                               "MassGain",
                                               "MassOffset",
                                               "AMUGain",
                                               "AMUOffset",
                                               "ViewContext",
                                               "MinRangeTOF",
                                               "MaxRangeTOF",
                                               "MinRangeTargetMS1",
                                               "MaxRangeTargetMS1",
                                               "MinRangeAutoMS1",
                                               "MaxRangeAutoMS1",
                                               "MinRangeTuneEx",
                                               "MaxRangeTuneEx",
                                               "numTransTune",
                                               "PolarityTune",
                                               "FragmentTune",
                                               "Skim1Tune",
                                               "OctPeakTune",
                                               "GasTempTune",
                                               "VaporizerTune",
                                               "VaporAPCI",
                                               "VaporAPCITune",
                                               "DryingGasTune",
                                               "NebPresTune",
                                               "VCapMultimode",
                                               "VCapChip",
                                               "VCapESTune",
                                               "VCapAPCITune",
                                               "VCapNanoESTune",
                                               "VCapAPPITune",
                                               "VCapMALDITune",
                                               "CoronaPositiveTune",
                                               "CoronaNegativeTune",
                                               "enumLenOfTrans",
                                               "MSGroup",
                                               "Scint",
                                               "Skim1",
                                               "SprayChamTypeTune",
                                               "OctPeak",
                                               "VCapMultimodeTune",
                                               "VCapChipTune",
                                               "MultimodeSource",
                                               "Lens2RFMassTable",
                                               "Lens2RFVoltTable",
                                               "ChargingVolt",
                                               "ChargingVoltTune",
                                               "MultimodeSourceTune",
                                               "IsoWindowShift",
                                               "IsoWindowFactor",
                                               "QuadPeakWidthReserved",
                                               "QuadPeakWidth",
                                               "QuadPeakWidthTol",
                                               "QuadPeakMassTol",
                                               "CCGas",
                                               "CollEnergyTune",
                                               "SaveDelta",
                                               "GainChannel",
                                               "numTrans2GHz",
                                               "numTrans4GHz",
                                               "numTransSurvey2GHz",
                                               "numTransSurvey4GHz",
                                               "numTransTarget2GHz",
                                               "numTransTarget4GHz",
                                               "numTransTune2GHz",
                                               "numTransTune4GHz",
                                               "DualGainLowHighRatio",
                                               "FastPolarityEnabled",
                                               "FastPolarityTuneEnabled",
                                               "FastPolSwDel",
                                               "HexRF",
                                               "VCapXESI",
                                               "VCapXESITune",
                                               "SheathGasFlow",
                                               "SheathGasFlowTune",
                                               "SheathGasTemp",
                                               "SheathGasTempTune",
                                               "NozzleVoltage",
                                               "NozzleVoltageTune",
                                               "Hex2DC",
                                               "Hex2RF",
                                               "Hex2DV",
                                               "Hex3DC",
                                               "ExtractorDC",
                                               "AcqHoldOffDelayTime",
                                               "GeneralAcqHoldOffDelayTime",
                                               "MaxNumPts2GHzNonDual",
                                               "PreAmpOffset",
                                               "PreAmpOffsetGeneral",
                                               "PreAmpOffset2GHzDualGain",
                                               "PreAmpOffset4GHzHighResolution",
                                               "HighResolutionEnabled",
                                               "ExtMassHighMassAcqHoldOffDelayTime",
                                               "FunnelDC",
                                               "FunnelDeltaV1",
                                               "FunnelDeltaV2",
                                               "FunnelRF_HP",
                                               "FunnelRF_LP",
                                               "MidSlit",
                                               "SlicerLens",
                                               "SlitExit",
                                               "VCapGCAPCI",
                                               "SlicerPositionTune",
                                               "Lens2DCMassTable",
                                               "Lens2DCVoltTable",
                                               "Lens2DCTableEnabled",
                                               "Lens2RFTableEnabled",
                                               "AcqHoldOffDelayTimeArray",
                                               "VmcpbackArray",
                                               "PMTArray",
                                               "MassDACArray",
                                               "Vmcpback",
                                               "PMT",
                                               "MassDAC",
                                               "CollEnergy",
                                               "FunnelDC_Acq",
                                               "FunnelRF_HP_Acq",
                                               "FunnelRF_LP_Acq"};

constexpr const char* kWellKnownActuals[] = {"SprayChamType", "GasTemp",       "Vapor",
                                             "DryingGas",     "NebPres",       "CoronaVol",
                                             "RefNeb",        "SlicerPosition"};

constexpr const char* kWellKnownCalibrations[] = {"CalNumCoefs",
                                                  "CoefA",
                                                  "CalMode",
                                                  "CalMinTime",
                                                  "CalMaxTime",
                                                  "CalReserved1",
                                                  "CalTraditionalWeighting",
                                                  "CalPolynomialWeighting"};

constexpr const char* kWellKnownDataDependent[] = {"DDECollEng",
                                                   "numAbuns",
                                                   "AMUWindowSize",
                                                   "DDECollEngEnable",
                                                   "DDECIDTable",
                                                   "MinRangeAutoMS2",
                                                   "MaxRangeAutoMS2",
                                                   "numTransIon",
                                                   "Isolation Width",
                                                   "ActiveExclusionEnabled",
                                                   "ExcludedAfter",
                                                   "CollEngSlope",
                                                   "CollEngOffset",
                                                   "AutoMS2RetTime",
                                                   "AutoMS2DeltaRetTime",
                                                   "TargetTableIsoWidth",
                                                   "TargetOn",
                                                   "AutoMS2PrecType",
                                                   "IAutoMS2IosWidth",
                                                   "ExclusionMinMass",
                                                   "ExclusionMaxMass",
                                                   "PrecMass",
                                                   "PrecDeltaMass",
                                                   "IRMFreq",
                                                   "MinRangeTargetMS2",
                                                   "MaxRangeTargetMS2",
                                                   "numTransTargetIon",
                                                   "TargetIsoWidth",
                                                   "TargetPrecursors",
                                                   "ActiveExclusionEnabledTarget",
                                                   "ExcludedAfterTarget",
                                                   "ReleaseAfterTarget",
                                                   "DDECollEngEnableTarget",
                                                   "CIDTableTarget",
                                                   "CollEngSlopeTarget",
                                                   "CollEngOffsetTarget",
                                                   "CollEngTarget",
                                                   "TargetMass",
                                                   "TargetCharge",
                                                   "TargetRetTime",
                                                   "TargetDeltaRetTime",
                                                   "TargetCollEng",
                                                   "AutoDeltaRT",
                                                   "AutoPrefState",
                                                   "AutoDefDeltaRT",
                                                   "TargetDefDeltaRT",
                                                   "ReleaseAfter",
                                                   "TargetScanRate",
                                                   "TargetMSFreq",
                                                   "TargetMSFreqEnabled",
                                                   "CenThrshldAbsIon",
                                                   "CenThrshldRelIon",
                                                   "TargetSlope+1",
                                                   "TargetSlope+2",
                                                   "TargetSlope+3",
                                                   "TargetSlope>+3",
                                                   "TargetOffset+1",
                                                   "TargetOffset+2",
                                                   "TargetOffset+3",
                                                   "TargetOffset>+3",
                                                   "AutoOn",
                                                   "AutoMS2Charge",
                                                   "AutoCollEng",
                                                   "AutoDefDeltaMass",
                                                   "AutoSortCharge",
                                                   "AutoActiveDelay",
                                                   "AutoSlope+1",
                                                   "AutoSlope+2",
                                                   "AutoSlope+3",
                                                   "AutoSlope>+3",
                                                   "AutoOffset+1",
                                                   "AutoOffset+2",
                                                   "AutoOffset+3",
                                                   "AutoOffset>+3",
                                                   "numTransIon2GHz",
                                                   "numTransIon4GHz",
                                                   "numTransTargetIon2GHz",
                                                   "numTransTargetIon4GHz",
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
                                                   "CERampChargeTarget"};

// One list of variables: fixed names (a name listed twice is one variable),
// values written by the table's construction and read by every thread.
class WellKnownList {
  public:
    template <size_t N>
    explicit WellKnownList(const char* const (&names)[N]) {
        for (const char* name : names)
            slots_.try_emplace(name, 0);
    }
    int32_t get(std::string_view name) const {
        const auto found = slots_.find(name);
        return found == slots_.end() ? 0 : found->second.load();
    }
    void set(const std::string& name, int32_t index) { slots_.at(name).store(index); }
    void reset() {
        for (auto& [name, value] : slots_)
            value.store(0);
    }
    template <class F>
    void forEachName(F f) const {
        for (const auto& [name, value] : slots_)
            f(name);
    }

  private:
    std::map<std::string, std::atomic<int32_t>, std::less<>> slots_;
};

WellKnownList& setpointList() {
    static WellKnownList list(kWellKnownSetpoints);
    return list;
}
WellKnownList& actualList() {
    static WellKnownList list(kWellKnownActuals);
    return list;
}
WellKnownList& calibrationList() {
    static WellKnownList list(kWellKnownCalibrations);
    return list;
}
WellKnownList& dataDependentList() {
    static WellKnownList list(kWellKnownDataDependent);
    return list;
}

// --------------------------------------------------------- override templates

struct OverrideTemplateEntry {
    const char* name;
    double value;
};

// The capillary voltages and the detector, off in both templates: the
// first 17 entries of each.
constexpr OverrideTemplateEntry kCapillaryTemplate[] = {
    {"VCapES", 0},       {"VCapESTune", 0},    {"VCapAPCI", 0},          {"VCapGCAPCI", 0},
    {"VCapAPCITune", 0}, {"VCapMicroES", 0},   {"VCapNanoESTune", 0},    {"VCapAPPI", 0},
    {"VCapAPPITune", 0}, {"VCapMultimode", 0}, {"VCapMultimodeTune", 0}, {"VCapChip", 0},
    {"VCapChipTune", 0}, {"VCapMALDI", 0},     {"VCapMALDITune", 0},     {"OctPeak", 0},
    {"PMT", 0},
};

constexpr OverrideTemplateEntry kStandbyTemplate[] = {
    {"GasTemp", 300},
    {"GasTempTune", 300},
    {"Vaporizer", 25},
    {"VaporizerTune", 25},
    {"VaporAPCI", 325},
    {"VaporAPCITune", 325},
    {"NebPres", 15},
    {"NebPresTune", 15},
    {"DryingGas", 3},
    {"DryingGasTune", 3},
    {"RefNeb", 0},
    {"Skim1", 0},
    {"Skim1Tune", 0},
    {"Fragment", 0},
    {"FragmentTune", 0},
    {"OctDC1", 0},
    {"OctDC2", 0},
    {"OctPeak", 0},
    {"OctPeakTune", 0},
    {"VCapXESI", 0},
    {"VCapXESITune", 0},
    {"SheathGasFlow", 3},
    {"SheathGasFlowTune", 3},
    {"SheathGasTemp", 125},
    {"SheathGasTempTune", 125},
    {"Hex2DC", 0},
    {"CoronaPositive", 0},
    {"CoronaNegative", 0},
    {"CoronaPositiveTune", 0},
    {"CoronaNegativeTune", 0},
    {"MultimodeSource", 0},
};
static_assert(std::size(kCapillaryTemplate) + std::size(kStandbyTemplate) == 48);

constexpr OverrideTemplateEntry kOffTemplate[] = {
    {"GasTemp", 0},
    {"GasTempTune", 0},
    {"Vaporizer", 0},
    {"VaporizerTune", 0},
    {"VaporAPCI", 0},
    {"VaporAPCITune", 0},
    {"NebPres", 15},
    {"NebPresTune", 15},
    {"DryingGas", 3},
    {"DryingGasTune", 3},
    {"RefNeb", 0},
    {"VPulse", 0},
    {"V2Pulse", 0},
    {"V2DC", 0},
    {"Vp1", 0},
    {"VLiner", 0},
    {"Vm1", 0},
    {"Vm2", 0},
    {"Vmcpback", 0},
    {"Skim1", 0},
    {"Skim1Tune", 0},
    {"Fragment", 0},
    {"FragmentTune", 0},
    {"OctDC1", 0},
    {"OctDC2", 0},
    {"OctPeak", 0},
    {"OctPeakTune", 0},
    {"VCapXESI", 0},
    {"VCapXESITune", 0},
    {"SheathGasFlow", 0},
    {"SheathGasFlowTune", 0},
    {"SheathGasTemp", 0},
    {"SheathGasTempTune", 0},
    {"Hex2DC", 0},
    {"CoronaPositive", 0},
    {"CoronaNegative", 0},
    {"CoronaPositiveTune", 0},
    {"CoronaNegativeTune", 0},
    {"MultimodeSource", 0},
};
static_assert(std::size(kCapillaryTemplate) + std::size(kOffTemplate) == 56);

// With the MS option "IonFunnel" both tables run the gas hotter and faster.
constexpr OverrideTemplateEntry kIonFunnelValues[] = {
    {"GasTemp", 225}, {"GasTempTune", 225}, {"DryingGas", 15}, {"DryingGasTune", 15}};
constexpr const char* kIonFunnelOption = "IonFunnel";

// The strings of a variant holding a one-dimensional array of strings; none
// for any other value.
std::vector<Bstr> stringsOf(const Variant& value) {
    std::vector<Bstr> out;
    const SafeArray* array = value.vt() == (VT_ARRAY | VT_BSTR) ? value.parray() : nullptr;
    int32_t lower = 0;
    int32_t upper = -1;
    if (!array || array->dims() != 1 || FAILED(array->lowerBound(1, &lower)) ||
        FAILED(array->upperBound(1, &upper)))
        return out;
    for (int32_t i = lower; i <= upper; ++i) {
        Variant element;
        const int32_t index[] = {i};
        out.push_back(SUCCEEDED(array->getElement(index, element)) && element.vt() == VT_BSTR
                          ? element.bstrVal()
                          : Bstr(""));
    }
    return out;
}

} // namespace

struct CParameterKeelboardTable::BlockRow {
    const keelboardTable::Row* row;
    const char* name; // the row's name for this model
};

struct CParameterKeelboardTable::Interfaces {
    ComPtr<IQvlMSGeneral> general;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IQvlMSActuals> actuals;
    ComPtr<IQvlMSCalibrations> calibrations;
    ComPtr<IQvlMSDataDependentExperiments> dde;
};

// ----------------------------------------------------------- well-known names

int32_t WellKnownParameterIndexes::setpoint(std::string_view name) {
    return setpointList().get(name);
}
int32_t WellKnownParameterIndexes::actual(std::string_view name) {
    return actualList().get(name);
}
int32_t WellKnownParameterIndexes::calibration(std::string_view name) {
    return calibrationList().get(name);
}
int32_t WellKnownParameterIndexes::dataDependent(std::string_view name) {
    return dataDependentList().get(name);
}
void WellKnownParameterIndexes::reset() {
    setpointList().reset();
    actualList().reset();
    calibrationList().reset();
    dataDependentList().reset();
}

// ------------------------------------------------------------------ the table

CParameterKeelboardTable::CParameterKeelboardTable(IQvlMSGeneral* general)
    : setpointDefinitions(std::make_unique<SetpointDefinitions>()),
      readbackDefinitions(std::make_unique<SetpointDefinitions>()) {
    CTraceScope scope(9, "CDataInstance::CreateParameterIndexToKeelboardIndex");
    Interfaces itf;
    itf.general = general;
    if (itf.general) {
        itf.general.queryInterface(itf.setpoints);
        itf.general.queryInterface(itf.actuals);
        itf.general.queryInterface(itf.calibrations);
        itf.general.queryInterface(itf.dde);
    }

    int32_t maxExperiments = 0;
    if (itf.setpoints && SUCCEEDED(itf.setpoints->NumberOfMaxExperiments(&maxExperiments)))
        globalMaxExperiments = maxExperiments;

    if (itf.general) {
        Variant names;
        if (SUCCEEDED(itf.general->SprayChamberNames(&names)))
            sprayChamberNames = stringsOf(names);
    }

    extendedQTofNames = ExtendedQTofNamesInForce();
    for (const keelboardTable::Row& row : kBlockRows)
        LoadRow(BlockRow{&row, extendedQTofNames && row.qtofX ? row.qtofX : row.name}, itf);

    ResolveWellKnownIndexes(itf);

    bool ionFunnel = false;
    if (itf.general) {
        Variant options;
        if (SUCCEEDED(itf.general->MSOptionList(&options)))
            for (const Bstr& option : stringsOf(options))
                ionFunnel = ionFunnel || equalsIgnoringAsciiCase(option.str(), kIonFunnelOption);
    }
    standbyTable = BuildOverrideTable(true, ionFunnel, itf);
    offTable = BuildOverrideTable(false, ionFunnel, itf);
    scope.TracePrint("%zu block keys, %zu method keys, %d spray chambers%s", blockMap.size(),
                     methodMap.size(), SprayChamberCount(), ionFunnel ? ", IonFunnel" : "");
}

CParameterKeelboardTable::~CParameterKeelboardTable() = default;

bool CParameterKeelboardTable::ExtendedQTofNamesInForce() {
    return globalEnumMSInstumentType == 1 && globalNewGenerationFlag == 1;
}

ParameterTableSlot& ParameterTableSlot::operator=(std::unique_ptr<CParameterKeelboardTable> table) {
    std::lock_guard lock(mutex_);
    current_.store(table.get(), std::memory_order_release);
    if (table)
        tables_.push_back(std::move(table));
    return *this;
}

void ParameterTableSlot::reset() {
    std::lock_guard lock(mutex_);
    current_.store(nullptr, std::memory_order_release);
    tables_.clear();
}

void CParameterKeelboardTable::Enter(std::unique_ptr<ParameterMapEntry> entry, int32_t blockKey,
                                     const int32_t* methodKey) {
    ParameterMapEntry* kept = entry.get();
    entries.push_back(std::move(entry));
    blockMap[blockKey] = kept;
    if (methodKey)
        methodMap[*methodKey] = kept;
}

void CParameterKeelboardTable::LoadRow(const BlockRow& blockRow, Interfaces& itf) {
    const keelboardTable::Row& row = *blockRow.row;
    const Bstr name(blockRow.name);
    const int32_t displayKind = displayKindOf(blockRow.name);
    // The readback definitions of word 28 are asked under the row's name,
    // its map entry under the actual's own name.
    const char* actualName = row.word == kVaporizerWord ? kVaporizerActualName : blockRow.name;
    switch (row.kind) {
    case ScanTimeParameters:
        LoadScanTimeEntries(blockRow, itf);
        if (row.readback)
            LoadNonscanActualEntry(row.word, actualName, itf);
        LoadOneSetpointDefs(setpointDefinitions->data(), row.word, itf.setpoints.get(), name,
                            row.readback, displayKind);
        if (row.readback)
            LoadOneReadbackDefs(readbackDefinitions->data(), row.word, itf.actuals.get(), name,
                                true, displayKind);
        break;
    case NonscanActuals:
        LoadNonscanActualEntry(row.word, actualName, itf);
        LoadOneReadbackDefs(readbackDefinitions->data(), row.word, itf.actuals.get(), name, false,
                            displayKind);
        break;
    case ControlParameters: {
        auto entry = std::make_unique<ParameterMapEntry>();
        entry->kind = ControlParameters;
        entry->parameterIndex = row.control;
        entry->blockWord = row.word;
        const int32_t code = row.control;
        Enter(std::move(entry), row.word, &code);
        if (row.readback) {
            LoadNonscanActualEntry(row.word, actualName, itf);
            LoadOneReadbackDefs(readbackDefinitions->data(), row.word, itf.actuals.get(), name,
                                true, displayKind);
        }
        break;
    }
    default:
        break;
    }
}

void CParameterKeelboardTable::LoadScanTimeEntries(const BlockRow& blockRow, Interfaces& itf) {
    CTraceScope scope(9,
                      "CDataInstance::LoadOneParameterIndexToKeelboardTable(ScanTimeParameters)");
    const keelboardTable::Row& row = *blockRow.row;
    int32_t index = 0;
    if (!itf.setpoints || FAILED(itf.setpoints->SetpointIndex(Bstr(blockRow.name), &index))) {
        // A name the method object does not know gets no entry.
        scope.TracePrint("%s unknown, word %d not mapped", blockRow.name, row.word);
        return;
    }
    VARIANT_BOOL tune = VARIANT_FALSE;
    itf.setpoints->SetpointIsTuneDependent(index, &tune);
    int32_t type = 0;
    itf.setpoints->SetpointType(index, &type);
    int32_t copies = 1;
    VARIANT_BOOL scanDependent = VARIANT_FALSE;
    if (tune != VARIANT_TRUE &&
        SUCCEEDED(itf.setpoints->SetpointIsScanSegmentDependent(index, &scanDependent)) &&
        scanDependent == VARIANT_TRUE)
        copies = globalMaxExperiments;
    // Every copy stays inside the block, and the first one always exists.
    copies = std::clamp(copies, 1, kBlockWords - row.word);
    for (int32_t i = 0; i < copies; ++i) {
        auto entry = std::make_unique<ParameterMapEntry>();
        entry->kind = ScanTimeParameters;
        entry->parameterIndex = index;
        entry->experiment = i;
        entry->wordCount = row.words;
        entry->blockWord = row.word + i;
        entry->typeCode = type;
        entry->tuneDependent = tune == VARIANT_TRUE ? -1 : 0;
        Enter(std::move(entry), row.word + i, i == 0 ? &index : nullptr);
    }
    scope.TracePrint("%s index %d word %d copies %d", blockRow.name, index, row.word, copies);
}

void CParameterKeelboardTable::LoadNonscanActualEntry(int32_t blockWord, const char* name,
                                                      Interfaces& itf) {
    CTraceScope scope(9, "CDataInstance::LoadOneParameterIndexToKeelboardTable(NonscanActuals)");
    int32_t index = 0;
    if (!itf.actuals || FAILED(itf.actuals->ActualIndex(Bstr(name), &index))) {
        // No entry: an index 0 entry would take the keys of actual 0 over.
        scope.TracePrint("%s unknown, readback word %d not mapped", name, blockWord);
        return;
    }
    int32_t type = 0;
    itf.actuals->ActualType(index, &type);
    auto entry = std::make_unique<ParameterMapEntry>();
    entry->kind = NonscanActuals;
    entry->parameterIndex = index;
    entry->blockWord = blockWord;
    entry->typeCode = type;
    const int32_t methodKey = index + kReadbackKeyOffset;
    Enter(std::move(entry), blockWord + kReadbackKeyOffset, &methodKey);
}

void CParameterKeelboardTable::ResolveWellKnownIndexes(Interfaces& itf) {
    auto resolve = [](WellKnownList& list, auto&& lookup) {
        list.forEachName([&](const std::string& name) {
            int32_t index = 0;
            if (SUCCEEDED(lookup(Bstr(name), &index)))
                list.set(name, index);
        });
    };
    if (itf.setpoints)
        resolve(setpointList(),
                [&](const Bstr& n, int32_t* i) { return itf.setpoints->SetpointIndex(n, i); });
    if (itf.actuals)
        resolve(actualList(),
                [&](const Bstr& n, int32_t* i) { return itf.actuals->ActualIndex(n, i); });
    if (itf.calibrations)
        resolve(calibrationList(), [&](const Bstr& n, int32_t* i) {
            return itf.calibrations->CalibrationIndex(n, i);
        });
    if (itf.dde)
        resolve(dataDependentList(),
                [&](const Bstr& n, int32_t* i) { return itf.dde->DDESetpointIndex(n, i); });
}

std::unique_ptr<ParameterOverrideTable>
CParameterKeelboardTable::BuildOverrideTable(bool standby, bool ionFunnel, Interfaces& itf) const {
    auto table = std::make_unique<ParameterOverrideTable>();
    const char* section = standby ? kStandbyParametersSection : kOffParametersSection;
    const auto build = [&](const auto& entries) {
        for (const OverrideTemplateEntry& t : entries) {
            ParameterOverrideEntry entry;
            entry.value = t.value;
            // A name the method object does not know gets no entry.
            if (!itf.setpoints ||
                FAILED(itf.setpoints->SetpointIndex(Bstr(t.name), &entry.parameterIndex)))
                continue;
            if (ionFunnel)
                for (const OverrideTemplateEntry& funnel : kIonFunnelValues)
                    if (std::string_view(funnel.name) == t.name)
                        entry.value = funnel.value;
            double configured = 0.0;
            if (g_ConfigFile.GetValue(t.name, &configured, section))
                entry.value = configured;
            table->entries.push_back(entry);
        }
    };
    build(kCapillaryTemplate);
    if (standby)
        build(kStandbyTemplate);
    else
        build(kOffTemplate);
    return table;
}

const ParameterMapEntry* CParameterKeelboardTable::FindByParameterIndex(int32_t index,
                                                                        int32_t kind) const {
    const auto found = methodMap.find(kind == NonscanActuals ? index + kReadbackKeyOffset : index);
    return found == methodMap.end() ? nullptr : found->second;
}

HRESULT CParameterKeelboardTable::FromParameterIndexToKeelboardIndex(int32_t index, int32_t kind,
                                                                     int32_t* blockWord) const {
    const ParameterMapEntry* entry = FindByParameterIndex(index, kind);
    if (!entry)
        return E_INVALIDARG;
    if (blockWord)
        *blockWord = entry->blockWord;
    return S_OK;
}

const ParameterMapEntry* CParameterKeelboardTable::FindByKeelboardIndex(int32_t blockWord,
                                                                        int32_t kind) const {
    const auto found =
        blockMap.find(kind == NonscanActuals ? blockWord + kReadbackKeyOffset : blockWord);
    return found == blockMap.end() ? nullptr : found->second;
}

HRESULT CParameterKeelboardTable::FromKeelboardIndexToParameterIndex(int32_t blockWord,
                                                                     int32_t kind,
                                                                     int32_t* index) const {
    const ParameterMapEntry* entry = FindByKeelboardIndex(blockWord, kind);
    if (!entry)
        return E_INVALIDARG;
    if (index)
        *index = entry->parameterIndex;
    return S_OK;
}

Bstr CParameterKeelboardTable::GetSprayChamberName(int32_t i) const {
    if (i < 0 || i >= SprayChamberCount())
        return Bstr();
    return sprayChamberNames[static_cast<size_t>(i)];
}
