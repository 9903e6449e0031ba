// The headless host marrowickHost as a user runs it: against the real
// Velmond on the healthy emulated board (its atom port the kernel's
// choice), with a base folder of its own; its status lines are read from
// its output, and it is ended by its pid with SIGTERM. The host's driver
// takes the real method object, whose stored calibration (the tune
// folder's Coefficients.tun, written here by the same object) decides the
// spectra's mass axis.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "classRegistry.h"
#include "eventually.h"
#include "readyInstrument.h"
#include "scopedSetting.h"
#include "spectrumModel.h"
#include "tempFolder.h"
#include "velmondServer.h"

namespace {

// The status lines ("time=...") of the host's output.
std::vector<std::string> statusLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("time=", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The framework configuration the method object reads.
std::string frameworkConfig() {
    return std::string(QTOF_CONFIG_DIR) + "/framework";
}

// The base peak's m/z of a status line; 0 for a line without ions (TIC 0).
double basePeakOf(const std::string& line) {
    double tic = 0.0;
    double mz = 0.0;
    const size_t at = line.find("TIC=");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "TIC=%lf basePeak=%lf", &tic, &mz) != 2)
        return 0.0;
    return tic > 0.0 ? mz : 0.0;
}

// Writes the stored calibration of both polarities, sqrt(m/z) = A (t - B)
// with A = 1 / k and B = t0 and no further terms, through the method object.
void writeStoredCalibration(const std::filesystem::path& file, double t0Ns, double nsPerSqrtMz) {
    ScopedSetting install("QTOF_INSTALL_FOLDER", frameworkConfig().c_str());
    ComPtr<IQvlMSCalibrations> calibrations;
    ASSERT_EQ(createInstance(CLSID_QvlMSSp, calibrations, CLSCTX_INPROC_SERVER), S_OK);
    const auto put = [&](const char* name, double value) {
        int32_t index = -1;
        ASSERT_EQ(calibrations->CalibrationIndex(Bstr(name), &index), S_OK) << name;
        for (const int32_t polarity : {0, 1})
            ASSERT_EQ(calibrations->PutCalibrationValue(index, polarity, Variant(value)), S_OK);
    };
    put("CoefA", 1.0 / nsPerSqrtMz);
    put("CoefB", t0Ns);
    put("CalReserved1", 0.0);
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(calibrations->SaveCalibrationToFile(Bstr(file.string())), S_OK);
}

} // namespace

class MarrowickHostTest : public ::testing::Test {
  protected:
    ~MarrowickHostTest() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the host with `args`, its output in the base folder's host.log.
    void startHost(const std::vector<std::string>& args) {
        std::vector<std::string> all{MARROWICK_HOST_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        const std::string log = logPath();
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                _exit(127);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("QTOF_INSTRUMENT_TYPE", instrumentType_.c_str(), 1);
            setenv("QTOF_INSTALL_FOLDER", frameworkConfig().c_str(), 1);
            unsetenv("LINKWELL_SOURCE_ADDRESS");
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // SIGTERM, then the exit status (-1 when it did not end within 15 s).
    int stopHost() {
        kill(pid_, SIGTERM);
        int status = 0;
        const bool ended =
            eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 15.0);
        if (!ended)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string logPath() const { return (base_.path() / "host.log").string(); }
    std::string output() const { return readFile(logPath()); }

    VelmondServer server_;
    TempFolder base_;
    std::string instrumentType_ = "ZIRI";
    pid_t pid_ = -1;
};

TEST_F(MarrowickHostTest, GoesOnlineAndPrintsAStatusLineASecondUntilTerminated) {
    ASSERT_TRUE(server_.start(healthyBoardOptions(server_))) << server_.log();
    startHost({"--host", "127.0.0.1", "--port", std::to_string(server_.atomPort()), "--base",
               base_.path().string()});
    ASSERT_TRUE(eventually(
        [&] {
            const auto lines = statusLines(output());
            return lines.size() >= 2 && lines.back().find("link=up") != std::string::npos;
        },
        30.0))
        << output() << server_.log();
    const std::string last = statusLines(output()).back();
    for (const char* field : {"state=", "run=", "spectra/s=", "TIC=", "basePeak="})
        EXPECT_NE(last.find(field), std::string::npos) << field << " in " << last;
    EXPECT_NE(output().find("marrowickHost: controller 127.0.0.1"), std::string::npos) << output();
    EXPECT_NE(output().find("device 442_1\n"), std::string::npos) << "registered\n" << output();
    EXPECT_TRUE(eventually(
        [&] { return output().find("marrowickHost: method applied") != std::string::npos; }, 10.0))
        << output();

    EXPECT_EQ(stopHost(), 0) << output();
    EXPECT_NE(output().find("marrowickHost: stopping"), std::string::npos) << output();
    EXPECT_TRUE(server_.running());
}

// Not the method's default law, so that a driver without the stored
// calibration misses every cluster by per cent.
constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;

TEST_F(MarrowickHostTest, SpectraAfterOperateFollowTheMethodObjectsStoredCalibration) {
    writeStoredCalibration(base_.path() / "Tune" / "Coefficients.tun", kBoardT0Ns,
                           kBoardNsPerSqrtMz);
    ServerOptions options = healthyBoardOptions(server_);
    options.extraArgs.push_back("--mass-calibration");
    options.extraArgs.push_back(std::to_string(kBoardT0Ns) + "," +
                                std::to_string(kBoardNsPerSqrtMz));
    ASSERT_TRUE(server_.start(options)) << server_.log();
    startHost({"--host", "127.0.0.1", "--port", std::to_string(server_.atomPort()), "--base",
               base_.path().string()});

    SpectrumConfig config;
    config.calibration = MassCalibration{kBoardT0Ns, kBoardNsPerSqrtMz};
    const SpectrumModel model(config);
    ASSERT_TRUE(model.error().empty()) << model.error();
    // The host's base peak is its tallest sample's m/z: within half a bin
    // (some 25 ppm at 1000 m/z) of a cluster of the board's model.
    const auto onACluster = [&](double mz) {
        for (const SpectrumModel::Peak& peak : model.peaks())
            if (std::abs(peak.mz - mz) <= 40e-6 * peak.mz)
                return true;
        return false;
    };
    double last = 0.0;
    // READY comes with the vacuum, Operate once the firmware names the source.
    ASSERT_TRUE(eventually(
        [&] {
            for (const std::string& line : statusLines(output()))
                if ((last = basePeakOf(line)) > 0.0 && onACluster(last))
                    return true;
            return false;
        },
        100.0))
        << "last base peak " << last << "\n"
        << output();
    EXPECT_NE(output().find("marrowickHost: Operate requested hr=0x0"), std::string::npos)
        << output();
    EXPECT_EQ(stopHost(), 0) << output();
}

TEST_F(MarrowickHostTest, OnATofOnlyInstrumentTheDriverIsRegisteredAsTheTofDevice) {
    instrumentType_ = "TOF";
    // No controller needed: the registration comes before the link.
    startHost({"--host", "127.0.0.1", "--port", "1", "--base", base_.path().string()});
    ASSERT_TRUE(eventually([&] { return !statusLines(output()).empty(); }, 20.0)) << output();
    EXPECT_NE(output().find("device 427_1\n"), std::string::npos) << "registered\n" << output();
    EXPECT_EQ(stopHost(), 0) << output();
}

TEST_F(MarrowickHostTest, HelpNamesItsOptionsAndABadOptionIsRefused) {
    std::string text;
    EXPECT_EQ(runProgram({MARROWICK_HOST_PROGRAM, "--help"}, logPath(), &text), 0);
    for (const char* option : {"--host", "MARROWICK_HOST", "--port", "--base"})
        EXPECT_NE(text.find(option), std::string::npos) << option << "\n" << text;
    EXPECT_EQ(runProgram({MARROWICK_HOST_PROGRAM, "--colour"}, logPath(), &text), 2) << text;
    EXPECT_EQ(runProgram({MARROWICK_HOST_PROGRAM, "--port", "0"}, logPath(), &text), 2) << text;
}
