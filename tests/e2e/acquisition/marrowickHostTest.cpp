// The headless host marrowickHost as a user runs it: against the real
// Velmond on the healthy emulated board (its atom port the kernel's
// choice), with a base folder of its own; its status lines are read from
// its output, and it is ended by its pid with SIGTERM. The host's driver
// takes the real method object, whose stored calibration (the tune
// folder's Coefficients.tun, written here by the same object) decides the
// spectra's mass axis.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scopedSetting.h"
#include "spectrumModel.h"
#include "support/backgroundProgram.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"
#include "support/storedCalibration.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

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

// The stored calibration, written with the shipped configuration.
void storeCalibration(const std::filesystem::path& file, double t0Ns, double nsPerSqrtMz) {
    ScopedSetting install("QTOF_INSTALL_FOLDER", frameworkConfig().c_str());
    ASSERT_TRUE(::writeStoredCalibration(file, t0Ns, nsPerSqrtMz)) << file;
}

} // namespace

class MarrowickHostTest : public ::testing::Test {
  protected:
    // Starts the host with `args`, its output in the base folder's host.log.
    void startHost(const std::vector<std::string>& args) {
        std::vector<std::string> all{MARROWICK_HOST_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_TRUE(host_.start(all, logPath(),
                                {{"QTOF_INSTRUMENT_TYPE", instrumentType_},
                                 {"QTOF_INSTALL_FOLDER", frameworkConfig()},
                                 {"LINKWELL_SOURCE_ADDRESS", ""}}));
    }
    // SIGTERM, then the exit status (-1 when it did not end within 15 s).
    int stopHost() { return host_.stop(SIGTERM, 15.0); }
    std::string logPath() const { return (base_.path() / "host.log").string(); }
    std::string output() const { return readFile(logPath()); }

    VelmondServer server_;
    TempFolder base_;
    std::string instrumentType_ = "ZIRI";
    BackgroundProgram host_;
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
    storeCalibration(base_.path() / "Tune" / "Coefficients.tun", kBoardT0Ns, kBoardNsPerSqrtMz);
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
