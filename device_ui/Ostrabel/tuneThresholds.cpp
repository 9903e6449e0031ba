// TuneGlobals: thresholds, slicer positions and mass range.
#include "TuneGlobals.h"

HRESULT TuneGlobals::GetPolaritySpecificCoronaSetpointIndex(int32_t*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetMinSpectrumTime_usec(int32_t*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetMaxSpectrumTime_usec(int32_t*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetPreAmpOffsetRampStart(bool, double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetPreAmpOffsetRampStop(bool, double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetPreAmpOffsetRampStep(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetHardSaturationThreshold(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetSaturationThreshold_Hard(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetAbForFullDetectorSaturation(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetSaturationThreshold_Begin(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetMaxAbBeforeSaturationOccurs(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::ThisIsAnAbundanceAdjustableRamp(int32_t, const Variant&, bool*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::IsSlicerPosHighResolution(bool*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::SeekNextAvailableCleanSlicerPosForTune(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetMaxMassForCurrentMassRange(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::IsThisMassInCurrentMassRange(double, bool*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetCurrentInstrumentStateAsString(Bstr*) {
    return E_NOTIMPL;
}
