// The service program's settings (see grisdaleSettings.h).
#include "grisdaleSettings.h"

#include <cmath>
#include <cstdlib>

#include "sarnwickSettings.h"

namespace {

struct Setting {
    const char* option;
    const char* variable;
};
constexpr Setting kConfig{"--config-file", "GRISDALE_CONFIG_FILE"};
constexpr Setting kAddress{"--controller-address", "GRISDALE_CONTROLLER_ADDRESS"};
constexpr Setting kLibrary{"--library", "GRISDALE_LIBRARY"};
constexpr Setting kTimeScale{"--time-scale", "GRISDALE_TIME_SCALE"};

bool positiveNumber(const std::string& text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v <= 0)
        return false;
    *value = v;
    return true;
}

} // namespace

GrisdaleSettings grisdaleSettings(const std::vector<std::string>& arguments, std::string* error) {
    GrisdaleSettings s;
    auto fromEnvironment = [](const Setting& setting, std::string* into) {
        if (const char* v = std::getenv(setting.variable); v && *v)
            *into = v;
    };
    fromEnvironment(kConfig, &s.configFile);
    fromEnvironment(kAddress, &s.controllerAddress);
    fromEnvironment(kLibrary, &s.library);
    std::string scale;
    fromEnvironment(kTimeScale, &scale);
    std::vector<std::string> rest;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            s.help = true;
            continue;
        }
        std::string* target = a == kConfig.option    ? &s.configFile
                              : a == kAddress.option ? &s.controllerAddress
                              : a == kLibrary.option ? &s.library
                              : a == kTimeScale.option ? &scale
                                                       : nullptr;
        if (!target) {
            rest.push_back(a);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            if (error)
                *error = a + " needs a value";
            continue;
        }
        *target = arguments[++i];
    }
    if (!scale.empty() && !positiveNumber(scale, &s.timeScale) && error)
        *error = "the time scale \"" + scale + "\" is not a positive number";
    for (const std::string& r : rest)
        s.commandLine += (s.commandLine.empty() ? "" : " ") + r;
    return s;
}

std::string grisdaleHelp() {
    auto line = [](const std::string& name, const char* text) {
        return "  " + name + std::string(name.size() < 26 ? 26 - name.size() : 1, ' ') + text + "\n";
    };
    return std::string("Grisdale: the service and diagnostics program.\n"
                       "usage: Grisdale [options] [/restricted]\n\n"
                       "  --config-file PATH         GRISDALE_CONFIG_FILE         "
                       "default Mirrodan_config.txt in the working directory\n"
                       "  --controller-address ADDR  GRISDALE_CONTROLLER_ADDRESS  "
                       "default 192.168.10.2 (when the configuration file names none)\n"
                       "  --library PATH             GRISDALE_LIBRARY             "
                       "default libSarnwick.so\n"
                       "  --time-scale X             GRISDALE_TIME_SCALE          "
                       "default 1 (multiplies every wait and countdown)\n"
                       "  /restricted                only the Instrument On/Off tab\n\n"
                       "The diagnostics library reads its own environment:\n") +
           line(kSarnwickAtomPortVariable, "default 6001") +
           line(kSarnwickConsolePortVariable, "default 5123") +
           line(kSarnwickSourceAddressVariable, "default empty (the system chooses)") +
           line(kSarnwickInstrumentTypeVariable, "default 14 (the emulated R4807A)") +
           line(kSarnwickPullAgeVariable, "default 3 (seconds)");
}
