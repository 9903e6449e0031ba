// Support for the autotune server's tests: a temporary tune folder (a copy of
// config/tune) with simulated time, the tuning side's simulated driver with
// a scripted instrument (a response table by setpoint index on the
// instrument's per-peak abundance hook), a recording status sink, a
// recording status window, a client thread whose queue the test pumps like
// a message loop, and golden files (compared line by line; regenerated only
// when QTOF_REGENERATE_GOLDEN=1 is set for a deliberate change).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "executor.h"
#include "server/autotuneServer.h"
#include "simulatedDriver.h"
#include "tuneTestSupport.h"

// The response of every calibrant peak to the setpoints of the table: the
// product, over the rows, of a bell about each row's optimum (height at the
// optimum 1, falling to 1/e at `width` away), each ion's width scaled by
// (1 + widthPerMz * m/z), times every joined hook (such as the rows of
// aicResponses.h: rfResponse, quadAmuResponse).
struct ResponseRow {
    int32_t index;
    double optimum;
    double width;
    double widthPerMz = 0.0;
};
using PeakResponse = std::function<double(const AcquisitionSettings&, double)>;
PeakResponse responseTable(std::vector<ResponseRow> rows, double gain = 1.0,
                           std::vector<PeakResponse> joined = {});

// One status as the sink saw it, with the thread it arrived on.
struct SeenStatus {
    int32_t code;
    std::string message;
    std::thread::id thread;
};

class RecordingStatusSink : public ComObjectRoot, public __IAutotune {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__IAutotune>, ComInterface<IDispatch, __IAutotune>>;
    HRESULT newAutotuneStatus(int32_t* status, Bstr* message) override {
        {
            std::lock_guard lock(mutex);
            seen.push_back({*status, message->str(), std::this_thread::get_id()});
        }
        if (onStatus)
            onStatus(*status);
        return S_OK;
    }
    std::vector<SeenStatus> statuses() const {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::vector<int32_t> codes() const {
        std::vector<int32_t> out;
        for (const SeenStatus& s : statuses())
            out.push_back(s.code);
        return out;
    }
    // The first status that ends a tune (0, 1 or negative). Looked for in
    // place: a test's wait asks for it every few milliseconds.
    std::optional<SeenStatus> final() const {
        std::lock_guard lock(mutex);
        for (const SeenStatus& s : seen)
            if (s.code <= 1 && s.code != kRampInProgressStatus)
                return s;
        return std::nullopt;
    }
    mutable std::mutex mutex;
    std::vector<SeenStatus> seen;
    std::function<void(int32_t)> onStatus;
};

// Every call the status window got, from any object, in order.
struct WindowLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// The simulated instrument of these tests: a spectrum up to about m/z 1280
// (five calibrants of the board, clearly above the shipped minimum
// abundance), without noise, each setpoint shown in the next spectrum.
SimulatedInstrumentOptions calibrantInstrument();

class AutotuneTest : public TuneFolderTest {
  protected:
    explicit AutotuneTest(SimulatedInstrumentOptions options = calibrantInstrument());
    ~AutotuneTest() override;

    // The copied TunePreferences.xml with an element set (nullopt: removed).
    void setPreference(const std::string& name, std::optional<std::string> value);
    void setTuneParam(const std::string& name, const std::string& value);
    std::string preferenceValue(const std::string& name);

    ComPtr<_IAutotune> create();
    void advise(const ComPtr<_IAutotune>& object, const ComPtr<RecordingStatusSink>& sink);
    HRESULT start(const ComPtr<_IAutotune>& object, int32_t type, bool showUI = false);
    // Pumps the client's queue until the sink saw a final status (or `bound`
    // of real time passed: a tune that computes long spectra under a
    // sanitizer needs more), moving simulated time by the dispatcher's interval
    // first (unless the timer has been moved past already) and again
    // whenever 5 s pass without a final status (only a stuck tune waits that
    // long: the scenarios' dates stay those of one interval).
    bool runUntilFinal(const ComPtr<RecordingStatusSink>& sink, bool timerDue = false,
                       std::chrono::seconds bound = std::chrono::seconds(20));
    // The ends of a tune: no context thread left (or false after 10 s).
    bool allEnded() { return AutotuneServer::waitUntilAllEnded(10000); }

    // The logs of the Logfiles folder whose names begin with prefix, in name order.
    std::vector<std::string> logs(const std::string& prefix) const;
    std::vector<std::string> lines(const std::string& path) const;
    // The driver's names of these setpoints (a group's members, as a
    // scripted ramp server takes them).
    std::vector<std::string> setpointNames(const std::vector<int32_t>& indexes);

    std::shared_ptr<QueueExecutor> queue = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{queue};
    std::optional<SimulatedDriver> driver;
    std::shared_ptr<WindowLog> windowCalls = std::make_shared<WindowLog>();
    ComPtr<RecordingStatusSink> sink = makeComObject<RecordingStatusSink>();
};

// The golden file tests/golden/<name>.txt against `actual`: equal, or
// written anew under QTOF_REGENERATE_GOLDEN=1.
void expectGolden(const std::string& name, const std::string& actual);
