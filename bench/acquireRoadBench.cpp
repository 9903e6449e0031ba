// The whole acquisition road at the instrument's pace: Velmond on the
// healthy emulated board, a method asking for 262,144 points and 76
// transients a spectrum (50 spectra a second at 1 GHz; the driver holds the
// points to the method's mass range and the rate to its fastest, 40 a
// second), and `marrowickHost acquire` of it for 20 s, the driver writing
// the run file. A client of the server of its
// own counts the containers the firmware sent while the run ran; the host's
// run file says what it received. The host's processor time over the run
// (from its start to the stop, before the close and the export) per
// spectrum is printed beside the raw figure of the spectrum road's baseline
// in the same run: the same container bytes over plain loopback TCP.
// Targets: no spectrum lost at 50 a second, the host under one core.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Pendrowe.h"
#include "QvlMSParameterInterfaces.h"
#include "atom.h"
#include "atomClient.h"
#include "backgroundProgram.h"
#include "classRegistry.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "rawLoopback.h"
#include "readyInstrument.h"
#include "runFile.h"
#include "scopedSetting.h"
#include "tempFolder.h"
#include "velmondServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRunSeconds = 20.0;
constexpr double kPoints = 262'144.0;
constexpr double kTransients = 76.0; // 262,144 x 76 samples at 1 GHz: 19.9 ms
constexpr int kRunState = 4;         // the firmware's run state while a run runs
constexpr int kRawContainers = 400;

// The bench's method: MS, no stop time, the spectrum's points and transients.
bool writeMethod(const std::string& path) {
    ComPtr<IQvlMSSp> method;
    if (FAILED(createInstance(CLSID_QvlMSSp, method, CLSCTX_INPROC_SERVER)))
        return false;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(setpoints);
    const auto put = [&](const char* name, const Variant& value) {
        int32_t index = -1;
        return setpoints && SUCCEEDED(setpoints->SetpointIndex(Bstr(name), &index)) &&
               SUCCEEDED(setpoints->put_SetpointValue(index, 0, 0, value));
    };
    return put("MSMSMode", Variant(int16_t{0})) && put("StopMode", Variant(int16_t{1})) &&
           put("StorageMode", Variant(int16_t{2})) && put("numPts", Variant(kPoints)) &&
           put("numTrans", Variant(kTransients)) && SUCCEEDED(method->SaveMethod(Bstr(path)));
}

// Counts the containers of the run (the firmware's run state) that reach a
// client of its own, and their size.
class RunObserver {
  public:
    bool start(int port) {
        if (!client_.connectTo(port))
            return false;
        thread_ = std::thread([this] {
            while (!stop_) {
                const std::vector<uint32_t> a = client_.receive(0.2);
                if (a.size() <= static_cast<size_t>(kContainerHeadWords) ||
                    a[CAtom::ulType] != eDataContainer)
                    continue;
                if (runStateOf(a) == kRunState) {
                    ++running_;
                    words_ = a.size();
                }
            }
        });
        return true;
    }
    ~RunObserver() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long running() const { return running_; }
    size_t words() const { return words_; }

  private:
    AtomClient client_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> running_{0};
    std::atomic<size_t> words_{0};
};

long long numberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

} // namespace

int main() {
    TempFolder base;
    TempFolder out;
    const std::string config = std::string(QTOF_CONFIG_DIR) + "/framework";
    const std::string method = (base.path() / "bench.m").string();
    {
        ScopedSetting install("QTOF_INSTALL_FOLDER", config.c_str());
        if (!writeMethod(method)) {
            std::fprintf(stderr, "bench_acquireRoad: the method was not written\n");
            return 1;
        }
    }
    VelmondServer server;
    if (!server.start(healthyBoardOptions(server))) {
        std::fprintf(stderr, "bench_acquireRoad: the server did not start\n%s\n",
                     server.log().c_str());
        return 1;
    }
    RunObserver observer;
    if (!observer.start(server.atomPort())) {
        std::fprintf(stderr, "bench_acquireRoad: no client connection\n");
        return 1;
    }
    BackgroundProgram host;
    const std::string log = (base.path() / "host.log").string();
    host.start({MARROWICK_HOST_PROGRAM, "acquire", method, "--duration",
                std::to_string(kRunSeconds), "--out", out.path().string(), "--host", "127.0.0.1",
                "--port", std::to_string(server.atomPort()), "--base", base.path().string()},
               log,
               {{"QTOF_INSTALL_FOLDER", config},
                {"QTOF_INSTRUMENT_TYPE", "ZIRI"},
                {"QTOF_MZML_EXPORT", "0"},
                {"LINKWELL_SOURCE_ADDRESS", ""}});
    // The host's processor time from the run's start to its stop.
    double cpuAtStart = -1.0, cpuAtStop = -1.0;
    Clock::time_point startedAt{}, stoppedAt{};
    const auto until = Clock::now() + std::chrono::seconds(400);
    while (Clock::now() < until && host.running()) {
        const std::string text = host.output();
        if (cpuAtStart < 0 && text.find("marrowickHost: run started") != std::string::npos) {
            cpuAtStart = host.cpuSeconds();
            startedAt = Clock::now();
        }
        if (cpuAtStart >= 0 && cpuAtStop < 0 &&
            text.find("the run file holds") != std::string::npos) {
            cpuAtStop = host.cpuSeconds();
            stoppedAt = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int status = host.waitExit(600.0);
    const std::string text = host.output();
    const long sent = observer.running();
    const long long received = numberAfter(text, "the run file holds ");
    if (status != 0 || cpuAtStart < 0 || cpuAtStop < 0 || received < 0) {
        std::fprintf(stderr, "bench_acquireRoad: the run failed (status %d)\n%s\n", status,
                     text.c_str());
        return 1;
    }
    const size_t bytes = observer.words() * 4;
    bench::RawLoopback raw(bytes);
    raw.send(20);
    const double rawSeconds = raw.send(kRawContainers);

    const double runSeconds = std::chrono::duration<double>(stoppedAt - startedAt).count();
    const double cpu = cpuAtStop - cpuAtStart;
    const double perSpectrumMs = received > 0 ? cpu / static_cast<double>(received) * 1e3 : 0.0;
    const double rawMs = rawSeconds / kRawContainers * 1e3;
    std::printf("The acquisition road: marrowickHost acquire for %.0f s, %.0f points x %.0f "
                "transients asked, %zu bytes a container\n\n",
                kRunSeconds, kPoints, kTransients, bytes);
    std::printf("| sent by the firmware | in the run file | lost | spectra/s | host CPU "
                "(cores) | host CPU ms/spectrum | raw loopback ms/container |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::printf("| %ld | %lld | %lld | %.1f | %.2f | %.2f | %.3f |\n", sent, received,
                std::max(0LL, static_cast<long long>(sent) - received),
                static_cast<double>(received) / runSeconds, cpu / runSeconds, perSpectrumMs, rawMs);
    return 0;
}
