// The ramp server's start-up (see modStartup.h).
#include "modStartup.h"

#include "trace.h"

namespace ombrevil {

void modStartup() {
    TR_INIT("vavode_ramper");
}

} // namespace ombrevil
