// The settings table of the update tool: names, defaults, checks and help,
// read from FERNLIFT_<NAME> and then from --<name>.
#include "fernliftSettings.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "safePaths.h"

namespace {

enum class Kind { text, port, seconds, scale, address, base, password };

struct SettingRow {
    const char* name; // FERNLIFT_<name>, --<name in lower case with dashes>
    Kind kind;
    const char* shownDefault;
    const char* help;
};

const std::array kSettingRows = {
    SettingRow{"CONTROLLER_ADDRESS", Kind::address, "192.168.10.2",
               "controller's IPv4 address offered when none is given"},
    SettingRow{"CONTROLLER_BASE", Kind::base, "/home/kb4",
               "the controller account's home: every controller path lies below it"},
    SettingRow{"TELNET_PORT", Kind::port, "23", "controller's telnet login service"},
    SettingRow{"CONSOLE_PORT", Kind::port, "5123", "firmware's service console"},
    SettingRow{"FTP_PORT", Kind::port, "21", "controller's FTP service"},
    SettingRow{"RC_LOCAL", Kind::base, "/etc/rc.d/rc.local",
               "controller's start script that starts the firmware"},
    SettingRow{"LIST_FOLDER", Kind::text, "the working directory",
               "folder holding the update list directories and their files"},
    SettingRow{"SESSION_LOG", Kind::text, "InstallD.txt",
               "log every controller session is appended to"},
    SettingRow{"PROMPT_TIMEOUT", Kind::seconds, "30",
               "seconds a session waits for the controller's next prompt"},
    SettingRow{"RESTART_WAIT", Kind::seconds, "30",
               "seconds given to the firmware to start after the update"},
    SettingRow{"CONTROLLER_PASSWORD", Kind::password, "the shipped password",
               "the controller account's password; the option names a file only its owner "
               "reads, the variable holds the value or @file"},
    SettingRow{"WAIT_SCALE", Kind::scale, "1",
               "scale of the tool's fixed pauses (1 s around sessions, 5 s after the stop); 0 "
               "skips them"},
};

std::string optionName(const char* name) {
    std::string option = "--";
    for (const char* c = name; *c; ++c)
        option += *c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return option;
}

bool integerIn(const std::string& v, long low, long high, int* out) {
    if (v.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (errno || *end || n < low || n > high)
        return false;
    *out = static_cast<int>(n);
    return true;
}

bool apply(const SettingRow& row, const std::string& value, bool fromOption, FernliftSettings* s,
           std::string* error) {
    const std::string name = row.name;
    bool ok = true;
    switch (row.kind) {
    case Kind::port: {
        int port = 0;
        ok = integerIn(value, 1, 65535, &port);
        if (ok)
            (name == "TELNET_PORT"    ? s->telnetPort
             : name == "CONSOLE_PORT" ? s->consolePort
                                      : s->ftpPort) = port;
        break;
    }
    case Kind::seconds: {
        int seconds = 0;
        ok = integerIn(value, 0, 3600, &seconds);
        if (ok)
            (name == "PROMPT_TIMEOUT" ? s->promptTimeout : s->restartWait) = seconds;
        break;
    }
    case Kind::scale: {
        char* end = nullptr;
        const double scale = std::strtod(value.c_str(), &end);
        ok = !value.empty() && *end == '\0' && scale >= 0 && scale <= 10;
        if (ok)
            s->waitScale = scale;
        break;
    }
    case Kind::address:
        ok = checkIpv4Address(value);
        if (ok)
            s->controllerAddress = value;
        break;
    case Kind::base:
        ok = safeControllerPath(value);
        if (ok)
            (name == "CONTROLLER_BASE" ? s->controllerBase : s->rcLocal) = value;
        break;
    case Kind::text:
        ok = !value.empty() && value.find('\0') == std::string::npos;
        if (ok)
            (name == "LIST_FOLDER" ? s->listFolder : s->sessionLog) = value;
        break;
    case Kind::password: {
        std::string password;
        std::string why;
        if (fromOption || (!value.empty() && value[0] == '@')) {
            if (!readPasswordFile(fromOption ? value : value.substr(1), &password, &why)) {
                *error = "bad value for " + optionName(row.name) + ": " + why;
                return false;
            }
        } else {
            password = value;
        }
        ok = !password.empty() && password.find_first_of("\r\n") == std::string::npos;
        if (ok)
            s->controllerPassword = password;
        // The value itself never goes into a message.
        if (!ok)
            *error = "bad value for " + optionName(row.name);
        return ok;
    }
    }
    if (!ok)
        *error = "bad value for " + optionName(row.name) + ": " + value;
    return ok;
}

} // namespace

bool readPasswordFile(const std::string& path, std::string* password, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // The path is not repeated: a password given here by mistake would be.
        *error = "the password file cannot be read";
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        *error = "the password file must be a file that only its owner reads";
        return false;
    }
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string text = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos) {
        *error = "the password file must hold the password on one line";
        return false;
    }
    *password = text;
    return true;
}

bool parseFernliftCommandLine(int argc, const char* const* argv, ParsedCommandLine* parsed,
                              std::string* error) {
    FernliftSettings& s = parsed->settings;
    for (const SettingRow& row : kSettingRows) {
        const std::string variable = std::string("FERNLIFT_") + row.name;
        if (const char* value = std::getenv(variable.c_str()); value && *value) {
            if (!apply(row, value, false, &s, error)) {
                *error = variable + ": " + *error;
                return false;
            }
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            parsed->help = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            parsed->positional.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string option = arg.substr(0, equals);
        const SettingRow* found = nullptr;
        for (const SettingRow& row : kSettingRows)
            if (optionName(row.name) == option)
                found = &row;
        if (!found) {
            *error = "unknown option " + option;
            return false;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            *error = "missing value for " + option;
            return false;
        }
        if (!apply(*found, value, true, &s, error))
            return false;
    }
    return true;
}

std::string fernliftSettingsHelp() {
    std::string help = "settings (option, or environment variable FERNLIFT_<NAME>):\n";
    for (const SettingRow& row : kSettingRows) {
        help += "  " + optionName(row.name) + " / FERNLIFT_" + row.name + " (default " +
                row.shownDefault + ")\n      " + row.help + "\n";
    }
    return help;
}
