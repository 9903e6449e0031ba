// Calibrant responses to the setpoint that the abundance-immune calibration
// moves, for the simulated instrument's per-peak abundance hook: each ion
// answers the octopole RF voltage with a Gaussian about an optimum that grows
// with its m/z, and the quadrupole AMU setting with a rise that is monotone
// (a lower setting passes fewer ions, the heavier ones first).
//
//   driver.instrument().setPeakAbundance(rfResponse(kRfIndex, {}));
#pragma once

#include <cstdint>
#include <functional>

#include "simulatedInstrument.h"

struct RfResponse {
    double optimumAtZero = 150.0; // V: the optimum RF of an ion of m/z 0
    double optimumPerMz = 0.1;    // V per m/z
    double widthV = 60.0;         // the Gaussian's sigma
    double peakGain = 1.0;        // the scale at the optimum
};

struct QuadAmuResponse {
    double halfAtZero = 40.0; // the setting that passes half of the ions of m/z 0
    double halfPerMz = 0.02;  // its rise per m/z
    double edge = 8.0;        // the logistic's width, in setting units
    double peakGain = 1.0;    // the scale far above the half setting
};

// The scale of an ion of m/z `mz` at setting `value`.
double rfScale(const RfResponse& r, double value, double mz);
double quadAmuScale(const QuadAmuResponse& r, double value, double mz);

// The hooks for SimulatedInstrument::setPeakAbundance, reading the setpoint
// `index` from each spectrum's acquisition settings.
std::function<double(const AcquisitionSettings&, double)> rfResponse(int32_t index,
                                                                     RfResponse response);
std::function<double(const AcquisitionSettings&, double)> quadAmuResponse(int32_t index,
                                                                          QuadAmuResponse response);
