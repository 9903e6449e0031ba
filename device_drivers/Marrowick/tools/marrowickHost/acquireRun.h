// `marrowickHost acquire`: the framework host's part of an acquisition. It
// loads a method file into the driver (IMSControl::LoadMethod), brings the
// driver online against the firmware, waits for the instrument to be ready,
// gives the run its data folder (operation 13, item 20000), prepares and
// starts the run through the driver's run control (operations 11 and 9),
// prints one progress line a second and stops the run (operation 10) after
// --duration or on SIGINT/SIGTERM; the method's stop time ends it in the
// driver. The driver writes the run file ("run.sqlite") into
// OUT/<method>-<date>-<time>/ and exports it to "run.mzML" beside it once
// closed; the host waits for that export (and exports itself when the
// automatic export is off or failed).
//
// Exit status: 0 the run file was closed and exported; 1 the driver, the
// instrument or the run did not come up, or the file was not closed and
// exported; 2 a usage error or a file that is not a method (nothing is
// written); 3 the link to the firmware was lost during the run (the driver
// closed the file; what was written is exported).
#pragma once

#include <atomic>
#include <string>

#include "driverHost.h"

struct AcquireOptions {
    std::string method;          // the method file
    double durationSeconds = 0;  // 0: until the method's stop time (or a stop signal)
    std::string out;             // the data folder; empty: the system information's
    double readySeconds = 180.0; // how long the instrument may take to be ready
    DriverHostSettings host;
};

inline constexpr int kAcquireOk = 0;
inline constexpr int kAcquireFailed = 1;
inline constexpr int kAcquireUsage = 2;
inline constexpr int kAcquireLinkLost = 3;

// Parses `acquire`'s arguments (argv[first] onward); false with the reason
// in *error for a usage error.
bool parseAcquireOptions(int argc, char** argv, int first, AcquireOptions* options,
                         std::string* error);
void printAcquireUsage(FILE* out, const char* sourceConfig);

// Runs the acquisition; `stop` (set by the caller's signal handler) stops
// the run as the driver's stop does. Answers the exit status.
int runAcquire(const AcquireOptions& options, const std::atomic<bool>& stop);
