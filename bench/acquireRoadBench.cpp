// The whole acquisition road at the instrument's pace: Velmond on the
// healthy emulated board in real time, a method at the configuration's top
// MS rate, 40 spectra a second (the driver holds the points to the method's
// mass range, 82,176 at the default range, so 304 transients of 82 us make
// a 25 ms spectrum), and `marrowickHost acquire` of it for 20 s, the driver
// writing the run file. A client of the server of its own counts the
// containers the firmware sent while the run ran, and the board's container
// numbers among them (a gap is an acquisition the board skipped because the
// firmware had not read its last four); the host's run file says what it
// received. The host's processor time over the run (from its start to the
// stop, before the close and the export) per spectrum is printed beside the
// raw figure of the spectrum road's baseline in the same run: the same
// container bytes over plain loopback TCP.
// Targets: no spectrum lost at the top rate, the host under a quarter of a core.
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
#include "runObserver.h"
#include "scopedSetting.h"
#include "tempFolder.h"
#include "velmondServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRunSeconds = 20.0;
constexpr double kPoints = 262'144.0;
constexpr double kTransients = 304.0; // 82,176 x 304 samples at 1 GHz: 25.0 ms
constexpr double kTopRate = 40.0;     // spectra a second, AcquisitionRateMS at most
constexpr double kTargetCores = 0.25;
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
           put("numTrans", Variant(kTransients)) && put("AcquisitionRateMS", Variant(kTopRate)) &&
           SUCCEEDED(method->SaveMethod(Bstr(path)));
}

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
    // In real time: the board's pace is the method's.
    ServerOptions options = healthyBoardOptions(server);
    options.waitScale = 1.0;
    if (!server.start(options)) {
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
    observer.stop();
    const std::string text = host.output();
    const long long received = numberAfter(text, "the run file holds ");
    if (status != 0 || cpuAtStart < 0 || cpuAtStop < 0 || received < 0) {
        std::fprintf(stderr, "bench_acquireRoad: the run failed (status %d)\n%s\n", status,
                     text.c_str());
        return 1;
    }
    std::vector<double> minutes;
    for (const auto& entry : fs::recursive_directory_iterator(out.path()))
        if (entry.path().filename() == kRunFileName) {
            std::unique_ptr<RunFileReader> reader;
            if (SUCCEEDED(RunFileReader::open(entry.path().string(), &reader)))
                for (const int32_t id : reader->scanIds())
                    minutes.push_back(reader->scanRecord(id).retentionTime);
        }
    const std::vector<ObservedContainer> sent = observer.containers();
    const RunAccount account = accountFor(sent, minutes);
    const size_t bytes = observer.words() * 4;
    bench::RawLoopback raw(bytes);
    raw.send(20);
    const double rawSeconds = raw.send(kRawContainers);

    const double runSeconds = std::chrono::duration<double>(stoppedAt - startedAt).count();
    const double sentSeconds = sent.size() > 1 ? sent.back().arrival - sent.front().arrival : 0.0;
    const double cpu = cpuAtStop - cpuAtStart;
    const double perSpectrumMs = received > 0 ? cpu / static_cast<double>(received) * 1e3 : 0.0;
    const double rawMs = rawSeconds / kRawContainers * 1e3;
    const double askedRate = sent.empty() ? 0.0 : 1.0 / sent.back().seconds;
    std::printf("The acquisition road: marrowickHost acquire for %.0f s, %.0f points x %.0f "
                "transients at %.0f spectra/s asked, the containers' points and transients "
                "giving %.1f spectra/s, %zu bytes a container\n",
                kRunSeconds, kPoints, kTransients, kTopRate, askedRate, bytes);
    std::printf("Targets: none lost in the run, host CPU at most %.2f cores\n\n", kTargetCores);
    std::printf("| sent in the run state | skipped by the board | in the run file | lost in the "
                "run | sent after the last written (ms) | firmware spectra/s | host CPU (cores) "
                "| host CPU ms/spectrum | raw loopback ms/container |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| %zu | %zu | %zu | %zu | %zu (%.0f) | %.1f | %.2f | %.2f | %.3f |\n",
                account.sent, account.skipped, account.written, account.lostInRun(), account.tail,
                account.tailSeconds * 1e3,
                sentSeconds > 0 ? static_cast<double>(sent.size() - 1) / sentSeconds : 0.0,
                cpu / runSeconds, perSpectrumMs, rawMs);
    std::printf("\nlost in the run: %s; host CPU: %s\n",
                account.lostInRun() == 0 && account.unmatched == 0 ? "met" : "NOT met",
                cpu / runSeconds <= kTargetCores ? "met" : "NOT met");
    if (account.unmatched != 0)
        std::printf("%zu spectra of the run file match no container sent\n", account.unmatched);
    return 0;
}
