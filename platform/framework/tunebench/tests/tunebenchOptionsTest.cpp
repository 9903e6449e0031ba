// tunebench's command line: options over their TUNEBENCH_ variables, the
// settings file's base folder, and the refusals.
#include <gtest/gtest.h>

#include "scopedSetting.h"
#include "tunebenchDisplay.h"
#include "tunebenchOptions.h"
#include "tunebenchQuad.h"

namespace {

TEST(TunebenchOptions, OptionsWinOverTheirVariablesAndEachVariableStandsAlone) {
    ScopedSetting host("TUNEBENCH_HOST", "10.0.0.5");
    ScopedSetting port("TUNEBENCH_PORT", "7001");
    ScopedSetting ini("TUNEBENCH_INI", "/b/Instr/default/zida_config.ini");
    ScopedSetting tune("TUNEBENCH_TUNE_FOLDER", "/t/");
    TunebenchOptions fromEnvironment;
    std::string error;
    ASSERT_TRUE(parseTunebenchOptions({"identity"}, &fromEnvironment, &error)) << error;
    EXPECT_EQ(fromEnvironment.host, "10.0.0.5");
    EXPECT_EQ(fromEnvironment.port, "7001");
    EXPECT_EQ(fromEnvironment.ini, "/b/Instr/default/zida_config.ini");
    EXPECT_EQ(fromEnvironment.tuneFolder, "/t/");
    EXPECT_EQ(fromEnvironment.command, "identity");

    TunebenchOptions given;
    ASSERT_TRUE(
        parseTunebenchOptions({"--host", "127.0.0.1", "identity", "--port", "6101", "--tune-folder",
                               "/u/", "--ini", "c/Instr/default/zida_config.ini"},
                              &given, &error))
        << error;
    EXPECT_EQ(given.host, "127.0.0.1");
    EXPECT_EQ(given.port, "6101");
    EXPECT_EQ(given.tuneFolder, "/u/");
    EXPECT_EQ(given.ini, "c/Instr/default/zida_config.ini");
}

TEST(TunebenchOptions, BadCommandLinesAreRefusedWithTheirReason) {
    ScopedSetting port("TUNEBENCH_PORT", nullptr);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "no command"},
        {{"identity", "identity"}, "identity takes no arguments"},
        {{"--ui", "window", "identity"}, "bad window kind window (none, partial or full)"},
        {{"ramp", "Lens1", "-x5"}, "unknown option -x5"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "0", "identity"}, "bad port 0"},
        {{"--port", "65536", "identity"}, "bad port 65536"},
        {{"--port", "60x", "identity"}, "bad port 60x"},
        {{"--seconds", "-1", "identity"}, "bad wait -1"},
        {{"--mass-range", "3", "autotune", "standard"}, "bad mass range 3 (0, 1 or 2)"},
        {{"--verbose", "identity"}, "unknown option --verbose"},
        {{"--ini", "/b/zida_config.ini", "identity"},
         "the driver reads its settings as BASE/Instr/default/zida_config.ini, not "
         "/b/zida_config.ini"},
    };
    for (const auto& c : cases) {
        TunebenchOptions options;
        std::string error;
        EXPECT_FALSE(parseTunebenchOptions(c.args, &options, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    TunebenchOptions help;
    std::string error;
    EXPECT_TRUE(parseTunebenchOptions({"--help"}, &help, &error));
    EXPECT_TRUE(help.help);
}

TEST(TunebenchOptions, ARampsNegativeNumbersAreValuesNotOptions) {
    ScopedSetting ui("TUNEBENCH_UI", nullptr);
    TunebenchOptions options;
    std::string error;
    ASSERT_TRUE(parseTunebenchOptions(
        {"ramp", "Lens1", "-10", "-2.5", "0.5", "118.0863", "--ui", "none"}, &options, &error))
        << error;
    EXPECT_EQ(options.command, "ramp");
    EXPECT_EQ(options.arguments,
              (std::vector<std::string>{"Lens1", "-10", "-2.5", "0.5", "118.0863"}));
    EXPECT_EQ(options.ui, "none");
    TunebenchOptions byDefault;
    ASSERT_TRUE(parseTunebenchOptions({"ramp", "Lens1", "0", "1", "1", "100"}, &byDefault, &error));
    EXPECT_EQ(byDefault.ui, "partial");
}

TEST(TunebenchOptions, TheSettingsFileNamesItsBaseFolder) {
    const struct {
        const char* ini;
        const char* base;
    } cases[] = {
        {"/run/driver/Instr/default/zida_config.ini", "/run/driver"},
        {"/run/driver/Instr/default/../default/zida_config.ini", "/run/driver"},
        {"Instr/default/zida_config.ini", "."},
        {"/run/driver/Instr/other/zida_config.ini", ""},
        {"/run/driver/Instr/default/config.ini", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(baseFolderOfIni(c.ini), c.base) << c.ini;
}

TEST(TunebenchOptions, HelpListsEverySettingWithItsVariable) {
    const std::string usage = tunebenchUsage();
    for (const char* part :
         {"--host", "TUNEBENCH_HOST", "--port", "TUNEBENCH_PORT", "--ini", "TUNEBENCH_INI",
          "--tune-folder", "TUNEBENCH_TUNE_FOLDER", "identity", "192.168.10.2", "6001", "--zoom",
          "TUNEBENCH_ZOOM", "--report", "TUNEBENCH_REPORT", "--mass-range", "TUNEBENCH_MASS_RANGE"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

// display's --zoom and --report, as options or their variables.
TEST(TunebenchOptions, TheDisplayTakesAZoomMassAndAReportFolder) {
    ScopedSetting report("TUNEBENCH_REPORT", "/r/tune");
    TunebenchOptions options;
    std::string error;
    ASSERT_TRUE(parseTunebenchOptions({"display", "--zoom", "498.9"}, &options, &error)) << error;
    DisplayCommand display;
    ASSERT_TRUE(applyDisplayOptions(options.zoom, options.report, &display, &error)) << error;
    EXPECT_DOUBLE_EQ(display.zoomMz, 498.9);
    EXPECT_EQ(display.reportFolder, "/r/tune");
    DisplayCommand plain;
    ASSERT_TRUE(applyDisplayOptions("", "", &plain, &error));
    EXPECT_EQ(plain.zoomMz, 0.0);
    EXPECT_TRUE(plain.reportFolder.empty());
    for (const char* bad : {"-3", "0", "mass"}) {
        EXPECT_FALSE(applyDisplayOptions(bad, "", &plain, &error)) << bad;
        EXPECT_EQ(error, std::string("not a mass to zoom to: ") + bad);
    }
}

TEST(TunebenchOptions, TheQuadCommandTakesItsThreeRunsAndTheCalibrationsMode) {
    struct Row {
        std::vector<std::string> arguments;
        bool ok, checkTune, calibrate, initial;
    };
    const Row rows[] = {{{"profile"}, true, false, false, false},
                        {{"checktune"}, true, true, false, false},
                        {{"calibrate"}, true, false, true, false},
                        {{"calibrate", "initial"}, true, false, true, true},
                        {{"calibrate", "wide"}, false, false, false, false},
                        {{"profile", "initial"}, false, false, false, false},
                        {{}, false, false, false, false}};
    for (const Row& row : rows) {
        QuadCommand command;
        std::string error;
        EXPECT_EQ(parseQuadCommand(row.arguments, &command, &error), row.ok) << error;
        if (!row.ok) {
            EXPECT_EQ(error, "quad takes profile, checktune or calibrate [initial]");
            continue;
        }
        EXPECT_EQ(command.checkTune, row.checkTune);
        EXPECT_EQ(command.calibrate, row.calibrate);
        EXPECT_EQ(command.initial, row.initial);
    }
}

} // namespace
