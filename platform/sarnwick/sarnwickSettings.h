// The diagnostics link library's settings, read from its environment at every
// openInstrument: the firmware's atom and console ports, the loopback source
// address of both channels, the instrument type code the pull reports, how
// old the newest parameter block may be for a pull to count as responding and
// a scale for the console's waits (its connect, prompt and trace bounds) and
// how often a link that went stale is opened again.
#pragma once

#include <string>

inline constexpr const char* kSarnwickAtomPortVariable = "SARNWICK_ATOM_PORT";
inline constexpr const char* kSarnwickConsolePortVariable = "SARNWICK_CONSOLE_PORT";
inline constexpr const char* kSarnwickSourceAddressVariable = "SARNWICK_SOURCE_ADDRESS";
inline constexpr const char* kSarnwickInstrumentTypeVariable = "SARNWICK_INSTRUMENT_TYPE";
inline constexpr const char* kSarnwickPullAgeVariable = "SARNWICK_PULL_AGE";
inline constexpr const char* kSarnwickWaitScaleVariable = "SARNWICK_WAIT_SCALE";
inline constexpr const char* kSarnwickRetryVariable = "SARNWICK_RETRY_SECONDS";

inline constexpr int kSarnwickDefaultAtomPort = 6001;
inline constexpr int kSarnwickDefaultConsolePort = 5123;
inline constexpr int kSarnwickDefaultInstrumentType = 14; // the emulated R4807A
inline constexpr double kSarnwickDefaultPullAgeSeconds = 3.0;
inline constexpr double kSarnwickMaxWaitScale = 100.0;
inline constexpr double kSarnwickDefaultRetrySeconds = 10.0;

struct SarnwickSettings {
    int atomPort = kSarnwickDefaultAtomPort;
    int consolePort = kSarnwickDefaultConsolePort;
    std::string sourceAddress; // dotted IPv4; empty: the system chooses
    int instrumentType = kSarnwickDefaultInstrumentType;
    double pullAgeSeconds = kSarnwickDefaultPullAgeSeconds;
    // Multiplies every bound of the console's waits: above 1 on a machine
    // so loaded that the board's trace lines come late.
    double waitScale = 1.0;
    // Seconds between two openings of a link whose newest block went stale
    // (the firmware stopped, or started again).
    double retrySeconds = kSarnwickDefaultRetrySeconds;
};

// Each variable when it holds a usable value (ports 1-65535, a dotted IPv4
// address, a type code 0-16, an age above 0 and up to an hour, a wait scale
// above 0 and up to 100, a retry interval above 0 and up to an hour), else
// its default; a variable that is set but
// unusable is named in *problems.
SarnwickSettings sarnwickSettingsFromEnvironment(std::string* problems = nullptr);
