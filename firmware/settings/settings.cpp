// Settings table: one row per setting, with option, environment variable and
// default. Values given on the command line win over the environment.
#include "settings.h"

#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <strings.h>

namespace {

struct SettingRow {
    Setting which;
    const char* option;
    const char* envName;
    const char* defaultValue; // empty: derived from other settings when read
    const char* shownDefault; // the default as the usage text shows it
    const char* help;
    bool (*valid)(const std::string&);
};

// The decision engine's default program path depends on the base folder.
constexpr const char* kEngineNone = "none";

bool anyText(const std::string& v) {
    return !v.empty();
}

bool unsignedNumber(const std::string& v) {
    if (v.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(v.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && v[0] != '-' && n <= 0x7FFFFFFFull;
}

// Connections a server takes at once: 1 to 1,000.
bool connectionCount(const std::string& v) {
    return unsignedNumber(v) && std::strtoul(v.c_str(), nullptr, 0) >= 1 &&
           std::strtoul(v.c_str(), nullptr, 0) <= 1000;
}

bool nonNegativeReal(const std::string& v) {
    if (v.empty())
        return false;
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    return *end == '\0' && d >= 0.0 && d < 1000.0;
}

bool positiveSeconds(const std::string& v) {
    return nonNegativeReal(v) && std::strtod(v.c_str(), nullptr) > 0.0;
}

// A wait scale of 0 would turn every wait into a busy loop and stop the clock's
// meaning: at least a millionth.
constexpr double kLeastWaitScale = 1e-6;

bool positiveScale(const std::string& v) {
    return nonNegativeReal(v) && std::strtod(v.c_str(), nullptr) >= kLeastWaitScale;
}

// 0 asks the kernel for a free port; the port held is published once bound.
bool tcpPort(const std::string& v) {
    if (v.empty() || v.size() > 5)
        return false;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    return *end == '\0' && n >= 0 && n <= 65535;
}

bool ipv4Address(const std::string& v) {
    in_addr address{};
    return inet_pton(AF_INET, v.c_str(), &address) == 1;
}

// Empty, or dotted IPv4 addresses separated by commas (blanks around them allowed).
bool ipv4List(const std::string& v) {
    size_t start = 0;
    while (!v.empty()) {
        const size_t comma = v.find(',', start);
        std::string entry = v.substr(start, comma == std::string::npos ? comma : comma - start);
        const size_t first = entry.find_first_not_of(" \t");
        const size_t last = entry.find_last_not_of(" \t");
        if (first == std::string::npos || !ipv4Address(entry.substr(first, last - first + 1)))
            return false;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Empty, or an integer (decimal, 0x hexadecimal or 0 octal) that fits an int.
bool optionalInteger(const std::string& v) {
    if (v.empty())
        return true;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && n >= -0x7FFFFFFFLL - 1 && n <= 0x7FFFFFFFLL;
}

// Settings are listed in the order of the usage text; the enum indexes them.
// A login name: letters, digits, '_', '-' and '.', not starting with '-'.
bool accountName(const std::string& v) {
    if (v.empty() || v.size() > 32 || v[0] == '-')
        return false;
    for (const char c : v)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

bool boardName(const std::string& v) {
    return v == "none" || v == "emulated";
}

bool instrumentName(const std::string& v) {
    return v == "zero" || v == "healthy" || v == "tunable";
}

// The instrument models the flavour setting knows by name.
struct FlavourName {
    const char* model;
    int flavour;
};
constexpr FlavourName kFlavourNames[] = {{"R4807A", 40}, {"R4802A", 23}};
constexpr long kLargestFlavour = 0xFFFF;

// The flavour of a setting's text: a model name (any case) or a number
// 0..65535; -1 for anything else.
int flavourOf(const std::string& v) {
    for (const FlavourName& f : kFlavourNames)
        if (strcasecmp(v.c_str(), f.model) == 0)
            return f.flavour;
    if (v.empty() || v[0] == '-')
        return -1;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && n <= kLargestFlavour ? static_cast<int>(n) : -1;
}

bool flavourValue(const std::string& v) {
    return v.empty() || flavourOf(v) >= 0;
}

bool anyUnsigned(const std::string& v) {
    if (v.empty() || v[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    std::strtoull(v.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

// "t0,k": a flight-time offset in ns (0 to 100,000) and a positive slope in ns
// per square root of m/z (below 100,000).
bool calibrationPair(const std::string& v) {
    char* end = nullptr;
    const double t0 = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != ',')
        return false;
    const char* second = end + 1;
    const double k = std::strtod(second, &end);
    return end != second && *end == '\0' && t0 >= 0.0 && t0 <= 100'000.0 && k > 0.0 &&
           k < 100'000.0;
}

bool onOrOff(const std::string& v) {
    return v == "on" || v == "off";
}

bool resolvingPowerValue(const std::string& v) {
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    return !v.empty() && *end == '\0' && d >= 100.0 && d <= 1'000'000.0;
}

// A frequency in MHz above 0 and below the synthesiser's 10 MHz limit.
bool dipFrequencyValue(const std::string& v) {
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    return !v.empty() && *end == '\0' && d > 0.0 && d < 10.0;
}

const std::array kRows = {
    SettingRow{Setting::baseFolder, "base", "VELMOND_BASE", "/home/kb4", "/home/kb4",
               "base folder (controller folder BASE/ChutewayZIDA)", anyText},
    SettingRow{Setting::ipcKeyBase, "ipc-key-base", "VELMOND_IPC_KEY_BASE", "0x12340000",
               "0x12340000", "first System V key of semaphores and message queues", unsignedNumber},
    SettingRow{Setting::pauseScale, "pause-scale", "VELMOND_PAUSE_SCALE", "1", "1",
               "scale of start-up pauses that only wait for hardware (0 skips them)",
               nonNegativeReal},
    SettingRow{Setting::waitScale, "wait-scale", "VELMOND_WAIT_SCALE", "1", "1",
               "real seconds per second of the server's time: scales every wait, time-out and "
               "poll of the modules and the server's clock (below 1 for tests; 1: real time)",
               positiveScale},
    SettingRow{Setting::atomPort, "atom-port", "VELMOND_ATOM_PORT", "6001", "6001",
               "TCP port of the atom server (clients, decision engine); 0: one the kernel "
               "chooses. The port held is printed as the line \"atom port N\" and written to "
               "BASE/atomPort.txt",
               tcpPort},
    SettingRow{Setting::atomReadTimeout, "atom-read-timeout", "VELMOND_ATOM_READ_TIMEOUT", "5", "5",
               "seconds of server time a client atom that has begun may go without its next "
               "bytes before the atom server closes the connection (between atoms a client may "
               "be silent as long as it likes)",
               positiveSeconds},
    SettingRow{Setting::atomBind, "atom-bind", "VELMOND_ATOM_BIND", "0.0.0.0", "0.0.0.0",
               "local address the atom server listens on (0.0.0.0: every one); at any other "
               "address it also listens on 127.0.0.1, for the decision engine",
               ipv4Address},
    SettingRow{Setting::atomAllow, "atom-allow", "VELMOND_ATOM_ALLOW", "", "(every peer)",
               "IPv4 addresses, comma-separated, of the peers the atom server serves (127.0.0.1, "
               "the decision engine, always); others are closed before they get a slot",
               ipv4List},
    SettingRow{Setting::consolePort, "console-port", "VELMOND_CONSOLE_PORT", "5123", "5123",
               "TCP port of the service console; 0: one the kernel chooses. The port held is "
               "printed as the line \"console port N\" and written to BASE/consolePort.txt",
               tcpPort},
    SettingRow{Setting::consoleBind, "console-bind", "VELMOND_CONSOLE_BIND", "0.0.0.0", "0.0.0.0",
               "local address the service console listens on (0.0.0.0: every one)", ipv4Address},
    SettingRow{Setting::consoleAllow, "console-allow", "VELMOND_CONSOLE_ALLOW", "", "(every peer)",
               "IPv4 addresses, comma-separated, of the peers the console accepts", ipv4List},
    SettingRow{Setting::consoleConnections, "console-connections", "VELMOND_CONSOLE_CONNECTIONS",
               "8", "8",
               "console connections served at once; a peer beyond them is refused with a line",
               connectionCount},
    SettingRow{Setting::consoleData, "console-data", "VELMOND_CONSOLE_DATA", "", "BASE/consoleData",
               "the console's data folder: files its commands write (saveatom) and data atoms "
               "they load (loadatom); never a folder the firmware reads",
               anyText},
    SettingRow{Setting::xrmCode, "xrm-code", "VELMOND_XRM_CODE", "", "(none: refused)",
               "access code of the console's enablexrm (none: the special mode stays off)",
               optionalInteger},
    SettingRow{Setting::deProgram, "de-program", "VELMOND_DE_PROGRAM", "", "BASE/DE/Sabrelle",
               "decision engine program started at the end of start-up (none: start nothing)",
               anyText},
    SettingRow{Setting::ownerAccount, "owner-account", "VELMOND_OWNER_ACCOUNT", "kb4", "kb4",
               "account that written controller files are given to (skipped when it is missing)",
               accountName},
    SettingRow{Setting::board, "board", "VELMOND_BOARD", "none", "none",
               "acquisition board behind the PCI bridge (none: no bridge, the DSP simulator "
               "runs; emulated: the emulated board)",
               boardName},
    SettingRow{Setting::instrument, "instrument", "VELMOND_INSTRUMENT", "zero", "zero",
               "instrument bus register memory (zero: all words 0; healthy: a pumped-down "
               "instrument; tunable: the healthy one, its spectra answering its settings)",
               instrumentName},
    SettingRow{Setting::spectrumSeed, "spectrum-seed", "VELMOND_SPECTRUM_SEED", "1", "1",
               "seed of the emulated board's spectrum noise", anyUnsigned},
    SettingRow{Setting::massCalibration, "mass-calibration", "VELMOND_MASS_CALIBRATION", "120,1450",
               "120,1450", "emulated mass axis t0,k: flight time in ns = t0 + k x sqrt(m/z)",
               calibrationPair},
    SettingRow{Setting::resolvingPower, "resolving-power", "VELMOND_RESOLVING_POWER", "20000",
               "20000", "resolving power (m / FWHM) of the emulated spectra", resolvingPowerValue},
    SettingRow{Setting::packedSpectra, "packed-spectra", "VELMOND_PACKED_SPECTRA", "off", "off",
               "the emulated board sends its spectra packed, formats 10 and 11 (on or off)",
               onOrOff},
    SettingRow{Setting::tuneResponse, "tune-response", "VELMOND_TUNE_RESPONSE", "",
               "BASE/instrument/tuneResponse.txt",
               "the tunable instrument's responses to its settings (row, effect, optimum, "
               "width, strength)",
               anyText},
    SettingRow{Setting::lampDevice, "lamp-device", "VELMOND_LAMP_DEVICE", "",
               "/dev/ttyUSB0 (/dev/ttyS0 on kernel 2.4.20)",
               "serial line of the APPI lamp supply (none: no lamp)", anyText},
    SettingRow{Setting::slicerDevice, "slicer-device", "VELMOND_SLICER_DEVICE", "/dev/ttyACM0",
               "/dev/ttyACM0", "serial line of the slicer controller (none: no slicer)", anyText},
    SettingRow{Setting::instrumentFlavour, "instrument-flavour", "VELMOND_INSTRUMENT_FLAVOUR", "",
               "the logic register's: 40, R4807A",
               "the instrument flavour the firmware reports, as the console's forceflavor sets "
               "it: a number, R4807A (40) or R4802A (23); it chooses the driver's model and the "
               "tune response's section",
               flavourValue},
    SettingRow{Setting::quadDipFrequency, "quad-dip-frequency", "VELMOND_QUAD_DIP_FREQUENCY", "0.9",
               "0.9",
               "MHz at which the emulated quadrupole's RF drive reading dips (its resonance)",
               dipFrequencyValue},
};
static_assert(static_cast<size_t>(Setting::quadDipFrequency) + 1 == kRows.size());

std::array<std::optional<std::string>, kRows.size()> g_given;
std::array<std::string, kRows.size()> g_effective;
// The two scales and the atom read time-out as numbers, for readers on any
// task (resolveAll writes them; a reader of a client's atoms asks each atom).
std::atomic<double> g_pauseScale{1.0};
std::atomic<double> g_waitScale{1.0};
std::atomic<double> g_atomReadTimeout{5.0};

// Effective values are resolved when settings change, never on a read, so that
// tasks may read them concurrently once start-up has set them.
void resolveAll() {
    for (size_t i = 0; i < kRows.size(); ++i) {
        const char* env = std::getenv(kRows[i].envName);
        g_effective[i] = g_given[i]                     ? *g_given[i]
                         : (env && kRows[i].valid(env)) ? std::string(env)
                                                        : std::string(kRows[i].defaultValue);
    }
    g_pauseScale =
        std::strtod(g_effective[static_cast<size_t>(Setting::pauseScale)].c_str(), nullptr);
    // setSetting takes any text: a scale it cannot use runs in real time.
    const std::string& wait = g_effective[static_cast<size_t>(Setting::waitScale)];
    g_waitScale = positiveScale(wait) ? std::strtod(wait.c_str(), nullptr) : 1.0;
    const double timeout =
        std::strtod(g_effective[static_cast<size_t>(Setting::atomReadTimeout)].c_str(), nullptr);
    g_atomReadTimeout = timeout > 0.0 ? timeout : 5.0; // setSetting takes any text
}

std::once_flag g_firstResolve;

} // namespace

const std::string& settingText(Setting which) {
    std::call_once(g_firstResolve, resolveAll);
    return g_effective[static_cast<size_t>(which)];
}

void setSetting(Setting which, const std::string& value) {
    std::call_once(g_firstResolve, resolveAll);
    g_given[static_cast<size_t>(which)] = value;
    resolveAll();
}

void resetSettings() {
    std::call_once(g_firstResolve, resolveAll);
    for (auto& g : g_given)
        g.reset();
    resolveAll();
}

int parseSettings(int argc, char** argv, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            *error = "unexpected argument: " + arg;
            return 0;
        }
        std::string name = arg.substr(2);
        std::string value;
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            *error = "option --" + name + " needs a value";
            return 0;
        }
        const SettingRow* found = nullptr;
        for (const SettingRow& r : kRows)
            if (name == r.option)
                found = &r;
        if (!found) {
            *error = "unknown option --" + name;
            return 0;
        }
        if (!found->valid(value)) {
            *error = "bad value for --" + name + ": " + value;
            return 0;
        }
        setSetting(found->which, value);
    }
    for (const SettingRow& r : kRows) {
        const char* env = std::getenv(r.envName);
        if (env && !g_given[static_cast<size_t>(r.which)] && !r.valid(env)) {
            *error = std::string("bad value in ") + r.envName + ": " + env;
            return 0;
        }
    }
    return 1;
}

std::string settingsUsage() {
    std::string text;
    for (const SettingRow& r : kRows) {
        text += "  --";
        text += r.option;
        text += " VALUE   (";
        text += r.envName;
        text += ", default ";
        text += r.shownDefault;
        text += ")\n        ";
        text += r.help;
        text += "\n";
    }
    return text;
}

const std::string& baseFolder() {
    return settingText(Setting::baseFolder);
}

std::string controllerFolder() {
    return baseFolder() + "/ChutewayZIDA";
}

std::string controllerFile(const std::string& name) {
    return controllerFolder() + "/" + name;
}

std::string engineProgramPath() {
    const std::string& given = settingText(Setting::deProgram);
    return given.empty() ? baseFolder() + "/DE/Sabrelle" : given;
}

int decisionEngineEnabled() {
    return settingText(Setting::deProgram) == kEngineNone ? 0 : 1;
}

int atomPort() {
    return std::atoi(settingText(Setting::atomPort).c_str());
}

double atomReadTimeout() {
    std::call_once(g_firstResolve, resolveAll);
    return g_atomReadTimeout.load(std::memory_order_relaxed);
}

int consolePort() {
    return std::atoi(settingText(Setting::consolePort).c_str());
}

std::string atomPortFile() {
    return baseFolder() + "/atomPort.txt";
}

std::string consolePortFile() {
    return baseFolder() + "/consolePort.txt";
}

const std::string& consoleBindAddress() {
    return settingText(Setting::consoleBind);
}

const std::string& consoleAllowList() {
    return settingText(Setting::consoleAllow);
}

int consoleConnectionCap() {
    const std::string& text = settingText(Setting::consoleConnections);
    return connectionCount(text) ? static_cast<int>(std::strtoul(text.c_str(), nullptr, 0))
                                 : 8; // setSetting takes any text
}

std::string consoleDataFolder() {
    const std::string& given = settingText(Setting::consoleData);
    return given.empty() ? baseFolder() + "/consoleData" : given;
}

const std::string& atomBindAddress() {
    return settingText(Setting::atomBind);
}

const std::string& atomAllowList() {
    return settingText(Setting::atomAllow);
}

bool specialModeAccessCode(int* code) {
    const std::string& text = settingText(Setting::xrmCode);
    if (text.empty())
        return false;
    *code = static_cast<int>(std::strtoll(text.c_str(), nullptr, 0));
    return true;
}

bool wantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

std::string specialModeMarker() {
    return baseFolder() + "/xrm";
}

unsigned ipcKeyBase() {
    return static_cast<unsigned>(
        std::strtoull(settingText(Setting::ipcKeyBase).c_str(), nullptr, 0));
}

const std::string& ownerAccount() {
    return settingText(Setting::ownerAccount);
}

double startupPauseScale() {
    std::call_once(g_firstResolve, resolveAll);
    return g_pauseScale.load(std::memory_order_relaxed);
}

double moduleWaitScale() {
    std::call_once(g_firstResolve, resolveAll);
    return g_waitScale.load(std::memory_order_relaxed);
}

const std::string& boardBackendName() {
    return settingText(Setting::board);
}

const std::string& instrumentPresetName() {
    return settingText(Setting::instrument);
}

unsigned long long spectrumSeed() {
    return std::strtoull(settingText(Setting::spectrumSeed).c_str(), nullptr, 0);
}

void massCalibration(double* t0Ns, double* kNsPerSqrtMz) {
    const std::string& text = settingText(Setting::massCalibration);
    char* end = nullptr;
    *t0Ns = std::strtod(text.c_str(), &end);
    *kNsPerSqrtMz = *end == ',' ? std::strtod(end + 1, nullptr) : 0.0;
}

double resolvingPower() {
    return std::strtod(settingText(Setting::resolvingPower).c_str(), nullptr);
}

bool packedSpectra() {
    return settingText(Setting::packedSpectra) == "on";
}

std::string flavourModelName(int flavour) {
    for (const FlavourName& f : kFlavourNames)
        if (f.flavour == flavour)
            return f.model;
    return {};
}

int instrumentFlavourSetting() {
    const std::string& given = settingText(Setting::instrumentFlavour);
    return given.empty() ? -1 : flavourOf(given);
}

std::string tuneResponseFile() {
    const std::string& given = settingText(Setting::tuneResponse);
    return given.empty() ? baseFolder() + "/instrument/tuneResponse.txt" : given;
}

const std::string& lampDevice() {
    return settingText(Setting::lampDevice);
}

const std::string& slicerDevice() {
    return settingText(Setting::slicerDevice);
}

double quadDipFrequency() {
    return std::strtod(settingText(Setting::quadDipFrequency).c_str(), nullptr);
}
