// The reference-mass corrector (see ReferenceMassCorrector.h).
#include "ReferenceMassCorrector.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "taskMemory.h"

namespace {

// A centroid spans the samples around the apex down to this fraction of
// its height above the baseline.
constexpr double kCentroidFloor = 0.01;
// Samples of each baseline flank at the least; the centroid's span is held
// to the same or the window's width.
constexpr int32_t kMinFlankSamples = 16;

double median(std::vector<int32_t> values) {
    if (values.empty())
        return 0.0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

} // namespace

HRESULT CReferenceMassCorrector::Initialize(IQvlTskMTCalc* positive, IQvlTskMTCalc* negative,
                                            int32_t positiveCount, int32_t negativeCount,
                                            const double* positiveMasses,
                                            const double* negativeMasses, int32_t windowPpm,
                                            int32_t threshold, int32_t cyclesToAverage,
                                            int32_t /*reserved*/, double holdOffDelayNs) {
    if (!positive || !negative)
        return E_POINTER;
    if (positiveCount < 0 || negativeCount < 0 || (positiveCount > 0 && !positiveMasses) ||
        (negativeCount > 0 && !negativeMasses))
        return E_INVALIDARG;
    if (cyclesToAverage < 1 || cyclesToAverage % 2 == 0 || windowPpm <= 0 ||
        !std::isfinite(holdOffDelayNs))
        return E_INVALIDARG;
    IQvlTskMTCalc* calculators[2] = {positive, negative};
    const double* masses[2] = {positiveMasses, negativeMasses};
    const int32_t counts[2] = {positiveCount, negativeCount};
    for (int p = 0; p < 2; ++p) {
        Polarity& pol = polarities_[p];
        HRESULT hr = calculators[p]->GetCoefficients(&pol.initial);
        if (SUCCEEDED(hr))
            hr = calculators[p]->GetCalibrationParameters(&pol.parameters);
        if (FAILED(hr))
            return hr;
        pol.current = pol.initial;
        pol.masses.clear();
        for (int32_t i = 0; i < counts[p]; ++i)
            if (std::isfinite(masses[p][i]) && masses[p][i] > 0.0)
                pol.masses.push_back(masses[p][i]);
    }
    binWidthNs_ = polarities_[0].parameters.BinWidth;
    if (!(binWidthNs_ > 0.0))
        return E_INVALIDARG;
    windowPpm_ = windowPpm;
    threshold_ = threshold;
    cyclesToAverage_ = static_cast<size_t>(cyclesToAverage);
    holdOffNs_ = holdOffDelayNs;
    initialized_ = true;
    return BeginPeriod(1, nullptr);
}

HRESULT CReferenceMassCorrector::BeginPeriod(int32_t experiments, const int32_t* polarities) {
    if (experiments < 1 || experiments > kMaxPeriodExperiments)
        return E_INVALIDARG;
    periodPolarities_.assign(static_cast<size_t>(experiments), 0);
    if (polarities)
        for (int32_t i = 0; i < experiments; ++i)
            periodPolarities_[static_cast<size_t>(i)] = polarities[i] != 0 ? 1 : 0;
    history_.clear();
    cycleOpen_ = false;
    experiment_ = 0;
    return S_OK;
}

HRESULT CReferenceMassCorrector::BeginCycle() {
    if (!initialized_)
        return E_UNEXPECTED;
    CloseCycle();
    for (int p = 0; p < 2; ++p) {
        open_.sum[p].assign(polarities_[p].masses.size(), 0.0);
        open_.found[p].assign(polarities_[p].masses.size(), 0);
    }
    cycleOpen_ = true;
    experiment_ = 0;
    return S_OK;
}

void CReferenceMassCorrector::CloseCycle() {
    if (!cycleOpen_)
        return;
    history_.push_back(open_);
    while (history_.size() > cyclesToAverage_)
        history_.pop_front();
    cycleOpen_ = false;
}

std::optional<double> CReferenceMassCorrector::Centroid(const int32_t* samples, int32_t count,
                                                        int32_t firstBin, double lowNs,
                                                        double highNs) const {
    // Sample index of a flight time in this profile.
    const auto index = [&](double ns) { return (ns - holdOffNs_) / binWidthNs_ - firstBin; };
    const double lo = std::ceil(index(lowNs));
    const double hi = std::floor(index(highNs));
    if (!(hi >= 0.0) || !(lo < count) || hi < lo)
        return std::nullopt;
    const int32_t first = static_cast<int32_t>(std::max(lo, 0.0));
    const int32_t last = static_cast<int32_t>(std::min(hi, static_cast<double>(count - 1)));
    // The local baseline: the median of two flanks beside the window, wide
    // enough that the peak's own tails are a small part of them.
    const int32_t span = last - first + 1;
    const int32_t flank = std::max(kMinFlankSamples, span);
    std::vector<int32_t> flanks;
    for (int32_t i = std::max(0, first - flank); i < first; ++i)
        flanks.push_back(samples[i]);
    for (int32_t i = last + 1; i <= std::min(count - 1, last + flank); ++i)
        flanks.push_back(samples[i]);
    if (flanks.empty())
        return std::nullopt;
    const double baseline = median(std::move(flanks));
    int32_t apex = first;
    for (int32_t i = first; i <= last; ++i)
        if (samples[i] > samples[apex])
            apex = i;
    const double height = samples[apex] - baseline;
    if (height < threshold_ || height <= 0.0)
        return std::nullopt;
    // The span reaches as far as the peak stays above the floor on its
    // longer side, taken on both sides of the apex alike so that cutting the
    // tails does not pull the centroid.
    const double floor = kCentroidFloor * height;
    int32_t left = 0;
    while (apex - left > 0 && samples[apex - left - 1] - baseline > floor)
        ++left;
    int32_t right = 0;
    while (apex + right < count - 1 && samples[apex + right + 1] - baseline > floor)
        ++right;
    const int32_t reach = std::min(std::max(left, right) + 1, std::max(kMinFlankSamples, span));
    double weight = 0.0;
    double moment = 0.0;
    for (int32_t i = std::max(0, apex - reach); i <= std::min(count - 1, apex + reach); ++i) {
        const double w = samples[i] - baseline;
        weight += w;
        moment += w * i;
    }
    if (!(weight > 0.0))
        return std::nullopt;
    return ((firstBin + moment / weight) * binWidthNs_) + holdOffNs_;
}

HRESULT CReferenceMassCorrector::AppendSpectrum(const int32_t* samples, int32_t count,
                                                int32_t firstBin) {
    if (!initialized_)
        return E_UNEXPECTED;
    if (!cycleOpen_)
        BeginCycle();
    const int32_t experiment = experiment_++;
    if (!samples || count <= 0 || experiment >= static_cast<int32_t>(periodPolarities_.size()))
        return S_OK; // a missed scan, or one more than the period holds: nothing to find
    const int p = periodPolarities_[static_cast<size_t>(experiment)];
    const Polarity& pol = polarities_[p];
    const MassTimeLaw law(pol.current.values, pol.parameters.PolyTermPowerUseFlag);
    for (size_t i = 0; i < pol.masses.size(); ++i) {
        const double mz = pol.masses[i];
        const auto low = law.timeOfMass(mz * (1.0 - windowPpm_ * 1e-6));
        const auto high = law.timeOfMass(mz * (1.0 + windowPpm_ * 1e-6));
        if (!low || !high)
            continue;
        if (const auto t = Centroid(samples, count, firstBin, *low, *high)) {
            open_.sum[p][i] += *t;
            ++open_.found[p][i];
        }
    }
    return S_OK;
}

// Refits A and B of one polarity from the averaged centroid times; answers
// the result code (0 leaves fitted untouched).
int32_t CReferenceMassCorrector::Fit(int p, MassTimeCoefficients* fitted) const {
    const Polarity& pol = polarities_[p];
    const size_t ions = pol.masses.size();
    std::vector<double> times;
    std::vector<double> masses;
    for (size_t i = 0; i < ions; ++i) {
        double sum = 0.0;
        int32_t n = 0;
        for (const CycleSums& cycle : history_) {
            if (i < cycle.sum[p].size()) {
                sum += cycle.sum[p][i];
                n += cycle.found[p][i];
            }
        }
        if (n > 0) {
            times.push_back(sum / n);
            masses.push_back(pol.masses[i]);
        }
    }
    if (times.empty())
        return kReferenceMassesNone;

    // sqrt(m/z) = A (t - B) + terms(t): the terms stay, A and B are refit.
    const MassTimeLaw held(pol.initial.values, pol.parameters.PolyTermPowerUseFlag);
    const double a0 = pol.initial.values[0];
    const double b0 = pol.initial.values[1];
    const auto y = [&](size_t i) {
        const double terms = held.rootOfTime(times[i]) - a0 * (times[i] - b0);
        return std::sqrt(masses[i]) - terms;
    };
    double a = 0.0;
    double b = 0.0;
    if (times.size() == 1) {
        b = b0;
        a = y(0) / (times[0] - b0);
    } else {
        const double n = static_cast<double>(times.size());
        double st = 0.0, sy = 0.0;
        for (size_t i = 0; i < times.size(); ++i) {
            st += times[i];
            sy += y(i);
        }
        const double mt = st / n, my = sy / n;
        double stt = 0.0, sty = 0.0;
        for (size_t i = 0; i < times.size(); ++i) {
            stt += (times[i] - mt) * (times[i] - mt);
            sty += (times[i] - mt) * (y(i) - my);
        }
        a = sty / stt;
        b = mt - my / a; // y = A t - A B
    }
    if (!std::isfinite(a) || !std::isfinite(b) || !(a > 0.0))
        return kReferenceMassesNone;
    MassTimeCoefficients candidate = pol.initial;
    candidate.values[0] = a;
    candidate.values[1] = b;
    // A fit that moves any reference mass by more than the window is refused.
    const MassTimeLaw law(candidate.values, pol.parameters.PolyTermPowerUseFlag);
    for (const double mz : pol.masses) {
        const auto t = held.timeOfMass(mz);
        if (!t)
            return kReferenceMassesNone;
        const double moved = law.massOfTime(*t);
        if (!std::isfinite(moved) || std::fabs(moved - mz) / mz * 1e6 > windowPpm_)
            return kReferenceMassesNone;
    }
    *fitted = candidate;
    return times.size() == ions ? kReferenceMassesAll : kReferenceMassesSome;
}

HRESULT CReferenceMassCorrector::EndCycle2(int32_t* count, IUnknown*** calculators,
                                           int32_t** results) {
    if (!count || !calculators || !results)
        return E_POINTER;
    *count = 0;
    *calculators = nullptr;
    *results = nullptr;
    if (!initialized_)
        return E_UNEXPECTED;
    CloseCycle();

    std::vector<int> present;
    for (int p = 0; p < 2; ++p)
        if (std::find(periodPolarities_.begin(), periodPolarities_.end(), p) !=
            periodPolarities_.end())
            present.push_back(p);
    const size_t n = present.size();
    auto* outCalcs = static_cast<IUnknown**>(CoTaskMemAlloc(n * sizeof(IUnknown*)));
    auto* outResults = static_cast<int32_t*>(CoTaskMemAlloc(n * sizeof(int32_t)));
    if (!outCalcs || !outResults) {
        CoTaskMemFree(outCalcs);
        CoTaskMemFree(outResults);
        return E_OUTOFMEMORY;
    }
    for (size_t k = 0; k < n; ++k) {
        const int p = present[k];
        outCalcs[k] = nullptr;
        MassTimeCoefficients fitted;
        outResults[k] = Fit(p, &fitted);
        if (outResults[k] == kReferenceMassesNone)
            continue;
        polarities_[p].current = fitted;
        ComPtr<CQvlTskMTCalc> calc = makeComObject<CQvlTskMTCalc>();
        MassTimeParameters parameters = polarities_[p].parameters;
        parameters.Polarity = p;
        if (FAILED(calc->PutCalibrationParameters(parameters)) ||
            FAILED(calc->PutCoefficients(fitted))) {
            outResults[k] = kReferenceMassesNone;
            continue;
        }
        calc->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&outCalcs[k]));
    }
    *count = static_cast<int32_t>(n);
    *calculators = outCalcs;
    *results = outResults;
    return S_OK;
}
