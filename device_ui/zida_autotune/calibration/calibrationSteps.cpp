// The calibration steps of the tuning object: the driver's mass-time object
// of the tune polarity (index 0 positive, 1 negative) fetched, its
// coefficient record (A, t0, C to H; flight times in ns) rewritten, and the
// object handed back as that polarity's calibration; calcDelta traces a
// record and the mass errors of measured flight times.
#include "ramps/autotuneRamps.h"
#include "trace.h"

using namespace kestrune;

namespace {

constexpr double kATermShift = 0.000045;
constexpr const char* kCoefficientNames = "ABCDEFGH";

[[noreturn]] void raiseCalibrationStepError(const VbError& e) {
    throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
}

std::string named(const std::string& procedure, const VbError& e) {
    return procedure + ".Error[" + num(e.number()) + "]: " + e.description();
}

int32_t polarityIndex(const ComPtr<_clsTOFGlobals>& globals, const ComPtr<_TuneGlobals>& tune) {
    const VbResult<int32_t> polarity =
        CLng(setpointValue(setpointsOf(globals), tune, kTunePolarity));
    if (!polarity)
        throw polarity.error();
    return polarity.value();
}

ComPtr<IQvlMSCalibrations> calibrationsOf(const ComPtr<_clsTOFGlobals>& globals) {
    ComPtr<IQvlMSCalibrations> calibrations;
    vbCheck(required(globals).get_ICalibration(calibrations.put()));
    return calibrations;
}

MassTimeCoefficients coefficientsOf(const ComPtr<IQvlTskMTCalc>& calculator) {
    MassTimeCoefficients record;
    vbCheck(required(calculator).GetCoefficients(&record));
    return record;
}

} // namespace

ComPtr<IQvlTskMTCalc> CTuningAlgorithms::GetCurrentCalibrationObjFromDD() {
    TraceObj trace;
    trace.TR_ENTRY(4, "GetCurrentCalibrationObjFromDD");
    try {
        const int32_t index = polarityIndex(m_TOFGlobals, m_TuneGlobals) != 0 ? 1 : 0;
        ComPtr<IUnknown> object;
        vbCheck(
            required(calibrationsOf(m_TOFGlobals)).GetCalibrationCoefficients(index, object.put()));
        ComPtr<IQvlTskMTCalc> calculator;
        if (object)
            vbCheck(object.queryInterface(calculator));
        return calculator;
    } catch (const VbError& e) {
        trace.TR_PRINT(named("GetCurrentCalibrationObjFromDD", e));
        raiseCalibrationStepError(e);
    }
}

void CTuningAlgorithms::WriteThisCalibrationObjToDD(ComPtr<IQvlTskMTCalc>& pMassTime) {
    TraceObj trace;
    trace.TR_ENTRY(4, "WriteThisCalibrationObjToDD");
    try {
        int32_t index = 0;
        if (polarityIndex(m_TOFGlobals, m_TuneGlobals) != 0) {
            trace.TR_PRINT("Saving new coefficients to negative mode calibrant");
            index = 1;
        } else {
            trace.TR_PRINT("Saving new coefficients to positive mode calibrant");
        }
        vbCheck(required(calibrationsOf(m_TOFGlobals))
                    .PutCalibrationCoefficients(index, pMassTime.get()));
    } catch (const VbError& e) {
        trace.TR_PRINT(named("WriteThisCalibrationObjToDD", e));
        raiseCalibrationStepError(e);
    }
}

void CTuningAlgorithms::SetDefaultCoef() {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDefaultCoef");
    try {
        if (preference(m_TunePrefsXML, "SkipTOFCalibrationDuringAutotunes") == "Yes") {
            trace.TR_PRINT("Skipping Calibration based on XML flag being set");
            return;
        }
        const ComPtr<IQvlTskMTCalc> calculator = GetCurrentCalibrationObjFromDD();
        MassTimeCoefficients defaults;
        vbCheck(required(m_TuneGlobals).getDefaultCalibrationCoeffs_nsec(&defaults));
        vbCheck(required(calculator).PutCoefficients(defaults));
        const MassTimeCoefficients record = coefficientsOf(calculator);
        trace.TR_PRINT("pMassCoef.A (after conversion to nsec) = " + num(record.values[0]));
        trace.TR_PRINT("pMassCoef.B (after conversion to nsec) = " + num(record.values[1]));
        vbCheck(required(calibrationsOf(m_TOFGlobals))
                    .PutCalibrationCoefficients(polarityIndex(m_TOFGlobals, m_TuneGlobals),
                                                calculator.get()));
    } catch (const VbError& e) {
        trace.TR_PRINT("Set Default Coefficient failed!");
        trace.TR_PRINT(errorLine(e));
        raiseCalibrationStepError(e);
    }
}

void CTuningAlgorithms::SetNewCalibrationWithTheseAAndt0Values_usec(double& A, double& t0) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetNewCalibratinoWithTheseAAndt0Values");
    try {
        ComPtr<IQvlTskMTCalc> calculator = GetCurrentCalibrationObjFromDD();
        MassTimeCoefficients record = coefficientsOf(calculator);
        record.values.fill(0.0);
        record.values[0] = A;
        record.values[1] = t0;
        MassTimeCoefficients converted;
        vbCheck(required(m_TuneGlobals).convert_coefficients_usec_to_nsec(record, &converted));
        vbCheck(required(calculator).PutCoefficients(converted));
        WriteThisCalibrationObjToDD(calculator);
    } catch (const VbError& e) {
        trace.TR_PRINT(named("SetNewCalibrationWithTheseAAndt0Values_usec", e));
        raiseCalibrationStepError(e);
    }
}

void CTuningAlgorithms::ShiftCalibrationATerm() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShiftCalibrationATerm");
    try {
        ComPtr<IQvlTskMTCalc> calculator = GetCurrentCalibrationObjFromDD();
        MassTimeCoefficients record = coefficientsOf(calculator);
        record.values[0] -= kATermShift;
        vbCheck(required(calculator).PutCoefficients(record));
        WriteThisCalibrationObjToDD(calculator);
    } catch (const VbError& e) {
        trace.TR_PRINT(named("ShiftCalibrationATerm", e));
        raiseCalibrationStepError(e);
    }
}

Variant CTuningAlgorithms::calcDelta(ComPtr<IQvlTskMTCalc>& pMassTime, const Variant& varMass,
                                     const Variant& varTime, MassTimeCoefficients& masscoef) {
    TraceObj trace;
    trace.TR_ENTRY(4, "calcDelta- TESTONLY...");
    try {
        trace.TR_PRINT("Mass coefficients are in nsecs");
        for (size_t k = 0; k < masscoef.values.size(); ++k)
            trace.TR_PRINT(std::string("coef ") + kCoefficientNames[k] + " = " +
                           Format(masscoef.values[k], "0.000000E+00"));
        const std::vector<double> expected = doublesOf(varMass);
        const std::vector<double> times = doublesOf(varTime);
        SafeArray errors = SafeArray::vector(VT_R4, static_cast<uint32_t>(times.size()));
        for (size_t i = 0; i < times.size(); ++i) {
            double calculated = 0.0;
            vbCheck(required(pMassTime).ConvertTimeToMass(times[i], &calculated));
            const double mass = element9(expected, i);
            trace.TR_PRINT("Measured Time : " + num(times[i]));
            trace.TR_PRINT("Calculated Mass : " + num(calculated) + " m/z");
            trace.TR_PRINT("Expected Mass : " + num(mass) + " m/z");
            const float ppm = static_cast<float>((calculated - mass) / mass * 1000000.0);
            errors.data<float>()[i] = ppm;
            trace.TR_PRINT("DELTA MASS : " + single(ppm) + "ppm");
        }
        return Variant(std::move(errors));
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        raiseCalibrationStepError(e);
    }
}
