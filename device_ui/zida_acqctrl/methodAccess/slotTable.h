// Module defs: the editor's parameter slot tables. Every page addresses a
// parameter by a slot number of its own; the binding fills the two tables of
// EditorThreadState (setpoint slots 0 to 316, actual slots 0 to 40) with the
// driver's index of each slot's name, asking the driver once per name. A
// slot a setpoint name is looked up on IQvlMSDataDependentExperiments holds
// an index of that interface, every other setpoint slot one of
// IQvlMSSetpoints; -1 marks a slot without an index.
#pragma once

#include <cstdint>

#include "shell/EditorThreadState.h"

// The slots the shell and the capability routines read.
enum SetpointSlot : int32_t {
    kSlot_numTrans = 9,
    kSlot_numPts = 10,
    kSlot_Polarity = 15,
    kSlot_SaveDelta = 18,
    kSlot_FastPolarityEnabled = 90,
    kSlot_numTransSurvey = 117,
    kSlot_numTransIon = 127,
    kSlot_SaveDeltaAgain = 139,
    kSlot_numTransTarget = 142,
    kSlot_numTransTargetIon = 146,
    kSlot_numTrans2GHz = 252,
    kSlot_numTransTarget2GHz = 253,
    kSlot_numTransTargetIon2GHz = 254,
    kSlot_numTransSurvey2GHz = 255,
    kSlot_numTransIon2GHz = 256,
    kSlot_numTrans4GHz = 257,
    kSlot_numTransTarget4GHz = 258,
    kSlot_numTransTargetIon4GHz = 259,
    kSlot_numTransSurvey4GHz = 260,
    kSlot_numTransIon4GHz = 261,
    kSlot_FastPolarityTuneEnabled = 268,
    kSlot_FastPolSwDel = 270,
    kSlot_AcqHoldOffDelayTime = 285,
};

struct SetpointSlotName {
    const char* name;   // null: unassigned
    bool dataDependent; // looked up on IQvlMSDataDependentExperiments
};

// The name of each setpoint and actual slot (null for an unassigned slot).
const SetpointSlotName& setpointSlotName(int32_t slot);
const char* actualSlotName(int32_t slot);

// Builds both tables of the state from its bound interfaces. A lookup the
// driver fails is traced, beeps and asks "WARNING! qvlmsconfiguration.xml is
// out of sync!": OK keeps -1 in the slot and goes on, Cancel stops the build
// and raises the lookup's error. Without one of the three interfaces the
// build only traces and leaves both tables as they were.
void InitParmAndActualIntNameArrays(EditorThreadState& state);
