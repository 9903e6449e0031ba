// What the tune report sequence takes from the panel's autotune launch and
// its calibration and quadrupole pages: the calibration progress bar, the
// rows of the calibration mass list and the quadrupole calibration results.
// Each member has the least behaviour until its page sets it: the bar does
// nothing, the rows are the tune source's default calibrant list and the
// quadrupole results are those the panel's quadrupole tune module keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "quadTuneTypes.h"

struct TuneReportNeeds {
    std::function<void(int32_t minutes)> startCalibrationProgressBar;
    std::function<void()> stopCalibrationProgressBar;
    // The masses of the calibration mass list's rows, first row first.
    std::function<std::vector<double>()> calibrationMassRows;
    std::function<std::vector<QuadCalResult>()> getQuadCalResults;
};

// The masses the report's graphics are centred on, from the mass list's
// rows: the first row, the sixth (or the last when there are fewer) and the
// last; 922 when there is no row.
double lowestMassOfRows(const std::vector<double>& rows);
double midMassOfRows(const std::vector<double>& rows);
double highMassOfRows(const std::vector<double>& rows);
