// The folders and settings of a driver that runs without a firmware link,
// for tests: a temporary base folder with Instr/default and Tune, the
// instrument type ZIRI, the framework's installation folder given, the host
// "none" and the client waits scaled (null: unscaled). zida_config.ini holds
// the ZIRI section with Host=none and the lines a test adds.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scopedSetting.h"
#include "tempFolder.h"

struct OfflineDriverFolders {
    explicit OfflineDriverFolders(const char* installFolder, const char* waitScale = nullptr)
        : baseSetting("QTOF_BASE_FOLDER", base.path().c_str()),
          tuneSetting("QTOF_TUNE_FOLDER", (base.path() / "Tune").c_str()),
          typeSetting("QTOF_INSTRUMENT_TYPE", "ZIRI"),
          installSetting("QTOF_INSTALL_FOLDER", installFolder),
          hostSetting("MARROWICK_HOST", "none"), waitSetting("MARROWICK_WAIT_SCALE", waitScale) {
        std::filesystem::create_directories(base.path() / "Instr" / "default");
        std::filesystem::create_directories(base.path() / "Tune");
        writeConfig({});
    }

    // zida_config.ini: Host=none and the lines given ("Key=Value").
    void writeConfig(const std::vector<std::string>& lines) const {
        std::ofstream out(base.path() / "Instr" / "default" / "zida_config.ini");
        out << "[ZIRI]\r\nHost=none\r\n";
        for (const std::string& line : lines)
            out << line << "\r\n";
    }

    TempFolder base;
    ScopedSetting baseSetting;
    ScopedSetting tuneSetting;
    ScopedSetting typeSetting;
    ScopedSetting installSetting;
    ScopedSetting hostSetting;
    ScopedSetting waitSetting;
};
