// tunebench's `autotune` command: one tune through the autotune server's
// class, as the tune panel runs it. TYPE is an AUTOTUNE_TYPES value, its
// name, or its name without "AUTO_" in any case ("test", "max_resolution").
// The client's thread pumps its own queue; each status is printed as it
// comes (code, name, message), then the final one with the paths of the
// autotune log and the autotune data log. With --show-ui the client's thread
// is the GUI thread of a QApplication, the server's windows are the Qt ones
// (the status window shows while the tune runs) and, with a screenshot
// folder, the window's picture is saved as the tune ends. Before the tune
// and after its final status it prints the resolution and the abundance of
// the largest calibrant of the tune range, so that the user sees what the
// tune gained.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AutotuneCommand {
    int32_t type = 0;
    bool showUi = false;
    std::string screenshots; // with showUi: the folder of autotuneWindow.png
};

// TYPE; false with the reason for a missing, extra or unknown one.
bool parseAutotuneCommand(const std::vector<std::string>& arguments, bool showUi,
                          AutotuneCommand* command, std::string* error);

struct AutotuneStatusLine {
    int32_t code = 0;
    std::string message;
};

struct AutotuneReport {
    bool finished = false; // a final status came
    std::string failure;   // why the tune could not start or end
    std::vector<AutotuneStatusLine> statuses;
    std::string autotuneLog; // empty: none written
    std::string dataLog;
    std::string screenshot; // the window's picture, when one was saved
};

// Runs the tune, printing each status to stdout as it comes; waits at most
// timeoutSeconds for the final status. `idle` runs between two turns of the
// client's queue (a GUI loop's events); `ended` once the final status came,
// before the object goes (its window still up).
AutotuneReport autotuneThroughServer(const AutotuneCommand& command, int timeoutSeconds,
                                     const std::function<void()>& idle = {},
                                     const std::function<void()>& ended = {});
// The command as tunebench runs it: with showUi on Qt (see above).
AutotuneReport runAutotuneCommand(const AutotuneCommand& command, int timeoutSeconds);

// The name of a status: its AUTOTUNE_STATUS member, "RAMP_IN_PROGRESS" for
// 200, else "".
std::string autotuneStatusName(int32_t code);
std::string formatAutotuneStatus(const AutotuneStatusLine& status);
std::string formatAutotuneFinal(const AutotuneReport& report);
// The largest calibrant of the tune range and its peak's resolution and
// abundance (the tune library's peak attributes in a 2 m/z window, each
// averaged over three spectra); measured false with the reason when there is
// no calibrant or no peak.
struct LargestCalibrantFigures {
    bool measured = false;
    double mz = 0.0;
    double resolution = 0.0;
    double abundance = 0.0;
    std::string failure;
};
LargestCalibrantFigures measureLargestCalibrant();
// "before: largest calibrant m/z 1586.699962: resolution 8306, abundance 9725"
std::string formatLargestCalibrant(const std::string& when, const LargestCalibrantFigures& figures);

// 0 for a final 0, 1 for 1, 2 for any other end (and for none).
int autotuneExitStatus(const AutotuneReport& report);

// What a tune that ended done leaves, kept as the tune panel keeps it: the
// driver saves its tune setpoints as the tune file "Autotune.tun" of the
// tune folder, which becomes the tune file the driver loads from then on
// (the next command starts from the tune), and a copy goes into the tune
// log, Logfiles/Autotun_YYYYMMDD_HHmmss.tun. `tune` is the driver's tune
// interface. The lines to print ("tune file: PATH", "tune log: PATH"), or
// the failure.
struct KeptTune {
    bool ok = false;
    std::string tuneFile;
    std::string tuneLog;
    std::string failure;
};
struct IQvlMSSTune;
KeptTune keepTune(IQvlMSSTune* tune);
std::string formatKeptTune(const KeptTune& kept);
