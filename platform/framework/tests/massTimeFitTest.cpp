// The calculator's fit (Calibrate), its term flags and its array conversion
// of masses, through the class as callers create it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "QvlTskMTCalc.h"
#include "classRegistry.h"

namespace massTimeFitTest {

namespace {

ComPtr<IQvlTskMTCalc> calculator(int32_t flags = 0, int32_t traditional = 0,
                                 int32_t polynomial = 0) {
    ComPtr<IQvlTskMTCalc> calc;
    EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, calc), S_OK);
    MassTimeParameters p = defaultMassTimeParameters();
    p.PolyTermPowerUseFlag = flags;
    p.TraditionalWeighting = traditional;
    p.PolynomialWeighting = polynomial;
    EXPECT_EQ(calc->PutCalibrationParameters(p), S_OK);
    return calc;
}

SafeArray doubles(const std::vector<double>& values, int32_t lowerBound = 0) {
    SafeArray a = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()), lowerBound);
    std::copy(values.begin(), values.end(), a.data<double>().begin());
    return a;
}

// Calibrant-like masses over 50 to 5,000 m/z.
const std::vector<double> kMasses = {50.0,   91.0,   226.9,  362.9,  498.9,  634.8, 906.8,
                                     1178.7, 1586.6, 2130.5, 2674.3, 3500.0, 5000.0};

std::vector<double> timesOf(const MassTimeLaw& law, const std::vector<double>& masses) {
    std::vector<double> t;
    for (const double m : masses)
        t.push_back(*law.timeOfMass(m));
    return t;
}

MassTimeCoefficients coefficientsOf(IQvlTskMTCalc* calc) {
    MassTimeCoefficients c;
    EXPECT_EQ(calc->GetCoefficients(&c), S_OK);
    return c;
}

MassTimeParameters parametersOf(IQvlTskMTCalc* calc) {
    MassTimeParameters p;
    EXPECT_EQ(calc->GetCalibrationParameters(&p), S_OK);
    return p;
}

struct KnownLaw {
    const char* name;
    std::array<double, kMassTimeCoefficientCount> coefficients;
    int32_t flags;
};

// Laws over 10 to 100 us whose terms move sqrt(m/z) by up to about 0.1.
const KnownLaw kLaws[] = {
    {"emulated board", {1.0 / 1450.0, 120.0}, 0},
    {"another axis", {1.0 / 1720.5, -35.25}, 0},
    {"t^2", {1.0 / 1450.0, 120.0, 4e-12}, 0b100},
    {"t^2 t^3", {1.0 / 1450.0, 120.0, 4e-12, -2.5e-17}, 0b1100},
    {"t^2 t^4 t^5", {1.0 / 1450.0, 120.0, 3e-12, 2e-21, -1e-26}, 0b110100},
};

TEST(MassTimeCalibrate, ExactPairsOfAKnownLawGiveItsCoefficientsBack) {
    for (const KnownLaw& known : kLaws) {
        for (const int32_t weighting : {kMassTimeWeightingUniform, kMassTimeWeightingRelative}) {
            const MassTimeLaw law(known.coefficients, known.flags);
            const std::vector<double> t = timesOf(law, kMasses);
            ComPtr<IQvlTskMTCalc> calc = calculator(known.flags, weighting, weighting);
            const SafeArray times = doubles(t), masses = doubles(kMasses);
            ASSERT_EQ(calc->Calibrate(&times, &masses), S_OK) << known.name;
            const MassTimeCoefficients c = coefficientsOf(calc.get());
            for (size_t k = 0; k < c.values.size(); ++k) {
                const double want = known.coefficients[k];
                EXPECT_NEAR(c.values[k], want, 1e-10 * std::fabs(want))
                    << known.name << " weighting " << weighting << " coefficient " << k;
            }
            for (const double m : kMasses) {
                double back = 0.0;
                ASSERT_EQ(calc->ConvertTimeToMass(*law.timeOfMass(m), &back), S_OK);
                EXPECT_NEAR(back, m, 1e-11 * m) << known.name;
            }
        }
    }
}

TEST(MassTimeCalibrate, TermsOfPowerZeroAndOneTakeWhatBAndABeyondTheLeadingFitNeed) {
    // t^0 is a shift of B, t^1 a change of A: the law comes back, A and B as
    // the leading fit gives them for the one that has a term, the term the rest.
    const std::array<double, kMassTimeCoefficientCount> truth = {1.0 / 1450.0, 120.0, 3e-12};
    const MassTimeLaw law(truth, 0b100);
    const std::vector<double> t = timesOf(law, kMasses);
    for (const int32_t flags : {0b101, 0b110, 0b111}) {
        ComPtr<IQvlTskMTCalc> calc = calculator(flags);
        const SafeArray times = doubles(t), masses = doubles(kMasses);
        ASSERT_EQ(calc->Calibrate(&times, &masses), S_OK) << flags;
        for (const double m : kMasses) {
            double back = 0.0;
            ASSERT_EQ(calc->ConvertTimeToMass(*law.timeOfMass(m), &back), S_OK);
            EXPECT_NEAR(back, m, 1e-11 * m) << flags;
        }
        ComPtr<IQvlTskMTCalc> leading = calculator(0);
        ASSERT_EQ(leading->Calibrate(&times, &masses), S_OK);
        const MassTimeCoefficients c = coefficientsOf(calc.get());
        const MassTimeCoefficients l = coefficientsOf(leading.get());
        if (flags & 0b1) {
            EXPECT_NEAR(c.values[1], l.values[1], 1e-9) << "B stays with a t^0 term " << flags;
        }
        if (flags & 0b10) {
            EXPECT_NEAR(c.values[0], l.values[0], 1e-15) << "A stays with a t^1 term " << flags;
        }
    }
}

// An independent weighted least-squares solution over the basis t, 1, t^p:
// normal equations in long double with t in us, Gauss-Jordan with pivoting.
std::vector<long double> normalEquations(const std::vector<double>& tNs,
                                         const std::vector<double>& mz,
                                         const std::vector<int>& powers, bool relative) {
    const size_t n = 2 + powers.size();
    std::vector<std::vector<long double>> a(n, std::vector<long double>(n + 1, 0.0L));
    for (size_t i = 0; i < tNs.size(); ++i) {
        const long double t = tNs[i] / 1000.0L;
        std::vector<long double> x = {t, 1.0L};
        for (const int p : powers)
            x.push_back(std::pow(t, p));
        const long double y = std::sqrt(static_cast<long double>(mz[i]));
        const long double w = relative ? 1.0L / mz[i] : 1.0L;
        for (size_t r = 0; r < n; ++r) {
            for (size_t c = 0; c < n; ++c)
                a[r][c] += w * x[r] * x[c];
            a[r][n] += w * x[r] * y;
        }
    }
    for (size_t k = 0; k < n; ++k) {
        size_t best = k;
        for (size_t r = k + 1; r < n; ++r)
            if (std::fabs(a[r][k]) > std::fabs(a[best][k]))
                best = r;
        std::swap(a[k], a[best]);
        for (size_t r = 0; r < n; ++r) {
            if (r == k)
                continue;
            const long double f = a[r][k] / a[k][k];
            for (size_t c = k; c <= n; ++c)
                a[r][c] -= f * a[k][c];
        }
    }
    std::vector<long double> b(n);
    for (size_t k = 0; k < n; ++k)
        b[k] = a[k][n] / a[k][k];
    return b; // A per us, -A B, the terms per us^p
}

TEST(MassTimeCalibrate, NoisyPairsGiveTheWeightedLeastSquaresSolution) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> ppm(0.0, 5.0);
    const MassTimeLaw law(kLaws[3].coefficients, kLaws[3].flags);
    const std::vector<double> t = timesOf(law, kMasses);
    std::vector<double> noisy;
    for (const double m : kMasses)
        noisy.push_back(m * (1.0 + 1e-6 * ppm(rng)));
    struct Case {
        int32_t flags;
        std::vector<int> powers;
    };
    for (const Case& fitCase : {Case{0, {}}, Case{0b100, {2}}, Case{0b1100, {2, 3}}}) {
        for (const bool relative : {false, true}) {
            const int32_t code = relative ? kMassTimeWeightingRelative : kMassTimeWeightingUniform;
            ComPtr<IQvlTskMTCalc> calc = calculator(fitCase.flags, code, code);
            const SafeArray times = doubles(t, 1), masses = doubles(noisy, 1);
            ASSERT_EQ(calc->Calibrate(&times, &masses), S_OK);
            const MassTimeCoefficients c = coefficientsOf(calc.get());
            const std::vector<long double> b = normalEquations(t, noisy, fitCase.powers, relative);
            const double a = static_cast<double>(b[0] / 1000.0L);
            const double bNs = static_cast<double>(-b[1] / b[0] * 1000.0L);
            EXPECT_NEAR(c.values[0], a, 1e-12 * a) << fitCase.flags << " " << relative;
            EXPECT_NEAR(c.values[1], bNs, 1e-12 * std::fabs(bNs) + 1e-9);
            for (size_t k = 0; k < fitCase.powers.size(); ++k) {
                const double want =
                    static_cast<double>(b[2 + k] / std::pow(1000.0L, fitCase.powers[k]));
                EXPECT_NEAR(c.values[2 + k], want, 1e-12 * std::fabs(want))
                    << fitCase.flags << " term " << k;
            }
        }
    }
}

// The leading line (A and B alone) has a solver of its own that keeps no
// reflected column; it must give the general solver's line to the last bit,
// on exact and noisy pairs of a few to many points, under both weightings.
// A last-bit difference of the long doubles shows in a double coefficient
// about once in a thousand: hence many tables.
TEST(MassTimeCalibrate, TheLeadingLineIsTheGeneralSolversToTheBit) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> logMass(std::log(20.0), std::log(8000.0));
    std::normal_distribution<double> jitterNs(0.0, 0.3);
    std::uniform_int_distribution<size_t> pointCount(2, 64);
    for (int table = 0; table < 1000; ++table) {
        const size_t points = pointCount(rng);
        const double jitter = table % 4 == 0 ? 0.0 : 1.0; // a quarter exact
        std::vector<double> t, m;
        for (size_t i = 0; i < points; ++i) {
            m.push_back(std::exp(logMass(rng)));
            t.push_back(120.0 + 1450.0 * std::sqrt(m.back()) + jitter * jitterNs(rng));
        }
        for (const int32_t code : {kMassTimeWeightingUniform, kMassTimeWeightingRelative}) {
            const MassTimeFitResult fit = fitMassTimeLaw(t, m, 0, code, 0);
            ASSERT_EQ(fit.status, S_OK) << points;
            std::vector<long double> tUs, ones(points, 1.0L), roots, weights;
            for (size_t i = 0; i < points; ++i) {
                tUs.push_back(static_cast<long double>(t[i]) / 1000.0L);
                roots.push_back(std::sqrt(static_cast<long double>(m[i])));
                weights.push_back(code == kMassTimeWeightingRelative
                                      ? 1.0L / static_cast<long double>(m[i])
                                      : 1.0L);
            }
            const auto line = weightedLeastSquares({tUs, ones}, roots, weights);
            ASSERT_TRUE(line) << points;
            const long double aUs = (*line)[0];
            const long double bUs = -(*line)[1] / aUs;
            EXPECT_EQ(fit.coefficients[0], static_cast<double>(aUs / 1000.0L))
                << "table " << table << ", weighting " << code;
            EXPECT_EQ(fit.coefficients[1], static_cast<double>(bUs * 1000.0L))
                << "table " << table << ", weighting " << code;
        }
    }
}

TEST(MassTimeCalibrate, RelativeWeightingMinimisesPpmAndUniformMinimisesRootErrors) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> ppm(0.0, 20.0);
    const MassTimeLaw law(kLaws[0].coefficients, 0);
    const std::vector<double> t = timesOf(law, kMasses);
    std::vector<double> noisy;
    for (const double m : kMasses)
        noisy.push_back(m * (1.0 + 1e-6 * ppm(rng)));
    struct Errors {
        double ppmSquares = 0.0;
        double rootSquares = 0.0;
    };
    const auto errorsOf = [&](int32_t code) {
        ComPtr<IQvlTskMTCalc> calc = calculator(0, code, code);
        const SafeArray times = doubles(t), masses = doubles(noisy);
        EXPECT_EQ(calc->Calibrate(&times, &masses), S_OK);
        Errors e;
        for (size_t i = 0; i < t.size(); ++i) {
            double m = 0.0;
            calc->ConvertTimeToMass(t[i], &m);
            e.ppmSquares += std::pow((m - noisy[i]) / noisy[i] * 1e6, 2);
            e.rootSquares += std::pow(std::sqrt(m) - std::sqrt(noisy[i]), 2);
        }
        return e;
    };
    const Errors uniform = errorsOf(kMassTimeWeightingUniform);
    const Errors relative = errorsOf(kMassTimeWeightingRelative);
    EXPECT_LT(relative.ppmSquares, uniform.ppmSquares);
    EXPECT_LT(uniform.rootSquares, relative.rootSquares);
}

TEST(MassTimeCalibrate, TheRecordKeepsItsFieldsAndGetsTheRangeOfTheTimes) {
    ComPtr<IQvlTskMTCalc> calc;
    ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, calc), S_OK);
    MassTimeParameters in = defaultMassTimeParameters();
    in.NumCalCoeffs = 3;
    in.Reserved = 0x1234;
    in.BinWidth = 0.5;
    in.Polarity = 1;
    in.PolyTermPowerUseFlag = 0b100;
    in.MinCalTimeNS = 1.0;
    in.MaxCalTimeNS = 2.0;
    in.TraditionalWeighting = kMassTimeWeightingRelative;
    ASSERT_EQ(calc->PutCalibrationParameters(in), S_OK);
    const MassTimeLaw law(kLaws[2].coefficients, kLaws[2].flags);
    const std::vector<double> t = timesOf(law, kMasses);
    const SafeArray times = doubles(t), masses = doubles(kMasses);
    ASSERT_EQ(calc->Calibrate(&times, &masses), S_OK);
    MassTimeParameters out = parametersOf(calc.get());
    EXPECT_EQ(out.MinCalTimeNS, t.front());
    EXPECT_EQ(out.MaxCalTimeNS, t.back());
    out.MinCalTimeNS = in.MinCalTimeNS;
    out.MaxCalTimeNS = in.MaxCalTimeNS;
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    int32_t polarity = -1;
    ASSERT_EQ(calc->GetPolarity(&polarity), S_OK);
    EXPECT_EQ(polarity, 1);
}

struct Refusal {
    const char* name;
    std::vector<double> times;
    std::vector<double> masses;
    int32_t flags;
    int32_t weighting;
    HRESULT expected;
};

TEST(MassTimeCalibrate, EachRefusalFailsAndChangesNothing) {
    const double nan = std::nan("");
    const Refusal refusals[] = {
        {"no point", {}, {}, 0, 0, kMassTimeErrorTooFewTimes},
        {"one point", {30000.0}, {400.0}, 0, 0, kMassTimeErrorTooFewTimes},
        {"one time twice", {30000.0, 30000.0}, {400.0, 401.0}, 0, 0, kMassTimeErrorTooFewTimes},
        {"three points, four coefficients",
         {20000.0, 30000.0, 40000.0},
         {180.0, 420.0, 760.0},
         0b1100,
         0,
         kMassTimeErrorTooFewPoints},
        {"four points on two times, one term",
         {20000.0, 20000.0, 40000.0, 40000.0},
         {180.0, 181.0, 760.0, 761.0},
         0b100,
         0,
         kMassTimeErrorSingular},
        {"mass falling with time",
         {20000.0, 40000.0},
         {760.0, 180.0},
         0,
         0,
         kMassTimeErrorNonPositiveA},
        {"weighting 7", {20000.0, 40000.0}, {180.0, 760.0}, 0, 7, kMassTimeErrorWeighting},
        {"mass 0", {20000.0, 40000.0}, {0.0, 760.0}, 0, 0, E_INVALIDARG},
        {"time NaN", {nan, 40000.0}, {180.0, 760.0}, 0, 0, E_INVALIDARG},
        {"mass infinite", {20000.0, 40000.0}, {180.0, INFINITY}, 0, 0, E_INVALIDARG},
    };
    for (const Refusal& r : refusals) {
        ComPtr<IQvlTskMTCalc> calc = calculator(r.flags, r.weighting, r.weighting);
        MassTimeCoefficients start = defaultMassTimeCoefficients();
        start.values[2] = 1e-12;
        ASSERT_EQ(calc->PutCoefficients(start), S_OK);
        const MassTimeParameters before = parametersOf(calc.get());
        const SafeArray times = doubles(r.times), masses = doubles(r.masses);
        const HRESULT hr = calc->Calibrate(&times, &masses);
        EXPECT_EQ(hr, r.expected) << r.name << ": " << massTimeErrorText(hr);
        EXPECT_EQ(coefficientsOf(calc.get()).values, start.values) << r.name;
        const MassTimeParameters after = parametersOf(calc.get());
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << r.name;
    }
    EXPECT_EQ(massTimeErrorText(kMassTimeErrorTooFewPoints),
              "Calibrate needs at least one point per coefficient.");
}

TEST(MassTimeCalibrate, ArraysThatDoNotMatchAreRefused) {
    ComPtr<IQvlTskMTCalc> calc = calculator();
    const SafeArray t = doubles({20000.0, 40000.0}), m = doubles({180.0, 760.0});
    const SafeArray shifted = doubles({180.0, 760.0}, 1);
    const SafeArray longer = doubles({180.0, 760.0, 900.0});
    const SafeArray ints = SafeArray::vector(VT_I4, 2);
    EXPECT_EQ(calc->Calibrate(&t, &shifted), E_INVALIDARG);
    EXPECT_EQ(calc->Calibrate(&t, &longer), E_INVALIDARG);
    EXPECT_EQ(calc->Calibrate(&ints, &m), E_INVALIDARG);
    EXPECT_EQ(calc->Calibrate(nullptr, &m), E_POINTER);
    EXPECT_EQ(coefficientsOf(calc.get()).values, defaultMassTimeCoefficients().values);
    EXPECT_EQ(calc->Calibrate(&t, &m), S_OK);
}

TEST(MassTimeCalculator, ValueUseFlagsMarkEachPowerInUse) {
    const struct {
        int32_t flags;
        std::vector<int> used;
    } cases[] = {{0, {}}, {0b1101, {0, 2, 3}}, {0b110, {1, 2}}, {int32_t(0x80000000u), {31}}};
    for (const auto& c : cases) {
        ComPtr<IQvlTskMTCalc> calc = calculator(c.flags);
        Variant v;
        ASSERT_EQ(calc->GetValueUseFlags(&v), S_OK);
        ASSERT_EQ(v.vt(), VT_ARRAY | VT_I4);
        const SafeArray& a = *v.parray();
        int32_t lo = -1, hi = -1;
        a.lowerBound(1, &lo);
        a.upperBound(1, &hi);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 31);
        for (int32_t p = 0; p <= hi; ++p) {
            const bool used = std::find(c.used.begin(), c.used.end(), p) != c.used.end();
            EXPECT_EQ(a.data<int32_t>()[static_cast<size_t>(p)], used ? 1 : 0)
                << c.flags << " power " << p;
        }
    }
}

TEST(MassTimeCalculator, MassesConvertToTimesElementByElementAndKeepTheirBounds) {
    ComPtr<IQvlTskMTCalc> calc = calculator(0b100);
    MassTimeCoefficients c = defaultMassTimeCoefficients();
    c.values[2] = 3e-12;
    ASSERT_EQ(calc->PutCoefficients(c), S_OK);
    const SafeArray masses = doubles({100.0, 50.0, 2500.0}, 4);
    SafeArray times = SafeArray::vector(VT_R8, 1);
    ASSERT_EQ(calc->ConvertMassesToTimes(&masses, &times), S_OK);
    int32_t lower = 0;
    times.lowerBound(1, &lower);
    EXPECT_EQ(lower, 4);
    ASSERT_EQ(times.elementCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        double one = 0.0;
        ASSERT_EQ(calc->ConvertMassToTime(masses.data<double>()[i], &one), S_OK);
        EXPECT_EQ(times.data<double>()[i], one);
    }
    const SafeArray bad = doubles({100.0, -1.0});
    SafeArray untouched = doubles({7.0});
    EXPECT_EQ(calc->ConvertMassesToTimes(&bad, &untouched), E_FAIL);
    EXPECT_EQ(untouched, doubles({7.0}));
    const SafeArray ints = SafeArray::vector(VT_I4, 2);
    EXPECT_EQ(calc->ConvertMassesToTimes(&ints, &times), E_INVALIDARG);
}

// The closed-form line agrees with Calibrate's A and B on exact pairs and on
// noisy ones, and refuses what cannot determine a line.
TEST(MassTimeLineClosedForm, AgreesWithCalibrateAndRefusesDegenerateInput) {
    const MassTimeLaw law({1.0 / 1450.0, 120.0, 0, 0, 0, 0, 0, 0}, 0);
    std::vector<double> t = timesOf(law, kMasses);
    auto line = fitMassTimeLineClosedForm(t, kMasses);
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->a * 1450.0, 1.0, 1e-12);
    EXPECT_NEAR(line->bNs, 120.0, 1e-7);

    std::mt19937 noise(7);
    std::normal_distribution<double> jitter(0.0, 0.05);
    for (double& ti : t)
        ti += jitter(noise);
    line = fitMassTimeLineClosedForm(t, kMasses);
    ASSERT_TRUE(line);
    const MassTimeFitResult fit = fitMassTimeLaw(t, kMasses, 0, 0, 0);
    ASSERT_EQ(fit.status, S_OK);
    EXPECT_NEAR(line->a / fit.coefficients[0], 1.0, 1e-9);
    EXPECT_NEAR(line->bNs, fit.coefficients[1], 1e-6);

    EXPECT_FALSE(fitMassTimeLineClosedForm(std::vector<double>{1000.0, 1000.0},
                                           std::vector<double>{100.0, 200.0}));
    EXPECT_FALSE(
        fitMassTimeLineClosedForm(std::vector<double>{1000.0}, std::vector<double>{100.0}));
    EXPECT_FALSE(
        fitMassTimeLineClosedForm(std::vector<double>{1000.0, 2000.0}, std::vector<double>{200.0}));
    EXPECT_FALSE(fitMassTimeLineClosedForm(std::vector<double>{1000.0, 2000.0},
                                           std::vector<double>{400.0, 100.0}));
}

} // namespace

} // namespace massTimeFitTest
