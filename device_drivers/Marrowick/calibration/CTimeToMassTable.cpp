// The time-to-mass table (see CTimeToMassTable.h).
#include "calibration/CTimeToMassTable.h"

#include <algorithm>
#include <cmath>

#include "CTraceScope.h"
#include "classRegistry.h"
#include "instance/CDataInstance.h"

namespace {

constexpr int32_t kNoCalculator = 8329;
constexpr int32_t kNoParameters = 8421;
constexpr int32_t kParametersRefused = 8422;

void traceCalibration(CTraceScope& scope, const MassTimeCoefficients& c,
                      const MassTimeParameters& p) {
    for (int i = 0; i < kMassTimeCoefficientCount; ++i)
        scope.TracePrint("%c=%5.12e", 'A' + i, c.values[static_cast<size_t>(i)]);
    scope.TracePrint("NumCalCoeffs=%d", p.NumCalCoeffs);
    scope.TracePrint("MaxCalTimeNS=%f", p.MaxCalTimeNS);
    scope.TracePrint("MinCalTimeNS=%f", p.MinCalTimeNS);
    scope.TracePrint("PolyTermPowerUseFlag=%d", p.PolyTermPowerUseFlag);
    scope.TracePrint("TraditionalWeighting=%d", p.TraditionalWeighting);
    scope.TracePrint("PolynomialWeighting=%d", p.PolynomialWeighting);
}

HRESULT createCalculator(ComPtr<IQvlTskMTCalc>& calculator) {
    return createInstance(CLSID_QvlTskMTCalc, calculator, CLSCTX_INPROC_SERVER);
}

// Converts the times into masses with the calculator, in place.
HRESULT convertTimes(IQvlTskMTCalc* calculator, std::vector<double>& values) {
    SafeArray times = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), times.data<double>().begin());
    SafeArray masses = SafeArray::vector(VT_R8, 0);
    const HRESULT hr = calculator->ConvertTimesToMasses(&times, &masses);
    if (FAILED(hr))
        return hr;
    if (masses.elementType() != VT_R8 || masses.elementCount() != values.size())
        return E_FAIL;
    const std::span<const double> out = std::as_const(masses).data<double>();
    std::copy(out.begin(), out.end(), values.begin());
    return S_OK;
}

} // namespace

double BinWidthOfSamplingCode(int32_t code) {
    switch (code) {
    case 2:
        return 0.5;
    case 3:
        return 0.25;
    case 4:
        return 0.1;
    default:
        return 1.0;
    }
}

CTimeToMassTable::CTimeToMassTable(CDataInstance* reporter) {
    CTraceScope scope(3, "CTimeToMassTable::CTimeToMassTable");
    auto report = [&](int32_t id) {
        if (reporter)
            reporter->ReportInfoById(id);
    };
    for (ComPtr<IQvlTskMTCalc>* calculator : {&m_pCalcPositive, &m_pCalcNegative}) {
        const HRESULT hr = createCalculator(*calculator);
        scope.TracePrint("CoCreateInstance:CLSID_QvlTskMTCalc hr=0x%x", static_cast<unsigned>(hr));
        if (FAILED(hr) || !*calculator) {
            report(kNoCalculator);
            m_pCalcPositive = nullptr;
            m_pCalcNegative = nullptr;
            return;
        }
    }
    MassTimeParameters parameters{};
    if (FAILED(m_pCalcPositive->GetCalibrationParameters(&parameters))) {
        report(kNoParameters);
        m_pCalcPositive = nullptr;
        m_pCalcNegative = nullptr;
        return;
    }
    if (FAILED(m_pCalcPositive->PutCalibrationParameters(parameters)) ||
        FAILED(m_pCalcNegative->PutCalibrationParameters(parameters))) {
        report(kParametersRefused);
        m_pCalcPositive = nullptr;
        m_pCalcNegative = nullptr;
        return;
    }
    HRESULT hr = S_OK;
    try {
        m_pCentroidFinder = std::make_unique<CCentroidPeakFinder>();
        m_pCentroidFinderSurvey = std::make_unique<CCentroidPeakFinder>();
    } catch (const std::bad_alloc&) {
        m_pCentroidFinder.reset();
        hr = E_OUTOFMEMORY;
    }
    scope.TracePrint("hr = 0x%x", static_cast<unsigned>(hr));
}

CTimeToMassTable::~CTimeToMassTable() = default;

HRESULT CTimeToMassTable::GetTimeToMassCoefficients(int32_t polarity,
                                                    ComPtr<IQvlTskMTCalc>* calculator) {
    CTraceScope scope(3, "CTimeToMassTable::GetTimeToMassCoefficients");
    if (!calculator)
        return E_POINTER;
    IQvlTskMTCalc* source = Calculator(polarity);
    if (!source)
        return E_UNEXPECTED;
    ComPtr<IQvlTskMTCalc> copy;
    HRESULT hr = createCalculator(copy);
    if (FAILED(hr))
        return hr;
    MassTimeCoefficients coefficients;
    MassTimeParameters parameters{};
    {
        CriticalSectionLock lock(g_csGlobal);
        hr = source->GetCoefficients(&coefficients);
        if (SUCCEEDED(hr))
            hr = source->GetCalibrationParameters(&parameters);
    }
    if (SUCCEEDED(hr))
        hr = copy->PutCoefficients(coefficients);
    if (SUCCEEDED(hr))
        hr = copy->PutCalibrationParameters(parameters);
    if (FAILED(hr))
        return hr; // the copy goes with its last reference
    traceCalibration(scope, coefficients, parameters);
    *calculator = std::move(copy);
    return S_OK;
}

HRESULT CTimeToMassTable::SetTimeToMassCoefficients(IQvlTskMTCalc* calculator) {
    CTraceScope scope(3, "CTimeToMassTable::SetTimeToMassCoefficients");
    if (!calculator)
        return E_POINTER;
    if (!Usable())
        return E_UNEXPECTED;
    MassTimeCoefficients coefficients;
    MassTimeParameters parameters{};
    HRESULT hr = calculator->GetCoefficients(&coefficients);
    if (SUCCEEDED(hr))
        hr = calculator->GetCalibrationParameters(&parameters);
    if (FAILED(hr))
        return hr;
    IQvlTskMTCalc* target = Calculator(parameters.Polarity);
    CriticalSectionLock lock(g_csGlobal);
    hr = target->PutCoefficients(coefficients);
    if (SUCCEEDED(hr))
        hr = target->PutCalibrationParameters(parameters);
    ++m_nGeneration;
    return hr;
}

std::optional<std::vector<double>>
CTimeToMassTable::UpdateMassTable(int32_t polarity, int32_t points, int32_t startNs) {
    CTraceScope scope(3, "CTimeToMassTable::UpdateMassTable");
    if (points < 0)
        return std::nullopt;
    std::vector<double> values;
    if (!ExtendMassTable(polarity, startNs, static_cast<size_t>(points), values))
        return std::nullopt;
    return values;
}

bool CTimeToMassTable::ExtendMassTable(int32_t polarity, int32_t startNs, size_t points,
                                       std::vector<double>& masses) {
    IQvlTskMTCalc* calculator = Calculator(polarity);
    if (!calculator)
        return false;
    double binWidth = 0.0;
    MassTimeCoefficients coefficients;
    MassTimeParameters parameters{};
    if (FAILED(m_pCalcPositive->GetBinWidth(&binWidth)) ||
        FAILED(calculator->GetCoefficients(&coefficients)) ||
        FAILED(calculator->GetCalibrationParameters(&parameters)))
        return false;
    // The calculator's own law of its coefficients and terms, as its
    // ConvertTimesToMasses applies it, without the arrays that call copies.
    const MassTimeLaw law(coefficients.values, parameters.PolyTermPowerUseFlag);
    const size_t first = masses.size();
    if (points <= first)
        return true;
    try {
        masses.reserve(points);
    } catch (const std::bad_alloc&) {
        CTraceScope scope(3, "CTimeToMassTable::ExtendMassTable");
        scope.TracePrint("No memory for a mass axis of %zu points", points);
        return false;
    }
    for (size_t i = first; i < points; ++i) {
        const double t = startNs + static_cast<double>(i) * binWidth;
        masses.push_back(std::isnan(t) ? 0.0 : law.massOfTime(t));
    }
    return true;
}

HRESULT CTimeToMassTable::UpdateBinWidth(IQvlMSSetpoints* setpoints) {
    CTraceScope scope(3, "CTimeToMassTable::UpdateBinWidth");
    if (!setpoints)
        return E_POINTER;
    if (!Usable())
        return E_UNEXPECTED;
    int32_t index = -1;
    Variant value;
    HRESULT hr = setpoints->SetpointIndex(Bstr("SaveDelta"), &index);
    if (SUCCEEDED(hr))
        hr = setpoints->get_SetpointValue(index, 0, 0, &value);
    Variant code;
    if (SUCCEEDED(hr))
        hr = Variant::changeType(code, value, VT_I2);
    if (FAILED(hr))
        return hr;
    MassTimeParameters positive{};
    MassTimeParameters negative{};
    hr = m_pCalcPositive->GetCalibrationParameters(&positive);
    if (SUCCEEDED(hr))
        hr = m_pCalcNegative->GetCalibrationParameters(&negative);
    if (FAILED(hr))
        return hr;
    scope.TracePrint("Old Bin Width = %f", positive.BinWidth);
    positive.BinWidth = negative.BinWidth = BinWidthOfSamplingCode(code.iVal());
    {
        CriticalSectionLock lock(g_csGlobal);
        hr = m_pCalcPositive->PutCalibrationParameters(positive);
        if (SUCCEEDED(hr))
            hr = m_pCalcNegative->PutCalibrationParameters(negative);
        ++m_nGeneration;
    }
    double now = 0.0;
    m_pCalcPositive->GetBinWidth(&now);
    scope.TracePrint("New Bin Width = %f", now);
    return hr;
}

HRESULT CTimeToMassTable::GetNumberOfFindPeaks(int32_t* count) const {
    if (!count)
        return E_POINTER;
    *count = m_lNumberOfFindPeaks;
    return S_OK;
}

HRESULT CTimeToMassTable::PutNumberOfFindPeaks(int32_t count) {
    if (count < 0)
        return E_INVALIDARG;
    m_lNumberOfFindPeaks = count;
    return S_OK;
}

HRESULT CTimeToMassTable::PeakFinder(int32_t endBin, int32_t firstBin, const int32_t* counts,
                                     std::unique_ptr<CPeakList>* list, int32_t polarity,
                                     int32_t kind, double binWidth) {
    CTraceScope scope(3, "CTimeToMassTable::PeakFinder");
    if (!list)
        return E_POINTER;
    list->reset();
    CCentroidPeakFinder* finder =
        kind == 1 ? m_pCentroidFinder.get() : m_pCentroidFinderSurvey.get();
    IQvlTskMTCalc* calculator = Calculator(polarity);
    if (!finder || !calculator)
        return E_UNEXPECTED;
    finder->TakePendingFilter();
    std::vector<S_PeakInfo> peaks;
    const double firstX = firstBin * binWidth;
    const long status =
        finder->Finder().FindPeaks(firstX, binWidth, counts, static_cast<long>(endBin) - firstBin,
                                   0.0, firstX, endBin * binWidth, true, false, false, peaks);
    if (status != kTofPfOk) {
        scope.TracePrint("hr = 0x%x", static_cast<unsigned>(status));
        return static_cast<HRESULT>(status);
    }
    const auto n = static_cast<int32_t>(peaks.size());
    scope.TracePrint("Number of PeakList=%d", n);
    if (n == 0)
        return S_OK;
    HRESULT hr = S_OK;
    try {
        auto result = std::make_unique<CPeakList>(n);
        double check = 0.0;
        calculator->GetBinWidth(&check);
        scope.TracePrint("Check Bin Width = %f", check);
        for (int32_t i = 0; i < n; ++i) {
            const auto at = static_cast<size_t>(i);
            result->m_pTimes[at] = peaks[at].Center;
            result->m_pHeights[at] = static_cast<float>(peaks[at].Height);
            result->m_pMasses[at] = peaks[at].Center;
        }
        hr = convertTimes(calculator, result->m_pMasses);
        if (SUCCEEDED(hr))
            *list = std::move(result);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    scope.TracePrint("hr = 0x%x", static_cast<unsigned>(hr));
    return hr;
}
