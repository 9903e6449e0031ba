// TuneGlobals: source, polarity and detector tune values.
#include "TuneGlobals.h"

HRESULT TuneGlobals::GetPolarityStr(Bstr*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetPolarityTuneSetpointValue(int32_t*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetMassListTypeFromSourceTypeString(const Bstr&, Bstr*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetSourceTypeStr(Bstr*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetSourceSpecificVaporizerSetpointIndex(int32_t*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetSourceSpecificVCapSetpointIndex(int32_t*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetNumTransTuneSPForCurrentSamplingRate(int32_t*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::QuadType(int32_t*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::EnableAbundanceReductionTechnology(bool*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetPulseHeightTarget(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetBaselineCutoff(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetNumTransScalingFactor(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetDefaultFragmentorValue(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetDefaultGasTempValue(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetDefaultSheathGasTempValue(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetDefaultSheathGasPressureValue(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetDefaultDryingGasValue(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetPolarity3LetterAbbreviation(Bstr*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetInitSP(const Bstr&, const Bstr&, const Bstr&, double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetAutotuneSetpointInitValue(const Bstr&, double*) {
    return E_NOTIMPL;
}
