// tunebench's `display` command: the tune spectrum display control, created
// through the class registry with its window, attached to the signal buffer
// service that the globals object finds (the driver's), shown for a while:
// the multiple display of two masses, both small plots attached and zoomed
// to a window around their mass, beside the full-range plot. The window
// runs in a Qt event loop on this thread; a screenshot of it is saved when
// a folder is given (QTOF_SCREENSHOT_FOLDER). With a zoom mass the full plot
// shows the window around it; with a report folder the report images are
// written as the tune report export writes them (captures prepared, the
// full range and each mass zoomed in turn, the plots redrawn, one EMF an
// image, the plots restored), and the command ends.
#pragma once

#include <string>
#include <vector>

struct DisplayCommand {
    std::vector<float> masses = {226.9515f, 498.9012f}; // two sodium formate clusters
    float windowMz = 4.0f;
    int seconds = 120;
    double zoomMz = 0.0;      // above 0: the full plot's window centre
    std::string reportFolder; // not empty: write the report images there
};

// [MASS MASS] after `display`; false with the reason for a malformed value.
bool parseDisplayCommand(const std::vector<std::string>& arguments, DisplayCommand* command,
                         std::string* error);

// --zoom and --report as given (empty: not given); false with the reason
// for a zoom that is no mass.
bool applyDisplayOptions(const std::string& zoom, const std::string& report,
                         DisplayCommand* command, std::string* error);

struct DisplayReport {
    bool ok = false;
    std::string message;             // what was shown, or the failure
    std::vector<std::string> images; // the report images written
};

DisplayReport displayThroughControl(const DisplayCommand& command);
