// The record of stand-in calls (see StandInCalls.h).
#include "StandInCalls.h"

#include <algorithm>

#include "CDataInstance.h"
#include "classRegistry.h"

HRESULT StandInCalls::call(const std::string& name, const std::string& arguments) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name + "(" + arguments + ")");
    const auto found = results_.find(name);
    return found == results_.end() ? S_OK : found->second;
}

void StandInCalls::setResult(const std::string& name, HRESULT result) {
    std::lock_guard lock(mutex_);
    results_[name] = result;
}

std::vector<std::string> StandInCalls::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t StandInCalls::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const std::string prefix = name + "(";
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

void StandInCalls::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    results_.clear();
}

StandInCalls& standInCalls() {
    static StandInCalls record;
    return record;
}

namespace {

HRESULT copyCalibration(IQvlTskMTCalc* from, IQvlTskMTCalc* to) {
    MassTimeCoefficients c;
    MassTimeParameters p;
    HRESULT hr = from->GetCoefficients(&c);
    if (SUCCEEDED(hr))
        hr = from->GetCalibrationParameters(&p);
    if (SUCCEEDED(hr))
        hr = to->PutCoefficients(c);
    if (SUCCEEDED(hr))
        hr = to->PutCalibrationParameters(p);
    return hr;
}

} // namespace

CTimeToMassTable::CTimeToMassTable() {
    createInstance(CLSID_QvlTskMTCalc, m_pCalcPositive, CLSCTX_INPROC_SERVER);
    createInstance(CLSID_QvlTskMTCalc, m_pCalcNegative, CLSCTX_INPROC_SERVER);
    MassTimeParameters p;
    if (m_pCalcNegative && SUCCEEDED(m_pCalcNegative->GetCalibrationParameters(&p))) {
        p.Polarity = 1;
        m_pCalcNegative->PutCalibrationParameters(p);
    }
}

HRESULT CTimeToMassTable::GetTimeToMassCoefficients(int32_t polarity, IQvlTskMTCalc** calculator) {
    if (!calculator)
        return E_POINTER;
    *calculator = nullptr;
    IQvlTskMTCalc* own = polarity == 0 ? m_pCalcPositive.get() : m_pCalcNegative.get();
    if (!own)
        return E_UNEXPECTED;
    ComPtr<IQvlTskMTCalc> copy;
    HRESULT hr = createInstance(CLSID_QvlTskMTCalc, copy, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr)) {
        std::lock_guard lock(g_csGlobal);
        hr = copyCalibration(own, copy.get());
    }
    if (SUCCEEDED(hr))
        *calculator = copy.detach();
    return hr;
}

HRESULT CTimeToMassTable::SetTimeToMassCoefficients(IQvlTskMTCalc* calculator) {
    if (!calculator)
        return E_POINTER;
    MassTimeParameters p;
    HRESULT hr = calculator->GetCalibrationParameters(&p);
    if (FAILED(hr))
        return hr;
    IQvlTskMTCalc* own = p.Polarity == 0 ? m_pCalcPositive.get() : m_pCalcNegative.get();
    if (!own)
        return E_UNEXPECTED;
    std::lock_guard lock(g_csGlobal);
    return copyCalibration(calculator, own);
}
