// The data-dependent atoms of the firmware communication driver: the setup
// atom 108 (targeted and automatic MS/MS of one time segment, and the
// calibration-only setup), and the control atom 109 that pauses, continues
// or ends the decision engine. The records are those of ddeRecords.h; the
// values come from the method object: setpoints S(p, t) of scan segment 0,
// data-dependent values D(p, t), and run values V(p, t), where a
// data-dependent row of the optimisation-parameter table wins. Every
// failure frees what was built and sends nothing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CTraceScope.h"
#include "cLocale.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "link/CQTofCommDrv.h"
#include "link/firmwareFloat.h"

namespace {

constexpr int32_t kErrTargeted = 8508;
constexpr int32_t kErrAutomatic = 8509;
constexpr int32_t kErrCalibrationUpdate = 8510;
constexpr int32_t kErrSetupSend = 8513;
constexpr int32_t kErrCalibrationForward = 8477;
constexpr int32_t kErrIsolationWindows = 8577;

constexpr int32_t kDDECalibrationValues = 18;
constexpr int32_t kOpenEndTime = 6000000; // tenths of a second: no window
constexpr double kLongestWindowMinutes = 9999.99;
constexpr int32_t kTenthsPerMinute = 600;
constexpr double kDefaultAmuWindow = 0.1;
constexpr double kNoRampValue = -9999.0;
constexpr int32_t kSetupBufferBytes = 640; // the fixed records and the header
constexpr int32_t kMaxControlWordType = 2;

// The isolation width code of a method value: 0 wide (3), 1 medium (2), 2 narrow (1).
int32_t isolationCode(int32_t methodValue) {
    switch (methodValue) {
    case 0:
        return 3;
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

// A list entry's window, in tenths of a second, from retention time and width (minutes).
void setWindow(s_PeakInclusion& entry, double rt, double width) {
    if (rt < 0.0) {
        entry.starttime = 0;
        entry.endtime = kOpenEndTime;
        return;
    }
    const double half = width <= 0.0 ? kLongestWindowMinutes : width / 2.0;
    entry.starttime = checkedDoubleToInt(std::max(rt - half, 0.0) * kTenthsPerMinute);
    entry.endtime =
        checkedDoubleToInt(std::min(rt + half, kLongestWindowMinutes) * kTenthsPerMinute);
}

bool asFiniteDouble(const Variant& value, double* out) {
    Variant copy = value;
    if (copy.isEmpty() || FAILED(copy.changeType(VT_R8)))
        return false;
    *out = copy.dblVal();
    return std::isfinite(*out);
}

bool asInt(const Variant& value, int32_t* out) {
    double d = 0.0;
    if (!asFiniteDouble(value, &d))
        return false;
    *out = checkedDoubleToInt(d);
    return true;
}

// A value that must be of one type (the method's 16-bit integers, booleans
// among them, and doubles).
bool exactShort(const Variant& value, int32_t* out) {
    if (value.vt() == VT_BOOL) {
        *out = value.boolVal();
        return true;
    }
    if (value.vt() != VT_I2)
        return false;
    *out = value.iVal();
    return true;
}

bool exactDouble(const Variant& value, double* out) {
    if (value.vt() != VT_R8)
        return false;
    *out = value.dblVal();
    return true;
}

// Element k of an array setpoint (or the scalar itself).
bool elementOf(const Variant& value, int32_t k, double* out) {
    const SafeArray* array = value.parray();
    if (!(value.vt() & VT_ARRAY) || !array)
        return k >= 0 && asFiniteDouble(value, out);
    int32_t lower = 0;
    if (array->dims() != 1 || FAILED(array->lowerBound(1, &lower)))
        return false;
    Variant element;
    const int32_t index[] = {lower + k};
    return SUCCEEDED(array->getElement(index, element)) && asFiniteDouble(element, out);
}

// Frees every record array; the header stays.
void clearRecords(CQTofCommDrv::DDESetupRecords& r) {
    const s_DDESetup_Header header = r.header;
    r = CQTofCommDrv::DDESetupRecords();
    r.header = header;
}

} // namespace

HRESULT ICommDrvOwner::CurrentCalibration(int32_t polarity, DDECalibration* calibration) {
    (void)polarity;
    *calibration = DDECalibration{};
    return S_OK;
}

bool CQTofCommDrv::DDEArray::real(int32_t i, double* value) const {
    if (i < 0 || i >= count)
        return false;
    Variant element;
    const int32_t index[] = {lowerBound + i};
    return SUCCEEDED(array.getElement(index, element)) && asFiniteDouble(element, value);
}

bool CQTofCommDrv::DDEArray::integer(int32_t i, int32_t* value) const {
    double d = 0.0;
    if (!real(i, &d))
        return false;
    *value = checkedDoubleToInt(d);
    return true;
}

// ------------------------------------------------------------------ reads

HRESULT CQTofCommDrv::ReadDDESetpoint(const char* name, int32_t ts, Variant* value) {
    if (!m_pSetpoints)
        return E_POINTER;
    int32_t index = 0;
    HRESULT hr = m_pSetpoints->SetpointIndex(Bstr(name), &index);
    if (SUCCEEDED(hr))
        hr = m_pSetpoints->get_SetpointValue(index, ts, 0, value);
    return hr;
}

HRESULT CQTofCommDrv::ReadDDEValue(const char* name, int32_t ts, Variant* value) {
    if (!m_pDDE)
        return E_POINTER;
    int32_t index = 0;
    HRESULT hr = m_pDDE->DDESetpointIndex(Bstr(name), &index);
    if (SUCCEEDED(hr))
        hr = m_pDDE->get_DDEValues(ts, index, value);
    return hr;
}

HRESULT CQTofCommDrv::ExtractDDEVariant(const CSampleChromData* table, int32_t ts, const char* name,
                                        Variant* value) {
    CTraceScope scope(3, "CQTofCommDrv::ExtractDDEVariant");
    if (table && m_pDDE) {
        int32_t index = 0;
        if (SUCCEEDED(m_pDDE->DDESetpointIndex(Bstr(name), &index))) {
            CriticalSectionLock lock(g_csGlobal);
            for (const SampleChromRow& row : table->m_rows) {
                if (row.kind == 1 && row.parameterIndex == index &&
                    (row.timeSegment < 0 || row.timeSegment == ts)) {
                    *value = row.value;
                    return S_OK;
                }
            }
        }
    }
    return ReadDDEValue(name, ts, value);
}

HRESULT CQTofCommDrv::ExtractDDESafeArray(int32_t ts, const char* name, DDEArray* out) {
    CTraceScope scope(3, "CQTofCommDrv::ExtractDDESafeArray");
    out->count = 0;
    Variant value;
    const HRESULT hr = ReadDDEValue(name, ts, &value);
    if (FAILED(hr))
        return hr;
    if (value.isEmpty())
        return S_FALSE;
    const SafeArray* array = value.parray();
    if (!(value.vt() & VT_ARRAY) || !array || array->dims() != 1)
        return E_INVALIDARG;
    int32_t lower = 0;
    int32_t upper = 0;
    if (FAILED(array->lowerBound(1, &lower)) || FAILED(array->upperBound(1, &upper)))
        return E_UNEXPECTED;
    out->array = *array;
    out->elementType = array->elementType();
    out->lowerBound = lower;
    out->count = upper - lower + 1;
    return S_OK;
}

HRESULT CQTofCommDrv::DDETransients(bool targeted, int32_t ts, int32_t* msTransients,
                                    Variant* msmsTransients, double* binWidth) {
    Variant code;
    int32_t sampling = 0;
    if (FAILED(ReadDDESetpoint("SaveDelta", ts, &code)) || !exactShort(code, &sampling))
        return E_UNEXPECTED;
    const char* ms = targeted ? "numTransTarget" : "numTransSurvey";
    const char* msms = targeted ? "numTransTargetIon" : "numTransIon";
    *binWidth = 1.0;
    if (sampling == 2) {
        ms = targeted ? "numTransTarget2GHz" : "numTransSurvey2GHz";
        msms = targeted ? "numTransTargetIon2GHz" : "numTransIon2GHz";
        *binWidth = 0.5;
    } else if (sampling == 3 || (sampling == 4 && targeted)) {
        ms = targeted ? "numTransTarget4GHz" : "numTransSurvey4GHz";
        msms = targeted ? "numTransTargetIon4GHz" : "numTransIon4GHz";
        *binWidth = sampling == 3 ? 0.25 : 0.1;
    }
    Variant value;
    if (FAILED(ReadDDESetpoint(ms, ts, &value)) || !asInt(value, msTransients))
        return E_UNEXPECTED;
    if (FAILED(ReadDDEValue(msms, ts, msmsTransients)))
        return E_UNEXPECTED;
    return S_OK;
}

HRESULT CQTofCommDrv::DDEPeakFinder(int32_t ts, double window, s_PeakFinderSetup& peakFinder) {
    const char* names[] = {"CenThrshldAbs", "CenThrshldRel", "CenThrshldAbsSurvey",
                           "CenThrshldRelSurvey"};
    double thresholds[4] = {};
    for (int i = 0; i < 4; ++i) {
        Variant value;
        if (FAILED(ReadDDESetpoint(names[i], ts, &value)) || !asFiniteDouble(value, &thresholds[i]))
            return E_UNEXPECTED;
    }
    peakFinder.thresholdMSAbs = thresholds[0];
    peakFinder.thresholdMSRel = thresholds[1];
    peakFinder.thresholdMSMSAbs = thresholds[2];
    peakFinder.thresholdMSMSRel = thresholds[3];
    peakFinder.amuWindowSize = kDefaultAmuWindow;
    peakFinder.lReserved01 = 0;
    peakFinder.dReserved01 = window;
    return S_OK;
}

HRESULT CQTofCommDrv::DDEExperimentRanges(bool targeted, int32_t ts, s_ExpSpecifier& experiment) {
    Variant lenOfTrans;
    int32_t k = 0;
    if (FAILED(ReadDDESetpoint("enumLenOfTrans", 0, &lenOfTrans)) || !asInt(lenOfTrans, &k))
        return E_UNEXPECTED;
    const char* ms1[2] = {targeted ? "MinRangeTargetMS1" : "MinRangeAutoMS1",
                          targeted ? "MaxRangeTargetMS1" : "MaxRangeAutoMS1"};
    const char* ms2[2] = {targeted ? "MinRangeTargetMS2" : "MinRangeAutoMS2",
                          targeted ? "MaxRangeTargetMS2" : "MaxRangeAutoMS2"};
    double fields[4] = {};
    for (int i = 0; i < 4; ++i) {
        Variant value;
        const HRESULT hr =
            i < 2 ? ReadDDESetpoint(ms1[i], ts, &value) : ReadDDEValue(ms2[i - 2], ts, &value);
        if (FAILED(hr) || !elementOf(value, k, &fields[i]))
            return E_UNEXPECTED;
    }
    experiment.scanRangeStartMS = fields[0];
    experiment.scanRangeEndMS = fields[1];
    experiment.scanRangeStartMSMS = fields[2];
    experiment.scanRangeEndMSMS = fields[3];
    return S_OK;
}

HRESULT CQTofCommDrv::LoadDDEQuadPeakWidth(int32_t ts, s_ExpSpecifier& experiment) {
    CTraceScope scope(3, "CQTofCommDrv::LoadDDEQuadPeakWidth");
    // Each of the five holds the narrow, medium and wide window's value; a
    // single value stands for all three.
    const char* names[] = {"QuadPeakWidth", "QuadPeakWidthTol", "QuadPeakMassTol", "IsoWindowShift",
                           "IsoWindowFactor"};
    double v[5][3] = {};
    HRESULT hr = S_OK;
    for (int n = 0; n < 5 && SUCCEEDED(hr); ++n) {
        Variant value;
        hr = ReadDDESetpoint(names[n], ts, &value);
        const bool scalar = !(value.vt() & VT_ARRAY);
        for (int w = 0; w < 3 && SUCCEEDED(hr); ++w)
            if (!elementOf(value, scalar ? 0 : w, &v[n][w]))
                hr = E_UNEXPECTED;
    }
    Variant reserved;
    double reservedValue = 0.0;
    if (SUCCEEDED(hr) && (FAILED(hr = ReadDDESetpoint("QuadPeakWidthReserved", ts, &reserved)) ||
                          !asFiniteDouble(reserved, &reservedValue)))
        hr = FAILED(hr) ? hr : E_UNEXPECTED;
    if (FAILED(hr)) {
        m_pOwner->ReportErrorById(kErrIsolationWindows);
        scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
        return E_UNEXPECTED;
    }
    experiment.narrowIsoWindowWidth = v[0][0];
    experiment.narrowIsoWindowTolerance = v[1][0];
    experiment.narrowIsoMassTolerance = v[2][0];
    experiment.narrowIsoWindowShift = v[3][0];
    experiment.mediumIsoWindowWidth = v[0][1];
    experiment.mediumIsoWindowTolerance = v[1][1];
    experiment.mediumIsoMassTolerance = v[2][1];
    experiment.mediumIsoWindowFactor = v[4][1];
    experiment.wideIsoWindowWidth = v[0][2];
    experiment.wideIsoWindowTolerance = v[1][2];
    experiment.wideIsoMassTolerance = v[2][2];
    experiment.wideIsoWindowFactor = v[4][2];
    experiment.dReserved03 = reservedValue;
    return S_OK;
}

// ------------------------------------------------------ collision energies

int32_t CQTofCommDrv::LoadDDEMultipleCE(int32_t ts, std::vector<s_CIDTable>& cid, bool automatic) {
    DDEArray energies;
    if (ExtractDDESafeArray(ts, automatic ? "AutoMultipleCE" : "TargetMultipleCE", &energies) !=
            S_OK ||
        energies.count <= 0)
        return 0;
    std::vector<s_CIDTable> built;
    for (int32_t i = 0; i < energies.count; ++i) {
        s_CIDTable record{};
        double energy = 0.0;
        if (!energies.real(i, &energy))
            return 0;
        record.collisionEnergy = energy;
        record.iJustOneSlope = 1;
        record.offset_Z1 = energy;
        built.push_back(record);
    }
    cid = std::move(built);
    return static_cast<int32_t>(cid.size());
}

int32_t CQTofCommDrv::LoadDDECERamp(int32_t ts, std::vector<s_CIDTable>& cid, bool automatic) {
    DDEArray slopes;
    DDEArray offsets;
    DDEArray charges;
    if (ExtractDDESafeArray(ts, automatic ? "CESlopesAuto" : "CESlopesTarget", &slopes) != S_OK ||
        ExtractDDESafeArray(ts, automatic ? "CEOffsetsAuto" : "CEOffsetsTarget", &offsets) !=
            S_OK ||
        ExtractDDESafeArray(ts, automatic ? "CERampChargeAuto" : "CERampChargeTarget", &charges) !=
            S_OK ||
        slopes.count <= 0 || slopes.count != offsets.count || slopes.count != charges.count)
        return 0;
    std::vector<s_CIDTable> built;
    for (int32_t i = 0; i < slopes.count; ++i) {
        s_CIDTable r{};
        r.slope_Z1 = r.offset_Z1 = r.slope_Z2 = r.offset_Z2 = kNoRampValue;
        r.slope_Z3 = r.offset_Z3 = r.slope_Z4 = r.offset_Z4 = kNoRampValue;
        r.dReserved01 = r.dReserved02 = kNoRampValue;
        double slope = 0.0;
        double offset = 0.0;
        int32_t charge = 0;
        if (!slopes.real(i, &slope) || !offsets.real(i, &offset) || !charges.integer(i, &charge))
            return 0;
        r.iJustOneSlope = charge == 0 || charge < 0 || charge > 4 ? 1 : 0;
        if (charge == 0 || charge == 1) {
            r.slope_Z1 = slope;
            r.offset_Z1 = offset;
        } else if (charge == 2) {
            r.slope_Z2 = slope;
            r.offset_Z2 = offset;
        } else if (charge == 3) {
            r.slope_Z3 = slope;
            r.offset_Z3 = offset;
        } else if (charge == 4) {
            r.slope_Z4 = slope;
            r.offset_Z4 = offset;
        } else {
            r.dReserved01 = slope;
            r.dReserved02 = offset;
        }
        built.push_back(r);
    }
    cid = std::move(built);
    return static_cast<int32_t>(cid.size());
}

HRESULT CQTofCommDrv::DDECollisionTable(bool targeted, const CSampleChromData* table, int32_t ts,
                                        std::vector<s_CIDTable>& cid) {
    Variant modeValue;
    Variant slopeValue;
    Variant offsetValue;
    Variant energyValue;
    int32_t mode = 0;
    double slope = 0.0;
    double offset = 0.0;
    double energy = 0.0;
    if (FAILED(ExtractDDEVariant(
            table, ts, targeted ? "DDECollEngEnableTarget" : "DDECollEngEnable", &modeValue)) ||
        !exactShort(modeValue, &mode) ||
        FAILED(ExtractDDEVariant(table, ts, targeted ? "CollEngSlopeTarget" : "CollEngSlope",
                                 &slopeValue)) ||
        !exactDouble(slopeValue, &slope) ||
        FAILED(ExtractDDEVariant(table, ts, targeted ? "CollEngOffsetTarget" : "CollEngOffset",
                                 &offsetValue)) ||
        !exactDouble(offsetValue, &offset) ||
        FAILED(ExtractDDEVariant(table, ts, targeted ? "CollEngTarget" : "DDECollEng",
                                 &energyValue)) ||
        !exactDouble(energyValue, &energy))
        return E_UNEXPECTED;
    s_CIDTable record{};
    if (mode == 1) {
        const char* slopes[2][4] = {
            {"TargetSlope+1", "TargetSlope+2", "TargetSlope+3", "TargetSlope>+3"},
            {"AutoSlope+1", "AutoSlope+2", "AutoSlope+3", "AutoSlope>+3"}};
        const char* offsets[2][4] = {
            {"TargetOffset+1", "TargetOffset+2", "TargetOffset+3", "TargetOffset>+3"},
            {"AutoOffset+1", "AutoOffset+2", "AutoOffset+3", "AutoOffset>+3"}};
        double slopeFields[4] = {};
        double offsetFields[4] = {};
        const int kind = targeted ? 0 : 1;
        for (int z = 0; z < 4; ++z) {
            Variant s;
            Variant o;
            if (FAILED(ReadDDEValue(slopes[kind][z], ts, &s)) ||
                !asFiniteDouble(s, &slopeFields[z]) ||
                FAILED(ReadDDEValue(offsets[kind][z], ts, &o)) ||
                !asFiniteDouble(o, &offsetFields[z]))
                return E_UNEXPECTED;
        }
        record.slope_Z1 = 100.0 * slopeFields[0];
        record.slope_Z2 = 100.0 * slopeFields[1];
        record.slope_Z3 = 100.0 * slopeFields[2];
        record.slope_Z4 = 100.0 * slopeFields[3];
        record.offset_Z1 = offsetFields[0];
        record.offset_Z2 = offsetFields[1];
        record.offset_Z3 = offsetFields[2];
        record.offset_Z4 = offsetFields[3];
        record.iJustOneSlope = 0;
        cid.assign(1, record);
    } else if (mode == 0) {
        record.collisionEnergy = energy;
        record.iJustOneSlope = 1;
        record.offset_Z1 = energy;
        cid.assign(1, record);
        LoadDDEMultipleCE(ts, cid, !targeted);
    } else if (mode == 2) {
        record.collisionEnergy = energy;
        record.iJustOneSlope = 1;
        record.slope_Z1 = slope;
        record.offset_Z1 = offset;
        cid.assign(1, record);
        LoadDDECERamp(ts, cid, !targeted);
    } else {
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT CQTofCommDrv::LoadDDEExtraValues(int32_t ts, s_DE_ExtraParms& extra) {
    std::fill(std::begin(extra.dReserved), std::end(extra.dReserved), 0.0);
    DDEArray developer;
    const HRESULT hr = ExtractDDESafeArray(ts, "DEDeveloperParameters", &developer);
    if (FAILED(hr))
        return hr;
    for (int32_t i = 0; i < std::min(developer.count, kExtraParmsReserved); ++i) {
        double value = 0.0;
        if (!developer.real(i, &value))
            return E_UNEXPECTED;
        extra.dReserved[i] = value;
    }
    return S_OK;
}

// ----------------------------------------------------------- calibration

std::vector<double> CQTofCommDrv::BuildCalibrationArray(const DDECalibration& calibration) {
    std::vector<double> values(kDDECalibrationValues, 0.0);
    values[0] = calibration.coefficients[0] * 1000.0;
    values[1] = calibration.coefficients[1] / 1000.0;
    int used = 0;
    for (int k = 0; k < 16; ++k) {
        if ((calibration.termFlags & (1 << k)) != 0 && used < 6) {
            values[2 + k] = calibration.coefficients[2 + used];
            ++used;
        }
    }
    std::lock_guard lock(m_sentLock);
    m_dSentCoefficients = {calibration.coefficients[0], calibration.coefficients[1]};
    return values;
}

std::vector<double> CQTofCommDrv::LoadDDECalibration(int32_t ts) {
    Variant polarityValue;
    int32_t polarity = 0;
    if (SUCCEEDED(ReadDDESetpoint("Polarity", ts, &polarityValue)))
        asInt(polarityValue, &polarity);
    DDECalibration calibration;
    m_pOwner->CurrentCalibration(polarity != 0 ? 1 : 0, &calibration);
    return BuildCalibrationArray(calibration);
}

HRESULT CQTofCommDrv::SendCalibrationOnlySetup(const DDECalibration& calibration) {
    DDESetupRecords records;
    records.header.MaxNumPrecursors = 1;
    records.inclusion.assign(1, s_PeakInclusion{});
    records.exclusion.assign(1, s_PeakExclusion{});
    records.cid.assign(1, s_CIDTable{});
    records.transients.assign(1, s_NumTransientTable{});
    records.calibration = BuildCalibrationArray(calibration);
    return SendDDESetup(records, DDE_CALIBRATIONUPDATE, nullptr);
}

HRESULT CQTofCommDrv::PutNewCoefficientsToDDE(const DDECalibration& calibration, int32_t flag) {
    CTraceScope scope(2, "CQTofCommDrv::PutNewCoefficientsToDDE");
    if (!m_bDDECalibrationEnabled || flag == 0 || m_nLastDDEControl != 2)
        return S_OK;
    BusyHold busy(*this);
    const std::array<double, 2> sent = CoefficientsSentToDDE();
    if (calibration.coefficients[0] == sent[0] && calibration.coefficients[1] == sent[1])
        return S_OK;
    Log_File::PrintText("Calibration was sent to DDE");
    const HRESULT hr = SendCalibrationOnlySetup(calibration);
    if (FAILED(hr))
        m_pOwner->ReportErrorById(kErrCalibrationForward);
    return hr;
}

HRESULT CQTofCommDrv::SendCalibrationToDDE(const DDECalibration& calibration) {
    CTraceScope scope(2, "CQTofCommDrv::SendCalibrationToDDE");
    HRESULT hr = SendDDEControl(1);
    if (SUCCEEDED(hr)) {
        BusyHold busy(*this);
        hr = SendCalibrationOnlySetup(calibration);
    }
    if (FAILED(hr)) {
        m_pOwner->ReportErrorById(kErrCalibrationUpdate);
        return hr;
    }
    return SendDDEControl(2);
}

// ------------------------------------------------------------ the setups

HRESULT CQTofCommDrv::LoadDDESetpointsTargeted(const CSampleChromData* table, int32_t ts,
                                               DDESetupRecords& r) {
    CTraceScope scope(2, "CQTofCommDrv::LoadDDESetpointsTargeted");
    const auto fail = [&](HRESULT hr) {
        clearRecords(r);
        if (hr != S_FALSE)
            m_pOwner->ReportErrorById(kErrTargeted);
        return hr;
    };
    int32_t segments = 0;
    if (!m_pSetpoints || FAILED(m_pSetpoints->NumberOfTimeSegments(&segments)) || ts < 0 ||
        ts >= segments)
        return fail(E_INVALIDARG);
    scope.TracePrint("DDESegmentIndex=%d", ts);

    const char* names[] = {"TargetMass",          "TargetOn",      "TargetCharge",
                           "TargetTableIsoWidth", "TargetRetTime", "TargetCollEng",
                           "TargetDeltaRetTime",  "TargetScanRate"};
    DDEArray rows[8];
    for (int i = 0; i < 8; ++i) {
        const HRESULT hr = ExtractDDESafeArray(ts, names[i], &rows[i]);
        if (FAILED(hr))
            return fail(E_UNEXPECTED);
        if ((i == 0 && hr == S_FALSE) || rows[i].count != rows[0].count)
            return fail(S_FALSE);
    }
    std::vector<s_CIDTable> cid;
    HRESULT hr = DDECollisionTable(true, table, ts, cid);
    if (FAILED(hr))
        return fail(hr);

    int32_t msTransients = 0;
    Variant msmsValue;
    double binWidth = 1.0;
    if (FAILED(hr = DDETransients(true, ts, &msTransients, &msmsValue, &binWidth)))
        return fail(hr);
    Variant msFreq;
    Variant msFreqEnabled;
    double frequency = 0.0;
    int32_t frequencyOn = 0;
    if (FAILED(ReadDDEValue("TargetMSFreq", ts, &msFreq)) ||
        FAILED(ReadDDEValue("TargetMSFreqEnabled", ts, &msFreqEnabled)))
        return fail(E_UNEXPECTED);
    asFiniteDouble(msFreq, &frequency);
    asInt(msFreqEnabled, &frequencyOn);

    int32_t selected = 0;
    for (int32_t i = 0; i < rows[0].count; ++i) {
        int32_t on = 0;
        if (rows[1].integer(i, &on) && on == -1)
            ++selected;
    }
    scope.TracePrint("Number of masses=%d", rows[0].count);
    double msmsTransients = 0.0;
    if (!exactDouble(msmsValue, &msmsTransients))
        return fail(E_INVALIDARG);
    if (selected == 0)
        return fail(S_FALSE);

    for (int32_t i = 0; i < rows[0].count; ++i) {
        int32_t on = 0;
        if (!rows[1].integer(i, &on) || on != -1)
            continue;
        s_PeakInclusion entry{};
        double mass = 0.0;
        double energy = 0.0;
        double rt = 0.0;
        double width = 0.0;
        double scanRate = 0.0;
        int32_t charge = 0;
        int32_t iso = 0;
        if (!rows[0].real(i, &mass) || !rows[2].integer(i, &charge) || !rows[5].real(i, &energy) ||
            !rows[4].real(i, &rt) || !rows[6].real(i, &width) || !rows[3].integer(i, &iso) ||
            !rows[7].real(i, &scanRate))
            return fail(E_UNEXPECTED);
        entry.peakCenter = mass;
        entry.iCharge = charge;
        entry.collisionEnergy = energy;
        setWindow(entry, rt, width);
        entry.lReserved01 = iso == -1 ? -1 : isolationCode(iso);
        if (scanRate > 0.0) {
            scope.TracePrint("dBinWidth=%f, varBinWidth.iVal=%d", binWidth, 0);
            // The transients of one spectrum at the row's rate (spectra/s).
            double transients = 0.0;
            if (FAILED(hr = CalcNumTransientsForScanRate(1000.0 / scanRate, m_pSetpoints.get(),
                                                         binWidth, 0, &transients)))
                return fail(hr);
            entry.lReserved02 = checkedDoubleToInt(transients);
            scope.TracePrint("lReserved02=%f", static_cast<double>(entry.lReserved02));
        }
        scope.TracePrint("lIncrement=%d, pInclusion=%f, pNumTrans=%d",
                         static_cast<int>(r.inclusion.size()), entry.peakCenter,
                         checkedDoubleToInt(msmsTransients));
        scope.TracePrint("Starttime=%d, endtime%d", entry.starttime, entry.endtime);
        r.inclusion.push_back(entry);
        s_NumTransientTable transients{};
        transients.mass = entry.peakCenter;
        transients.numTransients = checkedDoubleToInt(msmsTransients);
        r.transients.push_back(transients);
    }
    scope.TracePrint("PeakInclusion=%d", static_cast<int>(r.inclusion.size()));

    Variant numPts;
    Variant amuWindow;
    double window = 0.0;
    if (FAILED(ReadDDESetpoint("numPts", ts, &numPts)) ||
        FAILED(ReadDDEValue("AMUWindowSize", ts, &amuWindow)) ||
        !asFiniteDouble(amuWindow, &window) || FAILED(DDEPeakFinder(ts, window, r.peakFinder)))
        return fail(E_UNEXPECTED);

    Variant isoWidth;
    int32_t isoValue = 0;
    if (FAILED(ReadDDEValue("TargetIsoWidth", ts, &isoWidth)) || !asInt(isoWidth, &isoValue) ||
        isolationCode(isoValue) == 0)
        return fail(E_UNEXPECTED);
    r.experiment.isolationWidth = isolationCode(isoValue);
    if (FAILED(DDEExperimentRanges(true, ts, r.experiment)))
        return fail(E_UNEXPECTED);
    r.experiment.numTransientsMS = msTransients;
    r.experiment.numTransientsMSMS = checkedDoubleToInt(msmsTransients);
    r.experiment.dReserved01 = frequencyOn != 0 && frequency > 0.0 ? 1.0 / frequency : 0.0;
    if (FAILED(LoadDDEQuadPeakWidth(ts, r.experiment)))
        return fail(E_UNEXPECTED);

    r.cid = std::move(cid);
    scope.TracePrint("CID Table=%d", rows[0].count);
    r.exclusion.assign(1, s_PeakExclusion{});
    r.calibration = LoadDDECalibration(ts);
    r.header.InclusionElements = static_cast<int32_t>(r.inclusion.size());
    r.header.ExclusionElements = 1;
    r.header.CIDTableEntries = static_cast<int32_t>(r.cid.size());
    r.header.NumberTransientEntries = static_cast<int32_t>(r.transients.size());
    r.header.CalibrationParms = kDDECalibrationValues;
    scope.TracePrint("Leave LoadDDESetpointsTarget");
    return S_OK;
}

HRESULT CQTofCommDrv::LoadDDESetpointsAuto(const CSampleChromData* table, int32_t ts,
                                           DDESetupRecords& r, s_DE_ExtraParms& extra) {
    CTraceScope scope(2, "CQTofCommDrv::LoadDDESetpointsAuto");
    HRESULT hr = S_OK;
    const auto fail = [&](HRESULT failure) {
        clearRecords(r);
        extra = s_DE_ExtraParms{};
        scope.TracePrint("hr = 0x%x", static_cast<unsigned>(failure));
        if (failure != S_FALSE)
            m_pOwner->ReportErrorById(kErrAutomatic);
        return failure;
    };
    int32_t segments = 0;
    if (!m_pSetpoints || FAILED(m_pSetpoints->NumberOfTimeSegments(&segments)) || ts < 0 ||
        ts >= segments)
        return fail(E_INVALIDARG);

    enum { kMass, kOn, kDelta, kType, kCharge, kIso, kRt, kDeltaRt, kCE, kRows };
    const char* names[kRows] = {
        "PrecMass",      "AutoOn",           "PrecDeltaMass",  "AutoMS2PrecType",
        "AutoMS2Charge", "IAutoMS2IosWidth", "AutoMS2RetTime", "AutoMS2DeltaRetTime",
        "AutoCollEng"};
    DDEArray rows[kRows];
    for (int i = 0; i < kRows; ++i) {
        if (FAILED(ExtractDDESafeArray(ts, names[i], &rows[i])))
            return fail(E_UNEXPECTED);
        if (rows[i].count != rows[kMass].count)
            return fail(S_FALSE);
    }
    DDEArray exclusionMin;
    DDEArray exclusionMax;
    DDEArray multipleCE;
    if (FAILED(ExtractDDESafeArray(ts, "ExclusionMinMass", &exclusionMin)) ||
        FAILED(ExtractDDESafeArray(ts, "ExclusionMaxMass", &exclusionMax)) ||
        FAILED(ExtractDDESafeArray(ts, "AutoMultipleCE", &multipleCE)))
        return fail(E_UNEXPECTED);
    if (exclusionMin.count != exclusionMax.count)
        return fail(S_FALSE);

    Variant numAbuns;
    int32_t maxPrecursors = 0;
    if (FAILED(ReadDDEValue("numAbuns", ts, &numAbuns)) || !asInt(numAbuns, &maxPrecursors))
        return fail(E_UNEXPECTED);
    r.header.MaxNumPrecursors = maxPrecursors;
    std::vector<s_CIDTable> cid;
    if (FAILED(hr = DDECollisionTable(false, table, ts, cid)))
        return fail(hr);
    int32_t msTransients = 0;
    Variant msmsValue;
    double binWidth = 1.0;
    if (FAILED(hr = DDETransients(false, ts, &msTransients, &msmsValue, &binWidth)))
        return fail(hr);
    double msmsTransients = 0.0;
    if (!exactDouble(msmsValue, &msmsTransients))
        return fail(E_INVALIDARG);
    Variant defaultWidthValue;
    double defaultWidth = 0.0;
    if (FAILED(ReadDDEValue("AutoDefDeltaMass", ts, &defaultWidthValue)) ||
        !asFiniteDouble(defaultWidthValue, &defaultWidth))
        return fail(E_UNEXPECTED);

    std::vector<s_PeakExclusion> excluded;
    for (int32_t i = 0; i < rows[kMass].count; ++i) {
        int32_t on = 0;
        int32_t type = 0;
        if (!rows[kOn].integer(i, &on))
            return fail(E_UNEXPECTED);
        if (on == 0)
            continue;
        if (!rows[kType].integer(i, &type) || (type != 0 && type != 1))
            return fail(E_UNEXPECTED);
        s_PeakInclusion entry{};
        double mass = 0.0;
        double width = defaultWidth;
        double rt = 0.0;
        double deltaRt = 0.0;
        if (!rows[kMass].real(i, &mass) || !rows[kRt].real(i, &rt) ||
            !rows[kDeltaRt].real(i, &deltaRt))
            return fail(E_UNEXPECTED);
        if (!rows[kDelta].real(i, &width))
            width = defaultWidth;
        entry.peakCenter = mass;
        entry.width = width;
        setWindow(entry, rt, deltaRt);
        if (type == 1) {
            excluded.push_back(entry);
            continue;
        }
        int32_t iso = 0;
        int32_t charge = 0;
        double energy = -1.0;
        if (!rows[kCharge].integer(i, &charge) || !rows[kIso].integer(i, &iso))
            return fail(E_UNEXPECTED);
        if (!rows[kCE].real(i, &energy))
            energy = -1.0;
        entry.iCharge = charge;
        entry.collisionEnergy = energy;
        entry.lReserved01 = iso == -1 ? -1 : isolationCode(iso);
        r.inclusion.push_back(entry);
    }
    if (r.inclusion.empty())
        r.inclusion.assign(1, s_PeakInclusion{});
    for (const s_PeakInclusion& entry : r.inclusion) {
        s_NumTransientTable transients{};
        transients.mass = entry.peakCenter;
        transients.numTransients = checkedDoubleToInt(msmsTransients);
        r.transients.push_back(transients);
    }

    if (FAILED(DDEPeakFinder(ts, defaultWidth, r.peakFinder)))
        return fail(E_UNEXPECTED);
    s_ExpSpecifier& e = r.experiment;
    Variant value;
    int32_t iso = 0;
    if (FAILED(ReadDDEValue("Isolation Width", ts, &value)) || !asInt(value, &iso) ||
        isolationCode(iso) == 0)
        return fail(E_UNEXPECTED);
    e.isolationWidth = isolationCode(iso);
    Variant exclusionOn;
    int32_t activeExclusion = 0;
    if (FAILED(ReadDDEValue("ActiveExclusionEnabled", ts, &exclusionOn)) ||
        !exactShort(exclusionOn, &activeExclusion))
        return fail(E_UNEXPECTED);
    if (activeExclusion != 0) {
        Variant release;
        Variant excludedAfter;
        double minutes = 0.0;
        int32_t counter = 0;
        if (FAILED(ReadDDEValue("ReleaseAfter", ts, &release)) || !exactDouble(release, &minutes) ||
            FAILED(ReadDDEValue("ExcludedAfter", ts, &excludedAfter)) ||
            !asInt(excludedAfter, &counter))
            return fail(E_UNEXPECTED);
        e.endcounter = counter;
        e.endtime = checkedDoubleToInt(minutes * 60.0 * 1000.0);
    }
    if (FAILED(DDEExperimentRanges(false, ts, e)))
        return fail(E_UNEXPECTED);
    e.numTransientsMS = msTransients;
    e.numTransientsMSMS = checkedDoubleToInt(msmsTransients);
    int32_t flag = 0;
    if (FAILED(ReadDDEValue("AutoSortCharge", ts, &value)) || !asInt(value, &flag))
        return fail(E_UNEXPECTED);
    e.iChargePreference = flag != 0 ? 1 : 0;
    int32_t preferred[5] = {-1, -1, -1, -1, -1};
    DDEArray preference;
    if (FAILED(ExtractDDESafeArray(ts, "AutoPrefState", &preference)))
        return fail(E_UNEXPECTED);
    for (int32_t j = 0; j < std::min(preference.count, 5); ++j) {
        int32_t state = 0;
        if (!preference.integer(j, &state))
            return fail(E_UNEXPECTED);
        preferred[j] = state + 1;
    }
    e.iFirstPreferredCharge = preferred[0];
    e.iSecondPreferredCharge = preferred[1];
    e.iThirdPreferredCharge = preferred[2];
    e.iForthPreferredCharge = preferred[3];
    e.lReserved01 = preferred[4];
    int32_t delay = 0;
    if (FAILED(ReadDDEValue("AutoActiveDelay", ts, &value)) || !asInt(value, &delay))
        return fail(E_UNEXPECTED);
    e.lReserved02 = delay;
    Variant abundance;
    Variant isolationRange;
    int32_t abundanceBased = 0;
    int32_t excludeMediumWide = 0;
    if (FAILED(ReadDDEValue("PrecursorAbundBasedScanSpeed", ts, &abundance)) ||
        !asInt(abundance, &abundanceBased) ||
        FAILED(ReadDDEValue("ExclMediumAndWideIsolationRange", ts, &isolationRange)) ||
        !asInt(isolationRange, &excludeMediumWide))
        return fail(E_UNEXPECTED);
    if (abundanceBased == 0 && excludeMediumWide == 0)
        e.lReserved03 = 0;
    else if (abundanceBased == -1 && excludeMediumWide == 0)
        e.lReserved03 = 1;
    else if (abundanceBased == 0 && excludeMediumWide == -1)
        e.lReserved03 = 2;
    else
        e.lReserved03 = 3;
    if (FAILED(LoadDDEQuadPeakWidth(ts, e)))
        return fail(E_UNEXPECTED);

    r.cid = std::move(cid);
    if (!r.cid.empty())
        scope.TracePrint("Mass=%f, CollisionEnergy=%f, Slope_Z1=%f, Offset_Z1=%f", r.cid[0].mass,
                         r.cid[0].collisionEnergy, r.cid[0].slope_Z1, r.cid[0].offset_Z1);

    scope.TracePrint("lNumberOfExclusionMasses=%d; hr = 0x%x", static_cast<int>(excluded.size()),
                     0u);
    r.exclusion = std::move(excluded);
    for (int32_t i = 0; i < exclusionMin.count; ++i) {
        double low = 0.0;
        double high = 0.0;
        if (!exclusionMin.real(i, &low) || !exclusionMax.real(i, &high))
            return fail(E_UNEXPECTED);
        s_PeakExclusion range{};
        range.peakCenter = low + (high - low) / 2.0;
        range.width = high - low;
        range.endtime = kOpenEndTime;
        range.lReserved02 = 1;
        r.exclusion.push_back(range);
    }
    if (r.exclusion.empty())
        r.exclusion.assign(1, s_PeakExclusion{});

    r.calibration = LoadDDECalibration(ts);
    extra = s_DE_ExtraParms{};
    const char* runNames[] = {
        "AutoMSMSPreferredOnly", "UseMS2AccLimit", "PurityStringency",        "PurityCutoff",
        "TargetMS2TIC",          "IsotopeModel",   "UseDynPrecursorRejection"};
    double runValues[7] = {};
    for (int i = 0; i < 7; ++i) {
        Variant run;
        if (FAILED(ExtractDDEVariant(table, ts, runNames[i], &run)) ||
            !asFiniteDouble(run, &runValues[i]))
            return fail(E_UNEXPECTED);
    }
    extra.lPreferredOnly = runValues[0] != 0.0 ? 1 : 0;
    extra.useMS2AccLimit = runValues[1] != 0.0 ? 1 : 0;
    extra.dPurityStringency = runValues[2];
    extra.dPurityCutoff = runValues[3];
    extra.dTargetMS2TIC = runValues[4];
    extra.lIsotopModel = checkedDoubleToInt(runValues[5]);
    extra.useDynPrecursorRejection = runValues[6] != 0.0 ? 1 : 0;
    Variant abs;
    Variant pct;
    double thresholds[2] = {};
    if (FAILED(ReadDDEValue("CenThrshldAbsIon", ts, &abs)) ||
        !asFiniteDouble(abs, &thresholds[0]) ||
        FAILED(ReadDDEValue("CenThrshldRelIon", ts, &pct)) || !asFiniteDouble(pct, &thresholds[1]))
        return fail(E_UNEXPECTED);
    extra.dPrecursorThresholdAbs = thresholds[0];
    extra.dPrecursorThresholdPct = thresholds[1];

    r.header.InclusionElements = static_cast<int32_t>(r.inclusion.size());
    r.header.ExclusionElements = static_cast<int32_t>(r.exclusion.size());
    r.header.CIDTableEntries = static_cast<int32_t>(r.cid.size());
    r.header.NumberTransientEntries = static_cast<int32_t>(r.transients.size());
    r.header.CalibrationParms = kDDECalibrationValues;
    scope.TracePrint("hr = 0x%x", 0u);
    return S_OK;
}

HRESULT CQTofCommDrv::SendDDESetup(const DDESetupRecords& r, int32_t experimentCode,
                                   const s_DE_ExtraParms* extra) {
    s_DDESetup_Header counts = r.header;
    counts.InclusionElements = static_cast<int32_t>(r.inclusion.size());
    counts.ExclusionElements = static_cast<int32_t>(r.exclusion.size());
    counts.CIDTableEntries = static_cast<int32_t>(r.cid.size());
    counts.NumberTransientEntries = static_cast<int32_t>(r.transients.size());
    counts.CalibrationParms = static_cast<int32_t>(r.calibration.size());
    const DDESetupLayout at = locateDDESetup(counts);
    static_assert(kAtomHeaderWords * 4 + sizeof(s_DDESetup_Header) + sizeof(s_PeakFinderSetup) +
                      sizeof(s_ExpSpecifier) + sizeof(int32_t) + sizeof(s_DE_ExtraParms) ==
                  kSetupBufferBytes);
    std::vector<uint32_t> atom;
    try {
        atom.assign(at.atomWords, 0u);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    initDDESetupAtom(atom.data(), counts);
    uint32_t* payload = atomPayload(atom.data());
    s_DDESetup_Header header = counts;
    header.AccessControl = kDDESetupAccessControl;
    writeDDERecord(payload, 0, header);
    const auto copyAll = [&](const auto& records, uint64_t offset) {
        for (size_t i = 0; i < records.size(); ++i)
            writeDDERecord(payload, offset + i * sizeof(records[i]), records[i]);
    };
    copyAll(r.inclusion, at.inclusion);
    copyAll(r.exclusion, at.exclusion);
    writeDDERecord(payload, at.peakFinder, r.peakFinder);
    copyAll(r.cid, at.cidTable);
    copyAll(r.transients, at.numTransTable);
    writeDDERecord(payload, at.expSpecifier, r.experiment);
    copyAll(r.calibration, at.calibration);
    writeDDERecord(payload, at.experimentCode, experimentCode);
    if (extra)
        writeDDERecord(payload, at.extraParms, *extra);
    return m_pLink->sendAtomsToFW(atom.data()) == 1 ? S_OK : E_UNEXPECTED;
}

HRESULT CQTofCommDrv::DoDDEAtom(int32_t timeSegment, CDataInstance* writer) {
    CTraceScope scope(2, "CQTofCommDrv::DoDDEAtom");
    const CSampleChromData* table = writer ? &writer->m_SampleChromData : nullptr;
    DDESetupRecords records;
    records.header.AccessControl = kDDESetupAccessControl;
    records.header.MaxNumPrecursors = 1;
    Variant modeValue;
    int32_t mode = 0;
    if (FAILED(ReadDDESetpoint("MSMSMode", timeSegment, &modeValue)) || !asInt(modeValue, &mode))
        return E_UNEXPECTED;
    s_DE_ExtraParms extra{};
    HRESULT hr = S_OK;
    int32_t code = 0;
    if (mode == 0) {
        return S_OK;
    } else if (mode == 1) {
        hr = LoadDDESetpointsTargeted(table, timeSegment, records);
        code = DDE_TARGETEDMSMS;
    } else if (mode == 2) {
        hr = LoadDDESetpointsAuto(table, timeSegment, records, extra);
        code = DDE_AUTOMSMS;
    } else {
        return E_UNEXPECTED;
    }
    if (hr == S_OK)
        hr = LoadDDEExtraValues(timeSegment, extra);
    if (hr != S_OK)
        return hr;
    {
        BusyHold busy(*this);
        hr = SendDDESetup(records, code, &extra);
    }
    if (FAILED(hr))
        m_pOwner->ReportErrorById(kErrSetupSend);
    return hr;
}

// ---------------------------------------------------------------- control

HRESULT CQTofCommDrv::SendDDEControl(int32_t type) {
    BusyHold busy(*this);
    if (type == m_nLastDDEControl)
        return S_OK;
    std::vector<uint32_t> atom;
    if (!AllocateAtom(atom))
        return E_OUTOFMEMORY;
    atom[CAtom::ulLen] = kDDECtrlAtomWords;
    atom[CAtom::ulType] = eDDECtrl;
    atom[CAtom::ulSrc] = 0;
    const int32_t states[] = {DDE_EXIT, DDE_PAUSE, DDE_CONTINUE};
    SetCommandWord(atom, type >= 0 && type <= kMaxControlWordType ? states[type] : 0);
    m_nLastDDEControl = type;
    const HRESULT hr = SendAtom(atom);
    // A control that did not go out is not remembered: the next request of
    // the same type is sent again.
    if (FAILED(hr))
        m_nLastDDEControl = -1;
    FreeAtom(atom);
    return hr;
}

HRESULT CQTofCommDrv::SetDDEState(int32_t value) {
    CTraceScope scope(2, "CQTofCommDrv::SetDDEState");
    m_pOwner->SetResumeAfterConnect(false);
    if (value < 0)
        return SendDDEControl(0);
    if (value > 0)
        return SendDDEControl(2);
    const HRESULT hr = SendDDEControl(1);
    m_pOwner->SetResumeAfterConnect(true);
    return hr;
}

HRESULT CQTofCommDrv::SendDDECmd(int32_t command) {
    return SetDDEState(command);
}
