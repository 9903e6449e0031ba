// tunebench's `autotune` command: one tune through the autotune server's
// class, as the tune panel runs it. TYPE is an AUTOTUNE_TYPES value, its
// name, or its name without "AUTO_" in any case ("test", "max_resolution").
// The client's thread pumps its own queue; each status is printed as it
// comes (code, name, message), then the final one with the paths of the
// autotune log and the autotune data log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AutotuneCommand {
    int32_t type = 0;
    bool showUi = false;
};

// TYPE; false with the reason for a missing, extra or unknown one.
bool parseAutotuneCommand(const std::vector<std::string>& arguments, bool showUi,
                          AutotuneCommand* command, std::string* error);

struct AutotuneStatusLine {
    int32_t code = 0;
    std::string message;
};

struct AutotuneReport {
    bool finished = false; // a final status came
    std::string failure;   // why the tune could not start or end
    std::vector<AutotuneStatusLine> statuses;
    std::string autotuneLog; // empty: none written
    std::string dataLog;
};

// Runs the tune, printing each status to stdout as it comes; waits at most
// timeoutSeconds for the final status.
AutotuneReport autotuneThroughServer(const AutotuneCommand& command, int timeoutSeconds);

// The name of a status: its AUTOTUNE_STATUS member, "RAMP_IN_PROGRESS" for
// 200, else "".
std::string autotuneStatusName(int32_t code);
std::string formatAutotuneStatus(const AutotuneStatusLine& status);
std::string formatAutotuneFinal(const AutotuneReport& report);
// 0 for a final 0, 1 for 1, 2 for any other end (and for none).
int autotuneExitStatus(const AutotuneReport& report);
