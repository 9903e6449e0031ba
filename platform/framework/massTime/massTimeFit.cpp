// The calibration fit (see massTimeFit.h).
#include "massTimeFit.h"

#include <algorithm>
#include <cmath>

namespace {

// A column whose part independent of the earlier ones is below this share of
// its length makes the basis singular on the points (long double carries
// about 19 digits).
constexpr long double kRankTolerance = 1e-16L;
constexpr long double kNsPerUs = 1000.0L;

struct ErrorText {
    HRESULT code;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {kMassTimeErrorTooFewTimes, "Calibrate needs at least two distinct flight times."},
    {kMassTimeErrorTooFewPoints, "Calibrate needs at least one point per coefficient."},
    {kMassTimeErrorNonPositiveA, "Calibrate found no positive A coefficient for the points."},
    {kMassTimeErrorSingular, "The flight times do not determine the polynomial terms in use."},
    {kMassTimeErrorWeighting, "The weighting code of the calibration is not known."},
};

// The weight of one point in sqrt(m/z); nullopt for an unknown code.
std::optional<long double> weightOf(int32_t code, double mz) {
    switch (code) {
    case kMassTimeWeightingUniform:
        return 1.0L;
    case kMassTimeWeightingRelative:
        return 1.0L / static_cast<long double>(mz);
    default:
        return std::nullopt;
    }
}

std::optional<std::vector<long double>> weightsOf(int32_t code, std::span<const double> masses) {
    std::vector<long double> w;
    w.reserve(masses.size());
    for (const double mz : masses) {
        const auto one = weightOf(code, mz);
        if (!one)
            return std::nullopt;
        w.push_back(*one);
    }
    return w;
}

long double powerOf(long double x, int p) {
    long double r = 1.0L;
    for (int i = 0; i < p; ++i)
        r *= x;
    return r;
}

} // namespace

std::string massTimeErrorText(HRESULT hr) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == hr)
            return e.text;
    return hresultText(hr);
}

std::optional<std::vector<long double>>
weightedLeastSquares(std::vector<std::vector<long double>> columns, std::vector<long double> y,
                     std::span<const long double> weights) {
    const size_t m = y.size();
    const size_t n = columns.size();
    if (n == 0 || m < n || weights.size() != m)
        return std::nullopt;
    for (size_t i = 0; i < m; ++i) {
        if (!(weights[i] > 0.0L))
            return std::nullopt;
        const long double s = std::sqrt(weights[i]);
        y[i] *= s;
        for (auto& column : columns)
            column[i] *= s;
    }
    // Equilibrate: every column of unit length, so that the rank test and the
    // reflections see columns of one scale whatever their units.
    std::vector<long double> scale(n);
    for (size_t j = 0; j < n; ++j) {
        long double norm = 0.0L;
        for (const long double x : columns[j])
            norm += x * x;
        norm = std::sqrt(norm);
        if (!(norm > 0.0L) || !std::isfinite(norm))
            return std::nullopt;
        scale[j] = norm;
        for (long double& x : columns[j])
            x /= norm;
    }
    // Householder reflections: columns[j][k] for k <= j end as R.
    for (size_t k = 0; k < n; ++k) {
        std::vector<long double>& pivot = columns[k];
        long double alpha = 0.0L;
        for (size_t i = k; i < m; ++i)
            alpha += pivot[i] * pivot[i];
        alpha = std::sqrt(alpha);
        if (!(alpha > kRankTolerance))
            return std::nullopt;
        if (pivot[k] > 0.0L)
            alpha = -alpha;
        // The reflection's vector is the pivot column's rows from k on, held
        // in the column itself: below row k the column is never read again.
        pivot[k] -= alpha;
        long double vv = 0.0L;
        for (size_t i = k; i < m; ++i)
            vv += pivot[i] * pivot[i];
        const auto reflect = [&](std::vector<long double>& target) {
            long double dot = 0.0L;
            for (size_t i = k; i < m; ++i)
                dot += pivot[i] * target[i];
            const long double f = 2.0L * dot / vv;
            for (size_t i = k; i < m; ++i)
                target[i] -= f * pivot[i];
        };
        for (size_t j = k + 1; j < n; ++j)
            reflect(columns[j]);
        reflect(y);
        pivot[k] = alpha;
    }
    std::vector<long double> b(n);
    for (size_t k = n; k-- > 0;) {
        long double sum = y[k];
        for (size_t j = k + 1; j < n; ++j)
            sum -= columns[j][k] * b[j];
        b[k] = sum / columns[k][k];
    }
    for (size_t j = 0; j < n; ++j) {
        b[j] /= scale[j];
        if (!std::isfinite(b[j]))
            return std::nullopt;
    }
    return b;
}

MassTimeFitResult fitMassTimeLaw(std::span<const double> timesNs, std::span<const double> masses,
                                 int32_t polyTermPowerUseFlag, int32_t traditionalWeighting,
                                 int32_t polynomialWeighting) {
    MassTimeFitResult result;
    if (timesNs.size() != masses.size()) {
        result.status = E_INVALIDARG;
        return result;
    }
    for (size_t i = 0; i < timesNs.size(); ++i) {
        if (!std::isfinite(timesNs[i]) || !std::isfinite(masses[i]) || !(masses[i] > 0.0)) {
            result.status = E_INVALIDARG;
            return result;
        }
    }
    std::vector<int> powers;
    for (int p = 0; p < 32; ++p)
        if (static_cast<uint32_t>(polyTermPowerUseFlag) & (uint32_t{1} << p))
            powers.push_back(p);
    if (powers.size() > static_cast<size_t>(kMaxMassTimeTerms)) {
        result.status = E_INVALIDARG;
        return result;
    }
    const auto w1 = weightsOf(traditionalWeighting, masses);
    // The terms' weights only serve a fit with terms.
    const auto w2 = powers.empty()
                        ? std::optional<std::vector<long double>>(std::vector<long double>{})
                        : weightsOf(polynomialWeighting, masses);
    if (!w1 || !w2) {
        result.status = kMassTimeErrorWeighting;
        return result;
    }
    const bool oneTime =
        std::all_of(timesNs.begin(), timesNs.end(), [&](double t) { return t == timesNs.front(); });
    if (timesNs.empty() || oneTime) {
        result.status = kMassTimeErrorTooFewTimes;
        return result;
    }
    if (timesNs.size() < 2 + powers.size()) {
        result.status = kMassTimeErrorTooFewPoints;
        return result;
    }

    const size_t n = timesNs.size();
    std::vector<long double> tUs(n), root(n);
    for (size_t i = 0; i < n; ++i) {
        tUs[i] = static_cast<long double>(timesNs[i]) / kNsPerUs;
        root[i] = std::sqrt(static_cast<long double>(masses[i]));
    }

    // Stage one: sqrt(m/z) = a t + c with a = A (per us) and c = -A B.
    const auto leading = weightedLeastSquares({tUs, std::vector<long double>(n, 1.0L)}, root, *w1);
    if (!leading) {
        result.status = kMassTimeErrorSingular;
        return result;
    }
    long double aUs = (*leading)[0];
    if (!(aUs > 0.0L)) {
        result.status = kMassTimeErrorNonPositiveA;
        return result;
    }
    long double bUs = -(*leading)[1] / aUs;
    std::vector<long double> termsUs;

    if (!powers.empty()) {
        // Stage two on the residuals: d (t - B) corrects A, a constant k moves
        // B to B - k / A, each used power p gets its coefficient.
        const bool keepB = powers.front() == 0;
        const bool keepA = std::find(powers.begin(), powers.end(), 1) != powers.end();
        std::vector<std::vector<long double>> columns;
        if (!keepA) {
            columns.emplace_back(n);
            for (size_t i = 0; i < n; ++i)
                columns.back()[i] = tUs[i] - bUs;
        }
        if (!keepB)
            columns.emplace_back(n, 1.0L);
        for (const int p : powers) {
            columns.emplace_back(n);
            for (size_t i = 0; i < n; ++i)
                columns.back()[i] = powerOf(tUs[i], p);
        }
        std::vector<long double> residual(n);
        for (size_t i = 0; i < n; ++i)
            residual[i] = root[i] - aUs * (tUs[i] - bUs);
        const auto refined = weightedLeastSquares(std::move(columns), residual, *w2);
        if (!refined) {
            result.status = kMassTimeErrorSingular;
            return result;
        }
        size_t next = 0;
        if (!keepA)
            aUs += (*refined)[next++];
        if (!(aUs > 0.0L)) {
            result.status = kMassTimeErrorNonPositiveA;
            return result;
        }
        if (!keepB)
            bUs -= (*refined)[next++] / aUs;
        termsUs.assign(refined->begin() + static_cast<std::ptrdiff_t>(next), refined->end());
    }

    // Back to the nanosecond time base: A per ns, B in ns, c_p / 1000^p.
    result.coefficients[0] = static_cast<double>(aUs / kNsPerUs);
    result.coefficients[1] = static_cast<double>(bUs * kNsPerUs);
    for (size_t k = 0; k < termsUs.size(); ++k)
        result.coefficients[2 + k] = static_cast<double>(termsUs[k] / powerOf(kNsPerUs, powers[k]));
    for (const double c : result.coefficients) {
        if (!std::isfinite(c)) {
            result.status = kMassTimeErrorSingular;
            return result;
        }
    }
    if (!(result.coefficients[0] > 0.0)) {
        result.status = kMassTimeErrorNonPositiveA;
        return result;
    }
    const auto [lo, hi] = std::minmax_element(timesNs.begin(), timesNs.end());
    result.minTimeNs = *lo;
    result.maxTimeNs = *hi;
    result.status = S_OK;
    return result;
}

std::optional<MassTimeLine> fitMassTimeLineClosedForm(std::span<const double> timesNs,
                                                      std::span<const double> masses) {
    const size_t n = timesNs.size();
    if (n != masses.size() || n < 2)
        return std::nullopt;
    double st = 0.0, sy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        st += timesNs[i];
        sy += std::sqrt(masses[i]);
    }
    const double meanT = st / static_cast<double>(n);
    const double meanY = sy / static_cast<double>(n);
    double stt = 0.0, sty = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double dt = timesNs[i] - meanT;
        stt += dt * dt;
        sty += dt * (std::sqrt(masses[i]) - meanY);
    }
    if (!(stt > 0.0))
        return std::nullopt;
    MassTimeLine line;
    line.a = sty / stt;
    if (!(line.a > 0.0) || !std::isfinite(line.a))
        return std::nullopt;
    line.bNs = meanT - meanY / line.a;
    return line;
}
