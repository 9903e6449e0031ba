// The data writer and its eleven components in the class registry,
// registered while this library is loaded.
#pragma once

#include "classRegistry.h"

#include <vector>

// The twelve class ids with their descriptions, data writer first.
const std::vector<ClassInfo>& dataWriterClassInfos();
