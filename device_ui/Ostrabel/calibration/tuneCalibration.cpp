// TuneGlobals: calibration coefficients and the default calibration (see
// TuneGlobals.h). The driver holds one mass-time calculator per polarity,
// on a nanosecond time base; these members read a copy of the one of the
// tune polarity, rescale coefficient records between microseconds and
// nanoseconds, build the default calibration and write a calculator back.
// The rescaling itself is coefficientRescaling.h's. No handlers: every
// error reaches the caller unchanged.
#include <vector>

#include "calibration/coefficientRescaling.h"
#include "classRegistry.h"
#include "shell/TuneGlobals.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

constexpr const char* kUseOverrideValues = "DefaultCalib_UseOverrideValues";
constexpr const char* kCalibrationGroup = "Calibration";
constexpr const char* kModelWithOwnA = "R4807";

IQvlMSCalibrations& calibrations(const ComPtr<clsTOFGlobals>& globals) {
    if (!globals->calibration())
        throw objectNotSet();
    return *globals->calibration();
}

ComPtr<IQvlTskMTCalc> driverCalculator(const ComPtr<clsTOFGlobals>& globals, int32_t polarity) {
    ComPtr<IUnknown> object;
    vbCheck(calibrations(globals).GetCalibrationCoefficients(polarity, object.put()));
    return object.as<IQvlTskMTCalc>();
}

} // namespace

Variant TuneGlobals::tunePolarityValue() {
    if (!globals_->setpoints())
        throw objectNotSet();
    Variant value;
    vbCheck(globals_->setpoints()->get_SetpointValue(
        SetpointIndexes::eTunePolarity, CurrentTimeSegment_, CurrentScanSegment_, &value));
    return value;
}

int32_t TuneGlobals::tunePolarityCode() {
    return checked(CInt(tunePolarityValue())) == 0 ? 0 : 1;
}

Variant TuneGlobals::methodCalibrationValue(const char* name) {
    int32_t index = -1;
    vbCheck(calibrations(globals_).CalibrationIndex(Bstr(name), &index));
    Variant value;
    vbCheck(calibrations(globals_).GetCalibrationValue(index, tunePolarityCode(), &value));
    return value;
}

MassTimeCoefficients TuneGlobals::convertCoefficientsNsecToUsec(const MassTimeCoefficients& calcoef,
                                                                bool b_usec_to_nsec) {
    TraceObj trace;
    trace.TR_ENTRY(9, "convert_coefficients_nsec_to_usec");
    // The term flags always come from the driver's current calibration of
    // the tune polarity, whichever calculator the record came from.
    const int32_t polarity = checked(CLng(tunePolarityValue()));
    const ComPtr<IQvlTskMTCalc> current = driverCalculator(globals_, polarity);
    if (!current)
        throw objectNotSet();
    Variant flags;
    vbCheck(current->GetValueUseFlags(&flags));
    const SafeArray& used = oneDimensionalArray(flags);
    int32_t lower = 0;
    used.lowerBound(1, &lower);
    const int32_t upper = upperBoundOf(used);
    trace.TR_PRINT("ValueUseFlags[lbound,ubound] = " + std::to_string(lower) + ", " +
                   std::to_string(upper));
    std::vector<double> byPower;
    for (int32_t p = lower; p <= upper; ++p)
        byPower.push_back(checked(CDbl(arrayEntry(flags, p))));
    return rescaleMassTimeCoefficients(calcoef, byPower, lower, b_usec_to_nsec,
                                       [&](const std::string& line) { trace.TR_PRINT(line); });
}

MassTimeCoefficients
TuneGlobals::convertCoefficientsUsecToNsec(const MassTimeCoefficients& calcoef) {
    TraceObj trace;
    trace.TR_ENTRY(9, "convert_coefficients_usec_to_nsec");
    trace.TR_PRINT("pMassCoef.A (before conversion to nsec) = " + CStr(calcoef.values[0]));
    trace.TR_PRINT("pMassCoef.B (before conversion to nsec) = " + CStr(calcoef.values[1]));
    const MassTimeCoefficients result = convertCoefficientsNsecToUsec(calcoef, true);
    trace.TR_PRINT("pMassCoef.A (after conversion to nsec) = " + CStr(result.values[0]));
    trace.TR_PRINT("pMassCoef.B (after conversion to nsec) = " + CStr(result.values[1]));
    return result;
}

ComPtr<IQvlTskMTCalc> TuneGlobals::getCurrentCalibrationObjFromDD() {
    TraceObj trace;
    trace.TR_ENTRY(4, "GetCurrentCalibrationObjFromDD");
    return driverCalculator(globals_, tunePolarityCode());
}

double TuneGlobals::getDefaultCalibCoefANsec() {
    TraceObj trace;
    trace.TR_ENTRY(9, "getDefaultCalibCoefA_nsec");
    if (prefs_->getTunePreference(kUseOverrideValues, true) == "Yes")
        return params_->getManualTuneValue(kCalibrationGroup, "DefaultCalibACoef_Override");
    Bstr model;
    vbCheck(globals_->GetInstrumentModelString(&model));
    if (model.str().compare(0, 5, kModelWithOwnA) == 0)
        return params_->getAutotuneLimitValue(kCalibrationGroup, "DefaultCalibACoef_4807");
    return checked(CDbl(methodCalibrationValue("CoefA")));
}

double TuneGlobals::getDefaultCalibCoefB_nsec() {
    TraceObj trace;
    trace.TR_ENTRY(9, "getDefaultCalibCoefB_nsec");
    if (prefs_->getTunePreference(kUseOverrideValues, true) == "Yes")
        return params_->getManualTuneValue(kCalibrationGroup, "DefaultCalibBCoef_Override");
    return checked(CDbl(methodCalibrationValue("CoefB")));
}

MassTimeCoefficients TuneGlobals::getDefaultCalibrationCoeffsNsec() {
    TraceObj trace;
    trace.TR_ENTRY(9, "getDefaultCalibrationCoeffs_nsec");
    MassTimeCoefficients coefficients{};
    coefficients.values[0] = getDefaultCalibCoefANsec();
    coefficients.values[1] = getDefaultCalibCoefB_nsec();
    return coefficients;
}

ComPtr<IQvlTskMTCalc> TuneGlobals::getDefaultMTObjNsec() {
    const ComPtr<IQvlTskMTCalc> calculator = getCurrentCalibrationObjFromDD();
    if (!calculator)
        throw objectNotSet();
    MassTimeParameters parameters{};
    vbCheck(calculator->GetCalibrationParameters(&parameters));
    const auto whole = [&](const char* name) {
        return checked(CLng(methodCalibrationValue(name)));
    };
    parameters.PolyTermPowerUseFlag = whole("CalReserved1");
    parameters.MinCalTimeNS = 0.0;
    parameters.MaxCalTimeNS = 0.0;
    parameters.TraditionalWeighting = whole("CalTraditionalWeighting");
    parameters.PolynomialWeighting = whole("CalPolynomialWeighting");
    vbCheck(calculator->PutCalibrationParameters(parameters));
    vbCheck(calculator->PutCoefficients(getDefaultCalibrationCoeffsNsec()));
    return calculator;
}

void TuneGlobals::writeThisCalibrationObjToDD(IQvlTskMTCalc* pMTCalcObj) {
    TraceObj trace;
    trace.TR_ENTRY(8, "WriteThisCalibrationObjToDD");
    const int32_t code = tunePolarityCode();
    trace.TR_PRINT(code == 0 ? "Saving new coefficients to positive mode calibrant"
                             : "Saving new coefficients to negative mode calibrant");
    vbCheck(calibrations(globals_).PutCalibrationCoefficients(code, pMTCalcObj));
}

void TuneGlobals::setNewCalibrationWithTheseAAndt0ValuesUsec(double LikelyA, double t0) {
    ComPtr<IQvlTskMTCalc> calculator = getCurrentCalibrationObjFromDD();
    if (!calculator)
        vbCheck(createInstance(CLSID_QvlTskMTCalc, calculator));
    MassTimeCoefficients coefficients{};
    vbCheck(calculator->GetCoefficients(&coefficients));
    coefficients.values.fill(0.0);
    coefficients.values[0] = LikelyA;
    coefficients.values[1] = t0;
    vbCheck(calculator->PutCoefficients(convertCoefficientsUsecToNsec(coefficients)));
    writeThisCalibrationObjToDD(calculator.get());
}

// ---- _TuneGlobals

HRESULT TuneGlobals::convert_coefficients_usec_to_nsec(const MassTimeCoefficients& calcoef,
                                                       MassTimeCoefficients* result) {
    if (!result)
        return E_POINTER;
    return vbCall([&] { *result = convertCoefficientsUsecToNsec(calcoef); });
}

HRESULT TuneGlobals::convert_coefficients_nsec_to_usec(const MassTimeCoefficients& calcoef,
                                                       bool b_usec_to_nsec,
                                                       MassTimeCoefficients* result) {
    if (!result)
        return E_POINTER;
    return vbCall([&] { *result = convertCoefficientsNsecToUsec(calcoef, b_usec_to_nsec); });
}

HRESULT TuneGlobals::GetCurrentCalibrationObjFromDD(IQvlTskMTCalc** calculator) {
    if (!calculator)
        return E_POINTER;
    *calculator = nullptr;
    return vbCall([&] { *calculator = getCurrentCalibrationObjFromDD().detach(); });
}

HRESULT TuneGlobals::getDefaultCalibCoefA_nsec(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = getDefaultCalibCoefANsec(); });
}

HRESULT TuneGlobals::getDefaultCalibrationCoeffs_nsec(MassTimeCoefficients* coefficients) {
    if (!coefficients)
        return E_POINTER;
    return vbCall([&] { *coefficients = getDefaultCalibrationCoeffsNsec(); });
}

HRESULT TuneGlobals::getDefaultMTObj_nsec(IQvlTskMTCalc** calculator) {
    if (!calculator)
        return E_POINTER;
    *calculator = nullptr;
    return vbCall([&] { *calculator = getDefaultMTObjNsec().detach(); });
}

HRESULT TuneGlobals::WriteThisCalibrationObjToDD(IQvlTskMTCalc* pMTCalcObj) {
    return vbCall([&] { writeThisCalibrationObjToDD(pMTCalcObj); });
}

HRESULT TuneGlobals::SetNewCalibrationWithTheseAAndt0Values_usec(double LikelyA, double t0) {
    return vbCall([&] { setNewCalibrationWithTheseAAndt0ValuesUsec(LikelyA, t0); });
}
