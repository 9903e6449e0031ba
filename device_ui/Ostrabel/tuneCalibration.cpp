// TuneGlobals: calibration coefficients and the default calibration.
#include "TuneGlobals.h"

HRESULT TuneGlobals::convert_coefficients_usec_to_nsec(const MassTimeCoefficients&,
                                                       MassTimeCoefficients*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::convert_coefficients_nsec_to_usec(const MassTimeCoefficients&, bool,
                                                       MassTimeCoefficients*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetCurrentCalibrationObjFromDD(IQvlTskMTCalc**) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::getDefaultCalibCoefA_nsec(double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::getDefaultCalibrationCoeffs_nsec(MassTimeCoefficients*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::getDefaultMTObj_nsec(IQvlTskMTCalc**) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::WriteThisCalibrationObjToDD(IQvlTskMTCalc*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::SetNewCalibrationWithTheseAAndt0Values_usec(double, double) {
    return E_NOTIMPL;
}
