// Calibration coefficients of the data instance (see the block in
// CDataInstance.h): a client's get and put of a calculator, the method's
// values into the table, and the switch between calibration modes.
#include <algorithm>
#include <cmath>

#include "CTraceScope.h"
#include "classRegistry.h"
#include "instance/CDataInstance.h"

namespace {

// The calculator's six parameter values in the order a put compares them.
struct ParameterValue {
    const char* name;
    const char* trace;
    bool whole; // compared after truncating the method's double
};
constexpr ParameterValue kParameterValues[] = {
    {"CalNumCoefs", "NumCalCoeffs=%d", true},
    {"CalMaxTime", "MaxCalTimeNS=%f", false},
    {"CalMinTime", "MinCalTimeNS=%f", false},
    {"CalReserved1", "PolyTermPowerUseFlag=%d", true},
    {"CalTraditionalWeighting", "TraditionalWeighting=%d", true},
    {"CalPolynomialWeighting", "PolynomialWeighting=%d", true},
};

double parameterOf(const MassTimeParameters& p, int i) {
    switch (i) {
    case 0:
        return p.NumCalCoeffs;
    case 1:
        return p.MaxCalTimeNS;
    case 2:
        return p.MinCalTimeNS;
    case 3:
        return p.PolyTermPowerUseFlag;
    case 4:
        return p.TraditionalWeighting;
    default:
        return p.PolynomialWeighting;
    }
}

// The fourteen values a calibration mode holds (kCalibrationValueNames), with their arrays.
constexpr const auto& kModeScalars = kCalibrationValueNames;
constexpr const char* kModeArrays[] = {"CalNumCoefs_Array",
                                       "CoefA_Array",
                                       "CoefB_Array",
                                       "CoefC_Array",
                                       "CoefD_Array",
                                       "CoefE_Array",
                                       "CoefF_Array",
                                       "CoefG_Array",
                                       "CoefH_Array",
                                       "CalMinTime_Array",
                                       "CalMaxTime_Array",
                                       "ValueUseFlag_Array",
                                       "CalTraditionalWeighting_Array",
                                       "CalPolynomialWeighting_Array"};
constexpr size_t kModeValues = std::size(kModeScalars);
static_assert(std::size(kModeArrays) == kModeValues);

constexpr const char* kCoefficientsLocation = "Coefficients";

} // namespace

HRESULT CDataInstance::ReadCalibration(const char* name, int32_t polarity, Variant* value,
                                       int32_t* index) {
    if (!m_pIQvlMSCalibrations)
        return E_POINTER;
    HRESULT hr = m_pIQvlMSCalibrations->CalibrationIndex(Bstr(name), index);
    if (SUCCEEDED(hr))
        hr = m_pIQvlMSCalibrations->GetCalibrationValue(*index, polarity, value);
    return hr;
}

void CDataInstance::BrolNotifyCurrentCoefficients(int32_t polarity) {
    if (const ClientRef driver = FindClient(0))
        driver->NotifyChanged(Bstr(kCoefficientsLocation), Bstr(kNotifyTypeVariant),
                              Variant(polarity == 0 ? 0.0 : 1.0));
}

HRESULT CDataInstance::GetCalibrationCoefficients(int32_t polarity, IQvlTskMTCalc** calculator) {
    CTraceScope scope(4, "CDataInstance::GetCalibrationCoefficients");
    if (!calculator)
        return E_POINTER;
    *calculator = nullptr;
    CriticalSectionLock lock(g_csGlobal);
    if (!m_pTimeToMassTable)
        return E_UNEXPECTED;
    return m_pTimeToMassTable->GetTimeToMassCoefficients(polarity, calculator);
}

HRESULT CDataInstance::PutCalibrationCoefficients(int32_t polarity, IQvlTskMTCalc* calculator) {
    CTraceScope scope(4, "CDataInstance::PutCalibrationCoefficients");
    if (!calculator || !m_pIQvlMSCalibrations)
        return E_POINTER;
    if (m_bRunPrepared || m_bRunActive)
        return E_ACCESSDENIED;
    if (polarity != 0 && polarity != 1)
        return E_INVALIDARG;
    MassTimeParameters p;
    HRESULT hr = calculator->GetCalibrationParameters(&p);
    if (FAILED(hr))
        return hr;
    if ((p.Polarity == 0) != (polarity == 0)) {
        scope.TracePrint("Bad polarity!");
        return E_INVALIDARG;
    }
    bool changed = false;
    for (int i = 0; i < static_cast<int>(std::size(kParameterValues)); ++i) {
        const ParameterValue& pv = kParameterValues[i];
        Variant value;
        int32_t index = -1;
        if (FAILED(hr = ReadCalibration(pv.name, polarity, &value, &index)))
            return hr;
        // A value that is not a double cannot be compared: the put fails
        // rather than report a calibration it did not store.
        if (value.vt() != VT_R8)
            return E_UNEXPECTED;
        const double theirs = parameterOf(p, i);
        const double ours = pv.whole ? std::trunc(value.dblVal()) : value.dblVal();
        if (pv.whole)
            scope.TracePrint(pv.trace, static_cast<int32_t>(theirs));
        else
            scope.TracePrint(pv.trace, theirs);
        if (ours != theirs) {
            if (FAILED(hr = m_pIQvlMSCalibrations->PutCalibrationValue(index, polarity,
                                                                       Variant(theirs))))
                return hr;
            changed = true;
        }
    }
    MassTimeCoefficients c;
    if (FAILED(hr = calculator->GetCoefficients(&c)))
        return hr;
    int32_t first = -1;
    if (FAILED(hr = m_pIQvlMSCalibrations->CalibrationIndex(Bstr("CoefA"), &first)))
        return hr;
    static const char* const kTraces[] = {"A=%5.12e", "B=%5.12e", "C=%5.12e", "D=%5.12e",
                                          "E=%5.12e", "F=%5.12e", "G=%5.12e", "H=%5.12e"};
    for (int32_t i = 0; i < p.NumCalCoeffs; ++i) {
        Variant value;
        if (FAILED(hr = m_pIQvlMSCalibrations->GetCalibrationValue(first + i, polarity, &value)))
            return hr;
        if (i >= kMassTimeCoefficientCount)
            continue;
        const double theirs = c.values[static_cast<size_t>(i)];
        scope.TracePrint(kTraces[i], theirs);
        if (value.vt() != VT_R8 || value.dblVal() != theirs) {
            if (FAILED(hr = m_pIQvlMSCalibrations->PutCalibrationValue(first + i, polarity,
                                                                       Variant(theirs))))
                return hr;
            changed = true;
        }
    }
    if (!changed)
        return S_OK;

    {
        CriticalSectionLock lock(g_csGlobal);
        hr = m_pTimeToMassTable ? m_pTimeToMassTable->SetTimeToMassCoefficients(calculator)
                                : E_UNEXPECTED;
        if (FAILED(hr))
            return hr;
        const std::shared_ptr<IQTofCommDrv> link = m_pQTofCommDrv;
        if (link && link->IsConnected() && m_pQTofISTD) {
            MassTimeCalibration record;
            record.NumCalCoeffs = p.NumCalCoeffs;
            record.coefficients = c.values;
            record.MinCalTimeNS = p.MinCalTimeNS;
            record.MaxCalTimeNS = p.MaxCalTimeNS;
            record.PolyTermPowerUseFlag = p.PolyTermPowerUseFlag;
            record.TraditionalWeighting = p.TraditionalWeighting;
            record.PolynomialWeighting = p.PolynomialWeighting;
            hr = m_pQTofISTD->UpdateCoefficients(m_pIQvlMSSetpoints.get(), link.get(),
                                                 m_nViewContext, polarity, record);
        }
        if (SUCCEEDED(hr) && m_pToSignalBuffer)
            hr = m_pToSignalBuffer->MarkCalibrationChanged(polarity);
        if (SUCCEEDED(hr))
            hr = m_pIQvlMSCalibrations->SaveCalibrationToFile(Bstr(CoefficientsFilePath()));
        DiscardMassTable(polarity);
    }
    BrolNotifyCurrentCoefficients(polarity);
    scope.TracePrint("PutCalibrationCoefficients hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CDataInstance::CurrentDDECalibration(int32_t polarity, DDECalibration* calibration) {
    *calibration = DDECalibration{};
    CriticalSectionLock lock(g_csGlobal);
    if (!m_pQTofISTD)
        return S_OK;
    MassTimeCalibration current;
    m_pQTofISTD->GetCoefficients(polarity, &current);
    *calibration = DDECalibrationOf(current);
    return S_OK;
}

HRESULT CDataInstance::UpdateCalibrationCoefficients(int32_t polarity) {
    CTraceScope scope(4, "CDataInstance::UpdateCalibrationCoefficients");
    ComPtr<IQvlTskMTCalc> calc;
    HRESULT hr = createInstance(CLSID_QvlTskMTCalc, calc, CLSCTX_INPROC_SERVER);
    MassTimeParameters p;
    if (SUCCEEDED(hr))
        hr = calc->GetCalibrationParameters(&p);
    if (FAILED(hr))
        return hr;
    Variant saveDelta;
    if (FAILED(ReadSetpoint("SaveDelta", 0, 0, &saveDelta)) || saveDelta.vt() != VT_I2)
        return S_OK;
    switch (saveDelta.iVal()) {
    case 2:
        p.BinWidth = 0.5;
        break;
    case 3:
        p.BinWidth = 0.25;
        break;
    case 4:
        p.BinWidth = 0.1;
        break;
    default:
        p.BinWidth = 1.0;
        break;
    }
    p.Polarity = polarity;
    MassTimeCalibration record;
    const char* const names[] = {"CalNumCoefs",
                                 "CalMaxTime",
                                 "CalMinTime",
                                 "CalReserved1",
                                 "CalTraditionalWeighting",
                                 "CalPolynomialWeighting"};
    double values[6] = {};
    for (size_t i = 0; i < 6; ++i) {
        Variant v;
        int32_t index = -1;
        if (FAILED(ReadCalibration(names[i], polarity, &v, &index)) || v.vt() != VT_R8)
            return S_OK;
        values[i] = v.dblVal();
    }
    p.NumCalCoeffs = record.NumCalCoeffs = static_cast<int32_t>(values[0]);
    p.MaxCalTimeNS = record.MaxCalTimeNS = values[1];
    p.MinCalTimeNS = record.MinCalTimeNS = values[2];
    p.PolyTermPowerUseFlag = record.PolyTermPowerUseFlag = static_cast<int32_t>(values[3]);
    p.TraditionalWeighting = record.TraditionalWeighting = static_cast<int32_t>(values[4]);
    p.PolynomialWeighting = record.PolynomialWeighting = static_cast<int32_t>(values[5]);
    MassTimeCoefficients c;
    if (FAILED(hr = calc->PutCalibrationParameters(p)) || FAILED(hr = calc->GetCoefficients(&c)))
        return hr;
    int32_t first = -1;
    if (FAILED(hr = m_pIQvlMSCalibrations->CalibrationIndex(Bstr("CoefA"), &first)))
        return hr;
    static const char* const kTraces[] = {"Coeff t0=%5.12e", "Coeff A=%5.12e",  "Coeff c2=%5.12e",
                                          "Coeff d2=%5.12e", "Coeff e2=%5.12e", "Coeff f2=%5.12e",
                                          "Coeff g2=%5.12e", "Coeff h2=%5.12e"};
    for (int32_t i = 0; i < p.NumCalCoeffs; ++i) {
        Variant v;
        if (FAILED(hr = m_pIQvlMSCalibrations->GetCalibrationValue(first + i, polarity, &v)))
            return hr;
        if (i < kMassTimeCoefficientCount) {
            const double value = methodValueNumber(v).value_or(0.0);
            c.values[static_cast<size_t>(i)] = record.coefficients[static_cast<size_t>(i)] = value;
            scope.TracePrint(kTraces[i], value);
        }
    }
    if (FAILED(hr = calc->PutCoefficients(c)))
        return hr;
    if (m_pQTofISTD)
        m_pQTofISTD->UpdateCoefficients(m_pIQvlMSSetpoints.get(), CommDrv().get(), m_nViewContext,
                                        polarity, record);
    hr = m_pTimeToMassTable ? m_pTimeToMassTable->SetTimeToMassCoefficients(calc.get())
                            : E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    double t = 0;
    if (FAILED(hr = calc->ConvertMassToTime(50.0, &t)))
        return hr;
    if (m_pToSignalBuffer)
        m_pToSignalBuffer->MarkCalibrationChanged(polarity);
    {
        CriticalSectionLock lock(g_csGlobal);
        DiscardMassTable(polarity);
    }
    return S_OK;
}

HRESULT CDataInstance::SwitchCalibrationCoefficients(int32_t polarity, bool keepMode) {
    CTraceScope scope(4, "CDataInstance::SwitchCalibrationCoefficients");
    m_Accessors.SetPolarity(polarity);
    const auto roundedValue = [&](const char* name) {
        double v = 0;
        return m_Accessors.GetPolarityCalibrationDoubleByName(Bstr(name), &v)
                   ? static_cast<int32_t>(v + 0.5)
                   : 0;
    };
    const int32_t current = roundedValue("CalMode");
    int32_t modes = roundedValue("NumberOfCalMode");
    scope.TracePrint("nCurrentMode = %ld, nNumsOfModes = %ld", static_cast<long>(current),
                     static_cast<long>(modes));
    int32_t mode = current;
    if (!keepMode) {
        Variant slicer, fast;
        const int32_t s = SUCCEEDED(ReadSetpoint("SlicerPositionTune", 0, 0, &slicer))
                              ? static_cast<int32_t>(methodValueNumber(slicer).value_or(4))
                              : 4;
        const int32_t f = SUCCEEDED(ReadSetpoint("FastPolarityTuneEnabled", 0, 0, &fast))
                              ? static_cast<int32_t>(methodValueNumber(fast).value_or(0))
                              : 0;
        mode = (s < 4 ? 1 : 0) + 2 * f;
    }
    mode = std::max(mode, 0);
    std::vector<double> arrays[kModeValues];
    double scalars[kModeValues] = {};
    for (size_t i = 0; i < kModeValues; ++i) {
        if (!m_Accessors.GetPolarityCalibrationArrayByName(Bstr(kModeArrays[i]), &arrays[i]))
            arrays[i].clear();
        m_Accessors.GetPolarityCalibrationDoubleByName(Bstr(kModeScalars[i]), &scalars[i]);
    }
    const int32_t needed = std::max(std::max(current, 0), mode) + 1;
    scope.TracePrint("nNewCalMode = %ld, nNewNumOfModes = %ld", static_cast<long>(mode),
                     static_cast<long>(needed));
    // Every array holds at least one element per mode in use; one shorter
    // than the others grows like them and is never read past its end.
    for (size_t i = 0; i < kModeValues; ++i)
        if (static_cast<int32_t>(arrays[i].size()) < needed)
            arrays[i].resize(static_cast<size_t>(needed), scalars[i]);
    modes = std::max(modes, needed);
    if (mode == current)
        return S_OK;
    for (size_t i = 0; i < kModeValues; ++i) {
        if (current >= 0)
            arrays[i][static_cast<size_t>(current)] = scalars[i];
        scalars[i] = arrays[i][static_cast<size_t>(mode)];
    }
    for (size_t i = 0; i < kModeValues; ++i) {
        int32_t index = -1;
        if (SUCCEEDED(m_pIQvlMSCalibrations->CalibrationIndex(Bstr(kModeArrays[i]), &index))) {
            SafeArray a = SafeArray::vector(VT_R8, static_cast<uint32_t>(arrays[i].size()));
            std::copy(arrays[i].begin(), arrays[i].end(), a.data<double>().begin());
            m_pIQvlMSCalibrations->PutCalibrationValue(index, polarity, Variant(std::move(a)));
        }
    }
    for (size_t i = 0; i < kModeValues; ++i)
        m_Accessors.PutPolarityCalibrationDoubleByName(Bstr(kModeScalars[i]), scalars[i]);
    m_Accessors.PutPolarityCalibrationDoubleByName(Bstr("CalMode"), mode);
    m_Accessors.PutPolarityCalibrationDoubleByName(Bstr("NumberOfCalMode"), modes);
    UpdateCalibrationCoefficients(polarity);
    BrolNotifyCurrentCoefficients(polarity);
    return S_OK;
}

HRESULT CDataInstance::SwitchAllCalibrationCoefficients(bool keepMode) {
    SwitchCalibrationCoefficients(0, keepMode);
    SwitchCalibrationCoefficients(1, keepMode);
    return S_OK;
}

HRESULT CDataInstance::CheckTuneFileName(const Bstr& name) {
    const std::string text = name.str();
    if (text.empty() || text.find_first_of("/\\:") != std::string::npos ||
        text.find("..") != std::string::npos)
        return E_INVALIDARG;
    return S_OK;
}
