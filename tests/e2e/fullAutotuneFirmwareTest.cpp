// Scratch: the full autotune end to end on the tunable instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "Kestrune.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "autotuneClient.h"
#include "autotuneServer.h"
#include "rampServer.h"
#include "tuningInstrument.h"

namespace fullAutotuneFirmwareTest {

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FullAutotuneTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FullAutotuneTest, Scratch) {
    TuningInstrumentOptions options = TuningInstrumentOptions::tunable(GetParam());
    options.driverSettings = {"TuneNoTempCheck=1"};
    TuningInstrument instrument(options);
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;
    const std::string prefs = instrument.tuneFolder() + "TunePreferences.xml";
    std::string text = readAll(prefs);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"AutotuneUI_HideRampUI", "Yes"}, {"SkipInitialAutotuneSDG", "Yes"}})
        text = std::regex_replace(text, std::regex("<" + name + ">[^<]*</" + name + ">"),
                                  "<" + name + ">" + value + "</" + name + ">");
    std::ofstream(prefs, std::ios::binary) << text;
    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument.driver().queryInterface(control), S_OK);
    ASSERT_EQ(control->put_ViewContext(ViewContext_Tune), S_OK);
    const auto t0 = std::chrono::steady_clock::now();
    const AutotuneClientRun run = runAutotuneClient(AUTOTUNE_TYPES::AUTO_FULL, 1200);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string codes;
    for (const AutotuneStatus& s : run.statuses)
        codes += std::to_string(s.code) + " \"" + s.message + "\"\n";
    std::cout << codes << "seconds " << seconds << "\n";
    for (const auto& entry :
         std::filesystem::directory_iterator(instrument.tuneFolder() + "Logfiles")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("AutotuneLog_") || name.starts_with("AutotuneDataLog_"))
            std::filesystem::copy_file(entry.path(), std::string("/tmp/full_") + GetParam() + "_" +
                                                         name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    {
        ComPtr<_SpectrumParser> parser;
        ASSERT_EQ(createInstance(CLSID_SpectrumParser, parser), S_OK);
        for (const double m : {90.976644, 226.951491, 362.926338, 634.876033, 906.825727,
                               1178.775421, 1450.725115, 1586.699962}) {
            double a = -1.0, r = -1.0;
            parser->GetPeakAttribute(PeakCalculationtype::abund, m, 2.0, true, false, &a);
            parser->GetPeakAttribute(PeakCalculationtype::Resolution, m, 2.0, true, false, &r);
            std::cout << "mz " << m << " abund " << a << " res " << r << "\n";
        }
        for (int i : {50, 51, 52, 54, 56, 57, 58, 59, 60, 62, 64, 65, 66, 68, 70, 74, 77, 83, 101,
                      175, 177, 178, 179, 192, 193})
            std::cout << "sp " << i << " = " << instrument.setpointValue(i) << "\n";
    }
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.final()->code, 0);
    AutotuneServer::waitUntilAllEnded(10000);
    RampServer::waitUntilEnded(10000);
}

INSTANTIATE_TEST_SUITE_P(Models, FullAutotuneTest, testing::Values("R4807A", "R4802A"));

} // namespace

} // namespace fullAutotuneFirmwareTest
