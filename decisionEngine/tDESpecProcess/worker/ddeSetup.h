// The data-dependent setup (108) and control (109) atoms as the engine
// applies them, the firmware's two answers to each decision cycle (112), and
// the framing of the cycle the selection built. Worker thread only.
#pragma once

#include <cstdint>

#include "worker/deLink.h"

// Applies a setup atom of atom[0] words. A wrong guard word, counts below
// their limits or an atom shorter than its counts announce is refused as a
// whole (traced; the setup in force stays). Counts above the table sizes keep
// the first entries (traced). Returns 1 when the setup (or calibration
// update) was applied, 0 when it was refused.
int SetupDDE(const uint32_t* atom);

// Takes payload word 0 of a control atom as the new control state; an atom
// too short to carry it is traced and ignored.
void CtrlDDE(const uint32_t* atom);

// A 112 from the firmware: the first answer to the cycle at the firmware is
// the acknowledgment, the second its completion; any other is unnecessary.
void DDECycleAnswer();

// The cycle of pg_DDECycle as an atom, or nothing (traced) when its point
// count is not 1 to kMaxCyclePoints.
AtomPtr makeDDECycleAtom();

// Frames the waiting cycle, sends it on `socket` and marks it at the firmware.
void submitDDECycle(int socket);
