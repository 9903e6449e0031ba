// The calibrant list the tunes work on: the default calibration mass list of
// the present ion source and tune polarity, as the tune library cuts it at
// the top of the mass range, without the masses whose Used flag is off
// ("0" or "false", as the tune panel's list writes it). A tune ramps on the
// list's first and largest masses and measures them in its spectra, so a
// used mass at or below the bottom of the tune mass range (MinRangeTuneEx
// of the transient length in force), which no spectrum shows, is refused
// before the tune starts, naming the mass and the range, instead of failing
// a ramp minutes later.
#pragma once

#include <vector>

#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"

namespace kestrune {

std::vector<double> tuneCalibrantList(const ComPtr<_clsTOFGlobals>& globals,
                                      const ComPtr<IQvlMSSetpoints>& setpoints,
                                      const ComPtr<_TuneGlobals>& tune);

// Raises ERROR_MassRangeDoesNotIncludeAllCalibrantMasses (-811) for the
// first mass of the list at or below the bottom of the tune mass range.
void refuseCalibrantsBelowTuneRange(const ComPtr<IQvlMSSetpoints>& setpoints,
                                    const ComPtr<_TuneGlobals>& tune,
                                    const std::vector<double>& masses);

} // namespace kestrune
