// Helpers of the end-to-end tests that run the decision engine Sabrelle beside
// the real server: the engine installed at its default place or started by
// hand, the setup and control atoms a client sends it, and waiting on the
// files it writes.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "spectrumModel.h"
#include "support/velmondServer.h"

// True once the file holds `text` (polled for at most `seconds`).
bool waitForFileText(const std::string& path, const std::string& text, double seconds);

// Occurrences of `what` in `text`.
size_t occurrences(const std::string& text, const std::string& what);

// Lays out the engine at its default place BASE/DE/Sabrelle and the firmware
// file it probes.
void installEngine(const VelmondServer& server);

// The engine started by hand at level 1 against a running server, its timing
// file in the server's base folder; join() waits for its end.
struct EngineByHand {
    explicit EngineByHand(const VelmondServer& server);
    void join() { thread.join(); }
    int status = -3;
    std::string output;
    std::thread thread;
};

// The smallest setup atom (type 108) the engine takes: automatic MS/MS, at
// most three precursors, one entry in each table (`inclusions` inclusion
// entries), every record zero but the calibration's A.
std::vector<uint32_t> smallestSetup(int inclusions = 1);

// A setup for automatic MS/MS: the survey range 50 to 3000 m/z, an absolute
// threshold in counts and the calibration of the emulated board's mass axis.
std::vector<uint32_t> automaticMsMsSetup(const MassCalibration& axis, double thresholdCounts,
                                         int inclusions = 1);

// A control atom (type 109) with the state.
std::vector<uint32_t> control(int32_t state);
