// The service program's settings (see grisdaleSettings.h).
#include "grisdaleSettings.h"

#include <crypt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "SystemInfo.h"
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
constexpr Setting kTuneFolder{"--tune-folder", "GRISDALE_TUNE_FOLDER"};
constexpr Setting kReportFolder{"--report-folder", "GRISDALE_REPORT_FOLDER"};
constexpr Setting kVacuumFolder{"--vacuum-data-folder", "GRISDALE_VACUUM_DATA_FOLDER"};
constexpr Setting kFactoryHash{"--factory-password-hash", "GRISDALE_FACTORY_PASSWORD_HASH"};
constexpr Setting kRndHash{"--rnd-password-hash", "GRISDALE_RND_PASSWORD_HASH"};

bool positiveNumber(const std::string& text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v <= 0)
        return false;
    *value = v;
    return true;
}

} // namespace

// Salted SHA-512 crypt(3) hashes; the passwords themselves are not kept.
const char* const kShippedFactoryPasswordHash =
    "$6$N4SOFpn0tpR5lizl$fAz5fYpHzxuuwaoE1foMjNy.6wPJceU794OvugVaWV7Ho5rVhqsuFfnawPZCm6dTiidD"
    "hjbWGlM2sFdf/tOtQ.";
const char* const kShippedRndPasswordHash =
    "$6$s.aRdRQ1slDMg5po$Zr.rfh6w7fhqSt8pODxM1Mvsi8shQ1ecagtPK65yftr.bqXrlQIhHYuMTPAYZucr3d2r"
    "qBT2NytxW8xP62BUu.";

GrisdaleSettings grisdaleSettings(const std::vector<std::string>& arguments, std::string* error) {
    GrisdaleSettings s;
    std::string base;
    if (systemInfoItem(kSystemInfoTuneFolder, &s.tuneFolder) != S_OK)
        s.tuneFolder.clear();
    if (systemInfoItem(kSystemInfoBaseFolder, &base) == S_OK) {
        s.reportFolder = base + "/reports";
        s.vacuumDataFolder = base + "/VacuumData";
    } else {
        s.reportFolder = "reports";
        s.vacuumDataFolder = "VacuumData";
    }
    s.factoryPasswordHash = kShippedFactoryPasswordHash;
    s.rndPasswordHash = kShippedRndPasswordHash;
    auto fromEnvironment = [](const Setting& setting, std::string* into) {
        if (const char* v = std::getenv(setting.variable); v && *v)
            *into = v;
    };
    fromEnvironment(kConfig, &s.configFile);
    fromEnvironment(kAddress, &s.controllerAddress);
    fromEnvironment(kLibrary, &s.library);
    fromEnvironment(kTuneFolder, &s.tuneFolder);
    fromEnvironment(kReportFolder, &s.reportFolder);
    fromEnvironment(kVacuumFolder, &s.vacuumDataFolder);
    fromEnvironment(kFactoryHash, &s.factoryPasswordHash);
    fromEnvironment(kRndHash, &s.rndPasswordHash);
    std::string scale;
    fromEnvironment(kTimeScale, &scale);
    std::vector<std::string> rest;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            s.help = true;
            continue;
        }
        if (a == "--make-password-hash") {
            s.makePasswordHash = true;
            continue;
        }
        std::string* target = a == kConfig.option         ? &s.configFile
                              : a == kAddress.option      ? &s.controllerAddress
                              : a == kLibrary.option      ? &s.library
                              : a == kTimeScale.option    ? &scale
                              : a == kTuneFolder.option   ? &s.tuneFolder
                              : a == kReportFolder.option ? &s.reportFolder
                              : a == kVacuumFolder.option ? &s.vacuumDataFolder
                              : a == kFactoryHash.option  ? &s.factoryPasswordHash
                              : a == kRndHash.option      ? &s.rndPasswordHash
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
    // A hash that is none (a password typed in clear, say) is refused
    // without repeating it, and the shipped one stays.
    auto checkHash = [&](std::string* hash, const char* fallback, const Setting& setting) {
        if (hash->size() < 4 || (*hash)[0] != '$') {
            if (error)
                *error = std::string(setting.option) + " is not a salted crypt(3) hash";
            *hash = fallback;
        }
    };
    checkHash(&s.factoryPasswordHash, kShippedFactoryPasswordHash, kFactoryHash);
    checkHash(&s.rndPasswordHash, kShippedRndPasswordHash, kRndHash);
    for (const std::string& r : rest)
        s.commandLine += (s.commandLine.empty() ? "" : " ") + r;
    return s;
}

std::string grisdaleHelp() {
    auto line = [](const std::string& name, const char* text) {
        return "  " + name + std::string(name.size() < 26 ? 26 - name.size() : 1, ' ') + text +
               "\n";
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
                       "  --tune-folder PATH         GRISDALE_TUNE_FOLDER         "
                       "default the system's tune folder (QTOF_TUNE_FOLDER)\n"
                       "  --report-folder PATH       GRISDALE_REPORT_FOLDER       "
                       "default reports under the base folder (QTOF_BASE_FOLDER)\n"
                       "  --vacuum-data-folder PATH  GRISDALE_VACUUM_DATA_FOLDER  "
                       "default VacuumData under the base folder (the monitor exports)\n"
                       "  --factory-password-hash H  GRISDALE_FACTORY_PASSWORD_HASH  "
                       "a salted crypt(3) hash; default that of the shipped password\n"
                       "  --rnd-password-hash H      GRISDALE_RND_PASSWORD_HASH   "
                       "likewise for the R&D password\n"
                       "  --make-password-hash       reads a password from standard input and "
                       "prints its hash\n"
                       "  --help                     this text\n"
                       "  /restricted                only the Instrument On/Off tab\n\n"
                       "The diagnostics library reads its own environment:\n") +
           line(kSarnwickAtomPortVariable, "default 6001") +
           line(kSarnwickConsolePortVariable, "default 5123") +
           line(kSarnwickSourceAddressVariable, "default empty (the system chooses)") +
           line(kSarnwickInstrumentTypeVariable, "default 14 (the emulated R4807A)") +
           line(kSarnwickPullAgeVariable, "default 3 (seconds)") +
           line(kSarnwickWaitScaleVariable, "default 1 (times the console's bounds)") +
           line(kSarnwickRetryVariable,
                "default 10 (seconds between two openings of a stale link)");
}

std::string makePasswordHash(std::string password) {
    std::transform(password.begin(), password.end(), password.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (password.empty() || !crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt))
        return {};
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.c_str(), salt, data.get());
    std::fill(password.begin(), password.end(), '\0');
    return hash && hash[0] == '$' ? hash : std::string();
}
