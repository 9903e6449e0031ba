// The display range as sample indexes and the transients per scan rate
// (see CMinMaxRangeDisplay.h).
#include "spectra/CMinMaxRangeDisplay.h"

#include <cmath>
#include <string>

#include "CTraceScope.h"
#include "calibration/CTimeToMassTable.h"
#include "instance/CDataInstance.h"
#include "link/CQTofCommDrv.h"

namespace {

// Below this mass the calculator's law is not trusted: the flight time
// scales linearly from the time of this mass.
constexpr double kLowestConvertedMass = 25.0;

HRESULT readSetpoint(IQvlMSSetpoints* setpoints, const char* name, int32_t ts, Variant* value,
                     int32_t viewContext = -1) {
    if (!setpoints)
        return E_POINTER;
    int32_t index = -1;
    HRESULT hr = setpoints->SetpointIndex(Bstr(name), &index);
    if (FAILED(hr))
        return hr;
    return viewContext < 0 ? setpoints->get_SetpointValue(index, ts, 0, value)
                           : setpoints->get_SetpointValueForViewContext(
                                 index, ts, 0, static_cast<int16_t>(viewContext), value);
}

HRESULT convertToDouble(const Variant& value, double* out) {
    Variant converted;
    const HRESULT hr = Variant::changeType(converted, value, VT_R8);
    if (SUCCEEDED(hr))
        *out = converted.dblVal();
    return hr;
}

HRESULT readDouble(IQvlMSSetpoints* setpoints, const char* name, int32_t ts, double* out,
                   int32_t viewContext = -1) {
    return ReadSetpointDouble(setpoints, name, ts, out, viewContext);
}

HRESULT readInt(IQvlMSSetpoints* setpoints, const char* name, int32_t ts, int32_t* out,
                int32_t viewContext = -1) {
    double value = 0.0;
    const HRESULT hr = readDouble(setpoints, name, ts, &value, viewContext);
    if (SUCCEEDED(hr))
        *out = static_cast<int32_t>(value);
    return hr;
}

// Element k of a one-dimensional array value, counted from its lower bound.
HRESULT element(const Variant& value, int32_t k, double* out) {
    const SafeArray* array = (value.vt() & VT_ARRAY) ? value.parray() : nullptr;
    if (!array || array->dims() != 1)
        return E_INVALIDARG;
    int32_t lower = 0;
    HRESULT hr = array->lowerBound(1, &lower);
    if (FAILED(hr))
        return hr;
    if (k < 0 || static_cast<size_t>(k) >= array->elementCount())
        return E_INVALIDARG;
    Variant item;
    const int32_t at[] = {lower + k};
    hr = array->getElement(at, item);
    return FAILED(hr) ? hr : convertToDouble(item, out);
}

HRESULT arraySetpointElement(IQvlMSSetpoints* setpoints, const char* name, int32_t ts, int32_t k,
                             double* out) {
    Variant value;
    const HRESULT hr = readSetpoint(setpoints, name, ts, &value);
    return FAILED(hr) ? hr : element(value, k, out);
}

HRESULT ddeElement(IQvlMSDataDependentExperiments* dde, const char* name, int32_t ts, int32_t k,
                   double* out) {
    if (!dde)
        return E_POINTER;
    int32_t index = -1;
    Variant value;
    HRESULT hr = dde->DDESetpointIndex(Bstr(name), &index);
    if (SUCCEEDED(hr))
        hr = dde->get_DDEValues(ts, index, &value);
    return FAILED(hr) ? hr : element(value, k, out);
}

// Flight time in ns of a mass; below 25 m/z linear from the time of 25.
HRESULT flightTime(IQvlTskMTCalc* calculator, double mz, double* timeNs) {
    if (mz >= kLowestConvertedMass)
        return calculator->ConvertMassToTime(mz, timeNs);
    double t25 = 0.0;
    const HRESULT hr = calculator->ConvertMassToTime(kLowestConvertedMass, &t25);
    if (SUCCEEDED(hr))
        *timeNs = mz * t25 / kLowestConvertedMass;
    return hr;
}

double lessHoldOff(double timeNs, int32_t holdOffNs) {
    const double t = timeNs - holdOffNs;
    return t < 0.0 ? 1.0 : t;
}

bool fixedPointModel(const std::string& model) {
    return model == "R4701A" || model == "R4801A";
}

} // namespace

CMinMaxRangeDisplay::CMinMaxRangeDisplay(IQvlMSSetpoints* setpoints,
                                         IQvlMSDataDependentExperiments* dde,
                                         CTimeToMassTable* table)
    : m_pSetpoints(setpoints), m_pDDE(dde), m_pTable(table) {}

void CMinMaxRangeDisplay::PutTimeSegment(int32_t ts) {
    m_nTimeSegment = ts;
    m_bValid = 0;
}

void CMinMaxRangeDisplay::PutViewContext(int32_t viewContext) {
    CriticalSectionLock lock(g_csGlobal);
    m_nViewContext = viewContext;
    m_bValid = 0;
}

HRESULT CMinMaxRangeDisplay::Compute(int32_t ts) {
    CTraceScope scope(3, "CMinMaxRangeDisplay::GetMinMaxRangeMS1");
    scope.TracePrint("Updating MinMaxDisplay");
    m_nTimeSegment = ts;
    IQvlMSSetpoints* sp = m_pSetpoints.get();
    int32_t k = 0;
    HRESULT hr = readInt(sp, "enumLenOfTrans", 0, &k);
    if (FAILED(hr))
        return hr;
    int32_t polarity = 0;
    const char* minName = "MinRangeTuneEx";
    const char* maxName = "MaxRangeTuneEx";
    const char* minMS2 = nullptr;
    const char* maxMS2 = nullptr;
    if (m_nViewContext == 0) {
        int32_t mode = 0;
        if (FAILED(hr = readInt(sp, "Polarity", ts, &polarity)) ||
            FAILED(hr = readInt(sp, "MSMSMode", ts, &mode)))
            return hr;
        m_nMSMSMode = mode;
        if (mode == 1) {
            minName = "MinRangeTargetMS1";
            maxName = "MaxRangeTargetMS1";
            minMS2 = "MinRangeTargetMS2";
            maxMS2 = "MaxRangeTargetMS2";
        } else if (mode == 2) {
            minName = "MinRangeAutoMS1";
            maxName = "MaxRangeAutoMS1";
            minMS2 = "MinRangeAutoMS2";
            maxMS2 = "MaxRangeAutoMS2";
        } else {
            minName = "MinRangeTOF";
            maxName = "MaxRangeTOF";
        }
    } else {
        m_nMSMSMode = 0;
        if (FAILED(hr = readInt(sp, "PolarityTune", ts, &polarity)))
            return hr;
    }
    double firstMass = 0.0;
    double lastMass = 0.0;
    if (FAILED(hr = arraySetpointElement(sp, minName, ts, k, &firstMass)) ||
        FAILED(hr = arraySetpointElement(sp, maxName, ts, k, &lastMass)))
        return hr;
    IQvlTskMTCalc* calculator = m_pTable ? m_pTable->Calculator(polarity) : nullptr;
    if (!calculator)
        return E_UNEXPECTED;
    double bin = 0.0;
    if (FAILED(hr = calculator->GetBinWidth(&bin)))
        return hr;
    if (!(bin > 0.0))
        return E_UNEXPECTED;
    double firstTime = 0.0;
    double lastTime = 0.0;
    if (FAILED(hr = flightTime(calculator, firstMass, &firstTime)) ||
        FAILED(hr = flightTime(calculator, lastMass, &lastTime)))
        return hr;
    int32_t holdOff = 0;
    if (globalNewGenerationFlag != 0) {
        if (FAILED(readInt(sp, "AcqHoldOffDelayTime", 0, &holdOff)))
            holdOff = 0;
        firstTime = lessHoldOff(firstTime, holdOff);
        lastTime = lessHoldOff(lastTime, holdOff);
    }
    m_lMS1First = checkedDoubleToInt(std::floor(firstTime / bin));
    m_lMS1Last = checkedDoubleToInt(std::ceil(lastTime / bin));
    m_bValid = 1;
    if (!minMS2)
        return S_OK;
    double ms2First = 0.0;
    double ms2Last = 0.0;
    if (FAILED(hr = ddeElement(m_pDDE.get(), minMS2, ts, k, &ms2First)) ||
        FAILED(hr = ddeElement(m_pDDE.get(), maxMS2, ts, k, &ms2Last)) ||
        FAILED(hr = calculator->ConvertMassToTime(ms2First, &firstTime)) ||
        FAILED(hr = calculator->ConvertMassToTime(ms2Last, &lastTime)))
        return hr;
    m_lMS2First = checkedDoubleToInt(std::floor(lessHoldOff(firstTime, holdOff) / bin));
    m_lMS2Last = checkedDoubleToInt(std::ceil(lessHoldOff(lastTime, holdOff) / bin));
    return S_OK;
}

HRESULT CMinMaxRangeDisplay::GetMinMaxRangeMS1(int32_t selector, int32_t ts, int32_t* first,
                                               int32_t* last, int32_t* msmsMode) {
    CTraceScope scope(3, "CMinMaxRangeDisplay::GetMinMaxRangeMS1");
    if (!first || !last || !msmsMode)
        return E_POINTER;
    *first = INT_MIN;
    *last = INT_MAX;
    *msmsMode = 0;
    CriticalSectionLock lock(g_csGlobal);
    HRESULT hr = S_OK;
    if (!m_bValid || m_nTimeSegment != ts)
        hr = Compute(ts);
    if (SUCCEEDED(hr)) {
        *first = selector == 1 ? m_lMS1First : m_lMS2First;
        *last = selector == 1 ? m_lMS1Last : m_lMS2Last;
        *msmsMode = m_nMSMSMode;
    }
    scope.TracePrint("hr=0x%x, lMinRangeTime=%d, lMiaxRangeTime=%d", static_cast<unsigned>(hr),
                     *first, *last);
    return hr;
}

HRESULT ReadSetpointDouble(IQvlMSSetpoints* setpoints, const char* name, int32_t ts, double* value,
                           int32_t viewContext) {
    Variant read;
    const HRESULT hr = readSetpoint(setpoints, name, ts, &read, viewContext);
    return FAILED(hr) ? hr : convertToDouble(read, value);
}

HRESULT GetNumberOfPointsForTransients(int32_t extendedModel, IQvlMSSetpoints* setpoints,
                                       double inverseBinWidth, double* points) {
    if (!setpoints || !points)
        return E_POINTER;
    double max = 0.0;
    double n = 0.0;
    int32_t index = -1;
    if (FAILED(setpoints->SetpointIndex(Bstr("numPts"), &index)) ||
        FAILED(setpoints->SetpointMax(index, &max)))
        max = 0.0;
    if (FAILED(readDouble(setpoints, "numPts", 0, &n)))
        n = 0.0;
    if (fixedPointModel(globalModelName().str())) {
        *points = n;
        return S_OK;
    }
    if (inverseBinWidth == 2.0) {
        if (extendedModel) {
            int32_t gain = 0;
            const HRESULT hr = readInt(setpoints, "GainChannel", 0, &gain);
            if (FAILED(hr))
                return hr;
            if (gain != 0)
                n *= 2.0;
        } else {
            n *= 2.0;
        }
        n = std::min(n, max);
    }
    *points = n;
    return S_OK;
}

HRESULT CQTofCommDrv::CalcNumTransientsForScanRate(double scanRate, IQvlMSSetpoints* setpoints,
                                                   double binWidth, int32_t viewContext,
                                                   double* transients) {
    CTraceScope scope(3, "CQTofCommDrv::CalcNumTransientsForScanRate");
    if (!setpoints || !transients)
        return E_POINTER;
    if (!(scanRate > 0.0) || !(binWidth > 0.0))
        return E_INVALIDARG;
    scope.TracePrint("dScanRate=%f, dBinWidth=%f, currentViewContext = %d", scanRate, binWidth,
                     viewContext);
    const int32_t extended = globalNewGenerationFlag;
    const std::string model = globalModelName().str();
    double holdOff = 0.0;
    double multiplier = 1.0;
    if (extended) {
        int32_t ns = 0;
        if (FAILED(readInt(setpoints, "AcqHoldOffDelayTime", 0, &ns)))
            ns = 0;
        holdOff = ns * 1e-9;
        multiplier = scanRate <= 1.0 ? 2.0 : 1.0;
        scope.TracePrint(
            "dAcqHoldOffDelayTimeInSeconds = %f, dTXTimeMultiplierForCorvaneInSeconds = %f",
            holdOff, multiplier);
    }
    const double inverse = 1.0 / binWidth;
    double n = 0.0;
    HRESULT hr = GetNumberOfPointsForTransients(extended, setpoints, inverse, &n);
    if (FAILED(hr))
        return hr;
    const double binSeconds = binWidth * 1e-9;
    double r = n * 2e-8;
    const double r2 = n * 1e-8;
    const double r3 = n * 0.5 * 2e-9;

    double settling = 0.0;
    double tuneEnabled = 0.0;
    hr = readDouble(setpoints, "FastPolarityTuneEnabled", 0, &tuneEnabled, viewContext);
    double enabled = tuneEnabled;
    if (SUCCEEDED(hr) && viewContext == 0)
        hr = readDouble(setpoints, "FastPolarityEnabled", 0, &enabled, 0);
    if (FAILED(hr))
        return hr;
    if (tuneEnabled != 0.0 && enabled != 0.0) {
        double ms = 0.0;
        if (FAILED(hr = readDouble(setpoints, "FastPolSwDel", 0, &ms)))
            return hr;
        settling = ms / 1000.0;
    }
    scope.TracePrint("FastPolaritySwitchingSettlingTimeInSeconds gotten from DD = %f", settling);

    double perTransient;
    double available;
    if (fixedPointModel(model)) {
        scope.TracePrint("Tarnix1 ZIRI/TOF");
        perTransient = n * binSeconds;
        available = 1.0 / scanRate - settling - n * 1.3e-7;
    } else {
        r += r3;
        if (globalEnumMSInstumentType == 1 || globalEnumMSInstumentType == 2)
            r += r2;
        double period = 1e-9;
        if (inverse == 4.0 || inverse == 2.0) {
            scope.TracePrint("Tarnix4 ZIRI 2/4 GHz mode");
            period = 2.5e-10;
            if (extended && inverse == 2.0) {
                int32_t gain = 0;
                if (FAILED(hr = readInt(setpoints, "GainChannel", 0, &gain)))
                    return hr;
                if (gain == 0)
                    period = 5e-10;
            }
        }
        scope.TracePrint("dBinWidthForTarnix4InSeconds = %f, dNumPoints = %f", period, n);
        scope.TracePrint("dDataTXTimeInSeconds = %f, dTXTimeMultiplierForCorvaneInSeconds = %f", r,
                         multiplier);
        if (extended) {
            perTransient = period * n + holdOff;
            available = 1.0 / scanRate - r * multiplier - settling;
        } else {
            perTransient = period * n;
            available = 1.0 / scanRate - r - settling;
        }
    }
    if (!(perTransient > 0.0))
        return E_INVALIDARG; // no points: no transient length to divide by
    const double count = std::floor(available / perTransient + 0.5);
    scope.TracePrint("CalcNumTransientsForScanRate = %f, inumTrans", count);
    *transients = count;
    return S_OK;
}
