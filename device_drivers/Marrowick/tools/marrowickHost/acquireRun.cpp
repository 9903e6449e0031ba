// `marrowickHost acquire` (see acquireRun.h).
#include "acquireRun.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include "BrolNotify.h"
#include "InstrumentManager.h"
#include "Marrowick.h"
#include "SystemInfo.h"
#include "calibration/CQTofISTD.h"
#include "dataWriter.h"
#include "linkwellSettings.h"
#include "liveClients.h"
#include "mzmlExport.h"
#include "runFile.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The framework's operation codes and the data path's IO item.
constexpr int32_t kOperationStartRun = 9;
constexpr int32_t kOperationStopRun = 10;
constexpr int32_t kOperationPrepareRun = 11;
constexpr int32_t kOperationSetIOItem = 13;
constexpr int32_t kItemDataPath = 20000;

constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr int kMostLiveClients = 16;

double secondsSince(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Steps the driver host and says what the user must know of it at once.
void step(DriverHost& host) {
    const DriverHost::Step done = host.step();
    if (!done.noInstrument.empty())
        std::fprintf(stderr, "marrowickHost: no instrument yet: %s\n", done.noInstrument.c_str());
    if (done.linkBack)
        std::fprintf(stderr, "marrowickHost: the link is back; the method goes to the firmware "
                             "again\n");
}

// Waits until `done` holds, the stop flag is set or `seconds` pass; steps
// the driver host meanwhile.
template <class Done>
bool waitFor(DriverHost& host, const std::atomic<bool>& stop, double seconds, Done done) {
    const auto start = Clock::now();
    while (!done()) {
        if (stop || secondsSince(start) > seconds)
            return false;
        step(host);
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// Whether a run's folder can be made in `folder`: it is made when missing,
// a file is made and removed in it, and its device has the free space a
// run needs; false with the reason in *why.
bool dataFolderWritable(const fs::path& folder, std::string* why) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        *why = ec.message();
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        *why = "not a folder";
        return false;
    }
    std::string probe = (folder / ".marrowickHost-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    *why = runFolderSpaceShortage(folder.string());
    return why->empty();
}

// OUT/<method stem>-<YYYYMMDD>-<HHMMSS>, with -2, -3, ... when taken.
fs::path runFolderFor(const fs::path& out, const std::string& method) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = fs::path(method).stem().string() + "-" + stamp;
    fs::path folder = out / base;
    std::error_code ignored;
    for (int n = 2; fs::exists(folder, ignored); ++n)
        folder = out / (base + "-" + std::to_string(n));
    return folder;
}

// The spectra and MS/MS spectra the run file holds so far (committed).
class RunFileCounts {
  public:
    explicit RunFileCounts(std::string path) : path_(std::move(path)) {}
    void update() {
        std::error_code ignored;
        if (!reader_ && fs::exists(path_, ignored))
            RunFileReader::open(path_, &reader_);
        if (!reader_)
            return;
        const std::vector<int32_t> ids = reader_->scanIds();
        for (size_t i = seen_; i < ids.size(); ++i)
            if (reader_->scanRecord(ids[i]).msLevel >= 2)
                ++msms_;
        seen_ = std::max(seen_, ids.size());
    }
    void release() { reader_.reset(); }
    size_t spectra() const { return seen_; }
    size_t msms() const { return msms_; }

  private:
    std::string path_;
    std::unique_ptr<RunFileReader> reader_;
    size_t seen_ = 0;
    size_t msms_ = 0;
};

HRESULT operation(IBrolInstrumentComponent& component, int32_t code, Variant* first,
                  Variant* second = nullptr, Variant* third = nullptr) {
    int32_t returnCode = 0;
    const HRESULT hr =
        component.DoOperation(Bstr(), code, first, second, third, nullptr, &returnCode);
    return FAILED(hr) ? hr : static_cast<HRESULT>(returnCode);
}

// Closed and exported: the run file says "closed" and its mzML exists (the
// host exports it when the automatic export did not). An abort is recorded
// in the closed file first, and the file exported again so that its export
// says so too. *recorded gets the abort the file records (the host's, or
// the driver's own: a data file that could not be written).
bool closeAndExport(const std::string& runFile, const std::string& mzml, const std::string& abort,
                    const MzMLExportOptions& options, std::string* recorded) {
    std::error_code ignored;
    if (!fs::exists(runFile, ignored)) {
        std::fprintf(stderr, "marrowickHost: no run file was written (%s)\n", runFile.c_str());
        return false;
    }
    waitForDataWriterExports();
    std::unique_ptr<RunFileReader> reader;
    std::string state;
    if (SUCCEEDED(RunFileReader::open(runFile, &reader))) {
        state = reader->state();
        *recorded = reader->aborted();
    }
    reader.reset();
    if (!abort.empty() && recorded->empty() && state == "closed" &&
        SUCCEEDED(recordRunAborted(runFile, abort))) {
        *recorded = abort;
        std::filesystem::remove(mzml, ignored); // exported before the abort was recorded
    }
    if (!recorded->empty())
        state += ", aborted: " + *recorded;
    if (!fs::exists(mzml, ignored)) {
        std::string error;
        const HRESULT exported = exportRunToMzML(runFile, mzml, &error, options);
        if (FAILED(exported)) {
            std::fprintf(stderr, "marrowickHost: the export of %s failed: %s\n", runFile.c_str(),
                         error.c_str());
            return false;
        }
        if (exported == S_FALSE)
            std::fprintf(stderr, "marrowickHost: %s\n", error.c_str());
    }
    std::printf("marrowickHost: run file %s (%s)\n", runFile.c_str(), state.c_str());
    std::printf("marrowickHost: mzML %s\n", mzml.c_str());
    if (state.rfind("closed", 0) != 0) {
        std::fprintf(stderr, "marrowickHost: the run file was not closed\n");
        return false;
    }
    return true;
}

} // namespace

void printAcquireUsage(FILE* out, const char* sourceConfig) {
    const AcquireWaits waits;
    std::fprintf(
        out,
        "usage: marrowickHost acquire METHOD [--duration SECONDS] [--out FOLDER]\n"
        "                             [--host ADDRESS] [--port PORT] [--base FOLDER]\n"
        "                             [--ready-seconds S] [--prepare-seconds S]\n"
        "                             [--start-seconds S] [--close-seconds S]\n"
        "                             [--answer-seconds S] [--live-clients N]\n"
        "                             [--mzml-spectra KIND] [--mzml-arrays CODING]\n"
        "  Runs the method file METHOD on the instrument: loads it into the driver, goes\n"
        "  online, prepares and starts a run and stops it after SECONDS (default: the\n"
        "  method's stop time; Ctrl-C stops it earlier and records the abort in the run\n"
        "  file). The run file run.sqlite and its export run.mzML land in\n"
        "  FOLDER/<method>-<date>-<time>/ (default FOLDER: the data folder,\n"
        "  QTOF_DATA_FOLDER, else BASE/Data), which is checked before going online.\n"
        "  One progress line a second.\n"
        "  --host, --port, --base as for the driver host (MARROWICK_HOST, LINKWELL_PORT,\n"
        "  QTOF_BASE_FOLDER); the method object's configuration comes from\n"
        "  QTOF_INSTALL_FOLDER (default: the install prefix when it holds one, else %s).\n"
        "  The waits, in seconds:\n"
        "  --ready-seconds S    online to a ready instrument (default %.0f)\n"
        "  --prepare-seconds S  the run's preparation to WAITING (default %.0f)\n"
        "  --start-seconds S    the start to the run's first spectrum (default %.0f)\n"
        "  --close-seconds S    the stop to the closed run file (default %.0f)\n"
        "  --answer-seconds S   for the controller to take the link and send data, after\n"
        "                       which the host says why there is no instrument (default %.0f)\n"
        "  --live-clients N     N observers of the signal buffer (0 to %d, default 0) that\n"
        "                       take every spectrum and signal it announces, as open\n"
        "                       display windows do; what they took in the run is printed\n"
        "  The export, one spectrum a scan (QTOF_MZML_SPECTRA, QTOF_MZML_ARRAYS):\n"
        "  --mzml-spectra KIND   of a scan stored as profile and centroid: primary (the\n"
        "                        centroid, the default), profile or centroid\n"
        "  --mzml-arrays CODING  zlib (the default), none, or numpress (lossy: m/z by\n"
        "                        linear prediction, intensities as short logarithms)\n"
        "  Exit status: 0 the run file was closed and exported, 1 the instrument, the data\n"
        "  folder or the run failed (no spectrum came, say), 2 usage error or not a method\n"
        "  file, 3 the firmware link was lost, 4 the run file could not be written (a full\n"
        "  disk): the run was ended as aborted; 3 and 4 export what was written before.\n"
        "  The data folder's device needs %s MB free before a run (QTOF_DATA_MIN_FREE_MB).\n",
        sourceConfig, waits.ready, waits.prepare, waits.start, waits.close, waits.answer,
        kMostLiveClients, std::to_string(kDefaultDataMinFreeMB).c_str());
}

bool parseAcquireOptions(int argc, char** argv, int first, AcquireOptions* options,
                         std::string* error) {
    AcquireWaits& waits = options->waits;
    const std::pair<const char*, double*> waitOptions[] = {
        {"--ready-seconds", &waits.ready},   {"--prepare-seconds", &waits.prepare},
        {"--start-seconds", &waits.start},   {"--close-seconds", &waits.close},
        {"--answer-seconds", &waits.answer}, {"--duration", &options->durationSeconds}};
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string text;
        const auto wait = std::find_if(std::begin(waitOptions), std::end(waitOptions),
                                       [&](const auto& o) { return arg == o.first; });
        if (wait != std::end(waitOptions)) {
            if (!value(text))
                return false;
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
                *error = "bad " + arg.substr(2) + " " + text;
                return false;
            }
            *wait->second = seconds;
        } else if (arg == "--live-clients") {
            if (!value(text))
                return false;
            const auto count = linkwell_detail::decimalIn(text.c_str(), 0, kMostLiveClients);
            if (!count) {
                *error = "bad live-clients " + text;
                return false;
            }
            options->liveClients = static_cast<int>(*count);
        } else if (arg == "--mzml-spectra" || arg == "--mzml-arrays") {
            if (!value(text))
                return false;
            if (!(arg == "--mzml-spectra" ? mzmlSpectraFromName(text, &options->mzml.spectra)
                                          : mzmlArraysFromName(text, &options->mzml.arrays))) {
                *error = "bad " + arg.substr(2) + " " + text;
                return false;
            }
        } else if (arg == "--out") {
            if (!value(options->out))
                return false;
        } else if (arg == "--host") {
            if (!value(options->host.host))
                return false;
        } else if (arg == "--base") {
            if (!value(options->host.base))
                return false;
        } else if (arg == "--port") {
            if (!value(options->host.port))
                return false;
            if (!linkwell_detail::decimalIn(options->host.port.c_str(), 1, 65535)) {
                *error = "bad port " + options->host.port;
                return false;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        } else if (options->method.empty()) {
            options->method = arg;
        } else {
            *error = "one method file only";
            return false;
        }
    }
    if (options->method.empty()) {
        *error = "no method file";
        return false;
    }
    return true;
}

int runAcquire(const AcquireOptions& options, const std::atomic<bool>& stop) {
    const std::string baseFolder = applyDriverHostSettings(options.host);
    std::string dataFolder = options.out;
    if (dataFolder.empty())
        systemInfoItem(kSystemInfoDataFolder, &dataFolder);
    std::error_code ignored;
    if (!fs::is_regular_file(options.method, ignored)) {
        std::fprintf(stderr, "marrowickHost: %s: no such method file\n", options.method.c_str());
        return kAcquireUsage;
    }

    DriverHost host;
    if (FAILED(host.status())) {
        std::fprintf(stderr, "marrowickHost: the driver did not start hr=0x%x\n",
                     static_cast<unsigned>(host.status()));
        return kAcquireFailed;
    }
    ComPtr<IMSControl> control;
    ComPtr<IBrolInstrumentComponent> component;
    if (FAILED(host.driver().queryInterface(control)) ||
        FAILED(host.driver().queryInterface(component))) {
        std::fprintf(stderr, "marrowickHost: the driver answers no run control\n");
        return kAcquireFailed;
    }
    const HRESULT loaded = control->LoadMethod(Bstr(fs::absolute(options.method).string()));
    if (FAILED(loaded)) {
        std::fprintf(stderr, "marrowickHost: %s is not a method file (hr=0x%x)\n",
                     options.method.c_str(), static_cast<unsigned>(loaded));
        return kAcquireUsage;
    }
    std::string why;
    if (!dataFolderWritable(dataFolder, &why)) {
        std::fprintf(stderr, "marrowickHost: the data folder %s cannot hold the run: %s\n",
                     dataFolder.c_str(), why.c_str());
        return kAcquireFailed;
    }
    const AcquireWaits& waits = options.waits;
    host.setAnswerSeconds(waits.answer);
    setAutomaticMzMLExportOptions(options.mzml);
    CDataInstance& instance = host.instance();
    std::printf("marrowickHost: method %s, controller %s, base %s, data folder %s\n",
                options.method.c_str(), instance.ControllerAddress().c_str(), baseFolder.c_str(),
                dataFolder.c_str());
    if (!host.goOnline())
        std::fprintf(stderr, "marrowickHost: no signal buffer; the calibration is taken "
                             "without it\n");
    std::unique_ptr<LiveSignalClients> live;
    if (options.liveClients > 0) {
        Variant service;
        acquisitionEngine()->GetSignalBufferService(&service);
        live = std::make_unique<LiveSignalClients>(
            service.vt() == VT_UNKNOWN ? service.punkVal() : nullptr, options.liveClients);
        if (live->count() < options.liveClients)
            std::fprintf(stderr, "marrowickHost: %d of %d live clients came up\n", live->count(),
                         options.liveClients);
    }

    // Online, the method applied and Operate taken: the instrument is ready
    // once the driver has gone quiet, every request sent and acknowledged
    // for two spectra. (A data-dependent pause re-arms the driver's
    // connect-time stop, which it sends with the next data: prepared before
    // that data, the run would be armed and at once stopped by it.)
    std::printf("marrowickHost: waiting for the instrument to be ready\n");
    uint64_t quietSince = 0;
    if (!waitFor(host, stop, waits.ready, [&] {
            const bool ready = host.operateTaken() &&
                               instance.GetInstrumentRunState() == kTofReady &&
                               !instance.FaultHold();
            const bool quiet = (instance.States().NotReadyWord() & kNotReadyParameters) == 0;
            const uint64_t spectra = host.sinks().counts().spectra;
            if (!ready || !quiet)
                quietSince = spectra;
            return ready && quiet && spectra >= quietSince + 2;
        })) {
        std::fprintf(stderr,
                     "marrowickHost: the instrument is not ready after %.0f s (state %s, link "
                     "%s)\n",
                     waits.ready, internalStateName(instance.GetInstrumentRunState()),
                     instance.LinkUp() ? "up" : "down");
        return kAcquireFailed;
    }

    const fs::path runFolder = runFolderFor(dataFolder, options.method);
    const std::string runFile = (runFolder / kRunFileName).string();
    const std::string mzml = mzmlPathFor(runFile);
    Variant item(kItemDataPath);
    Variant path(runFolder.string().c_str());
    HRESULT hr = operation(*component, kOperationSetIOItem, nullptr, &item, &path);
    Variant systemOff(int32_t{0});
    if (SUCCEEDED(hr))
        hr = operation(*component, kOperationPrepareRun, &systemOff);
    // A preparation that fails takes the driver from PREPARING back to READY
    // (it reports why): no use waiting on.
    bool preparing = false;
    bool prepareFailed = false;
    if (FAILED(hr) ||
        !waitFor(host, stop, waits.prepare,
                 [&] {
                     const int32_t state = instance.GetInstrumentRunState();
                     preparing = preparing || state == kTofPreparing;
                     prepareFailed = preparing && state == kTofReady;
                     return state == kTofWaiting || prepareFailed;
                 }) ||
        prepareFailed) {
        std::fprintf(stderr, "marrowickHost: the run was not prepared (hr=0x%x, state %s)\n",
                     static_cast<unsigned>(hr),
                     internalStateName(instance.GetInstrumentRunState()));
        operation(*component, kOperationStopRun, nullptr);
        waitFor(host, stop, waits.close,
                [&] { return !instance.QTofISTD() || !instance.QTofISTD()->DataFilesOpen(); });
        return kAcquireFailed;
    }
    Variant startNow(int32_t{0});
    hr = operation(*component, kOperationStartRun, &startNow);
    const auto started = Clock::now();
    const LiveSignalClients::Counts liveAtStart =
        live ? live->counts() : LiveSignalClients::Counts{};
    std::printf("marrowickHost: run started, data in %s\n", runFolder.string().c_str());

    const double stopTimeSeconds = instance.StopTimeMs() / 1000.0;
    double endSeconds = options.durationSeconds > 0 ? options.durationSeconds
                                                    : std::numeric_limits<double>::infinity();
    if (stopTimeSeconds < endSeconds)
        endSeconds = stopTimeSeconds;

    RunFileCounts counts(runFile);
    bool linkLost = false;
    bool stopAsked = false;
    bool running = false;
    std::string abort; // why the run was aborted; empty for a planned end
    auto next = started + std::chrono::seconds(1);
    while (SUCCEEDED(hr)) {
        std::this_thread::sleep_for(kPoll);
        step(host);
        const int32_t state = instance.GetInstrumentRunState();
        running = running || state == kTofRun;
        if (!instance.LinkUp()) {
            linkLost = true;
            abort = "the link to the instrument was lost";
            break;
        }
        const double elapsed = secondsSince(started);
        if (!running && elapsed > waits.start) {
            std::fprintf(stderr, "marrowickHost: no spectrum of the run came in %.0f s\n",
                         waits.start);
            abort = "no spectrum of the run came";
            stopAsked = true;
        }
        if (!stopAsked && (stop || elapsed >= endSeconds)) {
            if (stop) {
                std::printf("marrowickHost: stopping the run\n");
                abort = "stopped by the operator";
            } else if (!running) {
                // A run shorter than the firmware's way to its first spectrum.
                char text[200];
                std::snprintf(text, sizeof text,
                              "no spectrum came in the run's %g s: it was still WAITING for its "
                              "start, and a run's first spectrum comes some seconds after the "
                              "start",
                              endSeconds);
                abort = text;
                std::fprintf(stderr, "marrowickHost: %s\n", text);
            }
            stopAsked = true;
        }
        if (stopAsked) {
            operation(*component, kOperationStopRun, nullptr);
            break;
        }
        // The method's stop time ends the run in the driver.
        if (running && state != kTofRun && !instance.DataFilesOpen())
            break;
        if (Clock::now() < next)
            continue;
        next += std::chrono::seconds(1);
        counts.update();
        const SpectrumCounts seen = host.sinks().counts();
        char remaining[32] = "-";
        if (std::isfinite(endSeconds))
            std::snprintf(remaining, sizeof remaining, "%.0fs",
                          std::max(0.0, endSeconds - elapsed));
        std::printf("elapsed=%.0fs remaining=%s state=%s spectra=%zu msms=%zu TIC=%.0f "
                    "basePeak=%.4f m/z\n",
                    elapsed, remaining, internalStateName(state), counts.spectra(), counts.msms(),
                    seen.lastTic, seen.lastBasePeakMz);
    }
    if (FAILED(hr))
        std::fprintf(stderr, "marrowickHost: the run did not start hr=0x%x\n",
                     static_cast<unsigned>(hr));
    if (linkLost)
        std::fprintf(stderr, "marrowickHost: the link to the firmware was lost; the run file "
                             "is closed as aborted\n");
    // The driver closes the file at the stop (its worker), at the stop time
    // or when the link went.
    const std::atomic<bool> never{false};
    if (!waitFor(host, never, waits.close, [&] {
            return !instance.DataFilesOpen() &&
                   !(instance.QTofISTD() && instance.QTofISTD()->DataFilesOpen());
        }))
        std::fprintf(stderr, "marrowickHost: the run file was not closed in %.0f s\n", waits.close);
    counts.update();
    counts.release();
    std::printf("marrowickHost: the run file holds %zu spectra, %zu MS/MS\n", counts.spectra(),
                counts.msms());
    if (live) {
        const LiveSignalClients::Counts now = live->counts();
        std::printf("marrowickHost: in the run %d live clients took %llu spectra and %llu signals "
                    "(%llu points); %llu takes refused\n",
                    live->count(),
                    static_cast<unsigned long long>(now.spectra - liveAtStart.spectra),
                    static_cast<unsigned long long>(now.signals - liveAtStart.signals),
                    static_cast<unsigned long long>(now.signalPoints - liveAtStart.signalPoints),
                    static_cast<unsigned long long>(now.failed - liveAtStart.failed));
    }
    std::string recorded;
    const bool exported = closeAndExport(runFile, mzml, abort, options.mzml, &recorded);
    if (linkLost)
        return kAcquireLinkLost;
    // Ended by the driver with a reason of its own: the data file failed.
    if (exported && running && abort.empty() && !recorded.empty())
        return kAcquireDataFileFailed;
    return exported && SUCCEEDED(hr) && running ? kAcquireOk : kAcquireFailed;
}
