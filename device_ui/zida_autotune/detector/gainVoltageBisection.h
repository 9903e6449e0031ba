// The amplifier-voltage bisection of the direct pulse-height search, apart
// from the instrument: between 700 and 1000 V until the next trial lies
// closer than 3 x the resolution to the last (or on a setpoint limit);
// `apply` sets a voltage, `measure` answers the pulse height there (after
// its pause). A pulse height above the target lowers the upper bound. The
// answer is the last voltage measured (700 when none was), applied last.
#pragma once

#include <functional>

namespace kestrune {

double bisectGainVoltage(double resolution, double setpointMin, double setpointMax, double target,
                         const std::function<void(double)>& apply,
                         const std::function<double(double)>& measure);

} // namespace kestrune
