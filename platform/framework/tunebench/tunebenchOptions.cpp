// tunebench's command line (see tunebenchOptions.h).
#include "tunebenchOptions.h"

#include <cstdlib>
#include <filesystem>

#include "instance/CDataInstance.h"
#include "linkwellSettings.h"

namespace {

struct OptionRow {
    const char* option;
    const char* variable;
    std::string TunebenchOptions::*field;
};

const OptionRow kOptions[] = {
    {"--host", "TUNEBENCH_HOST", &TunebenchOptions::host},
    {"--port", "TUNEBENCH_PORT", &TunebenchOptions::port},
    {"--ini", "TUNEBENCH_INI", &TunebenchOptions::ini},
    {"--tune-folder", "TUNEBENCH_TUNE_FOLDER", &TunebenchOptions::tuneFolder},
    {"--seconds", "TUNEBENCH_SECONDS", &TunebenchOptions::seconds},
    {"--ui", "TUNEBENCH_UI", &TunebenchOptions::ui},
    {"--report", "TUNEBENCH_REPORT", &TunebenchOptions::report},
    {"--zoom", "TUNEBENCH_ZOOM", &TunebenchOptions::zoom},
    {"--screenshots", "TUNEBENCH_SCREENSHOTS", &TunebenchOptions::screenshots},
    {"--mass-range", "TUNEBENCH_MASS_RANGE", &TunebenchOptions::massRange},
};

} // namespace

bool parseTunebenchNumber(const std::string& word, double* value) {
    if (word.empty())
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size())
        return false;
    if (value)
        *value = parsed;
    return true;
}

bool parseTunebenchOptions(const std::vector<std::string>& args, TunebenchOptions* options,
                           std::string* error) {
    TunebenchOptions parsed;
    for (const OptionRow& row : kOptions)
        if (const char* value = std::getenv(row.variable); value && *value)
            parsed.*row.field = value;
    std::vector<std::string> commands;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        if (arg == "--show-ui") {
            parsed.showUi = true;
            continue;
        }
        const OptionRow* row = nullptr;
        for (const OptionRow& r : kOptions)
            if (arg == r.option)
                row = &r;
        if (row) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            parsed.*row->field = args[++i];
            continue;
        }
        if (arg.rfind("-", 0) == 0 && !parseTunebenchNumber(arg, nullptr)) {
            *error = "unknown option " + arg;
            return false;
        }
        commands.push_back(arg);
    }
    if (!parsed.port.empty() && !linkwell_detail::decimalIn(parsed.port.c_str(), 1, 65535)) {
        *error = "bad port " + parsed.port;
        return false;
    }
    if (!linkwell_detail::decimalIn(parsed.seconds.c_str(), 1, 86400)) {
        *error = "bad wait " + parsed.seconds;
        return false;
    }
    if (!parsed.ini.empty() && baseFolderOfIni(parsed.ini).empty()) {
        *error = "the driver reads its settings as BASE/Instr/default/zida_config.ini, not " +
                 parsed.ini;
        return false;
    }
    if (!parsed.massRange.empty() && !linkwell_detail::decimalIn(parsed.massRange.c_str(), 0, 2)) {
        *error = "bad mass range " + parsed.massRange + " (0, 1 or 2)";
        return false;
    }
    if (parsed.ui != "none" && parsed.ui != "partial" && parsed.ui != "full") {
        *error = "bad window kind " + parsed.ui + " (none, partial or full)";
        return false;
    }
    if (!parsed.help && commands.empty()) {
        *error = "no command";
        return false;
    }
    if (!commands.empty()) {
        parsed.command = commands.front();
        parsed.arguments.assign(commands.begin() + 1, commands.end());
    }
    if (parsed.command == "identity" && !parsed.arguments.empty()) {
        *error = "identity takes no arguments";
        return false;
    }
    *options = parsed;
    return true;
}

std::string baseFolderOfIni(const std::string& ini) {
    const std::filesystem::path path = std::filesystem::path(ini).lexically_normal();
    const std::filesystem::path folder = path.parent_path();
    if (path.filename() != "zida_config.ini" || folder.filename() != "default" ||
        folder.parent_path().filename() != "Instr")
        return {};
    const std::filesystem::path base = folder.parent_path().parent_path();
    return base.empty() ? std::string(".") : base.string();
}

std::string tunebenchUsage() {
    return std::string(
               "usage: tunebench [OPTIONS] COMMAND [ARGUMENTS]\n"
               "  Brings the driver online against the controller's firmware (as\n"
               "  marrowickHost does), waits until the instrument delivers spectra and\n"
               "  runs one command of the tuning side against it.\n"
               "Commands:\n"
               "  identity             model, type, options, bin width and time range\n"
               "  ramp NAME START END STEP MASS...\n"
               "                       ramps the setpoint NAME (an internal name, or a group\n"
               "                       such as \"Slits Offset\") from START to END by STEP,\n"
               "                       measuring the peak height of the masses; prints the\n"
               "                       result, the optimum and the height at every step\n"
               "  calibrate            calibrate the mass axis over the default calibrants:\n"
               "                       coefficients (ns, us), residuals (ppm) and their RMS\n"
               "  display [MASS MASS]  the tune spectrum display: two small plots zoomed to\n"
               "                       the masses (default 226.9515 and 498.9012) beside the\n"
               "                       full-range plot, live, for --seconds; with --zoom the\n"
               "                       full plot shows a window around that mass, with\n"
               "                       --report the report images are written, then it ends\n"
               "  panel                the tune panel over this driver, switched into Tune,\n"
               "                       for --seconds (or, with --screenshots, a picture of\n"
               "                       each main tab)\n"
               "  quad profile|checktune|calibrate [initial]\n"
               "                       the quadrupole tune module: the two profiles of the\n"
               "                       profile button (Wide), the check tune of Wide,\n"
               "                       Medium and Narrow with its status blocks, or the\n"
               "                       calibration of the three peak widths (initial: from\n"
               "                       the DAC defaults) with the words it leaves; the logs\n"
               "                       in the tune folder's Logfiles\n"
               "  autotune TYPE [--show-ui]\n"
               "                       one tune through the autotune server (TYPE a number or\n"
               "                       a name such as test or max_resolution): each status,\n"
               "                       then the final one and the two logs, the largest\n"
               "                       calibrant's resolution and abundance before and after;\n"
               "                       exits 0 for a\n"
               "                       final 0, 1 for 1 (aborted), 2 for any other end; with\n"
               "                       --show-ui the status window \"Autotune\" (its pane,\n"
               "                       the live spectrum, Abort) while the tune runs\n"
               "Options (each also as the environment variable named after it):\n"
               "  --host ADDRESS       firmware host, TUNEBENCH_HOST (default: MARROWICK_HOST,\n"
               "                       else ") +
           kDefaultControllerAddress +
           ")\n"
           "  --port PORT          firmware atom port, TUNEBENCH_PORT (default: LINKWELL_PORT,\n"
           "                       else " +
           std::to_string(kLinkwellDefaultPort) +
           ")\n"
           "  --ini FILE           the driver's settings file BASE/Instr/default/zida_config.ini,\n"
           "                       TUNEBENCH_INI (default: under QTOF_BASE_FOLDER)\n"
           "  --tune-folder DIR    the tune folder, TUNEBENCH_TUNE_FOLDER (default:\n"
           "                       QTOF_TUNE_FOLDER, else BASE/Tune)\n"
           "  --seconds N          longest wait for an instrument that delivers spectra,\n"
           "                       TUNEBENCH_SECONDS (default 120); for display, how long it\n"
           "                       shows (the wait is then 120 s)\n"
           "  --ui KIND            the ramp's window: none, partial (shown while it runs)\n"
           "                       or full (the user chooses the optimum), TUNEBENCH_UI\n"
           "                       (default partial)\n"
           "  --zoom MASS          display: the full plot zoomed to MASS +/- 2 (m/z),\n"
           "                       TUNEBENCH_ZOOM\n"
           "  --report FOLDER      display: after --seconds, the report images of the\n"
           "                       displayed spectra as FOLDER/FullSpectrum.emf and\n"
           "                       FOLDER/Mass<m/z>.emf (the folder is made),\n"
           "                       TUNEBENCH_REPORT\n"
           "  --screenshots DIR    panel: save tunePanel_<tab>.png of each main tab into DIR\n"
           "                       and end; autotune --show-ui: save autotuneWindow.png of\n"
           "                       the window as the tune ended, TUNEBENCH_SCREENSHOTS\n"
           "  --mass-range N       the transient length the driver runs, 0 (100 to 1700\n"
           "                       m/z), 1 (3200) or 2 (20000), set before it goes online,\n"
           "                       TUNEBENCH_MASS_RANGE (default: the driver's own)\n"
           "  --check-classes      look up every class of the libraries it loads and end\n"
           "                       (status 1 when one is missing; given alone)\n"
           "  --help               this text\n"
           "Exit status: 0 the command succeeded; 1 the instrument or a driver call\n"
           "  failed (autotune: the tune was aborted); 2 a bad command line (autotune:\n"
           "  the tune ended otherwise); 3 the controller refused the connection to its\n"
           "  atom port (no firmware listens there), known within a few seconds.\n";
}
