// The instrument of a ramp over the tuning side's own classes: a globals
// object (clsTOFGlobals, Init right after creation) for the driver's
// interfaces, fault and bin-width answers, and a tune globals object for the
// time and scan segment of every setpoint access. The factory is what the
// ramp server hands to tof_optimize, so every Initialize binds the driver
// anew. Used on the server's thread.
#pragma once

#include <memory>

#include "rampServices.h"

std::shared_ptr<RampInstrument> newGlobalsRampInstrument();
