// A tune toolbox over the simulated driver for the tests of its setpoints and
// logs: a temporary tune folder with TunePreferences.xml and Logfiles,
// simulated time, the simulated Q-TOF driver registered as "442_1", a queue
// executor bound to the test's thread (the caller's message queue the long
// waits pump) and the TuneGlobals made over them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "executor.h"
#include "shell/TuneGlobals.h"
#include "simulatedDriver.h"
#include "tuneMessageQueue.h"
#include "tuneTestSupport.h"

class TuneGlobalsTest : public TuneFolderTest {
  protected:
    TuneGlobalsTest() {
        writePreferences("No");
        std::filesystem::create_directory(file("Logfiles"));
    }

    void writePreferences(const std::string& logSetpointTraffic) {
        write("TunePreferences.xml",
              "<?xml version=\"1.0\"?>\n<TunePreferences>\n  <AbortFlag>0</AbortFlag>\n"
              "  <LogSetpointTraffic>" +
                  logSetpointTraffic +
                  "</LogSetpointTraffic>\n"
                  "  <UseRnDInstrComponentFlagOverrides>No</UseRnDInstrComponentFlagOverrides>\n"
                  "  <RnDOverride_ThisInstrIsZIDA>No</RnDOverride_ThisInstrIsZIDA>\n"
                  "  <RnDOverride_ThisInstrIsTOF>No</RnDOverride_ThisInstrIsTOF>\n"
                  "</TunePreferences>\n");
    }

    // Stands the driver up (replacing one before) and makes the toolbox over it.
    void standUp(SimulatedInstrumentOptions options = {}) {
        tune_.reset();
        driver_.reset();
        driver_.emplace(options, &time_.clock());
        ASSERT_EQ(driver_->status(), S_OK);
        tune_ = makeComObject<TuneGlobals>();
    }

    SimulatedDriver& driver() { return *driver_; }
    SimulatedInstrument& instrument() { return driver_->instrument(); }
    TuneGlobals& tune() { return *tune_; }
    uint64_t now() { return time_.clock().milliseconds(); }

    // The caller's abort button, pressed by its handler at the n-th pump of
    // the caller's message queue (from 1).
    void abortAtPump(int n) {
        pumpsLeft_ = n;
        hook_.emplace([this] {
            if (pumpsLeft_ > 0 && --pumpsLeft_ == 0)
                abort_->TriggerAbort(nullptr);
        });
    }

    std::shared_ptr<QueueExecutor> queue_ = std::make_shared<QueueExecutor>();
    ExecutorBinding binding_{queue_};
    std::optional<SimulatedDriver> driver_;
    ComPtr<TuneGlobals> tune_;
    ComPtr<AbortHelper> abort_ = makeComObject<AbortHelper>();
    int pumpsLeft_ = 0;
    std::optional<ScopedTuneEventPump> hook_;
};
