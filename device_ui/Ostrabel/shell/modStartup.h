// The tune library's start-up: TR_INIT with the module name "Ostrabel", run
// when the first object of the library is created in a thread. The library's
// objects count in its module (can-unload).
#pragma once

#include "comObject.h"

// In a namespace of its own: every deliverable has a start-up module, and
// the same name in two loaded libraries would bind to one of them.
namespace ostrabel {
void modStartup();
ComModule& comModule();
} // namespace ostrabel
