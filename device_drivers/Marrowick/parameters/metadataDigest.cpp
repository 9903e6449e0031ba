// The readback digest: what each spectrum's two blocks change against the
// last control block. The worker calls UpdateMetadataAtom before the
// spectrum path; it normalises a few words of the incoming blocks (absolute
// lens voltages, the polarity words of every experiment, the vaporizer of a
// source without one), compares block words 0-761 with the copy (the fault
// registers, words 762-769, go to the fault evaluation), reacts to each
// changed word and keeps the copy. Readback words other than 52, 53, 58,
// 60, 61, 62 and 72 are digested only in a full pass (at most one per 5 s of
// the process clock): a change between two passes stays in the incoming
// block until the next one, the copy keeps the old value meanwhile.
//
// Locking: the copy is read and written under g_csGlobal; the lock is let go
// around every reaction (notifications, configuration writes, the ion-source
// and run-state changes take it again themselves).
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "CTraceScope.h"
#include "cLocale.h"
#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "instance/CDataInstance.h"
#include "instance/clientWaits.h"
#include "link/firmwareFloat.h"
#include "parameters/modelAccess.h"
#include "tickCount.h"

namespace {

// Block words 0-761 are compared: the setpoint block and the readbacks up to
// the fault registers.
constexpr int32_t kComparedWords = kReadbackOffset + e_fault_registers;
constexpr uint32_t kFullPassMs = 5000;
constexpr uint32_t kTemperatureHoldMs = 5000;
// Copy word 494 (readback 109) starts as the MS-option id less this.
constexpr int32_t kMSOptionCopyBase = 3776;
// Readback 109 carries the MS-option code.
constexpr int32_t kMSOptionsReadbackWord = e_apciCap + 4;
constexpr int32_t kTooOldFirmwareString = 8589;
constexpr int32_t kTooOldFirmwarePriority = 900;
constexpr int32_t kOldestCheckedFirmware = 561; // thousandths of the version
constexpr int32_t kIonSourceTakenOver = 8692;   // the host's source value appended
constexpr double kCoronaVoltageFactor = 1000.0;
constexpr int32_t kNoIonSource = -3;

const std::string kActualPrefix = "REG[ACTUAL].OBJ[1].NDR[";
const std::string kConfigurationPrefix = "REG[CONFIGURATION].OBJ[1].NDR[";

std::string actualLocation(const std::string& name) {
    return kActualPrefix + name + "]";
}

// The sources with a vaporizer heater.
bool hasVaporizer(int32_t source) {
    return source == 1 || source == 2 || source == 3 || source == 10 || source == 14;
}

// The driver ion-source codes the firmware may report as a spray chamber.
bool reportableSource(int32_t code) {
    return (code >= 1 && code <= 10) || code == 13 || code == 14;
}

bool alwaysDigested(int32_t readbackWord) {
    switch (readbackWord) {
    case e_cds_valve:
    case e_msstream_valve:
    case e_long_extra3:
    case e_inletType:
    case e_sprayChamberType:
    case e_run_state:
    case e_acquisitionSpeed:
        return true;
    default:
        return false;
    }
}

// The driver ion-source codes with their trace and the value the host knows
// the source by (-1: none).
struct IonSourceCode {
    int32_t code;
    const char* trace;
    int32_t hostValue;
};
constexpr IonSourceCode kIonSources[] = {
    {0, "e_ion_es", 0},        {1, "e_ion_apci", 7},
    {2, "e_ion_appi", 8},      {3, "e_ion_kelpo", 4},
    {4, "e_ion_nanospray", 2}, {5, "e_ion_wendlock", 1},
    {6, "e_ion_dualesi", 5},   {7, "e_ion_maldi", 3},
    {8, "e_ion_maldipdf", -1}, {9, "e_ion_dualnanospray", 6},
    {10, "e_ion_xesi", 9},     {13, "e_ion_gcapci", 10},
    {14, "e_ion_dualvrq", 11},
};

const IonSourceCode* ionSourceOf(int32_t code) {
    for (const IonSourceCode& source : kIonSources)
        if (source.code == code)
            return &source;
    return nullptr;
}

// A block word's value: integer words as integers, the others as floats.
double wordValue(int32_t word, uint32_t bits) {
    return blockWordIsInteger(word) ? static_cast<double>(wordToInt(bits))
                                    : static_cast<double>(std::bit_cast<float>(bits));
}

// The serial number's four packed characters: none (the first 0) or four
// printable ASCII characters.
bool serialCharactersPrintable(uint32_t packed) {
    if ((packed & 0xFFu) == 0)
        return true;
    for (int32_t i = 0; i < 4; ++i) {
        const uint32_t c = (packed >> (8 * i)) & 0xFFu;
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

uint32_t floatBits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Whether the clock has passed `deadline` (32-bit tick counts wrap).
bool passed(uint32_t now, uint32_t deadline) {
    return static_cast<int32_t>(now - deadline) > 0;
}

// The readbacks notified under their own trace and data-access location.
struct NamedReadback {
    int32_t word;
    const char* trace;
    const char* location; // null: the actual only
};
constexpr NamedReadback kNamedReadbacks[] = {
    {e_gasTemp, "e_gasTemp updated from %f to %f", "GASTEMP"},
    {e_capCur, "e_capCur updated from %f to %f", "CAPCUR"},
    {e_chamCur, "e_chamCur updated from %f to %f", "CHAMBERCURRENT"},
    {e_dryingGas, "e_dryingGas updated from %f to %f", "DRYINGGAS"},
    {e_nebPres, "e_nebPres updated from %f to %f", "NEBULIZER"},
    {e_ion_polarity, "e_ion_polarity updated from %f to %f", "IONPOLARITY"},
    {e_slicerIndex, nullptr, "SLICERPOSITION"},
    {e_octknee, "e_octKnee updated from %f to %f", "TOFVACUUM"},
};

// The setpoints of four experiments notified as LOCATION:k, k = 1 to 4.
struct ExperimentSetpoint {
    int32_t firstWord;
    const char* trace;
    const char* location;
};
constexpr ExperimentSetpoint kExperimentSetpoints[] = {
    {e_esCap, "e_esCap (Index=%d) from %f to %f", "CAPILLARY"},
    {e_coronaCur, "e_coronaCur (Index=%d) from %f to %f", "CORONA"},
    {e_fragment, "e_fragment (Index=%d) from %f to %f", "FRAGMENTOR"},
    {e_skim1, "e_skim1 (Index=%d) from %f to %f", "SKIMMER"},
    {e_octpeak, "e_octpeak (Index=%d) from %f to %f", "OCTRFV"},
};
constexpr int32_t kNotifiedExperiments = 4;

// The temperature pairs: setpoint in the acquisition and in the tune view,
// the actual and its readback word.
struct TemperaturePair {
    const char* acquisition;
    const char* tune;
    const char* actual;
    int32_t word;
};
constexpr TemperaturePair kTemperaturePairs[] = {
    {"GasTemp", "GasTempTune", "GasTemp", e_gasTemp},
    {"Vaporizer", "VaporizerTune", "Vapor", e_vaporizer},
    {"VaporAPCI", "VaporAPCITune", "Vapor", e_vaporizer},
    {"DryingGas", "DryingGasTune", "DryingGas", e_dryingGas},
    {"NebPres", "NebPresTune", "NebPres", e_nebPres},
    {"SheathGasFlow", "SheathGasFlowTune", "RefNeb", e_nebPrDrv},
    {"SheathGasTemp", "SheathGasTempTune", "Vapor", e_vaporizer},
};

} // namespace

// What one pass knows besides the word it digests.
struct CDataInstance::DigestContext {
    const CWrapperAtom& wrapper;
    const uint32_t* block; // the wrapper's two blocks
    int32_t internalState; // read before the pass
};

void CDataInstance::NotifyLocation(const std::string& location, const Variant& value) {
    if (const ClientRef driver = FindClient(0))
        driver->NotifyChanged(Bstr(location), Bstr(kNotifyTypeVariant), value);
}

void CDataInstance::AllocateLastControlBlock() {
    CriticalSectionLock lock(g_csGlobal);
    try {
        // Start-up made the copy already (other parts keep words in it
        // before the first spectrum); a copy of another size is made anew.
        if (m_LastControlBlock.size() != static_cast<size_t>(kBlockPairWords))
            m_LastControlBlock.assign(kBlockPairWords, 0);
    } catch (const std::bad_alloc&) {
        m_LastControlBlock.clear();
        return;
    }
    m_LastControlBlock[kReadbackOffset + e_runRetentionTime] = floatBits(0.0f);
    m_LastControlBlock[kReadbackOffset + kMSOptionsReadbackWord] =
        floatBits(static_cast<float>(m_nMSOptionId - kMSOptionCopyBase));
    const int32_t source = m_nIonSourceType;
    m_LastControlBlock[kReadbackOffset + e_sprayChamberType] =
        intToWord(reportableSource(source) ? source : 0);
}

HRESULT CDataInstance::UpdateMetadataAtom(CWrapperAtom& wrapper) {
    CTraceScope scope(2, "CDataInstance::UpdateMetadataAtom");
    if (wrapper.m_blocks.size() != static_cast<size_t>(kBlockPairWords))
        return E_INVALIDARG;
    uint32_t* block = wrapper.m_blocks.data();
    uint32_t* readbacks = block + kReadbackOffset;

    // 1. First call: the copy, and the states that follow the first block.
    if (!m_bLastControlBlockReady) {
        AllocateLastControlBlock();
        {
            CriticalSectionLock lock(g_csGlobal);
            if (m_LastControlBlock.size() != static_cast<size_t>(kBlockPairWords))
                return E_OUTOFMEMORY;
        }
        m_bLastControlBlockReady = true;
        const int32_t source = m_nIonSourceType;
        readbacks[e_sprayChamberType] = intToWord(source);
        block[e_sprayChamberType] = intToWord(source);
        m_nLCStreamToMS = blockFloat(block, e_msstream_valve) != 0.0f ? 1 : 0;
        m_nCalibrateSolution = firmwareWordToInt(block[e_cds_valve]);
        m_bAppiLampOn = blockFloat(block, e_parm_appiLamp) != 0.0f;
    }

    // 2. Faults, once the MS options are known.
    const DigestContext context{wrapper, block, GetInstrumentRunState()};
    if (m_nMSOptionsKnown != 0) {
        const HRESULT hr = Faults(m_LastControlBlock, wrapper);
        if (hr != S_OK) {
            scope.TracePrint("hr = 0x%x", static_cast<unsigned>(hr));
            return hr;
        }
    }
    // 3. Readbacks without a spectrum carry nothing else to digest.
    if (wrapper.m_nKind == ATOMTYPE_GENERIC)
        return S_OK;

    // 4. Lens voltages as absolute values, for every experiment of the
    // spectrum (the arrays hold eight).
    const int32_t experiments =
        std::clamp(blockInt(block, e_experiment_tag), 0, kBlockArrayEntries);
    for (int32_t i = 0; i < experiments; ++i)
        for (const int32_t first : {e_fragment, e_skim1, e_esCap})
            block[first + i] &= 0x7FFFFFFFu;

    // 5. A full pass once the clock reaches the full-pass time.
    const uint32_t now = GetTickCount();
    const bool full = !m_bFullPassScheduled || tickReached(now, m_nFullPassTime);

    // 6. Polarities of the experiments.
    const int32_t polarity = firmwareWordToInt(block[e_ion_polarity]);
    const bool fastPolarity = m_nViewContext == kViewTune ? m_nFastPolarityEnabledInTuneMode == 1
                                                          : m_nFastPolarityRequested == 1;
    if (fastPolarity) {
        // Experiment 0 of eight per-experiment arrays takes the scalar values.
        constexpr std::pair<int32_t, int32_t> kScalarToArray[] = {
            {e_vLiner, e_esChamber}, {e_vM1, e_esExtra2},         {e_vM2, e_esExtra1},
            {e_vP1, e_apciChamber},  {e_vPulse1, e_coronaCurNeg}, {e_parm_vPulse2, e_apciExtra1},
            {e_v2DC, e_apciExtra2},  {e_vMcpBack, e_apciExtra3},
        };
        for (const auto& [from, to] : kScalarToArray)
            block[to] = block[from];
        scope.TracePrint("In fast polarity enabled mode");
        const float second = polarity == 0 ? 1.0f : 0.0f;
        block[e_ion_polarity + 1] = floatBits(second);
        readbacks[e_ion_polarity + 1] = floatBits(second);
        scope.TracePrint("ionpolarity0 = %d, ionpolarity1 = %d", polarity,
                         static_cast<int32_t>(second));
    } else {
        for (int32_t i = 1; i <= 3; ++i) {
            block[e_ion_polarity + i] = floatBits(static_cast<float>(polarity));
            readbacks[e_ion_polarity + i] = floatBits(static_cast<float>(polarity));
        }
        scope.TracePrint("ionpolarity = %d", polarity);
    }

    // 7. Without a vaporizer any vaporizer readback counts as a change.
    if (!hasVaporizer(m_nIonSourceType)) {
        CriticalSectionLock lock(g_csGlobal);
        m_LastControlBlock[kReadbackOffset + e_vaporizer] = 0;
    }

    // 8. The comparison: the changed words first, in one pass under the lock.
    std::vector<int32_t> changed;
    {
        CriticalSectionLock lock(g_csGlobal);
        const uint32_t* copy = m_LastControlBlock.data();
        for (int32_t b = 0; b < kComparedWords; ++b)
            if (copy[b] != block[b])
                changed.push_back(b);
    }
    HRESULT result = S_OK;
    const CParameterKeelboardTable* table = m_pParameterTable.get();
    for (const int32_t b : changed) {
        uint32_t before;
        {
            CriticalSectionLock lock(g_csGlobal);
            before = m_LastControlBlock[static_cast<size_t>(b)];
        }
        const uint32_t after = block[b];
        bool updateCopy = true;
        if (b >= kReadbackOffset) {
            const int32_t w = b - kReadbackOffset;
            if (!full && !alwaysDigested(w))
                continue;
            const ParameterMapEntry* entry =
                table ? table->FindByKeelboardIndex(w, NonscanActuals) : nullptr;
            if (entry)
                DigestReadback(context, w, entry->parameterIndex, before, after, &updateCopy,
                               &result);
        } else {
            DigestSetpoint(b, before, after, &updateCopy);
        }
        if (updateCopy) {
            CriticalSectionLock lock(g_csGlobal);
            m_LastControlBlock[static_cast<size_t>(b)] = after;
        }
    }

    // 9.
    if (full) {
        m_nFullPassTime = now + kFullPassMs;
        m_bFullPassScheduled = true;
    }
    // 10.
    if (result == S_OK)
        CheckTemperatureReadiness();
    scope.TracePrint("hr = 0x%x", static_cast<unsigned>(result));
    return result;
}

void CDataInstance::DigestSetpoint(int32_t word, uint32_t before, uint32_t after,
                                   bool* updateCopy) {
    CTraceScope scope(2, "CDataInstance::UpdateMetadataAtom");
    const CParameterKeelboardTable* table = m_pParameterTable.get();
    const ParameterMapEntry* entry =
        table ? table->FindByKeelboardIndex(word, ScanTimeParameters) : nullptr;
    if (!entry)
        return;
    if (entry->kind == ControlParameters) {
        if (word == e_extra_valve3) {
            // The parameter atom's sequence number: only its acknowledgement
            // (the firmware's response) moves the copy's word, or a spectrum
            // that shows the new number first would swallow that response.
            *updateCopy = false;
            return;
        }
        bool queueEmpty;
        {
            CriticalSectionLock lock(g_csGlobal);
            m_ParameterOut.m_bIsBusy = false;
            queueEmpty = m_ParameterOut.empty();
        }
        if (queueEmpty)
            UpdateNotReadyStates(kNotReadyParameters, 0);
        return;
    }
    if (entry->kind != ScanTimeParameters)
        return;
    const int32_t index = entry->parameterIndex;
    const double old = wordValue(word, before);
    const double value = wordValue(word, after);
    if (word == e_numberOfPoints || word == e_numberOfTransients) {
        scope.TracePrint(word == e_numberOfPoints ? "e_numberOfPoints (Index=%d) from %f to %f"
                                                  : "e_numberOfTransients (Index=%d) from %f to %f",
                         index, old, value);
        return;
    }
    for (const ExperimentSetpoint& s : kExperimentSetpoints) {
        const int32_t k = word - s.firstWord + 1;
        if (k < 1 || k > kNotifiedExperiments)
            continue;
        scope.TracePrint(s.trace, index, old, value);
        NotifyLocation(actualLocation(cFormat("%s:%d", s.location, k)), Variant(value));
        return;
    }
}

void CDataInstance::DigestReadback(const DigestContext& context, int32_t word, int32_t actualIndex,
                                   uint32_t before, uint32_t after, bool* updateCopy,
                                   HRESULT* result) {
    CTraceScope scope(2, "CDataInstance::UpdateMetadataAtom");
    const double old = wordValue(word, before);
    const double value = wordValue(word, after);
    const auto notifyActual = [&](double v) { BrolNotifyActualChanged(actualIndex, v); };

    for (const NamedReadback& named : kNamedReadbacks) {
        if (named.word != word)
            continue;
        if (named.trace)
            scope.TracePrint(named.trace, old, value);
        else
            scope.TracePrint("Slicer Position:%d updated from %f to %f", actualIndex, old, value);
        notifyActual(value);
        NotifyLocation(actualLocation(named.location), Variant(value));
        return;
    }

    switch (word) {
    case e_temperature:
    case e_zone5:
    case e_turbo1Spd:
    case e_turbo2Spd:
    case e_turbo1Pwr:
    case e_turbo2Pwr:
    case e_gasTpDrv:
    case e_vapTpDrv:
    case e_nebPrDrv:
    case e_gasFloDrv:
    case e_esChamber:
    case e_apciCap:
    case e_esCap:
        scope.TracePrint("NonscanActuals:%d updated from %f to %f", actualIndex, old, value);
        notifyActual(value);
        break;
    case e_apciExtra4:
        scope.TracePrint("e_apciExtra4 updated from %f to %f", old, value);
        notifyActual(value);
        break;
    case e_parm_version: {
        if (std::isfinite(value)) {
            const int64_t thousandths = static_cast<int64_t>(value * 1000.0 + 0.5) % 1000;
            if (thousandths < kOldestCheckedFirmware &&
                g_ConfigFile.GetValue("FWVersionCheck", 0) == 1)
                AddErrorString(kTooOldFirmwareString, kTooOldFirmwarePriority, 1, Bstr());
        }
        const std::string text = cFormat("%7.3f", value);
        g_ConfigFile.SetValue("FirmwareVersion", text.c_str());
        NotifyLocation(kConfigurationPrefix + "FIRMWAREVERSION]", Variant(text.c_str()));
        break;
    }
    case e_parm_appiLamp:
        scope.TracePrint("e_parm_extra12 updated from %f to %f", old, value);
        if (m_bDataFilesOpen)
            m_bAppiLampOn = value != 0.0;
        notifyActual(value);
        NotifyLocation("APPIUVLampOn", Variant(value));
        NotifyLocation(actualLocation("APPIUVLAMPON"), Variant(value));
        break;
    case e_runRetentionTime: {
        // The copy keeps the run time in minutes, and only during a run.
        *updateCopy = false;
        if (context.internalState != kTofRun)
            break;
        const double minutes = std::min(value, m_dStopTimeMs) / 60000.0;
        {
            CriticalSectionLock lock(g_csGlobal);
            m_LastControlBlock[kReadbackOffset + e_runRetentionTime] =
                floatBits(static_cast<float>(minutes));
        }
        notifyActual(minutes);
        BrolNotifyActualChangedLusk(IDS_LOC_RUNTIME, Variant(minutes));
        break;
    }
    case e_vaporizer:
        if (hasVaporizer(m_nIonSourceType)) {
            scope.TracePrint("e_vaporizer updated from %f to %f", old, value);
            notifyActual(value);
            NotifyLocation(actualLocation("VAPOR"), Variant(value));
        } else {
            scope.TracePrint("e_vaporizer value is 0");
            notifyActual(0.0);
            NotifyLocation(actualLocation("VAPOR"), Variant(0.0));
        }
        break;
    case e_roughVac:
    case e_highVac: {
        const bool rough = word == e_roughVac;
        scope.TracePrint(rough ? "e_roughVac updated from %f to %f"
                               : "e_highVac updated from %f to %f",
                         old, value);
        const double vacuum = globalEnumMSInstumentType == 0 ? value * kTofVacuumFactor : value;
        notifyActual(vacuum);
        NotifyLocation(actualLocation(rough ? "ROUGHVAC" : "HIGHVAC"), Variant(vacuum));
        break;
    }
    case e_coronaVol:
        scope.TracePrint("e_coronaVol updated from %f to %f", old, value);
        notifyActual(value * kCoronaVoltageFactor);
        NotifyLocation(actualLocation("CORONAVOL"), Variant(value * kCoronaVoltageFactor));
        break;
    case e_cds_valve:
        scope.TracePrint("e_cds_valve updated from %f to %f", old, value);
        notifyActual(value);
        if (m_bDataFilesOpen)
            m_nCalibrateSolution = checkedDoubleToInt(value);
        NotifyLocation(actualLocation("CALIBRATESOLUTION"), Variant(value));
        break;
    case e_msstream_valve:
        scope.TracePrint("e_msstream_valve updated from %f to %f", old, value);
        if (m_bDataFilesOpen)
            m_nLCStreamToMS = value != 0.0 ? 1 : 0;
        notifyActual(value);
        NotifyLocation(actualLocation("LCSTREAMTOMS"), Variant(value));
        break;
    case e_extra_valve3:
        *updateCopy = false;
        break;
    case e_long_extra1:
    case e_long_extra4: {
        const uint32_t* readbacks = context.block + kReadbackOffset;
        if (!serialCharactersPrintable(readbacks[e_long_extra4])) {
            // Not filled in yet (all ones before the firmware's first
            // readback cycle): the number the instance has stays.
            scope.TracePrint("Serial number characters 0x%x ignored", readbacks[e_long_extra4]);
            break;
        }
        const Bstr serial(
            FormatSerialNumber(readbacks[e_long_extra4], wordToInt(readbacks[e_long_extra1])));
        g_ConfigFile.SetValue("SerialNumber", serial.c_str());
        {
            CriticalSectionLock lock(g_csGlobal);
            m_bstrSerialNumber = serial;
        }
        NotifyLocation(kConfigurationPrefix + "COMPONENTSN]", Variant(serial));
        break;
    }
    case e_inletType: {
        const int32_t inlet = wordToInt(after);
        scope.TracePrint("e_inletType update from %ld to %ld", static_cast<long>(wordToInt(before)),
                         static_cast<long>(inlet));
        m_nCalibrateSolution = inlet == 2 || inlet == 3 ? 1 : 0;
        break;
    }
    case e_sprayChamberType: {
        const HRESULT hr = DigestIonSource(actualIndex, wordToInt(before), wordToInt(after));
        if (FAILED(hr))
            *result = hr;
        break;
    }
    case e_run_state:
        DigestRunState(context, actualIndex, wordToInt(before), wordToInt(after));
        break;
    case e_acquisitionSpeed:
        scope.TracePrint("e_ion_polarity + 7 updated from %f to %f", old, value);
        notifyActual(value);
        // A rate of 0 (older firmware) has no sample interval to show.
        if (std::isfinite(value) && value > 0.0)
            NotifyLocation(actualLocation("BASEADCINTERVAL"), Variant(1.0 / value));
        break;
    case kMSOptionsReadbackWord:
        scope.TracePrint("e_apciCap + 4 updated from %.0f to %.0f", old, value);
        UpdateMSFlavors(checkedDoubleToInt(value), 1);
        break;
    case e_pulse_delay_segments:
    case e_pulse_width_segments:
        scope.TracePrint(word == e_pulse_delay_segments
                             ? "e_pulse_delay_segments updated from %ld to %ld"
                             : "e_pulse_width_segments updated from %ld to %ld",
                         static_cast<long>(wordToInt(before)), static_cast<long>(wordToInt(after)));
        notifyActual(static_cast<double>(after));
        break;
    default:
        break;
    }
}

HRESULT CDataInstance::DigestIonSource(int32_t actualIndex, int32_t before, int32_t reported) {
    CTraceScope scope(2, "CDataInstance::UpdateMetadataAtom");
    scope.TracePrint("New Ion source = %x", static_cast<unsigned>(reported));
    int32_t configured = m_nIonSourceType;
    if (reportableSource(reported)) {
        configured = reported;
        scope.TracePrint("%s", ionSourceOf(reported)->trace);
    } else if (reported == 0) {
        const int32_t modelClass = globalEnumMSInstumentType;
        if (modelClass == 1 || modelClass == 2) {
            configured = 0;
            scope.TracePrint("e_ion_es");
        } else if (modelClass == 0) {
            if (configured != kNoIonSource && !m_bSuppressControlStateWriteBack) {
                const int32_t method = GetSetpointSprayChamber();
                scope.TracePrint("globalSetpointSprayChamType=%d", method);
                switch (method) {
                case 0:
                case 4:
                case 5:
                case 6:
                case 7:
                case 9:
                case 10:
                case 13:
                case 14:
                    configured = method;
                    break;
                default:
                    scope.TracePrint("Going to Standby");
                    configured = kNoIonSource;
                    break;
                }
            }
            scope.TracePrint("CurrentSprayChamType=%d", configured);
        }
    }
    m_nIonSourceType = configured;
    PutIonSourceToRegistry(configured);
    UpdateIonSource();
    const HRESULT result = NewTimeSegment();
    scope.TracePrint("e_sprayChamberType updated from %ld to %ld", static_cast<long>(before),
                     static_cast<long>(reported));
    const int32_t hostSource = GetActualSprayChamber();
    BrolNotifyActualChanged(actualIndex, hostSource);
    // A source the host has no value for (-1) has no message either.
    if (configured != kNoIonSource && configured != -1 && hostSource >= 0) {
        const std::string text = cFormat("%d", hostSource);
        QvlMSReportError(kSeverityInformation, kIonSourceTakenOver, text.c_str(), kSourceGeneral);
    }
    {
        CriticalSectionLock lock(g_csGlobal);
        m_LastControlBlock[kReadbackOffset + e_sprayChamberType] = intToWord(reported);
    }
    return result;
}

void CDataInstance::DigestRunState(const DigestContext& context, int32_t actualIndex,
                                   int32_t before, int32_t reported) {
    CTraceScope scope(2, "CDataInstance::UpdateMetadataAtom");
    scope.TracePrint("e_run_state updated from %ld to %ld", static_cast<long>(before),
                     static_cast<long>(reported));
    const int32_t now = static_cast<int32_t>(GetTickCount());
    const auto markNotData = [&] {
        if (m_lClockWhileNotData == 0) {
            m_lClockWhileNotData = now;
            scope.TracePrint("m_lChromatogramTime=%d", m_lChromatogramTime.load());
        }
    };
    switch (reported) {
    case kFirmwareReady:
        if (context.internalState == kTofRun) {
            scope.TracePrint("From Keelboard, finished the run");
            CriticalSectionLock lock(g_csGlobal);
            m_bStopRequest = true;
        }
        if (before == kFirmwareRunning) {
            int32_t divert = 0;
            if (SUCCEEDED(ReadMethodInt("DivertValve", 0, 0, &divert)))
                m_nLCStreamToMS = static_cast<int16_t>(divert);
        }
        markNotData();
        break;
    case kFirmwareArmed: {
        int32_t internalState;
        {
            CriticalSectionLock lock(g_csGlobal);
            internalState = m_nInternalTofState;
            if (m_bRunPrepared) {
                if (internalState == kTofReady) {
                    scope.TracePrint("From Tessik, the run has stopped; restart the Keelboard");
                    m_bRunPrepared = false;
                } else if (internalState == kTofRun) {
                    scope.TracePrint("From Keelboard, finished the run");
                    m_bStopRequest = true;
                }
            }
        }
        if (internalState == kTofPreparing) {
            UpdateRunStates(kTofWaiting);
            BrolNotifyActualChanged(actualIndex, 0.0);
            BrolNotifyActualChangedLusk(IDS_LOC_RUNTIME, Variant(0.0));
            CriticalSectionLock lock(g_csGlobal);
            m_LastControlBlock[kReadbackOffset + e_runRetentionTime] = floatBits(0.0f);
        }
        markNotData();
        break;
    }
    case kFirmwareRunning:
        m_nLastStartClock = context.wrapper.m_nCurrentTimeMs != 0
                                ? static_cast<uint32_t>(context.wrapper.m_nCurrentTimeMs)
                                : static_cast<uint32_t>(m_lLastSpectrum);
        scope.TracePrint("m_lLastStartClock=%d", static_cast<int32_t>(m_nLastStartClock));
        scope.TracePrint("m_lChromatogramTime=%d, m_lClockWhileNotData=%d",
                         m_lChromatogramTime.load(), m_lClockWhileNotData.load());
        m_lChromatogramTime += now - m_lClockWhileNotData.load();
        m_lClockWhileNotData = now;
        break;
    case kFirmwareNotReadyState:
    default:
        markNotData();
        break;
    }
    scope.TracePrint("m_lChromatogramTime=%d, m_lClockWhileNotData=%d", m_lChromatogramTime.load(),
                     m_lClockWhileNotData.load());
    BrolNotifyActualChanged(actualIndex, reported);
}

int32_t CDataInstance::CheckSprayChamber(int32_t setpointIndex, int32_t actualIndex, int32_t word,
                                         const std::vector<uint32_t>& copy) {
    CTraceScope scope(6, "CDataInstance::CheckSprayChamber");
    const CParameterKeelboardTable* table = m_pParameterTable.get();
    if (!table || !m_pIQvlMSSetpoints || !m_pIQvlMSActuals || word < 0 || word >= kBlockWords)
        return 0;
    // The method object's spray-chamber names are listed by driver source
    // code (0 ESI, 1 APCI, 2 APPI, ... 14), not by the host's value.
    const Bstr chamber = table->GetSprayChamberName(m_nIonSourceType);
    VARIANT_BOOL belongs = VARIANT_FALSE;
    if (FAILED(m_pIQvlMSSetpoints->SetpointIsValidForSource(setpointIndex, chamber, &belongs)) ||
        belongs != VARIANT_TRUE)
        return 0;
    Variant setpoint;
    if (FAILED(m_pIQvlMSSetpoints->get_SetpointValue(setpointIndex, m_nCurrentTimeSegment, 0,
                                                     &setpoint)) ||
        setpoint.vt() != VT_R8)
        return 0;
    double tolerance = 0.0;
    if (FAILED(m_pIQvlMSActuals->ActualTolerance(actualIndex, &tolerance)))
        return 0;
    const float high = static_cast<float>(setpoint.dblVal() + tolerance);
    const float low = static_cast<float>(setpoint.dblVal() - tolerance);
    float current;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (copy.size() != static_cast<size_t>(kBlockPairWords))
            return 0;
        current = std::bit_cast<float>(copy[static_cast<size_t>(kReadbackOffset + word)]);
    }
    const int32_t outside = current > high || current < low ? 1 : 0;
    scope.TracePrint("Setpoint=%d, Actual=%d, CurrentValue=%f, Low=%f, High=%f, IsItOutisde=%d",
                     setpointIndex, actualIndex, current, low, high, outside);
    return outside;
}

void CDataInstance::CheckTemperatureReadiness() {
    const uint32_t now = GetTickCount();
    const bool deadlineReached =
        !m_bTemperatureDeadlineSet || tickReached(now, m_nTemperatureDeadline);
    const bool deadlinePassed = !m_bTemperatureDeadlineSet || passed(now, m_nTemperatureDeadline);
    bool notReady;
    {
        CriticalSectionLock lock(g_csGlobal);
        notReady = m_MSStates.IsNotReady(kNotReadyTemperature);
    }
    const auto restart = [&] {
        m_nTemperatureDeadline = now + scaledWaitMs(kTemperatureHoldMs);
        m_bTemperatureDeadlineSet = true;
    };
    if (!notReady) {
        if (deadlinePassed) {
            restart();
            UpdateNotReadyStates(kNotReadyTemperature, 0);
        }
        return;
    }
    if (m_pIQvlMSSetpoints && m_pIQvlMSActuals) {
        const bool tune = m_nViewContext == kViewTune;
        for (const TemperaturePair& pair : kTemperaturePairs) {
            int32_t setpoint = -1;
            int32_t actual = -1;
            if (FAILED(m_pIQvlMSSetpoints->SetpointIndex(Bstr(tune ? pair.tune : pair.acquisition),
                                                         &setpoint)) ||
                FAILED(m_pIQvlMSActuals->ActualIndex(Bstr(pair.actual), &actual)))
                continue; // a setpoint this method does not have holds nothing
            if (CheckSprayChamber(setpoint, actual, pair.word, m_LastControlBlock) != 0) {
                restart();
                return;
            }
        }
    }
    if (deadlineReached) {
        restart();
        UpdateNotReadyStates(kNotReadyTemperature, 0);
    }
}
