#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "settings.h"

namespace settingsTest {

// The test process's own base folder and key range stand in the environment
// (see testIpc.h); these tests see the defaults and get them back at the end.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (size_t i = 0; i < std::size(kProcessOwn); ++i) {
            const char* value = std::getenv(kProcessOwn[i]);
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(kProcessOwn[i]);
        }
        unsetenv("VELMOND_PAUSE_SCALE");
        unsetenv("VELMOND_WAIT_SCALE");
        unsetenv("VELMOND_ATOM_READ_TIMEOUT");
        resetSettings();
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kProcessOwn); ++i) {
            if (saved_[i])
                setenv(kProcessOwn[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kProcessOwn[i]);
        }
        unsetenv("VELMOND_PAUSE_SCALE");
        unsetenv("VELMOND_WAIT_SCALE");
        unsetenv("VELMOND_ATOM_READ_TIMEOUT");
        resetSettings();
    }
    static constexpr const char* kProcessOwn[] = {"VELMOND_BASE", "VELMOND_IPC_KEY_BASE"};
    std::optional<std::string> saved_[std::size(kProcessOwn)];
    int parse(std::vector<std::string> args, std::string* error) {
        std::vector<char*> argv;
        static std::string program = "Velmond";
        argv.push_back(program.data());
        for (auto& a : args)
            argv.push_back(a.data());
        return parseSettings(static_cast<int>(argv.size()), argv.data(), error);
    }
};

TEST_F(SettingsTest, DefaultsAreTheInstrumentsValues) {
    EXPECT_EQ(baseFolder(), "/home/kb4");
    EXPECT_EQ(controllerFolder(), "/home/kb4/ChutewayZIDA");
    EXPECT_EQ(engineProgramPath(), "/home/kb4/DE/Sabrelle");
    EXPECT_EQ(specialModeMarker(), "/home/kb4/xrm");
    EXPECT_EQ(startupPauseScale(), 1.0);
    EXPECT_EQ(moduleWaitScale(), 1.0) << "the server runs in real time";
    EXPECT_EQ(settingText(Setting::ipcKeyBase), "0x12340000");
    EXPECT_EQ(ownerAccount(), "kb4");
    EXPECT_EQ(boardBackendName(), "none");
    EXPECT_EQ(instrumentPresetName(), "zero");
    EXPECT_EQ(spectrumSeed(), 1u);
    double t0 = 0, k = 0;
    massCalibration(&t0, &k);
    EXPECT_EQ(t0, 120.0);
    EXPECT_EQ(k, 1450.0);
    EXPECT_EQ(resolvingPower(), 20000.0);
    EXPECT_FALSE(packedSpectra());
    EXPECT_EQ(tuneResponseFile(), "/home/kb4/instrument/tuneResponse.txt");
    EXPECT_EQ(consoleAllowList(), "") << "every peer";
    EXPECT_EQ(consoleConnectionCap(), 8);
    EXPECT_EQ(consoleDataFolder(), "/home/kb4/consoleData") << "no folder the firmware reads";
    EXPECT_EQ(atomBindAddress(), "0.0.0.0") << "the PC connects from the instrument network";
    EXPECT_EQ(atomAllowList(), "") << "every peer";
    EXPECT_EQ(atomReadTimeout(), 5.0);
    int code = 0;
    EXPECT_FALSE(specialModeAccessCode(&code)) << "no built-in code";
}

TEST_F(SettingsTest, ConsoleAllowListAndAccessCodeTakeTheirValues) {
    std::string error;
    ASSERT_EQ(parse({"--console-allow", "127.0.0.1, 10.1.2.3", "--xrm-code", "0x1267"}, &error), 1)
        << error;
    EXPECT_EQ(consoleAllowList(), "127.0.0.1, 10.1.2.3");
    int code = 0;
    ASSERT_TRUE(specialModeAccessCode(&code));
    EXPECT_EQ(code, 0x1267);
}

TEST_F(SettingsTest, LabNetworkSettingsTakeTheirValuesFromOptionsAndVariables) {
    std::string error;
    ASSERT_EQ(parse({"--atom-bind", "192.168.10.2", "--atom-allow", "192.168.10.1",
                     "--console-connections", "3", "--console-data", "/tmp/consoleFiles"},
                    &error),
              1)
        << error;
    EXPECT_EQ(atomBindAddress(), "192.168.10.2");
    EXPECT_EQ(atomAllowList(), "192.168.10.1");
    EXPECT_EQ(consoleConnectionCap(), 3);
    EXPECT_EQ(consoleDataFolder(), "/tmp/consoleFiles");
    resetSettings();
    setenv("VELMOND_ATOM_ALLOW", "10.0.0.7,10.0.0.8", 1);
    setenv("VELMOND_CONSOLE_CONNECTIONS", "12", 1);
    resetSettings();
    EXPECT_EQ(atomAllowList(), "10.0.0.7,10.0.0.8");
    EXPECT_EQ(consoleConnectionCap(), 12);
    unsetenv("VELMOND_ATOM_ALLOW");
    unsetenv("VELMOND_CONSOLE_CONNECTIONS");
}

TEST_F(SettingsTest, BoardAndSpectrumSettingsTakeTheirValues) {
    std::string error;
    ASSERT_EQ(parse({"--board", "emulated", "--instrument=healthy", "--spectrum-seed", "0x2A",
                     "--mass-calibration", "200.5,1400", "--resolving-power", "35000",
                     "--packed-spectra", "on"},
                    &error),
              1)
        << error;
    EXPECT_EQ(boardBackendName(), "emulated");
    EXPECT_EQ(instrumentPresetName(), "healthy");
    EXPECT_EQ(spectrumSeed(), 42u);
    double t0 = 0, k = 0;
    massCalibration(&t0, &k);
    EXPECT_EQ(t0, 200.5);
    EXPECT_EQ(k, 1400.0);
    EXPECT_EQ(resolvingPower(), 35000.0);
    EXPECT_TRUE(packedSpectra());
    EXPECT_EQ(lampDevice(), "") << "chosen by the kernel release";
    EXPECT_EQ(slicerDevice(), "/dev/ttyACM0");
    ASSERT_EQ(parse({"--instrument", "tunable", "--tune-response", "/tmp/response.txt"}, &error), 1)
        << error;
    EXPECT_EQ(instrumentPresetName(), "tunable");
    EXPECT_EQ(tuneResponseFile(), "/tmp/response.txt");
    // The flavour: none given, the logic register's; a model name or a number.
    EXPECT_EQ(instrumentFlavourSetting(), -1);
    for (const auto& [text, flavour] : {std::pair{"R4802A", 23}, std::pair{"r4807a", 40},
                                        std::pair{"23", 23}, std::pair{"0x28", 40}}) {
        ASSERT_EQ(parse({"--instrument-flavour", text}, &error), 1) << error;
        EXPECT_EQ(instrumentFlavourSetting(), flavour) << text;
    }
}

TEST_F(SettingsTest, OptionWinsOverEnvironment) {
    setenv("VELMOND_BASE", "/tmp/fromEnv", 1);
    resetSettings();
    EXPECT_EQ(baseFolder(), "/tmp/fromEnv");
    std::string error;
    setenv("VELMOND_ATOM_READ_TIMEOUT", "30", 1);
    resetSettings();
    EXPECT_EQ(atomReadTimeout(), 30.0);
    ASSERT_EQ(parse({"--base", "/tmp/fromOption", "--pause-scale=0", "--atom-read-timeout", "0.5"},
                    &error),
              1)
        << error;
    EXPECT_EQ(controllerFile("parms.txt"), "/tmp/fromOption/ChutewayZIDA/parms.txt");
    EXPECT_EQ(startupPauseScale(), 0.0);
    EXPECT_EQ(atomReadTimeout(), 0.5);
}

TEST_F(SettingsTest, BadInputIsRefusedWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--nosuch", "1"}, "unknown option --nosuch"},
        {{"--base"}, "needs a value"},
        {{"--ipc-key-base", "twelve"}, "bad value for --ipc-key-base"},
        {{"--ipc-key-base", "-5"}, "bad value"},
        {{"--pause-scale", "-1"}, "bad value"},
        {{"--wait-scale", "0"}, "bad value for --wait-scale"}, // waits would spin
        {{"--wait-scale", "-0.5"}, "bad value for --wait-scale"},
        {{"--wait-scale", "1000"}, "bad value for --wait-scale"},
        {{"--atom-read-timeout", "0"}, "bad value for --atom-read-timeout"},
        {{"--atom-read-timeout", "soon"}, "bad value for --atom-read-timeout"},
        {{"--owner-account", "-kb4"}, "bad value for --owner-account"},
        {{"--owner-account", "kb4;rm"}, "bad value for --owner-account"},
        {{"--board", "pci"}, "bad value for --board"},
        {{"--instrument", "wet"}, "bad value for --instrument"},
        {{"--spectrum-seed", "-1"}, "bad value for --spectrum-seed"},
        {{"--mass-calibration", "120"}, "bad value for --mass-calibration"},
        {{"--mass-calibration", "120,-5"}, "bad value for --mass-calibration"},
        {{"--mass-calibration", "120,5x"}, "bad value for --mass-calibration"},
        {{"--resolving-power", "0"}, "bad value for --resolving-power"},
        {{"--packed-spectra", "yes"}, "bad value for --packed-spectra"},
        {{"--instrument-flavour", "R4899Z"}, "bad value for --instrument-flavour"},
        {{"--instrument-flavour", "-1"}, "bad value for --instrument-flavour"},
        {{"--instrument-flavour", "70000"}, "bad value for --instrument-flavour"},
        {{"--console-allow", "localhost"}, "bad value for --console-allow"},
        {{"--console-allow", "127.0.0.1,"}, "bad value for --console-allow"},
        {{"--atom-bind", "eth0"}, "bad value for --atom-bind"},
        {{"--atom-allow", "192.168.10.*"}, "bad value for --atom-allow"},
        {{"--console-connections", "0"}, "bad value for --console-connections"},
        {{"--console-connections", "5000"}, "bad value for --console-connections"},
        {{"--console-connections", "many"}, "bad value for --console-connections"},
        {{"--xrm-code", "secret"}, "bad value for --xrm-code"},
        {{"--xrm-code", "99999999999"}, "bad value for --xrm-code"},
        {{"--quad-dip-frequency", "0"}, "bad value for --quad-dip-frequency"},
        {{"--quad-dip-frequency", "0.9MHz"}, "bad value for --quad-dip-frequency"},
        {{"--quad-dip-frequency", "12"}, "bad value for --quad-dip-frequency"},
        {{"stray"}, "unexpected argument"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(parse(c.args, &error), 0);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    setenv("VELMOND_PAUSE_SCALE", "fast", 1);
    std::string error;
    EXPECT_EQ(parse({}, &error), 0);
    EXPECT_NE(error.find("VELMOND_PAUSE_SCALE"), std::string::npos);
}

TEST_F(SettingsTest, PortZeroAsksTheKernelAndThePortsArePublishedInTheBaseFolder) {
    std::string error;
    ASSERT_EQ(parse({"--atom-port", "0", "--console-port=0", "--base", "/tmp/ports"}, &error), 1)
        << error;
    EXPECT_EQ(atomPort(), 0);
    EXPECT_EQ(consolePort(), 0);
    EXPECT_EQ(atomPortFile(), "/tmp/ports/atomPort.txt");
    EXPECT_EQ(consolePortFile(), "/tmp/ports/consolePort.txt");
    for (const char* bad : {"-1", "65536", "61x"})
        EXPECT_EQ(parse({"--atom-port", bad}, &error), 0) << bad;
    const std::string usage = settingsUsage();
    for (const char* named :
         {"\"atom port N\"", "BASE/atomPort.txt", "\"console port N\"", "BASE/consolePort.txt"})
        EXPECT_NE(usage.find(named), std::string::npos) << named;
}

TEST_F(SettingsTest, TheQuadDipFrequencyHasItsDefaultOptionAndVariable) {
    EXPECT_EQ(quadDipFrequency(), 0.9);
    setenv("VELMOND_QUAD_DIP_FREQUENCY", "0.9012", 1);
    resetSettings();
    EXPECT_EQ(quadDipFrequency(), 0.9012);
    std::string error;
    ASSERT_EQ(parse({"--quad-dip-frequency", "0.8995"}, &error), 1) << error;
    EXPECT_EQ(quadDipFrequency(), 0.8995);
    unsetenv("VELMOND_QUAD_DIP_FREQUENCY");
    EXPECT_NE(settingsUsage().find("--quad-dip-frequency VALUE   (VELMOND_QUAD_DIP_FREQUENCY, "
                                   "default 0.9)"),
              std::string::npos)
        << settingsUsage();
}

TEST_F(SettingsTest, WaitScaleComesFromTheOptionOrTheEnvironment) {
    setenv("VELMOND_WAIT_SCALE", "0.25", 1);
    resetSettings();
    EXPECT_EQ(moduleWaitScale(), 0.25);
    std::string error;
    ASSERT_EQ(parse({"--wait-scale", "0.01"}, &error), 1) << error;
    EXPECT_EQ(moduleWaitScale(), 0.01);
    const std::string usage = settingsUsage();
    EXPECT_NE(usage.find("--wait-scale VALUE   (VELMOND_WAIT_SCALE, default 1)"), std::string::npos)
        << usage;
    // A text the option parser would refuse, given directly, runs in real time.
    setSetting(Setting::waitScale, "0");
    EXPECT_EQ(moduleWaitScale(), 1.0);
    setenv("VELMOND_WAIT_SCALE", "fast", 1);
    resetSettings();
    EXPECT_EQ(parse({}, &error), 0);
    EXPECT_NE(error.find("VELMOND_WAIT_SCALE"), std::string::npos);
}

TEST_F(SettingsTest, HexKeyBase) {
    std::string error;
    ASSERT_EQ(parse({"--ipc-key-base", "0x51230000"}, &error), 1);
    EXPECT_EQ(ipcKeyBase(), 0x51230000u);
}

} // namespace settingsTest
