// tunebench's identity report over the simulated driver: what a globals
// object bound to it answers, line by line, and the error that stops it.
#include <gtest/gtest.h>

#include <algorithm>

#include "TOFGlobals.h"
#include "simulatedDriver.h"
#include "tuneTestSupport.h"
#include "tunebenchCommands.h"

namespace {

class TunebenchIdentityTest : public TuneFolderTest {
  protected:
    TunebenchIdentityTest() { writeWholeFile(file("TunePreferences.xml"), shippedPreferences()); }
    static std::string shippedPreferences() {
        return readWholeFile(std::string(TUNEBENCH_CONFIG_DIR) + "/tune/TunePreferences.xml");
    }
};

TEST_F(TunebenchIdentityTest, ReportsWhatTheGlobalsObjectAnswersForTheDriver) {
    SimulatedDriver driver({}, &time_.clock());
    ASSERT_EQ(driver.status(), S_OK);
    for (const auto& [code, seconds] : {std::pair{1, 1e-9}, {2, 0.5e-9}, {3, 0.25e-9}}) {
        ASSERT_EQ(driver.putSetpoint(SetpointIndexes::eBinWidth, Variant(int16_t(code))), S_OK)
            << code;
        const IdentityReport report = identityThroughGlobals();
        ASSERT_TRUE(report.ok) << report.error;
        EXPECT_EQ(report.model, "R4807A");
        EXPECT_EQ(report.type, "Q-TOF");
        EXPECT_EQ(report.binWidthSeconds, seconds) << code;
        EXPECT_EQ(report.minTimeUs, 13);
        EXPECT_EQ(report.maxTimeUs, 23);
    }
    driver.instrument().setModel("R4805B");
    const IdentityReport report = identityThroughGlobals();
    EXPECT_EQ(report.model, "R4805B");
    const std::string text = formatIdentity(report);
    EXPECT_EQ(text.rfind("model: R4805B\ntype: Q-TOF\noptions: ", 0), 0u) << text;
    // The configuration's options, each once, though the decoder names one twice.
    EXPECT_EQ(std::count(report.options.begin(), report.options.end(), "4Ghz"), 1) << text;
    EXPECT_NE(std::find(report.options.begin(), report.options.end(), "Polarity (scan)"),
              report.options.end())
        << text;
}

TEST_F(TunebenchIdentityTest, WithoutADriverTheErrorEndsTheReport) {
    const IdentityReport report = identityThroughGlobals();
    EXPECT_FALSE(report.ok);
    EXPECT_FALSE(report.error.empty());
    const std::string text = formatIdentity(report);
    EXPECT_NE(text.find("\nerror: " + report.error + "\n"), std::string::npos) << text;
}

TEST_F(TunebenchIdentityTest, PrintsOneLineAField) {
    IdentityReport report;
    report.model = "R4805B";
    report.type = "Q-TOF";
    report.options = {"4Ghz", "Polarity (scan)"};
    report.binWidthSeconds = 2.5e-10;
    report.minTimeUs = 12;
    report.maxTimeUs = 98;
    EXPECT_EQ(formatIdentity(report), "model: R4805B\n"
                                      "type: Q-TOF\n"
                                      "options: 4Ghz, Polarity (scan)\n"
                                      "bin width: 2.5e-10 s\n"
                                      "time range: 12 to 98 us\n");
}

} // namespace
