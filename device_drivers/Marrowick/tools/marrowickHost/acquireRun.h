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
// automatic export is off or failed, and again once it has recorded an
// abort in the run file, so that the export says so).
//
// The data folder is checked first (made when missing, a file made and
// removed in it): one that cannot hold the run is named with the reason
// before the driver goes online. A run stopped by a signal, one whose link
// was lost and one whose spectra never came are recorded in the run file as
// aborted, with the reason. The host's longest waits are options
// (AcquireWaits). With --live-clients N, N observers of the signal buffer
// take every spectrum and signal it announces, as open display windows do;
// what they took during the run is printed after the run file's count.
//
// Exit status: 0 the run file was closed and exported; 1 the driver, the
// instrument, the data folder or the run did not come up (no spectrum of the
// run came), or the file was not closed and exported; 2 a usage error or a
// file that is not a method (nothing is written); 3 the link to the firmware
// was lost during the run (the driver closed the file; what was written is
// exported); 4 the run file could not be written (a full device: the writer
// closed the run as aborted with the reason; what was written is exported).
// A data folder whose device has less free space than a run's first minutes
// need (QTOF_DATA_MIN_FREE_MB) is refused at once (status 1).
#pragma once

#include <atomic>
#include <string>

#include "driverHost.h"
#include "mzmlExport.h"

// The host's waits, in seconds (its options).
struct AcquireWaits {
    double ready = 180.0;  // --ready-seconds: online to ready (the emulated vacuum takes a minute)
    double prepare = 30.0; // --prepare-seconds: the preparation to WAITING
    double start = 30.0;   // --start-seconds: the start to the run's first spectrum
    double close = 60.0;   // --close-seconds: the stop to the closed file
    double answer = kDefaultAnswerSeconds; // --answer-seconds: see DriverHost
};

struct AcquireOptions {
    std::string method;         // the method file
    double durationSeconds = 0; // 0: until the method's stop time (or a stop signal)
    std::string out;            // the data folder; empty: the system information's
    int liveClients = 0;        // --live-clients: observers of the signal buffer (liveClients.h)
    AcquireWaits waits;
    DriverHostSettings host;
    // --mzml-spectra, --mzml-arrays: the export's spectra and arrays
    // (default: the automatic export's, mzmlExport.h).
    MzMLExportOptions mzml = automaticMzMLExportOptions();
};

inline constexpr int kAcquireOk = 0;
inline constexpr int kAcquireFailed = 1;
inline constexpr int kAcquireUsage = 2;
inline constexpr int kAcquireLinkLost = 3;
inline constexpr int kAcquireDataFileFailed = 4;

// Parses `acquire`'s arguments (argv[first] onward); false with the reason
// in *error for a usage error.
bool parseAcquireOptions(int argc, char** argv, int first, AcquireOptions* options,
                         std::string* error);
void printAcquireUsage(FILE* out, const char* sourceConfig);

// Runs the acquisition; `stop` (set by the caller's signal handler) stops
// the run as the driver's stop does. Answers the exit status.
int runAcquire(const AcquireOptions& options, const std::atomic<bool>& stop);
