// Fernlift, the firmware update tool: reads its settings, then runs one
// update of the controller named on the command line (or asked for).
#include <cstdio>
#include <string>

#include "fernliftSettings.h"
#include "updateSequence.h"

int main(int argc, char** argv) {
    ParsedCommandLine commandLine;
    std::string error;
    if (!parseFernliftCommandLine(argc, argv, &commandLine, &error)) {
        std::fprintf(stderr, "Fernlift: %s (see --help)\n", error.c_str());
        return kExitAborted;
    }
    if (commandLine.help) {
        printUsage(argv[0]);
        std::printf("\n%s", fernliftSettingsHelp().c_str());
        std::printf("\nexit codes: 0 updated (or usage), 1 aborted with nothing changed, 2 the new "
                    "firmware did not start and the previous one was restored, 3 the firmware "
                    "runs another version than the update list's\n");
        return kExitDone;
    }
    applyFernliftSettings(commandLine.settings);
    return runFernlift(commandLine, argv[0]);
}
