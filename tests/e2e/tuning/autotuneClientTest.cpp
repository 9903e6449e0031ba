// The autotune server end to end on the tunable emulated instrument (the
// R4807A flavour: 160 cm flight tube, HV slits) with the tuning side's
// pauses at 0.01: a headless client runs the calibrant-spectrum test and
// the maximum-resolution tune through the class IAutotune on the real
// driver, and tunebench runs a tune as its own process.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "Kestrune.h"
#include "scopedSetting.h"
#include "server/autotuneServer.h"
#include "support/readyInstrument.h"
#include "support/tuningInstrument.h"
#include "support/velmondServer.h"
#include "tempFolder.h"
#include "tuning/autotuneClient.h"

namespace autotuneClientTest {

namespace {

constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;
constexpr double kTuneSeconds = 120.0;

class AutotuneClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options = TuningInstrumentOptions::tunable();
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        instrument_ = new TuningInstrument(options);
        if (!instrument_->start(&why_)) {
            delete instrument_;
            instrument_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        AutotuneServer::waitUntilAllEnded(10000);
        delete instrument_;
        instrument_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(instrument_, nullptr) << why_; }
    void TearDown() override { EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000)); }

    static std::string codes(const AutotuneClientRun& run) {
        std::string text;
        for (const AutotuneStatus& s : run.statuses)
            text += std::to_string(s.code) + " \"" + s.message + "\"\n";
        return text;
    }

    static TuningInstrument* instrument_;
    static std::string why_;
};

TuningInstrument* AutotuneClientTest::instrument_ = nullptr;
std::string AutotuneClientTest::why_;

TEST_F(AutotuneClientTest, TheCalibrantSpectrumTestEndsWithDone) {
    const AutotuneClientRun run = runAutotuneClient(AUTOTUNE_TYPES::AUTO_TEST, kTuneSeconds);
    ASSERT_TRUE(run.started) << run.startError.description();
    ASSERT_TRUE(run.finished) << codes(run) << instrument_->driverLog();
    EXPECT_EQ(run.final()->code, 0) << codes(run);
}

TEST_F(AutotuneClientTest, TheMaximumResolutionTuneOfALongTubeEndsWithDoneAlone) {
    const AutotuneClientRun run =
        runAutotuneClient(AUTOTUNE_TYPES::AUTO_MAX_RESOLUTION, kTuneSeconds);
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(codes(run), "0 \"\"\n");
}

TEST_F(AutotuneClientTest, AMinimumAbundanceAboveEveryCalibrantFailsTheTestWithItsText) {
    const std::string params = instrument_->tuneFolder() + "TuneParams.xml";
    const std::string shipped = readFile(params);
    writeWholeFile(params,
                   std::regex_replace(shipped, std::regex("<MinimumAcceptableAbundance>[^<]*<"),
                                      "<MinimumAcceptableAbundance>1e15<"));
    const AutotuneClientRun run = runAutotuneClient(AUTOTUNE_TYPES::AUTO_TEST, kTuneSeconds);
    writeWholeFile(params, shipped);
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, -821);
    EXPECT_EQ(run.final()->message,
              "Insufficient number of calibrant ions detected in current spectral data for "
              "Autotune to continue.\r\n\r\nCalibration solution in Bottle B may have run out, "
              "or there may be a hardware or configuration problem.");
}

// tunebench as make run-tune runs it, against its own server.
TEST(AutotuneTunebenchTest, TunebenchAutotuneThreeEndsWithDoneAndALog) {
    VelmondServer server;
    ServerOptions options = healthyBoardOptions(server);
    std::replace(options.extraArgs.begin(), options.extraArgs.end(), std::string("healthy"),
                 std::string("tunable"));
    std::filesystem::create_directories(server.base() + "/instrument");
    std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt",
                               server.base() + "/instrument/tuneResponse.txt");
    ASSERT_TRUE(server.start(options)) << server.log();
    {
        AtomClient client;
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
    }
    TempFolder base;
    TempFolder tune;
    std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/tune", tune.path(),
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path ini = base.path() / "Instr" / "default" / "zida_config.ini";
    std::filesystem::create_directories(ini.parent_path());
    writeWholeFile(ini.string(), "[ZIRI]\r\n");
    ScopedSetting install("QTOF_INSTALL_FOLDER",
                          (std::string(QTOF_CONFIG_DIR) + "/framework").c_str());
    ScopedSetting type("QTOF_INSTRUMENT_TYPE", "ZIRI");
    ScopedSetting source("LINKWELL_SOURCE_ADDRESS", nullptr);
    ScopedSetting scale("QTOF_TUNE_TIME_SCALE", "0.01");
    std::string output;
    const int status =
        runProgram({TUNEBENCH_PROGRAM, "--host", "127.0.0.1", "--port",
                    std::to_string(server.atomPort()), "--ini", ini.string(), "--tune-folder",
                    tune.path().string() + "/", "--seconds", "80", "autotune", "3"},
                   (base.path() / "tunebench.log").string(), &output, 120.0);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("status 0 AUTOTUNE_DONE \"\"\nfinal 0 AUTOTUNE_DONE \"\"\n"),
              std::string::npos)
        << output;
    std::smatch log;
    ASSERT_TRUE(std::regex_search(output, log, std::regex("autotune log: (\\S+AutotuneLog_\\S+)")))
        << output;
    EXPECT_TRUE(std::filesystem::exists(log[1].str())) << output;
    EXPECT_NE(output.find("data log: none"), std::string::npos) << output;
}

} // namespace

} // namespace autotuneClientTest
