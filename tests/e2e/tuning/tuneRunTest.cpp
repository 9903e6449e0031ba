// What "make run-tune" runs, as a new user meets it: the release build's
// tunebench, one process per command (identity, calibrate, the short ramp),
// against the real Velmond on the healthy emulated board with a fresh copy of
// the shipped tune folder, nothing in it changed. The calibration must
// succeed over the shipped calibrant list and recover the board's mass axis
// within 1 ppm from 100 to 2,000 m/z: for the board's default axis and for
// two others whose t0 lies away from the shipped t0 preference. On the
// tunable instrument, ramps of the lens and of the middle mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scopedSetting.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

namespace {

struct Axis {
    const char* name;
    double t0Ns;
    double nsPerSqrtMz;
    std::vector<std::string> extraArgs;
    bool ramp = false; // also the short ramp of make run-tune
};

// The firmware's waits (start-up, the vacuum, Operate, the containers'
// cadence) at a quarter of real time.
const char* const kWaitScale = "0.25";

void PrintTo(const Axis& axis, std::ostream* out) {
    *out << axis.name;
}

class TuneRun {
  public:
    explicit TuneRun(int port) : port_(port) {
        std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/tune", tune_.path(),
                              std::filesystem::copy_options::recursive);
        ini_ = base_.path() / "Instr" / "default" / "zida_config.ini";
        std::filesystem::create_directories(ini_.parent_path());
        driverLog_ = (base_.path() / "driver.log").string();
        writeWholeFile(ini_.string(), "[ZIRI]\r\nTraceFile=" + driverLog_ + "\r\n");
    }

    // One tunebench command as make run-tune gives it; its exit status.
    int run(const std::vector<std::string>& command, std::string* output) {
        std::vector<std::string> args = {
            TUNEBENCH_PROGRAM,           "--host",    "127.0.0.1",   "--port",
            std::to_string(port_),       "--ini",     ini_.string(), "--tune-folder",
            tune_.path().string() + "/", "--seconds", "60"};
        args.insert(args.end(), command.begin(), command.end());
        const std::string log =
            (base_.path() / ("tunebench" + std::to_string(++runs_) + ".log")).string();
        return runProgram(args, log, output, 150.0);
    }
    std::string driverLog() const { return readFile(driverLog_); }
    // The ramp logs the runs left in the tune folder.
    std::string rampLogs() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(tune_.path() / "Logfiles"))
            if (entry.path().filename().string().rfind("RampLog_", 0) == 0)
                text += readFile(entry.path().string());
        return text;
    }

  private:
    int port_;
    TempFolder base_;
    TempFolder tune_;
    std::filesystem::path ini_;
    std::string driverLog_;
    int runs_ = 0;
    ScopedSetting install_{"QTOF_INSTALL_FOLDER",
                           (std::string(QTOF_CONFIG_DIR) + "/framework").c_str()};
    ScopedSetting type_{"QTOF_INSTRUMENT_TYPE", "ZIRI"};
    ScopedSetting source_{"LINKWELL_SOURCE_ADDRESS", nullptr};
};

// The coefficient tunebench prints as "X: value (ns), value (us)".
double coefficient(const std::string& output, char name) {
    std::smatch m;
    const std::regex line(std::string("\n") + name + ": ([-+0-9.eE]+) \\(ns\\)");
    return std::regex_search(output, m, line) ? std::stod(m[1]) : std::nan("");
}

void calibrateLikeRunTune(const Axis& axis) {
    VelmondServer server;
    ServerOptions options = healthyBoardOptions(server);
    options.extraArgs.insert(
        options.extraArgs.end(),
        {"--mass-calibration", std::to_string(axis.t0Ns) + "," + std::to_string(axis.nsPerSqrtMz)});
    options.extraArgs.insert(options.extraArgs.end(), axis.extraArgs.begin(), axis.extraArgs.end());
    options.extraArgs.insert(options.extraArgs.end(), {"--wait-scale", kWaitScale});
    ASSERT_TRUE(server.start(options)) << server.log();
    {
        AtomClient client;
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
    }

    TuneRun tune(server.atomPort());
    std::string output;
    ASSERT_EQ(tune.run({"identity"}, &output), 0) << output << tune.driverLog();
    ASSERT_EQ(tune.run({"calibrate"}, &output), 0) << output;

    // Every calibrant of the shipped list inside the acquired range, none below it.
    std::vector<double> calibrants;
    const std::regex calibrantLine("\ncalibrant ([0-9.]+) m/z: time [-0-9.e+]+ ns, residual "
                                   "([-+0-9.eE]+) ppm");
    for (std::sregex_iterator it(output.begin(), output.end(), calibrantLine), end; it != end;
         ++it) {
        calibrants.push_back(std::stod((*it)[1]));
        EXPECT_LE(std::fabs(std::stod((*it)[2])), 1.0) << (*it)[0];
    }
    ASSERT_GE(calibrants.size(), 10u) << output;
    EXPECT_NEAR(calibrants.front(), 226.951491, 1e-6) << output;

    // The fit is the board's law: t = t0 + k sqrt(m), sqrt(m) = A (t - B).
    const double a = coefficient(output, 'A');
    const double b = coefficient(output, 'B');
    ASSERT_FALSE(std::isnan(a) || std::isnan(b)) << output;
    for (const char term : std::string("CDEFGH"))
        EXPECT_EQ(coefficient(output, term), 0.0) << term << "\n" << output;
    double worst = 0.0;
    for (double mz = 100.0; mz <= 2000.0; mz += 10.0) {
        const double t = axis.t0Ns + axis.nsPerSqrtMz * std::sqrt(mz);
        const double root = a * (t - b);
        worst = std::max(worst, std::fabs(root * root - mz) / mz * 1e6);
    }
    EXPECT_LE(worst, 1.0) << output;
    std::smatch rms;
    std::regex_search(output, rms, std::regex("\nrms: ([-+0-9.eE]+) ppm"));
    std::printf("%s: calibrant rms %s ppm, axis within %.3f ppm over 100-2000 m/z\n", axis.name,
                rms.size() > 1 ? rms[1].str().c_str() : "?", worst);

    if (axis.ramp) {
        ASSERT_EQ(tune.run({"ramp", "numTransTune", "2000", "10000", "2000", "226.951491", "--ui",
                            "none"},
                           &output),
                  0)
            << output;
        EXPECT_NE(output.find("\noptimum: x "), std::string::npos) << output;
    }
}

class TuneRunTest : public ::testing::TestWithParam<Axis> {};

TEST_P(TuneRunTest, CalibratesOverTheShippedTuneFolderAndRecoversTheAxis) {
    calibrateLikeRunTune(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Axes, TuneRunTest,
    ::testing::Values(Axis{"DefaultAxis", 120.0, 1450.0, {}, true},
                      // t0 20 ns after the preference, k lower.
                      Axis{"LateT0", 140.0, 1440.0, {}},
                      // t0 20 ns before it, k higher, a broader peak.
                      Axis{"EarlyT0LowerResolution", 100.0, 1460.0, {"--resolving-power", "8000"}}),
    [](const ::testing::TestParamInfo<Axis>& p) { return std::string(p.param.name); });

// On the tunable instrument, whose spectra answer its settings: a ramp of
// Lens1 from its current value (3 V) measures step 0 on a spectrum acquired
// under the ramp's settings (the tune view's, which reach the instrument
// with the ramp's first write), so the calibrant's peak is there at step 0.
TEST(TuneRunRampTest, AStepZeroAtTheCurrentValueIsMeasuredUnderTheRampsSettings) {
    // The capillary's and the lens's lines of the shipped response: no ions
    // without a capillary voltage, a bell around the lens's optimum.
    TempFolder responseFolder;
    const std::string response = (responseFolder.path() / "tuneResponse.txt").string();
    writeWholeFile(response, "VCap/VChamber, rise, 1000, 1500, 1\n"
                             "Lens1, height, -5, 10, 0.6\n");
    VelmondServer server;
    ServerOptions options = healthyBoardOptions(server);
    options.extraArgs = {"--board",         "emulated", "--instrument", "tunable",
                         "--tune-response", response,   "--wait-scale", kWaitScale};
    ASSERT_TRUE(server.start(options)) << server.log();
    {
        AtomClient client;
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
    }
    TuneRun tune(server.atomPort());
    std::string output;
    ASSERT_EQ(tune.run({"ramp", "Lens1", "3", "11", "2", "770.85088", "--ui", "none"}, &output), 0)
        << output;
    std::smatch step;
    ASSERT_TRUE(std::regex_search(output, step, std::regex("step 0: x 3 height ([0-9]+)")))
        << output;
    EXPECT_GT(std::stoi(step[1]), 0) << output << tune.rampLogs();
}

// The middle mirror's ramp of the tune's first column on the shipped
// instrument, right after start-up: each step writes the mirror's supply, and
// every such reply is checked against the supplies' drive readings, which
// only come a minute after boot. The supplies not read back yet raise no
// level fault, so the ramp runs through all its steps, each read back as
// sent.
TEST(TuneRunRampTest, TheMiddleMirrorRampRightAfterStartUpRaisesNoHighVoltageFault) {
    VelmondServer server;
    ServerOptions options = healthyBoardOptions(server);
    options.extraArgs = {
        "--board",         "emulated",
        "--instrument",    "tunable",
        "--tune-response", std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt",
        "--wait-scale",    kWaitScale};
    ASSERT_TRUE(server.start(options)) << server.log();
    {
        AtomClient client;
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
    }
    TuneRun tune(server.atomPort());
    std::string output;
    EXPECT_EQ(
        tune.run({"ramp", "Vm1", "-1360", "-1405", "-5", "226.951491", "--ui", "none"}, &output), 0)
        << output << tune.rampLogs();
    EXPECT_NE(output.find("ramp: 0 "), std::string::npos) << output;
    EXPECT_EQ(output.find("high voltage fault"), std::string::npos) << output;
    for (int j = 0; j < 10; ++j) {
        const std::string step =
            "step " + std::to_string(j) + ": x " + std::to_string(-1405 + 5 * j) + " height ";
        EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
    }
}

} // namespace
