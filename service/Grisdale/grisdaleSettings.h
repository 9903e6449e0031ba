// The service program's settings: each has a command-line option and an
// environment variable (the option wins), and its default; the diagnostics
// library's own SARNWICK_ variables are listed in the help as well.
#pragma once

#include <string>
#include <vector>

struct GrisdaleSettings {
    std::string configFile = "Mirrodan_config.txt"; // in the working directory
    std::string controllerAddress = "192.168.10.2";
    std::string library = "libSarnwick.so";
    double timeScale = 1.0;
    std::string tuneFolder;       // default: the system information's tune folder
    std::string reportFolder;     // default: "reports" under its base folder
    std::string vacuumDataFolder; // the monitor exports; default "VacuumData" under it
    // Salted crypt(3) hashes; the defaults are those of the shipped passwords.
    std::string factoryPasswordHash;
    std::string rndPasswordHash;
    std::string commandLine; // what is left: the start switch ("/restricted")
    bool help = false;
    bool makePasswordHash = false; // print the hash of a password read from standard input
};

// From the arguments (without the program name) and the environment; a
// problem (an option without its value, a time scale that is no positive
// number) is described in *error and the defaults stay.
GrisdaleSettings grisdaleSettings(const std::vector<std::string>& arguments, std::string* error);
std::string grisdaleHelp();

// The hashes of the shipped factory and R&D passwords.
extern const char* const kShippedFactoryPasswordHash;
extern const char* const kShippedRndPasswordHash;

// A new salted hash of the password (upper-cased, as entries are compared);
// empty for an empty password or when hashing fails.
std::string makePasswordHash(std::string password);
