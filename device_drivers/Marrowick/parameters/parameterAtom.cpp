// The method's values of one time segment as the firmware's control
// parameter block of a parameter atom (atom words 25 to 409): the view
// context, the ion source, the polarity of each experiment, the operating
// state and the mass range meet the block's fixed word layout here. Also
// the ion-source helpers the block and the operate check share (capillary
// setpoint per source, framework spray-chamber codes), and the labels of
// every block word. Worker thread, except the helpers (any thread).
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "CTraceScope.h"
#include "QvlTskMTCalc.h"
#include "instance/CDataInstance.h"
#include "link/firmwareFloat.h"
#include "parameters/setpointDefinitions.h"

namespace {

// Ion source codes of the driver.
constexpr int32_t kSourceAPCI = 1;
constexpr int32_t kSourceAPPI = 2;
constexpr int32_t kSourceMultimode = 3;
constexpr int32_t kSourceGCAPCI = 13;
bool isSheathGasSource(int32_t source) {
    return source == 10 || source == 14;
}

// Parameter-atom failure ids.
constexpr int32_t kErrPolarity = 8540;
constexpr int32_t kErrMSMSMode = 8541;
constexpr int32_t kErrPeakWidth = 8542;
constexpr int32_t kErrScanDependence = 8543;
constexpr int32_t kErrValue = 8545;
constexpr int32_t kErrArrayElement = 8546;
constexpr int32_t kErrSetpointCount = 8547;
constexpr int32_t kErrMultimode = 8550;
constexpr int32_t kErrMultimodeEnd = 8551;
constexpr int32_t kErrMinRange = 8552;
constexpr int32_t kErrRangeNotArray = 8553;
constexpr int32_t kErrDDERange = 8554;
constexpr int32_t kErrRangeElement = 8555;
constexpr int32_t kErrDDERangeNotArray = 8556;
constexpr int32_t kErrMaxRange = 8557;
constexpr int32_t kErrMassToTime = 8558;
constexpr int32_t kErrSegmentCount = 8559;
constexpr int32_t kErrPointLimit = 8583;
constexpr int32_t kErrScanSegmentsAtEnd = 8539;
constexpr int32_t kGainChannelArgument = 385;

constexpr int32_t kDefaultPointCount = 104992;
constexpr int32_t kPerExperimentWords = 8; // polarity, capillary, corona arrays
constexpr int32_t kLastFloatWordLow = 54;
constexpr int32_t kFirstFloatWordHigh = 65;
constexpr int32_t kLastFloatWordHigh = 344;
constexpr int32_t kCollisionGasWord = 26;
constexpr int32_t kCapillaryWord = 73;
constexpr int32_t kChargingWord = 105;
constexpr int32_t kCoronaWord = 121;
constexpr int32_t kQuadDCWord = 297;
constexpr int32_t kOperateWord = 12;
constexpr int32_t kPointsWord = 16;
constexpr int32_t kRangeStartWord = 361;
constexpr int32_t kRangeLengthWord = 369;
constexpr int32_t kRangeCountWord = 55;
constexpr int32_t kExperimentsWord = 64;
constexpr int32_t kTypeBoolean = 1;
constexpr int32_t kTypeDoubleArray = 1028;

// Experiment word n, for experiment 0 also written into the single word.
struct SingleWord {
    int32_t experimentWord;
    int32_t singleWord;
};
constexpr SingleWord kSingleWords[] = {{81, 2},  {89, 6},  {97, 5},   {113, 1},  {129, 3}, {137, 9},
                                       {145, 4}, {153, 7}, {325, 50}, {333, 23}, {341, 24}};

// The capillary setpoints per driver ion source code: acquisition, tune.
struct CapillarySetpoints {
    int32_t code;
    const char* acquisition;
    const char* tune;
};
constexpr CapillarySetpoints kCapillaries[] = {
    {0, "VCapES", "VCapESTune"},          {1, "VCapAPCI", "VCapAPCITune"},
    {2, "VCapAPPI", "VCapAPPITune"},      {3, "VCapMultimode", "VCapMultimodeTune"},
    {4, "VCapMicroES", "VCapNanoESTune"}, {5, "VCapChip", "VCapChipTune"},
    {6, "VCapES", "VCapESTune"},          {7, "VCapMALDI", "VCapMALDITune"},
    {8, "VCapES", "VCapESTune"},          {9, "VCapMicroES", "VCapNanoESTune"},
    {10, "VCapXESI", "VCapXESITune"},     {13, "VCapGCAPCI", "VCapAPCITune"},
    {14, "VCapXESI", "VCapXESITune"},
};

// Framework spray-chamber code -> driver code, with the trace name.
struct SprayChamberCode {
    int32_t driverCode;
    const char* trace;
};
constexpr SprayChamberCode kSprayChambers[] = {
    {0, "SprayChamType_Electrospray"},
    {5, "SprayChamType_Wendlock"},
    {4, "SprayChamType_nanoElectrospray"},
    {7, "SprayChamType_MALDI"},
    {3, "SprayChamType_Kelpo"},
    {6, "SprayChamType_DualElectrospray"},
    {9, "SprayChamType_DualNanoElectrospray"},
    {1, "SprayChamType_APCI"},
    {2, "APPI"},
    {10, "XESI"},
    {13, "GC-APCI"},
    {14, "Dual-VRQ"},
};

// The tune twins of setpoints that have one.
constexpr std::pair<const char*, const char*> kTuneTwins[] = {
    {"Polarity", "PolarityTune"},     {"GasTemp", "GasTempTune"},
    {"DryingGas", "DryingGasTune"},   {"NebPres", "NebPresTune"},
    {"Fragment", "FragmentTune"},     {"Skim1", "Skim1Tune"},
    {"OctPeak", "OctPeakTune"},       {"MultimodeSource", "MultimodeSourceTune"},
    {"CollEnergy", "CollEnergyTune"},
};

bool isDoubleArray(const Variant& value) {
    return value.vt() == (VT_ARRAY | VT_R8);
}

// Element k of a one-dimensional array of doubles (from its lower bound).
HRESULT arrayElement(const Variant& value, int32_t k, double* element) {
    const SafeArray& array = *value.parray();
    int32_t lower = 0;
    HRESULT hr = array.lowerBound(1, &lower);
    if (FAILED(hr))
        return hr;
    Variant item;
    const int32_t at[] = {lower + k};
    hr = array.getElement(at, item);
    if (SUCCEEDED(hr))
        hr = item.changeType(VT_R8);
    if (SUCCEEDED(hr))
        *element = item.dblVal();
    return hr;
}

HRESULT asType(const Variant& value, VARTYPE type, Variant* converted) {
    return Variant::changeType(*converted, value, type);
}

} // namespace

// ===== ion-source helpers

const char* CDataInstance::GetVCapParameterName(int32_t ionSource, int32_t viewContext) {
    for (const CapillarySetpoints& row : kCapillaries)
        if (row.code == ionSource)
            return viewContext == 1 ? row.tune : row.acquisition;
    return viewContext == 1 ? "VCapESTune" : "VCapES";
}

int32_t CDataInstance::GetVCapParameterIndex(int32_t ionSource, int32_t viewContext) const {
    int32_t index = -1;
    if (!m_pIQvlMSSetpoints || FAILED(m_pIQvlMSSetpoints->SetpointIndex(
                                   Bstr(GetVCapParameterName(ionSource, viewContext)), &index)))
        return -1;
    return index;
}

int32_t CDataInstance::GetFWSprayChamType(int32_t frameworkCode) {
    CTraceScope scope(3, "CDataInstance::GetFWSprayChamType");
    constexpr int32_t count = static_cast<int32_t>(std::size(kSprayChambers));
    if (frameworkCode < 0 || frameworkCode >= count) {
        scope.TracePrint("Undefined Ion Source!");
        return -1;
    }
    scope.TracePrint("%s", kSprayChambers[frameworkCode].trace);
    return kSprayChambers[frameworkCode].driverCode;
}

int32_t CDataInstance::GetSetpointSprayChamber() {
    CTraceScope scope(3, "CDataInstance::GetSetpointSprayChamber");
    Variant value;
    int32_t result = -3;
    if (SUCCEEDED(ReadSetpoint(m_nViewContext == 1 ? "SprayChamTypeTune" : "SprayChamType", 0, 0,
                               &value)) &&
        SUCCEEDED(value.changeType(VT_I4)))
        result = GetFWSprayChamType(value.lVal());
    scope.TracePrint("return=%d", result);
    return result;
}

// ===== the parameter atom

bool CDataInstance::TestAndSetLens2TableSent(int32_t table, int32_t polarity) {
    std::atomic<bool>* marks = table == kLens2RFTable ? m_bLens2RFSent : m_bLens2DCSent;
    return marks[polarity ? 1 : 0].exchange(true);
}

void CDataInstance::ClearLens2TableSent(int32_t table, int32_t polarity) {
    std::atomic<bool>* marks = table == kLens2RFTable ? m_bLens2RFSent : m_bLens2DCSent;
    marks[polarity ? 1 : 0] = false;
}

void CDataInstance::SetMassToTime(MassToTime convert) {
    CriticalSectionLock lock(g_csGlobal);
    m_MassToTime = std::move(convert);
}

HRESULT CDataInstance::ConvertMassToTime(int32_t polarity, double mz, double* timeNs) {
    MassToTime convert;
    {
        CriticalSectionLock lock(g_csGlobal);
        convert = m_MassToTime;
    }
    if (convert)
        return convert(polarity, mz, timeNs);
    if (IQvlTskMTCalc* calculator =
            m_pTimeToMassTable ? m_pTimeToMassTable->Calculator(polarity) : nullptr)
        return calculator->ConvertMassToTime(mz, timeNs);
    // Until a calibration is installed: the emulated board's law.
    const MassTimeLaw law(defaultMassTimeCoefficients().values,
                          defaultMassTimeParameters().PolyTermPowerUseFlag);
    const std::optional<double> t = law.timeOfMass(mz);
    if (!t)
        return E_FAIL;
    *timeNs = *t;
    return S_OK;
}

HRESULT CDataInstance::CopySafeArrayToKeelboard(int32_t kind, int32_t t,
                                                std::vector<uint32_t>* atom) {
    CTraceScope scope(1, "CDataInstance::CopySafeArrayToKeelboard");
    IQvlMSSetpoints* sp = m_pIQvlMSSetpoints.get();
    const CParameterKeelboardTable* table = m_pParameterTable.get();
    if (!sp || !table)
        return E_POINTER;
    if (atom && atom->size() < static_cast<size_t>(kParmSetpointWord + kBlockWords))
        return E_INVALIDARG;
    const int32_t view = m_nViewContext;
    const bool tune = view == 1;
    const int32_t source = m_nIonSourceType;
    const int32_t modelClass = globalEnumMSInstumentType;
    const bool newGeneration = globalNewGenerationFlag == 1;

    auto putF = [&](int32_t word, float value) {
        if (atom && word >= 0 && word < kBlockWords)
            (*atom)[kParmSetpointWord + word] = std::bit_cast<uint32_t>(value);
    };
    auto putI = [&](int32_t word, int32_t value) {
        if (atom && word >= 0 && word < kBlockWords)
            (*atom)[kParmSetpointWord + word] = static_cast<uint32_t>(value);
    };
    auto fail = [&](int32_t id, HRESULT hr) {
        ReportErrorById(id);
        return hr;
    };
    auto failWith = [&](int32_t id, int32_t argument, HRESULT hr) {
        QvlMSReportError(kSeverityError, id, std::to_string(argument).c_str(), kSourceGeneral);
        return hr;
    };
    auto index = [&](const char* name) {
        int32_t i = -1;
        return SUCCEEDED(sp->SetpointIndex(Bstr(name), &i)) ? i : -1;
    };
    auto read = [&](int32_t i, int32_t ts, int32_t ss, Variant* value) {
        return sp->get_SetpointValueForViewContext(i, ts, ss, static_cast<int16_t>(view), value);
    };
    auto readName = [&](const char* name, int32_t ts, int32_t ss, Variant* value) {
        const int32_t i = index(name);
        return i < 0 ? E_INVALIDARG : read(i, ts, ss, value);
    };
    auto readInt = [&](const char* name, int32_t ts, int32_t ss, int32_t* value) {
        Variant v;
        HRESULT hr = readName(name, ts, ss, &v);
        if (SUCCEEDED(hr))
            hr = v.changeType(VT_I4);
        if (SUCCEEDED(hr))
            *value = v.lVal();
        return hr;
    };

    // 1. Clear the block (0.0 and 0 share the all-zero word).
    if (atom)
        std::fill_n(atom->begin() + kParmSetpointWord, kBlockWords, 0u);

    // 2. The time segment must be one of the method's.
    int32_t segments = 0;
    HRESULT hr = sp->NumberOfTimeSegments(&segments);
    if (FAILED(hr))
        return fail(kErrSegmentCount, hr);
    if (t < 0 || t >= segments) {
        scope.TracePrint("Time segment %d not in the method's %d", t, segments);
        return S_FALSE;
    }

    // 3. Experiments and fast polarity.
    int32_t fastTune = 0;
    hr = readInt("FastPolarityTuneEnabled", 0, 0, &fastTune);
    if (FAILED(hr))
        return hr;
    int32_t experiments = 1;
    if (tune) {
        experiments = fastTune != 0 ? 2 : 1;
    } else {
        int32_t fast = 0;
        hr = readInt("FastPolarityEnabled", 0, 0, &fast);
        if (FAILED(hr))
            return hr;
        if ((fast != 0) != (fastTune != 0))
            return S_FALSE;
        if (FAILED(sp->NumberOfScanSegments(t, &experiments)) || experiments < 1)
            return S_FALSE;
    }
    // The per-experiment arrays hold eight words; word 64 still carries the count.
    const int32_t arrayExperiments = std::min(experiments, kPerExperimentWords);

    // 4. Outside Operating: the stream and calibrant off, an override table.
    const int32_t controlState = m_MSStates.get_ControlState();
    const ParameterOverrideTable* overrides = nullptr;
    if (controlState != ACQ_Operating) {
        m_nLCStreamToMS = 0;
        m_nCalibrateSolution = 0;
        overrides = controlState == ACQ_StandingBy || controlState == ACQ_Faulting
                        ? table->StandbyTable()
                        : table->OffTable();
    }

    // 5, 6. Digitizer mode and gain channel.
    int32_t mode = 1;
    double spacing = 1.0;
    int32_t gain = 0;
    if (SUCCEEDED(readInt("SaveDelta", 0, 0, &mode))) {
        spacing = mode == 2 ? 0.5 : mode == 3 ? 0.25 : mode == 4 ? 0.1 : 1.0;
        if (FAILED(hr = readInt("GainChannel", 0, 0, &gain)))
            return failWith(kErrValue, kGainChannelArgument, hr);
        if (gain == 3 && (mode == 1 || mode == 3)) {
            scope.TracePrint("Extended dynamic range at mode %d: nothing sent", mode);
            return S_FALSE;
        }
    } else {
        mode = 1;
    }

    // 7, 8. MS/MS mode, peak width, number of setpoints.
    int32_t msmsMode = 0;
    if (!tune && FAILED(hr = readInt("MSMSMode", t, 0, &msmsMode)))
        return fail(kErrMSMSMode, hr);
    int32_t peakWidth = 0;
    if (FAILED(hr = readInt("PeakWidth", 0, 0, &peakWidth)))
        return fail(kErrPeakWidth, hr);
    int32_t setpointCount = 0;
    if (FAILED(hr = sp->NumberOfSetpoints(&setpointCount)))
        return fail(kErrSetpointCount, hr);

    // 9. Polarity of each experiment (0 positive, 1 negative).
    std::vector<int32_t> polarity;
    try {
        polarity.assign(static_cast<size_t>(experiments), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (tune && fastTune != 0) {
        int32_t p = 0;
        if (FAILED(hr = readInt("PolarityTune", 0, 0, &p)))
            return fail(kErrPolarity, hr);
        polarity[0] = p != 0;
        polarity[1] = p == 0;
    } else {
        for (int32_t s = 0; s < experiments; ++s) {
            int32_t p = 0;
            if (FAILED(hr = readInt(tune ? "PolarityTune" : "Polarity", t, s, &p)))
                return fail(kErrPolarity, hr);
            polarity[static_cast<size_t>(s)] = p != 0;
        }
    }

    // Indexes the loop compares with.
    const int32_t iCorona = index("CoronaPositive");
    const int32_t iCoronaPos = index(tune ? "CoronaPositiveTune" : "CoronaPositive");
    const int32_t iCoronaNeg = index(tune ? "CoronaNegativeTune" : "CoronaNegative");
    const int32_t iVaporizer = index("Vaporizer");
    const int32_t iNumTrans = index("numTrans");
    const int32_t iCharging = index("ChargingVolt");
    const int32_t iHexRF = index("HexRF");
    const int32_t iCDS = index("CDS");
    const int32_t iDivert = index("DivertValve");
    const int32_t iNumPts = index("numPts");
    const int32_t iScint = index("Scint");
    const int32_t iSaveDelta = index("SaveDelta");
    const int32_t peakWidthParameters[] = {index("MassGain"), index("MassOffset"), index("AMUGain"),
                                           index("AMUOffset")};
    const char* numTransName = [&] {
        const bool g4 = mode == 3;
        const bool g2 = mode == 2;
        if (tune)
            return g4 ? "numTransTune4GHz" : g2 ? "numTransTune2GHz" : "numTransTune";
        if (msmsMode == 2)
            return g4 ? "numTransSurvey4GHz" : g2 ? "numTransSurvey2GHz" : "numTransSurvey";
        if (msmsMode == 1)
            return g4 ? "numTransTarget4GHz" : g2 ? "numTransTarget2GHz" : "numTransTarget";
        return g4 ? "numTrans4GHz" : g2 ? "numTrans2GHz" : "numTrans";
    }();
    int32_t methodPointCount = kDefaultPointCount;
    const bool sampleOverrides = m_bRunPrepared && m_nInternalTofState != kTofRun;

    // 10. Every setpoint that has a block word.
    for (int32_t j = 0; j < setpointCount; ++j) {
        const ParameterMapEntry* entry = table->FindByParameterIndex(j, kind);
        if (!entry || entry->kind != ScanTimeParameters)
            continue;
        const int32_t n = entry->blockWord;
        // b. The source index.
        int32_t r = j;
        if (tune)
            for (const auto& [name, twin] : kTuneTwins)
                if (r == index(name)) {
                    r = index(twin);
                    break;
                }
        if (r == iVaporizer) {
            if (source == kSourceAPCI || source == kSourceAPPI)
                r = index(tune ? "VaporAPCITune" : "VaporAPCI");
            else if (isSheathGasSource(source))
                r = index(tune ? "SheathGasTempTune" : "SheathGasTemp");
            else if (tune)
                r = index("VaporizerTune");
        } else if (r == iNumTrans) {
            r = index(numTransName);
        } else if (r == iCharging) {
            if (tune)
                r = index(isSheathGasSource(source) ? "NozzleVoltageTune" : "ChargingVoltTune");
            else if (isSheathGasSource(source))
                r = index("NozzleVoltage");
        } else if (r == iHexRF && (modelClass == 0 || modelClass == 2)) {
            r = index("FastPolSwDel");
        }
        if (n == 45 && isSheathGasSource(source))
            r = index(tune ? "SheathGasFlowTune" : "SheathGasFlow");
        else if (n == kCapillaryWord)
            r = GetVCapParameterIndex(source, view);
        // c. Scan-segment dependence.
        VARIANT_BOOL scanDependent = VARIANT_FALSE;
        if (FAILED(hr = sp->SetpointIsScanSegmentDependent(r, &scanDependent)))
            return failWith(kErrScanDependence, r, hr);
        // d. to g. One word per experiment.
        const int32_t copies = std::min(entry->wordCount, experiments);
        Variant first;
        for (int32_t s = 0; s < copies; ++s) {
            Variant v;
            if (r == iCorona && iCorona >= 0) {
                hr = read(polarity[static_cast<size_t>(s)] ? iCoronaNeg : iCoronaPos, t, s, &v);
            } else if (s == 0 || scanDependent) {
                hr = read(r, t, s, &v);
                if (s == 0 && SUCCEEDED(hr))
                    first = v;
            } else {
                v = first;
            }
            if (FAILED(hr))
                return failWith(kErrValue, r, hr);
            if (overrides)
                for (const ParameterOverrideEntry& o : overrides->entries)
                    if (o.parameterIndex == r) {
                        v = Variant(o.value);
                        break;
                    }
            if ((n == 35 && (source == 4 || source == 5 || source == 7 || source == 8 ||
                             source == 9 || source == 13 || source == -3)) ||
                (n == 28 &&
                 !(source == 1 || source == 2 || source == 3 || source == 10 || source == 14)) ||
                (n == 45 && !(source == 6 || source == 9 || source == 10 || source == 14)) ||
                (n == 45 && tune && (source == 6 || source == 9)))
                v = Variant(0.0);
            // e. Conversion by the entry's type code.
            float fv = 0.0f;
            int32_t iv = 0;
            bool converted = true;
            Variant c;
            switch (entry->typeCode) {
            case kTypeBoolean:
            case 2:
            case 6:
                if (SUCCEEDED(asType(v, VT_I2, &c)))
                    iv = c.iVal();
                fv = static_cast<float>(iv);
                scope.TracePrint("lParameterIndex=%d, CntlPropID=%d, valValue=%d", r, n + s, iv);
                break;
            case 3:
                if (SUCCEEDED(asType(v, VT_I4, &c)))
                    iv = c.lVal();
                fv = static_cast<float>(iv);
                scope.TracePrint("lParameterIndex=%d, CntlPropID=%d, valValue=%d", r, n + s, iv);
                break;
            case 4: {
                double d = 0.0;
                if (SUCCEEDED(asType(v, VT_R8, &c)))
                    d = c.dblVal();
                fv = static_cast<float>(d);
                iv = checkedDoubleToInt(d);
                scope.TracePrint("lParameterIndex=%d, CntlPropID=%d, valValue=%f", r, n + s, d);
                break;
            }
            case kTypeDoubleArray: {
                const bool byWidth =
                    std::find(std::begin(peakWidthParameters), std::end(peakWidthParameters), r) !=
                    std::end(peakWidthParameters);
                double d = 0.0;
                if (v.vt() & VT_ARRAY) {
                    // An element that cannot be read is reported; its word stays 0.
                    if (FAILED(arrayElement(v, byWidth ? peakWidth : 0, &d))) {
                        failWith(kErrArrayElement, r, E_INVALIDARG);
                        d = 0.0;
                    }
                } else if (SUCCEEDED(asType(v, VT_R8, &c))) {
                    d = c.dblVal(); // an override's scalar
                }
                fv = static_cast<float>(d);
                iv = checkedDoubleToInt(d);
                scope.TracePrint("lParameterIndex=%d, CntlPropID=%d, valValue=%f", r, n + s, d);
                break;
            }
            default:
                converted = false;
                break;
            }
            if (!converted)
                continue;
            // f. Sample optimisation rows while a run is prepared.
            if (sampleOverrides)
                for (const SampleChromRow& row : m_SampleChromData.m_rows) {
                    if (row.kind != 0 || row.parameterIndex != r || !row.matches(t, s))
                        continue;
                    if (row.readsAsShort() && SUCCEEDED(asType(row.value, VT_I2, &c))) {
                        iv = c.iVal();
                        fv = static_cast<float>(iv);
                    } else if (row.readsAsDouble() && SUCCEEDED(asType(row.value, VT_R8, &c))) {
                        fv = static_cast<float>(c.dblVal());
                        iv = checkedDoubleToInt(c.dblVal());
                    }
                    break;
                }
            // A set flag is -1 as a 16-bit integer; its word carries 1, as the
            // firmware reads its switches (the lens-2 tables only at exactly
            // 1, the lens-2 RF enable from 1 up).
            if (entry->typeCode == kTypeBoolean) {
                iv = iv != 0 ? 1 : 0;
                fv = static_cast<float>(iv);
            }
            // g. The word.
            const int32_t word = n + s;
            if (n <= kLastFloatWordLow) {
                if (r == iCDS)
                    fv = iv == 1 ? 1.0f : iv == 2 ? 2.0f : 0.0f;
                else if (r == iDivert)
                    fv = iv != 0 ? 1.0f : 0.0f;
                else if (r == iNumPts)
                    methodPointCount = iv;
                else if (r == iScint && !tune)
                    fv = 0.0f;
                putF(word, fv);
            } else if (n < kFirstFloatWordHigh || n > kLastFloatWordHigh) {
                putI(word, iv);
            } else {
                if (word >= kCoronaWord && word < kCoronaWord + 4 &&
                    !(source == kSourceAPCI || source == kSourceMultimode ||
                      source == kSourceGCAPCI))
                    fv = 0.0f;
                if (r == iSaveDelta)
                    fv = static_cast<float>(1.0 / spacing);
                if (word == kQuadDCWord && (modelClass == 0 || modelClass == 2))
                    fv = 0.0f;
                putF(word, fv);
                if (s == 0)
                    for (const SingleWord& single : kSingleWords)
                        if (single.experimentWord == n)
                            putF(single.singleWord, fv);
            }
        }
    }

    // 11. Collision gas, experiments, source words, operate.
    int32_t ccGas = 0;
    if (FAILED(hr = readInt("CCGas", t, 0, &ccGas)))
        return hr;
    if (ccGas == 0)
        putF(kCollisionGasWord, 0.0f);
    putI(kExperimentsWord, experiments);
    scope.TracePrint("lNumberOfScanSegments=%d", experiments);
    HRESULT multimode = S_OK;
    if (source == kSourceMultimode) {
        for (int32_t s = 0; s < arrayExperiments; ++s) {
            Variant v;
            Variant c;
            multimode = readName(tune ? "MultimodeSourceTune" : "MultimodeSource", t, s, &v);
            if (SUCCEEDED(multimode))
                multimode = asType(v, VT_I2, &c);
            if (FAILED(multimode)) {
                ReportErrorById(kErrMultimode);
                break;
            }
            if (c.iVal() == 0)
                putF(kCoronaWord + s, 0.0f);
            else if (c.iVal() == 1)
                putF(kChargingWord + s, 0.0f);
        }
    } else if (!isSheathGasSource(source)) {
        for (int32_t s = 0; s < arrayExperiments; ++s)
            putF(kChargingWord + s, 0.0f);
    }
    putF(kOperateWord, m_bOperatePending.exchange(false) ? 1.0f : 0.0f);
    if (FAILED(multimode))
        return fail(kErrMultimodeEnd, multimode);

    // 12. The mass range.
    int32_t k = 0;
    readInt("enumLenOfTrans", 0, 0, &k);
    const char* minName = tune            ? "MinRangeTuneEx"
                          : msmsMode == 1 ? "MinRangeTargetMS1"
                          : msmsMode == 2 ? "MinRangeAutoMS1"
                                          : "MinRangeTOF";
    const char* maxName = tune            ? "MaxRangeTuneEx"
                          : msmsMode == 1 ? "MaxRangeTargetMS1"
                          : msmsMode == 2 ? "MaxRangeAutoMS1"
                                          : "MaxRangeTOF";
    auto rangeValue = [&](const char* name, int32_t ts, int32_t readError, double* mass) {
        Variant v;
        HRESULT r = readName(name, ts, 0, &v);
        if (FAILED(r))
            return fail(readError, r);
        if (!isDoubleArray(v))
            return fail(kErrRangeNotArray, E_FAIL);
        if (FAILED(r = arrayElement(v, k, mass)))
            return fail(kErrRangeElement, r);
        return S_OK;
    };
    IQvlMSDataDependentExperiments* dde = m_pIQvlMSDataDependentExperiments.get();
    auto ddeValue = [&](bool minimum, int32_t mode2, int32_t ts, double* mass) {
        const char* name = minimum ? (mode2 == 2 ? "MinRangeAutoMS2" : "MinRangeTargetMS2")
                                   : (mode2 == 2 ? "MaxRangeAutoMS2" : "MaxRangeTargetMS2");
        int32_t i = -1;
        Variant v;
        HRESULT r = dde ? dde->DDESetpointIndex(Bstr(name), &i) : E_POINTER;
        if (SUCCEEDED(r))
            r = dde->get_DDEValues(ts, i, &v);
        if (FAILED(r))
            return fail(kErrDDERange, r);
        if (!isDoubleArray(v))
            return fail(kErrDDERangeNotArray, E_FAIL);
        if (FAILED(r = arrayElement(v, k, mass)))
            return fail(kErrRangeElement, r);
        return S_OK;
    };
    double lowMass = 0.0;
    double highMass = 0.0;
    if (FAILED(hr = rangeValue(minName, t, kErrMinRange, &lowMass)) ||
        FAILED(hr = rangeValue(maxName, t, kErrMaxRange, &highMass)))
        return hr;
    if (!tune && msmsMode != 0) {
        double ms2 = 0.0;
        if (FAILED(hr = ddeValue(true, msmsMode, t, &ms2)))
            return hr;
        lowMass = std::min(lowMass, ms2);
        if (FAILED(hr = ddeValue(false, msmsMode, t, &ms2)))
            return hr;
        highMass = std::max(highMass, ms2);
    }
    const int32_t calculator = polarity[0];
    double lowTime = 1.0;
    double highTime = 0.0;
    if (lowMass > 1.0) {
        if (FAILED(hr = ConvertMassToTime(calculator, lowMass, &lowTime)))
            return fail(kErrMassToTime, hr);
        lowTime = std::max(1.0, lowTime);
    }
    if (FAILED(hr = ConvertMassToTime(calculator, highMass, &highTime)))
        return fail(kErrMassToTime, hr);
    int32_t holdOff = 0;
    if (newGeneration) {
        if (FAILED(readInt("AcqHoldOffDelayTime", 0, 0, &holdOff)))
            holdOff = 0;
        lowTime = std::max(1.0, lowTime - holdOff);
        highTime = std::max(1.0, highTime - holdOff);
    }
    double overallHigh = highMass;
    for (int32_t u = 0; u < segments; ++u) {
        if (u == t)
            continue;
        double other = 0.0;
        if (FAILED(hr = rangeValue(maxName, u, kErrMaxRange, &other)))
            return hr;
        overallHigh = std::max(overallHigh, other);
        if (tune)
            continue;
        int32_t otherMode = 0;
        if (FAILED(hr = readInt("MSMSMode", u, 0, &otherMode)))
            return fail(kErrMSMSMode, hr);
        if (otherMode != 0) {
            if (FAILED(hr = ddeValue(false, otherMode, u, &other)))
                return hr;
            overallHigh = std::max(overallHigh, other);
        }
    }
    double overallTime = 0.0;
    if (FAILED(hr = ConvertMassToTime(calculator, overallHigh, &overallTime)))
        return fail(kErrMassToTime, hr);
    if (newGeneration)
        overallTime -= holdOff;
    const bool nonDual = newGeneration && mode == 2 && gain == 0;
    const int32_t limitIndex = nonDual ? index("MaxNumPts2GHzNonDual") : iNumPts;
    const double divisor = newGeneration && mode == 2 && gain != 0 ? 2.0 : 1.0;
    double limit = 0.0;
    if (limitIndex < 0 || FAILED(hr = sp->SetpointMax(limitIndex, &limit)))
        return fail(kErrPointLimit, limitIndex < 0 ? E_INVALIDARG : hr);
    const double limitTime = limit / divisor * spacing;
    if (limitTime < overallTime)
        highTime = limitTime;
    int32_t firstPoint = checkedDoubleToInt(std::floor(lowTime / spacing));
    const int32_t end = checkedDoubleToInt(std::ceil(highTime / spacing));
    int32_t length = (end - 1) - firstPoint;
    if (firstPoint % 2 != 0)
        ++firstPoint;
    if (length % 2 != 0)
        --length;
    if (methodPointCount < end)
        putF(kPointsWord, static_cast<float>(end));
    putI(kRangeStartWord, firstPoint);
    putI(kRangeLengthWord, length);
    putI(kRangeCountWord, 1);
    scope.TracePrint("Range %f to %f m/z: first point %d, length %d", lowMass, highMass, firstPoint,
                     length);
    m_bDisplayRangeStale = true;

    // 13. More experiments now than at the start: send nothing.
    int32_t experimentsNow = tune ? (fastTune != 0 ? 2 : 1) : 0;
    if (!tune && FAILED(hr = sp->NumberOfScanSegments(t, &experimentsNow)))
        return fail(kErrScanSegmentsAtEnd, hr);
    return experimentsNow > experiments ? S_FALSE : S_OK;
}

HRESULT CDataInstance::MetadataDescription(Variant* labels) const {
    if (!labels)
        return E_POINTER;
    try {
        std::vector<Bstr> texts = m_pParameterTable
                                      ? metadataDescription(*m_pParameterTable)
                                      : std::vector<Bstr>(kMetadataDescriptionStrings, Bstr(""));
        SafeArray array = SafeArray::vector(VT_BSTR, kMetadataDescriptionStrings);
        std::span<Bstr> out = array.data<Bstr>();
        std::copy(texts.begin(), texts.end(), out.begin());
        *labels = Variant(std::move(array));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
