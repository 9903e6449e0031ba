// tunebench's `panel` command: the tune panel, created through the class
// registry with its window over the driver that tunebench brought online
// (the panel finds it through the instrument manager as the host's), shown
// and switched into the "Tune" context, for --seconds. With a screenshots
// folder, a picture of each main tab is saved there (tunePanel_<key>.png)
// and the command ends. The window runs in a Qt event loop on this thread,
// which is the panel's user-interface thread: the driver's notifications
// are posted to it and the panel's pauses pump it. Until the host of the
// acquisition framework's stand-in takes the panel over.
#pragma once

#include <string>
#include <vector>

struct PanelCommand {
    int seconds = 120;
    std::string screenshots; // folder; empty: no pictures
};

struct PanelReport {
    bool ok = false;
    std::string message;
    std::vector<std::string> pictures; // the files written
};

PanelReport showTunePanel(const PanelCommand& command);
