// The pulse-height estimator (see pulseHeightEstimate.h).
#include "pulseHeightEstimate.h"

#include <algorithm>
#include <cmath>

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

std::optional<double> estimatePulseHeight(const std::vector<std::vector<uint32_t>>& containers,
                                          const PulseHeightWindow& window, double clipLevel) {
    if (containers.size() < 2)
        return std::nullopt;
    const size_t length = containers.front().size();
    for (const auto& c : containers)
        if (c.size() != length)
            return std::nullopt;
    const double n = static_cast<double>(containers.size());
    // Sums for the least-squares line var = a + G mean.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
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
        sx += mean;
        sy += variance;
        sxx += mean * mean;
        sxy += mean * variance;
        count += 1.0;
        quietest = std::min(quietest, variance);
        lowest = std::min(lowest, mean);
        highest = std::max(highest, mean);
    }
    const double denominator = count * sxx - sx * sx;
    if (count < 3.0 || !(highest > lowest) || !(denominator > 0.0))
        return std::nullopt;
    // The means must spread well beyond their own noise: a window of
    // baseline alone gives a slope of noise.
    if (highest - lowest < kLeastSpreadInStandardErrors * std::sqrt(quietest / n))
        return std::nullopt;
    const double slope = (count * sxy - sx * sy) / denominator;
    if (!std::isfinite(slope) || slope <= 0.0)
        return std::nullopt;
    return slope;
}
