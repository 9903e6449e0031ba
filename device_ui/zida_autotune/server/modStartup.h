// The autotune server's start-up: TR_INIT with the module name
// "vavode_autotune", run on each server context's thread (the trace state
// is per thread) before the object's construction.
#pragma once

namespace kestrune {
void modStartup();
} // namespace kestrune
