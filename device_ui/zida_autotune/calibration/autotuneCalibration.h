// The mass-axis calibrations of the tunes, on the calibration library's
// calibrator: over the calibrants of the list that lie inside the tune's
// present mass range (a calibrant outside it shows in no spectrum, and one
// missing calibrant fails the whole calibration), with the calibrator's
// status event sunk for the call. The calibrator reports a failure only
// through that event and an empty result; such a failure is raised here as
// the error it reported, so that no tune ends as done on a calibration that
// did not take place. A calibration skipped by the preference
// "SkipTOFCalibrationDuringAutotunes" reports nothing and is no failure.
#pragma once

#include <cstdint>
#include <vector>

#include "TOFTuneLib.h"
#include "Vemmacor.h"
#include "comPtr.h"
#include "comVariant.h"

namespace kestrune {

// The calibrants of `masses` inside the present mass range, in their order.
std::vector<double> calibrantsInTuneRange(const ComPtr<_TuneGlobals>& tune, const Variant& masses);

// One calibration of the tune polarity on `calibrator` (made when empty; the
// caller releases it): not OK to fail, not manual, the given traditional
// weighting (-1: the library's choice) and the library's peak-find window.
void calibrateOverTuneRange(ComPtr<_TofCalibrator>& calibrator, const ComPtr<_TuneGlobals>& tune,
                            int16_t nAvgSpectra, const Variant& masses, bool suppressAbImmuneCalib,
                            double tradWeighting = -1.0);

} // namespace kestrune
