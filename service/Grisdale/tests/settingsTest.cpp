// The program's settings: options over variables over defaults, and the
// problems that leave the defaults.
#include <gtest/gtest.h>

#include "grisdaleSettings.h"
#include "scopedSetting.h"

namespace {

TEST(GrisdaleSettingsTest, OptionsWinOverVariablesOverDefaults) {
    ScopedSetting library("GRISDALE_LIBRARY", "/opt/libSarnwick.so");
    ScopedSetting scale("GRISDALE_TIME_SCALE", "0.5");
    std::string error;
    const GrisdaleSettings s = grisdaleSettings(
        {"--config-file", "/tmp/c.txt", "--time-scale", "0.25", "/RESTRICTED"}, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(s.configFile, "/tmp/c.txt");
    EXPECT_EQ(s.library, "/opt/libSarnwick.so");
    EXPECT_EQ(s.timeScale, 0.25);
    EXPECT_EQ(s.controllerAddress, "192.168.10.2");
    EXPECT_EQ(s.commandLine, "/RESTRICTED");
}

// The folders follow the system information unless set.
TEST(GrisdaleSettingsTest, FoldersComeFromTheSystemInformation) {
    ScopedSetting base("QTOF_BASE_FOLDER", "/srv/qtof");
    ScopedSetting tune("QTOF_TUNE_FOLDER", nullptr);
    const GrisdaleSettings s = grisdaleSettings({}, nullptr);
    EXPECT_EQ(s.tuneFolder, "/srv/qtof/Tune/");
    EXPECT_EQ(s.reportFolder, "/srv/qtof/reports");
    EXPECT_EQ(s.vacuumDataFolder, "/srv/qtof/VacuumData");
    ScopedSetting reports("GRISDALE_REPORT_FOLDER", "/var/reports");
    ScopedSetting vacuum("GRISDALE_VACUUM_DATA_FOLDER", "/var/vacuum");
    const GrisdaleSettings set = grisdaleSettings({"--tune-folder", "/t"}, nullptr);
    EXPECT_EQ(set.vacuumDataFolder, "/var/vacuum");
    EXPECT_EQ(grisdaleSettings({"--vacuum-data-folder", "/v"}, nullptr).vacuumDataFolder, "/v");
    EXPECT_EQ(set.tuneFolder, "/t");
    EXPECT_EQ(set.reportFolder, "/var/reports");
    EXPECT_TRUE(grisdaleSettings({"--make-password-hash"}, nullptr).makePasswordHash);
}

TEST(GrisdaleSettingsTest, ProblemsAreNamedAndDefaultsStay) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--time-scale", "0"}, {"--time-scale", "x"}, {"--library"}}) {
        std::string error;
        const GrisdaleSettings s = grisdaleSettings(args, &error);
        EXPECT_FALSE(error.empty()) << args[0];
        EXPECT_EQ(s.timeScale, 1.0);
        EXPECT_EQ(s.library, "libSarnwick.so");
    }
    EXPECT_TRUE(grisdaleSettings({"--help"}, nullptr).help);
    EXPECT_NE(grisdaleHelp().find("SARNWICK_PULL_AGE"), std::string::npos);
    EXPECT_NE(grisdaleHelp().find("SARNWICK_WAIT_SCALE"), std::string::npos);
}

} // namespace
