// TuneGlobals' calibration coefficients on the simulated driver: the
// rescaling between microseconds and nanoseconds by the term flags of the
// driver's calibration, conversions unchanged by it, the default A and B
// coefficients and calculator, the store of a two-coefficient calibration
// and the driver's refusal of a calculator of the other polarity.
#include <cmath>

#include "shell/TuneGlobals.h"
#include "spectrumParserTestSupport.h"

namespace {

MassTimeCoefficients record(std::initializer_list<double> values) {
    MassTimeCoefficients c{};
    std::copy(values.begin(), values.end(), c.values.begin());
    return c;
}

class TuneCalibrationTest : public SimulatedInstrumentTest {
  protected:
    TuneCalibrationTest() { tune_ = makeComObject<TuneGlobals>(); }

    // The driver's positive calibration with these term flags.
    void useTerms(int32_t flags) {
        MassTimeParameters p = instrument().calibrationParameters(0);
        p.PolyTermPowerUseFlag = flags;
        instrument().setCalibration(0, instrument().coefficients(0), p);
    }
    void setPreference(const std::string& name, const std::string& value) {
        ComPtr<_clsTunePrefsXML> prefs;
        ASSERT_EQ(createInstance(CLSID_clsTunePrefsXML, prefs), S_OK);
        ASSERT_EQ(prefs->WriteTunePreference(Bstr(name), Bstr(value)), S_OK);
    }
    double methodValue(const char* name) {
        ComPtr<IQvlMSCalibrations> calibrations = driver().as<IQvlMSCalibrations>();
        int32_t index = -1;
        EXPECT_EQ(calibrations->CalibrationIndex(Bstr(name), &index), S_OK);
        Variant value;
        EXPECT_EQ(calibrations->GetCalibrationValue(index, 0, &value), S_OK);
        Variant real;
        Variant::changeType(real, value, VT_R8);
        return real.dblVal();
    }

    ComPtr<TuneGlobals> tune_;
};

TEST_F(TuneCalibrationTest, RescalesTheUsedTermsByTheirPowers) {
    const MassTimeCoefficients in = record({2.0, 3.0, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0});
    struct Case {
        int32_t flags;
        std::array<double, 8> toNs;
    };
    const Case cases[] = {
        // flags 0, 1, 1: C by 1000 (power 1), D by 1000^2; E to H 0 whatever the input.
        {0b110, {2e-3, 3e3, 5e-3, 7e-6, 0, 0, 0, 0}},
        {0, {2e-3, 3e3, 0, 0, 0, 0, 0, 0}},
        {0b1001, {2e-3, 3e3, 5.0, 7e-9, 0, 0, 0, 0}}, // powers 0 and 3
    };
    for (const Case& c : cases) {
        useTerms(c.flags);
        MassTimeCoefficients out{};
        ASSERT_EQ(tune_->convert_coefficients_usec_to_nsec(in, &out), S_OK);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(out.values[i], c.toNs[i], 1e-12 * std::abs(c.toNs[i]))
                << c.flags << " " << i;
        // Without the flag the direction is back to microseconds.
        MassTimeCoefficients back{};
        ASSERT_EQ(tune_->convert_coefficients_nsec_to_usec(out, false, &back), S_OK);
        EXPECT_NEAR(back.values[0], 2.0, 1e-12);
        EXPECT_NEAR(back.values[1], 3.0, 1e-12);
    }
}

TEST_F(TuneCalibrationTest, RoundTripKeepsTheUsedPlacesAndConversions) {
    useTerms(0b110); // terms t^1 and t^2
    const MassTimeCoefficients us = record({0.69, 0.12, 1e-4, -2e-6, 9.0, 9.0, 9.0, 9.0});
    MassTimeCoefficients ns{};
    ASSERT_EQ(tune_->convert_coefficients_usec_to_nsec(us, &ns), S_OK);
    MassTimeCoefficients back{};
    ASSERT_EQ(tune_->convert_coefficients_nsec_to_usec(ns, false, &back), S_OK);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(back.values[i], us.values[i], 1e-12 * std::abs(us.values[i])) << i;
    for (size_t i = 4; i < 8; ++i)
        EXPECT_EQ(back.values[i], 0.0) << i;

    // The same law in either time base: m(t_ns) with ns coefficients equals
    // m(t_us) with us coefficients.
    ComPtr<IQvlTskMTCalc> calculator;
    ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, calculator), S_OK);
    MassTimeParameters p{};
    calculator->GetCalibrationParameters(&p);
    p.PolyTermPowerUseFlag = 0b110;
    ASSERT_EQ(calculator->PutCalibrationParameters(p), S_OK);
    ASSERT_EQ(calculator->PutCoefficients(ns), S_OK);
    for (const double tNs : {1500.0, 9000.0, 30000.0}) {
        const double tUs = tNs / 1000.0;
        const double root = 0.69 * (tUs - 0.12) + 1e-4 * tUs - 2e-6 * tUs * tUs;
        double mass = 0.0;
        ASSERT_EQ(calculator->ConvertTimeToMass(tNs, &mass), S_OK);
        EXPECT_NEAR(mass, root * root, 1e-9 * root * root) << tNs;
    }
}

TEST_F(TuneCalibrationTest, DefaultCoefficientsByOverrideModelAndMethod) {
    struct Case {
        const char* override;
        const char* model;
        double a; // from TuneParams.xml's keys or the method
        double b;
    };
    const double methodA = methodValue("CoefA");
    const double methodB = methodValue("CoefB");
    const Case cases[] = {
        // The shipped values: the emulated board's axis, A = 1/1450 and t0 = 120 ns.
        {"Yes", "R4807A", 0.000689655172, 120.0}, // DefaultCalibACoef_Override, ...BCoef_Override
        {"yes", "R4807A", 0.000689655172, methodB}, // DefaultCalibACoef_4807; B has no model key
        {"YES", "R6230", methodA, methodB}, // the method's values
    };
    for (const Case& c : cases) {
        setPreference("DefaultCalib_UseOverrideValues", c.override);
        instrument().setModel(std::string(c.model));
        ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>(); // the model is cached per object
        MassTimeCoefficients coefficients{};
        ASSERT_EQ(tune->getDefaultCalibrationCoeffs_nsec(&coefficients), S_OK);
        EXPECT_EQ(coefficients.values[0], c.a) << c.override << " " << c.model;
        EXPECT_EQ(coefficients.values[1], c.b) << c.override << " " << c.model;
        for (size_t i = 2; i < 8; ++i)
            EXPECT_EQ(coefficients.values[i], 0.0);
        double a = 0.0;
        ASSERT_EQ(tune->getDefaultCalibCoefA_nsec(&a), S_OK);
        EXPECT_EQ(a, c.a);
    }
}

TEST_F(TuneCalibrationTest, DefaultCalculatorTakesTheMethodsParameters) {
    const MassTimeParameters current = instrument().calibrationParameters(0);
    IQvlTskMTCalc* raw = nullptr;
    ASSERT_EQ(tune_->getDefaultMTObj_nsec(&raw), S_OK);
    ComPtr<IQvlTskMTCalc> calculator;
    calculator.attach(raw);
    MassTimeParameters p{};
    ASSERT_EQ(calculator->GetCalibrationParameters(&p), S_OK);
    EXPECT_EQ(p.MinCalTimeNS, 0.0);
    EXPECT_EQ(p.MaxCalTimeNS, 0.0);
    EXPECT_EQ(p.NumCalCoeffs, current.NumCalCoeffs);
    EXPECT_EQ(p.PolyTermPowerUseFlag, std::lround(methodValue("CalReserved1")));
    EXPECT_EQ(p.TraditionalWeighting, std::lround(methodValue("CalTraditionalWeighting")));
    MassTimeCoefficients c{};
    calculator->GetCoefficients(&c);
    MassTimeCoefficients defaults{};
    tune_->getDefaultCalibrationCoeffs_nsec(&defaults);
    EXPECT_EQ(c.values, defaults.values);
    // The driver's calibration is unchanged.
    EXPECT_EQ(instrument().calibrationParameters(0).MinCalTimeNS, current.MinCalTimeNS);
}

TEST_F(TuneCalibrationTest, StoresACalibrationOfTheTwoLeadingCoefficients) {
    useTerms(0b10);
    ASSERT_EQ(tune_->SetNewCalibrationWithTheseAAndt0Values_usec(1.0, 0.5), S_OK);
    const MassTimeCoefficients stored = instrument().coefficients(0);
    EXPECT_DOUBLE_EQ(stored.values[0], 0.001);
    EXPECT_DOUBLE_EQ(stored.values[1], 500.0);
    for (size_t i = 2; i < 8; ++i)
        EXPECT_EQ(stored.values[i], 0.0) << i;
}

TEST_F(TuneCalibrationTest, CalculatorOfTheOtherPolarityIsRefusedAndTheCalibrationStays) {
    const MassTimeCoefficients before = instrument().coefficients(0);
    IQvlTskMTCalc* raw = nullptr;
    ASSERT_EQ(tune_->GetCurrentCalibrationObjFromDD(&raw), S_OK);
    ComPtr<IQvlTskMTCalc> calculator;
    calculator.attach(raw);
    MassTimeParameters p{};
    calculator->GetCalibrationParameters(&p);
    p.Polarity = 1;
    calculator->PutCalibrationParameters(p);
    MassTimeCoefficients c{};
    calculator->GetCoefficients(&c);
    c.values[0] *= 1.01;
    calculator->PutCoefficients(c);
    EXPECT_TRUE(FAILED(tune_->WriteThisCalibrationObjToDD(calculator.get())));
    EXPECT_EQ(instrument().coefficients(0).values, before.values);
}

} // namespace
