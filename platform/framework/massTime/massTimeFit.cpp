// The calibration fit (see massTimeFit.h).
#include "massTimeFit.h"

#include <algorithm>
#include <array>
#include <bit>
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

// Room for the long doubles of one fit: on the stack for the tables
// calibrations have (tens of points), else on the heap.
class FitScratch {
  public:
    explicit FitScratch(size_t count) {
        if (count > inline_.size()) {
            heap_.resize(count);
            data_ = heap_.data();
        }
    }
    long double* data() { return data_; }

  private:
    static constexpr size_t kInline = 512;
    std::array<long double, kInline> inline_;
    std::vector<long double> heap_;
    long double* data_ = inline_.data();
};

// The points' weights under a code into `w`; false for an unknown code.
// Under uniform weighting every weight is exactly 1, multiplying by its root
// changes nothing and the solvers skip it: `uniform` is set and `w` is left
// unwritten.
bool weightsOf(int32_t code, std::span<const double> masses, long double* w, bool& uniform) {
    uniform = code == kMassTimeWeightingUniform;
    if (uniform)
        return true;
    for (size_t i = 0; i < masses.size(); ++i) {
        const auto one = weightOf(code, masses[i]);
        if (!one)
            return false;
        w[i] = *one;
    }
    return true;
}

// weightedLeastSquares over the n columns of m points each held one after the
// other in `a` (column j from a + j m), the values in `y` and the weights in
// `w` (not read when `uniform`: all 1); a and y are worked on in place and b
// receives the n coefficients. Each sum runs over the points in order as the
// plain algorithm has it; only sums that do not depend on one another run in
// one loop, so the result is the same to the last bit.
bool solveWeightedLeastSquares(long double* a, size_t n, long double* y, size_t m,
                               const long double* w, bool uniform, long double* b) {
    if (n == 0 || m < n || n > kMassTimeCoefficientCount)
        return false;
    const auto column = [&](size_t j) { return a + j * m; };
    if (!uniform) {
        for (size_t i = 0; i < m; ++i)
            if (!(w[i] > 0.0L))
                return false;
        for (size_t i = 0; i < m; ++i) {
            const long double s = std::sqrt(w[i]);
            y[i] *= s;
            for (size_t j = 0; j < n; ++j)
                column(j)[i] *= s;
        }
    }
    // Equilibrate: every column of unit length, so that the rank test and the
    // reflections see columns of one scale whatever their units.
    std::array<long double, kMassTimeCoefficientCount> scale{};
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < n; ++j)
            scale[j] += column(j)[i] * column(j)[i];
    for (size_t j = 0; j < n; ++j) {
        const long double norm = std::sqrt(scale[j]);
        if (!(norm > 0.0L) || !std::isfinite(norm))
            return false;
        scale[j] = norm;
        long double* x = column(j);
        for (size_t i = 0; i < m; ++i)
            x[i] /= norm;
    }
    // Householder reflections: column j's rows k <= j end as R.
    std::array<long double, kMassTimeCoefficientCount + 1> dots{};
    for (size_t k = 0; k < n; ++k) {
        long double* pivot = column(k);
        long double alpha = 0.0L;
        for (size_t i = k; i < m; ++i)
            alpha += pivot[i] * pivot[i];
        alpha = std::sqrt(alpha);
        if (!(alpha > kRankTolerance))
            return false;
        if (pivot[k] > 0.0L)
            alpha = -alpha;
        // The reflection's vector is the pivot column's rows from k on, held
        // in the column itself: below row k the column is never read again.
        pivot[k] -= alpha;
        // The length of the reflection's vector and its products with the
        // later columns and y (the last of dots); a reflection changes only
        // its own target, so all of them are taken before any is reflected.
        long double vv = 0.0L;
        dots.fill(0.0L);
        for (size_t i = k; i < m; ++i) {
            vv += pivot[i] * pivot[i];
            for (size_t j = k + 1; j < n; ++j)
                dots[j] += pivot[i] * column(j)[i];
            dots[n] += pivot[i] * y[i];
        }
        const auto reflect = [&](long double* target, long double dot) {
            const long double f = 2.0L * dot / vv;
            for (size_t i = k; i < m; ++i)
                target[i] -= f * pivot[i];
        };
        for (size_t j = k + 1; j < n; ++j)
            reflect(column(j), dots[j]);
        reflect(y, dots[n]);
        pivot[k] = alpha;
    }
    for (size_t k = n; k-- > 0;) {
        long double sum = y[k];
        for (size_t j = k + 1; j < n; ++j)
            sum -= column(j)[k] * b[j];
        b[k] = sum / column(k)[k];
    }
    for (size_t j = 0; j < n; ++j) {
        b[j] /= scale[j];
        if (!std::isfinite(b[j]))
            return false;
    }
    return true;
}

// solveWeightedLeastSquares of the leading line, the two columns x and c
// (every c[i] equal to c[0] when `constantC`) and the values y all weighted
// already, without working on them in place: a reflection's results are
// summed as they are made and only what R and the back substitution need is
// kept, since storing a long double costs more than making it again. The
// operations and their order are those of the general solver, so the result
// is the same to the last bit. `p` receives the first column equilibrated,
// `q` the second where it is not constant.
template <bool constantC>
bool solveLeadingLine(const long double* x, const long double* c, const long double* y, size_t m,
                      long double* p, long double* q, std::array<long double, 2>& b) {
    if (m < 2)
        return false;
    long double xx = 0.0L;
    long double cc = 0.0L;
    for (size_t i = 0; i < m; ++i) {
        xx += x[i] * x[i];
        const long double ci = constantC ? c[0] : c[i];
        cc += ci * ci;
    }
    const long double xNorm = std::sqrt(xx);
    const long double cNorm = std::sqrt(cc);
    if (!(xNorm > 0.0L) || !std::isfinite(xNorm) || !(cNorm > 0.0L) || !std::isfinite(cNorm))
        return false;
    const long double qConstant = c[0] / cNorm;
    const auto qOf = [&](size_t i) {
        if constexpr (constantC)
            return qConstant;
        else
            return q[i];
    };
    long double alpha = 0.0L;
    for (size_t i = 0; i < m; ++i) {
        p[i] = x[i] / xNorm;
        if constexpr (!constantC)
            q[i] = c[i] / cNorm;
        alpha += p[i] * p[i];
    }
    // The first reflection.
    alpha = std::sqrt(alpha);
    if (!(alpha > kRankTolerance))
        return false;
    if (p[0] > 0.0L)
        alpha = -alpha;
    p[0] -= alpha;
    long double vv = 0.0L;
    long double qDot = 0.0L;
    long double yDot = 0.0L;
    for (size_t i = 0; i < m; ++i) {
        vv += p[i] * p[i];
        qDot += p[i] * qOf(i);
        yDot += p[i] * y[i];
    }
    const long double fq = 2.0L * qDot / vv;
    const long double fy = 2.0L * yDot / vv;
    const auto qReflected = [&](size_t i) { return qOf(i) - fq * p[i]; };
    const auto yReflected = [&](size_t i) { return y[i] - fy * p[i]; };
    const long double r00 = alpha;
    const long double r01 = qReflected(0);
    const long double y0 = yReflected(0);
    // The second, on rows 1 on of the reflected second column.
    long double alpha1 = 0.0L;
    for (size_t i = 1; i < m; ++i) {
        const long double v = qReflected(i);
        alpha1 += v * v;
    }
    alpha1 = std::sqrt(alpha1);
    if (!(alpha1 > kRankTolerance))
        return false;
    const long double pivot1 = qReflected(1);
    if (pivot1 > 0.0L)
        alpha1 = -alpha1;
    const long double head = pivot1 - alpha1; // the second reflection's row 1
    const long double y1 = yReflected(1);
    long double vv1 = 0.0L + head * head;
    long double yDot1 = 0.0L + head * y1;
    for (size_t i = 2; i < m; ++i) {
        const long double v = qReflected(i);
        vv1 += v * v;
        yDot1 += v * yReflected(i);
    }
    const long double f1 = 2.0L * yDot1 / vv1;
    const long double y1Reflected = y1 - f1 * head;
    b[1] = y1Reflected / alpha1;
    b[0] = (y0 - r01 * b[1]) / r00;
    b[0] /= xNorm;
    b[1] /= cNorm;
    return std::isfinite(b[0]) && std::isfinite(b[1]);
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
    if (n == 0 || m < n || weights.size() != m || n > kMassTimeCoefficientCount)
        return std::nullopt;
    std::vector<long double> a;
    a.reserve(n * m);
    for (const auto& c : columns) {
        if (c.size() != m)
            return std::nullopt;
        a.insert(a.end(), c.begin(), c.end());
    }
    std::vector<long double> b(n);
    if (!solveWeightedLeastSquares(a.data(), n, y.data(), m, weights.data(), false, b.data()))
        return std::nullopt;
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
    std::array<int, kMaxMassTimeTerms> powers{}; // the used powers, ascending
    size_t termCount = 0;
    for (auto rest = static_cast<uint32_t>(polyTermPowerUseFlag); rest != 0; rest &= rest - 1) {
        if (termCount == powers.size()) {
            result.status = E_INVALIDARG;
            return result;
        }
        powers[termCount++] = std::countr_zero(rest);
    }
    const size_t n = timesNs.size();
    // Per point: t in us, sqrt(m/z), the weights of the two stages, then the
    // values and the columns one stage works on in place.
    constexpr size_t kMaxColumns = kMassTimeCoefficientCount;
    FitScratch scratch(n * (5 + kMaxColumns));
    long double* const tUs = scratch.data();
    long double* const root = tUs + n;
    long double* const w1 = root + n;
    long double* const w2 = w1 + n;
    long double* const y = w2 + n;
    long double* const a = y + n;
    bool uniform1 = false;
    bool uniform2 = false;
    // The terms' weights only serve a fit with terms.
    if (!weightsOf(traditionalWeighting, masses, w1, uniform1) ||
        (termCount > 0 && !weightsOf(polynomialWeighting, masses, w2, uniform2))) {
        result.status = kMassTimeErrorWeighting;
        return result;
    }
    const bool oneTime =
        std::all_of(timesNs.begin(), timesNs.end(), [&](double t) { return t == timesNs.front(); });
    if (timesNs.empty() || oneTime) {
        result.status = kMassTimeErrorTooFewTimes;
        return result;
    }
    if (n < 2 + termCount) {
        result.status = kMassTimeErrorTooFewPoints;
        return result;
    }

    for (size_t i = 0; i < n; ++i) {
        tUs[i] = static_cast<long double>(timesNs[i]) / kNsPerUs;
        root[i] = std::sqrt(static_cast<long double>(masses[i]));
    }

    // Stage one: sqrt(m/z) = a t + c with a = A (per us) and c = -A B.
    const long double one = 1.0L;
    bool leadingFound = false;
    std::array<long double, 2> leading{};
    if (uniform1) {
        leadingFound = solveLeadingLine<true>(tUs, &one, root, n, a, a + n, leading);
    } else {
        // Weighted: each row times the root of its weight (as the general
        // solver does it), the columns and values put after the two it uses.
        long double* const x = a + 2 * n;
        long double* const c = x + n;
        bool positive = true;
        for (size_t i = 0; i < n; ++i)
            positive = positive && w1[i] > 0.0L;
        for (size_t i = 0; positive && i < n; ++i) {
            const long double s = std::sqrt(w1[i]);
            y[i] = root[i] * s;
            x[i] = tUs[i] * s;
            c[i] = one * s;
        }
        leadingFound = positive && solveLeadingLine<false>(x, c, y, n, a, a + n, leading);
    }
    if (!leadingFound) {
        result.status = kMassTimeErrorSingular;
        return result;
    }
    long double aUs = leading[0];
    if (!(aUs > 0.0L)) {
        result.status = kMassTimeErrorNonPositiveA;
        return result;
    }
    long double bUs = -leading[1] / aUs;
    std::array<long double, kMaxColumns> refined{};
    size_t firstTerm = 0; // where the terms' coefficients start in `refined`

    if (termCount > 0) {
        // Stage two on the residuals: d (t - B) corrects A, a constant k moves
        // B to B - k / A, each used power p gets its coefficient.
        const bool keepB = powers[0] == 0;
        const bool keepA =
            std::find(powers.begin(), powers.begin() + static_cast<ptrdiff_t>(termCount), 1) !=
            powers.begin() + static_cast<ptrdiff_t>(termCount);
        size_t columns = 0;
        const auto nextColumn = [&] { return a + n * columns++; };
        if (!keepA) {
            long double* const c = nextColumn();
            for (size_t i = 0; i < n; ++i)
                c[i] = tUs[i] - bUs;
        }
        if (!keepB)
            std::fill_n(nextColumn(), n, 1.0L);
        for (size_t k = 0; k < termCount; ++k) {
            long double* const c = nextColumn();
            for (size_t i = 0; i < n; ++i)
                c[i] = powerOf(tUs[i], powers[k]);
        }
        for (size_t i = 0; i < n; ++i)
            y[i] = root[i] - aUs * (tUs[i] - bUs);
        if (!solveWeightedLeastSquares(a, columns, y, n, w2, uniform2, refined.data())) {
            result.status = kMassTimeErrorSingular;
            return result;
        }
        size_t next = 0;
        if (!keepA)
            aUs += refined[next++];
        if (!(aUs > 0.0L)) {
            result.status = kMassTimeErrorNonPositiveA;
            return result;
        }
        if (!keepB)
            bUs -= refined[next++] / aUs;
        firstTerm = next;
    }

    // Back to the nanosecond time base: A per ns, B in ns, c_p / 1000^p.
    result.coefficients[0] = static_cast<double>(aUs / kNsPerUs);
    result.coefficients[1] = static_cast<double>(bUs * kNsPerUs);
    for (size_t k = 0; k < termCount; ++k)
        result.coefficients[2 + k] =
            static_cast<double>(refined[firstTerm + k] / powerOf(kNsPerUs, powers[k]));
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
