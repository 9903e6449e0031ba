// The bisection behind libQuistrel's BinarySearchForTargetAb: one setting
// between `low` and `high` at which a measured abundance lies in [minAb,
// maxAb], down to `resolution`. `measure` sets the setting, waits for a
// spectrum taken with it and answers the abundance (nullopt when none came).
// Lower-to-reduce: a lower setting gives less abundance. The result is the
// best setting measured at or below maxAb (the highest abundance, the first
// such on ties), NaN when none was or a measurement failed first. Stateless.
#pragma once

#include <functional>
#include <optional>

float bisectForTargetAbundance(const std::function<std::optional<double>(float)>& measure,
                               float minAb, float maxAb, float resolution, float low, float high,
                               bool lowerToReduce);
