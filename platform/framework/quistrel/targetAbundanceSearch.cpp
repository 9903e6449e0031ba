// The bisection of BinarySearchForTargetAb (see targetAbundanceSearch.h).
#include "targetAbundanceSearch.h"

#include <cmath>
#include <limits>

float bisectForTargetAbundance(const std::function<std::optional<double>(float)>& measure,
                               float minAb, float maxAb, float resolution, float low, float high,
                               bool lowerToReduce) {
    float best = std::numeric_limits<float>::quiet_NaN();
    double bestAb = -std::numeric_limits<double>::infinity();
    if (!(resolution > 0.0f) || !std::isfinite(low) || !std::isfinite(high))
        return best;
    float lo = std::fmin(low, high);
    float hi = std::fmax(low, high);
    while (hi - lo > resolution) {
        const float mid = lo + (hi - lo) / 2.0f;
        const std::optional<double> ab = measure(mid);
        if (!ab)
            break;
        if (*ab <= maxAb && *ab > bestAb) {
            best = mid;
            bestAb = *ab;
        }
        const bool tooHigh = *ab > maxAb;
        const bool tooLow = *ab < minAb;
        if (!tooHigh && !tooLow)
            break;
        // Less abundance lies below mid when lowering reduces it.
        if (tooHigh == lowerToReduce)
            hi = mid;
        else
            lo = mid;
    }
    return best;
}
