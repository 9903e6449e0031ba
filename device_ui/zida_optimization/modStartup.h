// The ramp server's start-up: TR_INIT with the module name "vavode_ramper",
// run when the ramp module is created in a thread.
#pragma once

namespace ombrevil {
void modStartup();
} // namespace ombrevil
