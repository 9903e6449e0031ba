// A headless client of the autotune server, as the tune panel drives it: a
// new IAutotune object for the tune, its newAutotuneStatus sink advised on
// the calling thread (whose queue the client pumps like a message loop),
// StartAutotune, then every status until the final one (0, 1 or negative),
// and the object released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vbcompat.h"

struct AutotuneStatus {
    int32_t code;
    std::string message;
};

struct AutotuneClientRun {
    bool started = false;  // StartAutotune answered S_OK
    VbError startError;    // its error otherwise
    bool finished = false; // a final status came within the time
    std::vector<AutotuneStatus> statuses;
    const AutotuneStatus* final() const;
};

AutotuneClientRun runAutotuneClient(int32_t type, double seconds);
