// The estimator behind libHollisar's MeasureTOFDetectorGain (see Hollisar.h):
// the slope of the per-sample variance against the per-sample mean across
// containers of equal shape, refitted with inverse-variance weights. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct PulseHeightWindow {
    uint64_t firstSample = 0; // absolute sample number of points[0]
    double spacingNs = 1.0;
    double centreNs = 0.0;
    double halfWidthNs = 10.0;
};

// The window around a flight time: +-max(10 ns, t / 1000).
PulseHeightWindow pulseHeightWindow(double flightTimeNs, uint64_t firstSample, double spacingNs);

// `containers` are the points of each container (same length, same first
// sample); `clipLevel` the value a clipped point reaches (transients x full
// scale). nullopt with fewer than two containers, containers of unequal
// length, fewer than three usable samples, means that spread less than 20
// standard errors of the quietest sample (baseline only), or a slope that is
// not positive.
std::optional<double> estimatePulseHeight(const std::vector<std::vector<uint32_t>>& containers,
                                          const PulseHeightWindow& window, double clipLevel);
