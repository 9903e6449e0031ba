// The update tool's settings: each one an option --<name> (lower case, "-"
// for "_"), an environment variable FERNLIFT_<NAME> and a default; the option
// wins over the variable. Parsed once at start by the program's entry.
#pragma once

#include <string>
#include <vector>

struct FernliftSettings {
    std::string controllerAddress = "192.168.10.2";
    std::string controllerBase = "/home/kb4";
    int telnetPort = 23;
    int consolePort = 5123;
    int ftpPort = 21;
    std::string rcLocal = "/etc/rc.d/rc.local";
    std::string listFolder = "."; // the working directory
    std::string sessionLog = "InstallD.txt";
    int promptTimeout = 30;
    int restartWait = 30;
    // The password itself is never a command-line value: --controller-password
    // names a file that only its owner may read; FERNLIFT_CONTROLLER_PASSWORD
    // holds the value or, when it begins with "@", such a file's path.
    std::string controllerPassword = "wq7harn";
    double waitScale = 1.0; // the tool's fixed pauses (tests run them at 0)
};

struct ParsedCommandLine {
    FernliftSettings settings;
    std::vector<std::string> positional; // address or "/?", optional "2"
    bool help = false;
};

// Reads the environment and the options; false with `error` set on a bad
// value or an unknown option.
bool parseFernliftCommandLine(int argc, const char* const* argv, ParsedCommandLine* parsed,
                              std::string* error);
// The settings part of --help.
std::string fernliftSettingsHelp();
// The password of a file that only its owner can read or write; false with
// `error` when the file is missing, empty or open to others.
bool readPasswordFile(const std::string& path, std::string* password, std::string* error);
