// The fixture of the data-instance tests: a temporary base folder with the
// instrument folder and its zida_config.ini, the framework's folders and
// instrument type pointed at it, the fake method object registered under
// its class id, the stand-in record cleared, and at the end every driver
// object gone and the process's data instance deleted.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "RecordingCommDrv.h"
#include "RecordingDataWriter.h"
#include "cLocale.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "scopedSetting.h"
#include "tempFolder.h"
#include "tickCount.h"

class DataInstanceTest : public ::testing::Test {
  protected:
    DataInstanceTest()
        : baseSetting("QTOF_BASE_FOLDER", base.path().c_str()),
          tuneSetting("QTOF_TUNE_FOLDER", (base.path() / "Tune").c_str()),
          typeSetting("QTOF_INSTRUMENT_TYPE", "ZIRI"), hostSetting("MARROWICK_HOST", nullptr) {
        std::filesystem::create_directories(base.path() / "Instr" / "default");
        globalEnumMSInstumentType = -1;
        globalNewGenerationFlag = 0;
        setGlobalModelName(Bstr(""));
    }
    ~DataInstanceTest() override {
        drivers.clear();
        CDataInstance::DeleteShared();
        Log_File::Close();
        // Only now, with the worker gone, may the test's clock go.
        scopedClock_.reset();
        clock_.reset();
    }

    // A manual process clock for the rest of the test, starting at `startMs`.
    // The fixture keeps it until the worker has ended: a clock of the test
    // body's own would go while the worker may still be reading it.
    ManualClock& manualClock(uint64_t startMs) {
        scopedClock_.reset();
        clock_ = std::make_unique<ManualClock>(startMs);
        scopedClock_.emplace(*clock_);
        return *clock_;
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

    // A client of the shared instance; the run's data files then go to a
    // recording writer whose calls dataWrites keeps.
    FakeDriverObject& addDriver() {
        drivers.push_back(std::make_unique<FakeDriverObject>());
        if (CQTofISTD* istd = instance().QTofISTD())
            istd->SetWriterFactory(
                [writes = dataWrites] { return std::make_unique<RecordingDataWriter>(writes); });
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
    std::shared_ptr<CallRecord> dataWrites = std::make_shared<CallRecord>();

  private:
    std::unique_ptr<ManualClock> clock_;
    std::optional<ScopedClock> scopedClock_;
};

// Whether `condition` comes to hold within the time (polled every 2 ms):
// the tests' wait for the worker and the receive thread.
inline constexpr unsigned kWaitMs = 5000;
inline bool eventually(const std::function<bool()>& condition, unsigned timeoutMs = kWaitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Whether a reported text starts with a catalogue text, each of its "%s"
// standing for any argument.
inline bool startsWithMessage(const std::string& reported, const std::string& format) {
    size_t at = 0;
    size_t from = 0;
    for (bool first = true;; first = false) {
        const size_t placeholder = format.find("%s", from);
        const std::string piece = format.substr(
            from, placeholder == std::string::npos ? std::string::npos : placeholder - from);
        const size_t found = first ? (reported.compare(0, piece.size(), piece) == 0 ? 0 : std::string::npos)
                                   : reported.find(piece, at);
        if (found == std::string::npos)
            return false;
        at = found + piece.size();
        if (placeholder == std::string::npos)
            return true;
        from = placeholder + 2;
    }
}

// Reports of one id among a driver object's reports, by the catalogue's text.
inline size_t reportsOf(const FakeDriverObject& driver, int32_t id) {
    const std::string text = messageCatalogue().text(id).value_or("?");
    size_t n = 0;
    for (const RecordedReport& r : driver.reports())
        if (startsWithMessage(r.fields.message.str(), text))
            ++n;
    return n;
}
