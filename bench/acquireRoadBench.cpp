// The whole acquisition road at the instrument's top rate: Velmond on the
// healthy emulated board in real time with the decision engine installed,
// and `marrowickHost acquire` of a method at 50 spectra a second (the
// editor's cap) over the standard mass range (100 to 3200 m/z) at 4 GHz, the
// board's fastest sampling: the shipped ms-top-rate.m for MS, and the shipped
// auto-msms.m given the same scans for automatic MS/MS with the engine
// choosing the precursors. 243 transients of the method's 328,608 points
// (82.2 us at 4 GHz) make a 20.0 ms spectrum, of which the driver keeps the
// range's some 260,000 points (1 MB). Each mode runs alone and with three
// live clients of the signal buffer (`--live-clients 3`), one after the
// other against the one server.
//
// A client of the server's own counts the containers the firmware sent while
// the run ran, and the board's container numbers among them (a gap is an
// acquisition the board skipped because the firmware had not read its last
// 32, or one the firmware dropped as made with the parameter set it had just
// replaced, twice a cycle in automatic MS/MS); they are matched to the run
// file's retention times. Printed per row: the rate asked, the board's pace,
// the rates the firmware sent and the run file holds, delivered against
// asked, the spectra lost between the firmware and the run file, the host's
// processor time from the run's start to the closed file (cores, and per
// spectrum), the run file's writer and compressor threads' time per
// spectrum, what the live clients took, the server's and the engine's share
// of a core, and the raw figure of the spectrum road's baseline in the same
// run (the same container bytes over plain loopback TCP). Two more tables
// split the host's and the server's processor time per spectrum by thread,
// to say which stage limits the road.
// Targets: none lost, at least 0.99 of the rate asked, the host at most half
// a core. Arguments: the run's seconds (60) and the rounds (1);
// QTOF_BENCH_KEEP=FOLDER keeps the host's and the server's logs there.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Pendrowe.h"
#include "QvlMSParameterInterfaces.h"
#include "acquisition/acquisitionServer.h"
#include "acquisition/runObserver.h"
#include "atom.h"
#include "classRegistry.h"
#include "dataContainer.h"
#include "machineLoad.h"
#include "parameterBlock.h"
#include "rawLoopback.h"
#include "runFile.h"
#include "scopedSetting.h"
#include "support/atomClient.h"
#include "support/backgroundProgram.h"
#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/storedCalibration.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kAskedRate = 50.0;   // spectra/s, the editor's cap
constexpr double kTransients = 243.0; // of 328,568 points at 4 GHz: 20.0 ms
constexpr int16_t kSampling4GHz = 3;
constexpr int16_t kStandardMassRange = 1; // transients to 3200 m/z
constexpr int16_t kNoStopTime = 1;
constexpr double kTargetCores = 0.5;
constexpr double kTargetDelivered = 0.99;
constexpr int kLiveClients = 3;
constexpr int kRawContainers = 400;
// The board's own mass axis is stored as the host's calibration (as the
// acquisition tests store it), so that the driver's range of 100 to 3200
// m/z is the board's and the engine finds the calibrant's clusters.
using acquisitionServer::kBoardNsPerSqrtMz;
using acquisitionServer::kBoardT0Ns;

std::string frameworkConfig() {
    return std::string(QTOF_CONFIG_DIR) + "/framework";
}

// The shipped automatic MS/MS example with its survey and MS/MS scans at the
// top rate, its excluded precursors released after 2 s (the engine keeps
// finding the calibrant's clusters), run until stopped.
bool writeAutoTopRate(const std::string& path) {
    ScopedSetting install("QTOF_INSTALL_FOLDER", frameworkConfig().c_str());
    ComPtr<IQvlMSSp> method;
    if (FAILED(createInstance(CLSID_QvlMSSp, method, CLSCTX_INPROC_SERVER)) ||
        FAILED(method->LoadMethod(Bstr(std::string(QTOF_CONFIG_DIR) + "/methods/auto-msms.m"))))
        return false;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IQvlMSDataDependentExperiments> dde;
    ComPtr<IUnknown> object(static_cast<IUnknown*>(method.get()));
    object.queryInterface(setpoints);
    object.queryInterface(dde);
    const auto put = [&](const char* name, const Variant& value) {
        int32_t index = -1;
        return setpoints && SUCCEEDED(setpoints->SetpointIndex(Bstr(name), &index)) &&
               SUCCEEDED(setpoints->put_SetpointValue(index, 0, 0, value));
    };
    const auto putDDE = [&](const char* name, const Variant& value) {
        int32_t index = -1;
        return dde && SUCCEEDED(dde->DDESetpointIndex(Bstr(name), &index)) &&
               SUCCEEDED(dde->put_DDEValues(0, index, value));
    };
    return put("SaveDelta", Variant(kSampling4GHz)) &&
           put("enumLenOfTrans", Variant(kStandardMassRange)) &&
           put("AcquisitionRateMS", Variant(kAskedRate)) &&
           put("AcquisitionRateMSMS", Variant(kAskedRate)) &&
           put("numTransSurvey4GHz", Variant(kTransients)) &&
           putDDE("numTransIon4GHz", Variant(kTransients)) &&
           put("StopMode", Variant(kNoStopTime)) && putDDE("ReleaseAfter", Variant(2.0 / 60.0)) &&
           SUCCEEDED(method->SaveMethod(Bstr(path)));
}

long long numberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

double processorSeconds(const std::string& stat) {
    return std::max(0.0, BackgroundProgram::processorSecondsOfStat(stat));
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A process's processor seconds by thread name (names that differ only in
// their trailing digits summed as one) from a start to a stop, sampled
// meanwhile so that threads which end before the stop (the run file's, at
// its close) keep their time; what the samples miss is "(unattributed)".
using ThreadTimes = std::map<std::string, double>;
class ThreadWatch {
  public:
    explicit ThreadWatch(pid_t pid) : pid_(pid) {}
    void start() {
        sample(true);
        processAtStart_ = processSeconds();
    }
    void sample(bool baseline = false) {
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(proc() / "task", ec)) {
            const int tid = std::atoi(task.path().filename().c_str());
            std::string name = slurp(task.path() / "comm");
            while (!name.empty() && (name.back() == '\n' || std::isdigit(name.back())))
                name.pop_back();
            const double seconds = processorSeconds(slurp(task.path() / "stat"));
            if (baseline || !first_.count(tid))
                first_[tid] = baseline ? seconds : 0.0;
            last_[tid] = {name, seconds};
        }
    }
    ThreadTimes stop() {
        sample();
        ThreadTimes times;
        double attributed = 0.0;
        for (const auto& [tid, named] : last_) {
            const double seconds = named.second - first_[tid];
            times[named.first] += seconds;
            attributed += seconds;
        }
        const double all = processSeconds() - processAtStart_;
        if (all > attributed)
            times["(unattributed)"] = all - attributed;
        return times;
    }

  private:
    fs::path proc() const { return "/proc/" + std::to_string(pid_); }
    double processSeconds() const { return processorSeconds(slurp(proc() / "stat")); }
    pid_t pid_;
    double processAtStart_ = 0.0;
    std::map<int, double> first_;
    std::map<int, std::pair<std::string, double>> last_;
};

double total(const ThreadTimes& times) {
    double sum = 0.0;
    for (const auto& [name, seconds] : times)
        sum += seconds;
    return sum;
}

// The decision engine: the server's child.
pid_t childOf(pid_t parent) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(name[0]))
            continue;
        const std::string stat = slurp(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == parent)
            return static_cast<pid_t>(std::atoi(name.c_str()));
    }
    return -1;
}

struct Row {
    std::string name;
    RunAccount account;
    double askedRate = 0, boardRate = 0, firmwareRate = 0, fileRate = 0;
    double hostCores = 0, hostMsPerSpectrum = 0, writerMsPerSpectrum = 0;
    double serverCores = 0, engineCores = 0;
    std::string live = "-";
    ThreadTimes hostThreads, serverThreads;
    size_t spectra = 0, msms = 0;
    size_t bytes = 0;
    bool ok = false;
};

class Road {
  public:
    bool start() {
        {
            ScopedSetting install("QTOF_INSTALL_FOLDER", frameworkConfig().c_str());
            if (!writeStoredCalibration(base_.path() / "Tune" / "Coefficients.tun", kBoardT0Ns,
                                        kBoardNsPerSqrtMz) ||
                !writeAutoTopRate(autoMethod()))
                return false;
        }
        // In real time: the board's pace is the method's.
        if (!server_.start(acquisitionServer::optionsFor(server_, 1.0))) {
            std::fprintf(stderr, "bench_acquireRoad: the server did not start\n%s\n",
                         server_.log().c_str());
            return false;
        }
        return true;
    }
    std::string msMethod() const { return std::string(QTOF_CONFIG_DIR) + "/methods/ms-top-rate.m"; }
    std::string autoMethod() const { return (base_.path() / "auto-msms-top-rate.m").string(); }

    Row run(const std::string& name, const std::string& method, double seconds, int liveClients);

  private:
    TempFolder base_;
    VelmondServer server_;
    int runs_ = 0;
};

Row Road::run(const std::string& name, const std::string& method, double seconds, int liveClients) {
    Row row;
    row.name = name;
    row.askedRate = kAskedRate;
    RunObserver observer;
    if (!observer.start(server_.atomPort())) {
        std::fprintf(stderr, "bench_acquireRoad: no client connection\n");
        return row;
    }
    const fs::path out = base_.path() / ("data" + std::to_string(++runs_));
    BackgroundProgram host;
    const std::string log = (base_.path() / ("host" + std::to_string(runs_) + ".log")).string();
    std::vector<std::string> args = acquisitionServer::acquireArguments(
        method, seconds, out.string(), server_, base_.path().string());
    if (liveClients > 0) {
        args.push_back("--live-clients");
        args.push_back(std::to_string(liveClients));
    }
    host.start(args, log,
               {{"QTOF_INSTALL_FOLDER", frameworkConfig()},
                {"QTOF_INSTRUMENT_TYPE", "ZIRI"},
                {"QTOF_TUNE_FOLDER", ""},
                {"QTOF_DATA_FOLDER", ""},
                {"QTOF_MZML_EXPORT", "0"},
                {"LINKWELL_SOURCE_ADDRESS", ""}});
    const pid_t engine = childOf(server_.pid());
    // The processor times from the run's start to the closed file.
    ThreadWatch hostThreads(host.pid()), serverThreads(server_.pid()), engineThreads(engine);
    Clock::time_point startedAt{}, stoppedAt{};
    bool started = false, stopped = false;
    ThreadTimes hostTimes, serverTimes, engineTimes;
    const auto until =
        Clock::now() + std::chrono::seconds(400) + std::chrono::duration<double>(seconds);
    while (Clock::now() < until && host.running() && !stopped) {
        const std::string text = host.output();
        if (!started && text.find("marrowickHost: run started") != std::string::npos) {
            hostThreads.start();
            serverThreads.start();
            if (engine > 0)
                engineThreads.start();
            startedAt = Clock::now();
            started = true;
        } else if (started && text.find("the run file holds") != std::string::npos) {
            hostTimes = hostThreads.stop();
            serverTimes = serverThreads.stop();
            if (engine > 0)
                engineTimes = engineThreads.stop();
            stoppedAt = Clock::now();
            stopped = true;
        } else if (started) {
            hostThreads.sample();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int status = host.waitExit(600.0);
    observer.stop();
    const std::string text = host.output();
    // QTOF_BENCH_KEEP: a folder for the host's and the server's logs.
    if (const char* keep = std::getenv("QTOF_BENCH_KEEP")) {
        std::error_code ignored;
        fs::create_directories(keep, ignored);
        std::ofstream(fs::path(keep) / ("host" + std::to_string(runs_) + ".log")) << text;
        std::ofstream(fs::path(keep) / "server.log") << server_.log();
    }
    const long long received = numberAfter(text, "the run file holds ");
    if (status != 0 || !stopped || received < 0) {
        std::fprintf(stderr, "bench_acquireRoad: the run %s failed (status %d)\n%s\n", name.c_str(),
                     status, text.c_str());
        return row;
    }
    std::vector<double> minutes;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.path().filename() == kRunFileName) {
            std::unique_ptr<RunFileReader> reader;
            if (SUCCEEDED(RunFileReader::open(entry.path().string(), &reader)))
                for (const int32_t id : reader->scanIds()) {
                    const ScanRecordValues scan = reader->scanRecord(id);
                    minutes.push_back(scan.retentionTime);
                    row.msms += scan.msLevel >= 2 ? 1 : 0;
                }
        }
    std::sort(minutes.begin(), minutes.end());
    const std::vector<ObservedContainer> sent = observer.containers();
    row.account = accountFor(sent, minutes);
    row.spectra = minutes.size();
    row.bytes = observer.words() * 4;
    row.boardRate = sent.empty() ? 0.0 : 1.0 / sent.back().seconds;
    const double sentSeconds = sent.size() > 1 ? sent.back().arrival - sent.front().arrival : 0.0;
    row.firmwareRate = sentSeconds > 0 ? static_cast<double>(sent.size() - 1) / sentSeconds : 0.0;
    const double fileSeconds = minutes.size() > 1 ? (minutes.back() - minutes.front()) * 60.0 : 0.0;
    row.fileRate = fileSeconds > 0 ? static_cast<double>(minutes.size() - 1) / fileSeconds : 0.0;
    const double wall = std::chrono::duration<double>(stoppedAt - startedAt).count();
    row.hostThreads = hostTimes;
    const double cpu = total(row.hostThreads);
    row.hostCores = cpu / wall;
    const double perSpectrum = minutes.empty() ? 0.0 : 1e3 / static_cast<double>(minutes.size());
    row.hostMsPerSpectrum = cpu * perSpectrum;
    double writer = 0.0;
    for (const auto& [thread, seconds] : row.hostThreads)
        if (thread.rfind("RunFile", 0) == 0)
            writer += seconds;
    row.writerMsPerSpectrum = writer * perSpectrum;
    row.serverCores = total(serverTimes) / wall;
    row.engineCores = total(engineTimes) / wall;
    row.serverThreads = serverTimes;
    if (liveClients > 0) {
        const long long taken = numberAfter(text, "live clients took ");
        const long long signals = numberAfter(text, "spectra and ");
        row.live = std::to_string(taken) + " spectra, " + std::to_string(signals) + " signals";
    }
    row.ok = true;
    return row;
}

// Each thread's processor time per spectrum of the run file, a column a row.
void printThreads(const char* whose, const std::vector<Row>& rows, ThreadTimes Row::*times) {
    std::printf("\n%s processor time by thread, ms a spectrum:\n\n", whose);
    std::map<std::string, bool> names;
    for (const Row& r : rows)
        for (const auto& [name, seconds] : r.*times)
            if (seconds * 1e3 / static_cast<double>(std::max<size_t>(1, r.spectra)) >= 0.005)
                names[name] = true;
    std::printf("| thread |");
    for (const Row& r : rows)
        std::printf(" %s |", r.name.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < rows.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const auto& [name, present] : names) {
        std::printf("| %s |", name.c_str());
        for (const Row& r : rows) {
            const auto found = (r.*times).find(name);
            const double seconds = found == (r.*times).end() ? 0.0 : found->second;
            std::printf(" %.2f |",
                        seconds * 1e3 / static_cast<double>(std::max<size_t>(1, r.spectra)));
        }
        std::printf("\n");
    }
    std::printf("\n");
}

void printRows(const std::vector<Row>& rows, double rawMs) {
    std::printf(
        "| row | asked spectra/s | board's pace | firmware sent spectra/s | run file "
        "spectra/s | delivered / asked | sent in the run state | in the run file (MS/MS) "
        "| lost in the run | gaps in the board's numbers | sent after the last written (ms) | "
        "host CPU (cores) | host CPU ms/spectrum | run file ms/spectrum | live clients "
        "took | server cores | engine cores | raw loopback ms/container |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        if (!r.ok) {
            std::printf("| %s | failed |\n", r.name.c_str());
            continue;
        }
        const RunAccount& a = r.account;
        std::printf("| %s | %.0f | %.2f | %.2f | %.2f | %.3f | %zu | %zu (%zu) | %zu | %zu | %zu "
                    "(%.0f) | %.2f | %.2f | %.2f | %s | %.2f | %.2f | %.3f |\n",
                    r.name.c_str(), r.askedRate, r.boardRate, r.firmwareRate, r.fileRate,
                    r.fileRate / r.askedRate, a.sent, a.written, r.msms, a.lostInRun(), a.skipped,
                    a.tail, a.tailSeconds * 1e3, r.hostCores, r.hostMsPerSpectrum,
                    r.writerMsPerSpectrum, r.live.c_str(), r.serverCores, r.engineCores, rawMs);
    }
    printThreads("The host's", rows, &Row::hostThreads);
    printThreads("The server's", rows, &Row::serverThreads);
    for (const Row& r : rows) {
        if (!r.ok)
            continue;
        const bool none = r.account.lostInRun() == 0 && r.account.unmatched == 0;
        std::printf("%s: lost %s; delivered %s; host CPU %s\n", r.name.c_str(),
                    none ? "none (met)" : "NOT met",
                    r.fileRate / r.askedRate >= kTargetDelivered ? "met" : "NOT met",
                    r.hostCores <= kTargetCores ? "met" : "NOT met");
        if (r.account.unmatched != 0)
            std::printf("  %zu spectra of the run file match no container sent\n",
                        r.account.unmatched);
    }
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_acquireRoad [SECONDS] [ROUNDS]\n");
        return 2;
    }
    Road road;
    if (!road.start()) {
        std::fprintf(stderr, "bench_acquireRoad: no road\n");
        return 1;
    }
    std::printf("The acquisition road: marrowickHost acquire for %.0f s a row at %.0f "
                "spectra/s asked, 100-3200 m/z at 4 GHz (%.0f transients a spectrum)\n",
                seconds, kAskedRate, kTransients);
    std::printf("Targets: none lost, at least %.2f of the rate asked delivered, host CPU at most "
                "%.2f cores; machine load (one-minute mean) at the start %s\n",
                kTargetDelivered, kTargetCores, bench::loadAverage().c_str());
    bool allOk = true;
    for (int round = 1; round <= rounds; ++round) {
        std::vector<Row> rows;
        rows.push_back(road.run("MS", road.msMethod(), seconds, 0));
        rows.push_back(road.run("MS, 3 live clients", road.msMethod(), seconds, kLiveClients));
        rows.push_back(road.run("auto MS/MS", road.autoMethod(), seconds, 0));
        rows.push_back(
            road.run("auto MS/MS, 3 live clients", road.autoMethod(), seconds, kLiveClients));
        size_t bytes = 0;
        for (const Row& r : rows) {
            allOk = allOk && r.ok;
            bytes = std::max(bytes, r.bytes);
        }
        double rawMs = 0.0;
        if (bytes > 0) {
            bench::RawLoopback raw(bytes);
            raw.send(20);
            rawMs = raw.send(kRawContainers) / kRawContainers * 1e3;
        }
        std::printf("\nRound %d of %d (%zu bytes a container at most; machine load at its end "
                    "%s):\n\n",
                    round, rounds, bytes, bench::loadAverage().c_str());
        printRows(rows, rawMs);
    }
    return allOk ? 0 : 1;
}
