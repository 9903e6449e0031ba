// The autotune server's start-up (see modStartup.h).
#include "server/modStartup.h"

#include "trace.h"

namespace kestrune {

void modStartup() {
    TR_INIT("vavode_autotune");
}

} // namespace kestrune
