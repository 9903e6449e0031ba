// The two measuring members of _TofCalibrator until the mass-axis
// calibration brings them: both answer E_NOTIMPL. The files of the mass-axis
// calibration replace this one.
#include "TofCalibrator.h"

HRESULT TofCalibrator::GetAveragedTimesForCalibration(const Variant&, int16_t*, bool*, double*,
                                                      Variant*) {
    return E_NOTIMPL;
}

HRESULT TofCalibrator::calibrateTOFMassAxis(int16_t*, const Variant&, Variant*, bool*, bool*,
                                            bool*, double*, double*, IQvlTskMTCalc** result) {
    if (result)
        *result = nullptr;
    return E_NOTIMPL;
}
