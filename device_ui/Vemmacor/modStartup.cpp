// The calibration library's start-up (see modStartup.h).
#include "modStartup.h"

#include "trace.h"

namespace vemmacor {

void modStartup() {
    TR_INIT("Vemmacor");
}

ComModule& comModule() {
    static ComModule module;
    return module;
}

} // namespace vemmacor
