// tunebench's `ramp` command: one ramp through the ramp server's class, as
// its clients run it. NAME is a setpoint's internal name, or a group whose
// members the ramp object names; the peak height of the masses is measured.
// The client waits for RampDone in its thread's loop (a Qt loop while the
// window is shown, else its own queue), then fetches the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RampCommand {
    std::string name;
    double start = 0.0;
    double end = 0.0;
    double step = 0.0;
    std::vector<double> masses;
    int32_t clientType = 1; // UIType: 0 none, 1 partial, 2 full
    int32_t settlingMs = 0;
};

// NAME START END STEP MASS... with the window kind of --ui; false with the
// reason for a missing or malformed value.
bool parseRampCommand(const std::vector<std::string>& arguments, const std::string& ui,
                      RampCommand* command, std::string* error);

struct RampReport {
    bool ok = false;
    int32_t result = 0;  // RampDone's result
    std::string message; // RampDone's text, or the failure
    std::vector<std::string> members;
    std::vector<float> optimumX; // one a member
    int32_t optimumY = 0;
    std::vector<float> stepX;
    std::vector<int32_t> stepY; // the first series' measured values
};

// Runs the ramp; waits at most timeoutSeconds for RampDone.
RampReport rampThroughServer(const RampCommand& command, int timeoutSeconds);

std::string formatRamp(const RampReport& report);
