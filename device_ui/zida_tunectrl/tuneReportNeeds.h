// What the tune report sequence takes from the panel's quadrupole page: the
// quadrupole calibration results. Until that page sets it, the results are
// three zero records, one per peak width.
#pragma once

#include <functional>
#include <vector>

#include "QuadCalResult.h"

struct TuneReportNeeds {
    std::function<std::vector<QuadCalResult>()> getQuadCalResults;
};
