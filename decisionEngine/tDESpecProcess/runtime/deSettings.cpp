// Option and environment parsing of the engine's settings.
#include "runtime/deSettings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

DESettings g_deSettings;

namespace {

enum class OptionKind { text, port, count, address, addressList, scale };

struct Option {
    const char* name;     // option without "--"
    const char* variable; // environment variable
    OptionKind kind;
    const char* help;
    std::string DESettings::*text;
    int DESettings::*number;
    double DESettings::*real = nullptr;
};

// A wait scale of 0 would end every pause at once: at least a millionth.
constexpr double kLeastWaitScale = 1e-6;
constexpr double kMostWaitScale = 1000.0;

const Option kOptions[] = {
    {"base", "SABRELLE_BASE", OptionKind::text,
     "/home/kb4: engine folder BASE/DE, firmware file BASE/ChutewayZIDA/Velmond", &DESettings::base,
     nullptr},
    {"atom-port", "SABRELLE_ATOM_PORT", OptionKind::port,
     "6001: the firmware's atom server, always at 127.0.0.1", nullptr, &DESettings::atomPort},
    {"object-port", "SABRELLE_OBJECT_PORT", OptionKind::port,
     "8888: the object server; 0 takes a port the kernel chooses", nullptr,
     &DESettings::objectPort},
    {"object-bind", "SABRELLE_OBJECT_BIND", OptionKind::address,
     "empty: every local address; else the IPv4 address the object server listens on",
     &DESettings::objectBind, nullptr},
    {"object-shutdown-allow", "SABRELLE_OBJECT_SHUTDOWN_ALLOW", OptionKind::addressList,
     "empty: any peer may end the engine with code 88; else the comma-separated IPv4 peers "
     "that may",
     &DESettings::objectShutdownAllow, nullptr},
    {"object-connections", "SABRELLE_OBJECT_CONNECTIONS", OptionKind::count,
     "16: object-server clients served at once; the next waits for one to end", nullptr,
     &DESettings::objectConnections},
    {"object-idle-timeout", "SABRELLE_OBJECT_IDLE_TIMEOUT", OptionKind::count,
     "30: seconds of the engine's time an object client may send nothing, or take nothing of "
     "an answer, before its connection is closed; each object it sends, and each answer it "
     "takes, must also pass whole within that time",
     nullptr, &DESettings::objectIdleTimeout},
    {"program-file", "SABRELLE_PROGRAM_FILE", OptionKind::text,
     "./Sabrelle: the program file fingerprinted at each object connection",
     &DESettings::programFile, nullptr},
    {"timing-dir", "SABRELLE_TIMING_DIR", OptionKind::text,
     "the working directory: folder of the timing files times<seconds>.csv", &DESettings::timingDir,
     nullptr},
    {"port-file", "SABRELLE_PORT_FILE", OptionKind::text,
     "empty: none; else a file that receives the object port once it listens",
     &DESettings::portFile, nullptr},
    {"wait-scale", "SABRELLE_WAIT_SCALE", OptionKind::scale,
     "1: real time; else the real seconds a second of the engine's pauses lasts (start, "
     "connect, shutdown grace, linger), below 1 for tests",
     nullptr, nullptr, &DESettings::waitScale},
};

bool isAddress(const std::string& text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool isAddressList(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!isAddress(item))
            return false;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
    return false;
}

bool readNumber(const std::string& text, long low, long high, int* out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    *out = static_cast<int>(value);
    return true;
}

bool readScale(const std::string& text, double* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(value >= kLeastWaitScale && value < kMostWaitScale))
        return false;
    *out = value;
    return true;
}

bool apply(const Option& option, const std::string& value, DESettings* settings,
           std::string* error) {
    bool good = true;
    switch (option.kind) {
    case OptionKind::scale:
        good = readScale(value, &(settings->*option.real));
        break;
    case OptionKind::text:
        settings->*option.text = value;
        break;
    case OptionKind::address:
        good = value.empty() || isAddress(value);
        if (good)
            settings->*option.text = value;
        break;
    case OptionKind::addressList:
        good = value.empty() || isAddressList(value);
        if (good)
            settings->*option.text = value;
        break;
    case OptionKind::port:
        good = readNumber(value, 0, 65535, &(settings->*option.number));
        break;
    case OptionKind::count:
        good = readNumber(value, 1, 4096, &(settings->*option.number));
        break;
    }
    if (!good)
        *error = "bad value \"" + value + "\" for --" + option.name;
    return good;
}

const Option* findOption(const std::string& name) {
    for (const Option& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

} // namespace

int parseDESettings(int argc, char** argv, DESettings* settings, std::vector<std::string>* rest,
                    std::string* error) {
    *settings = DESettings{};
    rest->clear();
    for (const Option& option : kOptions)
        if (const char* value = std::getenv(option.variable))
            if (!apply(option, value, settings, error)) {
                *error += std::string(" (from ") + option.variable + ")";
                return kSettingsError;
            }
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.rfind("--", 0) != 0)
            break;
        if (arg == "--help")
            return kSettingsHelp;
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
        const Option* option = findOption(name);
        if (!option) {
            *error = "unknown option " + arg;
            return kSettingsError;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            *error = "option " + arg + " needs a value";
            return kSettingsError;
        }
        if (!apply(*option, value, settings, error))
            return kSettingsError;
    }
    for (; i < argc; ++i)
        rest->push_back(argv[i]);
    return kSettingsOk;
}

std::string deSettingsUsage() {
    std::string text = "usage: Sabrelle [--help] [options] [debug level 0, 1 or 2]\n";
    for (const Option& option : kOptions)
        text +=
            std::string("  --") + option.name + " (" + option.variable + "): " + option.help + "\n";
    return text;
}

int debugLevelFromArguments(const std::vector<std::string>& rest) {
    if (rest.size() != 1 || rest[0].size() != 1)
        return 0;
    const char digit = rest[0][0];
    return digit >= '0' && digit <= '2' ? digit - '0' : 0;
}

std::string engineFolder() {
    return g_deSettings.base + "/DE";
}

std::string engineFile(const std::string& name) {
    return engineFolder() + "/" + name;
}

std::string firmwareProgramFile() {
    return g_deSettings.base + "/ChutewayZIDA/Velmond";
}

void enginePause(double seconds) {
    const double real = seconds * g_deSettings.waitScale;
    timespec left{static_cast<time_t>(real),
                  static_cast<long>((real - static_cast<double>(static_cast<time_t>(real))) * 1e9)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool shutdownAllowedFrom(const std::string& peer) {
    const std::string& list = g_deSettings.objectShutdownAllow;
    if (list.empty())
        return true;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        if (list.compare(start, comma == std::string::npos ? std::string::npos : comma - start,
                         peer) == 0)
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}
