// The driver's data instance against the real Velmond: a temporary base
// folder holding the driver's configuration (its trace file inside it),
// the ZIRI instrument type, the controller on loopback, the fake method
// objects, the server, and once attached the link's settings and a
// registered driver object. Each test starts the server with the options
// it needs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "linkwellSettings.h"
#include "scopedSetting.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

class DriverFirmwareTest : public ::testing::Test {
  protected:
    DriverFirmwareTest()
        : baseSetting_("QTOF_BASE_FOLDER", base_.path().c_str()),
          typeSetting_("QTOF_INSTRUMENT_TYPE", "ZIRI"), hostSetting_("MARROWICK_HOST", "127.0.0.1"),
          // The driver's waits run at the pace of the healthy instrument's
          // server: its recoveries and watchdog in seconds, not tens of them.
          waitScaleSetting_("MARROWICK_WAIT_SCALE",
                            std::to_string(kHealthyBoardWaitScale).c_str()) {
        std::filesystem::create_directories(base_.path() / "Instr" / "default");
        writeDriverConfiguration("");
    }
    ~DriverFirmwareTest() override { detachDriver(); }

    // The driver's configuration file: its trace file, then `more` (lines
    // ending in "\r\n").
    void writeDriverConfiguration(const std::string& more) {
        std::ofstream(base_.path() / "Instr" / "default" / "zida_config.ini")
            << "[ZIRI]\r\nTraceFile=" << logPath() << "\r\n"
            << more;
    }
    // The link to the running server and a registered driver object (which
    // makes the data instance).
    void attachDriver() {
        link_ = std::make_unique<ScopedLinkwellSettings>(
            LinkwellSettings{server_.atomPort(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
        driver_ = std::make_unique<FakeDriverObject>();
        ASSERT_EQ(driver_->addResult(), S_OK);
    }
    // Offline first: the receive thread ends and closes the link; then the
    // data instance and its log go. A test whose members the worker uses
    // (an injected clock) calls it from its own destructor.
    void detachDriver() {
        driver_.reset();
        CDataInstance::DeleteShared();
        Log_File::Close();
    }

    CDataInstance& instance() { return CDataInstance::Shared(); }
    std::string logPath() const { return (base_.path() / "driver.log").string(); }
    std::string driverLog() const {
        std::ifstream in(logPath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempFolder base_;
    ScopedSetting baseSetting_;
    ScopedSetting typeSetting_;
    ScopedSetting hostSetting_;
    ScopedSetting waitScaleSetting_;
    FakeMethodObjectClass methodObjects_;
    VelmondServer server_;
    std::unique_ptr<ScopedLinkwellSettings> link_;
    std::unique_ptr<FakeDriverObject> driver_;
};
