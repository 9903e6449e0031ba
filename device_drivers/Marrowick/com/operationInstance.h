// The process's real data instance behind a driver object, for the
// instrument operations and IMSControl, which use more of it than the
// driver class's IDriverDataInstance offers: null while the driver object
// is not registered or a test's recording double stands in its place (the
// members then answer E_UNEXPECTED).
#pragma once

#include "instance/CDataInstance.h"

inline CDataInstance* operationInstance(IDriverDataInstance* instance) {
    return dynamic_cast<CDataInstance*>(instance);
}
