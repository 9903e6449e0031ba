// What the collision-energy routines of both MS/MS pages share: each page's
// grids, mode options and parameters, the data-dependent put of the current
// time segment, and the row limits of the two grids' checks. Runs on the
// editor's user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "autoMsms/autoMsmsPage.h"
#include "collisionEnergy/ceCharts.h"
#include "comVariant.h"
#include "form.h"
#include "shell/EditorThreadState.h"

struct CEPageParameters {
    const char* fixedGrid;
    const char* formulaGrid;
    const char* tableGrid;
    const char* options;
    const char* fixedEnergies; // array of reals
    const char* singleEnergy;  // used while the fixed array holds no value
    const char* charges;       // formula arrays, parallel
    const char* slopes;
    const char* offsets;
    const char* singleSlope; // used while the slope array holds no value
    const char* singleOffset;
    const char* tableEnergy; // the limits of the CE table's energies
    // The fitted lines of the CE table: slope and offset of Z=1, Z=2, Z=3, Z>3.
    const char* fitted[kFittedValues];
};

// The auto MS/MS page's (autoPage) or the targeted page's.
const CEPageParameters& ceParameters(bool autoPage);

// Puts the value for the current time segment; a refused put raises.
void putDDE(EditorThreadState& state, const char* name, const Variant& value);
// A trace line of an error: the prefix, the description, a TAB and the number.
std::string describedError(const std::string& prefix, const VbError& error);
// The page's mode option is selected.
bool ceModeSelected(Form& form, bool autoPage, CEMode mode);

inline constexpr int kMaxSlopeOffsetRows = 30;
inline constexpr int kMaxFixedCERows = 10;
