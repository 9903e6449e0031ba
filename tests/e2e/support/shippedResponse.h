// The shipped tune response's lines as the tests of the tunes read them, and
// how far from a line's optimum a ramp over the emulated board may end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tuneResponse.h"

// The shipped line of a row and effect for one instrument model (a failure,
// and an empty line, when there is none).
inline TuneResponseLine shippedLine(const std::string& row, TuneEffect effect,
                                    const std::string& model) {
    std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt");
    std::vector<std::string> problems;
    for (const TuneResponseLine& l : linesForModel(parseTuneResponse(in, &problems), model))
        if (l.row == row && l.effect == effect)
            return l;
    ADD_FAILURE() << "the shipped response has no " << tuneEffectName(effect) << " line of " << row;
    return {};
}

// A bell's transmission, 1 - s + s exp(-(d / w)^2 / 2), at d from its optimum.
inline double bellTransmission(double d, double width, double strength) {
    const double x = d / width;
    return 1.0 - strength + strength * std::exp(-x * x / 2.0);
}

// A ramp keeps the step of the highest measured height, and the emulated
// board's heights carry about 3 % relative noise a step (their scatter about
// their neighbours in the quadrupole AMU ramp's log). On a flat top a step
// whose true height is up to four standard deviations of a difference of two
// heights below the best (4 x sqrt(2) x 3 %, about 17 %) wins in about one
// run in 10,000: the lowest transmission a ramp's result may have.
inline constexpr double kRampStepNoise = 0.03;
inline const double kLowestWinningTransmission = 1.0 - 4.0 * std::sqrt(2.0) * kRampStepNoise;
