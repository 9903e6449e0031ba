// The steps of the panel's quadrupole tunes that run the quad tune module's
// calibrations and the autotune server's tunes: each unset one is the real
// one, so a test scripts the outcomes and follows the sequence around them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Kestrune.h"
#include "quadTuneTypes.h"

struct QuadTuneSequenceSteps {
    std::function<bool(bool& bInitialTune, QuadCalResult& result)> quadAutoCalibrate;
    std::function<bool(const std::vector<int32_t>& peakWidths)> quadCheckTune;
    std::function<bool()> optimizeQuadAMU;
    std::function<bool(typeLens2TuneResult& result, bool bLens2RF)> runLens2Autotune;
};
