// The mass-time calculator (see QvlTskMTCalc.h).
#include "QvlTskMTCalc.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <span>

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
    const auto convert = [this](std::span<double> values) {
        std::lock_guard lock(mutex_);
        const MassTimeLaw current = law();
        for (double& t : values)
            t = std::isnan(t) ? 0.0 : current.massOfTime(t);
    };
    // Times given in the masses' own array are converted where they lie (a
    // spectrum's whole axis is not copied first).
    if (timesNs == masses) {
        convert(masses->data<double>());
        return S_OK;
    }
    SafeArray out = *timesNs; // same shape and bounds
    convert(out.data<double>());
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

HRESULT CQvlTskMTCalc::ConvertMassesToTimes(const SafeArray* masses, SafeArray* timesNs) {
    if (!masses || !timesNs)
        return E_POINTER;
    if (masses->elementType() != VT_R8)
        return E_INVALIDARG;
    SafeArray out = *masses; // same shape and bounds
    {
        std::lock_guard lock(mutex_);
        const MassTimeLaw current = law();
        for (double& m : out.data<double>()) {
            const auto t = current.timeOfMass(m);
            if (!t)
                return E_FAIL;
            m = *t;
        }
    }
    *timesNs = std::move(out);
    return S_OK;
}

HRESULT CQvlTskMTCalc::Calibrate(const SafeArray* timesNs, const SafeArray* masses) {
    if (!timesNs || !masses)
        return E_POINTER;
    if (timesNs->elementType() != VT_R8 || masses->elementType() != VT_R8 || timesNs->dims() != 1 ||
        masses->dims() != 1 || timesNs->bounds()[0].elements != masses->bounds()[0].elements ||
        timesNs->bounds()[0].lowerBound != masses->bounds()[0].lowerBound)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const MassTimeFitResult fit = fitMassTimeLaw(
        timesNs->data<double>(), masses->data<double>(), parameters_.PolyTermPowerUseFlag,
        parameters_.TraditionalWeighting, parameters_.PolynomialWeighting);
    if (FAILED(fit.status))
        return fit.status;
    coefficients_.values = fit.coefficients;
    parameters_.MinCalTimeNS = fit.minTimeNs;
    parameters_.MaxCalTimeNS = fit.maxTimeNs;
    return S_OK;
}

HRESULT CQvlTskMTCalc::GetPolarity(int32_t* polarity) {
    if (!polarity)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *polarity = parameters_.Polarity;
    return S_OK;
}

HRESULT CQvlTskMTCalc::GetValueUseFlags(Variant* flags) {
    if (!flags)
        return E_POINTER;
    constexpr uint32_t kPowers = 32; // one element per bit of PolyTermPowerUseFlag
    SafeArray out = SafeArray::vector(VT_I4, kPowers);
    std::lock_guard lock(mutex_);
    const auto bits = static_cast<uint32_t>(parameters_.PolyTermPowerUseFlag);
    std::span<int32_t> elements = out.data<int32_t>();
    for (uint32_t p = 0; p < kPowers; ++p)
        elements[p] = static_cast<int32_t>((bits >> p) & 1u);
    *flags = Variant(std::move(out));
    return S_OK;
}
