// The fixture of the data-instance tests: a temporary base folder with the
// instrument folder and its zida_config.ini, the framework's folders and
// instrument type pointed at it, the fake method object registered under
// its class id, the stand-in record cleared, and at the end every driver
// object gone and the process's data instance deleted.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CDataInstance.h"
#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "Log_File.h"
#include "RecordingCommDrv.h"
#include "cLocale.h"
#include "scopedSetting.h"
#include "tempFolder.h"

class DataInstanceTest : public ::testing::Test {
  protected:
    DataInstanceTest()
        : baseSetting("QTOF_BASE_FOLDER", base.path().c_str()),
          tuneSetting("QTOF_TUNE_FOLDER", (base.path() / "Tune").c_str()),
          typeSetting("QTOF_INSTRUMENT_TYPE", "ZIRI"), hostSetting("MARROWICK_HOST", nullptr) {
        std::filesystem::create_directories(base.path() / "Instr" / "default");
        standInCalls().clear();
        globalEnumMSInstumentType = -1;
        globalNewGenerationFlag = 0;
        setGlobalModelName(Bstr(""));
    }
    ~DataInstanceTest() override {
        drivers.clear();
        CDataInstance::DeleteShared();
        Log_File::Close();
    }

    // Writes the [ZIRI] section of zida_config.ini (lines "Key=Value").
    void writeConfig(const std::vector<std::string>& lines) {
        std::ofstream out(configPath());
        out << "[ZIRI]\r\n";
        for (const std::string& line : lines)
            out << line << "\r\n";
    }
    std::string configPath() const {
        return (base.path() / "Instr" / "default" / "zida_config.ini").string();
    }
    std::string logPath() const { return (base.path() / "driver.log").string(); }
    std::string logText() const { return readWholeFile(logPath()); }

    FakeDriverObject& addDriver() {
        drivers.push_back(std::make_unique<FakeDriverObject>());
        return *drivers.back();
    }
    CDataInstance& instance() { return CDataInstance::Shared(); }

    TempFolder base;
    ScopedSetting baseSetting;
    ScopedSetting tuneSetting;
    ScopedSetting typeSetting;
    ScopedSetting hostSetting;
    FakeMethodObjectClass methodObjects;
    std::vector<std::unique_ptr<FakeDriverObject>> drivers;
};

// Reports of one id among a driver object's reports, by the catalogue's text.
inline size_t reportsOf(const FakeDriverObject& driver, int32_t id) {
    const std::string text = messageCatalogue().text(id).value_or("?");
    size_t n = 0;
    for (const RecordedReport& r : driver.reports())
        if (r.fields.message.str().rfind(text, 0) == 0)
            ++n;
    return n;
}
