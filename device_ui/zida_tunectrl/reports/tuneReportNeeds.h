// What the tune report sequence takes from the panel's quadrupole page: the
// quadrupole calibration results. Until that page sets it, the results are
// those the panel's quadrupole tune module keeps, one record per peak width.
#pragma once

#include <functional>
#include <vector>

#include "quadTuneTypes.h"

struct TuneReportNeeds {
    std::function<std::vector<QuadCalResult>()> getQuadCalResults;
};
