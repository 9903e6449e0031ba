// The decision engine's settings: folders, ports, the object server's limits
// and the program file it fingerprints. Each has the instrument's value as its
// default and can be set by an option ("--name value" or "--name=value") or,
// failing that, by the environment variable SABRELLE_<NAME>, which the
// firmware passes on when it starts the engine. Written once by the start-up
// before any thread runs; read by every thread after.
#pragma once

#include <string>
#include <vector>

struct DESettings {
    std::string base = "/home/kb4";  // engine folder BASE/DE, firmware BASE/ChutewayZIDA/Velmond
    int atomPort = 6001;             // the firmware's atom server at 127.0.0.1
    int objectPort = 8888;           // 0: a port the kernel chooses, published
    std::string objectBind;          // dotted IPv4 address; empty: every local address
    std::string objectShutdownAllow; // comma-separated IPv4 peers that may end the engine
    int objectConnections = 16;      // object-server clients served at once
    int objectIdleTimeout = 30; // seconds of engine time an object client may send or take nothing
    std::string programFile = "./Sabrelle"; // fingerprinted at every object connection
    std::string timingDir;                  // timing files; empty: the working directory
    std::string portFile;   // where the object port is written once it listens; empty: nowhere
    double waitScale = 1.0; // real seconds per second of the engine's own pauses (tests: less)
};

extern DESettings g_deSettings;

enum EDESettingsResult {
    kSettingsError = 0,
    kSettingsOk = 1,
    kSettingsHelp = 2,
};

// Reads the environment, then the leading "--" options of argv (an argument
// "--" ends them); the arguments after the options go to *rest, for the
// debug-level rule. On an error *error says what was wrong.
int parseDESettings(int argc, char** argv, DESettings* settings, std::vector<std::string>* rest,
                    std::string* error);

// The options with their variables and defaults, for --help.
std::string deSettingsUsage();

// Debug level 0, 1 or 2: exactly one argument of exactly one character, read
// as a decimal number; anything else gives 0.
int debugLevelFromArguments(const std::vector<std::string>& rest);

std::string engineFolder();                      // BASE/DE
std::string engineFile(const std::string& name); // BASE/DE/name
std::string firmwareProgramFile();               // BASE/ChutewayZIDA/Velmond

// True when the dotted IPv4 address `peer` may end the engine with code 88.
bool shutdownAllowedFrom(const std::string& peer);

// Sleeps `seconds` of the engine's time: real seconds at the wait scale. Every
// pause of the engine (its listener's start, the link's connect pause, the
// shutdown grace, a served connection's linger) is one.
void enginePause(double seconds);
