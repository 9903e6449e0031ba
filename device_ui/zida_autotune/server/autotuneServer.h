// The autotune server Kestrune (libKestrune.so): the class IAutotune, one
// server context (autotuneContext.h) per object. Loading the library
// registers the class; a host with a status window (view/autotuneView.h),
// and tests, set the factories before the first object (each object takes
// them when it is created).
#pragma once

#include "Kestrune.h"
#include "classRegistry.h"
#include "server/autotuneServerState.h"

namespace AutotuneServer {
void setTuningAlgorithmsFactory(TuningAlgorithmsFactory factory);
void setWindowFactory(AutotuneWindowFactory factory);
void setDilutionDialogFactory(DilutionDialogFactory factory);
// Contexts whose thread still runs, and a wait for none.
int running();
bool waitUntilAllEnded(unsigned timeoutMs);
// Whether a tune of the type (AUTOTUNE_TYPES) changes the tune setpoints:
// the full, standard, quick, detector gain, Lens 2, quadrupole AMU,
// polarity-switching, maximum-resolution and small-molecule tunes; not the
// test, nor the types that run nothing.
bool changesSetpoints(int32_t type);
} // namespace AutotuneServer

const ClassInfo& autotuneClassInfo();
