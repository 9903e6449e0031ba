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
    std::string commandLine; // what is left: the start switch ("/restricted")
    bool help = false;
};

// From the arguments (without the program name) and the environment; a
// problem (an option without its value, a time scale that is no positive
// number) is described in *error and the defaults stay.
GrisdaleSettings grisdaleSettings(const std::vector<std::string>& arguments, std::string* error);
std::string grisdaleHelp();
