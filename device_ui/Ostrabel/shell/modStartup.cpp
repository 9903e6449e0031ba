// The tune library's start-up (see modStartup.h).
#include "shell/modStartup.h"

#include "trace.h"

namespace ostrabel {

void modStartup() {
    TR_INIT("Ostrabel");
}

ComModule& comModule() {
    static ComModule module;
    return module;
}

} // namespace ostrabel
