// A whole acquisition on the acquisition road, for the tests that read back
// what it recorded: the real Velmond on the healthy emulated instrument, on
// the board's own mass axis and with the engine at its place, and
// `marrowickHost acquire` of a shipped example method into a data folder of
// its own, with the stored calibration of that axis in its tune folder.
// (The tunable instrument answers the driver's default tune values, a
// preamplifier offset of 0 among them, with a saturated baseline and a
// flight-time scale some hundred ppm off: its spectra are no test of the road.)
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "acquisition/acquisitionServer.h"
#include "acquisition/runObserver.h"
#include "classRegistry.h"
#include "runFile.h"
#include "scopedSetting.h"
#include "spectrumModel.h"
#include "support/backgroundProgram.h"
#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/storedCalibration.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

namespace acquisitionFixture {

// The board's own mass axis, not the method's default law: a driver that
// did not take the stored calibration misses every cluster by per cent.
using acquisitionServer::kBoardNsPerSqrtMz;
using acquisitionServer::kBoardT0Ns;
inline constexpr double kHostSeconds = 300.0; // to READY, the run and its export
inline constexpr double kIsotopeStep = 1.00336;

inline std::string methodFile(const char* name) {
    return std::string(QTOF_CONFIG_DIR) + "/methods/" + name;
}

inline std::string frameworkConfig() {
    return std::string(QTOF_CONFIG_DIR) + "/framework";
}

class AcquisitionFixture : public ::testing::Test {
  protected:
    // `waitScale`: the server's module-wait scale (1: real time).
    explicit AcquisitionFixture(double waitScale) : waitScale_(waitScale) {
        ScopedSetting install("QTOF_INSTALL_FOLDER", frameworkConfig().c_str());
        EXPECT_TRUE(writeStoredCalibration(base_.path() / "Tune" / "Coefficients.tun", kBoardT0Ns,
                                           kBoardNsPerSqrtMz));
        // The driver's log, for what went wrong.
        std::filesystem::create_directories(base_.path() / "Instr" / "default");
        std::ofstream(base_.path() / "Instr" / "default" / "zida_config.ini")
            << "[ZIRI]\r\nTraceFile=" << (base_.path() / "driver.log").string() << "\r\n";
        SpectrumConfig config;
        config.calibration = MassCalibration{kBoardT0Ns, kBoardNsPerSqrtMz};
        model_ = std::make_unique<SpectrumModel>(config);
    }
    ~AcquisitionFixture() override {
        host_.stop(SIGKILL, 10.0);
        server_.stop();
    }

    void startServer() {
        ASSERT_TRUE(server_.start(acquisitionServer::optionsFor(server_, waitScale_)))
            << server_.log();
    }
    std::vector<std::string> acquireArgs(const std::string& method, double seconds,
                                         const std::string& sub = "") const {
        return acquisitionServer::acquireArguments(method, seconds, (out_.path() / sub).string(),
                                                   server_, base_.path().string());
    }
    // `args` the host's (or a program that runs it); `more` settings beside the fixture's.
    void startHost(const std::vector<std::string>& args,
                   std::vector<std::pair<std::string, std::string>> more = {}) {
        std::vector<std::pair<std::string, std::string>> settings{
            {"QTOF_INSTALL_FOLDER", frameworkConfig()},
            {"QTOF_INSTRUMENT_TYPE", "ZIRI"},
            {"QTOF_TUNE_FOLDER", ""},
            {"QTOF_DATA_FOLDER", ""},
            {"QTOF_MZML_EXPORT", ""},
            {"LINKWELL_SOURCE_ADDRESS", ""},
            // The driver's waits at the server's pace.
            {"MARROWICK_WAIT_SCALE", std::to_string(waitScale_)}};
        settings.insert(settings.end(), more.begin(), more.end());
        ASSERT_TRUE(host_.start(args, logPath(), settings));
    }
    // Runs a whole acquisition of `method` (a shipped example, or a path)
    // for `seconds`; its exit status. The server is started once; a later
    // acquisition of the same case runs on it, into the data folder `sub`.
    int acquire(const std::string& method, double seconds, const std::string& sub = "") {
        if (!server_.running())
            startServer();
        if (HasFatalFailure())
            return -1;
        startHost(
            acquireArgs(method.find('/') == std::string::npos ? methodFile(method.c_str()) : method,
                        seconds, sub));
        if (HasFatalFailure())
            return -1;
        return host_.waitExit(kHostSeconds);
    }
    // A shipped example as the user would save it with values of the
    // editor changed (setpoints by name, then data-dependent values by
    // name), in the base folder under `file`; its path, empty when it
    // could not be written.
    using MethodValues = std::vector<std::pair<const char*, Variant>>;
    std::string methodVariant(const char* example, const std::string& file,
                              const MethodValues& setpoints, const MethodValues& dde) const {
        ScopedSetting install("QTOF_INSTALL_FOLDER", frameworkConfig().c_str());
        ComPtr<IQvlMSSp> method;
        if (FAILED(createInstance(CLSID_QvlMSSp, method, CLSCTX_INPROC_SERVER)) ||
            FAILED(method->LoadMethod(Bstr(methodFile(example)))))
            return {};
        ComPtr<IQvlMSSetpoints> sp;
        ComPtr<IQvlMSDataDependentExperiments> dd;
        ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(sp);
        ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(dd);
        if (!sp || !dd)
            return {};
        for (const auto& [name, value] : setpoints) {
            int32_t index = -1;
            if (FAILED(sp->SetpointIndex(Bstr(name), &index)) ||
                FAILED(sp->put_SetpointValue(index, 0, 0, value)))
                return {};
        }
        for (const auto& [name, value] : dde) {
            int32_t index = -1;
            if (FAILED(dd->DDESetpointIndex(Bstr(name), &index)) ||
                FAILED(dd->put_DDEValues(0, index, value)))
                return {};
        }
        const std::string path = (base_.path() / file).string();
        return SUCCEEDED(method->SaveMethod(Bstr(path))) ? path : std::string();
    }
    // The shipped automatic MS/MS example with its excluded precursors
    // released after `seconds` instead of its 30 s (and any further values).
    // Between the method's download and the run's start the engine already
    // plans cycles from the surveys it sees, which the firmware refuses
    // while the method's parameters are fresh; the engine counts their
    // precursors as fragmented all the same. How many such surveys it sees
    // depends on the machine's load: enough of them exclude every cluster of
    // the calibrant for longer than a short run.
    std::string autoMsMsReleasedAfter(double seconds, const std::string& file = "auto-msms.m",
                                      MethodValues dde = {}) const {
        dde.insert(dde.begin(), {"ReleaseAfter", Variant(seconds / 60.0)});
        return methodVariant("auto-msms.m", file, {}, dde);
    }
    // What a client of the server's own (connected before the host starts)
    // kept of a run: every container the firmware sent in its run state, the
    // run file's retention times in its order, and the account of the one
    // against the other.
    struct ObservedRun {
        std::vector<ObservedContainer> sent;
        std::vector<double> minutes;
        RunAccount account;
    };
    // Runs the host with `args` (the server started) beside such a client;
    // fatal failures when either does not come up, the host fails or there
    // is no run file.
    void observeRun(const std::vector<std::string>& args, ObservedRun* run) {
        RunObserver observer;
        ASSERT_TRUE(observer.start(server_.atomPort()));
        startHost(args);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(host_.waitExit(kHostSeconds), 0) << why();
        observer.stop();
        const std::unique_ptr<RunFileReader> reader = openRun();
        ASSERT_TRUE(reader);
        for (const int32_t id : reader->scanIds())
            run->minutes.push_back(reader->scanRecord(id).retentionTime);
        run->sent = observer.containers();
        run->account = accountFor(run->sent, run->minutes);
    }
    std::string logPath() const { return (base_.path() / "host.log").string(); }
    std::string output() const { return host_.output(); }
    std::string why() const {
        return output() + "\n--- driver\n" + readFile((base_.path() / "driver.log").string()) +
               "\n--- server\n" + server_.log() + "\n--- engine\n" +
               readFile(server_.base() + "/DE/DE.log");
    }

    // The one run file under the data folder (or its folder `sub`); empty
    // when there is none.
    std::string runFile(const std::string& sub = "") const {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(out_.path() / sub, ignored))
            if (entry.path().filename() == kRunFileName)
                found.push_back(entry.path().string());
        return found.size() == 1 ? found[0] : std::string();
    }
    std::unique_ptr<RunFileReader> openRun(const std::string& sub = "") const {
        std::unique_ptr<RunFileReader> reader;
        EXPECT_EQ(RunFileReader::open(runFile(sub), &reader), S_OK) << runFile(sub);
        return reader;
    }

    // The monoisotopic peaks of the calibrant between two m/z.
    std::vector<SpectrumModel::Peak> monoisotopicPeaks(double low, double high) const {
        std::vector<SpectrumModel::Peak> out;
        for (const SpectrumModel::Peak& p : model_->peaks()) {
            bool isotope = false;
            for (const SpectrumModel::Peak& q : model_->peaks())
                isotope = isotope || std::abs(p.mz - q.mz - kIsotopeStep) < 0.02;
            if (!isotope && p.mz >= low && p.mz <= high)
                out.push_back(p);
        }
        return out;
    }

    const double waitScale_;
    TempFolder base_;
    TempFolder out_;
    VelmondServer server_;
    BackgroundProgram host_;
    std::unique_ptr<SpectrumModel> model_;
};

} // namespace acquisitionFixture
