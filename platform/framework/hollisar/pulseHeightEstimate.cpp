// The pulse-height estimator (see pulseHeightEstimate.h).
#include "pulseHeightEstimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr double kLeastSpreadInStandardErrors = 20.0;
}

PulseHeightWindow pulseHeightWindow(double flightTimeNs, uint64_t firstSample, double spacingNs) {
    PulseHeightWindow w;
    w.firstSample = firstSample;
    w.spacingNs = spacingNs > 0.0 ? spacingNs : 1.0;
    w.centreNs = flightTimeNs;
    w.halfWidthNs = std::max(10.0, std::fabs(flightTimeNs) / 1000.0);
    return w;
}

namespace {

// A sample's mean and variance across the containers.
struct SampleMoments {
    double mean;
    double variance;
};

// The least-squares line var = a + G mean through the samples, each with
// the weight `weight` gives it; nullopt when the means do not spread.
struct VarianceLine {
    double intercept;
    double slope;
};
template <typename Weight>
std::optional<VarianceLine> fitLine(const std::vector<SampleMoments>& samples, Weight weight) {
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const SampleMoments& m : samples) {
        const double w = weight(m);
        sw += w;
        sx += w * m.mean;
        sy += w * m.variance;
        sxx += w * m.mean * m.mean;
        sxy += w * m.mean * m.variance;
    }
    const double denominator = sw * sxx - sx * sx;
    if (!(denominator > 0.0))
        return std::nullopt;
    const double slope = (sw * sxy - sx * sy) / denominator;
    return VarianceLine{(sy - slope * sx) / sw, slope};
}

} // namespace

std::optional<double> estimatePulseHeight(const std::vector<std::vector<uint32_t>>& containers,
                                          const PulseHeightWindow& window, double clipLevel) {
    if (containers.size() < 2)
        return std::nullopt;
    const size_t length = containers.front().size();
    for (const auto& c : containers)
        if (c.size() != length)
            return std::nullopt;
    const double n = static_cast<double>(containers.size());
    std::vector<SampleMoments> samples;
    double lowest = INFINITY, highest = -INFINITY;
    double quietest = INFINITY; // the smallest variance of a sample
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(window.firstSample + i) * window.spacingNs;
        if (std::fabs(t - window.centreNs) > window.halfWidthNs)
            continue;
        double sum = 0.0;
        bool clipped = false;
        for (const auto& c : containers) {
            const double p = c[i];
            clipped = clipped || p >= clipLevel;
            sum += p;
        }
        if (clipped)
            continue;
        const double mean = sum / n;
        double squares = 0.0;
        for (const auto& c : containers) {
            const double d = c[i] - mean;
            squares += d * d;
        }
        const double variance = squares / (n - 1.0);
        samples.push_back({mean, variance});
        quietest = std::min(quietest, variance);
        lowest = std::min(lowest, mean);
        highest = std::max(highest, mean);
    }
    if (samples.size() < 3 || !(highest > lowest))
        return std::nullopt;
    // The means must spread well beyond their own noise: a window of
    // baseline alone gives a slope of noise.
    if (highest - lowest < kLeastSpreadInStandardErrors * std::sqrt(quietest / n))
        return std::nullopt;
    const std::optional<VarianceLine> plain =
        fitLine(samples, [](const SampleMoments&) { return 1.0; });
    if (!plain || !std::isfinite(plain->slope) || plain->slope <= 0.0)
        return std::nullopt;
    // A sample variance scatters in proportion to the variance itself, so
    // the peak's top, with the largest variances, sets the plain line's
    // noise. Each sample weighted by the inverse of its variance on that line
    // (never below the quietest sample's, where the line crosses the
    // baseline's) scatters about a quarter less and stays unbiased; the
    // inverse square, the weight of least variance, would hand the slope to
    // the baseline samples, whose means' own noise then pulls it low.
    const double floor = std::max(quietest, 1.0); // a digitizer count squared at least
    const std::optional<VarianceLine> weighted = fitLine(samples, [&](const SampleMoments& m) {
        return 1.0 / std::max(plain->intercept + plain->slope * m.mean, floor);
    });
    if (!weighted || !std::isfinite(weighted->slope) || weighted->slope <= 0.0)
        return std::nullopt;
    return weighted->slope;
}
