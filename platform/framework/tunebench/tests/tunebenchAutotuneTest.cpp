// tunebench's autotune command: its TYPE, the lines it prints and its exit
// status, and one tune through the autotune server over the simulated driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "Kestrune.h"
#include "server/autotuneServer.h"
#include "shell/TuneGlobals.h"
#include "simulatedDriver.h"
#include "tuneTestSupport.h"
#include "tunebenchAutotune.h"
#include "tunebenchCommands.h"

namespace {

TEST(TunebenchAutotune, TheTypeIsANumberOrANameWithOrWithoutItsPrefix) {
    struct Case {
        const char* word;
        int32_t type;
    };
    for (const Case c : {Case{"3", 3}, Case{"AUTO_TEST", 9}, Case{"test", 9},
                         Case{"Max_Resolution", 14}, Case{"16", 16}}) {
        AutotuneCommand command;
        std::string error;
        ASSERT_TRUE(parseAutotuneCommand({c.word}, true, &command, &error)) << c.word << error;
        EXPECT_EQ(command.type, c.type) << c.word;
        EXPECT_TRUE(command.showUi);
    }
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"2.5"}, {"tests"}, {"3", "4"}}) {
        AutotuneCommand command;
        std::string error;
        EXPECT_FALSE(parseAutotuneCommand(bad, false, &command, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(TunebenchAutotune, TheFinalStatusDecidesTheExitStatus) {
    const auto ended = [](int32_t code) {
        AutotuneReport report;
        report.finished = true;
        report.statuses = {{65, ""}, {code, "why"}};
        return report;
    };
    EXPECT_EQ(autotuneExitStatus(ended(0)), 0);
    EXPECT_EQ(autotuneExitStatus(ended(1)), 1);
    EXPECT_EQ(autotuneExitStatus(ended(-1)), 2);
    EXPECT_EQ(autotuneExitStatus(ended(-821)), 2);
    EXPECT_EQ(autotuneExitStatus(AutotuneReport{}), 2);
    EXPECT_EQ(formatAutotuneStatus({101, ""}), "status 101 DET_GAIN_START \"\"\n");
    EXPECT_EQ(formatAutotuneStatus({200, "Ramping OctDC1"}),
              "status 200 RAMP_IN_PROGRESS \"Ramping OctDC1\"\n");
    AutotuneReport failed = ended(-804);
    failed.autotuneLog = "/t/Logfiles/AutotuneLog_1.txt";
    EXPECT_EQ(formatAutotuneFinal(failed), "final -804 ERROR_SetDetGain_FindGain_Error \"why\"\n"
                                           "autotune log: /t/Logfiles/AutotuneLog_1.txt\n"
                                           "data log: none\n");
}

TEST(TunebenchAutotune, TheLargestCalibrantsFiguresPrintAsOneLine) {
    LargestCalibrantFigures figures;
    figures.failure = "no calibrant inside the tune range";
    EXPECT_EQ(formatLargestCalibrant("before", figures),
              "before: largest calibrant not measured: no calibrant inside the tune range\n");
    figures = {true, 1586.699962, 8306.4, 9725.6, ""};
    EXPECT_EQ(formatLargestCalibrant("after", figures),
              "after: largest calibrant m/z 1586.699962: resolution 8306, abundance 9726\n");
}

class TunebenchAutotuneTest : public TuneFolderTest {
  protected:
    TunebenchAutotuneTest() {
        std::filesystem::copy(std::string(TUNEBENCH_CONFIG_DIR) + "/tune", folder(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(TunebenchAutotuneTest, ATuneThroughTheServerPrintsItsStatusesAndBothLogs) {
    SimulatedDriver driver({}, &time_.clock());
    ASSERT_EQ(driver.status(), S_OK);
    // The dispatcher's second passes in simulated time while the client waits.
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done) {
            time_.advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const AutotuneReport report =
        autotuneThroughServer({AUTOTUNE_TYPES::AUTO_OPTIMIZE_OPTICS, false, {}}, 30);
    // The server's context ends on its own thread once the tune and the
    // client's references are gone, and lets the driver go then: before
    // the driver does here.
    const bool ended = AutotuneServer::waitUntilAllEnded(10000);
    done = true;
    clock.join();
    EXPECT_TRUE(ended);
    ASSERT_TRUE(report.finished) << report.failure;
    ASSERT_EQ(report.statuses.size(), 1u);
    EXPECT_EQ(report.statuses[0].code, 0);
    EXPECT_EQ(autotuneExitStatus(report), 0);
    EXPECT_TRUE(
        std::filesystem::path(report.autotuneLog).filename().string().starts_with("AutotuneLog_"))
        << report.autotuneLog;
    EXPECT_TRUE(std::filesystem::exists(report.dataLog)) << report.dataLog;
}

// The figures are those of the tune range's largest calibrant, measured on
// the driver's spectra.
TEST_F(TunebenchAutotuneTest, TheLargestCalibrantOfTheTuneRangeIsMeasuredOnTheSpectrum) {
    SimulatedDriver driver({}, &time_.clock());
    ASSERT_EQ(driver.status(), S_OK);
    ASSERT_EQ(driver.as<IMSControl>()->put_ViewContext(ViewContext_Tune), S_OK);
    // The 1700 m/z range.
    ASSERT_EQ(driver.putSetpoint(128, Variant(int16_t(0))), S_OK);
    const LargestCalibrantFigures figures = measureLargestCalibrant();
    ASSERT_TRUE(figures.measured) << figures.failure;
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    const std::vector<double> inside = calibrantsInTuneRange(*tune);
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(figures.mz, *std::max_element(inside.begin(), inside.end()));
    EXPECT_LT(figures.mz, 1700.0);
    EXPECT_GE(figures.resolution, 0.0);
    EXPECT_GE(figures.abundance, 0.0);
}

} // namespace
