// A test against the controller-services stand-in: the tool's settings aimed
// at it (controller base, ports, working folder), no fixed pauses.
#pragma once

#include "fernliftSettings.h"
#include "sessionFixture.h"
#include "standIn.h"
#include "updateSequence.h"

class StandInFixture : public SessionFixture {
  protected:
    // Starts the stand-in with these options and aims the tool at it.
    bool startStandIn(const std::vector<std::string>& options = {}) {
        if (!standIn_.start(options))
            return false;
        aimTool();
        return true;
    }
    void aimTool(int consolePort = 1) {
        tool_.controllerAddress = "127.0.0.1";
        tool_.controllerBase = standIn_.base();
        tool_.telnetPort = standIn_.telnetPort();
        tool_.ftpPort = standIn_.ftpPort();
        tool_.consolePort = consolePort;
        tool_.rcLocal = standIn_.base() + "/etc/rc.d/rc.local";
        tool_.listFolder = standIn_.work();
        tool_.sessionLog = folder_ + "/InstallD.txt";
        tool_.promptTimeout = 10;
        tool_.restartWait = 10;
        tool_.waitScale = 0;
        applyFernliftSettings(tool_);
    }
    std::string inBase(const std::string& path) const { return standIn_.base() + "/" + path; }
    std::string inWork(const std::string& path) const { return standIn_.work() + "/" + path; }

    ControllerStandIn standIn_;
    FernliftSettings tool_;
};
