// One run of the update tool from its command line to its exit code: the
// start checks, the controller checks, the operator's confirmation, then the
// staged update: every file of the update list goes up beside its
// destination as ".new" and is verified before the firmware is stopped; the
// old programs are kept as ".bak" hard links until the new firmware answers,
// and are put back when it does not.
#pragma once

#include <string>
#include <vector>

#include "fernliftSettings.h"

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitAborted = 1;
inline constexpr int kExitRestored = 2;
inline constexpr int kExitOtherVersion = 3;

inline constexpr const char* kToolVersion = "570";

// Applies the settings to the session engine, the transfers and the paths.
void applyFernliftSettings(const FernliftSettings& settings);
int runFernlift(const ParsedCommandLine& commandLine, const std::string& programPath);
void printUsage(const std::string& programPath);

// A file of the update list sent beside its destination as ".new".
struct StagedFile {
    std::string source;      // relative to the list folder
    std::string destination; // on this controller
    bool executable = false;
};

// Sends every file of the list as destination + ".new", each checked against
// the package's checksum (the list directory's updatekb4.sha256; the files
// named in `written`, which this run's dialogs wrote, have none) before it
// goes and read back after; -1 when one fails, the files already sent then
// removed again.
int copyListFiles(const std::string& address, const std::string& listPath,
                  const std::string& listDirectory, const std::vector<std::string>& written,
                  std::vector<StagedFile>* staged);

// The console program's parts, for tests.
int killFirmware(const std::string& address, int location);
int stopFirmware(const std::string& address, const char* message, int emptyLines);
