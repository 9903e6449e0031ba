// tunebench's command line: the firmware host and port, the driver's
// settings file (ini path) and the tune folder, each also from the
// environment as TUNEBENCH_<NAME> (an option wins over its variable), and
// the one command to run. Pure parsing: nothing is applied here.
#pragma once

#include <string>
#include <vector>

struct TunebenchOptions {
    std::string host;            // --host, TUNEBENCH_HOST; empty: the driver's default
    std::string port;            // --port, TUNEBENCH_PORT; empty: the link's default
    std::string ini;             // --ini, TUNEBENCH_INI; empty: the base folder's
    std::string tuneFolder;      // --tune-folder, TUNEBENCH_TUNE_FOLDER; empty: the system's
    std::string seconds = "120"; // --seconds, TUNEBENCH_SECONDS: to an instrument that delivers
    std::string ui = "partial";  // --ui, TUNEBENCH_UI: the ramp's window, none, partial or full
    std::string report;          // --report, TUNEBENCH_REPORT: display's report image folder
    std::string zoom;            // --zoom, TUNEBENCH_ZOOM: the mass display zooms its full plot to
    std::string screenshots;     // --screenshots, TUNEBENCH_SCREENSHOTS: the panel's pictures
    // --mass-range, TUNEBENCH_MASS_RANGE: the transient length (0, 1 or 2:
    // 1700, 3200 or 20000 m/z) set before the driver goes online; empty:
    // the driver's own
    std::string massRange;
    std::string command;
    std::vector<std::string> arguments; // the command's own, in order (numbers may be negative)
    bool help = false;
    bool showUi = false; // --show-ui: the autotune's status window
};

// The options of `args` (without the program name) over the environment's;
// false with the reason in *error for an unknown option, a missing value, a
// bad port, wait or window kind, or no command (unless --help). A word that
// starts with "-" is an option unless it is a number.
bool parseTunebenchOptions(const std::vector<std::string>& args, TunebenchOptions* options,
                           std::string* error);

// Whether `word` is a whole decimal number such as "-5" or "-0.25" (a value,
// not an option); its value in *value when value is given.
bool parseTunebenchNumber(const std::string& word, double* value);

// The framework base folder of a driver settings file, which the driver
// reads as BASE/Instr/default/zida_config.ini; empty when the path is not
// of that form.
std::string baseFolderOfIni(const std::string& ini);

// The text of --help.
std::string tunebenchUsage();
