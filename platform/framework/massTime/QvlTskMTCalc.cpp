// The mass-time calculator (see QvlTskMTCalc.h).
#include "QvlTskMTCalc.h"

#include <bit>
#include <cmath>
#include <cstring>

MassTimeCoefficients defaultMassTimeCoefficients() {
    MassTimeCoefficients c;
    c.values[0] = kDefaultMassTimeA;
    c.values[1] = kDefaultMassTimeB;
    return c;
}

MassTimeParameters defaultMassTimeParameters() {
    MassTimeParameters p;
    std::memset(&p, 0, sizeof p);
    p.NumCalCoeffs = 2;
    p.BinWidth = kDefaultBinWidthNs;
    return p;
}

MassTimeLaw CQvlTskMTCalc::law() const {
    return MassTimeLaw(coefficients_.values, parameters_.PolyTermPowerUseFlag);
}

HRESULT CQvlTskMTCalc::GetBinWidth(double* binWidthNs) {
    if (!binWidthNs)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *binWidthNs = parameters_.BinWidth;
    return S_OK;
}

HRESULT CQvlTskMTCalc::GetCoefficients(MassTimeCoefficients* coefficients) {
    if (!coefficients)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *coefficients = coefficients_;
    return S_OK;
}

HRESULT CQvlTskMTCalc::PutCoefficients(const MassTimeCoefficients& coefficients) {
    for (const double c : coefficients.values)
        if (!std::isfinite(c))
            return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    coefficients_ = coefficients;
    return S_OK;
}

HRESULT CQvlTskMTCalc::ConvertMassToTime(double mz, double* timeNs) {
    if (!timeNs)
        return E_POINTER;
    if (!(mz >= 0.0) || !std::isfinite(mz))
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const auto t = law().timeOfMass(mz);
    if (!t)
        return E_FAIL;
    *timeNs = *t;
    return S_OK;
}

HRESULT CQvlTskMTCalc::ConvertTimeToMass(double timeNs, double* mz) {
    if (!mz)
        return E_POINTER;
    if (std::isnan(timeNs))
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *mz = law().massOfTime(timeNs);
    return S_OK;
}

HRESULT CQvlTskMTCalc::ConvertTimesToMasses(const SafeArray* timesNs, SafeArray* masses) {
    if (!timesNs || !masses)
        return E_POINTER;
    if (timesNs->elementType() != VT_R8)
        return E_INVALIDARG;
    SafeArray out = *timesNs; // same shape and bounds
    {
        std::lock_guard lock(mutex_);
        const MassTimeLaw current = law();
        for (double& t : out.data<double>())
            t = std::isnan(t) ? 0.0 : current.massOfTime(t);
    }
    *masses = std::move(out);
    return S_OK;
}

HRESULT CQvlTskMTCalc::PutCalibrationParameters(const MassTimeParameters& parameters) {
    if (!(parameters.BinWidth > 0.0) || !std::isfinite(parameters.BinWidth) ||
        std::popcount(static_cast<uint32_t>(parameters.PolyTermPowerUseFlag)) > kMaxMassTimeTerms)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    std::memcpy(&parameters_, &parameters, sizeof parameters_);
    return S_OK;
}

HRESULT CQvlTskMTCalc::GetCalibrationParameters(MassTimeParameters* parameters) {
    if (!parameters)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    std::memcpy(parameters, &parameters_, sizeof parameters_);
    return S_OK;
}
