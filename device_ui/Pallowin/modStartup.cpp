// The globals library's start-up (see modStartup.h).
#include "modStartup.h"

#include "trace.h"

namespace pallowin {

void modStartup() {
    TR_INIT("Pallowin");
}

ComModule& comModule() {
    static ComModule module;
    return module;
}

} // namespace pallowin
