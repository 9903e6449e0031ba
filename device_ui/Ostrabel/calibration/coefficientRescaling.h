// The rescaling of a mass-time coefficient record between a microsecond and
// a nanosecond time base. The law is sqrt(m/z) = A (t - B) + sum of c_p t^p,
// so to nanoseconds A is divided by 1000, B multiplied by it and the
// coefficient of each used term t^p divided by 1000^p (back: the inverse).
// The used terms' coefficients sit in C to H in ascending order of power; a
// seventh or later used term has no place. Values in, values out.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "QvlTskMTCalc.h"

// flags: the term-use flags by power from `lowerPower` on (1 marks a used
// term, any other value none); `trace` receives the "Term p used" and
// "writing X coeff" lines.
MassTimeCoefficients
rescaleMassTimeCoefficients(const MassTimeCoefficients& calcoef, std::span<const double> flags,
                            int32_t lowerPower, bool toNanoseconds,
                            const std::function<void(const std::string&)>& trace);
