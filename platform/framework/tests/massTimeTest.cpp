#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "QvlTskMTCalc.h"
#include "classRegistry.h"
#include "spectrumModel.h"

namespace massTimeTest {

namespace {

ComPtr<IQvlTskMTCalc> calculator() {
    ComPtr<IQvlTskMTCalc> calc;
    EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, calc), S_OK);
    return calc;
}

struct Law {
    const char* name;
    MassTimeCoefficients coefficients;
    int32_t flags;
};

TEST(QvlTskMTCalc, MassTimeMassRoundTripsWithAndWithoutTerms) {
    MassTimeCoefficients withTerms = defaultMassTimeCoefficients();
    withTerms.values[2] = 0.05;   // t^0
    withTerms.values[3] = 1e-12;  // t^2
    withTerms.values[4] = -2e-18; // t^3
    const Law laws[] = {{"linear", defaultMassTimeCoefficients(), 0},
                        {"three terms", withTerms, 0b1101}};
    for (const Law& law : laws) {
        ComPtr<IQvlTskMTCalc> calc = calculator();
        ASSERT_EQ(calc->PutCoefficients(law.coefficients), S_OK);
        MassTimeParameters p = defaultMassTimeParameters();
        p.PolyTermPowerUseFlag = law.flags;
        ASSERT_EQ(calc->PutCalibrationParameters(p), S_OK);
        for (double mz = 20.0; mz <= 20000.0; mz *= 1.07) {
            double t = 0, back = 0;
            ASSERT_EQ(calc->ConvertMassToTime(mz, &t), S_OK) << law.name << " " << mz;
            ASSERT_EQ(calc->ConvertTimeToMass(t, &back), S_OK);
            EXPECT_NEAR(back, mz, mz * 1e-9) << law.name << " at " << mz;
        }
    }
}

TEST(QvlTskMTCalc, DefaultsAreTheEmulatedBoardsCalibration) {
    ComPtr<IQvlTskMTCalc> calc = calculator();
    const MassCalibration board; // the emulated board's defaults
    for (const double mz : {20.0, 118.0863, 922.0098, 2721.8948, 20000.0}) {
        double t = 0;
        ASSERT_EQ(calc->ConvertMassToTime(mz, &t), S_OK);
        EXPECT_NEAR(t, board.flightTimeNs(mz), 1e-9 * t);
        double m = 0;
        ASSERT_EQ(calc->ConvertTimeToMass(board.flightTimeNs(mz), &m), S_OK);
        EXPECT_NEAR(m, board.mzAtTime(board.flightTimeNs(mz)), 1e-9 * mz);
    }
    double bin = 0;
    ASSERT_EQ(calc->GetBinWidth(&bin), S_OK);
    EXPECT_EQ(bin, 1.0);
    MassTimeCoefficients c;
    ASSERT_EQ(calc->GetCoefficients(&c), S_OK);
    EXPECT_EQ(c.values[0], 1.0 / 1450.0);
    EXPECT_EQ(c.values[1], 120.0);
}

TEST(QvlTskMTCalc, TheParameterRecordRoundTripsByteForByte) {
    ComPtr<IQvlTskMTCalc> calc = calculator();
    MassTimeParameters in;
    std::memset(&in, 0, sizeof in);
    in.NumCalCoeffs = 5;
    in.Reserved = 0x5A5AA5A5; // the field no one interprets
    in.BinWidth = 0.25;
    in.Polarity = 1;
    in.PolyTermPowerUseFlag = 0b110;
    in.MinCalTimeNS = 10123.5;
    in.MaxCalTimeNS = std::nan("0x7");
    in.TraditionalWeighting = -3;
    in.PolynomialWeighting = 7;
    ASSERT_EQ(calc->PutCalibrationParameters(in), S_OK);
    MassTimeParameters out;
    std::memset(&out, 0xEE, sizeof out);
    ASSERT_EQ(calc->GetCalibrationParameters(&out), S_OK);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    double bin = 0;
    calc->GetBinWidth(&bin);
    EXPECT_EQ(bin, 0.25);
}

TEST(QvlTskMTCalc, TimesAtOrBeforeBHaveNoMassAndBadInputIsRefused) {
    ComPtr<IQvlTskMTCalc> calc = calculator();
    double m = -1;
    for (const double t : {-5.0, 0.0, 120.0}) {
        ASSERT_EQ(calc->ConvertTimeToMass(t, &m), S_OK);
        EXPECT_EQ(m, 0.0) << t;
    }
    double t = 0;
    EXPECT_EQ(calc->ConvertMassToTime(0.0, &t), S_OK);
    EXPECT_EQ(t, 120.0);
    EXPECT_EQ(calc->ConvertMassToTime(-1.0, &t), E_INVALIDARG);
    EXPECT_EQ(calc->ConvertMassToTime(std::nan(""), &t), E_INVALIDARG);
    EXPECT_EQ(calc->ConvertTimeToMass(std::nan(""), &m), E_INVALIDARG);
    EXPECT_EQ(calc->ConvertMassToTime(100.0, nullptr), E_POINTER);

    MassTimeParameters p = defaultMassTimeParameters();
    p.BinWidth = 0.0;
    EXPECT_EQ(calc->PutCalibrationParameters(p), E_INVALIDARG);
    p.BinWidth = 1.0;
    p.PolyTermPowerUseFlag = 0x7F; // seven terms, six coefficients
    EXPECT_EQ(calc->PutCalibrationParameters(p), E_INVALIDARG);
    MassTimeCoefficients c = defaultMassTimeCoefficients();
    c.values[5] = INFINITY;
    EXPECT_EQ(calc->PutCoefficients(c), E_INVALIDARG);
    c = defaultMassTimeCoefficients();
    c.values[0] = 0.0; // no slope: no time gives a mass
    ASSERT_EQ(calc->PutCoefficients(c), S_OK);
    EXPECT_EQ(calc->ConvertMassToTime(100.0, &t), E_FAIL);
}

TEST(QvlTskMTCalc, ArraysConvertElementByElementAndKeepTheirBounds) {
    ComPtr<IQvlTskMTCalc> calc = calculator();
    SafeArray times = SafeArray::vector(VT_R8, 3, 5);
    const MassCalibration board;
    times.data<double>()[0] = board.flightTimeNs(100.0);
    times.data<double>()[1] = 50.0;
    times.data<double>()[2] = board.flightTimeNs(1000.0);
    SafeArray masses = SafeArray::vector(VT_R8, 1);
    ASSERT_EQ(calc->ConvertTimesToMasses(&times, &masses), S_OK);
    int32_t lower = 0;
    masses.lowerBound(1, &lower);
    EXPECT_EQ(lower, 5);
    ASSERT_EQ(masses.elementCount(), 3u);
    EXPECT_NEAR(masses.data<double>()[0], 100.0, 1e-9);
    EXPECT_EQ(masses.data<double>()[1], 0.0);
    EXPECT_NEAR(masses.data<double>()[2], 1000.0, 1e-8);
    // The same conversion where the times lie, bounds and all.
    SafeArray inPlace = times;
    ASSERT_EQ(calc->ConvertTimesToMasses(&inPlace, &inPlace), S_OK);
    inPlace.lowerBound(1, &lower);
    EXPECT_EQ(lower, 5);
    ASSERT_EQ(inPlace.elementCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(inPlace.data<double>()[i], masses.data<double>()[i]) << i;
    const SafeArray ints = SafeArray::vector(VT_I4, 2);
    EXPECT_EQ(calc->ConvertTimesToMasses(&ints, &masses), E_INVALIDARG);
    EXPECT_EQ(calc->ConvertTimesToMasses(nullptr, &masses), E_POINTER);
}

} // namespace

} // namespace massTimeTest
