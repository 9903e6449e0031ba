// What the fuzz targets of the firmware's handlers share: the firmware set
// up once per process, with System V keys of the process's own (removed at
// its exit), the shipped parameter table, zeroed current setpoint and
// readback atoms, an empty run table and a DSP queue whose pushes the target
// takes back.
#pragma once

#include <cstddef>
#include <cstdint>

struct atomQStruct;

// The DSP queue; the first call sets everything up under the process's own keys.
atomQStruct* fuzzFirmwareOnce();
