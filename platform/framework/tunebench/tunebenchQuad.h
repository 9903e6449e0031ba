// tunebench's `quad` command: the tune control's quadrupole tune module over
// this driver, with the tune spectrum display's window showing its two
// profile plots: `quad profile` runs the two profiles of the quadrupole
// tab's profile button (the Wide peak width), `quad checktune` the check
// tune of Wide, Medium and Narrow, printing its status blocks and the log
// it wrote, `quad calibrate [initial]` the automatic calibration of the
// three peak widths (the quad autotune's first and last step), printing its
// status lines and the DAC words it leaves. A screenshot of the plots is
// saved when a folder is given (QTOF_SCREENSHOT_FOLDER).
#pragma once

#include <string>
#include <vector>

struct QuadCommand {
    bool checkTune = false; // else the profiles or the calibration
    bool calibrate = false;
    bool initial = false; // the calibration's initial mode
    std::string source = "ESI";
    std::string polarity = "Positive";
};

// profile, checktune or calibrate [initial] after `quad`; false with the
// reason otherwise.
bool parseQuadCommand(const std::vector<std::string>& arguments, QuadCommand* command,
                      std::string* error);

struct QuadReport {
    bool ok = false;
    std::string message; // the status text, or the failure
};

QuadReport quadThroughModule(const QuadCommand& command);
