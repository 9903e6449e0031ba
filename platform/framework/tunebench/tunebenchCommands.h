// tunebench's commands against a driver that is online, registered with the
// instrument manager's engine and delivering spectra. `identity` asks a
// globals object of its own (clsTOFGlobals, bound by its Init as every
// program of the tuning side binds it) for the instrument's identity: the
// model string, the instrument type, the MS options of the configuration
// (those of the option decoder that it supports), the digitizer's bin width
// and the time range of the current spectra.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IdentityReport {
    bool ok = true;
    std::string error; // the raised error: "number source: description"
    std::string model; // empty while the driver has none
    std::string type;  // "Q-TOF" or "TOF"
    std::vector<std::string> options;
    double binWidthSeconds = 0.0;
    int32_t minTimeUs = 0;
    int32_t maxTimeUs = 0;
};

// Fills the report field by field; the first error stops it.
IdentityReport identityThroughGlobals();

// The report as tunebench prints it, one "name: value" line each, and the
// error last.
std::string formatIdentity(const IdentityReport& report);
