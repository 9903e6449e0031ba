// Options, their environment variables and the debug-level rule.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/deSettings.h"

namespace deSettingsTest {

struct Parsed {
    int result;
    DESettings settings;
    std::vector<std::string> rest;
    std::string error;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "Sabrelle");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    Parsed p;
    p.result =
        parseDESettings(static_cast<int>(argv.size()), argv.data(), &p.settings, &p.rest, &p.error);
    return p;
}

TEST(DESettings, DefaultsAreTheInstrumentsValues) {
    const Parsed p = parse({"0"});
    ASSERT_EQ(p.result, kSettingsOk);
    EXPECT_EQ(p.settings.base, "/home/kb4");
    EXPECT_EQ(p.settings.atomPort, 6001);
    EXPECT_EQ(p.settings.objectPort, 8888);
    EXPECT_EQ(p.settings.objectBind, "");
    EXPECT_EQ(p.settings.objectShutdownAllow, "");
    EXPECT_EQ(p.settings.objectConnections, 16);
    EXPECT_EQ(p.settings.objectIdleTimeout, 30);
    EXPECT_EQ(p.settings.programFile, "./Sabrelle");
    EXPECT_EQ(p.settings.timingDir, "");
    EXPECT_EQ(p.settings.waitScale, 1.0) << "the engine's pauses are real seconds";
    EXPECT_EQ(p.rest, std::vector<std::string>{"0"});
}

TEST(DESettings, OptionsComeFirstAndOverrideTheEnvironment) {
    setenv("SABRELLE_ATOM_PORT", "7001", 1);
    setenv("SABRELLE_BASE", "/tmp/from-env", 1);
    const Parsed p =
        parse({"--atom-port=7002", "--object-port", "0", "--object-bind", "127.0.0.1",
               "--object-shutdown-allow", "127.0.0.1,10.0.0.2", "--object-idle-timeout", "5", "2"});
    unsetenv("SABRELLE_ATOM_PORT");
    unsetenv("SABRELLE_BASE");
    ASSERT_EQ(p.result, kSettingsOk) << p.error;
    EXPECT_EQ(p.settings.atomPort, 7002);
    EXPECT_EQ(p.settings.base, "/tmp/from-env");
    EXPECT_EQ(p.settings.objectPort, 0);
    EXPECT_EQ(p.settings.objectBind, "127.0.0.1");
    EXPECT_EQ(p.settings.objectShutdownAllow, "127.0.0.1,10.0.0.2");
    EXPECT_EQ(p.settings.objectIdleTimeout, 5);
    EXPECT_EQ(p.rest, std::vector<std::string>{"2"});
    EXPECT_EQ(parse({"--", "--help"}).rest, std::vector<std::string>{"--help"});
}

TEST(DESettings, BadValuesAreRefusedWithTheirOption) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--atom-port", "70000"}, "--atom-port"},
        {{"--object-port", "x"}, "--object-port"},
        {{"--object-connections", "0"}, "--object-connections"},
        {{"--object-idle-timeout", "0"}, "--object-idle-timeout"},
        {{"--object-bind", "localhost"}, "--object-bind"},
        {{"--object-shutdown-allow", "127.0.0.1,"}, "--object-shutdown-allow"},
        {{"--no-such-thing", "1"}, "unknown option --no-such-thing"},
        {{"--base"}, "needs a value"},
        {{"--wait-scale", "0"}, "--wait-scale"}, // every pause would end at once
        {{"--wait-scale", "fast"}, "--wait-scale"},
        {{"--wait-scale", "1000"}, "--wait-scale"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result, kSettingsError) << c.error;
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    }
    setenv("SABRELLE_OBJECT_PORT", "-1", 1);
    EXPECT_EQ(parse({}).result, kSettingsError);
    unsetenv("SABRELLE_OBJECT_PORT");
    EXPECT_EQ(parse({"--help"}).result, kSettingsHelp);
    EXPECT_NE(deSettingsUsage().find("SABRELLE_OBJECT_SHUTDOWN_ALLOW"), std::string::npos);
}

TEST(DESettings, WaitScaleComesFromTheOptionOrTheEnvironmentAndScalesThePauses) {
    setenv("SABRELLE_WAIT_SCALE", "0.5", 1);
    EXPECT_EQ(parse({}).settings.waitScale, 0.5);
    EXPECT_EQ(parse({"--wait-scale", "0.02"}).settings.waitScale, 0.02);
    unsetenv("SABRELLE_WAIT_SCALE");
    EXPECT_NE(deSettingsUsage().find("SABRELLE_WAIT_SCALE"), std::string::npos);

    const DESettings saved = g_deSettings;
    g_deSettings.waitScale = 0.01;
    const auto start = std::chrono::steady_clock::now();
    enginePause(10.0);
    const double real =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_deSettings = saved;
    EXPECT_GE(real, 0.099);
    EXPECT_LT(real, 2.0) << "ten of the engine's seconds at 0.01";
}

TEST(DESettings, DebugLevelRule) {
    const struct {
        std::vector<std::string> rest;
        int level;
    } cases[] = {{{"2"}, 2}, {{"1"}, 1}, {{"0"}, 0}, {{"10"}, 0},    {{"-1"}, 0},
                 {{"7"}, 0}, {{"x"}, 0}, {{}, 0},    {{"1", "2"}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(debugLevelFromArguments(c.rest), c.level)
            << (c.rest.empty() ? std::string("none") : c.rest[0]);
}

TEST(DESettings, ShutdownAllowList) {
    const DESettings saved = g_deSettings;
    g_deSettings.objectShutdownAllow = "";
    EXPECT_TRUE(shutdownAllowedFrom("10.1.2.3"));
    g_deSettings.objectShutdownAllow = "127.0.0.2,10.0.0.1";
    EXPECT_TRUE(shutdownAllowedFrom("127.0.0.2"));
    EXPECT_TRUE(shutdownAllowedFrom("10.0.0.1"));
    EXPECT_FALSE(shutdownAllowedFrom("127.0.0.1"));
    EXPECT_FALSE(shutdownAllowedFrom("10.0.0.10"));
    EXPECT_FALSE(shutdownAllowedFrom("127.0.0."));
    g_deSettings = saved;
}

TEST(DESettings, FoldersFollowTheBase) {
    const DESettings saved = g_deSettings;
    g_deSettings.base = "/srv/kb";
    EXPECT_EQ(engineFolder(), "/srv/kb/DE");
    EXPECT_EQ(engineFile("DE.log"), "/srv/kb/DE/DE.log");
    EXPECT_EQ(firmwareProgramFile(), "/srv/kb/ChutewayZIDA/Velmond");
    g_deSettings = saved;
}

} // namespace deSettingsTest
