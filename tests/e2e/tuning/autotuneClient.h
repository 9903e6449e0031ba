// A client of the autotune server, as the tune panel drives it: a new
// IAutotune object for the tune, its newAutotuneStatus sink advised on the
// calling thread (whose queue the client pumps like a message loop),
// StartAutotune, then every status until the final one (0, 1 or negative),
// and the object released. Headless by default; a caller with a user
// interface asks for it and runs its own loop's events between two turns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vbcompat.h"

struct _IAutotune;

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

struct AutotuneClientOptions {
    bool showUi = false;
    // Each status as it arrives, on the calling thread.
    std::function<void(const AutotuneStatus&)> onStatus;
    // Between two turns of the queue (a GUI loop's events).
    std::function<void()> idle;
    // Once the final status came, with the tune's object before it is released.
    std::function<void(_IAutotune&)> ended;
};

AutotuneClientRun runAutotuneClient(int32_t type, double seconds,
                                    const AutotuneClientOptions& options = {});
