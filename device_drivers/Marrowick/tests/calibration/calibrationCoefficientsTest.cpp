// Calibration coefficients of the data instance: a client's get and put of a
// calculator against the fake method object, and the calibration-mode switch.
#include <algorithm>

#include "tests/requestQueueFixture.h"

class CalibrationCoefficientsTest : public RequestQueueTest {
  protected:
    int32_t index(const char* name) {
        int32_t i = -1;
        EXPECT_EQ(method->CalibrationIndex(Bstr(name), &i), S_OK) << name;
        return i;
    }
    Variant value(const char* name, int32_t polarity = 0) {
        Variant v;
        EXPECT_EQ(method->GetCalibrationValue(index(name), polarity, &v), S_OK);
        return v;
    }
    void putValue(const char* name, const Variant& v, int32_t polarity = 0) {
        ASSERT_EQ(method->PutCalibrationValue(index(name), polarity, v), S_OK) << name;
    }
    // A calculator holding the method's present calibration of the polarity.
    ComPtr<IQvlTskMTCalc> sameAsMethod(int32_t polarity = 0) {
        ComPtr<IQvlTskMTCalc> calc;
        EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, calc), S_OK);
        MassTimeParameters p;
        calc->GetCalibrationParameters(&p);
        p.Polarity = polarity;
        p.NumCalCoeffs = static_cast<int32_t>(value("CalNumCoefs", polarity).dblVal());
        p.MaxCalTimeNS = value("CalMaxTime", polarity).dblVal();
        p.MinCalTimeNS = value("CalMinTime", polarity).dblVal();
        p.PolyTermPowerUseFlag = static_cast<int32_t>(value("CalReserved1", polarity).dblVal());
        p.TraditionalWeighting =
            static_cast<int32_t>(value("CalTraditionalWeighting", polarity).dblVal());
        p.PolynomialWeighting =
            static_cast<int32_t>(value("CalPolynomialWeighting", polarity).dblVal());
        EXPECT_EQ(calc->PutCalibrationParameters(p), S_OK);
        MassTimeCoefficients c{};
        const char* names[] = {"CoefA", "CoefB", "CoefC", "CoefD",
                               "CoefE", "CoefF", "CoefG", "CoefH"};
        for (int i = 0; i < 8; ++i)
            c.values[i] = value(names[i], polarity).dblVal();
        EXPECT_EQ(calc->PutCoefficients(c), S_OK);
        return calc;
    }
    void setA(IQvlTskMTCalc* calc, double a) {
        MassTimeCoefficients c;
        calc->GetCoefficients(&c);
        c.values[0] = a;
        calc->PutCoefficients(c);
    }
    size_t saves() { return method->callCount("IQvlMSCalibrations.8("); }
    size_t coefficientNotifications() {
        size_t n = 0;
        for (const RecordedNotification& r : driver->notifications())
            n += r.location == "Coefficients";
        return n;
    }
};

TEST_F(CalibrationCoefficientsTest, AnUnchangedPutTouchesNothing) {
    const auto calc = sameAsMethod();
    EXPECT_EQ(instance().PutCalibrationCoefficients(0, calc.get()), S_OK);
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(coefficientNotifications(), 0u);
}

TEST_F(CalibrationCoefficientsTest, AChangedPutReachesMethodTableFileAndSinks) {
    const auto calc = sameAsMethod();
    setA(calc.get(), 1.0 / 1440.0);
    EXPECT_EQ(instance().PutCalibrationCoefficients(0, calc.get()), S_OK);
    EXPECT_EQ(value("CoefA").dblVal(), 1.0 / 1440.0);
    const auto calls = method->calls();
    const std::string save =
        "IQvlMSCalibrations.8(" + (base.path() / "Tune").string() + "/Coefficients.tun)";
    EXPECT_NE(std::find(calls.begin(), calls.end(), save), calls.end()) << save;
    EXPECT_EQ(coefficientNotifications(), 1u);
    ComPtr<IQvlTskMTCalc> table;
    ASSERT_EQ(instance().GetCalibrationCoefficients(0, table.put()), S_OK);
    MassTimeCoefficients c;
    table->GetCoefficients(&c);
    EXPECT_EQ(c.values[0], 1.0 / 1440.0);
}

TEST_F(CalibrationCoefficientsTest, APutWhileARunIsPreparedIsRefusedAndChangesNothing) {
    walkTo({kTofConnecting, kTofReady});
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    const auto calc = sameAsMethod();
    const double before = value("CoefA").dblVal();
    setA(calc.get(), 1.0 / 1440.0);
    EXPECT_EQ(instance().PutCalibrationCoefficients(0, calc.get()), E_ACCESSDENIED);
    EXPECT_EQ(value("CoefA").dblVal(), before);
    EXPECT_EQ(saves(), 0u);
}

TEST_F(CalibrationCoefficientsTest, PolaritiesMustMatchTheCalculator) {
    const auto negative = sameAsMethod(1);
    setA(negative.get(), 1.0 / 1440.0);
    EXPECT_EQ(instance().PutCalibrationCoefficients(0, negative.get()), E_INVALIDARG);
    EXPECT_EQ(instance().PutCalibrationCoefficients(2, negative.get()), E_INVALIDARG);
    EXPECT_EQ(instance().PutCalibrationCoefficients(1, negative.get()), S_OK);
    EXPECT_EQ(value("CoefA", 1).dblVal(), 1.0 / 1440.0);
}

TEST_F(CalibrationCoefficientsTest, CountsCompareTruncatedAndOnlyCoefficientsInUse) {
    putValue("CalNumCoefs", Variant(2.9)); // as 2
    const auto calc = sameAsMethod();
    MassTimeCoefficients c;
    calc->GetCoefficients(&c);
    c.values[5] = 42.0; // beyond the two in use
    calc->PutCoefficients(c);
    MassTimeParameters p;
    calc->GetCalibrationParameters(&p);
    p.NumCalCoeffs = 2;
    calc->PutCalibrationParameters(p);
    EXPECT_EQ(instance().PutCalibrationCoefficients(0, calc.get()), S_OK);
    EXPECT_EQ(value("CalNumCoefs").dblVal(), 2.9);
    EXPECT_NE(value("CoefF").dblVal(), 42.0);
    EXPECT_EQ(saves(), 0u);
}

TEST_F(CalibrationCoefficientsTest, AValueThatIsNoDoubleFailsThePut) {
    putValue("CalMinTime", Variant(Bstr("soon")));
    const auto calc = sameAsMethod();
    MassTimeParameters p;
    calc->GetCalibrationParameters(&p);
    p.MaxCalTimeNS = 99999.0; // compared and written before the bad value
    calc->PutCalibrationParameters(p);
    EXPECT_EQ(instance().PutCalibrationCoefficients(0, calc.get()), E_UNEXPECTED);
    EXPECT_EQ(value("CalMaxTime").dblVal(), 99999.0) << "written values stay";
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(coefficientNotifications(), 0u);
}

TEST_F(CalibrationCoefficientsTest, AFirstSwitchIntoANewModeKeepsTheValues) {
    put("SlicerPositionTune", 0, Variant(3.0));
    put("FastPolarityTuneEnabled", 0, Variant::fromBool(true));
    const double a = value("CoefA").dblVal();
    EXPECT_EQ(instance().SwitchCalibrationCoefficients(0, false), S_OK);
    EXPECT_EQ(value("CalMode").dblVal(), 3.0);
    EXPECT_EQ(value("NumberOfCalMode").dblVal(), 4.0);
    EXPECT_EQ(value("CoefA").dblVal(), a);
    const Variant arr = value("CoefA_Array");
    ASSERT_TRUE(arr.parray());
    EXPECT_EQ(arr.parray()->elementCount(), 4u);
    EXPECT_EQ(coefficientNotifications(), 1u);
    // Keeping the mode never writes anything back.
    const size_t puts = method->callCount("IQvlMSCalibrations.16(");
    EXPECT_EQ(instance().SwitchCalibrationCoefficients(0, true), S_OK);
    EXPECT_EQ(method->callCount("IQvlMSCalibrations.16("), puts);
}

TEST_F(CalibrationCoefficientsTest, ModeNumbersFollowSlicerAndFastPolarity) {
    struct Case {
        double slicer;
        bool fast;
        double mode;
    } cases[] = {{3, true, 3}, {5, false, 0}, {2, false, 1}, {6, true, 2}};
    for (const Case& c : cases) {
        put("SlicerPositionTune", 0, Variant(c.slicer));
        put("FastPolarityTuneEnabled", 0, Variant::fromBool(c.fast));
        instance().SwitchCalibrationCoefficients(0, false);
        EXPECT_EQ(value("CalMode").dblVal(), c.mode) << c.slicer << " " << c.fast;
    }
}

TEST(TuneFileName, OnlyPlainNamesStayInTheTuneFolder) {
    const struct {
        const char* name;
        HRESULT hr;
    } cases[] = {{"Default.tun", S_OK},       {"my tune 2.tun", S_OK},
                 {"", E_INVALIDARG},          {"../x.tun", E_INVALIDARG},
                 {"..", E_INVALIDARG},        {"sub/x.tun", E_INVALIDARG},
                 {"C:\\x.tun", E_INVALIDARG}, {"a..b.tun", E_INVALIDARG}};
    for (const auto& c : cases)
        EXPECT_EQ(CDataInstance::CheckTuneFileName(Bstr(c.name)), c.hr) << c.name;
}
